// Phrase files on an FTP server (pyftpdlib on 127.0.0.1) as the program
// keeps them: loaded in the background, edited, uploaded after merging what
// another member stored meanwhile, checked for stored changes, and never
// losing an edit when the server refuses or cannot be reached.
#include "remote/FtpTransfer.h"
#include "store/Phrase.h"
#include "store/XMLConfigFile.h"
#include "foundation/DelphiFormat.h"
#include "tests/remote/phrase_files_fixture.h"
#include "tests/support/ScriptServer.h"
#include "tests/support/TestCertificate.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSysInfo>
#include <cerrno>
#include <csignal>
#include <memory>
#include <optional>

using testsupport::ScriptServer;

namespace {

// The other member's program: its own transfer, its own location text (so
// its own cache copy and backups) for the same file.
struct ByLocation : store::IRemoteTransfer {
    store::IRemoteTransfer *mine = nullptr, *theirs = nullptr;
    store::IRemoteTransfer* of(const QString& location) const
    {
        return location.startsWith(QLatin1String("pasv ")) ? theirs : mine;
    }
    bool handles(int type) const override { return mine->handles(type); }
    Cancel download(int type, const QString& location, double knownDate, Done done, Progress progress) override
    {
        return of(location)->download(type, location, knownDate, done, progress);
    }
    Cancel upload(int type, const QString& location, const QByteArray& data, double expectedDate, Done done) override
    {
        return of(location)->upload(type, location, data, expectedDate, done);
    }
};

class FtpPhraseFiles : public RemotePhraseFiles {
protected:
    std::unique_ptr<ScriptServer> server;
    std::unique_ptr<FtpTransfer> ftp;

    int locationType() const override { return 3; }
    QString location() const override
    {
        return QStringLiteral("PASV ftp://team@127.0.0.1:%1/team/Q&A €.wqx").arg(server ? server->port() : 1);
    }
    QString storedPath() const override { return tmp.path(QStringLiteral("root/team/Q&A €.wqx")); }

