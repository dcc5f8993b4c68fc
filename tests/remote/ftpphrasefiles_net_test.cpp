// Phrase files on an FTP server (pyftpdlib on 127.0.0.1) as the program
// keeps them: loaded in the background, edited, uploaded after merging what
// another member stored meanwhile, checked for stored changes, and never
// losing an edit when the server refuses or cannot be reached.
#include "remote/FtpTransfer.h"
#include "store/QuvFileStorage.h"
#include "store/QuvMainFile.h"
#include "store/QuvPhrase.h"
#include "store/StoreContext.h"
#include "tests/remote/phrase_helpers.h"
#include "tests/support/FakeSecretStore.h"
#include "tests/support/ScriptServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/Wait.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

using testsupport::ScriptServer;
using testsupport::TempDir;

namespace {

class FtpPhraseFiles : public ::testing::Test {
protected:
    TempDir tmp;
    FakeSecretStore secrets;
    store::ScopedStoreContext ctx;
    std::unique_ptr<ScriptServer> server;
    std::unique_ptr<TFtpTransfer> ftp;
    QStringList errorsShown;
    int storeCount = 0;

    void SetUp() override
    {
        QDir().mkpath(tmp.path(QStringLiteral("root/team")));
        ctx.get().storage.SettingsFolder = tmp.path(QStringLiteral("settings"));
        ctx.get().storage.BackupRoot = tmp.path(QStringLiteral("backups"));
        ctx.get().storage.MaxBackupCount = 10;
        ctx.get().ui.ShowError = [this](const QString&, const QString& text) { errorsShown << text; };
        startServer();
        TFtpTransferSettings s;
        s.timeoutMs = 5000;
        ftp = std::make_unique<TFtpTransfer>(s);
        ctx.get().services.transfer = ftp.get();
        ASSERT_TRUE(secrets.WriteSecret(TFtpTransfer::SecretName(location()), QStringLiteral("s3cret"), nullptr));
    }
    void TearDown() override { ctx.get().services.transfer = nullptr; }
    void startServer()
    {
        server = std::make_unique<ScriptServer>(
            QStringLiteral("ftp_files.py"),
            QStringList{QStringLiteral("--root"), tmp.path(QStringLiteral("root")), QStringLiteral("--user"),
                        QStringLiteral("team"), QStringLiteral("--password"), QStringLiteral("s3cret")});
        ASSERT_TRUE(server->ok());
    }
    QString location() const
    {
        return QStringLiteral("PASV ftp://team@127.0.0.1:%1/team/Q&A €.wqx").arg(server ? server->port() : 1);
    }
    QString storedPath() const { return tmp.path(QStringLiteral("root/team/Q&A €.wqx")); }
    QByteArray stored() const
    {
        QFile f(storedPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void storeAged(const QByteArray& bytes)
    {
        ASSERT_TRUE(tmp.write(QStringLiteral("root/team/Q&A €.wqx"), bytes));
        QFile f(storedPath());
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // Server dates count whole seconds: the first version is clearly older.
        f.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-120), QFileDevice::FileModificationTime);
    }
    // The phrases of a phrase file given as bytes, read through a local file.
    QStringList phrasesOf(const QByteArray& bytes)
    {
        const QString path = tmp.path(QStringLiteral("look.wqx"));
        QFile::remove(path);
        EXPECT_TRUE(tmp.write(QStringLiteral("look.wqx"), bytes));
        TQuvMainFile main(QStringLiteral("reader"), QString(), QString());
        auto* f = static_cast<TQuvFile*>(main.Add(QuvDataType::File, QStringLiteral("look"), QString(), false));
        f->SetLocationText(0, path);
        f->LoadByLocation();
        return phrasesIn(f);
    }
    // Another member's program: takes the stored version, edits it, stores it.
    void otherMemberEdits(const std::function<void(TQuvFile*)>& edit)
    {
        const QString path = tmp.path(QStringLiteral("other/team.wqx"));
        QDir().mkpath(tmp.path(QStringLiteral("other")));
        QFile::remove(path);
        ASSERT_TRUE(tmp.write(QStringLiteral("other/team.wqx"), stored()));
        {
            TQuvMainFile main(QStringLiteral("other"), QString(), QString());
            auto* f = static_cast<TQuvFile*>(main.Add(QuvDataType::File, QStringLiteral("team"), QString(), false));
            f->SetLocationText(0, path);
            f->LoadByLocation();
            edit(f);
            f->SetModified(true);
            ASSERT_TRUE(f->AcceptChanges(false, false));
        }
        QFile in(path);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        const QByteArray bytes = in.readAll();
        in.close();
        ASSERT_TRUE(tmp.write(QStringLiteral("root/team/Q&A €.wqx"), bytes));
        QFile out(storedPath());
        ASSERT_TRUE(out.open(QIODevice::ReadWrite));
        // Stored after anything of this test's own, each store a later second
        // (server dates count whole seconds).
        storeCount += 10;
        out.setFileTime(QDateTime::currentDateTimeUtc().addSecs(60 + storeCount), QFileDevice::FileModificationTime);
    }
    // A first version with phrase "shared", made by the other member.
    void storeFirstVersion()
    {
        otherMemberEdits([](TQuvFile* f) { addPhrase(f, QStringLiteral("shared")); });
        QFile f(storedPath());
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-120), QFileDevice::FileModificationTime);
    }
    TQuvFile* openTeamFile(TQuvMainFile& main)
    {
        auto* f = static_cast<TQuvFile*>(main.Add(QuvDataType::File, QStringLiteral("team"), QString(), false));
        f->SetLocationText(3, location());
        f->SetQuvFileType(3);
        f->LoadByLocation();
        EXPECT_TRUE(testsupport::waitFor([&] { return !f->TransferRunning(); }, 20000));
        return f;
    }
    static QStringList phrasesIn(TCustomQuvFile* f)
    {
        QStringList names;
        for (TCustomQuvData* d = f->FirstChild(); d; d = d->NextData()) names << d->Description();
        names.sort();
        return names;
    }
    static void waitUpload(TCustomQuvFile* f)
    {
        ASSERT_TRUE(testsupport::waitFor([&] { return !f->UploadRunning(); }, 30000));
    }
};

