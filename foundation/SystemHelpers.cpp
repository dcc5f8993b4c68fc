/*
 * Gathers small operating-system and file helpers that stand alone and share no state, apart from
 * the program's folder record, the list conjunction and a lazily built CRC-32 table. Queries that
 * need Windows-only sources return empty, 0 or false, or throw. Other helpers read the host name,
 * user and groups through POSIX calls, expand %NAME% variables, normalise paths and file names,
 * and derive versions from the application object or a shared-library file name. The CRC-32
 * helpers fold bytes through one table. StrCrc32 checks that table once against a known checksum
 * before hashing any text.
 */
#include "foundation/SystemHelpers.h"

#include "foundation/DelphiFormat.h"
#include "foundation/DriveInfo.h"
#include "foundation/FoundationLog.h"
#include "foundation/Errors.h"
#include "foundation/StringParsing.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>

#include <sys/stat.h>
#include <algorithm>
#include <cerrno>

#include <grp.h>
#include <pwd.h>
#include <unistd.h>
#include <zlib.h>
#include <vector>

// One instance for the whole process, created on the first call; start-up fills it and later
// callers read and change the same object through the reference.
ProgramFolders& AppFolders()
{
    static ProgramFolders f;
    return f;
}

// Returned by reference so a translation can replace the default " and " for every later caller.
QString& ListConjunction()
{
    static QString s = QStringLiteral(" and ");
    return s;
}

// ---------------------------------------------------------------- session

QString GetWtsClientName()
{
    // With no remote-session name here, GetSessionMachineName always falls back to the host name.
    return QString();
}

QString GetSessionMachineName()
{
    const QString ts = GetWtsClientName();
    return ts.isEmpty() ? GetComputerNameStr() : ts + QStringLiteral("_TS");
}

QString GetComputerNameStr()
{
    // The buffer is zeroed and gethostname gets one byte less than its size, so a truncated name
    // still ends in a terminator.
    char buf[256] = {};
    if (gethostname(buf, sizeof(buf) - 1) != 0)
        return QString();
    QString h = QString::fromLocal8Bit(buf);
    // The name is cut at the first dot only when that dot is not the first character: "pc1.lan"
    // gives "pc1", and ".lan" stays whole.
    const qsizetype dot = h.indexOf(QLatin1Char('.'));
    return dot > 0 ? h.left(dot) : h;
}

QString GetWindowsUserName()
{
    // getpwuid_r gets a 16 KB buffer for the name strings. When the lookup fails or finds no
    // entry, the USER variable is used instead; either result is capped at 256 characters.
    struct passwd pw {};
    struct passwd* res = nullptr;
    std::vector<char> buf(16384);
    if (getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &res) == 0 && res)
        return QString::fromLocal8Bit(res->pw_name).left(256);
    const QString env = qEnvironmentVariable("USER");
    return env.left(256);
}

QString GetWorkgroupName()
{
    return QString();
}

QString GetDomainController()
{
    return QString();
}

QString GetUserGroups()
{
    struct passwd pw {};
    struct passwd* res = nullptr;
    std::vector<char> buf(16384);
    if (getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &res) != 0 || !res)
        return QString();
    // The first getgrouplist call tries 64 slots. When the user has more groups it returns -1 and
    // sets n to the needed count, so the vector is grown and the call is made once more.
    int n = 64;
    std::vector<gid_t> groups(static_cast<size_t>(n));
    if (getgrouplist(res->pw_name, res->pw_gid, groups.data(), &n) < 0) {
        groups.resize(size_t(n));
        if (getgrouplist(res->pw_name, res->pw_gid, groups.data(), &n) < 0)
            return QString();
    }
    // Shrinks the vector to the count actually filled in, so unused slots are not looked up as
    // group 0.
    groups.resize(size_t(n));
    QStringList names;
    std::vector<char> gbuf(16384);
    for (gid_t g : groups) {
        struct group gr {};
        struct group* gres = nullptr;
        // Groups without a name entry are skipped rather than shown as numbers.
        if (getgrgid_r(g, &gr, gbuf.data(), gbuf.size(), &gres) != 0 || !gres)
            continue;
        const QString name = QString::fromLocal8Bit(gres->gr_name);
        // "None" in any case and names already listed are dropped, so each name appears once in
        // the comma-joined result.
        if (name.compare(QStringLiteral("None"), Qt::CaseInsensitive) == 0 || names.contains(name))
            continue;
        names << name;
    }
    return names.join(QLatin1Char(','));
}

