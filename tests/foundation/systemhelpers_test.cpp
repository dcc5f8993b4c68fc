/*
 * Checks the system helpers: version number packing, path and name handling, environment
 * expansion, user and host queries, file writing, times and sizes, CRC-32 sums, and the drive
 * table. File tests work inside a TempDir scratch folder. Drive tests build a LogicalDrives list
 * from a hand-written mount table or MountEntry list. That lets the kind and class of a path be
 * checked apart from the host's mounts; only the last test reads the real system.
 */
#include "foundation/DriveInfo.h"
#include "foundation/SystemHelpers.h"
#include "foundation/Errors.h"
#include "foundation/WinVersionInfo.h"
#include "tests/support/TempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

TEST(GenFunc, Versions)
{
    // The number packs major times 1000000, minor times 1000 and patch, so 2006001 is 2, 6 and 1.
    // A value of 5 shows as a single group and 0 as an empty string.
    EXPECT_EQ(VersionIntToStr(2006001), "2.6.1");
    EXPECT_EQ(VersionIntToStr(2010010), "2.10.10");
    EXPECT_EQ(VersionIntToStr(2100005), "2.100.5");
    EXPECT_EQ(VersionIntToStr(2000000), "2.0.0");
    EXPECT_EQ(VersionIntToStr(5), "5");
    EXPECT_EQ(VersionIntToStr(0), "");
    // The first argument is the number of groups. A non-number gives 0, and 1.2345 adds 2345 to
    // 1000000 for 1002345.
    EXPECT_EQ(VersionStrToInt(3, "2.6.1"), 2006001);
    EXPECT_EQ(VersionStrToInt(3, "2.10.10"), 2010010);
    EXPECT_EQ(VersionStrToInt(3, "x.1"), 0);
    EXPECT_EQ(VersionStrToInt(3, "2.6.0"), 2006000);
    EXPECT_EQ(VersionStrToInt(3, "1.2345"), 1002345); // longer group: next multiple
}

TEST(GenFunc, PathsAndNames)
{
    // The last two names go along with the trailing separator; with only one name below the drive,
    // just that one goes.
    EXPECT_EQ(StripTwoPathLevels(R"(C:\a\b\c\)"), R"(C:\a)");
    EXPECT_EQ(StripTwoPathLevels(R"(C:\a\)"), "C:");
    EXPECT_EQ(StripTwoPathLevels("/home/u/a/b/"), "/home/u");
    // The extension must be three characters long and follow a non-empty name.
    EXPECT_TRUE(HasThreeCharExt("a.txt"));
    EXPECT_FALSE(HasThreeCharExt("a.jpeg"));
    EXPECT_FALSE(HasThreeCharExt(".txt"));
    // The colon becomes a hyphen and the 80-character name is kept whole.
    EXPECT_EQ(SanitizeFileNameLong(QString(80, 'a') + ":"), QString(80, 'a') + "-");
    // Folder and extension are dropped and only the first letter stays a capital.
    EXPECT_EQ(GetAppDisplayName("/usr/bin/GEdit.bin"), "Gedit");
    EXPECT_EQ(GetDownloadUrl(7).endsWith("/de/download.htm"), true);
    EXPECT_EQ(GetDownloadUrl(9).endsWith("/download.htm"), true);

    // qputenv sets the variable for this process so the lookups below see it.
    qputenv("KESTROVA_T_VAR", "val");
    EXPECT_EQ(GetEnvVar("KESTROVA_T_VAR"), "val");
    EXPECT_EQ(GetEnvVar("KESTROVA_T_UNSET"), "");
    // Only set variables are expanded; unset ones and a lone percent sign stay as written.
    EXPECT_EQ(ExpandEnvVars("a%KESTROVA_T_VAR%b %KESTROVA_T_UNSET% 100%"), "avalb %KESTROVA_T_UNSET% 100%");
}

TEST(GenFunc, UserAndHost)
{
    EXPECT_FALSE(GetWindowsUserName().isEmpty());
    EXPECT_FALSE(GetComputerNameStr().isEmpty());
    // The host name carries no domain part and equals the session machine name.
    EXPECT_FALSE(GetComputerNameStr().contains('.'));
    EXPECT_EQ(GetSessionMachineName(), GetComputerNameStr());
    EXPECT_EQ(GetWorkgroupName(), "");
    // The group list is comma-separated and must hold no None entry.
    const QStringList groups = GetUserGroups().split(',', Qt::SkipEmptyParts);
    EXPECT_FALSE(groups.isEmpty());
    EXPECT_FALSE(groups.contains("None", Qt::CaseInsensitive));
    EXPECT_THROW(GetLdapProperty("mail", ""), KestrovaException);
    // These queries are expected to answer false on the system the tests run on.
    EXPECT_FALSE(IsOutlookInstalled());
    EXPECT_FALSE(GetWindowsVersionName().isEmpty());
    EXPECT_FALSE(IsWindowsServer());
}