    void SetUp() override
    {
        RemotePhraseFiles::SetUp();
        QDir().mkpath(tmp.path(QStringLiteral("root/team")));
        startServer();
        FtpTransferSettings s;
        s.timeoutMs = 5000;
        ftp = std::make_unique<FtpTransfer>(s);
        ctx.get().services.transfer = ftp.get();
        ASSERT_TRUE(secrets.WriteSecret(FtpTransfer::SecretName(location()), QStringLiteral("s3cret"), nullptr));
    }
    void startServer(const QStringList& more = {})
    {
        server = std::make_unique<ScriptServer>(
            QStringLiteral("ftp_files.py"),
            QStringList{QStringLiteral("--root"), tmp.path(QStringLiteral("root")), QStringLiteral("--user"),
                        QStringLiteral("team"), QStringLiteral("--password"), QStringLiteral("s3cret")} + more);
        ASSERT_TRUE(server->ok());
    }
    // The same file opened by the other member's program (its location in
    // another spelling, which ByLocation sends through that program's transfer).
    PhraseFile* openTheirs(PhraseRoot& theirs)
    {
        auto* b = static_cast<PhraseFile*>(theirs.Add(NodeType::File, QStringLiteral("team"), QString(), false));
        b->SetLocationText(3, QStringLiteral("pasv") + location().mid(4));
        b->SetFileLocation(3);
        b->LoadByLocation();
        EXPECT_TRUE(testsupport::waitFor([&] { return !b->TransferRunning(); }, 20000));
        return b;
    }
    // A new server with these options, no file stored and no settings.
    void startAnew(const QStringList& options)
    {
        server.reset();
        QFile::remove(tmp.path(QStringLiteral("root/.uploads")));
        QDir(tmp.path(QStringLiteral("settings"))).removeRecursively();
        QFile::remove(storedPath());
        startServer(options);
        ASSERT_TRUE(secrets.WriteSecret(FtpTransfer::SecretName(location()), QStringLiteral("s3cret"), nullptr));
    }
    // a adds and saves; once its upload has reached the server, b adds and
    // saves; both uploads are waited for.
    void saveOneAfterTheOther(PhraseFile* a, const QString& aPhrase, PhraseFile* b, const QString& bPhrase)
    {
        addPhrase(a, aPhrase);
        ASSERT_TRUE(a->AcceptChanges(false, false));
        ASSERT_TRUE(testsupport::waitFor([&] {
            QFile log(tmp.path(QStringLiteral("root/.uploads")));
            return log.open(QIODevice::ReadOnly) && log.readAll().count('\n') >= 1;
        }, 10000));
        addPhrase(b, bPhrase);
        ASSERT_TRUE(b->AcceptChanges(false, false));
        ASSERT_TRUE(testsupport::waitFor([&] { return !a->UploadRunning() && !b->UploadRunning(); }, 30000));
    }
    // The check of the stored version the program makes now and then.
    static void checkNow(PhraseFile* f)
    {
        ASSERT_TRUE(f->StartFileCheck());
        ASSERT_TRUE(testsupport::waitFor([&] { return !f->FileCheckRunning(); }, 20000));
    }
    // Two members' programs on one server: this test's and the other's,
    // each with a transfer of its own.
    void twoMembers(FtpTransfer& theirFtp, ByLocation& both)
    {
        both.mine = ftp.get();
        both.theirs = &theirFtp;
        ctx.get().services.transfer = &both;
    }
};

TEST_F(FtpPhraseFiles, SavesMergeWhatAnotherMemberStoredAndUploadOverIt)
{
    storeFirstVersion();
    PhraseRoot main(QStringLiteral("tester"), QString(), QString());
    int asked = 0;
    main.OnAskMerge = [&](FileNode*) { return ++asked, 0; };
    PhraseFile* f = openTeamFile(main);
    ASSERT_TRUE(f->LastLoadError().isEmpty()) << f->LastLoadError().toStdString();
    EXPECT_EQ(phrasesIn(f), QStringList{QStringLiteral("shared")});
    EXPECT_FALSE(f->IsReadOnly());
    EXPECT_FALSE(f->CacheLoaded());

    // Both add a phrase; the other member stores first.
    otherMemberEdits([](PhraseFile* o) { addPhrase(o, QStringLiteral("theirs")); });
    const QByteArray theirVersion = stored();
    addPhrase(f, QStringLiteral("mine"));
    ASSERT_TRUE(f->AcceptChanges(false, false));
    // Until it is stored the cache copy holds the save, and the file counts
    // as loaded from it.
    QFile cache(f->GetCacheFileName());
    ASSERT_TRUE(cache.open(QIODevice::ReadOnly));
    EXPECT_EQ(phrasesOf(cache.readAll()), (QStringList{QStringLiteral("mine"), QStringLiteral("shared")}));
    cache.close();
    EXPECT_TRUE(f->CacheLoaded());
    waitUpload(f);
    EXPECT_FALSE(f->CacheLoaded());

    expectStored(f, {QStringLiteral("mine"), QStringLiteral("shared"), QStringLiteral("theirs")});
    EXPECT_EQ(asked, 1);
    // The version the upload replaced was kept as a backup copy first.
    EXPECT_TRUE(backupHolds(f, theirVersion));

    // A save with nothing stored meanwhile goes straight up.
    addPhrase(f, QStringLiteral("later"));
    ASSERT_TRUE(f->AcceptChanges(false, false));
    waitUpload(f);
    EXPECT_TRUE(phrasesOf(stored()).contains(QStringLiteral("later")));
    EXPECT_EQ(asked, 1);
}

// Two members (two homes, each with its own program) who save the same file
// at the same moment: each edit ends up on the server, whichever way their
// uploads meet, also when the server dates every version in one second.
TEST_F(FtpPhraseFiles, TwoMembersSavingAtOnceBothEndUpStored)
{
    const struct Case {
        const char* name;
        QStringList server;
    } cases[] = {
        {"the first upload held until the second date check is answered", {QStringLiteral("--hold-first-stor")}},
        {"the two uploads overlap", {QStringLiteral("--overlap-stors")}},
        {"held, every version dated in the same second",
         {QStringLiteral("--hold-first-stor"), QStringLiteral("--fixed-mdtm")}},
        {"overlapping, every version dated in the same second",
         {QStringLiteral("--overlap-stors"), QStringLiteral("--fixed-mdtm")}},
        {"overlapping, MLST dating to the millisecond", {QStringLiteral("--overlap-stors"), QStringLiteral("--mlst-fractions")}},
    };
    const QString teamFolder = tmp.path(QStringLiteral("root/team"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startAnew(c.server);
        storeFirstVersion();
        FtpTransferSettings settings;
        settings.timeoutMs = 5000;
        FtpTransfer theirFtp(settings);
        ByLocation both;
        twoMembers(theirFtp, both);

        PhraseRoot mine(QStringLiteral("tester"), QString(), QString());
        PhraseFile* a = openTeamFile(mine);
        PhraseRoot theirs(QStringLiteral("other"), QString(), QString());
        PhraseFile* b = openTheirs(theirs);
        ASSERT_EQ(phrasesIn(a), QStringList{QStringLiteral("shared")});
        ASSERT_EQ(phrasesIn(b), QStringList{QStringLiteral("shared")});

        saveOneAfterTheOther(a, QStringLiteral("alpha"), b, QStringLiteral("beta"));

        EXPECT_EQ(phrasesOf(stored()), (QStringList{QStringLiteral("alpha"), QStringLiteral("beta"), QStringLiteral("shared")}))
            << qPrintable(phrasesOf(stored()).join(QLatin1Char(',')));
        for (FileNode* f : {static_cast<FileNode*>(a), static_cast<FileNode*>(b)}) {
            EXPECT_TRUE(f->LastUploadError().isEmpty()) << f->LastUploadError().toStdString();
            EXPECT_FALSE(f->Unsent());
        }
        EXPECT_TRUE(errorsShown.isEmpty()) << qPrintable(errorsShown.join('\n'));
        if (c.server.contains(QStringLiteral("--mlst-fractions"))) {
            // The dates known are the finer ones.
            const auto millis = [](double date) { return qRound64(date * 86400000.0) % 1000; };
            EXPECT_TRUE(millis(a->StoredDate()) != 0 || millis(b->StoredDate()) != 0);
        }
        // Nothing of the uploads is left beside the file.
        EXPECT_EQ(QDir(teamFolder).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("Q&A €.wqx")});
        ctx.get().services.transfer = ftp.get();
    }
}

// A phrase one member added before another member's save, which reaches
// the server only after it, is new to that other member: its check adds it,
// and its next save keeps it on the server, for every member.
TEST_F(FtpPhraseFiles, APhraseAddedBeforeAnothersSaveReachesEveryCopyAndStays)
{
    storeFirstVersion();
    FtpTransfer theirFtp(ftp->settings());
    ByLocation both;
    twoMembers(theirFtp, both);
    PhraseRoot mine(QStringLiteral("tester"), QString(), QString()), theirs(QStringLiteral("other"), QString(), QString());
    QStringList removed;
    for (PhraseRoot* m : {&mine, &theirs}) {
        m->OnAskMerge = [](FileNode*) { return 0; }; // Merge both versions
        m->OnLog = [&](const QString& line, int) {
            if (line.contains(QLatin1String("Item removed"))) removed << line;
        };
    }
    PhraseFile* a = openTeamFile(mine);
    PhraseFile* b = openTheirs(theirs);
    const auto setShared = [](PhraseFile* f, const char* text) {
        f->FindPhrase(QStringLiteral("shared"))
            ->SetData(QString::fromUtf8(text), QString(), QString(), nullptr, nullptr, QString(), QString(), QString());
    };
    const auto save = [this](PhraseFile* f) {
        ASSERT_TRUE(f->AcceptChanges(false, false));
        waitUpload(f);
        ASSERT_TRUE(f->LastUploadError().isEmpty()) << f->LastUploadError().toStdString();
    };
    // A adds gamma in a new folder and does not save yet; B changes the
    // shared phrase and saves; A's save merges B's version.
    addPhrase(static_cast<ContainerNode*>(a->Add(NodeType::Folder, QStringLiteral("G"), QString(), true)),
              QStringLiteral("gamma"));
    setShared(b, "b once");
    save(b);
    save(a);
    ASSERT_EQ(treeOf(stored()), "shared G{gamma}");
    // B's check merges that; B changes and saves again; A's check merges.
    checkNow(b);
    EXPECT_EQ(treeIn(b), "shared G{gamma}");
    setShared(b, "b twice");
    save(b);
    checkNow(a);

    EXPECT_EQ(treeOf(stored()), "shared G{gamma}");
    EXPECT_EQ(treeIn(a), "shared G{gamma}");
    EXPECT_EQ(treeIn(b), "shared G{gamma}");
    EXPECT_EQ(a->FindPhrase(QStringLiteral("shared"))->GetPlainText(false), QStringLiteral("b twice"));
    EXPECT_TRUE(removed.isEmpty()) << qPrintable(removed.join('\n'));
    ctx.get().services.transfer = ftp.get();
}

// Two members who each make the shared file anew at the same moment, the
// first one's rename held until the second one's upload is done, or the
// first one's upload held before its renames (its listing of what uploads
// left beside the file answered only after 6 s, by which time the second
// one has stored): whether the server's rename replaces the file the
// second one stored or refuses to, both members' phrases end up stored and
// in both copies.
TEST_F(FtpPhraseFiles, TwoMembersCreatingTheFileAtOnceBothEndUpStored)
{
    const struct Case {
        const char* name;
        QStringList server;
        bool holdListing;
    } cases[] = {
        {"rename held, the rename replaces", {QStringLiteral("--hold-first-rename")}, false},
        {"rename held, the rename is refused", {QStringLiteral("--hold-first-rename"), QStringLiteral("--no-replace")}, false},
        {"listing held, the rename replaces", {}, true},
        {"listing held, the rename is refused", {QStringLiteral("--no-replace")}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startAnew(c.server);
        FtpTransfer theirFtp(ftp->settings());
        ByLocation both;
        twoMembers(theirFtp, both);
        PhraseRoot mine(QStringLiteral("tester"), QString(), QString()), theirs(QStringLiteral("other"), QString(), QString());
        for (PhraseRoot* m : {&mine, &theirs}) m->OnAskMerge = [](FileNode*) { return 0; };
        PhraseFile* a = openTeamFile(mine);
        PhraseFile* b = openTheirs(theirs);
        ASSERT_EQ(a->Count(), 0);

        // Names of one length: the two versions differ in content, hardly in size.
        if (c.holdListing) {
            ASSERT_TRUE(tmp.write(QStringLiteral("root/.hold-next-listing"), "hold"));
            addPhrase(a, QStringLiteral("alpha"));
            ASSERT_TRUE(a->AcceptChanges(false, false));
            ASSERT_TRUE(testsupport::waitFor([&] { return QFile::exists(tmp.path(QStringLiteral("root/.listing-held"))); }, 10000));
            // Two: one shares its ID with the other member's phrase, the
            // second has an ID the other member's version never gave out.
            addPhrase(b, QStringLiteral("bravo"));
            addPhrase(b, QStringLiteral("delta"));
            ASSERT_TRUE(b->AcceptChanges(false, false));
            ASSERT_TRUE(testsupport::waitFor([&] { return !a->UploadRunning() && !b->UploadRunning(); }, 30000));
            QFile::remove(tmp.path(QStringLiteral("root/.listing-held")));
        } else {
            saveOneAfterTheOther(a, QStringLiteral("alpha"), b, QStringLiteral("bravo"));
        }
        // Each program's next check.
        for (PhraseFile* f : {b, a, b}) {
            checkNow(f);
            waitUpload(f);
        }

        QStringList all{QStringLiteral("alpha"), QStringLiteral("bravo")};
        if (c.holdListing) all << QStringLiteral("delta");
        EXPECT_EQ(phrasesOf(stored()), all);
        EXPECT_EQ(phrasesIn(a), all);
        EXPECT_EQ(phrasesIn(b), all);
        for (FileNode* f : {static_cast<FileNode*>(a), static_cast<FileNode*>(b)}) {
            EXPECT_TRUE(f->LastUploadError().isEmpty()) << f->LastUploadError().toStdString();
            EXPECT_FALSE(f->Unsent());
        }
        EXPECT_TRUE(errorsShown.isEmpty()) << qPrintable(errorsShown.join('\n'));
        ctx.get().services.transfer = ftp.get();
    }
}

// A version stored over this copy's by a member who never had it (made
// anew, put there by a server's rename that replaced this copy's unseen):
// though dated later it is not made from this copy's, so the check removes
// nothing this copy stored; the phrase it lacks stays and is stored again.
TEST_F(FtpPhraseFiles, AVersionMadeWithoutThisCopysRemovesNothingOfIt)
{
    PhraseRoot main(QStringLiteral("tester"), QString(), QString());
    main.OnAskMerge = [](FileNode*) { return 0; };
    PhraseFile* f = openTeamFile(main);
    // One phrase shares its ID with the other member's, one has an ID that
    // member's version never gave out.
    addPhrase(f, QStringLiteral("bravo"));
    addPhrase(f, QStringLiteral("delta"));
    ASSERT_TRUE(f->AcceptChanges(false, false));
    waitUpload(f);
    ASSERT_EQ(phrasesOf(stored()), (QStringList{QStringLiteral("bravo"), QStringLiteral("delta")}));

    ASSERT_TRUE(QFile::remove(storedPath()));
    otherMemberEdits([](PhraseFile* o) { addPhrase(o, QStringLiteral("alpha")); });
    ASSERT_EQ(phrasesOf(stored()), QStringList{QStringLiteral("alpha")});
    checkNow(f);
    waitUpload(f);

    const QStringList all{QStringLiteral("alpha"), QStringLiteral("bravo"), QStringLiteral("delta")};
    EXPECT_EQ(phrasesIn(f), all);
    EXPECT_EQ(phrasesOf(stored()), all);
    EXPECT_FALSE(f->Unsent());
}

// The server carries out an upload's renames and then stops answering, and
// another member stored between the upload's check and its renames: the
// other member's version is put back under the name and merged, and the
// upload goes again. Both phrases end up stored, nothing is left beside.
TEST_F(FtpPhraseFiles, AServerSilentAfterTheRenamesLosesNoOtherMembersVersion)
{
    startAnew({QStringLiteral("--pause-first-stor"), QStringLiteral("--stall-after-rename")});
    storeFirstVersion();
    PhraseRoot main(QStringLiteral("tester"), QString(), QString());
    main.OnAskMerge = [](FileNode*) { return 0; };
    PhraseFile* f = openTeamFile(main);
    addPhrase(f, QStringLiteral("mine"));
    ASSERT_TRUE(f->AcceptChanges(false, false));
    ASSERT_TRUE(testsupport::waitFor([&] {
        QFile log(tmp.path(QStringLiteral("root/.uploads")));
        return log.open(QIODevice::ReadOnly) && log.readAll().count('\n') >= 1;
    }, 10000));
    otherMemberEdits([](PhraseFile* o) { addPhrase(o, QStringLiteral("theirs")); });
    ASSERT_TRUE(tmp.write(QStringLiteral("root/.go"), "go"));
    waitUpload(f);

    expectStored(f, {QStringLiteral("mine"), QStringLiteral("shared"), QStringLiteral("theirs")});
    EXPECT_FALSE(f->Unsent());
    EXPECT_EQ(QDir(tmp.path(QStringLiteral("root/team"))).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("Q&A €.wqx")});
}

// A member stopped for good between the two renames of its upload leaves no
// file under the name, only the version it moved aside (and its upload)
// beside it. The next member, without a cache copy, puts that version back
// rather than starting from an empty file, and its save keeps every phrase.
TEST_F(FtpPhraseFiles, AVersionLeftAsideIsPutBackBeforeAnyoneStartsAnew)
{
    storeFirstVersion();
    const QString aside = QStringLiteral("root/team/.Q&A €.wqx.gone-4242-1.");
    ASSERT_TRUE(QFile::rename(storedPath(), tmp.path(aside + QStringLiteral("replaced"))));
    ASSERT_TRUE(tmp.write(aside + QStringLiteral("upload"), QByteArray("half a version")));
    PhraseRoot main(QStringLiteral("tester"), QString(), QString());
    PhraseFile* f = openTeamFile(main);
    EXPECT_TRUE(f->LastLoadError().isEmpty()) << f->LastLoadError().toStdString();
    EXPECT_EQ(phrasesIn(f), QStringList{QStringLiteral("shared")});
    addPhrase(f, QStringLiteral("mine"));
    ASSERT_TRUE(f->AcceptChanges(false, false));
    waitUpload(f);

    expectStored(f, {QStringLiteral("mine"), QStringLiteral("shared")});
    // The other host's own upload stays for that host to remove.
    EXPECT_EQ(QDir(tmp.path(QStringLiteral("root/team"))).entryList(QDir::Files | QDir::Hidden),
              (QStringList{QStringLiteral(".Q&A €.wqx.gone-4242-1.upload"), QStringLiteral("Q&A €.wqx")}));
}

// An upload the server refuses for good says why in plain words, leaves
// no temporary file on the server and keeps the change to be sent.
TEST_F(FtpPhraseFiles, ARefusedUploadSaysWhyAndLeavesNothingOnTheServer)
{
    const struct Case {
        const char* name;
        QString option;
        const char* says;
    } cases[] = {
        {"storage full", QStringLiteral("--full"), "no room"},
        {"rename refused", QStringLiteral("--refuse-rename"), "refused to store"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.reset();
        QDir(tmp.path(QStringLiteral("settings"))).removeRecursively();
        QFile::remove(storedPath());
        startServer({c.option});
        ASSERT_TRUE(secrets.WriteSecret(FtpTransfer::SecretName(location()), QStringLiteral("s3cret"), nullptr));
        errorsShown.clear();
        PhraseRoot main(QStringLiteral("tester"), QString(), QString());
        PhraseFile* f = openFirstVersion(main);
        const QByteArray first = stored();
        addPhrase(f, QStringLiteral("refused"));
        ASSERT_TRUE(f->AcceptChanges(false, false));
        waitUpload(f);
        const QString said = f->LastUploadError();
        EXPECT_TRUE(said.contains(QLatin1String(c.says))) << said.toStdString();
        EXPECT_FALSE(said.contains(QLatin1String("permission")) && c.option == QLatin1String("--full")) << said.toStdString();
        EXPECT_FALSE(said.contains(QLatin1String(".."))) << said.toStdString();
        EXPECT_TRUE(f->Unsent());
        EXPECT_EQ(stored(), first);
        EXPECT_EQ(QDir(tmp.path(QStringLiteral("root/team"))).entryList(QDir::Files | QDir::Hidden),
                  QStringList{QStringLiteral("Q&A €.wqx")});
    }
}

// After a failed upload the program tries again by itself: 15 s later,
// also when its timer fires a little early.
TEST_F(FtpPhraseFiles, AFailedUploadIsTriedAgainByItself)
{
    PhraseRoot main(QStringLiteral("tester"), QString(), QString());
    PhraseFile* f = openFirstVersion(main);
    secrets.WriteSecret(FtpTransfer::SecretName(location()), QStringLiteral("wrong"), nullptr);
    addPhrase(f, QStringLiteral("later"));
    ASSERT_TRUE(f->AcceptChanges(false, false));
    waitUpload(f);
    ASSERT_TRUE(f->Unsent());
    QElapsedTimer since;
    since.start();
    ASSERT_TRUE(secrets.WriteSecret(FtpTransfer::SecretName(location()), QStringLiteral("s3cret"), nullptr));
    ASSERT_TRUE(testsupport::waitFor([&] { return !f->Unsent() && !f->UploadRunning(); }, 20000));
    EXPECT_GE(since.elapsed(), 13000);
    EXPECT_TRUE(phrasesOf(stored()).contains(QStringLiteral("later")));
    EXPECT_TRUE(f->LastUploadError().isEmpty()) << f->LastUploadError().toStdString();
}

TEST_F(FtpPhraseFiles, ARestoredBackupIsUploadedAndUnsavedEditsAreKeptFirst)
{
    storeFirstVersion();
    PhraseRoot main(QStringLiteral("tester"), QString(), QString());
    PhraseFile* f = openTeamFile(main);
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
    PhraseRoot main(QStringLiteral("tester"), QString(), QString());
    PhraseFile* f = openFirstVersion(main);

    // Unchanged: the check answers and nothing happens.
    EXPECT_TRUE(main.CheckRemoteFiles());
    EXPECT_TRUE(f->FileCheckRunning());
    EXPECT_FALSE(f->StartFileCheck()); // one at a time
    ASSERT_TRUE(testsupport::waitFor([&] { return !f->FileCheckRunning(); }, 20000));
    EXPECT_FALSE(f->Modified());

    // Stored by someone else: taken over, and as the tree now is the stored
    // version, nothing is left to upload.
    otherMemberEdits([](PhraseFile* o) { addPhrase(o, QStringLiteral("theirs")); });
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
    otherMemberEdits([](PhraseFile* o) { addPhrase(o, QStringLiteral("second")); });
    int answer = 0;
    main.OnAskMerge = [&](FileNode*) { return answer; };
    ASSERT_TRUE(f->StartFileCheck());
    ASSERT_TRUE(testsupport::waitFor([&] { return !f->FileCheckRunning(); }, 20000));
    EXPECT_EQ(phrasesIn(f),
              (QStringList{QStringLiteral("mine"), QStringLiteral("second"), QStringLiteral("shared"), QStringLiteral("theirs")}));
    EXPECT_TRUE(f->Modified());

    otherMemberEdits([](PhraseFile* o) { addPhrase(o, QStringLiteral("third")); });
    answer = 2;
    ASSERT_TRUE(f->StartFileCheck());
    ASSERT_TRUE(testsupport::waitFor([&] { return !f->FileCheckRunning(); }, 20000));
    EXPECT_EQ(phrasesIn(f), phrasesOf(stored()));
    EXPECT_FALSE(f->Modified());
}

// Only the check the program starts on its own is quiet. The user's Reload
// asks for a password the stored version changed and says why it failed,
// also where an edit made while it runs is merged with what arrives.
TEST_F(FtpPhraseFiles, OnlyTheProgramsOwnCheckIsQuiet)
{
    storeFirstVersion();
    const QByteArray first = stored();
    enum Start { Check, Reload, ReloadWhileEditing };
    enum Fault { PasswordChanged, ServerRefuses };
    const struct Case {
        const char* name;
        Start start;
        Fault fault;
    } cases[] = {
        {"check, password changed", Check, PasswordChanged},
        {"check, server refuses", Check, ServerRefuses},
        {"reload, password changed", Reload, PasswordChanged},
        {"reload, server refuses", Reload, ServerRefuses},
        {"reload while editing, password changed", ReloadWhileEditing, PasswordChanged},
        {"reload while editing, server refuses", ReloadWhileEditing, ServerRefuses},
    };
    QStringList asked;
    ctx.get().ui.AskPassword = [&](const QString& location, bool retry, bool, QString& password, bool&) {
        asked << location;
        password = QStringLiteral("new pw");
        return !retry;
    };
    ctx.get().ui.AskYesNo = [](const QString&, const QString&) { return true; };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store(first, -120);
        errorsShown.clear();
        asked.clear();
        PhraseRoot main(QStringLiteral("tester"), QString(), QString());
        main.OnAskMerge = [](FileNode*) { return 0; };
        PhraseFile* f = openTeamFile(main);
        ASSERT_EQ(phrasesIn(f), QStringList{QStringLiteral("shared")});
        if (c.fault == PasswordChanged) {
            otherMemberEdits([](PhraseFile* o) {
                ASSERT_TRUE(o->ProcWPDWrite(QStringLiteral("new pw"), true, false));
                addPhrase(o, QStringLiteral("theirs"));
            });
        } else {
            otherMemberEdits([](PhraseFile* o) { addPhrase(o, QStringLiteral("theirs")); });
            ASSERT_TRUE(secrets.WriteSecret(FtpTransfer::SecretName(location()), QStringLiteral("wrong"), nullptr));
        }
        if (c.start == Check) {
            addPhrase(f, QStringLiteral("mine"));
            ASSERT_TRUE(f->StartFileCheck());
            ASSERT_TRUE(testsupport::waitFor([&] { return !f->FileCheckRunning(); }, 20000));
        } else {
            f->Refresh();
            ASSERT_TRUE(f->TransferRunning());
            if (c.start == ReloadWhileEditing) addPhrase(f, QStringLiteral("mine"));
            ASSERT_TRUE(testsupport::waitFor([&] { return !f->TransferRunning(); }, 20000));
        }
        const bool byUser = c.start != Check;
        ASSERT_EQ(asked.size(), byUser && c.fault == PasswordChanged ? 1 : 0);
        if (!asked.isEmpty()) EXPECT_TRUE(asked[0].contains(QLatin1String("ftp://127.0.0.1"))) << qPrintable(asked[0]);
        ASSERT_EQ(errorsShown.size(), byUser && c.fault == ServerRefuses ? 1 : 0) << qPrintable(errorsShown.join('\n'));
        if (!errorsShown.isEmpty()) {
            EXPECT_TRUE(errorsShown[0].contains(QLatin1String("did not accept the user name or password"))) << qPrintable(errorsShown[0]);
            EXPECT_FALSE(errorsShown[0].contains(QLatin1String("wrong")));
        }
        // Taken over only where the password was given; an edit stays.
        EXPECT_EQ(f->FindPhrase(QStringLiteral("theirs")) != nullptr, byUser && c.fault == PasswordChanged);
        EXPECT_EQ(f->FindPhrase(QStringLiteral("mine")) != nullptr, c.start != Reload);
        ASSERT_TRUE(secrets.WriteSecret(FtpTransfer::SecretName(location()), QStringLiteral("s3cret"), nullptr));
        f->SetModified(false);
    }
    ctx.get().ui.AskPassword = nullptr;
    ctx.get().ui.AskYesNo = nullptr;
}

// The server takes the upload and then answers nothing more, the renames
// after it included, when the program ends unasked: the end waits on no
// request of the transfer (the put-back of the stored file has a short time
// of its own), and the edit stays unsent in the cache copy.
TEST_F(FtpPhraseFiles, AnUnaskedEndWaitsOnNoServerThatWentSilentAfterTheUpload)
{
    storeFirstVersion();
    const QByteArray first = stored();
    auto main = std::make_unique<PhraseRoot>(QStringLiteral("tester"), QString(), QString());
    PhraseFile* f = openTeamFile(*main);
    const QString cacheName = f->GetCacheFileName();
    ASSERT_TRUE(tmp.write(QStringLiteral("root/.silent-after-stor"), QByteArray()));
    addPhrase(f, QStringLiteral("edit"));
    ASSERT_TRUE(f->AcceptChanges(false, false));
    ASSERT_TRUE(testsupport::waitFor([&] { return QFileInfo::exists(tmp.path(QStringLiteral("root/.went-silent"))); }, 20000));
    QElapsedTimer took;
    took.start();
    main->EndUnasked(2500);
    main.reset();
    EXPECT_LT(took.elapsed(), 5000);
    EXPECT_EQ(stored(), first);
    QFile cache(cacheName);
    ASSERT_TRUE(cache.open(QIODevice::ReadOnly));
    EXPECT_TRUE(phrasesOf(cache.readAll()).contains(QStringLiteral("edit")));
    store::context().endsUnaskedBy = 0;
}

// Another member's upload between its two renames: the version that
// refused this save is gone when it is fetched to be merged. The box says
// the file was being replaced and that the save goes again; once the name
// is back the next try merges and stores every phrase.
TEST_F(FtpPhraseFiles, ASaveMetByAnotherMembersRenameSaysSoAndIsTriedAgain)
{
    storeFirstVersion();
    PhraseRoot main(QStringLiteral("tester"), QString(), QString());
    main.OnAskMerge = [](FileNode*) { return 0; };
    PhraseFile* f = openTeamFile(main);
    otherMemberEdits([](PhraseFile* o) { addPhrase(o, QStringLiteral("theirs")); });
    ASSERT_TRUE(tmp.write(QStringLiteral("root/.vanish-after-next-look"), "go"));
    addPhrase(f, QStringLiteral("mine"));
    ASSERT_TRUE(f->AcceptChanges(false, false));
    waitUpload(f);
    ASSERT_EQ(errorsShown.size(), 1);
    EXPECT_TRUE(errorsShown[0].contains(QLatin1String("was being replaced by another member's save")) &&
                errorsShown[0].contains(QLatin1String("tries again")) && !errorsShown[0].contains(QLatin1String("Check the address")))
        << qPrintable(errorsShown[0]);
    EXPECT_TRUE(f->Unsent());

    ASSERT_TRUE(QFile::rename(tmp.path(QStringLiteral("root/team/.gone")), storedPath()));
    f->RetryUpload();
    waitUpload(f);
    expectStored(f, {QStringLiteral("mine"), QStringLiteral("shared"), QStringLiteral("theirs")});
    EXPECT_FALSE(f->Unsent());
}

// A program killed during its upload leaves its temporary file beside the
// stored one. The next upload that works from this machine removes it; what
// a running program or another machine has there is theirs and stays.
TEST_F(FtpPhraseFiles, AKilledUploadsTemporaryFileGoesWithTheNextUploadFromThisMachine)
{
    storeFirstVersion();
    QString host = QSysInfo::machineHostName();
    host.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9-]")), QStringLiteral("_"));
    const auto leftover = [&](const QString& owner) {
        return QStringLiteral(".Q&A €.wqx.%1-7-3.upload").arg(owner);
    };
    // A process id no process has now.
    qint64 pid = 4000000;
    while (pid > 1000 && !(::kill(pid_t(pid), 0) != 0 && errno == ESRCH)) --pid;
    const QString killed = leftover(host.left(40) + QLatin1Char('-') + QString::number(pid));
    const QString running = leftover(host.left(40) + QLatin1Char('-') + QString::number(QCoreApplication::applicationPid() == 1 ? 2 : 1));
    const QString elsewhere = leftover(QStringLiteral("other-host-") + QString::number(pid));
    for (const QString& name : {killed, running, elsewhere}) {
        ASSERT_TRUE(tmp.write(QStringLiteral("root/team/") + name, "half an upload"));
        QFile f(tmp.path(QStringLiteral("root/team/") + name));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-600), QFileDevice::FileModificationTime));
    }
    PhraseRoot main(QStringLiteral("tester"), QString(), QString());
    PhraseFile* f = openTeamFile(main);
    addPhrase(f, QStringLiteral("mine"));
    ASSERT_TRUE(f->AcceptChanges(false, false));
    waitUpload(f);
    ASSERT_TRUE(f->LastUploadError().isEmpty()) << f->LastUploadError().toStdString();

    QStringList left = QDir(tmp.path(QStringLiteral("root/team"))).entryList(QDir::Files | QDir::Hidden);
    left.sort();
    QStringList expected{QStringLiteral("Q&A €.wqx"), running, elsewhere};
    expected.sort();
    EXPECT_EQ(left, expected);
}

