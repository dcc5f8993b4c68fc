// Backups and cache copies of a phrase file: readable by their owner only,
// in folders only the owner may enter; a backup that cannot be written before
// a save is said (Retry for the copy), and the save goes on without it.
#include "store/ZipContainer.h"
#include "store/FileStorage.h"
#include "store/PhraseRoot.h"
#include "store/Phrase.h"
#include "tests/store/files_fixture.h"

#include <QDir>
#include <QFileInfo>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>
#include <map>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int modeOf(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

struct Backups : DiskFixture {
    QStringList retries;
    std::function<bool()> retryAnswer = [] { return false; };
    mode_t oldMask = ::umask(022);

    Backups()
    {
        FileStorageSettings().MaxBackupCount = 5;
        FileStorageSettings().BackupRoot = tmp.path("root");
        FileStorageSettings().SettingsFolder = tmp.path("settings");
        FileStorageUI().AskRetry = [this](const QString& text) {
            retries << text;
            return retryAnswer();
        };
    }
    ~Backups()
    {
        ::umask(oldMask);
        FileStorageSettings().MaxBackupCount = FileStorageConfig::kDefaultBackupCount;
        FileStorageSettings().BackupRoot.clear();
        FileStorageSettings().SettingsFolder.clear();
        FileStorageUI().AskRetry = nullptr;
    }
    PhraseFile* savedFile(const QString& name)
    {
        auto* f = static_cast<PhraseFile*>(main->Add(NodeType::File, name, QString(), false));
        f->SetLocationText(0, tmp.path(name + ".wqx"));
        edit(f);
        EXPECT_TRUE(save(f));
        return f;
    }
    static void edit(FileNode* f)
    {
        static_cast<Phrase*>(f->Add(NodeType::Phrase, QStringLiteral("p%1").arg(f->Count()), QString(), true))
            ->SetData(QString(400, QChar('t')), QString(), QString(), nullptr, nullptr, QString(), QString(), QString());
    }
    // Saves with an edit, a backup being due; the backups afterwards.
    QStringList saveAgain(FileNode* f)
    {
        QThread::msleep(5); // distinct time stamps in the backup names
        edit(f);
        EXPECT_TRUE(save(f));
        return f->ListBackups();
    }
};

} // namespace

TEST(FilesBackups, CopiesAndTheirFoldersAreTheOwnersAlone)
{
    Backups fx;
    ASSERT_EQ(::mkdir(QFile::encodeName(fx.tmp.path("root")).constData(), 0755), 0);
    PhraseFile* f = fx.savedFile("Private");
    // A backup folder an earlier run made open to everyone is closed again.
    const QString folder = f->GetBackupPath();
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0755), 0);

    const QStringList backups = fx.saveAgain(f);
    ASSERT_EQ(backups.size(), 1) << qPrintable(fx.errors.join('\n'));
    EXPECT_EQ(modeOf(folder + "/" + backups[0]), 0600);
    EXPECT_EQ(modeOf(folder), 0700);
    EXPECT_EQ(modeOf(fx.tmp.path("root/KestrovaBackup")), 0700);
    EXPECT_EQ(modeOf(fx.tmp.path("root")), 0755) << "the backup root the user chose keeps its rights";
    EXPECT_EQ(modeOf(f->LocalLocation()), 0644) << "the phrase file itself keeps its mode";

    // The copy kept before a restore and the state backed up by it.
    ASSERT_TRUE(f->RestoreBackupFile(backups[0]));
    for (const QString& name : f->ListBackups()) EXPECT_EQ(modeOf(folder + "/" + name), 0600) << qPrintable(name);

    // The cache copy of a remote file, new and replacing an open one.
    auto* web = static_cast<PhraseFile*>(fx.main->Add(NodeType::File, "Web", QString(), false));
    web->SetLocationText(2, "https://example.com/shared.wqx");
    web->SetFileLocation(2);
    Backups::edit(web);
    const QString cache = web->GetCacheFileName();
    ASSERT_FALSE(cache.isEmpty());
    ASSERT_TRUE(QDir().mkpath(QFileInfo(cache).absolutePath()));
    ASSERT_TRUE(WriteFileAtomically(cache, "older copy"));
    ASSERT_EQ(modeOf(cache), 0644);
    web->SaveCache();
    EXPECT_EQ(modeOf(cache), 0600);
    EXPECT_EQ(modeOf(QFileInfo(cache).absolutePath()), 0700);
    EXPECT_TRUE(fx.errors.isEmpty()) << qPrintable(fx.errors.join('\n'));
}