TEST(GenFunc, FilesTimesAndSizes)
{
    testsupport::TempDir tmp;
    const QString dir = tmp.path();
    const QString f = dir + "/one.txt";
    // Each of the seven characters is written as one byte and the line ends in CR LF, giving the 9
    // bytes FileSizeByName reports.
    WriteTextFileLine("Grüße €", f);
    QFile in(f);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    EXPECT_EQ(in.readAll(), QByteArray("Gr\xFC\xDF" "e \x80\r\n"));
    in.close();
    EXPECT_EQ(FileSizeByName(f), 9);
    // A missing file has size 0, while IsZipFile and WriteTextFileLine throw FileException for a
    // missing file or folder.
    EXPECT_EQ(FileSizeByName(dir + "/missing"), 0);
    EXPECT_FALSE(IsZipFile(f));
    EXPECT_THROW(IsZipFile(dir + "/missing"), FileException);
    EXPECT_THROW(WriteTextFileLine("x", dir + "/no/such/dir/f"), FileException);

    const QDateTime before = QDateTime::currentDateTime().addSecs(-5);
    // With argument 1 the time must be no earlier than 5 seconds before the write; argument 0 gets
    // 60 more seconds of slack.
    EXPECT_GE(GetFileTimeLocal(f, 1), before);
    EXPECT_GE(GetFileTimeLocal(f, 0), before.addSecs(-60));
    EXPECT_EQ(GetFileTimeUtc(f, 1).timeSpec(), Qt::UTC);
    EXPECT_GE(GetFileTimeLocal(dir + "/missing", 1), before); // now

    EXPECT_TRUE(NoFilesWithExt(dir, "wqx"));
    EXPECT_FALSE(NoFilesWithExt(dir, "txt"));
    QDir(dir).mkpath("sub/deeper");
    QFile(dir + "/sub/deeper/x").open(QIODevice::WriteOnly);
    // The trailing slash is accepted, and the nested folder and its file go with it.
    DeleteFolder(dir + "/sub/");
    EXPECT_FALSE(QDir(dir + "/sub").exists());
    // The . component is resolved to the canonical path, and a missing file gives an empty string.
    EXPECT_EQ(GetLongPath(dir + "/./one.txt"), QFileInfo(f).canonicalFilePath());
    EXPECT_EQ(GetLongPath(dir + "/missing"), "");
    // A plain text file carries no version and reads as 0.0.0.
    EXPECT_EQ(GetFileVersionStr(f), "0.0.0");
}

TEST(GenFunc, LargeFileSize)
{
    testsupport::TempDir tmp;
    const QString f = tmp.path() + "/big";
    QFile out(f);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    // 5 << 30 is 5368709120 bytes, beyond 32 bits, so the size must come back as a full 64-bit
    // value.
    const qint64 size = 5LL << 30; // sparse: takes no space
    ASSERT_TRUE(out.resize(size));
    out.close();
    EXPECT_EQ(FileSizeByName(f), size);
}

TEST(GenFunc, Crc32)
{
    EXPECT_EQ(Crc32TableCheck(), 0x6FCF9E13u);
    EXPECT_EQ(StrCrc32(""), 0u);
    const QString s = "Kestrova ÄÖ";
    // The string is laid out as UTF-16 little-endian, low byte then high byte. The test expects
    // StrCrc32 to hash that byte layout and compares it with zlib's crc32.
    QByteArray le;
    for (QChar c : s) {
        le += char(c.unicode() & 0xFF);
        le += char(c.unicode() >> 8);
    }
    EXPECT_EQ(StrCrc32(s), uint32_t(crc32(0, reinterpret_cast<const Bytef*>(le.constData()), uInt(le.size()))));
    // "123456789" check value of the standard CRC-32.
    EXPECT_EQ(~Crc32Update("123456789", 9, 0xFFFFFFFFu), 0xCBF43926u);

    testsupport::TempDir tmp;
    QFile f(tmp.path() + "/c");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("123456789");
    f.close();
    // FileCrc32 gives the finished value directly, and 0 for a missing file.
    EXPECT_EQ(FileCrc32(f.fileName()), 0xCBF43926u);
    EXPECT_EQ(FileCrc32(tmp.path() + "/missing"), 0u);
}

