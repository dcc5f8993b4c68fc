// Phrase files: state flags and change batches, and the file boundary that
// answers a load or save with a result and an error text.
#include "store/QuvFileStorage.h"

#include "store/QuvFileStorageHelpers.h"
#include "store/FormatKeys.h"
#include "store/QuvContainer.h"
#include "store/QuvFile.h"
#include "store/QuvMainFile.h"
#include "store/QuvPasswords.h"
#include "store/QuvXML.h"
#include "store/StoreContext.h"
#include "store/XMLConfigFile.h"
#include "foundation/QuvExceptions.h"
#include "foundation/DelphiFormat.h"
#include "foundation/GenFuncU.h"
#include "foundation/Logger.h"
#include "foundation/StrParseU.h"

#include <QFile>
#include <QFileInfo>

using namespace quvfilestorage;

// ---------------------------------------------------------------------------
// State

void TCustomQuvFile::LogMessage(const QString& M, int ErrNum) const
{
    // Messages go only through the main file; without one they are dropped.
    if (ParentMainFile()) ParentMainFile()->LogMessage(M, ErrNum);
}

void TCustomQuvFile::SetLoading(bool Value)
{
    // Entering a load resets the version and notifies listeners. Leaving it applies the load
    // defaults, names an untitled child file, clears the modified mark and tells the main file.
    if (Value == fLoadingFromFile) return;
    fLoadingFromFile = Value;
    TQuvMainFile* main = ParentMainFile();
    if (Value) {
        // SetFileVersion refuses changes while loading, so the starting version is set directly
        // here.
        fFileVersion = quvfile::kFileVersion;
        if (main && main->OnStartLoad) main->OnStartLoad(this);
        return;
    }
    ApplyLoadDefaults();
    // An untitled non-main, non-extended file gets one of two translated captions. When it was not
    // blocked, it also gets block reason 12.
    if (!IsMainFile() && DataType() != QuvDataType::Extended && Description().isEmpty()) {
        if (BlockWrite()) {
            SetDescription(store::translate(336));
        } else {
            SetDescription(store::translate(335));
            SetBlockWrite(12);
        }
        RefreshView();
    }
    // Edits made while loading are not user changes, so the mark is cleared before DoEndLoad runs.
    fModified = false;
    if (main) main->DoEndLoad(this);
}

void TCustomQuvFile::SetBlockWrite(TBlockReason ABlockReason)
{
    // The read-only state is compared before and after, so the state callback fires only on a real
    // flip.
    const bool wasReadOnly = IsReadOnly();
    fBlockReason = ABlockReason;
    TQuvMainFile* main = ParentMainFile();
    if (!main) return;
    if (wasReadOnly != IsReadOnly() && main->OnNetworkFileStateChange) main->OnNetworkFileStateChange(this);
    // The main file is told of policy changes for every file except itself.
    if (main != this) main->FilePoliciesChanged(this);
}

void TCustomQuvFile::SetReadOnly(bool Value)
{
    if (fReadOnly == Value) return;
    fReadOnly = Value;
    // The insert menu, and through SetShowInsertMenu that of every subfolder, follows writability.
    SetShowInsertMenu(!IsReadOnly());
    if (ParentMainFile() && ParentMainFile() != this) ParentMainFile()->FilePoliciesChanged(this);
}

void TCustomQuvFile::SetBusy(bool Value)
{
    if (fBusy == Value) return;
    fBusy = Value;
    SetShowInsertMenu(!IsReadOnly());
    TQuvMainFile* main = ParentMainFile();
    if (main && main != this) {
        main->FilePoliciesChanged(this);
        if (main->OnNetworkBusyChange) main->OnNetworkBusyChange(this, Value);
    }
}

void TCustomQuvFile::SetCanWrite(bool Value)
{
    if (fCanWrite == Value) return;
    const bool was = IsReadOnly();
    fCanWrite = Value;
    SetShowInsertMenu(!IsReadOnly());
    TQuvMainFile* main = ParentMainFile();
    if (main && main != this) {
        main->FilePoliciesChanged(this);
        if (was != IsReadOnly() && main->OnNetworkFileStateChange) main->OnNetworkFileStateChange(this);
    }
}

void TCustomQuvFile::SetCacheLoaded(bool Value)
{
    if (fCacheLoaded == Value) return;
    fCacheLoaded = Value;
    RepaintNode();
    // A change in cache state marks the main file modified, not this file.
    if (ParentMainFile() && ParentMainFile() != this) ParentMainFile()->DoModified();
}

void TCustomQuvFile::SetCanCache(bool Value)
{
    if (fCanCache == Value) return;
    fCanCache = Value;
    DoModified();
}

