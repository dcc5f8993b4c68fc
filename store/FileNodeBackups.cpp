// Phrase files: backup copies (names, listing, trimming, restoring).
#include "store/FileStorage.h"

#include "store/FileStorageHelpers.h"
#include "store/FileFormatKeys.h"
#include "store/ZipContainer.h"
#include "store/FileNode.h"
#include "store/PhraseRoot.h"
#include "store/Passwords.h"
#include "store/PhraseXml.h"
#include "store/StoreContext.h"
#include "store/XMLConfigFile.h"
#include "foundation/Errors.h"
#include "foundation/DelphiFormat.h"
#include "foundation/SystemHelpers.h"
#include "foundation/Logger.h"
#include "foundation/StringParsing.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace filestorage;

// ---------------------------------------------------------------------------
// Backups and cache copies

QString filestorage::backupFolderOf(const QString& root, FileLocationKind type, const QString& locText)
{
    // The folder is named after the file's base name plus the first six hex digits of the
    // location's MD5, so two files with the same name in different places get separate folders.
    // For example, a location ending in "report.wqx" gives ".../KestrovaBackup/report_" followed
    // by six hex digits and the type suffix. Only a type-0 location is used as a path; other types
    // take the last URL segment.
    const QString base = QFileInfo(type == 0 ? locText : lastUrlSegment(locText)).completeBaseName();
    return root + QStringLiteral("/KestrovaBackup/") + sanitizeFileName(base) + QLatin1Char('_') +
           LocationMD5Hex(locText).left(6) + locationTypeSuffix(type);
}

// All three outputs are cleared first, so without a parent main file they all stay empty, and
// callers test the path for that. The timestamp has milliseconds, so copies made one after another
// get different names.
void FileNode::GetBackupNames(QString& AFolder, QString& AFileName, QString& APath, bool Fallback) const
{
    AFolder.clear();
    AFileName.clear();
    APath.clear();
    PhraseRoot* main = ParentMainFile();
    if (!main) return;
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH.mm.ss.zzz"));
    const QString marker = SanitizeFileNameLong(QStringLiteral("_%1_%2_%3_%4")
                                                    .arg(main->WorkDomain(), GetSessionMachineName(),
                                                         main->UserName(), stamp));
    // With Fallback set, or with no configured root, the default phrase folder is used as the
    // root.
    QString root = Fallback ? DefaultPhraseFolder() : FileStorageSettings().BackupRoot;
    if (root.isEmpty()) root = DefaultPhraseFolder();
    QString base, locText;
    if (fFileType == 0) {
        base = QFileInfo(LocalLocation()).completeBaseName();
        locText = LocalLocation();
    } else if (fFileType == 3 || fFileType == 5) {
        locText = LocationText(fFileType);
        base = QFileInfo(lastUrlSegment(locText)).completeBaseName();
    }
    if (fFileType == 0 || fFileType == 3 || fFileType == 5) {
        AFolder = backupFolderOf(root, fFileType, locText);
        AFileName = sanitizeFileName(base) + marker + QStringLiteral(".wqx");
    } else {
        AFolder = root;
        AFileName = marker;
    }
    APath = AFolder + QLatin1Char('/') + AFileName;
}

QString FileNode::GetBackupPath() const
{
    QString folder, name, path;
    GetBackupNames(folder, name, path, false);
    return folder;
}

namespace {
struct BackupEntry {
    QString name;
    QDateTime time;
};

// Copies are ordered oldest first, by birth time where the file system gives one and otherwise by
// modification time. Names break ties, so the order is fixed even when times are equal.
QList<BackupEntry> backupsIn(const QString& folder)
{
    QList<BackupEntry> list;
    const QFileInfoList files =
        QDir(folder).entryInfoList({QStringLiteral("*.wqx")}, QDir::Files | QDir::Hidden, QDir::NoSort);
    for (const QFileInfo& fi : files) {
        QDateTime t = fi.birthTime();
        if (!t.isValid()) t = fi.lastModified();
        list.append({fi.fileName(), t});
    }
    std::stable_sort(list.begin(), list.end(), [](const BackupEntry& a, const BackupEntry& b) {
        return a.time != b.time ? a.time < b.time : a.name < b.name;
    });
    return list;
}
} // namespace

// The names come back oldest first, in the order backupsIn gives.
QStringList FileNode::ListBackups() const
{
    QStringList names;
    for (const BackupEntry& e : backupsIn(GetBackupPath())) names << e.name;
    return names;
}

void FileNode::RemoveOldBackups(const QString& AFolder)
{
    const int max = FileStorageSettings().MaxBackupCount;
    QList<BackupEntry> list = backupsIn(AFolder);
    // A copy kept because the file could not be read goes only by hand.
    list.removeIf([](const BackupEntry& e) { return e.name.endsWith(QLatin1StringView(kUnreadableCopySuffix)); });
    // Deletion starts at the oldest and stops when max - 1 copies remain, which leaves room for
    // the copy about to be written. For example, with max 5 and 7 copies, i = 0, 1 and 2 are
    // removed; at i = 3 only 4 remain, so the loop stops. With max at zero or below, every listed
    // copy goes.
    for (int i = 0; i < list.size() && list.size() - i >= max; ++i) {
        const QString path = AFolder + QLatin1Char('/') + list[i].name;
        // A copy that failed to remove but no longer exists is not logged.
        if (!QFile::remove(path) && QFile::exists(path))
            AppLogger().Add(QStringLiteral("Failed to remove backup file: %1").arg(path), true,
                            Logger::lcExceptions);
    }
}

