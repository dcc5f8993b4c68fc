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
#include <sys/resource.h>
#include <sys/stat.h>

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