TEST_F(FtpPhraseFiles, AFailedOrStoppedUploadKeepsTheChangeAndSaysSo)
{
    storeFirstVersion();
    QByteArray first = stored();
    PhraseRoot main(QStringLiteral("tester"), QString(), QString());
    PhraseFile* f = openTeamFile(main);
    ASSERT_EQ(phrasesIn(f), QStringList{QStringLiteral("shared")});
    const QString cacheName = f->GetCacheFileName();
    auto cacheBytes = [&] {
        QFile c(cacheName);
        return c.open(QIODevice::ReadOnly) ? c.readAll() : QByteArray();
    };

    struct Case {
        const char* name;
        std::function<void()> breakIt;
        std::function<void()> afterSave;
        std::function<void()> mendIt;
    } cases[] = {
        {"wrong password",
         [&] { secrets.WriteSecret(FtpTransfer::SecretName(location()), QStringLiteral("wrong"), nullptr); }, [] {},
         [&] { secrets.WriteSecret(FtpTransfer::SecretName(location()), QStringLiteral("s3cret"), nullptr); }},
        // The server holds the upload, so the stop always comes before it is stored.
        {"stopped", [&] {
             QFile hold(tmp.path(QStringLiteral("root/.hold")));
             ASSERT_TRUE(hold.open(QIODevice::WriteOnly));
         },
         [&] { f->CancelTransfer(); }, [&] { QFile::remove(tmp.path(QStringLiteral("root/.hold"))); }},
        {"server down", [&] { server.reset(); }, [] {},
         [&] {
             startServer();
             f->SetLocationText(3, location());
             ASSERT_TRUE(secrets.WriteSecret(FtpTransfer::SecretName(location()), QStringLiteral("s3cret"), nullptr));
         }},
    };
    int n = 0;
    QStringList sent{QStringLiteral("shared")};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        errorsShown.clear();
        const QString phrase = QStringLiteral("edit %1").arg(++n);
        addPhrase(f, phrase);
        c.breakIt();
        ASSERT_TRUE(f->AcceptChanges(false, false));
        c.afterSave();
        waitUpload(f);
        // Still there, still to be stored, and said in a box and the log.
        EXPECT_NE(f->FindPhrase(phrase), nullptr);
        EXPECT_TRUE(f->Modified());
        EXPECT_TRUE(f->Unsent());
        EXPECT_FALSE(f->LastUploadError().isEmpty());
        EXPECT_FALSE(f->LastUploadError().contains(QLatin1String("s3cret")));
        EXPECT_EQ(f->LastUploadError().count(QLatin1String("ftp://127.0.0.1")), 1) << f->LastUploadError().toStdString();
        ASSERT_EQ(errorsShown.size(), 1);
        // The unsent version waits among the backups and in the cache copy.
        EXPECT_TRUE(backupHasPhrase(f, phrase));
        EXPECT_TRUE(phrasesOf(cacheBytes()).contains(phrase));
        EXPECT_TRUE(f->CacheLoaded());
        EXPECT_EQ(stored(), first);

        // Mended: the next check of the file stores the changes.
        c.mendIt();
        ASSERT_TRUE(f->StartFileCheck());
        waitUpload(f);
        EXPECT_TRUE(f->LastUploadError().isEmpty()) << f->LastUploadError().toStdString();
        EXPECT_FALSE(f->Unsent());
        EXPECT_FALSE(f->CacheLoaded());
        sent << phrase;
        sent.sort();
        EXPECT_EQ(phrasesOf(stored()), sent);
        EXPECT_EQ(errorsShown.size(), 1);
        first = stored();
    }
    ctx.get().services.transfer = ftp.get();

    // An edit made on the cache copy while the download runs is merged with
    // what arrives, not replaced by it.
    otherMemberEdits([](PhraseFile* o) { addPhrase(o, QStringLiteral("theirs")); });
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