QString GetUserDistinguishedName()
{
    throw KestrovaException(QStringLiteral("No directory service is available."));
}

QString GetLdapProperty(const QString& Property, const QString& Path)
{
    throw KestrovaException(QStringLiteral("No directory service is available."));
}

// ------------------------------------------------------------ environment

QString GetEnvVar(const QString& Name)
{
    // An empty name returns empty without asking the environment.
    if (Name.isEmpty())
        return QString();
    return qEnvironmentVariable(Name.toLocal8Bit().constData());
}

QString ExpandEnvVars(const QString& S)
{
    // A name has no "%" and no whitespace, so "50% of 20%" is left alone. With HOME set and NOPE
    // unset, "%HOME%/x %NOPE%" becomes the home path plus "/x %NOPE%".
    static const QRegularExpression re(QStringLiteral("%([^%\\s]+)%"));
    QString r;
    qsizetype last = 0;
    for (auto it = re.globalMatch(S); it.hasNext();) {
        const auto m = it.next();
        r += QStringView(S).mid(last, m.capturedStart() - last);
        const QByteArray name = m.captured(1).toLocal8Bit();
        if (qEnvironmentVariableIsSet(name.constData()))
            r += qEnvironmentVariable(name.constData());
        else
            r += m.captured(0);
        last = m.capturedEnd();
    }
    r += QStringView(S).mid(last);
    return r;
}

QString StripTwoPathLevels(const QString& Path)
{
    QString r = Path;
    int cuts = 0;
    // The scan starts one before the last character, so a trailing separator is not counted, and
    // it never cuts at index 0 or 1. "/a/b/c/" is cut at index 4 to "/a/b", then at index 2 to
    // "/a".
    for (qsizetype i = r.size() - 2; i >= 2 && cuts < 2; --i) {
        if (r[i] == QLatin1Char('\\') || r[i] == QLatin1Char('/')) {
            r.truncate(i);
            ++cuts;
        }
    }
    return r;
}

QString GetLongPath(const QString& Path)
{
    if (Path.isEmpty())
        return QString();
    // canonicalFilePath resolves links and "..", and is empty for a path that does not exist.
    return QFileInfo(Path).canonicalFilePath();
}

void DeleteFolder(const QString& Path)
{
    if (Path.isEmpty())
        return;
    QString p = Path;
    // Trailing separators are removed first, so "///" reduces to "/" and the root check below
    // still catches it.
    while (p.size() > 1 && (p.endsWith(QLatin1Char('/')) || p.endsWith(QLatin1Char('\\'))))
        p.chop(1);
    if (p == QStringLiteral("/"))
        return;
    QDir(p).removeRecursively();
}

bool NoFilesWithExt(const QString& Folder, const QString& Ext)
{
    QDir d(Folder);
    // Hidden and system entries count as well. A folder that does not exist lists nothing and so
    // gives true.
    return d.entryList({QStringLiteral("*.") + Ext}, QDir::AllEntries | QDir::Hidden | QDir::System |
                                                         QDir::NoDotAndDotDot).isEmpty();
}

bool IsOnExeDrive(const QString& Path)
{
    // Both paths are matched against the same drive list. A path on no known drive (-1) is never
    // "on the exe drive", and any KestrovaException from the lookup gives false.
    try {
        LogicalDrives drives;
        const int a = FindDriveOfPath(drives, Path);
        const int b = FindDriveOfPath(drives, QCoreApplication::applicationFilePath());
        return a >= 0 && a == b;
    } catch (const KestrovaException&) {
        return false;
    }
}

bool IsNetworkPath(const QString& Path)
{
    if (Path.isEmpty())
        return false;
    if (!Path.startsWith(QLatin1Char('/')) || Path.startsWith(QStringLiteral("//")))
        return true; // UNC and relative paths count as network paths
    // A kind of -1 counts as local, together with fixed, removable and CD-ROM mounts. Every other
    // kind counts as network.
    switch (GetPathDriveKind(Path)) {
    case -1: case dkFixed: case dkRemovable: case dkCdRom: return false;
    default: return true;
    }
}

bool IsZipFile(const QString& FileName)
{
    QFile f(FileName);
    if (!f.open(QIODevice::ReadOnly))
        throw FileException(QStringLiteral("Cannot open %1: %2").arg(FileName, f.errorString()));
    // Only the first two bytes are compared, so a file shorter than two bytes gives false.
    return f.read(2) == "PK";
}

