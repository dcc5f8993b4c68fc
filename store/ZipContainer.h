#pragma once
// The zip container of phrase files: members encrypted with AES-128 under the
// container password, "pwd.xml" first, picture/document members, and
// "phrases.wqx" last; the zip comment carries the version and file facts.
//
// Archives are built and read in memory; writing to disk goes through
// WriteFileAtomically so a failed save leaves the old file as it was.

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

#include "foundation/Errors.h"
#include "store/StoreInterfaces.h"

struct zip;
class DeflateDevice;

namespace fileformat {
inline constexpr const char* kPhrasesMember = "phrases.wqx";
inline constexpr const char* kPasswordMember = "pwd.xml";
inline constexpr const char* kMinVersion = "2.6.0";
inline constexpr int kFileVersion = 2006000;
// Deflate level of the members. The highest levels cost about three times the
// time of the default level for a few per cent of size on phrase XML.
inline constexpr int kDeflateLevel = 6;
// Limits of what a read takes into memory. No real phrase file comes near
// them; a file or member beyond them is refused before it is read whole.
// Inflating stops at the member limit whatever the compressed size: plain
// text compresses far beyond any fixed ratio. The writer keeps to the same
// limits, so every file the program writes reads back.
inline constexpr qint64 kMaxFileSize = qint64(256) << 20;   // a phrase file on disk
inline constexpr qint64 kMaxMemberSize = qint64(128) << 20; // one member, inflated
} // namespace fileformat

// Thrown by ZipContainer::Extract when the archive's directory states that
// the member inflates beyond the limit the caller passed: nothing of it was
// inflated. A member that only turns out larger while it inflates is
// damaged (a plain FileException).
class MemberTooLargeException : public FileException {
public:
    using FileException::FileException;
};

class ZipContainer : public store::IMemberContainer {
public:
    ~ZipContainer() override;
    // Member access for the items (pictures, documents): false on failure.
    bool extractMember(const QString& name, QByteArray& data) override;
    bool addMember(const QString& name, const QByteArray& data) override;
    ZipContainer(const ZipContainer&) = delete;
    ZipContainer& operator=(const ZipContainer&) = delete;

    // A new, empty archive in memory whose members will be encrypted with
    // `password` (AES-128); an empty password gives a plain zip.
    static std::unique_ptr<ZipContainer> Create(const QString& password);
    // Opens archive bytes for reading. Throws FileException when the bytes are
    // not a zip archive. The archive keeps its own reference to `bytes`.
    static std::unique_ptr<ZipContainer> Open(const QByteArray& bytes, const QString& password);

    bool IsWriting() const { return fWriting; }

    // ---- writing ----
    void SetComment(const QByteArray& comment);
    // Adds (or replaces) a member; throws FileException on failure, also for
    // a member larger than a read takes. The archive shares `data` (no copy)
    // until it is finished or destroyed.
    void AddMember(const QString& name, const QByteArray& data);
    // Adds (or replaces) a member from data a DeflateDevice has already
    // compressed: the archive only encrypts it. Throws FileException.
    void AddDeflatedMember(const QString& name, const DeflateDevice& deflated);
    // Ends the archive and gives its bytes; the archive is closed afterwards.
    // Throws FileException when the archive is larger than a read takes.
    QByteArray Finish();

    // ---- reading ----
    QByteArray Comment() const;
    QStringList MemberNames() const;
    bool HasMember(const QString& name) const;
    // True when the member exists and decrypts with the archive's password.
    bool MemberOpens(const QString& name) const;
    // Throws FileException when the member is missing, cannot be read or
    // inflates beyond `maxSize` bytes (formats whose members are small pass
    // a lower limit), MemberTooLargeException when its stated size is
    // beyond `maxSize`.
    QByteArray Extract(const QString& name, qint64 maxSize = fileformat::kMaxMemberSize) const;

private:
    ZipContainer() = default;
    zip* fZip = nullptr;
    void* fSource = nullptr; // zip_source_t of the memory buffer
    QByteArray fBytes;       // keeps the read buffer alive
    QByteArray fPassword;
    std::vector<QByteArray> fMembers; // member data the writing archive reads from
    bool fWriting = false;
};

// A write-only device that deflates what is written to it (raw deflate, the
// member form of zip archives, at fileformat::kDeflateLevel) and keeps the CRC-32
// and size of the plain bytes, so a large member can be written without
// holding its plain bytes in memory. Call Finish() after the last write.
class DeflateDevice : public QIODevice {
public:
    DeflateDevice();
    ~DeflateDevice() override;
    // Ends the stream; false when compression failed.
    bool Finish();
    const QByteArray& Deflated() const { return fOut; }
    quint32 Crc() const { return fCrc; }
    qint64 PlainSize() const { return fPlainSize; }
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 len) override;

private:
    bool run(const char* data, qint64 len, int flush);
    struct ZState;
    std::unique_ptr<ZState> fZ;
    QByteArray fOut;
    qsizetype fUsed = 0;
    quint32 fCrc = 0;
    qint64 fPlainSize = 0;
    bool fFailed = false;
    bool fFinished = false;
};

// True when the data starts like a zip archive ("PK").
bool IsZipData(const QByteArray& head);

// Writes `data` to `path` through a temporary file beside the target
// (SaveTemporaryPattern) that is synced and renamed over it. A symbolic link
// is followed to its final target, which is replaced and the link kept. Only
// a regular file is ever replaced: a device, FIFO, socket or folder at the
// target is refused. The old file stays as it was when anything fails. New
// files get owner read/write plus the group/other read bits of the umask; an
// existing file keeps its permissions and, where allowed, its owner. With
// `mode` (0 to 07777) the file is created with it and ends with exactly it,
// whatever the old file's mode was: copies nobody else may read. Returns
// false with `error` set.
bool WriteFileAtomically(const QString& path, const QByteArray& data, QString* error = nullptr, int mode = -1);

// Owner read/write only: backups and cache copies of phrase files.
constexpr int kPrivateFileMode = 0600;
// Creates `folder` (and what is missing above it) reachable by its owner
// only (0700) from the start; one of ours with other rights is closed to
// 0700. False when it cannot be created. A folder of another user is left
// as it is.
bool MakePrivateFolder(const QString& folder);

// Reads a whole regular file of at most `maxSize` bytes; false with `error`
// set when it cannot be read, is not a regular file or is larger.
bool ReadWholeFile(const QString& path, QByteArray& data, QString* error = nullptr,
                   qint64 maxSize = fileformat::kMaxFileSize);

// The temporaries WriteFileAtomically makes for `path` are named
// ".<file name>.ksave-XXXXXX" in the target's folder.
QString SaveTemporaryPrefix(const QString& path);
// Removes temporaries of `path` that a writer left behind when it was killed
// before the rename (none of them is held by a running writer). Returns the
// number removed.
int RemoveStaleSaveTemporaries(const QString& path);

// The final target of a path: symbolic links followed (a relative link from
// its own folder) up to a depth of 40; the path itself when it is no link.
// Empty when the links loop.
QString ResolveSymlinks(const QString& path);
