// File state: change batches, locations, the main file's entries of its
// phrase files and special files across a restart.
#include "store/ZipContainer.h"
#include "store/FileStorage.h"
#include "store/PhraseRoot.h"
#include "store/Phrase.h"
#include "store/XMLConfigFile.h"
#include "store/StoreContext.h"
#include "store/RemoteTransfer.h"
#include "foundation/StringParsing.h"
#include "tests/support/FakeSecretStore.h"
#include "tests/support/TempDir.h"
#include "tests/support/Wait.h"

#include <QCoreApplication>
#include <QFile>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {
void addPhrase(ContainerNode* f, const QString& desc, const QString& text)
{
    static_cast<Phrase*>(f->Add(NodeType::Phrase, desc, QString(), true))
        ->SetData(text, QString(), QString(), nullptr, nullptr, QString(), QString(), QString());
}
// A secret store that takes nothing, as when the desktop's service is locked.
class RefusingSecretStore : public ISecretStore {
public:
    RefusingSecretStore() { SetSecretStore(this); }
    ~RefusingSecretStore() override { SetSecretStore(nullptr); }
    bool WriteSecret(const QString&, const QString&, QString* error) override
    {
        if (error) *error = QStringLiteral("the keyring is locked");
        return false;
    }
    std::optional<QString> ReadSecret(const QString&, QString*) override { return std::nullopt; }
    bool DeleteSecret(const QString&, QString*) override { return true; }
};

FileNode* fileOfType(PhraseRoot& main, FileLocationKind type)
{
    for (FileNode* f : main.Files())
        if (f->FileLocation() == type) return f;
    return nullptr;
}
} // namespace

TEST(FilesState, BatchesAndModifiedFlag)
{
    testsupport::TempDir tmp;
    PhraseRoot main("tester", "", "");
    auto* f = static_cast<PhraseFile*>(main.Add(NodeType::File, "f", QString(), false));
    f->SetLocationText(0, tmp.path("f.wqx"));

    f->EndChanges(); // without a batch: stays at 0
    EXPECT_EQ(f->ChangeCountValue(), 0);
    EXPECT_TRUE(f->BeginChanges());
    EXPECT_TRUE(f->Editing());
    f->EndChanges();
    EXPECT_FALSE(f->Editing());

    // Not modified: nothing is written.
    EXPECT_TRUE(f->AcceptChanges(false, false));
    EXPECT_FALSE(QFile::exists(tmp.path("f.wqx")));
    addPhrase(f, "p", "t");
    EXPECT_TRUE(f->Modified());
    EXPECT_TRUE(f->AcceptChanges(false, false));
    EXPECT_FALSE(f->Modified());
    EXPECT_EQ(f->ChangeCountValue(), 0);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(tmp.path("f.wqx")).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & S_IWOTH, 0u); // never writable by everyone

    // A write-blocked file does not become modified.
    f->SetBlockWrite(2);
    f->SetModified(true);
    EXPECT_FALSE(f->Modified());
    f->SetBlockWrite(0);
}

TEST(FilesState, SetLocation)
{
    testsupport::TempDir tmp;
    PhraseRoot main("tester", "", "");
    auto* a = static_cast<PhraseFile*>(main.Add(NodeType::File, "a", QString(), false));
    auto* b = static_cast<PhraseFile*>(main.Add(NodeType::File, "b", QString(), false));
    EXPECT_EQ(a->SetLocation(tmp.path("a.wqx"), 0), 1);
    EXPECT_EQ(a->LocalLocation(), tmp.path("a.wqx"));
    EXPECT_EQ(a->SetLocation(tmp.path("a.wqx"), 0), 1); // same again: nothing to do
    EXPECT_EQ(b->SetLocation(tmp.path("a.wqx"), 0), 2); // used by another file
    addPhrase(a, "p", "t");
    ASSERT_TRUE(a->AcceptChanges(false, false));

    // Moving a file saves it at the old place and loads the new one.
    bool asked = false;
    main.OnFileLocationChanged = [&](FileNode*, const QString& oldPath, const QString&, bool& save) {
        asked = oldPath == tmp.path("a.wqx");
        save = true;
    };
    EXPECT_EQ(a->SetLocation(tmp.path("moved.wqx"), 0), 1);
    EXPECT_TRUE(asked);
    EXPECT_EQ(a->Count(), 0); // the new place is empty
    EXPECT_TRUE(QFile::exists(tmp.path("a.wqx")));

    // Dropbox locations get ".wqx" unless they end with it in any case.
    auto* d = static_cast<PhraseFile*>(main.Add(NodeType::File, "d", QString(), false));
    d->SetLocation("/phrases/team", 5);
    EXPECT_EQ(d->LocationText(5), "/phrases/team.wqx");
    auto* e = static_cast<PhraseFile*>(main.Add(NodeType::File, "e", QString(), false));
    e->SetLocation("/phrases/Team.WQX", 5);
    EXPECT_EQ(e->LocationText(5), "/phrases/Team.WQX");
    // Environment variables in stored local paths are expanded on use.
    qputenv("KESTROVA_FILES_TEST_DIR", tmp.path().toUtf8());
    a->SetLocationText(0, "%KESTROVA_FILES_TEST_DIR%/x.wqx");
    EXPECT_EQ(a->LocalLocation(), tmp.path("x.wqx"));
}