TEST_F(FtpPhraseFiles, SavesMergeWhatAnotherMemberStoredAndUploadOverIt)
{
    storeFirstVersion();
    TQuvMainFile main(QStringLiteral("tester"), QString(), QString());
    int asked = 0;
    main.OnAskMerge = [&](TCustomQuvFile*) { return ++asked, 0; };
    TQuvFile* f = openTeamFile(main);
    ASSERT_TRUE(f->LastLoadError().isEmpty()) << f->LastLoadError().toStdString();
    EXPECT_EQ(phrasesIn(f), QStringList{QStringLiteral("shared")});
    EXPECT_FALSE(f->IsReadOnly());
    EXPECT_FALSE(f->CacheLoaded());

    // Both add a phrase; the other member stores first.
    otherMemberEdits([](TQuvFile* o) { addPhrase(o, QStringLiteral("theirs")); });
    const QByteArray theirVersion = stored();
    addPhrase(f, QStringLiteral("mine"));
    ASSERT_TRUE(f->AcceptChanges(false, false));
    // The cache copy still holds the version loaded: nothing is stored yet.
    QFile cache(f->GetCacheFileName());
    ASSERT_TRUE(cache.open(QIODevice::ReadOnly));
    EXPECT_EQ(phrasesOf(cache.readAll()), QStringList{QStringLiteral("shared")});
    cache.close();
    waitUpload(f);

    ASSERT_TRUE(f->LastUploadError().isEmpty()) << f->LastUploadError().toStdString();
    const QStringList all{QStringLiteral("mine"), QStringLiteral("shared"), QStringLiteral("theirs")};
    EXPECT_EQ(phrasesOf(stored()), all);
    EXPECT_EQ(phrasesIn(f), all);
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(f->Modified());
    ASSERT_TRUE(cache.open(QIODevice::ReadOnly));
    EXPECT_EQ(cache.readAll(), stored());
    cache.close();
    // The version the upload replaced was kept as a backup copy first.
    bool kept = false;
    for (const QString& name : f->ListBackups()) {
        QFile b(f->GetBackupPath() + QLatin1Char('/') + name);
        if (b.open(QIODevice::ReadOnly) && b.readAll() == theirVersion) kept = true;
    }
    EXPECT_TRUE(kept);

    // A save with nothing stored meanwhile goes straight up.
    addPhrase(f, QStringLiteral("later"));
    ASSERT_TRUE(f->AcceptChanges(false, false));
    waitUpload(f);
    EXPECT_TRUE(phrasesOf(stored()).contains(QStringLiteral("later")));
    EXPECT_EQ(asked, 1);
}