void WriteTextFileLine(const QString& Text, const QString& FileName)
{
    // QSaveFile writes to a temporary file and renames it over FileName only on commit, so a
    // failure leaves the old file untouched. Both failures throw.
    QSaveFile f(FileName);
    if (!f.open(QIODevice::WriteOnly))
        throw FileException(QStringLiteral("Cannot write %1: %2").arg(FileName, f.errorString()));
    f.write(StringToWin1252(Text) + "\r\n");
    if (!f.commit())
        throw FileException(QStringLiteral("Cannot write %1: %2").arg(FileName, f.errorString()));
}

QString SanitizeFileNameLong(const QString& S)
{
    QString r;
    r.reserve(S.size());
    for (QChar c : S) {
        switch (c.unicode()) {
        case ':': case '|': r += QLatin1Char('-'); break;
        case '\\': case '/': r += QLatin1Char('_'); break;
        case '?': case '*': case '"': break;
        default:
            // Characters below 32 are dropped. "a:b/c?" becomes "a-b_c".
            if (c.unicode() >= 32)
                r += c;
            break;
        }
    }
    if (r == QStringLiteral(".") || r == QStringLiteral(".."))
        r = QStringLiteral("_");
    return r;
}

bool HasThreeCharExt(const QString& S)
{
    // Needs at least one character, a dot and three after it: "a.txt" is true, "ab.c" is false.
    // Only the last dot counts, so "x.tar.gz" is false.
    if (S.size() < 5)
        return false;
    const qsizetype dot = S.lastIndexOf(QLatin1Char('.'));
    return dot >= 0 && S.size() - dot - 1 == 3;
}

// ------------------------------------------------------------------ times

QDateTime NowUtc()
{
    return QDateTime::currentDateTimeUtc();
}

namespace {
QDateTime fileTime(const QString& FileName, int Which, bool& ok)
{
    // A missing file or a Which other than 0 or 1 leaves ok false, and the callers then return the
    // current time.
    ok = false;
    const QFileInfo fi(FileName);
    if (!fi.exists() || (Which != 0 && Which != 1))
        return QDateTime();
    QDateTime t = Which == 0 ? fi.birthTime() : fi.lastModified();
    // Where the file system keeps no birth time, creation falls back to the last write.
    if (!t.isValid() && Which == 0)
        t = fi.lastModified();
    ok = t.isValid();
    return t;
}
} // namespace

QDateTime GetFileTimeLocal(const QString& FileName, int Which)
{
    bool ok = false;
    const QDateTime t = fileTime(FileName, Which, ok);
    return ok ? t.toLocalTime() : QDateTime::currentDateTime();
}

QDateTime GetFileTimeUtc(const QString& FileName, int Which)
{
    bool ok = false;
    const QDateTime t = fileTime(FileName, Which, ok);
    return ok ? t.toUTC() : NowUtc();
}

qint64 FileSizeByName(const QString& FileName)
{
    const QFileInfo fi(FileName);
    // Folders and missing paths both report 0.
    return fi.exists() && fi.isFile() ? fi.size() : 0;
}

// --------------------------------------------------------------- versions

QString GetFileVersionStr(const QString& FileName)
{
    const QFileInfo fi(FileName);
    if (!fi.exists())
        return QStringLiteral("0.0.0");
    const QString canon = fi.canonicalFilePath();
    // Up to three leading number groups, each normalised through toLongLong: "1.4.2-beta" gives
    // "1.4.2", "02.10" gives "2.10.0".
    static const QRegularExpression num(QStringLiteral("^(\\d+)(?:\\.(\\d+))?(?:\\.(\\d+))?"));
    auto fromText = [](const QString& v) -> QString {
        const auto m = num.match(v);
        if (!m.hasMatch())
            return QString();
        auto part = [&](int i) { return m.captured(i).isEmpty() ? QStringLiteral("0") : QString::number(m.captured(i).toLongLong()); };
        return part(1) + QLatin1Char('.') + part(2) + QLatin1Char('.') + part(3);
    };
    // The program's own file takes its version from the application object, compared by canonical
    // path so a link to the program also matches.
    if (QCoreApplication::instance() &&
        canon == QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath()) {
        const QString v = fromText(QCoreApplication::applicationVersion());
        if (!v.isEmpty())
            return v;
    }
    // The name of the canonical file is used, so a "libz.so.1" link is read through to its full
    // numbered name. "libx.so.5" gives "5.0.0", while more than three groups do not match and give
    // "0.0.0".
    static const QRegularExpression so(QStringLiteral("\\.so\\.(\\d+(?:\\.\\d+){0,2})$"));
    const auto m = so.match(QFileInfo(canon).fileName());
    if (m.hasMatch())
        return fromText(m.captured(1));
    return QStringLiteral("0.0.0");
}

