// Phrase files: state flags and change batches, and the file boundary that
// answers a load or save with a result and an error text.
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

#include <QFile>
#include <QFileInfo>

using namespace filestorage;

// ---------------------------------------------------------------------------
// State

void FileNode::LogMessage(const QString& M, int ErrNum) const
{
    // Messages from a node without a parent main file are dropped.
    if (ParentMainFile()) ParentMainFile()->LogMessage(M, ErrNum);
}

void FileNode::SetLoading(bool Value)
{
    // Repeated calls with the same value do nothing, so OnStartLoad and DoEndLoad fire only on
    // transitions.
    if (Value == fLoadingFromFile) return;
    fLoadingFromFile = Value;
    PhraseRoot* main = ParentMainFile();
    if (Value) {
        // The version is reset at load start; SetFileVersion ignores calls while loading, so the
        // value stays fixed until loading ends.
        fFileVersion = fileformat::kFileVersion;
        if (main && main->OnStartLoad) main->OnStartLoad(this);
        return;
    }
    ApplyLoadDefaults();
    // A non-main, non-extended file left without a description gets a caption chosen by whether it
    // is blocked; an unblocked one is also blocked with reason 12.
    if (!IsMainFile() && DataType() != NodeType::Extended && Description().isEmpty()) {
        if (BlockWrite()) {
            SetDescription(store::translate(336));
        } else {
            SetDescription(store::translate(335));
            SetBlockWrite(12);
        }
        RefreshView();
    }
    // Cleared after the defaults are applied, so changes made by loading do not count as edits.
    fModified = false;
    if (main) main->DoEndLoad(this);
}

void FileNode::SetBlockWrite(BlockReasonCode ABlockReason)
{
    // Read-only state is compared before and after so OnNetworkFileStateChange fires only when it
    // actually flips.
    const bool wasReadOnly = IsReadOnly();
    fBlockReason = ABlockReason;
    PhraseRoot* main = ParentMainFile();
    if (!main) return;
    if (wasReadOnly != IsReadOnly() && main->OnNetworkFileStateChange) main->OnNetworkFileStateChange(this);
    // The main file is not notified about its own policy change.
    if (main != this) main->FilePoliciesChanged(this);
}

void FileNode::SetReadOnly(bool Value)
{
    if (fReadOnly == Value) return;
    fReadOnly = Value;
    SetShowInsertMenu(!IsReadOnly());
    if (ParentMainFile() && ParentMainFile() != this) ParentMainFile()->FilePoliciesChanged(this);
}

void FileNode::SetBusy(bool Value)
{
    if (fBusy == Value) return;
    fBusy = Value;
    SetShowInsertMenu(!IsReadOnly());
    PhraseRoot* main = ParentMainFile();
    if (main && main != this) {
        main->FilePoliciesChanged(this);
        if (main->OnNetworkBusyChange) main->OnNetworkBusyChange(this, Value);
    }
}

void FileNode::SetCanWrite(bool Value)
{
    if (fCanWrite == Value) return;
    const bool was = IsReadOnly();
    fCanWrite = Value;
    SetShowInsertMenu(!IsReadOnly());
    PhraseRoot* main = ParentMainFile();
    if (main && main != this) {
        main->FilePoliciesChanged(this);
        if (was != IsReadOnly() && main->OnNetworkFileStateChange) main->OnNetworkFileStateChange(this);
    }
}

void FileNode::SetCacheLoaded(bool Value)
{
    if (fCacheLoaded == Value) return;
    fCacheLoaded = Value;
    RepaintNode();
    // Marks the main file modified, not this one.
    if (ParentMainFile() && ParentMainFile() != this) ParentMainFile()->DoModified();
}

void FileNode::SetCanCache(bool Value)
{
    if (fCanCache == Value) return;
    fCanCache = Value;
    DoModified();
}

void FileNode::SetLocationChanged(bool Value)
{
    fLocationChanged = Value;
    // Setting a location change turns fDoUDP off; clearing it leaves fDoUDP as it is.
    if (Value) fDoUDP = false;
}