void FileNode::MoveOldBackups()
{
    QString primary, fallback, name, path;
    GetBackupNames(primary, name, path, false);
    GetBackupNames(fallback, name, path, true);
    // Nothing moves when both folders are the same (compared without case) or the fallback folder
    // does not exist.
    if (primary.compare(fallback, Qt::CaseInsensitive) == 0 || !QFileInfo(fallback).isDir()) return;
    makeBackupFolder(primary);
    for (const BackupEntry& e : backupsIn(fallback)) {
        const QString to = primary + QLatin1Char('/') + e.name;
        // The first failed rename stops the move, and the fallback folder with its remaining
        // copies stays. The folder is removed only after every copy has moved.
        if (!QFile::rename(fallback + QLatin1Char('/') + e.name, to)) {
            showError(825, formatText(2991, {to, QStringLiteral("rename failed")}));
            return;
        }
    }
    QDir(fallback).removeRecursively();
}

bool FileNode::BackupCurrentState()
{
    // A maximum of zero or below turns backups off.
    if (FileStorageSettings().MaxBackupCount <= 0) return false;
    QString folder, name, path;
    GetBackupNames(folder, name, path, false);
    if (path.isEmpty()) return false;
    // The path is worked out once, so each retry writes to the same name. Retries go on only while
    // AskRetry exists and returns true.
    for (;;) {
        QString err;
        QByteArray bytes;
        if (makeBackupFolder(folder)) {
            RemoveOldBackups(folder);
            // A TextExpander file is kept in its own form, so restoring the
            // copy gives a file that loads.
            const bool built = IsTE() ? (bytes = TextExpanderBytes(), true) : WriteContainer(bytes);
            if (built && WriteFileAtomically(path, bytes, &err, kPrivateFileMode)) return true;
        } else {
            err = folderProblem(folder);
        }
        const QString text = formatText(2991, {path, err});
        if (!FileStorageUI().AskRetry || !FileStorageUI().AskRetry(text)) return false;
    }
}

bool FileNode::RestoreBackupFile(const QString& AFile)
{
    // Only the file-name part of AFile is used, so the copy is always read from this node's own
    // backup folder.
    const QString from = GetBackupPath() + QLatin1Char('/') + QFileInfo(AFile).fileName();
    // A non-local file that cannot be uploaded is refreshed, and the restore fails.
    if (fFileType != 0 && !IsUploadable()) {
        Refresh();
        return false;
    }
    // The chosen copy is read before anything else happens, so trimming the
    // backups below cannot take it away.
    QByteArray data;
    QString err;
    if (!ReadWholeFile(from, data, &err)) {
        showError(825, formatText(2990, {from, err}));
        return false;
    }
    // Changes not saved yet are kept as a backup of their own.
    if (Modified() && !BlockWrite()) BackupCurrentState();
    if (fFileType != 0) {
        // An FTP or Dropbox file takes the copy as its content and stores it
        // the way every change is stored: merged with what others stored
        // meanwhile, then uploaded.
        try {
            ReadContainerStream(data, true);
        } catch (const std::exception& e) {
            showError(825, formatText(2990, {from, loadFailureCause(e)}));
            return false;
        }
        // Clearing the write block and marking the file modified lets SaveFile store the restored
        // content.
        SetBlockWrite(0);
        SetModified(true);
        if (PhraseRoot* main = ParentMainFile(); main && main->OnDataUpdated) main->OnDataUpdated(this);
        // A failed upload marks the file modified again.
        if (!SaveFile()) return false;
        SetModified(false);
        return true;
    }
    // The file on disk, damaged or not, is kept under a new name among the
    // backups before it is replaced; when it cannot be kept it stays as it is.
    QByteArray current;
    if (QFileInfo::exists(LocalLocation())) {
        QString folder, name, keep;
        GetBackupNames(folder, name, keep, false);
        // This code path runs only for local files, so the backup name ends in ".wqx" and dropping
        // four characters leaves the stem.
        keep.chop(4); // ".wqx"
        keep += QStringLiteral("_replaced.wqx");
        // Trimming happens before the "_replaced" copy is written, so that copy counts toward the
        // next limit.
        if (!makeBackupFolder(folder)) err = folderProblem(folder);
        else RemoveOldBackups(folder);
        if (!err.isEmpty() || !ReadWholeFile(LocalLocation(), current, &err) ||
            !WriteFileAtomically(keep, current, &err, kPrivateFileMode)) {
            showError(825, formatText(2991, {keep, err}));
            return false;
        }
    }
    if (!WriteFileAtomically(LocalLocation(), data, &err)) {
        showError(825, formatText(2990, {from, err}));
        return false;
    }
    // The node reloads from the file just written.
    Refresh();
    return true;
}
