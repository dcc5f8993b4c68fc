/*
 * Connects the main phrase file's load, save and location-change callbacks to TStoreEvents and
 * keeps a count of the loads and saves in progress. Attach installs lambdas that forward to the
 * handlers below. The load and save handlers log, set the status text, caption and listeners, and
 * clear the status only when both counts are zero. LocationChanged deletes a moved file's backups
 * only after the user answers Yes.
 */
#include "mainwindow/StoreEvents.h"

#include "mainwindow/Texts.h"
#include "store/QuvFileStorage.h"
#include "store/QuvMainFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// Fetches the text and replaces every "%s" with name; a text without "%s" comes back unchanged.
QString withName(int id, const QString& name)
{
    QString t = MwText(id);
    return t.replace(QLatin1String("%s"), name);
}

} // namespace

void TStoreEvents::Attach(TQuvMainFile* main)
{
    // The previous main file's callbacks are cleared first, so a replaced main file no longer
    // calls into this object.
    if (main_) {
        main_->OnStartLoad = nullptr;
        main_->OnEndLoad = nullptr;
        main_->OnStartSave = nullptr;
        main_->OnEndSave = nullptr;
        main_->OnFileLocationChanged = nullptr;
    }
    main_ = main;
    if (!main) return;
    main->OnStartLoad = [this](TCustomQuvFile* f) { StartLoad(f); };
    main->OnEndLoad = [this](TCustomQuvFile* f) { EndLoad(f); };
    main->OnStartSave = [this](TCustomQuvFile* f) { StartSave(f); };
    main->OnEndSave = [this](TCustomQuvFile* f) { EndSave(f); };
    main->OnFileLocationChanged = [this](TCustomQuvFile* f, const QString& oldPath, const QString&, bool& keep) {
        LocationChanged(f, oldPath, keep);
    };
}

QString TStoreEvents::shortName(TCustomQuvFile* file) const { return file->GetCurrentFile(true).left(60); }

void TStoreEvents::status(const QString& text) const
{
    if (setStatus) setStatus(text);
}

void TStoreEvents::StartLoad(TCustomQuvFile* file)
{
    if (log) log(QStringLiteral("Loading file: %1").arg(file->GetCurrentFile(true)));
    ++loadCount_;
    status(withName(953, shortName(file)));
    if (countsChanged) countsChanged();
}

void TStoreEvents::EndLoad(TCustomQuvFile* file)
{
    if (log) log(QStringLiteral("Finished loading file: %1").arg(file->GetCurrentFile(true)));
    if (loadCount_ > 0) --loadCount_;
    // The status text stays until no load or save runs: with one load and one save open, ending
    // the load leaves the save's text in place.
    if (loadCount_ == 0 && saveCount_ == 0) status(QString());
    if (updateCaption) updateCaption();
    if (countsChanged) countsChanged();
}

void TStoreEvents::StartSave(TCustomQuvFile* file)
{
    if (log) log(QStringLiteral("Saving file: %1").arg(file->GetCurrentFile(true)));
    ++saveCount_;
    status(MwText(2941));
    if (countsChanged) countsChanged();
}

void TStoreEvents::EndSave(TCustomQuvFile* file)
{
    if (log) log(QStringLiteral("Finished saving file: %1").arg(file->GetCurrentFile(true)));
    if (saveCount_ > 0) --saveCount_;
    if (loadCount_ == 0 && saveCount_ == 0) status(QString());
    if (updateCaption) updateCaption();
    if (countsChanged) countsChanged();
}

bool TStoreEvents::LocationChanged(TCustomQuvFile* file, const QString& oldPath, bool& keep)
{
    // The file is saved before it moves whatever is answered here: only its
    // old backups are in question.
    keep = true;
    // Nothing is asked when the program moves the file itself, when backups are switched off (a
    // maximum of 0 or less) or without a file.
    if (silentFileChange || FileStorageSettings().MaxBackupCount <= 0 || !file) return false;
    if (file->QuvFileType() != 0 && file->QuvFileType() != 3) return false;
    if (file->IsReadOnly()) return false;
    const QString folder = file->GetBackupPath();
    const QStringList backups = file->ListBackups();
    if (folder.isEmpty() || backups.isEmpty()) return false;
    // Yes is the explicit "discard"; No, Escape or closing the box keeps them.
    if (!askYesNo || !askYesNo(MwText(840), withName(2957, oldPath.left(60)))) return false;
    bool all = true;
    for (const QString& name : backups) {
        const QString path = QDir(folder).filePath(name);
        // A failed remove counts as a failure only if the file still exists, so a backup that is
        // already gone does not make the result false.
        if (!QFile::remove(path) && QFile::exists(path)) all = false;
    }
    QDir().rmdir(folder); // only when nothing else is left in it
    if (log) log(QStringLiteral("Backups discarded after a location change: %1").arg(folder));
    return all;
}
