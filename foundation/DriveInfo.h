#pragma once
// Mounted file systems ("drives") and their kinds.
//
// A drive is a mount point of the system's mount table; its name is the
// mount point ending in "/". Kinds use the program's drive type codes.
#include <QString>
#include <QStringList>
#include <memory>

enum DriveKind : quint16 {
    dkUnknown = 0,     // cannot be determined
    dkNoRootDir = 1,   // no such root
    dkRemovable = 2,
    dkFixed = 3,
    dkRemote = 4,      // network file system
    dkCdRom = 5,
    dkRamDisk = 6,     // tmpfs, ramfs
};

class IDriveSize {
public:
    virtual ~IDriveSize() = default;
    virtual qint64 GetAvailableBytes() const = 0;
    virtual qint64 GetFreeBytes() const = 0;
    virtual qint64 GetTotalBytes() const = 0;
};

class ILogicalDrive {
public:
    virtual ~ILogicalDrive() = default;
    virtual QString GetName() const = 0;
    virtual quint16 GetKind() const = 0;
    // Throws FileException when the figures cannot be read.
    virtual std::shared_ptr<IDriveSize> GetSize() const = 0;
};

class ILogicalDrives {
public:
    virtual ~ILogicalDrives() = default;
    virtual int GetCount() const = 0;
    virtual std::shared_ptr<ILogicalDrive> GetDrive(int Index) const = 0;
};

// One mount-table line as the drive list reads it (also used by tests).
struct MountEntry {
    QString Device;
    QString MountPoint;
    QString FsType;
};

class LogicalDrives : public ILogicalDrives {
public:
    // Reads the system's mount table (/proc/self/mounts); throws
    // FileException when it cannot be read.
    LogicalDrives();
    // From given entries (tests, fixtures).
    explicit LogicalDrives(const QList<MountEntry>& Entries);
    int GetCount() const override { return int(FEntries.size()); }
    std::shared_ptr<ILogicalDrive> GetDrive(int Index) const override;
    QStringList Names() const;

    // The kind of a mount from its file system type and device.
    static quint16 KindOf(const MountEntry& Entry);
    static QList<MountEntry> ParseMountTable(const QByteArray& Text);

private:
    QList<MountEntry> FEntries;
};

class LogicalDrive : public ILogicalDrive {
public:
    LogicalDrive(const QString& AName, quint16 AKind) : FName(AName), FKind(AKind) {}
    QString GetName() const override { return FName; }
    quint16 GetKind() const override { return FKind; }
    std::shared_ptr<IDriveSize> GetSize() const override;

private:
    QString FName;
    quint16 FKind;
};

class DriveSize : public IDriveSize {
public:
    explicit DriveSize(const QString& AName); // throws FileException
    qint64 GetAvailableBytes() const override { return FAvailableBytes; }
    qint64 GetFreeBytes() const override { return FFreeBytes; }
    qint64 GetTotalBytes() const override { return FTotalBytes; }

private:
    qint64 FAvailableBytes = 0, FFreeBytes = 0, FTotalBytes = 0;
};

std::shared_ptr<ILogicalDrives> GetDriveList();

// The drive (mount) holding Path: the longest mount point that is a prefix
// of the absolute path. -1 when none.
int FindDriveOfPath(const ILogicalDrives& Drives, const QString& Path);

// The one rule for what kind of drive a path lies on, used by everything
// that asks (portable mode, network paths, cache copies, backups): the
// nearest folder of Path that exists, with its links resolved, is looked up
// among the drives. A path in UNC form ("\\server" or "//server") is
// dkRemote; -1 when no drive holds the path.
int GetPathDriveKind(const QString& Path, const ILogicalDrives& Drives);
int GetPathDriveKind(const QString& Path); // reads the mount table; -1 when it cannot

// 0 drive not listed, 1 a known drive of another kind, 2 removable or
// CD-ROM, 3 a network path in UNC form ("\\server" or "//server").
int GetPathDriveClass(const QString& Path);
int GetPathDriveClass(const QString& Path, const ILogicalDrives& Drives);
