#pragma once
// Operating-system facts and small file helpers. Each function stands alone;
// failures give empty texts, 0 or false unless a throw is stated.
//
// Windows-only sources (registry values of other programs, terminal-services
// session names, domain controllers, directory services) have no counterpart
// here: their functions answer "not found" (empty, 0, false) or, where the
// caller expects a failure to raise, throw KestrovaException.
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <cstdint>

// ---- the program's folders, decided at start-up (app/AppFolders.h) ----
struct ProgramFolders {
    QString ExeFolder;
    QString ConfigFolder;    // config.xml
    QString DataFolder;      // phrase files and backups
    QString LogFolder;       // debug log, error report
    QString DocumentsFolder;
    QString TempFolder;      // per-user, 0700
    QString CommonDataFolder;
    QString StartupFolder;   // autostart entries
    bool DoPortable = false;
    bool PortableApps = false;
    bool U3 = false;

    QString ConfigFile() const { return ConfigFolder + QStringLiteral("config.xml"); }
    QString DefaultPhraseFile() const { return DataFolder + QStringLiteral("Kestrova.wqx"); }
};
ProgramFolders& AppFolders();
// The temporary folder of one run: `base` (a path without trailing "/")
// plus a random suffix, created 0700 by mkdtemp, so no other user can have
// made it or put links into it. Gives the folder with a trailing "/", or an
// empty text when it cannot be made.
QString MakePrivateTempFolder(const QString& base);
// Removes a temporary folder only when it is ours: a real folder (no link)
// owned by this user. Links inside are removed, never followed.
bool RemovePrivateTempFolder(const QString& folder);
// Creates `folder` and every missing folder above it, each with `mode` from
// its creation (less the umask), so none is ever seen with wider rights;
// folders that exist keep theirs. False when it is not a folder afterwards.
bool MakeFolders(const QString& folder, unsigned mode);
// The memory reading a file may take above what the process held before:
// four times the file, at least 64 MB. Imports and the settings files are
// read within it or refused.
qint64 ReadingMemoryAllowed(qint64 fileBytes);
// Conjunction between the last two items of an enumeration (" and ", or the
// translated word with a blank on each side).
QString& ListConjunction();

// ---- session, user and network ----
QString GetWtsClientName();        // empty: no remote-desktop session names here
QString GetSessionMachineName();   // GetWtsClientName() + "_TS", else the host name
QString GetComputerNameStr();      // host name without domain part
QString GetWindowsUserName();      // login name of the effective user
QString GetWorkgroupName();        // empty: no domain or workgroup
QString GetDomainController();     // empty
QString GetUserGroups();           // the user's groups, comma-separated, never "None"
QString GetUserDistinguishedName();                      // throws: no directory service
QString GetLdapProperty(const QString& Property, const QString& Path); // throws likewise

// ---- environment, paths and files ----
QString GetEnvVar(const QString& Name);
// Expands %NAME% references of set variables; others stay as written.
QString ExpandEnvVars(const QString& S);
QString StripTwoPathLevels(const QString& Path);
QString GetLongPath(const QString& Path);  // canonical form; empty when missing
void DeleteFolder(const QString& Path);    // recursive, silent
bool NoFilesWithExt(const QString& Folder, const QString& Ext);
bool IsOnExeDrive(const QString& Path);    // same mount as the program
// True for UNC-style and relative paths, and for paths on network mounts,
// RAM disks or mounts of unknown kind; false for fixed, removable and
// CD-ROM mounts.
bool IsNetworkPath(const QString& Path);
bool IsZipFile(const QString& FileName);   // throws FileException when unreadable
// Replaces FileName (atomically) with Text as its one line, Windows-1252,
// CR LF. Throws FileException on failure.
void WriteTextFileLine(const QString& Text, const QString& FileName);
// ":" and "|" become "-", "\" and "/" become "_", "?", "*", '"' and control
// characters are removed; "." and ".." become "_". No length limit.
QString SanitizeFileNameLong(const QString& S);
bool HasThreeCharExt(const QString& S);

// ---- times and sizes ----
QDateTime NowUtc();
// Which 0: creation (the last write where the file
// system keeps no creation time), 1: last write. Now when missing.
QDateTime GetFileTimeLocal(const QString& FileName, int Which);
QDateTime GetFileTimeUtc(const QString& FileName, int Which);
qint64 FileSizeByName(const QString& FileName);

// ---- versions and other programs ----
// "major.minor.release": the running program's version for its own file,
// the numbers of a "name.so.X.Y.Z" library, else "0.0.0".
QString GetFileVersionStr(const QString& FileName);
QString GetFileDescription(const QString& FileName); // empty: no version resources
QString GetAppDisplayName(const QString& ExeFile);
QString VersionIntToStr(qint64 V);
qint64 VersionStrToInt(int Digits, const QString& S);
int GetWordVersion();          // 0
bool WordVersionAtLeast(int N);
int GetOutlookVersion();       // 0
bool IsOutlookInstalled();     // false
QString GetAutoHotkeyScriptPath();   // "autohotkey.ahk" in the documents folder, else empty
QString GetDirectAccessDataPath();   // empty
QString GetGhostTyperFiles(bool FirstOnly); // empty
QString GetDownloadUrl(int LangId);

// ---- CRC-32 (ISO 3309, reflected EDB88320) ----
// One table step per byte on a running value (no initial or final complement).
uint32_t Crc32Update(const void* Data, qint64 Length, uint32_t Crc);
// CRC-32 of the UTF-16LE bytes of S; 0 for "" or when the table check fails.
uint32_t StrCrc32(const QString& S);
// CRC-32 of a file; 0 when missing, empty or unreadable.
uint32_t FileCrc32(const QString& FileName);
// CRC-32 of the table's own 1024 bytes (0x6FCF9E13 when intact).
uint32_t Crc32TableCheck();