TEST(FilesState, DropBoxLocationsAreNormalisedAsGiven)
{
    testsupport::TempDir tmp;
    FileStorageSettings().SettingsFolder = tmp.path("settings");
    PhraseRoot main("tester", "", "");
    const struct {
        const char* given;
        const char* stored;
    } cases[] = {
        {"x.WQX", "x.WQX"}, // relative stays relative
        {"team", "team.wqx"},
        {"/phrases/a:b|c.wqx", "/phrases/a-b-c.wqx"},
        {"dir\\sub?*\"x", "dir_subx.wqx"},
        {"  notes:old  ", "notes-old.wqx"},
    };
    int n = 0;
    for (const auto& c : cases) {
        auto* f = static_cast<PhraseFile*>(main.Add(NodeType::File, QString::number(++n), QString(), false));
        EXPECT_EQ(f->SetLocation(c.given, 5), 1) << c.given;
        EXPECT_EQ(f->LocationText(5), c.stored) << c.given;
    }
}

TEST(FilesState, MainFileKeepsItsFilesAndSpecialFilesAcrossRestart)
{
    testsupport::TempDir tmp;
    const QString mainPath = tmp.path("main.wqx");
    FileStorageSettings().SettingsFolder = tmp.path("settings");
    {
        PhraseRoot main("tester", "", "");
        main.SetLocationText(0, mainPath);
        addPhrase(&main, "in main", "main text");
        auto* f = static_cast<PhraseFile*>(main.Add(NodeType::File, "side", QString(), false));
        f->SetLocationText(0, tmp.path("side.wqx"));
        addPhrase(f, "in side", "side text");
        ASSERT_TRUE(f->AcceptChanges(false, false));
        SpecialPhraseFile* lastUsed = main.CreateSpecialFile(1);
        lastUsed->SetLocationText(0, tmp.path("lastused.wqx"));
        lastUsed->SetClearOnExit(false);
        addPhrase(lastUsed, "recent", "recent text");
        ASSERT_TRUE(lastUsed->AcceptChanges(false, false));
        main.SetModified(true);
        ASSERT_TRUE(main.AcceptChanges(false, false));

        // Desktop layout entries of a file go when asked.
        XMLConfigFile* layout = main.DesktopLayout();
        layout->ForceNodes("desktop/file_" + LocationMD5Hex(f->LocalLocation()) + "/folder_1");
        main.RemoveDesktopEntry(f->LocalLocation());
        EXPECT_FALSE(layout->PathExists("desktop/file_" + LocationMD5Hex(f->LocalLocation())));
        EXPECT_TRUE(QFile::exists(tmp.path("settings/quvdesktop.xml")));
    }
    PhraseRoot main("tester", "", "");
    main.SetLocationText(0, mainPath);
    main.LoadByLocation();
    EXPECT_EQ(main.BlockReason(), 0);
    ASSERT_NE(main.FindPhrase("in main"), nullptr);
    FileNode* side = nullptr;
    for (FileNode* f : main.Files())
        if (f->LocalLocation() == tmp.path("side.wqx")) side = f;
    ASSERT_NE(side, nullptr);
    EXPECT_NE(side->FindPhrase("in side"), nullptr);
    ASSERT_NE(main.LastItemsFolder(), nullptr);
    EXPECT_EQ(main.LastItemsFolder()->Count(), 1);
    FileStorageSettings().SettingsFolder.clear();
}

