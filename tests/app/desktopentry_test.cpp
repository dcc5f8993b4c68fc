// The program's desktop entry: the program an Exec line names, and the
// choice between an installed entry and the one written at run time.
#include "app/DesktopEntry.h"
#include "tests/support/TempDir.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

TEST(DesktopEntry, ExecLineNamesTheProgramItWasWrittenFor)
{
    const QString odd[] = {
        "/opt/kestrova/bin/kestrova",
        "/home/a b/50%/$x/kestrova",
        "/tmp/it's \"quoted\"/back\\slash/`tick`/kestrova",
    };
    for (const QString& exe : odd)
        EXPECT_EQ(DesktopEntryProgram(DesktopEntryText(exe)), exe) << qPrintable(DesktopEntryText(exe));
    EXPECT_EQ(DesktopEntryProgram("[Desktop Entry]\nName=x\n"), QString());
    EXPECT_EQ(DesktopEntryProgram("[Desktop Entry]\nExec=/usr/bin/kestrova %u\n"), "/usr/bin/kestrova");
}

// An installed entry in a data folder of the desktop (XDG_DATA_DIRS), the
// user's applications folder beside it.
class InstalledEntry : public ::testing::Test {
protected:
    void SetUp() override
    {
        oldDirs = qgetenv("XDG_DATA_DIRS");
        qputenv("XDG_DATA_DIRS", dir.path("system").toUtf8());
        QDir().mkpath(dir.path("system/applications"));
        QDir().mkpath(dir.path("bin"));
        ASSERT_TRUE(dir.write("bin/kestrova", "#!/bin/sh\n"));
    }
    void TearDown() override { qputenv("XDG_DATA_DIRS", oldDirs); }

    QString exe() const { return dir.path("bin/kestrova"); }
    QString userFolder() const { return dir.path("user/applications"); }
    QString runtimeEntry() const { return userFolder() + "/kestrova.desktop"; }
    QString installedEntry() const
    {
        return dir.path("system/applications/") + kInstalledDesktopId + ".desktop";
    }
    bool install(const QString& program)
    {
        return dir.write(QString("system/applications/") + kInstalledDesktopId + ".desktop",
                         DesktopEntryText(program).toUtf8());
    }

    testsupport::TempDir dir;
    QByteArray oldDirs;
};

TEST_F(InstalledEntry, ServesInsteadOfTheRunTimeEntryAndReplacesAnEarlierOne)
{
    // What the program wrote before its installation put an entry in place.
    QString entry;
    ASSERT_TRUE(InstallDesktopEntry(userFolder(), exe(), &entry));
    EXPECT_EQ(entry, runtimeEntry());
    ASSERT_TRUE(QFile::exists(runtimeEntry()));

    ASSERT_TRUE(install(exe()));
    EXPECT_EQ(InstalledDesktopEntry(exe()), installedEntry());
    ASSERT_TRUE(InstallDesktopEntry(userFolder(), exe(), &entry));
    EXPECT_EQ(entry, installedEntry());
    EXPECT_FALSE(QFile::exists(runtimeEntry()));
}

TEST_F(InstalledEntry, OfAnotherProgramLeavesTheRunTimeEntryInCharge)
{
    ASSERT_TRUE(install("/usr/bin/kestrova"));
    EXPECT_EQ(InstalledDesktopEntry(exe()), QString());
    QString entry;
    ASSERT_TRUE(InstallDesktopEntry(userFolder(), exe(), &entry));
    EXPECT_EQ(entry, runtimeEntry());
    EXPECT_TRUE(QFile::exists(runtimeEntry()));

    // The user's entry for another copy of the program is not this one's to remove.
    ASSERT_TRUE(install(exe()));
    QFile::remove(runtimeEntry());
    ASSERT_TRUE(QDir().mkpath(userFolder()));
    ASSERT_TRUE(dir.write("user/applications/kestrova.desktop", DesktopEntryText("/elsewhere/kestrova").toUtf8()));
    ASSERT_TRUE(InstallDesktopEntry(userFolder(), exe(), &entry));
    EXPECT_EQ(entry, installedEntry());
    EXPECT_TRUE(QFile::exists(runtimeEntry()));
}

} // namespace
