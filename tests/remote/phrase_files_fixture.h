#pragma once
// What the tests of phrase files on a server share: a store context with
// settings and backup folders in a temporary folder, the stored file as the
// server keeps it on disk, another team member who edits and stores it, and
// the team's file opened at its location.
#include "store/FileStorage.h"
#include "store/PhraseRoot.h"
#include "store/StoreContext.h"
#include "tests/remote/phrase_helpers.h"
#include "tests/support/FakeSecretStore.h"
#include "tests/support/TempDir.h"
#include "tests/support/Wait.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <functional>
#include <gtest/gtest.h>

class RemotePhraseFiles : public ::testing::Test {
protected:
    testsupport::TempDir tmp;
    FakeSecretStore secrets;
    store::ScopedStoreContext ctx;
    QStringList errorsShown;
    int storeCount = 0;

    // The location type and text of the team's file, and where the server
    // keeps it on disk.
    virtual int locationType() const = 0;
    virtual QString location() const = 0;
    virtual QString storedPath() const = 0;

    void SetUp() override
    {
        ctx.get().storage.SettingsFolder = tmp.path(QStringLiteral("settings"));
        ctx.get().storage.BackupRoot = tmp.path(QStringLiteral("backups"));
        ctx.get().storage.MaxBackupCount = 10;
        ctx.get().ui.ShowError = [this](const QString&, const QString& text) { errorsShown << text; };
    }
    void TearDown() override { ctx.get().services.transfer = nullptr; }

    QByteArray stored() const
    {
        QFile f(storedPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Puts bytes where the server keeps the file, dated secondsFromNow
    // (server dates count whole seconds).
    void store(const QByteArray& bytes, int secondsFromNow)
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(storedPath()).path()));
        QFile f(storedPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(bytes), bytes.size());
        ASSERT_TRUE(f.flush()); // a later write would date the file again
        ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTimeUtc().addSecs(secondsFromNow),
                                  QFileDevice::FileModificationTime));
    }
    // The phrases of a phrase file given as bytes, read through a local file.
    QStringList phrasesOf(const QByteArray& bytes) { return read<QStringList>(bytes, phrasesIn); }
    // The whole tree of a phrase file given as bytes: "folder{phrase …} phrase".
    QString treeOf(const QByteArray& bytes) { return read<QString>(bytes, treeIn); }
    static QString treeIn(ContainerNode* f)
    {
        QStringList out;
        for (DataNode* d = f->FirstChild(); d; d = d->NextData())
            out << (d->IsContainer() ? d->Description() + QLatin1Char('{') + treeIn(static_cast<ContainerNode*>(d)) + QLatin1Char('}')
                                     : d->Description());
        return out.join(QLatin1Char(' '));
    }
    // Another member's program: takes the stored version, edits it, stores
    // it after anything of this test's own, each store a later second.
    void otherMemberEdits(const std::function<void(PhraseFile*)>& edit)
    {
        const QString path = tmp.path(QStringLiteral("other/team.wqx"));
        QDir().mkpath(tmp.path(QStringLiteral("other")));
        QFile::remove(path);
        ASSERT_TRUE(tmp.write(QStringLiteral("other/team.wqx"), stored()));
        {
            PhraseRoot main(QStringLiteral("other"), QString(), QString());
            auto* f = static_cast<PhraseFile*>(main.Add(NodeType::File, QStringLiteral("team"), QString(), false));
            f->SetLocationText(0, path);
            f->LoadByLocation();
            edit(f);
            f->SetModified(true);
            ASSERT_TRUE(f->AcceptChanges(false, false));
        }
        QFile in(path);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        storeCount += 10;
        store(in.readAll(), 60 + storeCount);
    }
    // A first version with phrase "shared", made by the other member, clearly older.
    void storeFirstVersion()
    {
        otherMemberEdits([](PhraseFile* f) { addPhrase(f, QStringLiteral("shared")); });
        store(stored(), -120);
    }
    // The first version stored and the team's file loaded from it.
    PhraseFile* openFirstVersion(PhraseRoot& main)
    {
        storeFirstVersion();
        PhraseFile* f = openTeamFile(main);
        EXPECT_TRUE(f->LastLoadError().isEmpty()) << f->LastLoadError().toStdString();
        EXPECT_EQ(phrasesIn(f), QStringList{QStringLiteral("shared")});
        return f;
    }
    PhraseFile* openTeamFile(PhraseRoot& main)
    {
        PhraseFile* f = startTeamFile(main);
        EXPECT_TRUE(testsupport::waitFor([&] { return !f->TransferRunning(); }, 20000));
        return f;
    }
    // The team's file with its load started, not waited for.
    PhraseFile* startTeamFile(PhraseRoot& main)
    {
        auto* f = static_cast<PhraseFile*>(main.Add(NodeType::File, QStringLiteral("team"), QString(), false));
        f->SetLocationText(locationType(), location());
        f->SetFileLocation(locationType());
        f->LoadByLocation();
        return f;
    }
    static QStringList phrasesIn(FileNode* f)
    {
        QStringList names;
        for (DataNode* d = f->FirstChild(); d; d = d->NextData()) names << d->Description();
        names.sort();
        return names;
    }
    static void waitUpload(FileNode* f)
    {
        ASSERT_TRUE(testsupport::waitFor([&] { return !f->UploadRunning(); }, 30000));
    }
    // After an upload: it worked, the stored file and the tree hold
    // `phrases`, nothing is left to save and the cache copy is the stored file.
    void expectStored(FileNode* f, const QStringList& phrases)
    {
        ASSERT_TRUE(f->LastUploadError().isEmpty()) << f->LastUploadError().toStdString();
        EXPECT_EQ(phrasesOf(stored()), phrases);
        EXPECT_EQ(phrasesIn(f), phrases);
        EXPECT_FALSE(f->Modified());
        QFile cache(f->GetCacheFileName());
        ASSERT_TRUE(cache.open(QIODevice::ReadOnly));
        EXPECT_EQ(cache.readAll(), stored());
    }
    // Whether a backup copy of f holds exactly these bytes, or a phrase file
    // with this phrase.
    bool backupHolds(FileNode* f, const QByteArray& bytes)
    {
        return anyBackup(f, [&](const QByteArray& b) { return b == bytes; });
    }
    bool backupHasPhrase(FileNode* f, const QString& phrase)
    {
        return anyBackup(f, [&](const QByteArray& b) { return phrasesOf(b).contains(phrase); });
    }

private:
    template <typename T, typename Look>
    T read(const QByteArray& bytes, Look look)
    {
        const QString path = tmp.path(QStringLiteral("look.wqx"));
        QFile::remove(path);
        EXPECT_TRUE(tmp.write(QStringLiteral("look.wqx"), bytes));
        PhraseRoot main(QStringLiteral("reader"), QString(), QString());
        auto* f = static_cast<PhraseFile*>(main.Add(NodeType::File, QStringLiteral("look"), QString(), false));
        f->SetLocationText(0, path);
        f->LoadByLocation();
        return look(f);
    }
    bool anyBackup(FileNode* f, const std::function<bool(const QByteArray&)>& test)
    {
        for (const QString& name : f->ListBackups()) {
            QFile b(f->GetBackupPath() + QLatin1Char('/') + name);
            if (b.open(QIODevice::ReadOnly) && test(b.readAll())) return true;
        }
        return false;
    }
};