// A private folder is closed from its creation, and so is each folder made
// above it: never one made open and closed after, which a watcher sees as a
// change of rights (and, with no umask, leaves the levels above it open).
TEST(FilesBackups, PrivateFoldersAreClosedFromTheirCreation)
{
    Backups fx;
    ASSERT_EQ(::mkdir(QFile::encodeName(fx.tmp.path("root")).constData(), 0755), 0);
    const int watcher = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watcher, 0);
    const int top = ::inotify_add_watch(watcher, QFile::encodeName(fx.tmp.path()).constData(), IN_CREATE | IN_ATTRIB);
    const int root = ::inotify_add_watch(watcher, QFile::encodeName(fx.tmp.path("root")).constData(), IN_CREATE | IN_ATTRIB);
    ASSERT_GE(top, 0);
    ASSERT_GE(root, 0);

    const mode_t mask = ::umask(0);
    EXPECT_TRUE(MakePrivateFolder(fx.tmp.path("cache/a/b")));
    PhraseFile* f = fx.savedFile("Closed");
    EXPECT_EQ(fx.saveAgain(f).size(), 1) << qPrintable(fx.errors.join('\n'));
    ::umask(mask);

    // What happened to the watched folders' entries: {watch, name} -> events.
    std::map<std::pair<int, QString>, uint32_t> seen;
    const auto events = [&](int watch, const QString& name) { return seen[std::pair(watch, name)]; };
    alignas(inotify_event) char buffer[16384];
    for (ssize_t n; (n = ::read(watcher, buffer, sizeof buffer)) > 0;)
        for (char* p = buffer; p < buffer + n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(p);
            seen[{e->wd, QString::fromLocal8Bit(e->len ? e->name : "")}] |= e->mask;
            p += sizeof(inotify_event) + e->len;
        }
    ::close(watcher);
    for (const auto& [watch, name] : {std::pair{top, QString("cache")}, {top, QString("root")}, {root, QString("KestrovaBackup")}})
        EXPECT_FALSE(events(watch, name) & IN_ATTRIB) << "rights changed after creation: " << qPrintable(name);
    EXPECT_TRUE(events(top, "cache") & IN_CREATE);
    EXPECT_TRUE(events(root, "KestrovaBackup") & IN_CREATE);
    for (const QString& folder : {fx.tmp.path("cache"), fx.tmp.path("cache/a"), fx.tmp.path("cache/a/b"),
                                  fx.tmp.path("root/KestrovaBackup"), f->GetBackupPath()})
        EXPECT_EQ(modeOf(folder), 0700) << qPrintable(folder);
    EXPECT_EQ(modeOf(fx.tmp.path("root")), 0755);
}

TEST(FilesBackups, AFailedBackupIsSaidAndTheSaveGoesOn)
{
    // The disk fills up while the backup is written: Retry (with room again)
    // writes it; Cancel saves without it.
    for (const bool retry : {true, false}) {
        SCOPED_TRACE(retry ? "Retry" : "Cancel");
        Backups fx;
        PhraseFile* f = fx.savedFile("Full");
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit lim {};
        ::getrlimit(RLIMIT_FSIZE, &lim);
        rlimit small = lim;
        small.rlim_cur = 64;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        fx.retryAnswer = [&] {
            ::setrlimit(RLIMIT_FSIZE, &lim);
            return retry;
        };
        const QStringList backups = fx.saveAgain(f);
        ::setrlimit(RLIMIT_FSIZE, &lim);
        ASSERT_EQ(fx.retries.size(), 1);
        EXPECT_TRUE(fx.retries[0].contains(f->GetBackupPath())) << qPrintable(fx.retries[0]);
        EXPECT_EQ(backups.size(), retry ? 1 : 0);
        EXPECT_FALSE(f->Modified()) << "the save went on";
        EXPECT_EQ(f->Count(), 2);
    }

    // A backup folder that cannot be made is said once, naming the backup;
    // the save goes on.
    Backups fx;
    PhraseFile* f = fx.savedFile("Blocked");
    ASSERT_TRUE(QDir().mkpath(fx.tmp.path("root")));
    ASSERT_TRUE(WriteFileAtomically(fx.tmp.path("root/KestrovaBackup"), "a file in the way"));
    EXPECT_TRUE(fx.saveAgain(f).isEmpty());
    EXPECT_TRUE(fx.retries.isEmpty());
    ASSERT_EQ(fx.errors.size(), 1);
    EXPECT_TRUE(fx.errors[0].contains("KestrovaBackup")) << qPrintable(fx.errors[0]);
    EXPECT_TRUE(fx.errors[0].contains("is not a folder")) << qPrintable(fx.errors[0]);
    EXPECT_FALSE(f->Modified());
}