QString GetFileDescription(const QString& FileName)
{
    return QString();
}

QString GetAppDisplayName(const QString& ExeFile)
{
    // GetFileDescription is always empty here, so the name is derived from the file name.
    const QString d = GetFileDescription(ExeFile);
    if (!d.isEmpty())
        return d;
    QString name = QFileInfo(ExeFile).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot > 0)
        name.truncate(dot);
    // Only ASCII capitals are lowered before the first character is raised: "MyTool.exe" becomes
    // "Mytool".
    for (QChar& c : name)
        if (c.unicode() >= 'A' && c.unicode() <= 'Z')
            c = QChar(c.unicode() + 32);
    if (!name.isEmpty())
        name[0] = name[0].toUpper();
    return name;
}

QString VersionIntToStr(qint64 V)
{
    // Splits into groups of three decimal digits, with no padding: 1002003 gives "1.2.3", 1005
    // gives "1.5", and 0 or a negative gives "".
    if (V <= 0)
        return QString();
    QStringList groups;
    while (V > 0) {
        groups.prepend(QString::number(V % 1000));
        V /= 1000;
    }
    return groups.join(QLatin1Char('.'));
}

qint64 VersionStrToInt(int Digits, const QString& S)
{
    if (Digits <= 0)
        Digits = 1;
    const QStringList parts = S.split(QLatin1Char('.'));
    QString all;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        QString g = parts[i];
        // Each part after the first is left-padded with zeros to the next multiple of Digits. With
        // Digits 3, "1.2.3" becomes "1002003", the inverse of VersionIntToStr, and "1.1234"
        // becomes "1001234".
        if (i > 0) {
            qsizetype width = Digits;
            while (width < g.size())
                width += Digits;
            g = g.rightJustified(width, QLatin1Char('0'));
        }
        all += g;
    }
    // isDigit also accepts non-ASCII digits, which the "> '9'" test rejects. Any other character,
    // an empty text or a value past the qint64 range gives 0.
    for (QChar c : all)
        if (!c.isDigit() || c.unicode() > '9')
            return 0;
    bool ok = false;
    const qint64 v = all.toLongLong(&ok);
    return ok ? v : 0;
}

// These report every such program as absent, so each version check fails.
int GetWordVersion() { return 0; }
bool WordVersionAtLeast(int N) { return GetWordVersion() >= N; }
int GetOutlookVersion() { return 0; }
bool IsOutlookInstalled() { return GetOutlookVersion() > 0; }

QString GetAutoHotkeyScriptPath()
{
    const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString f = QDir(docs).filePath(QStringLiteral("autohotkey.ahk"));
    return QFileInfo::exists(f) ? f : QString();
}

QString GetDirectAccessDataPath() { return QString(); }
QString GetGhostTyperFiles(bool FirstOnly) { return QString(); }

QString GetDownloadUrl(int LangId)
{
    const QString host = QStringLiteral("https://kestrova.org");
    // Language id 7 gets its own download page, every other id the default one.
    return LangId == 7 ? host + QStringLiteral("/de/download.htm") : host + QStringLiteral("/download.htm");
}

// ----------------------------------------------------------------- CRC-32

namespace {
// The 256 entries use the reflected polynomial named in the header. They are built once, on the
// first call to table(), which a function-local static makes thread-safe.
struct CrcTable {
    uint32_t t[256];
    CrcTable()
    {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
    }
};
const CrcTable& table()
{
    static const CrcTable t;
    return t;
}
} // namespace

uint32_t Crc32Update(const void* Data, qint64 Length, uint32_t Crc)
{
    const auto* p = static_cast<const unsigned char*>(Data);
    const uint32_t* t = table().t;
    for (qint64 i = 0; i < Length; ++i)
        Crc = t[(p[i] ^ Crc) & 0xFF] ^ (Crc >> 8);
    return Crc;
}

