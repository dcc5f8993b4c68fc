/*
 * Lists the mounted file systems from the Linux mount table and tells what kind of drive a path
 * lies on. ParseMountTable turns the table's lines into MountEntry records, and LogicalDrives
 * keeps them. It hands out LogicalDrive objects whose kind KindOf derives from file system type
 * and device, and DriveSize reads space figures with statvfs when asked. GetPathDriveKind resolves
 * links in the existing part of a path, picks the longest mount point prefixing it and returns
 * that drive's kind; GetPathDriveClass folds kinds into four classes.
 */
#include "foundation/DriveInfo.h"

#include "foundation/Errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <sys/statvfs.h>

namespace {

// Mount points end in '/', so "/mnt/a/" is not a prefix of "/mnt/ab/x/".
QString withSlash(const QString& s)
{
    return s.endsWith(QLatin1Char('/')) ? s : s + QLatin1Char('/');
}

// Mount-table fields escape blanks and the like as octal "\040".
QString unescapeMount(const QByteArray& f)
{
    // A backslash and three octal digits become one byte, e.g. "\040" a space; decoding as UTF-8
    // comes after, so escaped multibyte names rebuild. A backslash that fails the check is copied
    // as it is.
    QByteArray r;
    for (qsizetype i = 0; i < f.size(); ++i) {
        if (f[i] == '\\' && i + 3 < f.size()) {
            bool ok = false;
            const int v = f.mid(i + 1, 3).toInt(&ok, 8);
            if (ok && v < 256) {
                r += char(v);
                i += 3;
                continue;
            }
        }
        r += f[i];
    }
    return QString::fromUtf8(r);
}

// Looks up the device's resolved name in /sys/class/block; when that folder has no readable
// removable file, the loop tries its parent folder, the whole disk. Names outside /dev and files
// that cannot be read count as not removable.
bool removableDevice(const QString& device)
{
    if (!device.startsWith(QStringLiteral("/dev/")))
        return false;
    // Links such as those in /dev/disk resolve to the real node; a node that cannot be resolved
    // keeps its own name.
    QString name = QFileInfo(device).canonicalFilePath();
    if (name.isEmpty())
        name = device;
    name = name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
    // A partition's folder lies inside its disk's folder in /sys/class/block,
    // and only the disk says whether it is removable.
    QString sys = QFileInfo(QStringLiteral("/sys/class/block/") + name).canonicalFilePath();
    for (int i = 0; i < 2 && !sys.isEmpty(); ++i) {
        QFile f(sys + QStringLiteral("/removable"));
        if (f.open(QIODevice::ReadOnly))
            return f.readAll().trimmed() == "1";
        sys = QFileInfo(sys).path();
    }
    return false;
}

// Both the backslash and the slash form of a leading double separator count as network paths.
bool isUncPath(const QString& path)
{
    return path.startsWith(QStringLiteral("\\\\")) || path.startsWith(QStringLiteral("//"));
}

// An absolute, clean path with the links of its existing part resolved; the
// part that does not exist yet (a file about to be made) is kept as written.
QString resolvedPath(const QString& path)
{
    // Climbs from the path until an existing ancestor is found, collecting the missing names in
    // tail, then appends them to that ancestor's canonical path. If even the root does not
    // resolve, the cleaned path comes back as written.
    QString head = QDir::cleanPath(QDir(path).absolutePath());
    QString tail;
    while (true) {
        const QString real = QFileInfo(head).canonicalFilePath();
        if (!real.isEmpty())
            return tail.isEmpty() ? real : QDir::cleanPath(real + QLatin1Char('/') + tail);
        const QString up = QFileInfo(head).path();
        if (up == head)
            return QDir::cleanPath(head + QLatin1Char('/') + tail);
        const QString name = QFileInfo(head).fileName();
        tail = tail.isEmpty() ? name : name + QLatin1Char('/') + tail;
        head = up;
    }
}

} // namespace

// Fields are split on runs of white space; escapes stay until unescapeMount, so blanks inside
// names do not split fields. Lines with fewer than three fields are skipped.
QList<MountEntry> LogicalDrives::ParseMountTable(const QByteArray& Text)
{
    QList<MountEntry> r;
    QSet<QString> seen;
    for (const QByteArray& line : Text.split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() < 3)
            continue;
        MountEntry e{unescapeMount(f[0]), withSlash(unescapeMount(f[1])), QString::fromUtf8(f[2])};
        // A later mount on the same point hides the earlier one.
        if (seen.contains(e.MountPoint)) {
            // The list keeps the position of the first mount on that point but takes the latest
            // entry's values.
            for (MountEntry& old : r)
                if (old.MountPoint == e.MountPoint)
                    old = e;
            continue;
        }
        seen.insert(e.MountPoint);
        r.append(e);
    }
    return r;
}