void FileNode::SetFileVersion(int Value)
{
    if (!Loading()) fFileVersion = Value;
}

bool FileNode::BeginChanges(bool)
{
    // Batches nest: each call adds one to ChangeCount and EndChanges removes one.
    lastSessionDate = store::nowUtc();
    ++ChangeCount;
    return true;
}

void FileNode::EndChanges()
{
    if (ChangeCount > 0) --ChangeCount;
}

bool FileNode::AcceptChanges(bool DoSync, bool)
{
    // An unmodified file is skipped unless a sync is asked for on file type 0, 3 or 5.
    if (!Modified() && !(DoSync && (fFileType == 0 || fFileType == 3 || fFileType == 5))) return true;
    bool opened = false;
    // A batch is opened only when none is open, and it is closed on every exit, including a
    // rethrown exception.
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

bool FileNode::Open(QString* error)
{
    try {
        // Success is judged by BlockReason() rather than by the exception; a failed load with no
        // block reason is blocked with reason 4.
        LoadByLocation();
    } catch (...) {
        NoteLoadFailure(LocalLocation(), ExceptionText(std::current_exception()));
        if (BlockReason() == 0) SetBlockWrite(4);
    }
    if (BlockReason() == 0) return true;
    if (error) {
        const QString& xmlError = store::context().lastXmlError;
        *error = !fLastLoadError.isEmpty() ? fLastLoadError
                 : xmlError.isEmpty()      ? QStringLiteral("The phrase file could not be read.")
                                           : xmlError;
    }
    return false;
}

bool FileNode::Save(bool DoSync, bool SaveExtended, QString* error)
{
    try {
        // A false result from AcceptChanges and an exception produce different error texts.
        if (AcceptChanges(DoSync, SaveExtended)) return true;
        if (error) *error = QStringLiteral("Not saved: ") + LocalLocation();
    } catch (...) {
        if (error) *error = LocalLocation() + QStringLiteral(": ") + ExceptionText(std::current_exception());
    }
    return false;
}

void FileNode::CancelChanges()
{
    // A modified file is reloaded from its location except for type 4; the modified mark is
    // cleared in both cases.
    if (Modified() && fFileType != 4) LoadByLocation();
    SetModified(false);
}

bool FileNode::Delete(bool OnlyFromMemory)
{
    PhraseRoot* main = ParentMainFile();
    QString cache;
    // Only a real deletion of a non-main file notifies the location handler and removes desktop
    // entries.
    if (!OnlyFromMemory && main && main != this) {
        const QString current = GetCurrentFile(false);
        if (!current.isEmpty() && DataType() != NodeType::Extended) {
            if (main->OnFileLocationChanged) {
                bool shouldSave = true;
                main->OnFileLocationChanged(this, current, QString(), shouldSave);
                // The handler's answer decides whether the file still saves while being deleted.
                SkipSave = !shouldSave;
            }
            main->RemoveDesktopEntry(current);
            const QString shown = GetCurrentFile(true);
            // The shown name is also removed when it differs from the current file name.
            if (shown != current) main->RemoveDesktopEntry(shown);
        }
        // The cache name is read before ContainerNode::Delete runs, while the node is still
        // intact.
        cache = GetCacheFileName();
    }
    // The file saves itself on the way out; its cache copy goes afterwards.
    const bool result = ContainerNode::Delete(OnlyFromMemory);
    if (!cache.isEmpty() && QFileInfo::exists(cache)) QFile::remove(cache);
    // The sync-state file beside the cache is removed whenever a cache name is known.
    if (!cache.isEmpty()) QFile::remove(syncstate::pathBeside(cache));
    return result;
}

void FileNode::StorageShutdown()
{
    PhraseRoot* main = ParentMainFile();
    // Nothing is saved while the main file is canceling changes or when there is no main file.
    if (!main || main->IsCancelingChanges()) return;
    try {
        AcceptChanges(false, true);
        // The last changes of a remote file reach the server before it goes.
        FinishUpload(30000);
    } catch (...) {
        // Nothing may escape a destructor.
    }
    // Runs even when saving or uploading failed, releasing one level of the batch count.
    EndChanges();
}
