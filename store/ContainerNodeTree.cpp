/*
 * Keeps a folder's children in a doubly linked list (fFirstChild, fLastChild, fPrevData,
 * fNextData) with the counters fChildCount and fShownChildren, and keeps tree rows, levels, IDs
 * and modification dates in step with that list. New children go through CreateItem and
 * CreateNewChild, then InsertAfter or InsertBefore, which both finish in InsertLinked; Add appends
 * directly. MoveAfter records a pending move through BeginTreeMove, so that Remove keeps the node
 * shown and InsertLinked counts it back in instead of rebuilding its row; the EndMove guard clears
 * the record on every exit. DoModified passes a change up to the owning file.
 */
#include "store/ContainerNode.h"

#include "foundation/Errors.h"
#include "foundation/StringParsing.h"
#include "store/NodeUtils.h"
#include "store/FileNode.h"
#include "store/PhraseRoot.h"
#include "store/Phrase.h"
#include "store/TextExpanderUtils.h"
#include "store/XMLConfigFile.h"

#include <QIODevice>

#include <utility>
#include <vector>


// ===================================================================
// items

FileNode* ContainerNode::FileForChildren()
{
    // A file is the file of its own children; any other folder hands on its parent file.
    return IsFile() ? static_cast<FileNode*>(this) : fParentFile;
}

DataNode* ContainerNode::CreateItem(NodeTypeId dType, const QString& nDesc,
                                             const QString& nOwner)
{
    PhraseRoot* m = fParentMainFile;
    FileNode* f = FileForChildren();
    switch (dType) {
    // A main file can never be made as a child; this throws a translated message.
    case NodeType::MainFile: throw DataException(store::translate(900));
    case NodeType::File: return new PhraseFile(m, f, this, nDesc, nOwner);
    case NodeType::Folder: return new Folder(m, f, this, nDesc, nOwner);
    case NodeType::Phrase: return new Phrase(m, f, this, nDesc, nOwner);
    case NodeType::Variable: return new Variable(m, f, this, nDesc, nOwner);
    case NodeType::Separator: return new Separator(m, f, this, nDesc, nOwner);
    case NodeType::Extended: return new SpecialPhraseFile(m, f, this, nDesc, nOwner);
    case NodeType::TEGroup: return new SnippetGroup(m, f, this, nDesc, nOwner);
    case NodeType::TEData: return new Snippet(m, f, this, nDesc, nOwner);
    // An unknown type yields null, and every caller here treats that as failure.
    default: return nullptr;
    }
}

void ContainerNode::LinkCounters(DataNode*, bool add)
{
    // Only the count changes; the node itself is not used.
    if (add) ++fChildCount;
    else --fChildCount;
    CountsChanged();
}

DataNode* ContainerNode::Add(NodeTypeId dType, const QString& nDesc,
                                      const QString& nOwner, bool IsNew)
{
    // An empty owner becomes the main file's user name; without a main file it stays empty.
    const QString owner =
        nOwner.isEmpty() && fParentMainFile ? fParentMainFile->UserName() : nOwner;
    // At kMaxFolderLevel this folder takes no more container children.
    if (IsContainerType(dType) && fLevel >= kMaxFolderLevel) return nullptr;
    DataNode* item = CreateItem(dType, nDesc, owner);
    if (!item) return nullptr;
    if (item->IsContainer())
        static_cast<ContainerNode*>(item)->fShowInsertMenu = fShowInsertMenu;
    // Add appends at the tail with none of the access, depth or cycle checks that InsertAfter
    // makes.
    item->fPrevData = fLastChild;
    item->fNextData = nullptr;
    if (fLastChild) fLastChild->fNextData = item;
    else fFirstChild = item;
    fLastChild = item;
    ++fChildCount;
    CountsChanged();
    item->CreateTreeNode();
    // Parent settings are applied only to new items.
    if (IsNew) ApplyParentSettings(item, true, true);
    MarkToolbarUpdate();
    DoModified();
    return item;
}

DataNode* ContainerNode::CreateNewChild(NodeTypeId dType, const QString& nDesc,
                                                 const QString& nOwner, bool CheckAccess)
{
    // Extended items skip the change check, and so does a call with CheckAccess false.
    if (CheckAccess && dType != NodeType::Extended && !CheckCanChange(false, true)) return nullptr;
    DataNode* item = CreateItem(dType, nDesc, nOwner);
    if (!item) return nullptr;
    if (item->IsContainer())
        static_cast<ContainerNode*>(item)->fShowInsertMenu = fShowInsertMenu;
    // Folders made during an import keep their own properties.
    if (dType == NodeType::Folder && !CurrentStoreSettings().IsImporting) {
        // A new folder takes this folder's options, but not its name or shortcuts.
        ContainerNode* f = static_cast<ContainerNode*>(item);
        // AssignFolderProps copies the name and shortcuts too, so they are reset afterwards; this
        // order must stay.
        f->AssignFolderProps(this);
        f->fDescription = nDesc;
        f->fAutotext.clear();
        f->fHotkey = 0;
    }
    return item;
}