TEST_F(FtpPhraseFiles, ARestoredBackupIsUploadedAndUnsavedEditsAreKeptFirst)
{
    storeFirstVersion();
    TQuvMainFile main(QStringLiteral("tester"), QString(), QString());
    TQuvFile* f = openTeamFile(main);
    ASSERT_EQ(phrasesIn(f), QStringList{QStringLiteral("shared")});
    // The upload of a second version keeps the first as a backup.
    addPhrase(f, QStringLiteral("second"));
    ASSERT_TRUE(f->AcceptChanges(false, false));
    waitUpload(f);
    ASSERT_TRUE(f->LastUploadError().isEmpty()) << f->LastUploadError().toStdString();
    auto backupWith = [&](const QStringList& phrases) {
        for (const QString& name : f->ListBackups()) {
            QFile b(f->GetBackupPath() + QLatin1Char('/') + name);
            if (b.open(QIODevice::ReadOnly) && phrasesOf(b.readAll()) == phrases) return name;
        }
        return QString();
    };
    const QString first = backupWith({QStringLiteral("shared")});
    ASSERT_FALSE(first.isEmpty());

    addPhrase(f, QStringLiteral("unsaved"));
    ASSERT_TRUE(f->RestoreBackupFile(first));
    EXPECT_EQ(phrasesIn(f), QStringList{QStringLiteral("shared")});
    waitUpload(f);
    ASSERT_TRUE(f->LastUploadError().isEmpty()) << f->LastUploadError().toStdString();
    EXPECT_EQ(phrasesOf(stored()), QStringList{QStringLiteral("shared")});
    EXPECT_FALSE(f->Modified());
    EXPECT_FALSE(backupWith({QStringLiteral("second"), QStringLiteral("shared"), QStringLiteral("unsaved")}).isEmpty())
        << "the edits not saved yet are a backup of their own";
}