// The check reads and unpacks what arrived beside the event loop with the
// store's values as they were when it started: the program's context,
// changed meanwhile (or taken away as the program ends), never reaches it.
// Here the context installed while the check runs has another container
// password, with which nothing stored opens.
TEST_F(FtpPhraseFiles, TheCheckWorksWithTheValuesItStartedWith)
{
    struct ThenChange : store::IRemoteTransfer {
        store::IRemoteTransfer* inner = nullptr;
        std::function<void()> afterAnswer;
        bool handles(int type) const override { return inner->handles(type); }
        Cancel download(int type, const QString& location, double knownDate, Done done, Progress progress) override
        {
            return inner->download(type, location, knownDate, [this, done](const store::TransferResult& r) {
                done(r);
                if (afterAnswer) afterAnswer();
            }, progress);
        }
        Cancel upload(int type, const QString& location, const QByteArray& data, double expectedDate, Done done) override
        {
            return inner->upload(type, location, data, expectedDate, done);
        }
    };
    PhraseRoot main(QStringLiteral("tester"), QString(), QString());
    PhraseFile* f = openFirstVersion(main);
    otherMemberEdits([](PhraseFile* o) { addPhrase(o, QStringLiteral("theirs")); });

    store::StoreContext changed = ctx.get();
    changed.formatKeys.ContainerPassword = QStringLiteral("another container password");
    std::optional<store::ScopedStoreContext> meanwhile;
    ThenChange transfer;
    transfer.inner = ftp.get();
    transfer.afterAnswer = [&] { meanwhile.emplace(&changed); };
    ctx.get().services.transfer = &transfer;
    changed.services.transfer = &transfer;
    ASSERT_TRUE(f->StartFileCheck());
    ASSERT_TRUE(testsupport::waitFor([&] { return !f->FileCheckRunning(); }, 20000));
    ASSERT_TRUE(meanwhile.has_value());
    meanwhile.reset();
    ctx.get().services.transfer = ftp.get();
    EXPECT_TRUE(f->LastLoadError().isEmpty()) << f->LastLoadError().toStdString();
    EXPECT_EQ(phrasesIn(f), (QStringList{QStringLiteral("shared"), QStringLiteral("theirs")}));
}

