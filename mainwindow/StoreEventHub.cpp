/*
 * Links the phrase store's events to the main window. Attach puts lambdas on a PhraseRoot's
 * callbacks and on the file storage's transfer hook, and each lambda forwards to a member here.
 * The members keep loadCount_, saveCount_ and the set of running downloads, set the status text,
 * caption and log, and ask the user through std::function hooks that the window fills; each hook
 * is checked before it is called. countsMoved reports the counts after each change. Attaching
 * another root, or nullptr, first clears every callback on the previous root.
 */
#include "mainwindow/StoreEventHub.h"

#include "mainwindow/Texts.h"
#include "store/FileStorage.h"
#include "store/PhraseRoot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

QString withName(int id, const QString& name)
{
    QString t = MwText(id);
    return t.replace(QLatin1String("%s"), name);
}

} // namespace

void StoreEventHub::Attach(PhraseRoot* main)
{
    // The old root's callbacks all capture this, so they are cleared before switching. The
    // transfer hook is shared through FileStorageUI and is cleared with them.
    if (main_) {
        main_->OnStartLoad = nullptr;
        main_->OnEndLoad = nullptr;
        main_->OnStartSave = nullptr;
        main_->OnEndSave = nullptr;
        main_->OnEndUpload = nullptr;
        main_->OnFileLocationChanged = nullptr;
        main_->OnPasswordFailed = nullptr;
        main_->OnStartSync = nullptr;
        main_->OnEndSync = nullptr;
        main_->OnCountChange = nullptr;
        main_->OnExtendedCreate = nullptr;
        main_->OnExtendedDeleted = nullptr;
        main_->OnClearFileBegin = nullptr;
        main_->OnClearFileEnd = nullptr;
        main_->OnToolRestricted = nullptr;
        FileStorageUI().TransferProgress = nullptr;
    }
    main_ = main;
    // downloads_ held files of the old root, so it starts empty.
    downloads_.clear();
    if (!main) return;
    // The hooks are read when an event fires, not when it is attached, so the window may set or
    // change them after Attach.
    FileStorageUI().TransferProgress = [this](FileNode* f, qint64 received, qint64 total) {
        TransferProgress(f, received, total);
    };
    main->OnStartLoad = [this](FileNode* f) { StartLoad(f); };
    main->OnEndLoad = [this](FileNode* f) { EndLoad(f); };
    main->OnStartSave = [this](FileNode* f) { StartSave(f); };
    main->OnEndSave = [this](FileNode* f) { EndSave(f); };
    main->OnEndUpload = [this](FileNode* f) { EndUpload(f); };
    main->OnFileLocationChanged = [this](FileNode* f, const QString& oldPath, const QString& newPath, bool& keep) {
        // No new place: the file only leaves the list of phrase files. It
        // stays on the disk as saved, and its backups with it; nothing moved.
        if (newPath.isEmpty()) {
            keep = true;
            return;
        }
        LocationChanged(f, oldPath, keep);
    };
    main->OnPasswordFailed = [this](FileNode* f) { PasswordFailed(f); };
    main->OnStartSync = [this](FileNode* f) { StartSync(f); };
    main->OnEndSync = [this](FileNode* f) { EndSync(f); };
    main->OnCountChange = [this](DataNode*) { CountChange(); };
    main->OnExtendedCreate = [this](ExtendedType kind, SpecialPhraseFile* f) { SpecialFileCreated(kind, f); };
    main->OnExtendedDeleted = [this](ExtendedType kind, SpecialPhraseFile*) { SpecialFileDeleted(kind); };
    main->OnClearFileBegin = [this](FileNode* f) { ClearFileBegin(f); };
    main->OnClearFileEnd = [this](FileNode* f) { ClearFileEnd(f); };
    main->OnToolRestricted = [this](DataNode* d) {
        if (toolRestricted) toolRestricted(d);
    };
}

// Keeps the first 60 characters of the path, while ShortenedFileName keeps the end.
QString StoreEventHub::shortName(FileNode* file) const { return file->GetCurrentFile(true).left(60); }

void StoreEventHub::status(const QString& text) const
{
    if (setStatus) setStatus(text);
}