TEST_F(FtpPhraseFiles, TheCheckNoticesAStoredChangeAndMergesIt)
{
    storeFirstVersion();
    TQuvMainFile main(QStringLiteral("tester"), QString(), QString());
    TQuvFile* f = openTeamFile(main);
    ASSERT_EQ(phrasesIn(f), QStringList{QStringLiteral("shared")});

    // Unchanged: the check answers and nothing happens.
    EXPECT_TRUE(main.CheckRemoteFiles());
    EXPECT_TRUE(f->FileCheckRunning());
    EXPECT_FALSE(f->StartFileCheck()); // one at a time
    ASSERT_TRUE(testsupport::waitFor([&] { return !f->FileCheckRunning(); }, 20000));
    EXPECT_FALSE(f->Modified());

    // Stored by someone else: taken over, and as the tree now is the stored
    // version, nothing is left to upload.
    otherMemberEdits([](TQuvFile* o) { addPhrase(o, QStringLiteral("theirs")); });
    ASSERT_TRUE(f->StartFileCheck());
    ASSERT_TRUE(testsupport::waitFor([&] { return !f->FileCheckRunning(); }, 20000));
    EXPECT_EQ(phrasesIn(f), (QStringList{QStringLiteral("shared"), QStringLiteral("theirs")}));
    EXPECT_FALSE(f->Modified());
    QFile cache(f->GetCacheFileName());
    ASSERT_TRUE(cache.open(QIODevice::ReadOnly));
    EXPECT_EQ(cache.readAll(), stored());
    cache.close();

    // With unsaved changes of its own the file merges and stays modified;
    // the user's answer decides (take the stored version).
    addPhrase(f, QStringLiteral("mine"));
    otherMemberEdits([](TQuvFile* o) { addPhrase(o, QStringLiteral("second")); });
    int answer = 0;
    main.OnAskMerge = [&](TCustomQuvFile*) { return answer; };
    ASSERT_TRUE(f->StartFileCheck());
    ASSERT_TRUE(testsupport::waitFor([&] { return !f->FileCheckRunning(); }, 20000));
    EXPECT_EQ(phrasesIn(f),
              (QStringList{QStringLiteral("mine"), QStringLiteral("second"), QStringLiteral("shared"), QStringLiteral("theirs")}));
    EXPECT_TRUE(f->Modified());

    otherMemberEdits([](TQuvFile* o) { addPhrase(o, QStringLiteral("third")); });
    answer = 2;
    ASSERT_TRUE(f->StartFileCheck());
    ASSERT_TRUE(testsupport::waitFor([&] { return !f->FileCheckRunning(); }, 20000));
    EXPECT_EQ(phrasesIn(f), phrasesOf(stored()));
    EXPECT_FALSE(f->Modified());
}