TEST(FilesState, CacheCopyOfARemoteFile)
{
    testsupport::TempDir tmp;
    FileStorageSettings().SettingsFolder = tmp.path("settings");
    const QString url = "https://example.invalid/team/phrases.wqx";
    QString cacheName;
    {
        PhraseRoot main("tester", "", "");
        auto* f = static_cast<PhraseFile*>(main.Add(NodeType::File, "remote", QString(), false));
        f->SetLocationText(2, url);
        f->SetFileLocation(2);
        cacheName = f->GetCacheFileName();
        EXPECT_TRUE(cacheName.startsWith(tmp.path("settings/HTTP_Cache_")));
        EXPECT_TRUE(cacheName.endsWith("_phrases.wqx"));
        EXPECT_EQ(cacheName.size(), tmp.path("settings/HTTP_Cache_").size() + 6 + QString("_phrases.wqx").size());
        addPhrase(f, "cached", "text");
        ASSERT_TRUE(f->AcceptChanges(false, false));
        EXPECT_TRUE(QFile::exists(cacheName));
        f->SetCanCache(false);
        EXPECT_TRUE(f->GetCacheFileName().isEmpty());
        f->SetCanCache(true);
    }
    PhraseRoot main("tester", "", "");
    auto* g = static_cast<PhraseFile*>(main.Add(NodeType::File, "remote", QString(), false));
    g->SetLocationText(2, url);
    g->SetFileLocation(2);
    g->LoadByLocation();
    EXPECT_TRUE(g->CacheLoaded());
    EXPECT_EQ(g->BlockReason(), 0);
    EXPECT_NE(g->FindPhrase("cached"), nullptr);
    EXPECT_EQ(g->CurrentFile(), cacheName);

    // An unreadable cache copy blocks the file; a missing one makes it unavailable.
    ASSERT_TRUE(WriteFileAtomically(cacheName, "PK\x03\x04 broken"));
    auto* h = static_cast<PhraseFile*>(main.Add(NodeType::File, "remote2", QString(), false));
    h->SetLocationText(2, url + "?");
    h->SetFileLocation(2);
    QFile::copy(cacheName, h->GetCacheFileName());
    h->LoadByLocation();
    EXPECT_EQ(h->BlockReason(), 2);
    g->DeleteCacheFile();
    EXPECT_FALSE(QFile::exists(cacheName));
    g->LoadByLocation();
    EXPECT_EQ(g->BlockReason(), 12);
    FileStorageSettings().SettingsFolder.clear();
}