DataNode* ContainerNode::InsertNew(DataNode* Prev, NodeTypeId dType,
                                            const QString& nDesc, const QString& nOwner,
                                            bool CheckAccess)
{
    DataNode* item = CreateNewChild(dType, nDesc, nOwner, CheckAccess);
    if (!item) return nullptr;
    // The item was never linked, so a failed insert deletes it and the caller gets null.
    if (!InsertAfter(Prev, item, true)) {
        delete item;
        return nullptr;
    }
    return item;
}

DataNode* ContainerNode::InsertNewBefore(DataNode* Next, NodeTypeId dType,
                                                  const QString& nDesc, const QString& nOwner,
                                                  bool CheckAccess)
{
    DataNode* item = CreateNewChild(dType, nDesc, nOwner, CheckAccess);
    if (!item) return nullptr;
    if (!InsertBefore(Next, item, true)) {
        delete item;
        return nullptr;
    }
    return item;
}

bool ContainerNode::InsertAfter(DataNode* Prev, DataNode* Data, bool IsNew)
{
    // Rejects this folder itself and any Data for which IsChildOf holds, then a Data too deep for
    // this folder.
    if (!Data || Data == this || IsChildOf(Data)) return false;
    if (!TakesDepthOf(Data)) return false;
    // Extended items may be inserted without the change right.
    if (!CheckCanChange(false, true) && Data->DataType() != NodeType::Extended) return false;
    // Prev must be a child of this folder; a null Prev inserts at the front. When Prev is the last
    // child, next is null and Data becomes fLastChild.
    if (Prev && Prev->fParentData != this) return false;
    DataNode* next = Prev ? Prev->fNextData : fFirstChild;
    Data->fPrevData = Prev;
    Data->fNextData = next;
    if (Prev) Prev->fNextData = Data;
    else fFirstChild = Data;
    if (next) next->fPrevData = Data;
    else fLastChild = Data;
    InsertLinked(Data, IsNew);
    return true;
}

bool ContainerNode::InsertBefore(DataNode* Next, DataNode* Data, bool IsNew)
{
    if (!Data || Data == this || IsChildOf(Data)) return false;
    if (!TakesDepthOf(Data)) return false;
    if (!CheckCanChange(false, true) && Data->DataType() != NodeType::Extended) return false;
    // Next must be a child of this folder; a null Next appends at the end.
    if (Next && Next->fParentData != this) return false;
    DataNode* prev = Next ? Next->fPrevData : fLastChild;
    Data->fPrevData = prev;
    Data->fNextData = Next;
    if (Next) Next->fPrevData = Data;
    else fLastChild = Data;
    if (prev) prev->fNextData = Data;
    else fFirstChild = Data;
    InsertLinked(Data, IsNew);
    return true;
}

void ContainerNode::InsertLinked(DataNode* Data, bool IsNew)
{
    LinkCounters(Data, true);
    if (Data->IsContainer())
        static_cast<ContainerNode*>(Data)->fShowInsertMenu = fShowInsertMenu;
    FileNode* file = FileForChildren();
    // An item that comes from another file leaves that file's tables.
    if (!Data->IsFile() && Data->fParentFile != file) Data->ResetID(file);
    Data->fParentData = this;
    // A moved node arrives shown.
    if (Data->fShown) {
        ++fShownChildren;
        RowsChanged();
        // RowsChanged never gives a folder an epoch of 0, so a node at 0 matches no folder's
        // epoch.
        Data->fRowEpoch = 0;
    }
    // Trigger nodes take parent settings, with IsNew given for both flags.
    if (Data->IsTriggerNode()) ApplyParentSettings(Data, IsNew, IsNew);
    Data->SetLinks(Data->fPrevData, Data->fNextData, this, file, true);
    if (!Data->fShown) Data->CreateTreeNode();
    if (Data->IsTriggerNode() && !Data->IsContainer()) {
        static_cast<TriggerNode*>(Data)->UpdateHotkey();
        static_cast<TriggerNode*>(Data)->UpdateAutotext();
    }
    if (fParentMainFile) fParentMainFile->NoteTriggersChanged();
    MarkToolbarUpdate();
    DoModified();
}