TEST_F(FtpPhraseFiles, AFailedOrStoppedUploadKeepsTheChangeAndSaysSo)
{
    storeFirstVersion();
    const QByteArray first = stored();
    TQuvMainFile main(QStringLiteral("tester"), QString(), QString());
    TQuvFile* f = openTeamFile(main);
    ASSERT_EQ(phrasesIn(f), QStringList{QStringLiteral("shared")});
    const QString cacheName = f->GetCacheFileName();
    auto cacheBytes = [&] {
        QFile c(cacheName);
        return c.open(QIODevice::ReadOnly) ? c.readAll() : QByteArray();
    };
    const QByteArray cacheBefore = cacheBytes();

    struct Case {
        const char* name;
        std::function<void()> breakIt;
        std::function<void()> afterSave;
    } cases[] = {
        {"wrong password",
         [&] { secrets.WriteSecret(TFtpTransfer::SecretName(location()), QStringLiteral("wrong"), nullptr); }, [] {}},
        {"stopped", [] {}, [&] { f->CancelTransfer(); }},
        {"server down", [&] { server.reset(); }, [] {}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        errorsShown.clear();
        const QString phrase = QStringLiteral("edit %1").arg(++n);
        addPhrase(f, phrase);
        c.breakIt();
        ASSERT_TRUE(f->AcceptChanges(false, false));
        c.afterSave();
        waitUpload(f);
        // Still there, still to be saved, and said in a box and the log.
        EXPECT_NE(f->FindPhrase(phrase), nullptr);
        EXPECT_TRUE(f->Modified());
        EXPECT_FALSE(f->LastUploadError().isEmpty());
        EXPECT_FALSE(f->LastUploadError().contains(QLatin1String("s3cret")));
        EXPECT_TRUE(f->LastUploadError().contains(QLatin1String("ftp://127.0.0.1"))) << f->LastUploadError().toStdString();
        ASSERT_EQ(errorsShown.size(), 1);
        // The unsent version waits among the backups.
        bool kept = false;
        for (const QString& name : f->ListBackups()) {
            QFile b(f->GetBackupPath() + QLatin1Char('/') + name);
            if (b.open(QIODevice::ReadOnly) && phrasesOf(b.readAll()).contains(phrase)) kept = true;
        }
        EXPECT_TRUE(kept);
        EXPECT_EQ(cacheBytes(), cacheBefore);
    }

    // The server back with the right password: the next save stores everything.
    startServer();
    ctx.get().services.transfer = ftp.get();
    ASSERT_TRUE(secrets.WriteSecret(TFtpTransfer::SecretName(location()), QStringLiteral("s3cret"), nullptr));
    f->SetLocationText(3, location());
    ASSERT_TRUE(f->AcceptChanges(false, false));
    waitUpload(f);
    EXPECT_TRUE(f->LastUploadError().isEmpty()) << f->LastUploadError().toStdString();
    EXPECT_EQ(phrasesOf(stored()), (QStringList{QStringLiteral("edit 1"), QStringLiteral("edit 2"), QStringLiteral("edit 3"),
                                                QStringLiteral("shared")}));
    EXPECT_NE(stored(), first);

    // An edit made on the cache copy while the download runs is merged with
    // what arrives, not replaced by it.
    otherMemberEdits([](TQuvFile* o) { addPhrase(o, QStringLiteral("theirs")); });
    f->LoadByLocation();
    ASSERT_TRUE(f->TransferRunning());
    addPhrase(f, QStringLiteral("offline"));
    ASSERT_TRUE(testsupport::waitFor([&] { return !f->TransferRunning(); }, 20000));
    EXPECT_NE(f->FindPhrase(QStringLiteral("offline")), nullptr);
    EXPECT_NE(f->FindPhrase(QStringLiteral("theirs")), nullptr);
    EXPECT_TRUE(f->Modified());

    // Server down at load: the cache copy stands in and the error names the
    // location without the password.
    server.reset();
    f->LoadByLocation();
    ASSERT_TRUE(testsupport::waitFor([&] { return !f->TransferRunning(); }, 20000));
    EXPECT_TRUE(f->CacheLoaded());
    EXPECT_NE(f->FindPhrase(QStringLiteral("edit 3")), nullptr);
    EXPECT_TRUE(f->LastLoadError().contains(QLatin1String("127.0.0.1"))) << f->LastLoadError().toStdString();
    EXPECT_FALSE(f->LastLoadError().contains(QLatin1String("team@")));
}

TEST_F(FtpPhraseFiles, ALoadRefusedByTheServerKeepsTheCacheCopyAndSaysWhy)
{
    storeFirstVersion();
    TQuvMainFile main(QStringLiteral("tester"), QString(), QString());
    TQuvFile* f = openTeamFile(main);
    ASSERT_EQ(phrasesIn(f), QStringList{QStringLiteral("shared")});
    secrets.WriteSecret(TFtpTransfer::SecretName(location()), QStringLiteral("wrong"), nullptr);
    f->LoadByLocation();
    ASSERT_TRUE(testsupport::waitFor([&] { return !f->TransferRunning(); }, 20000));
    EXPECT_TRUE(f->CacheLoaded());
    EXPECT_EQ(phrasesIn(f), QStringList{QStringLiteral("shared")});
    EXPECT_FALSE(f->IsReadOnly());
    EXPECT_TRUE(f->LastLoadError().contains(QLatin1String("not accepted"))) << f->LastLoadError().toStdString();
    EXPECT_FALSE(f->LastLoadError().contains(QLatin1String("wrong")));
}

TEST_F(FtpPhraseFiles, AFileClosedWhileItsUploadRunsStoresItFirst)
{
    storeFirstVersion();
    {
        TQuvMainFile main(QStringLiteral("tester"), QString(), QString());
        TQuvFile* f = openTeamFile(main);
        addPhrase(f, QStringLiteral("last words"));
        ASSERT_TRUE(f->AcceptChanges(false, false));
        EXPECT_TRUE(f->UploadRunning());
    }
    EXPECT_TRUE(phrasesOf(stored()).contains(QStringLiteral("last words")));
}

} // namespace
