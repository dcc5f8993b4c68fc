// The temporary folder of a run: a fresh 0700 folder each time, removed only
// when it is a real folder of this user, and links inside it never followed.
#include "foundation/SystemHelpers.h"
#include "tests/support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

TEST(TempFolder, FreshPrivateFolderPerRun)
{
    testsupport::TempDir tmp;
    const QString base = tmp.path(QStringLiteral("KestrovaTemp-1"));
    const QString a = MakePrivateTempFolder(base);
    const QString b = MakePrivateTempFolder(base);
    ASSERT_FALSE(a.isEmpty());
    ASSERT_FALSE(b.isEmpty());
    EXPECT_NE(a, b);
    EXPECT_TRUE(a.startsWith(base + QLatin1Char('-')));
    EXPECT_TRUE(a.endsWith(QLatin1Char('/')));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(a).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // A base in a folder that does not exist gives nothing.
    EXPECT_TRUE(MakePrivateTempFolder(tmp.path(QStringLiteral("missing/x"))).isEmpty());
}

TEST(TempFolder, RemovalFollowsNoLinks)
{
    testsupport::TempDir tmp;
    ASSERT_TRUE(QDir().mkpath(tmp.path(QStringLiteral("outside"))));
    ASSERT_TRUE(tmp.write(QStringLiteral("outside/keep.txt"), "keep"));
    const QString t = MakePrivateTempFolder(tmp.path(QStringLiteral("run")));
    ASSERT_FALSE(t.isEmpty());
    ASSERT_TRUE(QFile::link(tmp.path(QStringLiteral("outside")), t + QStringLiteral("dirlink")));
    ASSERT_TRUE(QFile::link(tmp.path(QStringLiteral("outside/keep.txt")), t + QStringLiteral("filelink")));
    // The folder given as a link to another folder is not ours to remove.
    ASSERT_TRUE(QFile::link(tmp.path(QStringLiteral("outside")), tmp.path(QStringLiteral("alias"))));
    EXPECT_FALSE(RemovePrivateTempFolder(tmp.path(QStringLiteral("alias")) + QLatin1Char('/')));
    EXPECT_TRUE(QFileInfo::exists(tmp.path(QStringLiteral("outside/keep.txt"))));

    EXPECT_TRUE(RemovePrivateTempFolder(t));
    EXPECT_FALSE(QFileInfo::exists(t));
    EXPECT_TRUE(QFileInfo::exists(tmp.path(QStringLiteral("outside/keep.txt"))));
    EXPECT_FALSE(RemovePrivateTempFolder(QString()));
}

// A test run keeps its home in a folder of its own: a folder already at the
// name another run would have taken by its process number (another run's
// home, or one another user made first) is neither used nor removed, and
// the run leaves nothing behind in the temporary folder.
TEST(TempFolder, EachTestRunMakesItsOwnHome)
{
    testsupport::TempDir tmp;
    const QByteArray runTmp = QFile::encodeName(tmp.path());
    const QByteArray self = QFile::encodeName(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath());
    // The child plants the folder at its own number, then becomes a test
    // run of this program that runs no test.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        char planted[64];
        std::snprintf(planted, sizeof planted, "/tmp/kestrova-test-home-%d", int(getpid()));
        char marker[96];
        std::snprintf(marker, sizeof marker, "%s/planted", planted);
        if (mkdir(planted, 0755) != 0 || close(open(marker, O_CREAT | O_WRONLY, 0644)) != 0) _exit(126);
        unsetenv("KESTROVA_TEST_HOME");
        unsetenv("KESTROVA_KEEP_HOME");
        setenv("TMPDIR", runTmp.constData(), 1);
        execl(self.constData(), self.constData(), "--gtest_filter=-*", static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    const QString folder = QStringLiteral("/tmp/kestrova-test-home-%1").arg(child);
    const bool kept = QFileInfo::exists(folder + QStringLiteral("/planted"));
    QDir(folder).removeRecursively();
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_NE(WEXITSTATUS(status), 126) << "the folder could not be planted";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(kept) << "the run took the folder at its number as its home and removed it";
    // Its own home is gone with it.
    EXPECT_TRUE(QDir(tmp.path()).entryList({QStringLiteral("kestrova-test-home-*")}, QDir::AllEntries | QDir::Hidden).isEmpty());
}
