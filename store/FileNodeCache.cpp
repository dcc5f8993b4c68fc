// Phrase files: cache copies in the settings folder.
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

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace filestorage;

QString FileNode::GetCacheFileName() const
{
    return CacheFileNameOf(fFileType, GetLocation());
}

QString FileNode::CacheFileNameOf(FileLocationKind AType, const QString& ALocation) const
{
    // A TextExpander file has no cache copy: the copy would be a container,
    // which is not the form the file is read in.
    if (!fCanCache || AType == 1 || AType == 4 || AType > 5 || IsTE()) return {};
    static const char* prefix[] = {"Local_", "", "HTTP_", "FTP_", "", "DropBox_"};
    QString name;
    if (AType == 0) {
        if (ALocation.isEmpty() || !IsNetworkPath(ALocation)) return {};
        name = QFileInfo(ALocation).fileName();
    } else {
        name = lastUrlSegment(ALocation);
    }
    if (name.isEmpty()) return {};
    return DefaultSettingsFolder() + QLatin1Char('/') + QString::fromLatin1(prefix[AType]) +
           QStringLiteral("Cache_") + LocationMD5Hex(ALocation).left(6) + QLatin1Char('_') +
           sanitizeFileName(name);
}

void FileNode::SaveCache(const QByteArray* prepared)
{
    PhraseRoot* main = ParentMainFile();
    const QString name = GetCacheFileName();
    if (!main || name.isEmpty()) return;
    // Copies of private phrases: the folder and the copy are the owner's alone.
    MakePrivateFolder(QFileInfo(name).absolutePath());
    const QFileInfo fi(name);
    if (fi.exists() && !fi.isWritable()) return;
    fSaving = true;
    if (main->OnStartSave) main->OnStartSave(this);
    QByteArray bytes;
    if (prepared) bytes = *prepared;
    QString err;
    if ((!prepared && !WriteContainer(bytes)) || !WriteFileAtomically(name, bytes, &err, kPrivateFileMode))
        showError(825, store::translate(904) + QStringLiteral("\r\r") + err);
    else if (fCacheLoaded)
        lastFileDate = fileTimeUtc(name);
    fSaving = false;
    if (main->OnEndSave) main->OnEndSave(this);
}

void FileNode::LoadCache()
{
    const QString name = GetCacheFileName();
    PhraseRoot* main = ParentMainFile();
    const bool special = DataType() == NodeType::Extended;
    if (name.isEmpty() || !QFileInfo::exists(name)) {
        fCacheLoaded = false;
        if (!special) SetBlockWrite(12);
        return;
    }
    SetCacheLoaded(true);
    SetBlockWrite(fFileType == 1 ? 12 : 0);
    SetBusy(false);
    SetShowInsertMenu(!IsReadOnly());
    if (Loading()) return;
    LogMessage(QStringLiteral("Loading Cache file: %1").arg(name));
    RemoveStaleSaveTemporaries(name);
    QByteArray data;
    if (ReadWholeFile(name, data) && !data.isEmpty()) {
        try {
            lastFileDate = fileTimeUtc(name);
            ReadContainerStream(data, true);
            // The copy carries the date of the stored version it was last
            // synchronised with: a later merge tells new items from deleted
            // ones against that date, not against none.
            lastSyncDate = lastFileDate;
            TakeSyncBaseOfCache();
            fAskForPassword = fAskIfOnStart = AksForPwdIfNotSame = false;
        } catch (const PasswordException& e) {
            NoteLoadFailure(name, loadFailureCause(e));
            SetBlockWrite(3);
        } catch (const std::exception& e) {
            NoteLoadFailure(name, loadFailureCause(e));
            SetBlockWrite(2);
        }
    } else {
        Clear();
    }
    if (main && main->OnDataUpdated) main->OnDataUpdated(this);
}

void FileNode::DeleteCacheFile()
{
    const QString name = GetCacheFileName();
    if (!name.isEmpty() && QFileInfo::exists(name)) QFile::remove(name);
    if (!name.isEmpty()) QFile::remove(syncstate::pathBeside(name));
}

void FileNode::KeepSyncBaseBesideCache()
{
    if (!IsUploadable()) return;
    QString err;
    const QString path = syncstate::pathBeside(GetCacheFileName());
    if (!fSyncBase.known) {
        // Nothing known to keep: none that belongs to another version.
        QFile::remove(path);
    } else if (!syncstate::write(path, fSyncBase, &err)) {
        // An older one left there could be taken for this version's (its
        // date may be the same): none is better, as the merge then keeps
        // and names what the stored version lacks rather than remove it.
        QFile::remove(path);
        LogMessage(QStringLiteral("The synchronised version of %1 could not be kept: %2")
                       .arg(LocationForLog(fFileType, GetLocation()), err));
    }
}

void FileNode::TakeSyncBaseOfCache()
{
    // The file beside the copy belongs to it when it has the copy's date
    // (the stored version's the copy was made on); a copy without unsent
    // changes is itself that version.
    SyncState kept = syncstate::read(syncstate::pathBeside(GetCacheFileName()));
    if (kept.known && qAbs(kept.storedDate - lastFileDate) < 0.5 / 86400.0)
        fSyncBase = std::move(kept);
    else if (!fUnsent)
        fSyncBase = syncstate::snapshotOf(this, lastFileDate);
    else
        fSyncBase = SyncState{};
}