void StoreEventHub::countsMoved()
{
    const int loads = LoadCount();
    // Each count is logged only when it differs from the last logged value; the two hooks below
    // are called on every call, even when nothing changed.
    if (log && loads != loggedLoads_) log(QStringLiteral("LoadCount = %1").arg(loads));
    if (log && saveCount_ != loggedSaves_) log(QStringLiteral("SaveCount = %1").arg(saveCount_));
    loggedLoads_ = loads;
    loggedSaves_ = saveCount_;
    if (countsChanged) countsChanged();
    if (activityChanged) activityChanged(loads, saveCount_);
}

void StoreEventHub::dropClosedDownloads()
{
    if (downloads_.isEmpty()) return;
    QSet<FileNode*> open;
    if (main_) {
        open.insert(main_);
        for (FileNode* f : main_->Files()) open.insert(f);
    }
    // Only compared, never followed: a closed file's pointer is dangling.
    const qsizetype before = downloads_.size();
    // Only downloads whose file is still the root or one of its files are kept, and the counts are
    // reported again only when one was dropped.
    downloads_.intersect(open);
    if (downloads_.size() != before) countsMoved();
}

void StoreEventHub::StartLoad(FileNode* file)
{
    if (log) log(QStringLiteral("Loading file: %1").arg(file->GetCurrentFile(true)));
    ++loadCount_;
    status(withName(953, shortName(file)));
    countsMoved();
}

void StoreEventHub::EndLoad(FileNode* file)
{
    if (log) log(QStringLiteral("Finished loading file: %1").arg(file->GetCurrentFile(true)));
    // Counts never go below zero, so an end without a matching start leaves them at zero.
    if (loadCount_ > 0) --loadCount_;
    // The text is cleared only once neither a load nor a save is running.
    if (loadCount_ == 0 && saveCount_ == 0) status(QString());
    if (updateCaption) updateCaption();
    countsMoved();
    // Written by a newer program version: the file stays read-only, and the
    // user may fetch that version.
    if (file && file->BlockReason() == 1 && askYesNo
        && askYesNo(MwText(823), withName(7032, DottedVersion(file->FileVersion()))) && openDownloadPage)
        openDownloadPage();
}

void StoreEventHub::StartSave(FileNode* file)
{
    if (log) log(QStringLiteral("Saving file: %1").arg(file->GetCurrentFile(true)));
    ++saveCount_;
    status(MwText(2941));
    countsMoved();
}

void StoreEventHub::EndSave(FileNode* file)
{
    if (log) log(QStringLiteral("Finished saving file: %1").arg(file->GetCurrentFile(true)));
    if (saveCount_ > 0) --saveCount_;
    if (loadCount_ == 0 && saveCount_ == 0) status(QString());
    if (updateCaption) updateCaption();
    countsMoved();
}

void StoreEventHub::EndUpload(FileNode* file)
{
    if (!file) return;
    const bool stored = file->LastUploadError().isEmpty();
    QString text = withName(stored ? 6902 : 6903, shortName(file));
    if (stored && !file->TransferProtocol().isEmpty()) text += withName(6904, file->TransferProtocol());
    status(text);
    if (updateCaption) updateCaption();
}

bool StoreEventHub::LocationChanged(FileNode* file, const QString& oldPath, bool& keep)
{
    // The file is saved before it moves whatever is answered here: only its
    // old backups are in question.
    keep = true;
    // Nothing is asked when changes are silent, backups are turned off, there is no file, the file
    // lies outside locations 0 and 3, or it is read-only.
    if (silentFileChange || FileStorageSettings().MaxBackupCount <= 0 || !file) return false;
    if (file->FileLocation() != 0 && file->FileLocation() != 3) return false;
    if (file->IsReadOnly()) return false;
    const QString folder = file->GetBackupPath();
    const QStringList backups = file->ListBackups();
    if (folder.isEmpty() || backups.isEmpty()) return false;
    // Yes is the explicit "discard"; No, Escape or closing the box keeps them.
    if (!askYesNo || !askYesNo(MwText(840), withName(2957, oldPath.left(60)))) return false;
    bool all = true;
    for (const QString& name : backups) {
        const QString path = QDir(folder).filePath(name);
        // A failed remove counts only if the backup still exists afterwards, so a backup that is
        // already gone does not make the result false.
        if (!QFile::remove(path) && QFile::exists(path)) all = false;
    }
    QDir().rmdir(folder); // only when nothing else is left in it
    if (log) log(QStringLiteral("Backups discarded after a location change: %1").arg(folder));
    // True only when every listed backup is gone; every early return gives false.
    return all;
}