TEST_F(FtpPhraseFiles, ALoadRefusedByTheServerKeepsTheCacheCopyAndSaysWhy)
{
    PhraseRoot main(QStringLiteral("tester"), QString(), QString());
    PhraseFile* f = openFirstVersion(main);
    secrets.WriteSecret(FtpTransfer::SecretName(location()), QStringLiteral("wrong"), nullptr);
    f->LoadByLocation();
    ASSERT_TRUE(testsupport::waitFor([&] { return !f->TransferRunning(); }, 20000));
    EXPECT_TRUE(f->CacheLoaded());
    EXPECT_EQ(phrasesIn(f), QStringList{QStringLiteral("shared")});
    EXPECT_FALSE(f->IsReadOnly());
    EXPECT_TRUE(f->LastLoadError().contains(QLatin1String("did not accept the user name or password"))) << f->LastLoadError().toStdString();
    EXPECT_FALSE(f->LastLoadError().contains(QLatin1String("wrong")));
}

TEST_F(FtpPhraseFiles, AFileClosedWhileItsUploadRunsStoresItFirst)
{
    storeFirstVersion();
    {
        PhraseRoot main(QStringLiteral("tester"), QString(), QString());
        PhraseFile* f = openTeamFile(main);
        addPhrase(f, QStringLiteral("last words"));
        ASSERT_TRUE(f->AcceptChanges(false, false));
        EXPECT_TRUE(f->UploadRunning());
    }
    EXPECT_TRUE(phrasesOf(stored()).contains(QStringLiteral("last words")));
}