// The file system type is checked first (network, memory, optical); then /dev devices are checked
// in sysfs. Other devices with a type count as fixed, and an empty type as unknown; e.g. ext4 on
// /dev/sda2 is dkFixed unless the disk reports removable.
quint16 LogicalDrives::KindOf(const MountEntry& e)
{
    static const QSet<QString> remote = {
        QStringLiteral("nfs"),  QStringLiteral("nfs4"),      QStringLiteral("cifs"),
        QStringLiteral("smbfs"), QStringLiteral("smb3"),     QStringLiteral("sshfs"),
        QStringLiteral("fuse.sshfs"), QStringLiteral("9p"),  QStringLiteral("afs"),
        QStringLiteral("ncpfs"), QStringLiteral("davfs"),    QStringLiteral("fuse.davfs"),
        QStringLiteral("glusterfs"), QStringLiteral("fuse.glusterfs"), QStringLiteral("ceph"),
        QStringLiteral("fuse.rclone"), QStringLiteral("fuse.gvfsd-fuse"), QStringLiteral("lustre"),
    };
    const QString t = e.FsType.toLower();
    if (remote.contains(t))
        return dkRemote;
    if (t == QStringLiteral("tmpfs") || t == QStringLiteral("ramfs"))
        return dkRamDisk;
    if (t == QStringLiteral("iso9660") || t == QStringLiteral("udf"))
        return dkCdRom;
    if (e.Device.startsWith(QStringLiteral("/dev/")))
        return removableDevice(e.Device) ? dkRemovable : dkFixed;
    if (t.isEmpty())
        return dkUnknown;
    return dkFixed;
}

// The table is read once here and never refreshed; a table that cannot be opened throws
// FileException.
LogicalDrives::LogicalDrives()
{
    QFile f(QStringLiteral("/proc/self/mounts"));
    if (!f.open(QIODevice::ReadOnly))
        throw FileException(QStringLiteral("Cannot read the mount table: %1").arg(f.errorString()));
    FEntries = ParseMountTable(f.readAll());
}

// Adds the trailing '/' to mount points but keeps the entries' order and duplicates as given.
LogicalDrives::LogicalDrives(const QList<MountEntry>& Entries)
{
    for (const MountEntry& e : Entries)
        FEntries.append(MountEntry{e.Device, withSlash(e.MountPoint), e.FsType});
}

// Each call builds a new LogicalDrive and computes the kind again, which may read sysfs.
std::shared_ptr<ILogicalDrive> LogicalDrives::GetDrive(int Index) const
{
    if (Index < 0 || Index >= FEntries.size())
        throw EListError(QStringLiteral("List index out of bounds (%1)").arg(Index));
    const MountEntry& e = FEntries[Index];
    return std::make_shared<LogicalDrive>(e.MountPoint, KindOf(e));
}

QStringList LogicalDrives::Names() const
{
    QStringList r;
    for (const MountEntry& e : FEntries)
        r << e.MountPoint;
    return r;
}

std::shared_ptr<IDriveSize> LogicalDrive::GetSize() const
{
    return std::make_shared<DriveSize>(FName);
}

// The figures are read once here; block counts are multiplied by the fragment size as 64-bit
// values. Available bytes are the space open to unprivileged users, while free bytes include
// reserved blocks.
DriveSize::DriveSize(const QString& AName)
{
    struct statvfs st {};
    if (statvfs(QFile::encodeName(AName).constData(), &st) != 0)
        throw FileException(QStringLiteral("Cannot read the size of %1: %2")
                                .arg(AName, QString::fromLocal8Bit(strerror(errno))));
    FAvailableBytes = qint64(st.f_bavail) * qint64(st.f_frsize);
    FFreeBytes = qint64(st.f_bfree) * qint64(st.f_frsize);
    FTotalBytes = qint64(st.f_blocks) * qint64(st.f_frsize);
}

std::shared_ptr<ILogicalDrives> GetDriveList()
{
    return std::make_shared<LogicalDrives>();
}

// Path is cleaned and made absolute with a trailing '/', so a mount point matches its own drive.
// Among matching prefixes the longest wins, e.g. "/home/u/x" with mounts "/" and "/home/" picks
// "/home/". Links are not resolved here.
int FindDriveOfPath(const ILogicalDrives& Drives, const QString& Path)
{
    if (Path.isEmpty())
        return -1;
    const QString p = withSlash(QDir::cleanPath(QDir(Path).absolutePath()));
    int best = -1;
    qsizetype bestLen = -1;
    for (int i = 0; i < Drives.GetCount(); ++i) {
        const QString name = Drives.GetDrive(i)->GetName();
        if (p.startsWith(name) && name.size() > bestLen) {
            best = i;
            bestLen = name.size();
        }
    }
    return best;
}

int GetPathDriveKind(const QString& Path, const ILogicalDrives& Drives)
{
    if (isUncPath(Path))
        return dkRemote;
    if (Path.isEmpty())
        return -1;
    // The empty-path check comes first because QDir of an empty string stands for the current
    // folder.
    const int i = FindDriveOfPath(Drives, resolvedPath(Path));
    return i < 0 ? -1 : int(Drives.GetDrive(i)->GetKind());
}

int GetPathDriveKind(const QString& Path)
{
    if (isUncPath(Path))
        return dkRemote;
    // A KestrovaException while reading the table gives -1; the UNC check before it needs no
    // table.
    try {
        LogicalDrives drives;
        return GetPathDriveKind(Path, drives);
    } catch (const KestrovaException&) {
        return -1;
    }
}

// UNC paths are class 3, paths on no listed drive 0, removable and CD-ROM drives 2, and every
// other kind 1.
int GetPathDriveClass(const QString& Path, const ILogicalDrives& Drives)
{
    if (isUncPath(Path))
        return 3;
    const int kind = GetPathDriveKind(Path, Drives);
    if (kind < 0)
        return 0;
    return (kind == dkRemovable || kind == dkCdRom) ? 2 : 1;
}

int GetPathDriveClass(const QString& Path)
{
    if (isUncPath(Path))
        return 3;
    // A KestrovaException while reading the mount table gives class 0.
    try {
        LogicalDrives drives;
        return GetPathDriveClass(Path, drives);
    } catch (const KestrovaException&) {
        return 0;
    }
}
