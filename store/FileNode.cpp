#include "store/FileNode.h"
#include "store/TextExpanderUtils.h"

#include "store/NodeUtils.h"
#include "store/PhraseRoot.h"

#include <QIODevice>

#include <climits>

// ===================================================================
// FileNode: the node-model side

FileNode::FileNode(NodeTypeId dataType, PhraseRoot* pMain, FileNode* pFile,
                               DataNode* pData, const QString& nDesc, const QString& nOwner)
    : ContainerNode(dataType, pMain, pFile, pData, nDesc, nOwner)
{
    if (IsFileType(dataType)) fParentFile = this;
    if (pMain && static_cast<DataNode*>(pMain) != this) pMain->AddToFileList(this);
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

FileNode::~FileNode()
{
    // A running transfer ends before anything of the file goes (quietly: a
    // stopped upload is only logged and kept as a backup copy).
    isDestroying = true;
    CancelTransfer();
    // Children go while the tables they leave are still alive.
    fIsClearing = true;
    RemoveTreeNode();
    DestroyChildren();
    if (fParentMainFile && static_cast<DataNode*>(fParentMainFile) != this)
        fParentMainFile->RemoveFromFileList(this);
    // The file's own number lives in its own table.
    fID = -1;
}

bool FileNode::RegisterID(int AID, DataNode* Item)
{
    if (AID < 0 || AID == INT_MAX || !Item) return false;
    const auto it = IDs.constFind(AID);
    if (it != IDs.constEnd()) return it.value() == Item;
    IDs.insert(AID, Item);
    if (AID >= fNextID) fNextID = AID + 1;
    return true;
}

void FileNode::UnregisterID(int AID, DataNode* Item)
{
    const auto it = IDs.find(AID);
    if (it != IDs.end() && it.value() == Item) IDs.erase(it);
}

int FileNode::TakeNextID()
{
    if (fNextID < INT_MAX && !IDs.contains(fNextID)) return fNextID;
    // The counter reached the top (a file with a huge number in it): hand
    // out the lowest free number instead of overflowing.
    for (int id = 2; id < INT_MAX; ++id)
        if (!IDs.contains(id)) return id;
    return -1;
}

void FileNode::RegisterUID(const QString& AUID, DataNode* Item)
{
    if (!fHasUIDs || AUID.isEmpty() || !Item) return;
    UIDs.insert(AUID, Item);
}

void FileNode::UnregisterUID(const QString& AUID, DataNode* Item)
{
    const auto it = UIDs.find(AUID);
    if (it != UIDs.end() && it.value() == Item) UIDs.erase(it);
}

QString FileNode::EnsureSnippetUUID(QString& uuid, FileNode* file, DataNode* node)
{
    if (uuid.isEmpty()) {
        uuid = NewSnippetUUID();
        if (file) file->RegisterUID(uuid, node);
    }
    return uuid;
}

void FileNode::SetSnippetUUID(QString& uuid, const QString& Value, FileNode* file, DataNode* node)
{
    if (Value == uuid) return;
    if (file && !uuid.isEmpty()) file->UnregisterUID(uuid, node);
    uuid = Value;
    if (file) file->RegisterUID(uuid, node);
}

void FileNode::ReleaseSnippetUUID(QString& uuid, FileNode* file, DataNode* node)
{
    if (file && !uuid.isEmpty()) file->UnregisterUID(uuid, node);
    uuid.clear();
}

void FileNode::SetModified(bool Value)
{
    if (Value == fModified) return;
    if (Value && (fLoadingFromFile || IsReadOnly() || fFileType == 4)) return;
    fModified = Value;
    if (fParentMainFile && fParentMainFile->OnFileModified) fParentMainFile->OnFileModified(this, Value);
}

bool FileNode::IsMainFile() const
{
    return !fParentMainFile || fParentMainFile->MainFile() == this;
}

bool FileNode::CheckCanMove()
{
    if (!fParentMainFile || static_cast<DataNode*>(fParentMainFile) == this) return false;
    return fParentMainFile->CheckCanChange(false, false);
}

void FileNode::OnTag(PXMLTag Tag)
{
    ContainerNode::OnTag(Tag);
}

void FileNode::SaveToStream(QIODevice* AStream, bool CheckPermissions)
{
    WriteUtf16(AStream, XMLWriteElement(QStringLiteral("file"), ContainerNode::GenXMLNode(true),
                                        true, false, false));
    ChildrenToStream(AStream, CheckPermissions);
    WriteUtf16(AStream, XMLWriteElement(QStringLiteral("file"), QString(), false, true, false));
}

// ===================================================================
// PhraseFile, SpecialPhraseFile

PhraseFile::PhraseFile(PhraseRoot* pMain, FileNode* pFile, DataNode* pData,
                   const QString& nDesc, const QString& nOwner)
    : FileNode(NodeType::File, pMain, pFile, pData, nDesc, nOwner)
{
}

PhraseFile::~PhraseFile()
{
    StorageShutdown();
}

SpecialPhraseFile::SpecialPhraseFile(PhraseRoot* pMain, FileNode* pFile, DataNode* pData,
                             const QString& nDesc, const QString& nOwner)
    : FileNode(NodeType::Extended, pMain, pFile, pData, nDesc, nOwner)
{
}

SpecialPhraseFile::~SpecialPhraseFile()
{
    StorageShutdown();
}
