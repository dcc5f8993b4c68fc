// Phrase files in Dropbox (the HTTPS service on 127.0.0.1) as the program
// keeps them: the cache copy at once and the download after it, edits
// uploaded over the stored revision after merging what another member stored,
// stored changes noticed by the check, the stored version kept as a backup
// copy before it is replaced, and the cache copy when the service is down.
#include "remote/DropboxConsent.h"
#include "remote/DropboxTransfer.h"
#include "store/Phrase.h"
#include "tests/remote/dropbox_server.h"
#include "tests/remote/phrase_files_fixture.h"

#include <memory>

namespace {

class DropboxPhraseFiles : public RemotePhraseFiles {
protected:
    // No consent is needed: the service knows the token kept from an earlier one.
    struct NoBrowser : IBrowserOpener {
        bool OpenUrl(const QUrl&) override { return false; }
    } browser;
    DropboxTestServer service{tmp.path()};
    std::unique_ptr<DropboxTransfer> dropbox;

    int locationType() const override { return 5; }
    QString location() const override { return QStringLiteral("Team/Q&A €.wqx"); }
    QString storedPath() const override { return service.box(location()); }

    void SetUp() override
    {
        RemotePhraseFiles::SetUp();
        ASSERT_TRUE(service.start({QStringLiteral("--token"), QStringLiteral("atknown:s3cr3t")}));
        ASSERT_TRUE(secrets.WriteSecret(DropboxTransfer::SecretAccount(),
                                        QStringLiteral("oauth_token=atknown&oauth_token_secret=s3cr3t&uid=4711"), nullptr));
        dropbox = std::make_unique<DropboxTransfer>(service.settings(), &browser);
        ctx.get().services.transfer = dropbox.get();
    }
    void TearDown() override
    {
        RemotePhraseFiles::TearDown();
        EXPECT_FALSE(service.requests().contains("BAD")) << service.requests().toStdString();
    }
    // The requests for the file itself, in order ("GET", "PUT" of content,
    // "META" of metadata).
    QStringList fileRequests() const
    {
        QStringList out;
        for (const QByteArray& line : service.requests().split('\n')) {
            const QString l = QString::fromUtf8(line);
            if (!l.endsWith(location())) continue;
            if (l.contains(QLatin1String("/1/metadata/"))) out << QStringLiteral("META");
            else if (l.startsWith(QLatin1String("PUT"))) out << QStringLiteral("PUT");
            else out << QStringLiteral("GET");
        }
        return out;
    }
};

TEST_F(DropboxPhraseFiles, LoadsTheCacheCopyFirstAndSavesOverTheStoredRevisionAfterAMerge)
{
    PhraseRoot main(QStringLiteral("tester"), QString(), QString());
    int asked = 0;
    main.OnAskMerge = [&](FileNode*) { return ++asked, 0; };
    PhraseFile* f = openFirstVersion(main);
    EXPECT_FALSE(f->IsReadOnly());

    // The other member stores a change; a second start of the program shows
    // the cache copy at once and the stored version once it arrives.
    otherMemberEdits([](PhraseFile* o) { addPhrase(o, QStringLiteral("theirs")); });
    const QByteArray theirVersion = stored();
    {
        PhraseRoot later(QStringLiteral("tester"), QString(), QString());
        PhraseFile* g = startTeamFile(later);
        EXPECT_TRUE(g->TransferRunning());
        EXPECT_TRUE(g->CacheLoaded());
        EXPECT_EQ(phrasesIn(g), QStringList{QStringLiteral("shared")});
        ASSERT_TRUE(testsupport::waitFor([&] { return !g->TransferRunning(); }, 20000));
        EXPECT_FALSE(g->CacheLoaded());
        EXPECT_EQ(phrasesIn(g), (QStringList{QStringLiteral("shared"), QStringLiteral("theirs")}));
    }

    // The first program, still on the first version, saves its own phrase:
    // the upload is refused, the stored version merged in and kept, and the
    // merged file stored over it.
    addPhrase(f, QStringLiteral("mine"));
    ASSERT_TRUE(f->AcceptChanges(false, false));
    waitUpload(f);
    expectStored(f, {QStringLiteral("mine"), QStringLiteral("shared"), QStringLiteral("theirs")});
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(backupHolds(f, theirVersion));
    // Stored as the file itself, not beside it as a conflicting copy.
    EXPECT_FALSE(QFileInfo::exists(service.box(QStringLiteral("Team/Q&A € (conflicted copy).wqx"))));
}

TEST_F(DropboxPhraseFiles, TheCheckMergesAStoredChangeAndTheCacheCopyStandsInWhenTheServiceIsDown)
{
    PhraseRoot main(QStringLiteral("tester"), QString(), QString());
    PhraseFile* f = openFirstVersion(main);

    // Unchanged: only the date is asked for.
    const int before = fileRequests().size();
    ASSERT_TRUE(main.CheckRemoteFiles());
    ASSERT_TRUE(testsupport::waitFor([&] { return !f->FileCheckRunning(); }, 20000));
    EXPECT_EQ(fileRequests().mid(before), QStringList{QStringLiteral("META")});

    otherMemberEdits([](PhraseFile* o) { addPhrase(o, QStringLiteral("theirs")); });
    addPhrase(f, QStringLiteral("mine"));
    ASSERT_TRUE(f->StartFileCheck());
    ASSERT_TRUE(testsupport::waitFor([&] { return !f->FileCheckRunning(); }, 20000));
    EXPECT_EQ(phrasesIn(f), (QStringList{QStringLiteral("mine"), QStringLiteral("shared"), QStringLiteral("theirs")}));
    EXPECT_TRUE(f->Modified()) << "its own phrase is still to be stored";
    ASSERT_TRUE(f->AcceptChanges(false, false));
    waitUpload(f);
    ASSERT_TRUE(f->LastUploadError().isEmpty()) << f->LastUploadError().toStdString();
    const QByteArray last = stored();
    EXPECT_EQ(phrasesOf(last), phrasesIn(f));

    // The service down: the next start loads the cache copy, and says where
    // it failed without any part of the signed request.
    service.stop();
    PhraseRoot offline(QStringLiteral("tester"), QString(), QString());
    PhraseFile* g = openTeamFile(offline);
    EXPECT_TRUE(g->CacheLoaded());
    EXPECT_EQ(phrasesIn(g), phrasesOf(last));
    EXPECT_EQ(g->LastLoadError().count(location()), 1) << g->LastLoadError().toStdString();
    EXPECT_TRUE(g->LastLoadError().contains(QLatin1String("cannot be reached"))) << g->LastLoadError().toStdString();
    EXPECT_FALSE(g->LastLoadError().contains(QLatin1String("oauth")));
    EXPECT_FALSE(g->LastLoadError().contains(QLatin1String("atknown")));
}

// Before a save replaces the stored version it is kept as a backup copy:
// taken from the cache copy when that holds it, else fetched first.
TEST_F(DropboxPhraseFiles, TheStoredVersionIsKeptBeforeASaveReplacesIt)
{
    PhraseRoot main(QStringLiteral("tester"), QString(), QString());
    PhraseFile* f = openFirstVersion(main);

    struct Case {
        const char* name;
        bool dropCacheCopy;
        QStringList requests; // for the file, from the save on
    } cases[] = {
        {"from the cache copy", false, {QStringLiteral("META"), QStringLiteral("PUT")}},
        {"fetched", true,
         {QStringLiteral("META"), QStringLiteral("GET"), QStringLiteral("META"), QStringLiteral("PUT")}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray replaced = stored();
        if (c.dropCacheCopy) {
            ASSERT_TRUE(QFile::remove(f->GetCacheFileName()));
        }
        const int before = fileRequests().size();
        addPhrase(f, QStringLiteral("edit %1").arg(++n));
        ASSERT_TRUE(f->AcceptChanges(false, false));
        waitUpload(f);
        ASSERT_TRUE(f->LastUploadError().isEmpty()) << f->LastUploadError().toStdString();
        EXPECT_EQ(fileRequests().mid(before), c.requests);
        EXPECT_TRUE(backupHolds(f, replaced));
        EXPECT_TRUE(phrasesOf(stored()).contains(QStringLiteral("edit %1").arg(n)));
    }

    // Backups off: nothing is fetched, nothing kept.
    ctx.get().storage.MaxBackupCount = 0;
    ASSERT_TRUE(QFile::remove(f->GetCacheFileName()));
    const int before = fileRequests().size();
    addPhrase(f, QStringLiteral("no backup"));
    ASSERT_TRUE(f->AcceptChanges(false, false));
    waitUpload(f);
    EXPECT_EQ(fileRequests().mid(before), (QStringList{QStringLiteral("META"), QStringLiteral("PUT")}));
}

} // namespace

// A Dropbox path where nothing is stored yet is an empty, writable new
// file; its first save creates it.
TEST_F(DropboxPhraseFiles, AMissingFileIsANewFileThatTheFirstSaveCreates)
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