bool StoreEventHub::PasswordNeeded(const QString& fileName, bool retry, bool canReset, QString& password, bool& reset)
{
    // reset is cleared before any return, so the caller never reads a stale value.
    reset = false;
    if (!askPassword) return false;
    if (log) log(QStringLiteral("Password asked for: %1").arg(fileName));
    return askPassword(MwText(retry ? 7021 : 7020), fileName, retry, canReset, password, reset);
}

void StoreEventHub::PasswordFailed(FileNode* file)
{
    if (!file) return;
    if (log) log(QStringLiteral("Password not given or wrong: %1").arg(file->GetCurrentFile(true)));
    // Named by its path: the description of a file that stayed closed is
    // only the default one.
    const QString where = file->GetCurrentFile(true);
    if (showError) showError(MwText(825), withName(7022, where.isEmpty() ? file->Description() : where));
}

QString StoreEventHub::DottedVersion(int version)
{
    // E.g. 5012003 gives "5.12.3": the millions, then the thousands modulo 1000, then the rest
    // modulo 1000.
    return QStringLiteral("%1.%2.%3").arg(version / 1000000).arg(version / 1000 % 1000).arg(version % 1000);
}

void StoreEventHub::StartSync(FileNode* file)
{
    if (file) status(withName(7031, shortName(file)));
}

void StoreEventHub::TransferProgress(FileNode* file, qint64 received, qint64 total)
{
    // A null file or a negative received count ends a transfer. The status clears only when no
    // load or save is running, and the counts are reported again only if the file was among the
    // downloads.
    if (!file || received < 0) {
        if (loadCount_ == 0 && saveCount_ == 0) status(QString());
        if (file && downloads_.remove(file)) countsMoved();
        return;
    }
    // A download runs in the background: it counts as a load until it ends.
    if (!downloads_.contains(file)) {
        downloads_.insert(file);
        countsMoved();
    }
    // With a known total, the percentage is capped at 100; e.g. 1500 of 1000 would give 150 and
    // shows 100. Without a total, the raw received count is shown.
    if (total > 0)
        status(MwText(7057).arg(shortName(file), QString::number(qMin<qint64>(100, received * 100 / total))));
    else
        status(MwText(7058).arg(shortName(file), QString::number(received)));
}

void StoreEventHub::EndSync(FileNode*)
{
    if (loadCount_ == 0 && saveCount_ == 0) status(QString());
}

void StoreEventHub::CountChange()
{
    // Pruning comes first, so downloads_ holds no file that has left the root once the window
    // hears of the change.
    dropClosedDownloads();
    if (countChanged) countChanged();
}

void StoreEventHub::SpecialFileCreated(int kind, FileNode* file)
{
    // Only kind 0 drives the clipboard viewer hook, turning it on when the file is created and off
    // when it is deleted.
    if (kind == 0 && clipboardViewer) clipboardViewer(true);
    // The autocorrect entries are never offered in the popups.
    if (file) file->SetShowInPopup(kind != 2);
}

void StoreEventHub::SpecialFileDeleted(int kind)
{
    if (kind == 0 && clipboardViewer) clipboardViewer(false);
    // The file is gone already: only its switch is cleared.
    if (main_ && kind >= 0 && kind <= 3) main_->SetSpecialFileActive(ExtendedType(kind), false);
}

void StoreEventHub::ClearFileBegin(FileNode*)
{
    // The flag is simply on between begin and end; nested clears are not counted, so the first end
    // turns it off.
    if (setTempDisabled) setTempDisabled(true);
}

void StoreEventHub::ClearFileEnd(FileNode*)
{
    if (setTempDisabled) setTempDisabled(false);
}