DataNode* ContainerNode::Remove(DataNode* Data)
{
    if (!Data || Data->fParentData != this) return nullptr;
    // Out of the folder is out of the tree, unless it is being moved.
    if (!fParentMainFile || fParentMainFile->PendingMove().Node != Data) Data->RemoveTreeNode();
    else if (Data->fShown) {
        --fShownChildren;
        RowsChanged();
        Data->fRowEpoch = 0;
    }
    if (Data->fPrevData) Data->fPrevData->fNextData = Data->fNextData;
    else fFirstChild = Data->fNextData;
    if (Data->fNextData) Data->fNextData->fPrevData = Data->fPrevData;
    else fLastChild = Data->fPrevData;
    // Only the sibling links are cleared; fParentData still names this folder.
    Data->fPrevData = Data->fNextData = nullptr;
    LinkCounters(Data, false);
    if (fParentMainFile) fParentMainFile->NoteTriggersChanged();
    MarkToolbarUpdate();
    DoModified();
    return Data;
}

bool ContainerNode::MoveAfter(DataNode* Prev, DataNode* Data)
{
    // A move is refused onto itself, into a folder that IsChildOf reports, and after itself.
    if (!Data || Data == this || IsChildOf(Data) || Prev == Data) return false;
    if (Prev && Prev->fParentData != this) return false;
    ContainerNode* from = Data->ParentFolder();
    if (!from || Data->fParentData != from) return false;
    BeginTreeMove(Prev, Data);
    // The guard clears the pending move on every return, but only while the move still names Data.
    struct EndMove {
        PhraseRoot* m;
        DataNode* d;
        ~EndMove()
        {
            if (m && m->PendingMove().Node == d) m->PendingMove() = {};
        }
    } endMove{fParentMainFile, Data};
    if (!from->Remove(Data)) return false;
    if (InsertAfter(Prev, Data, false)) return true;
    // Put it back where it can live: the end of its old folder.
    from->InsertAfter(from->fLastChild, Data, false);
    return false;
}

void ContainerNode::BeginTreeMove(DataNode* Prev, DataNode* Data)
{
    // A node not in the tree needs no move record.
    if (!Data->fShown || !fParentMainFile) return;
    // Under a hidden folder, or into a file that trims itself while it takes
    // the node: out of the tree now, back in when shown there.
    if (!fShown || fDataType == NodeType::Extended ||
        (!CheckCanChange(false, true) && Data->DataType() != NodeType::Extended)) {
        Data->RemoveTreeNode();
        return;
    }
    PhraseRoot::TreeMove& move = fParentMainFile->PendingMove();
    move.Node = Data;
    move.Announced = false;
    PhraseRoot* m = ObservedMain();
    if (!m) return;
    DataNode* fromParent = Data->fParentData;
    const int fromRow = Data->TreeRow();
    // The destination row counts the old shape, the node itself included.
    int toRow = 0;
    if (Prev)
        for (DataNode* c = fFirstChild; c; c = c->fNextData) {
            if (c->fShown) ++toRow;
            if (c == Prev) break;
        }
    // A move that leaves the row as it is announces nothing; e.g. a node at row 3 moved after its
    // row-2 neighbour gives toRow 3.
    if (fromParent == this && (toRow == fromRow || toRow == fromRow + 1)) return;
    move.Announced = true;
    m->NotifyObservers([=, this](store::IStoreObserver* o) {
        o->nodeAboutToBeMoved(Data, fromParent, fromRow, this, toRow);
    });
}

void ContainerNode::DeleteChild(DataNode* Data)
{
    if (!Data || Data->fParentData != this) return;
    // Only DeleteChild marks the folder modified; DoDeleteChild does not.
    DoDeleteChild(Data);
    DoModified();
}

void ContainerNode::DoDeleteChild(DataNode* Data)
{
    // Out of the tree while its row still counts.
    Data->RemoveTreeNode();
    if (Data->fPrevData) Data->fPrevData->fNextData = Data->fNextData;
    else fFirstChild = Data->fNextData;
    if (Data->fNextData) Data->fNextData->fPrevData = Data->fPrevData;
    else fLastChild = Data->fPrevData;
    delete Data;
    --fChildCount;
    CountsChanged();
    MarkToolbarUpdate();
}

void ContainerNode::Clear()
{
    DataNode* c = fFirstChild;
    while (c) {
        // The next link is read before DeleteChild frees c.
        DataNode* next = c->fNextData;
        DeleteChild(c);
        c = next;
    }
    fFirstChild = fLastChild = nullptr;
}

bool ContainerNode::Delete(bool OnlyFromMemory)
{
    // The toolbar is closed and the layout saved only for a real delete, not one that is only from
    // memory.
    if (!OnlyFromMemory && showToolbar) {
        CloseToolbar();
        SaveDesktopLayout();
    }
    return DataNode::Delete(OnlyFromMemory);
}