uint32_t Crc32TableCheck()
{
    unsigned char bytes[1024];
    // The table is laid out as little-endian bytes, so the check value does not depend on the
    // host's byte order.
    for (int i = 0; i < 256; ++i) {
        const uint32_t v = table().t[i];
        bytes[i * 4] = v & 0xFF;
        bytes[i * 4 + 1] = (v >> 8) & 0xFF;
        bytes[i * 4 + 2] = (v >> 16) & 0xFF;
        bytes[i * 4 + 3] = (v >> 24) & 0xFF;
    }
    return ~Crc32Update(bytes, 1024, 0xFFFFFFFFu);
}

uint32_t StrCrc32(const QString& S)
{
    if (S.isEmpty())
        return 0;
    // Computed once, on the first non-empty call. On a mismatch every call logs the value and
    // returns 0 rather than a wrong checksum.
    static const uint32_t check = Crc32TableCheck();
    if (check != 0x6FCF9E13u) {
        FoundationLog(QStringLiteral("CRC32 Table CRC32 is %1, expecting $6FCF9E13")
                          .arg(check, 8, 16, QLatin1Char('0')).toUpper());
        return 0;
    }
    // Each UTF-16 unit is written low byte first: "A" hashes the bytes 41 00.
    QByteArray le(S.size() * 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < S.size(); ++i) {
        const char16_t u = S[i].unicode();
        le[i * 2] = char(u & 0xFF);
        le[i * 2 + 1] = char(u >> 8);
    }
    return ~Crc32Update(le.constData(), le.size(), 0xFFFFFFFFu);
}

uint32_t FileCrc32(const QString& FileName)
{
    QFile f(FileName);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    // zlib's crc32 is seeded with its own start value and applies the complements itself. The file
    // is read in 64 KB chunks, and a read error returns 0.
    uLong crc = crc32(0L, Z_NULL, 0);
    qint64 total = 0;
    QByteArray buf(1 << 16, Qt::Uninitialized);
    for (;;) {
        const qint64 n = f.read(buf.data(), buf.size());
        if (n < 0)
            return 0;
        if (n == 0)
            break;
        crc = crc32(crc, reinterpret_cast<const Bytef*>(buf.constData()), uInt(n));
        total += n;
    }
    // An empty file gives 0, the same as a missing one.
    return total == 0 ? 0 : uint32_t(crc);
}

QString MakePrivateTempFolder(const QString& base)
{
    QByteArray tmpl = QFile::encodeName(base) + "-XXXXXX";
    // mkdtemp replaces the XXXXXX in the buffer in place, so tmpl then holds the created name.
    if (!::mkdtemp(tmpl.data())) return {};
    return QFile::decodeName(tmpl) + QLatin1Char('/');
}

bool MakeFolders(const QString& folder, unsigned mode)
{
    if (folder.isEmpty()) return false;
    const QString path = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    // The missing levels, the nearest to the root first.
    QStringList missing;
    QString at = path;
    struct stat st {};
    // Walks upward until a level exists. Any error other than "does not exist", or reaching the
    // root without finding one, fails. For "/a/b/c" with only "/a" present, missing becomes
    // "/a/b", "/a/b/c".
    while (::stat(QFile::encodeName(at).constData(), &st) != 0) {
        const QString up = QFileInfo(at).absolutePath();
        if (errno != ENOENT || up == at) return false;
        missing.prepend(at);
        at = up;
    }
    for (const QString& level : std::as_const(missing))
        if (::mkdir(QFile::encodeName(level).constData(), mode_t(mode)) != 0 && errno != EEXIST) return false;
    // Also catches a path that already exists as a file, since the walk above stops at the first
    // level that exists.
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

qint64 ReadingMemoryAllowed(qint64 fileBytes)
{
    // A negative size counts as 0. 10 MB gives the 64 MB floor, and 100 MB gives 400 MB.
    return std::max<qint64>(qint64(64) << 20, 4 * std::max<qint64>(0, fileBytes));
}

bool RemovePrivateTempFolder(const QString& folder)
{
    QString path = folder;
    while (path.endsWith(QLatin1Char('/')) && path.size() > 1) path.chop(1);
    if (path.isEmpty()) return false;
    struct stat st {};
    // lstat does not follow links, so a link named like the folder fails the folder test.
    // Ownership is checked against the real user id.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return false;
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return false;
    return QDir(path).removeRecursively();
}