TEST_F(FtpPhraseFiles, AServerThatNeverAnswersTimesOutAndNothingIsLost)
{
    storeFirstVersion();
    const QByteArray first = stored();
    PhraseRoot main(QStringLiteral("tester"), QString(), QString());
    PhraseFile* f = openTeamFile(main);
    ASSERT_EQ(phrasesIn(f), QStringList{QStringLiteral("shared")});
    QFile cache(f->GetCacheFileName());
    ASSERT_TRUE(cache.open(QIODevice::ReadOnly));
    cache.close();

    // The same address now takes connections and says nothing.
    const int port = server->port();
    server.reset();
    server = std::make_unique<ScriptServer>(QStringLiteral("silent_server.py"), QStringList{QString::number(port)});
    ASSERT_EQ(server->port(), port);
    FtpTransferSettings s;
    s.timeoutMs = 1500;
    ftp->setSettings(s);

    addPhrase(f, QStringLiteral("unsent"));
    ASSERT_TRUE(f->AcceptChanges(false, false));
    waitUpload(f);
    EXPECT_NE(f->FindPhrase(QStringLiteral("unsent")), nullptr);
    EXPECT_TRUE(f->Modified());
    EXPECT_TRUE(f->LastUploadError().contains(QLatin1String("did not answer in time"))) << f->LastUploadError().toStdString();
    EXPECT_EQ(errorsShown.size(), 1);
    ASSERT_TRUE(cache.open(QIODevice::ReadOnly));
    EXPECT_EQ(phrasesOf(cache.readAll()), (QStringList{QStringLiteral("shared"), QStringLiteral("unsent")}));
    cache.close();
    EXPECT_EQ(stored(), first);

    // The next start loads the cache copy, with the change that was not
    // stored, and says why the server did not help.
    PhraseRoot again(QStringLiteral("tester"), QString(), QString());
    PhraseFile* g = openTeamFile(again);
    EXPECT_TRUE(g->CacheLoaded());
    EXPECT_EQ(phrasesIn(g), (QStringList{QStringLiteral("shared"), QStringLiteral("unsent")}));
    EXPECT_TRUE(g->LastLoadError().contains(QLatin1String("did not answer in time"))) << g->LastLoadError().toStdString();
}