TEST(DriveInfo, MountTableKindsAndClasses)
{
    // Fields are device, mount point, type, options and two numbers; the \040 in the last line
    // stands for a space.
    const QByteArray table =
        "/dev/sda1 / ext4 rw 0 0\n"
        "server:/export /mnt/nfs nfs4 rw 0 0\n"
        "tmpfs /tmp tmpfs rw 0 0\n"
        "/dev/sr0 /media/cd iso9660 ro 0 0\n"
        "//srv/share /mnt/my\\040share cifs rw 0 0\n";
    LogicalDrives drives(LogicalDrives::ParseMountTable(table));
    ASSERT_EQ(drives.GetCount(), 5);
    // The decoded mount point carries a trailing slash.
    EXPECT_EQ(drives.Names()[4], "/mnt/my share/");
    // nfs4 maps to dkRemote, tmpfs to dkRamDisk and iso9660 to dkCdRom.
    EXPECT_EQ(drives.GetDrive(1)->GetKind(), dkRemote);
    EXPECT_EQ(drives.GetDrive(2)->GetKind(), dkRamDisk);
    EXPECT_EQ(drives.GetDrive(3)->GetKind(), dkCdRom);

    struct Case { const char* path; int cls; };
    // Class 3 goes to paths starting with two separators of either kind and 2 to the CD mount.
    // Other paths get 1, including those on the NFS mount.
    const Case cases[] = {
        {"\\\\server\\share\\x", 3}, {"//server/share", 3}, {"/mnt/nfs/a.wqx", 1},
        {"/media/cd/x", 2},          {"/home/u/f.wqx", 1},  {"/mnt/my share/f", 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetPathDriveClass(c.path, drives), c.cls) << c.path;
    // /mnt/nfsx does not lie under /mnt/nfs, so it falls to the root mount at index 0.
    EXPECT_EQ(FindDriveOfPath(drives, "/mnt/nfs"), 1);
    EXPECT_EQ(FindDriveOfPath(drives, "/mnt/nfsx"), 0); // only whole path components

    LogicalDrives empty(QList<MountEntry>{});
    // With no mounts, any path gets class 0.
    EXPECT_EQ(GetPathDriveClass("/x", empty), 0);
}

// Every question about a path's drive (portable start, network paths, cache
// copies, backups) goes through one lookup: links in the existing part of the
// path are followed, and a file not made yet counts on the folder it goes to.
TEST(DriveInfo, PathKindFollowsLinksAndNewFiles)
{
    testsupport::TempDir tmp;
    // The canonical form of the temporary folder lets mount points compare with paths whose links
    // have been resolved.
    const QString root = QFileInfo(tmp.path()).canonicalFilePath();
    ASSERT_TRUE(QDir(root).mkpath("share/sub"));
    ASSERT_TRUE(QDir(root).mkpath("stick"));
    // link points at the share folder, which the list below mounts as NFS, while stick is mounted
    // as a CD.
    ASSERT_TRUE(QFile::link(root + "/share", root + "/link"));
    LogicalDrives drives(QList<MountEntry>{{"/dev/root", "/", "ext4"},
                                             {"srv:/x", root + "/share", "nfs4"},
                                             {"/dev/sr0", root + "/stick", "iso9660"}});
    struct Case { QString path; int kind; int cls; };
    // A path through the link resolves to the share, and .. is resolved before lookup. The empty
    // path gives kind -1 and class 0.
    const Case cases[] = {
        {root + "/share/sub/a.wqx", dkRemote, 1},
        {root + "/link/sub/a.wqx", dkRemote, 1},          // through a link
        {root + "/link/new/deeper/b.wqx", dkRemote, 1},   // folders not made yet
        {root + "/stick/../share/c.wqx", dkRemote, 1},
        {root + "/stick/d.wqx", dkCdRom, 2},
        {root + "/sharex/e.wqx", dkFixed, 1},             // whole components only
        {"//server/share/f.wqx", dkRemote, 3},
        {"", -1, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GetPathDriveKind(c.path, drives), c.kind) << c.path.toStdString();
        EXPECT_EQ(GetPathDriveClass(c.path, drives), c.cls) << c.path.toStdString();
    }
    LogicalDrives none(QList<MountEntry>{});
    // With no mounts even an existing folder has kind -1.
    EXPECT_EQ(GetPathDriveKind(root, none), -1);
}

TEST(DriveInfo, RealSystem)
{
    // These checks read the host's own mount table.
    auto drives = GetDriveList();
    ASSERT_GT(drives->GetCount(), 0);
    const int root = FindDriveOfPath(*drives, "/");
    ASSERT_GE(root, 0);
    auto size = drives->GetDrive(root)->GetSize();
    EXPECT_GT(size->GetTotalBytes(), 0);
    // Available bytes must not exceed free bytes.
    EXPECT_LE(size->GetAvailableBytes(), size->GetFreeBytes());
    // A relative path counts as a network path, and an empty one does not.
    EXPECT_TRUE(IsNetworkPath("relative/path"));
    EXPECT_TRUE(IsNetworkPath("\\\\server\\share"));
    EXPECT_FALSE(IsNetworkPath(""));
    EXPECT_EQ(GetPathDriveClass("\\\\srv\\x"), 3);
    // Asking for the size at a path that does not exist throws FileException.
    EXPECT_THROW(DriveSize("/no/such/mount/point"), FileException);
}