void TCustomQuvFile::SetLocationChanged(bool Value)
{
    fLocationChanged = Value;
    // A location change switches fDoUDP off; clearing the flag leaves fDoUDP alone.
    if (Value) fDoUDP = false;
}

void TCustomQuvFile::SetFileVersion(int Value)
{
    if (!Loading()) fFileVersion = Value;
}

bool TCustomQuvFile::BeginChanges(bool)
{
    // Always succeeds. It stamps the session time and counts nesting; EndChanges never lets the
    // count go below zero.
    lastSessionDate = store::nowUtc();
    ++ChangeCount;
    return true;
}

void TCustomQuvFile::EndChanges()
{
    if (ChangeCount > 0) --ChangeCount;
}

bool TCustomQuvFile::AcceptChanges(bool DoSync, bool)
{
    // Nothing to save returns true at once, unless a sync is requested for file types 0, 3 or 5.
    if (!Modified() && !(DoSync && (fFileType == 0 || fFileType == 3 || fFileType == 5))) return true;
    bool opened = false;
    // When no batch is open, one is opened here and closed on every way out, including an
    // exception.
    if (ChangeCount == 0) {
        opened = true;
        if (!BeginChanges(true)) {
            EndChanges();
            return true;
        }
    }
    bool result = false;
    try {
        result = SaveFile();
        // An uploadable file keeps its mark until a save could start.
        if (result || (fCacheLoaded && !IsUploadable())) SetModified(false);
    } catch (...) {
        if (opened) EndChanges();
        throw;
    }
    if (opened) EndChanges();
    return result;
}

bool TCustomQuvFile::Open(QString* error)
{
    try {
        // A load exception is recorded. If nothing blocked the file yet, block reason 4 is set.
        LoadByLocation();
    } catch (...) {
        NoteLoadFailure(LocalLocation(), ExceptionText(std::current_exception()));
        if (BlockReason() == 0) SetBlockWrite(4);
    }
    // Any block reason counts as failure, even without an exception. The error text prefers the
    // last load error, then the last XML error, then a fixed message.
    if (BlockReason() == 0) return true;
    if (error) {
        const QString& xmlError = store::context().lastXmlError;
        *error = !fLastLoadError.isEmpty() ? fLastLoadError
                 : xmlError.isEmpty()      ? QStringLiteral("The phrase file could not be read.")
                                           : xmlError;
    }
    return false;
}

bool TCustomQuvFile::Save(bool DoSync, bool SaveExtended, QString* error)
{
    try {
        // A false result gives "Not saved:" plus the location. An exception gives the location
        // plus its text. Both return false.
        if (AcceptChanges(DoSync, SaveExtended)) return true;
        if (error) *error = QStringLiteral("Not saved: ") + LocalLocation();
    } catch (...) {
        if (error) *error = LocalLocation() + QStringLiteral(": ") + ExceptionText(std::current_exception());
    }
    return false;
}

void TCustomQuvFile::CancelChanges()
{
    // Reloading from disk discards the changes, except for file type 4, which only drops the mark.
    if (Modified() && fFileType != 4) LoadByLocation();
    SetModified(false);
}

bool TCustomQuvFile::Delete(bool OnlyFromMemory)
{
    TQuvMainFile* main = ParentMainFile();
    QString cache;
    // Only a real delete of a child file tells listeners and removes desktop entries. A listener's
    // shouldSave answer sets SkipSave.
    if (!OnlyFromMemory && main && main != this) {
        const QString current = GetCurrentFile(false);
        if (!current.isEmpty() && DataType() != QuvDataType::Extended) {
            if (main->OnFileLocationChanged) {
                bool shouldSave = true;
                main->OnFileLocationChanged(this, current, QString(), shouldSave);
                SkipSave = !shouldSave;
            }
            main->RemoveDesktopEntry(current);
            const QString shown = GetCurrentFile(true);
            // The shown name's entry goes too when it differs from the current file's.
            if (shown != current) main->RemoveDesktopEntry(shown);
        }
        // The cache name is read before the base Delete because it is needed after it.
        cache = GetCacheFileName();
    }
    // The file saves itself on the way out; its cache copy goes afterwards.
    const bool result = TCustomQuvFolder::Delete(OnlyFromMemory);
    if (!cache.isEmpty() && QFileInfo::exists(cache)) QFile::remove(cache);
    return result;
}

void TCustomQuvFile::StorageShutdown()
{
    TQuvMainFile* main = ParentMainFile();
    // Nothing is saved while the main file cancels changes.
    if (!main || main->IsCancelingChanges()) return;
    try {
        AcceptChanges(false, true);
        // The last changes of a remote file reach the server before it goes.
        FinishUpload(30000);
    } catch (...) {
        // Nothing may escape a destructor.
    }
    // Runs even after a swallowed failure, closing the batch count.
    EndChanges();
}
