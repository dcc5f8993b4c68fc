// The temporary folder of a run: a fresh 0700 folder each time, removed only
// when it is a real folder of this user, and links inside it never followed.
#include "foundation/SystemHelpers.h"
#include "tests/support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/stat.h>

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