TEST_F(FtpPhraseFiles, TheFileNamesTheProtocolItsTransfersUsed)
{
    storeFirstVersion();
    // A server that offers TLS, with a certificate the settings trust.
    ASSERT_TRUE(testsupport::MakeTestCertificate(tmp.path()));
    startServer({QStringLiteral("--cert"), tmp.path(QStringLiteral("cert.pem")), QStringLiteral("--key"),
                 tmp.path(QStringLiteral("key.pem"))});
    ASSERT_TRUE(secrets.WriteSecret(FtpTransfer::SecretName(location()), QStringLiteral("s3cret"), nullptr));
    FtpTransferSettings s;
    s.timeoutMs = 5000;
    s.caFile = tmp.path(QStringLiteral("cert.pem"));
    ftp->setSettings(s);

    PhraseRoot main(QStringLiteral("tester"), QString(), QString());
    int uploadsEnded = 0;
    main.OnEndUpload = [&](FileNode*) { ++uploadsEnded; };
    PhraseFile* f = openTeamFile(main);
    ASSERT_TRUE(f->LastLoadError().isEmpty()) << f->LastLoadError().toStdString();
    EXPECT_EQ(f->TransferProtocol(), QLatin1String("FTPS"));
    EXPECT_FALSE(f->Uploaded());
    addPhrase(f, QStringLiteral("mine"));
    ASSERT_TRUE(f->AcceptChanges(false, false));
    waitUpload(f);
    EXPECT_EQ(uploadsEnded, 1);
    EXPECT_TRUE(f->Uploaded());

    secrets.WriteSecret(FtpTransfer::SecretName(location()), QStringLiteral("wrong"), nullptr);
    addPhrase(f, QStringLiteral("more"));
    ASSERT_TRUE(f->AcceptChanges(false, false));
    waitUpload(f);
    EXPECT_EQ(uploadsEnded, 2);
    EXPECT_FALSE(f->Uploaded());
}

} // namespace

// Edits whose upload failed survive the end of the program: the next start
// finds them in the cache copy (the list of files says so) and offers to
// store them. The upload then merges what another member stored meanwhile
// against the version the edits were made on: a phrase the other member
// deleted stays deleted, the own new phrase stays.
TEST_F(FtpPhraseFiles, EditsNotUploadedAreOfferedAtTheNextStartAndMergedRight)
{
    // Without the version kept beside the cache copy (a copy of an earlier
    // program, or one that could not be written there), what the other
    // member deleted is not known as deleted: it is kept rather than the
    // edit's phrases removed, and named so that it can be deleted again.
    enum Kept { Yes, Deleted, Unwritable };
    for (const Kept kept : {Yes, Deleted, Unwritable}) {
        const bool versionKept = kept == Yes;
        SCOPED_TRACE(kept == Yes ? "the synchronised version kept" : kept == Deleted ? "deleted" : "not written");
        QDir(tmp.path(QStringLiteral("settings"))).removeRecursively();
        QFile::remove(storedPath());
        QString syncFile;
        {
            // The first version was made a day ago.
            struct DayAgo : store::IStoreClock {
                double nowUtc() const override { return UtcToDayNumber(QDateTime::currentDateTimeUtc()) - 1; }
            } dayAgo;
            ctx.get().services.clock = &dayAgo;
            otherMemberEdits([](PhraseFile* o) {
                addPhrase(o, QStringLiteral("shared"));
                addPhrase(o, QStringLiteral("doomed"));
            });
            ctx.get().services.clock = nullptr;
        }
        store(stored(), -120);
        const QString list = tmp.path(QStringLiteral("settings/phrasefiles.xml"));
        {
            PhraseRoot main(QStringLiteral("tester"), QString(), QString());
            main.KeepFileList = true;
            PhraseFile* f = openTeamFile(main);
            ASSERT_EQ(phrasesIn(f), (QStringList{QStringLiteral("doomed"), QStringLiteral("shared")}));
            syncFile = f->GetCacheFileName() + QStringLiteral(".sync");
            if (kept == Unwritable) {
                QFile::remove(syncFile);
                ASSERT_TRUE(QDir().mkpath(syncFile));
            }
            // The server refuses the account from now on.
            secrets.WriteSecret(FtpTransfer::SecretName(location()), QStringLiteral("wrong"), nullptr);
            addPhrase(f, QStringLiteral("offline edit"));
            ASSERT_TRUE(f->AcceptChanges(false, false));
            waitUpload(f);
            ASSERT_FALSE(f->LastUploadError().isEmpty());
            ASSERT_TRUE(main.SaveFileList());
            // The program ends while its uploads fail.
        }
        if (kept == Deleted) {
            ASSERT_TRUE(QFile::remove(syncFile));
        }
        ASSERT_TRUE(secrets.WriteSecret(FtpTransfer::SecretName(location()), QStringLiteral("s3cret"), nullptr));
        otherMemberEdits([](PhraseFile* o) { o->FindPhrase(QStringLiteral("doomed"))->Delete(false); });
        ASSERT_EQ(phrasesOf(stored()), QStringList{QStringLiteral("shared")});

        QStringList offers;
        ctx.get().ui.AskYesNo = [&](const QString&, const QString& text) {
            offers << text;
            return true;
        };
        PhraseRoot main(QStringLiteral("tester"), QString(), QString());
        main.KeepFileList = true;
        ASSERT_TRUE(main.ReadFileList());
        ASSERT_EQ(main.FilesCount(), 1);
        FileNode* f = main.Files().first();
        f->LoadFromEntry();
        ASSERT_EQ(offers.size(), 1);
        EXPECT_TRUE(offers[0].contains(QLatin1String("ftp://127.0.0.1"))) << offers[0].toStdString();
        waitUpload(f);
        ASSERT_TRUE(f->LastUploadError().isEmpty()) << f->LastUploadError().toStdString();
        const QStringList expected = versionKept ? QStringList{QStringLiteral("offline edit"), QStringLiteral("shared")}
                                                 : QStringList{QStringLiteral("doomed"), QStringLiteral("offline edit"), QStringLiteral("shared")};
        EXPECT_EQ(phrasesOf(stored()), expected);
        EXPECT_EQ(f->LastMergeNote().contains(QLatin1String("\"doomed\"")), !versionKept) << f->LastMergeNote().toStdString();
        EXPECT_FALSE(f->LastMergeNote().contains(QLatin1String("offline edit"))) << f->LastMergeNote().toStdString();
        EXPECT_FALSE(f->CacheLoaded());
        ctx.get().ui.AskYesNo = nullptr;
        QDir(syncFile).removeRecursively();
    }
}