// ===================================================================
// links and tree entries

void ContainerNode::UpdateLevel()
{
    const ContainerNode* p = ParentFolder();
    const int level = p ? p->fLevel + 1 : 0;
    // An unchanged level stops the walk down.
    if (level == fLevel) return;
    fLevel = level;
    for (DataNode* c = fFirstChild; c; c = c->fNextData)
        if (c->IsContainer()) static_cast<ContainerNode*>(c)->UpdateLevel();
}

void ContainerNode::SetLinks(DataNode* Prev, DataNode* Next, DataNode* Parent,
                                FileNode* ParentFile, bool MoveNode)
{
    // The old file is kept before DataNode::SetLinks replaces fParentFile, so a change of file can
    // be detected.
    FileNode* oldFile = fParentFile;
    fParentData = Parent;
    // The new parent must be set first, because UpdateLevel reads it.
    UpdateLevel();
    DataNode::SetLinks(Prev, Next, Parent, ParentFile, MoveNode);
    // A folder that moved to another file gives its children new IDs; a file keeps its own.
    if (!IsFile() && oldFile != fParentFile)
        for (DataNode* c = fFirstChild; c; c = c->fNextData) c->ResetID(fParentFile);
}

void ContainerNode::ResetID(FileNode* ParentFile)
{
    DataNode::ResetID(ParentFile);
    FileNode* f = FileForChildren();
    for (DataNode* c = fFirstChild; c; c = c->fNextData) c->ResetID(f);
}

void ContainerNode::CreateTreeNode()
{
    DataNode::CreateTreeNode();
    if (!fShown) return;
    // The flag is set only while the children are being shown.
    fShowingChildren = true;
    for (DataNode* c = fFirstChild; c; c = c->fNextData) c->ShowNode(true);
    fShowingChildren = false;
}

void ContainerNode::RemoveTreeNode()
{
    // Below a folder that is not shown nothing is.
    if (!fShown) return;
    TreeRemoval removal(this);
    // Children leave the tree before the folder itself does.
    for (DataNode* c = fFirstChild; c; c = c->fNextData) c->ShowNode(false);
    DataNode::RemoveTreeNode();
}

void ContainerNode::RowsChanged()
{
    // The epoch wraps past 0 to 1, so 0 stays free.
    if (++fRowEpoch == 0) fRowEpoch = 1;
}

DataNode* ContainerNode::TreeChild(int Row) const
{
    // Rows count shown children only; e.g. with shown, hidden and shown children, Row 1 is the
    // third child.
    if (Row < 0 || Row >= fShownChildren) return nullptr;
    for (DataNode* c = fFirstChild; c; c = c->fNextData)
        if (c->fShown && Row-- == 0) return c;
    return nullptr;
}

void ContainerNode::RefreshSubtreeNodes()
{
    PhraseRoot* tree = ObservedMain();
    if (!tree) return;
    // begin and end enclose the walk; endUpdate is sent on an exception too, and the exception is
    // thrown again.
    tree->NotifyObservers([](store::IStoreObserver* o) { o->beginUpdate(); });
    struct Walk {
        static void run(ContainerNode* f)
        {
            for (DataNode* c = f->FirstChild(); c; c = c->NextData()) {
                // Folders are only walked into; only the items that are not folders are updated.
                if (c->IsContainer()) run(static_cast<ContainerNode*>(c));
                else c->UpdateTreeNode();
            }
        }
    };
    try {
        Walk::run(this);
    } catch (...) {
        tree->NotifyObservers([](store::IStoreObserver* o) { o->endUpdate(); });
        throw;
    }
    tree->NotifyObservers([](store::IStoreObserver* o) { o->endUpdate(); });
    RepaintNode();
}

void ContainerNode::DoModified()
{
    TriggerNode::DoModified();
    // The folders up to the file take the change's date; while the file
    // loads or clears, or a merge runs, no date changes, so the walk up
    // stops here and a load costs the same at any depth.
    if (IsFile() || !fParentData || CurrentStoreSettings().MergeRunning || FileLoadingOrClearing()) return;
    // Every folder up to the file takes this folder's new date in one walk
    // (the same file, so the same rules); the file then marks itself.
    const bool dated = fParentFile && fParentFile->FileLocation() != 4;
    DataNode* p = fParentData;
    // The walk stops at the first file, and only that file is marked; when no file is found,
    // nothing more happens.
    for (; p && !p->IsFile(); p = p->fParentData)
        if (dated) p->fModDate = fModDate;
    if (p) p->DoModified();
}
