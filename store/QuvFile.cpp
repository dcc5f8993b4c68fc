#include "store/QuvFile.h"
#include "store/TextExpanderUtils.h"

#include "store/QuvDataUtils.h"
#include "store/QuvMainFile.h"

#include <QIODevice>

#include <climits>

// ===================================================================
// TCustomQuvFile: the node-model side

TCustomQuvFile::TCustomQuvFile(TQuvDataType dataType, TQuvMainFile* pMain, TCustomQuvFile* pFile,
                               TCustomQuvData* pData, const QString& nDesc, const QString& nOwner)
    : TCustomQuvFolder(dataType, pMain, pFile, pData, nDesc, nOwner)
{
    if (IsFileType(dataType)) fParentFile = this;
    if (pMain && static_cast<TCustomQuvData*>(pMain) != this) pMain->AddToFileList(this);
    // A file made from another (a file entry of the main file) asks for its
    // password as that file says: the main file asks while the program starts.
    if (pFile && pFile != this) {
        fAskForPassword = pFile->fAskForPassword;
        fAskIfOnStart = pFile->fAskIfOnStart;
    }
    // The file itself has number 1.
    fID = 1;
    IDs.insert(1, this);
    fNextID = 2;
}

TCustomQuvFile::~TCustomQuvFile()
{
    // A running transfer ends before anything of the file goes (quietly: a
    // stopped upload is only logged and kept as a backup copy).
    isDestroying = true;
    CancelTransfer();
    // Children go while the tables they leave are still alive.
    fIsClearing = true;
    RemoveTreeNode();
    DestroyChildren();
    if (fParentMainFile && static_cast<TCustomQuvData*>(fParentMainFile) != this)
        fParentMainFile->RemoveFromFileList(this);
    // The file's own number lives in its own table.
    fID = -1;
}

bool TCustomQuvFile::RegisterID(int AID, TCustomQuvData* Item)
{
    if (AID < 0 || AID == INT_MAX || !Item) return false;
    const auto it = IDs.constFind(AID);
    if (it != IDs.constEnd()) return it.value() == Item;
    IDs.insert(AID, Item);
    if (AID >= fNextID) fNextID = AID + 1;
    return true;
}

void TCustomQuvFile::UnregisterID(int AID, TCustomQuvData* Item)
{
    const auto it = IDs.find(AID);
    if (it != IDs.end() && it.value() == Item) IDs.erase(it);
}

int TCustomQuvFile::TakeNextID()
{
    if (fNextID < INT_MAX && !IDs.contains(fNextID)) return fNextID;
    // The counter reached the top (a file with a huge number in it): hand
    // out the lowest free number instead of overflowing.
    for (int id = 2; id < INT_MAX; ++id)
        if (!IDs.contains(id)) return id;
    return -1;
}

void TCustomQuvFile::RegisterUID(const QString& AUID, TCustomQuvData* Item)
{
    if (!fHasUIDs || AUID.isEmpty() || !Item) return;
    UIDs.insert(AUID, Item);
}

void TCustomQuvFile::UnregisterUID(const QString& AUID, TCustomQuvData* Item)
{
    const auto it = UIDs.find(AUID);
    if (it != UIDs.end() && it.value() == Item) UIDs.erase(it);
}

QString TCustomQuvFile::EnsureSnippetUUID(QString& uuid, TCustomQuvFile* file, TCustomQuvData* node)
{
    if (uuid.isEmpty()) {
        uuid = NewSnippetUUID();
        if (file) file->RegisterUID(uuid, node);
    }
    return uuid;
}

void TCustomQuvFile::SetSnippetUUID(QString& uuid, const QString& Value, TCustomQuvFile* file, TCustomQuvData* node)
{
    if (Value == uuid) return;
    if (file && !uuid.isEmpty()) file->UnregisterUID(uuid, node);
    uuid = Value;
    if (file) file->RegisterUID(uuid, node);
}

void TCustomQuvFile::ReleaseSnippetUUID(QString& uuid, TCustomQuvFile* file, TCustomQuvData* node)
{
    if (file && !uuid.isEmpty()) file->UnregisterUID(uuid, node);
    uuid.clear();
}

void TCustomQuvFile::SetModified(bool Value)
{
    if (Value == fModified) return;
    if (Value && (fLoadingFromFile || IsReadOnly() || fFileType == 4)) return;
    fModified = Value;
    if (fParentMainFile && fParentMainFile->OnFileModified) fParentMainFile->OnFileModified(this, Value);
}

bool TCustomQuvFile::IsMainFile() const
{
    return !fParentMainFile || fParentMainFile->MainFile() == this;
}

bool TCustomQuvFile::CheckCanMove()
{
    if (!fParentMainFile || static_cast<TCustomQuvData*>(fParentMainFile) == this) return false;
    return fParentMainFile->CheckCanChange(false, false);
}

void TCustomQuvFile::OnTag(PXMLTag Tag)
{
    TCustomQuvFolder::OnTag(Tag);
}

void TCustomQuvFile::SaveToStream(QIODevice* AStream, bool CheckPermissions)
{
    WriteUtf16(AStream, XMLWriteElement(QStringLiteral("file"), TCustomQuvFolder::GenXMLNode(true),
                                        true, false, false));
    ChildrenToStream(AStream, CheckPermissions);
    WriteUtf16(AStream, XMLWriteElement(QStringLiteral("file"), QString(), false, true, false));
}

// ===================================================================
// TQuvFile, TExtendedFile

TQuvFile::TQuvFile(TQuvMainFile* pMain, TCustomQuvFile* pFile, TCustomQuvData* pData,
                   const QString& nDesc, const QString& nOwner)
    : TCustomQuvFile(QuvDataType::File, pMain, pFile, pData, nDesc, nOwner)
{
}

TQuvFile::~TQuvFile()
{
    StorageShutdown();
}

TExtendedFile::TExtendedFile(TQuvMainFile* pMain, TCustomQuvFile* pFile, TCustomQuvData* pData,
                             const QString& nDesc, const QString& nOwner)
    : TCustomQuvFile(QuvDataType::Extended, pMain, pFile, pData, nDesc, nOwner)
{
}

TExtendedFile::~TExtendedFile()
{
    StorageShutdown();
}