// Removing a remote file from the tree takes its cache copy (its whole
// content under the settings folder) and its desktop-layout entry along.
TEST_F(FtpPhraseFiles, ARemovedFileLeavesNoCacheCopyOrDesktopEntry)
{
    PhraseRoot main(QStringLiteral("tester"), QString(), QString());
    PhraseFile* f = openFirstVersion(main);
    const QString cache = f->GetCacheFileName();
    ASSERT_TRUE(QFileInfo::exists(cache));
    auto* folder = static_cast<ContainerNode*>(f->Add(NodeType::Folder, QStringLiteral("bar"), QString(), true));
    ASSERT_TRUE(f->AcceptChanges(false, false));
    waitUpload(f);
    const QString entry = QStringLiteral("file_") + LocationMD5Hex(f->GetCurrentFile(false));
    main.DesktopLayout()->ForceNodes(folder->GetDesktopPath());
    main.DesktopLayout()->WriteValue(folder->GetDesktopPath(), QStringLiteral("x"), QStringLiteral("40"));
    main.DesktopLayout()->UpdateFile(false);
    QFile layout(main.DesktopLayout()->FileName());
    ASSERT_TRUE(layout.open(QIODevice::ReadOnly));
    ASSERT_TRUE(layout.readAll().contains(entry.toUtf8()));
    layout.close();

    f->Delete(false);
    EXPECT_FALSE(QFileInfo::exists(cache));
    ASSERT_TRUE(layout.open(QIODevice::ReadOnly));
    EXPECT_FALSE(layout.readAll().contains(entry.toUtf8()));
}

// A new file at an FTP location where nothing is stored yet is an empty,
// writable file; its first save creates the stored file.
TEST_F(FtpPhraseFiles, AMissingFileIsANewFileThatTheFirstSaveCreates)
{
    PhraseRoot main(QStringLiteral("tester"), QString(), QString());
    PhraseFile* f = openTeamFile(main);
    EXPECT_TRUE(f->LastLoadError().isEmpty()) << f->LastLoadError().toStdString();
    EXPECT_EQ(f->BlockReason(), 0);
    EXPECT_FALSE(f->IsReadOnly());
    addPhrase(f, QStringLiteral("first"));
    ASSERT_TRUE(f->AcceptChanges(false, false));
    waitUpload(f);
    expectStored(f, {QStringLiteral("first")});
}

// A file the server lists without write right loads read-only, rather than
// taking edits that only the upload would refuse.
TEST_F(FtpPhraseFiles, AFileTheServerListsReadOnlyLoadsReadOnly)
{
    storeFirstVersion();
    ASSERT_TRUE(QFile::setPermissions(storedPath(), QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    PhraseRoot main(QStringLiteral("tester"), QString(), QString());
    PhraseFile* f = openTeamFile(main);
    EXPECT_EQ(phrasesIn(f), QStringList{QStringLiteral("shared")});
    EXPECT_TRUE(f->IsReadOnly());

    QFile::setPermissions(storedPath(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup);
    f->LoadByLocation();
    ASSERT_TRUE(testsupport::waitFor([&] { return !f->TransferRunning(); }, 20000));
    EXPECT_FALSE(f->IsReadOnly());
}

// A server that hangs up on every upload: the failure is said once, the
// versions are kept as backups once, the program's saves meanwhile send
// nothing, and each check of the file tries again until it works.
TEST_F(FtpPhraseFiles, AServerThatDropsUploadsIsTriedAgainWithoutNewBoxesOrBackups)
{
    server.reset();
    startServer({QStringLiteral("--drop-uploads")});
    ASSERT_TRUE(secrets.WriteSecret(FtpTransfer::SecretName(location()), QStringLiteral("s3cret"), nullptr));
    storeFirstVersion();
    const QByteArray first = stored();
    PhraseRoot main(QStringLiteral("tester"), QString(), QString());
    PhraseFile* f = openTeamFile(main);
    ASSERT_EQ(phrasesIn(f), QStringList{QStringLiteral("shared")});
    const auto attempts = [&] {
        QFile log(tmp.path(QStringLiteral("root/.uploads")));
        return log.open(QIODevice::ReadOnly) ? log.readAll().count('\n') : 0;
    };

    addPhrase(f, QStringLiteral("dropped"));
    ASSERT_TRUE(f->AcceptChanges(false, false));
    waitUpload(f);
    ASSERT_EQ(attempts(), 1);
    ASSERT_EQ(errorsShown.size(), 1);
    EXPECT_TRUE(f->Unsent());
    const QStringList backups = f->ListBackups();
    EXPECT_TRUE(backupHasPhrase(f, QStringLiteral("dropped")));

    // The program saves a modified file every few seconds: nothing goes up.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(f->AcceptChanges(false, false));
        EXPECT_FALSE(f->UploadRunning());
    }
    // The checks try again, without a box or a backup.
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(f->StartFileCheck());
        waitUpload(f);
    }
    EXPECT_EQ(attempts(), 3);
    EXPECT_EQ(errorsShown.size(), 1);
    EXPECT_EQ(f->ListBackups(), backups);
    EXPECT_TRUE(f->Unsent());
    EXPECT_NE(f->FindPhrase(QStringLiteral("dropped")), nullptr);
    EXPECT_EQ(stored(), first);
}

// A file read from its cache copy because the server refused it, without
// an edit, has nothing to send: the next start asks nothing and loads the
// stored version.
TEST_F(FtpPhraseFiles, ACacheCopyWithoutEditsAsksNothingAtTheNextStart)
{
    {
        PhraseRoot main(QStringLiteral("tester"), QString(), QString());
        main.KeepFileList = true;
        PhraseFile* f = openFirstVersion(main);
        secrets.WriteSecret(FtpTransfer::SecretName(location()), QStringLiteral("wrong"), nullptr);
        f->LoadByLocation();
        ASSERT_TRUE(testsupport::waitFor([&] { return !f->TransferRunning(); }, 20000));
        ASSERT_TRUE(f->CacheLoaded());
        EXPECT_FALSE(f->Unsent());
        ASSERT_TRUE(main.SaveFileList());
    }
    ASSERT_TRUE(secrets.WriteSecret(FtpTransfer::SecretName(location()), QStringLiteral("s3cret"), nullptr));
    otherMemberEdits([](PhraseFile* o) { addPhrase(o, QStringLiteral("theirs")); });
    QStringList asked;
    ctx.get().ui.AskYesNo = [&](const QString&, const QString& text) {
        asked << text;
        return true;
    };
    PhraseRoot main(QStringLiteral("tester"), QString(), QString());
    main.KeepFileList = true;
    ASSERT_TRUE(main.ReadFileList());
    ASSERT_EQ(main.FilesCount(), 1);
    FileNode* f = main.Files().first();
    f->LoadFromEntry();
    ASSERT_TRUE(testsupport::waitFor([&] { return !f->TransferRunning(); }, 20000));
    ctx.get().ui.AskYesNo = nullptr;
    EXPECT_TRUE(asked.isEmpty()) << qPrintable(asked.join('\n'));
    EXPECT_FALSE(f->CacheLoaded());
    EXPECT_EQ(phrasesIn(f), (QStringList{QStringLiteral("shared"), QStringLiteral("theirs")}));
    EXPECT_EQ(f->Modified(), false);
}