TEST(FilesState, RemoteLocationsAreLoggedWithoutCredentials)
{
    const struct {
        int type;
        const char* location;
        const char* logged;
    } cases[] = {
        {3, "PASV ftp://team:pw@files.example:2121/team/a.wqx", "ftp://files.example:2121/team/a.wqx"},
        {3, "ftps://team:pw@files.example/team/a.wqx", "ftps://files.example/team/a.wqx"},
        {3, "PASV FTPS://team@files.example/a@b.wqx", "ftps://files.example/a@b.wqx"},
        {2, "https://ann:pw@web.example/a.wqx", "https://web.example/a.wqx"},
        {3, "ftp://team:Sl/ash-S3cret@files.example/team.wqx", "ftp://files.example/team.wqx"},
        // Whatever the password holds, none of it is shown.
        {3, "ftp://team:p@ss/W0rd-S3c@files.example/team.wqx", "ftp://files.example/team.wqx"},
        {3, "ftp://team:2024/Secret-x@files.example/team.wqx", "ftp://files.example/team.wqx"},
        {2, "https://ann:p#?x@web.example/a.wqx", "https://web.example/a.wqx"},
        {2, "https://ann:2024/Secret-x@web.example:8443/a.wqx", "https://web.example:8443/a.wqx"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FileNode::LocationForLog(c.type, QString::fromUtf8(c.location)), QString::fromUtf8(c.logged))
            << c.location;
}

// A web file at a plain http address, as an earlier version or another tool
// listed it, says so once as it loads (not at every load); https says nothing.
TEST(FilesState, APlainHttpFileSaysSoOnceAsItLoads)
{
    struct Web : store::IRemoteTransfer {
        bool handles(int type) const override { return type == 2; }
        Cancel download(int, const QString&, double, Done, Progress) override { return [] {}; }
        Cancel upload(int, const QString&, const QByteArray&, double, Done) override { return [] {}; }
    } web;
    store::ScopedStoreContext ctx;
    testsupport::TempDir tmp;
    ctx.get().storage.SettingsFolder = tmp.path("settings");
    ctx.get().services.transfer = &web;
    QStringList told;
    ctx.get().ui.ShowError = [&](const QString&, const QString& text) { told << text; };
    PhraseRoot main("tester", "", "");
    for (const char* location : {"http://ann:pw4@web.example/a.wqx", "https://web.example/b.wqx"}) {
        auto* f = static_cast<PhraseFile*>(main.Add(NodeType::File, location, QString(), false));
        f->SetLocationText(2, location);
        f->SetFileLocation(2);
        f->LoadByLocation();
        f->LoadByLocation();
    }
    testsupport::waitFor([] { return false; }, 100);
    ASSERT_EQ(told.size(), 1) << qPrintable(told.join('\n'));
    EXPECT_TRUE(told[0].startsWith("http://web.example/a.wqx is a plain http address")) << qPrintable(told[0]);
    ctx.get().services.transfer = nullptr;
}

// While an insertion runs (the program says questions wait), what an upload
// meets - another copy's version stored meanwhile - asks nothing: the
// question how to merge comes once the insertion has ended.
TEST(FilesState, AnUploadsMergeQuestionWaitsUntilTheInsertionEnded)
{
    struct SteppingClock : store::IStoreClock {
        mutable double now = 46000.0;
        double nowUtc() const override { return now += 1.0 / 86400.0; }
    } clock;
    struct Server : store::IRemoteTransfer {
        QByteArray stored;
        double date = 46000.5;
        bool handles(int type) const override { return type == 3; }
        // Answered later, as a transfer's thread answers.
        static void later(Done done, const store::TransferResult& r)
        {
            QMetaObject::invokeMethod(QCoreApplication::instance(), [done, r] { done(r); }, Qt::QueuedConnection);
        }
        Cancel download(int, const QString&, double, Done done, Progress) override
        {
            store::TransferResult r;
            r.ok = true;
            r.data = stored;
            r.date = date;
            later(done, r);
            return [] {};
        }
        int uploads = 0;
        Cancel upload(int, const QString&, const QByteArray&, double, Done done) override
        {
            // The first finds that someone stored another version; the next is stored.
            store::TransferResult r;
            r.date = date;
            r.ok = ++uploads > 1;
            if (!r.ok) r.error = "changed";
            later(done, r);
            return [] {};
        }
    } server;
    store::ScopedStoreContext ctx;
    testsupport::TempDir tmp;
    ctx.get().services.clock = &clock;
    ctx.get().storage.SettingsFolder = tmp.path("settings");
    ctx.get().services.transfer = &server;
    bool inserting = false;
    ctx.get().ui.QuestionsWait = [&] { return inserting; };
    // The version both copies loaded, and the one the other copy stored.
    const auto version = [&](const char* text) {
        PhraseRoot other("bob", "", "");
        auto* o = static_cast<PhraseFile*>(other.Add(NodeType::File, "team", QString(), false));
        o->SetLocationText(0, tmp.path("other.wqx"));
        o->LoadByLocation();
        if (!o->FirstChild()) addPhrase(o, "shared", text);
        static_cast<Phrase*>(o->FirstChild())->SetData(text, {}, {}, nullptr, nullptr, {}, {}, {});
        o->SetModified(true);
        EXPECT_TRUE(o->AcceptChanges(false, false));
        QFile f(tmp.path("other.wqx"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    server.stored = version("base");
    auto main = std::make_unique<PhraseRoot>("ann", "", "");
    int asked = 0;
    main->OnAskMerge = [&](FileNode*) { return ++asked, 0; };
    auto* f = static_cast<PhraseFile*>(main->Add(NodeType::File, "team", QString(), false));
    f->SetLocationText(3, "ftp://team:@127.0.0.1:2121/team.wqx");
    f->SetFileLocation(3);
    f->LoadByLocation();
    ASSERT_TRUE(testsupport::waitFor([&] { return f->FirstChild() != nullptr; }));
    server.stored = version("theirs");
    server.date = 46000.6;

    inserting = true;
    addPhrase(f, "mine", "mine");
    ASSERT_TRUE(f->AcceptChanges(false, false));
    testsupport::waitFor([] { return false; }, 1000);
    EXPECT_EQ(asked, 0);
    EXPECT_TRUE(f->UploadRunning());
    inserting = false;
    EXPECT_TRUE(testsupport::waitFor([&] { return asked == 1; }, 5000));
    EXPECT_TRUE(testsupport::waitFor([&] { return !f->UploadRunning(); }, 5000));
    main.reset();
    ctx.get().services.transfer = nullptr;
    ctx.get().services.clock = nullptr;
}

TEST(FilesState, PasswordsInRemoteLocationsReachNeitherTheLogNorTheMainFile)
{
    testsupport::TempDir tmp;
    FileStorageSettings().SettingsFolder = tmp.path("settings");
    const QString withPassword = "PASV ftp://team:s3cret@127.0.0.1:2121/team/Q&A.wqx";
    const QString withoutPassword = "PASV ftp://team:@127.0.0.1:2121/team/Q&A.wqx";
    QStringList log;
    const auto logTo = [&log, &tmp](PhraseRoot& main) {
        main.OnLog = [&log](const QString& m, int) { log << m; };
        main.SetLocationText(0, tmp.path("main.wqx"));
    };
    {
        // Without a secret store to take it, the password stays where it is
        // rather than being lost.
        RefusingSecretStore refusing;
        PhraseRoot main("tester", "", "");
        logTo(main);
        auto* f = static_cast<PhraseFile*>(main.Add(NodeType::File, "ftp", QString(), false));
        f->SetLocationText(3, withPassword);
        EXPECT_EQ(f->LocationText(3), withPassword);
        f->SetFileLocation(3);
        addPhrase(f, "cached", "text");
        ASSERT_TRUE(f->AcceptChanges(false, false));
        ASSERT_TRUE(QFile::exists(f->GetCacheFileName()));
        auto* u = static_cast<PhraseFile*>(main.Add(NodeType::File, "url", QString(), false));
        u->SetLocation("https://ann:pw9@example.invalid/x.wqx", 2);
        EXPECT_EQ(u->GetCurrentFile(false), "https://example.invalid/x.wqx");
        main.SetModified(true);
        ASSERT_TRUE(main.AcceptChanges(false, false));
    }
    FakeSecretStore secrets;
    {
        // Read again: the password moves to the secret store under the name
        // the FTP transfer reads, and the cache copy follows the location.
        PhraseRoot main("tester", "", "");
        logTo(main);
        main.LoadByLocation();
        FileNode* f = fileOfType(main, 3);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(secrets.secrets().value(FtpSecretName(withPassword)), "s3cret");
        EXPECT_EQ(f->LocationText(3), withoutPassword);
        EXPECT_EQ(FtpSecretName(f->LocationText(3)), FtpSecretName(withPassword)) << "the account is kept";
        EXPECT_NE(f->FindPhrase("cached"), nullptr);

        // A location typed with a password goes the same way.
        auto* g = static_cast<PhraseFile*>(main.Add(NodeType::File, "typed", QString(), false));
        EXPECT_EQ(g->SetLocation("ftp://ann:pw7@host.invalid/a.wqx", 3), 1);
        EXPECT_EQ(g->LocationText(3), "ftp://ann:@host.invalid/a.wqx");
        EXPECT_EQ(secrets.secrets().value("ftp/ann@host.invalid:21"), "pw7");
        // A "/" in the password is no end of the host.
        auto* slashed = static_cast<PhraseFile*>(main.Add(NodeType::File, "slashed", QString(), false));
        EXPECT_EQ(slashed->SetLocation("ftp://bo:Sl/ash-pw8@host.invalid/b.wqx", 3), 1);
        EXPECT_EQ(slashed->LocationText(3), "ftp://bo:@host.invalid/b.wqx");
        EXPECT_EQ(secrets.secrets().value("ftp/bo@host.invalid:21"), "Sl/ash-pw8");
        // Nor is an "@" or a number after the ":", nor "#?" in a web password.
        auto* at = static_cast<PhraseFile*>(main.Add(NodeType::File, "at", QString(), false));
        EXPECT_EQ(at->SetLocation("ftp://cy:p@ss/pw6@host.invalid/c.wqx", 3), 1);
        EXPECT_EQ(at->LocationText(3), "ftp://cy:@host.invalid/c.wqx");
        EXPECT_EQ(secrets.secrets().value("ftp/cy@host.invalid:21"), "p@ss/pw6");
        auto* web = static_cast<PhraseFile*>(main.Add(NodeType::File, "web", QString(), false));
        web->SetLocation("https://dee:2024/pw5#?@web.invalid/d.wqx", 2);
        EXPECT_EQ(web->LocationText(2), "https://dee@web.invalid/d.wqx");
        EXPECT_EQ(secrets.secrets().value("web/dee@web.invalid:443"), "2024/pw5#?");
        main.SetModified(true);
        ASSERT_TRUE(main.AcceptChanges(false, false));
    }
    {
        // What the main file keeps holds no password.
        RefusingSecretStore refusing;
        PhraseRoot main("tester", "", "");
        logTo(main);
        main.LoadByLocation();
        ASSERT_NE(fileOfType(main, 3), nullptr);
        EXPECT_EQ(fileOfType(main, 3)->LocationText(3), withoutPassword);
    }
    ASSERT_FALSE(log.isEmpty());
    for (const QString& line : log)
        for (const char* secret : {"s3cret", "pw9", "pw7", "pw8", "pw6", "pw5"})
            EXPECT_FALSE(line.contains(secret)) << line.toStdString();
    FileStorageSettings().SettingsFolder.clear();
}
