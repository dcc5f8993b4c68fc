/*
 * Keeps each folder's doubly linked child list (first, last, prev/next links and the child count)
 * and keeps the tree view in step with it. It creates typed child items, inserts them before or
 * after a sibling, removes, moves and deletes them, and updates levels, IDs and modification
 * dates. A move records a pending move in the main file before Remove, so Remove keeps the node
 * shown and InsertAfter relinks it without rebuilding. fShownChildren counts shown children and is
 * what TreeChild rows index into.
 */
#include "store/QuvFolder.h"

#include "foundation/QuvExceptions.h"
#include "foundation/StrParseU.h"
#include "store/QuvDataUtils.h"
#include "store/QuvFile.h"
#include "store/QuvMainFile.h"
#include "store/QuvPhrase.h"
#include "store/TextExpanderUtils.h"
#include "store/XMLConfigFile.h"

#include <QIODevice>

#include <utility>
#include <vector>


// ===================================================================
// items

TCustomQuvFile* TCustomQuvFolder::FileForChildren()
{
    // A file is the file for its own children. Any other folder passes on its parent file.
    return IsFile() ? static_cast<TCustomQuvFile*>(this) : fParentFile;
}

TCustomQuvData* TCustomQuvFolder::CreateItem(TQuvDataType dType, const QString& nDesc,
                                             const QString& nOwner)
{
    TQuvMainFile* m = fParentMainFile;
    TCustomQuvFile* f = FileForChildren();
    switch (dType) {
    // A main file can never be a child, so asking for one throws. An unknown type gives nullptr.
    case QuvDataType::MainFile: throw EQuvDataError(store::translate(900));
    case QuvDataType::File: return new TQuvFile(m, f, this, nDesc, nOwner);
    case QuvDataType::Folder: return new TQuvFolder(m, f, this, nDesc, nOwner);
    case QuvDataType::Phrase: return new TQuvPhrase(m, f, this, nDesc, nOwner);
    case QuvDataType::Variable: return new TQuvVariable(m, f, this, nDesc, nOwner);
    case QuvDataType::Separator: return new TQuvSeparator(m, f, this, nDesc, nOwner);
    case QuvDataType::Extended: return new TExtendedFile(m, f, this, nDesc, nOwner);
    case QuvDataType::TEGroup: return new TTEGroup(m, f, this, nDesc, nOwner);
    case QuvDataType::TEData: return new TTEData(m, f, this, nDesc, nOwner);
    default: return nullptr;
    }
}

void TCustomQuvFolder::LinkCounters(TCustomQuvData*, bool add)
{
    // The child argument is not used; only the count changes.
    if (add) ++fChildCount;
    else --fChildCount;
    CountsChanged();
}

TCustomQuvData* TCustomQuvFolder::Add(TQuvDataType dType, const QString& nDesc,
                                      const QString& nOwner, bool IsNew)
{
    // An empty owner falls back to the main file's user name, but only when a main file exists.
    const QString owner =
        nOwner.isEmpty() && fParentMainFile ? fParentMainFile->UserName() : nOwner;
    // Containers are refused at kMaxFolderLevel or deeper, before anything is created.
    if (IsContainerType(dType) && fLevel >= kMaxFolderLevel) return nullptr;
    TCustomQuvData* item = CreateItem(dType, nDesc, owner);
    if (!item) return nullptr;
    if (item->IsContainer())
        static_cast<TCustomQuvFolder*>(item)->fShowInsertMenu = fShowInsertMenu;
    // The new item is appended after the current last child.
    item->fPrevData = fLastChild;
    item->fNextData = nullptr;
    if (fLastChild) fLastChild->fNextData = item;
    else fFirstChild = item;
    fLastChild = item;
    ++fChildCount;
    CountsChanged();
    item->CreateTreeNode();
    // Only new items take the parent's settings.
    if (IsNew) ApplyParentSettings(item, true, true);
    MarkToolbarUpdate();
    DoModified();
    return item;
}

TCustomQuvData* TCustomQuvFolder::CreateNewChild(TQuvDataType dType, const QString& nDesc,
                                                 const QString& nOwner, bool CheckAccess)
{
    // Extended items skip the access check. The item is returned unlinked, so the caller must
    // insert it or delete it.
    if (CheckAccess && dType != QuvDataType::Extended && !CheckCanChange(false, true)) return nullptr;
    TCustomQuvData* item = CreateItem(dType, nDesc, nOwner);
    if (!item) return nullptr;
    if (item->IsContainer())
        static_cast<TCustomQuvFolder*>(item)->fShowInsertMenu = fShowInsertMenu;
    // During import the folder keeps its own defaults instead of copying this folder's properties.
    if (dType == QuvDataType::Folder && !QuvSettings().IsImporting) {
        // A new folder takes this folder's options, but not its name or shortcuts.
        TCustomQuvFolder* f = static_cast<TCustomQuvFolder*>(item);
        f->AssignFolderProps(this);
        f->fDescription = nDesc;
        f->fAutotext.clear();
        f->fHotkey = 0;
    }
    return item;
}

TCustomQuvData* TCustomQuvFolder::InsertNew(TCustomQuvData* Prev, TQuvDataType dType,
                                            const QString& nDesc, const QString& nOwner,
                                            bool CheckAccess)
{
    TCustomQuvData* item = CreateNewChild(dType, nDesc, nOwner, CheckAccess);
    if (!item) return nullptr;
    // If linking fails, the unlinked item is deleted here and the caller only sees nullptr.
    if (!InsertAfter(Prev, item, true)) {
        delete item;
        return nullptr;
    }
    return item;
}

TCustomQuvData* TCustomQuvFolder::InsertNewBefore(TCustomQuvData* Next, TQuvDataType dType,
                                                  const QString& nDesc, const QString& nOwner,
                                                  bool CheckAccess)
{
    TCustomQuvData* item = CreateNewChild(dType, nDesc, nOwner, CheckAccess);
    if (!item) return nullptr;
    if (!InsertBefore(Next, item, true)) {
        delete item;
        return nullptr;
    }
    return item;
}

bool TCustomQuvFolder::InsertAfter(TCustomQuvData* Prev, TCustomQuvData* Data, bool IsNew)
{
    // Refuses a null item, this folder itself, or an item for which IsChildOf(Data) holds. The
    // depth and access checks follow; Extended items pass the access check regardless.
    if (!Data || Data == this || IsChildOf(Data)) return false;
    if (!TakesDepthOf(Data)) return false;
    if (!CheckCanChange(false, true) && Data->DataType() != QuvDataType::Extended) return false;
    if (Prev && Prev->fParentData != this) return false;
    // A null Prev means the item goes to the front, before the old first child.
    TCustomQuvData* next = Prev ? Prev->fNextData : fFirstChild;
    Data->fPrevData = Prev;
    Data->fNextData = next;
    if (Prev) Prev->fNextData = Data;
    else fFirstChild = Data;
    if (next) next->fPrevData = Data;
    else fLastChild = Data;
    InsertLinked(Data, IsNew);
    return true;
}

bool TCustomQuvFolder::InsertBefore(TCustomQuvData* Next, TCustomQuvData* Data, bool IsNew)
{
    if (!Data || Data == this || IsChildOf(Data)) return false;
    if (!TakesDepthOf(Data)) return false;
    if (!CheckCanChange(false, true) && Data->DataType() != QuvDataType::Extended) return false;
    if (Next && Next->fParentData != this) return false;
    // A null Next means the item is appended, after the old last child.
    TCustomQuvData* prev = Next ? Next->fPrevData : fLastChild;
    Data->fPrevData = prev;
    Data->fNextData = Next;
    if (Next) Next->fPrevData = Data;
    else fLastChild = Data;
    if (prev) prev->fNextData = Data;
    else fFirstChild = Data;
    InsertLinked(Data, IsNew);
    return true;
}

void TCustomQuvFolder::InsertLinked(TCustomQuvData* Data, bool IsNew)
{
    // The count is updated before SetLinks and the tree node work, so row counts already include
    // the item.
    LinkCounters(Data, true);
    if (Data->IsContainer())
        static_cast<TCustomQuvFolder*>(Data)->fShowInsertMenu = fShowInsertMenu;
    TCustomQuvFile* file = FileForChildren();
    // An item that comes from another file leaves that file's tables.
    if (!Data->IsFile() && Data->fParentFile != file) Data->ResetID(file);
    Data->fParentData = this;
    // A moved node arrives shown.
    if (Data->fShown) ++fShownChildren;
    if (Data->IsQuvData()) ApplyParentSettings(Data, IsNew, IsNew);
    Data->SetLinks(Data->fPrevData, Data->fNextData, this, file, true);
    // Only an item that is not shown gets a fresh node; a moved node keeps its own.
    if (!Data->fShown) Data->CreateTreeNode();
    if (Data->IsQuvData() && !Data->IsContainer()) {
        static_cast<TQuvData*>(Data)->UpdateHotkey();
        static_cast<TQuvData*>(Data)->UpdateAutotext();
    }
    MarkToolbarUpdate();
    DoModified();
}

TCustomQuvData* TCustomQuvFolder::Remove(TCustomQuvData* Data)
{
    // The item is unlinked but not deleted; the caller owns the returned pointer.
    if (!Data || Data->fParentData != this) return nullptr;
    // Out of the folder is out of the tree, unless it is being moved.
    if (!fParentMainFile || fParentMainFile->PendingMove().Node != Data) Data->RemoveTreeNode();
    else if (Data->fShown) --fShownChildren;
    if (Data->fPrevData) Data->fPrevData->fNextData = Data->fNextData;
    else fFirstChild = Data->fNextData;
    if (Data->fNextData) Data->fNextData->fPrevData = Data->fPrevData;
    else fLastChild = Data->fPrevData;
    Data->fPrevData = Data->fNextData = nullptr;
    LinkCounters(Data, false);
    MarkToolbarUpdate();
    DoModified();
    return Data;
}

bool TCustomQuvFolder::MoveAfter(TCustomQuvData* Prev, TCustomQuvData* Data)
{
    if (!Data || Data == this || IsChildOf(Data) || Prev == Data) return false;
    if (Prev && Prev->fParentData != this) return false;
    TCustomQuvFolder* from = Data->ParentFolder();
    if (!from || Data->fParentData != from) return false;
    // The move is announced before Remove, so its rows are taken from the old shape.
    BeginTreeMove(Prev, Data);
    // The guard clears the pending move on every return path, including an exception, but only
    // while it still names Data.
    struct EndMove {
        TQuvMainFile* m;
        TCustomQuvData* d;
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

void TCustomQuvFolder::BeginTreeMove(TCustomQuvData* Prev, TCustomQuvData* Data)
{
    // An item that is not shown has no row to move.
    if (!Data->fShown || !fParentMainFile) return;
    // Under a hidden folder, or into a file that trims itself while it takes
    // the node: out of the tree now, back in when shown there.
    if (!fShown || fDataType == QuvDataType::Extended ||
        (!CheckCanChange(false, true) && Data->DataType() != QuvDataType::Extended)) {
        Data->RemoveTreeNode();
        return;
    }
    TQuvMainFile::TreeMove& move = fParentMainFile->PendingMove();
    move.Node = Data;
    move.Announced = false;
    TQuvMainFile* m = ObservedMain();
    if (!m) return;
    TCustomQuvData* fromParent = Data->fParentData;
    const int fromRow = Data->TreeRow();
    // The destination row counts the old shape, the node itself included.
    int toRow = 0;
    // toRow counts shown children up to and including Prev. Example: with A, B and C shown and
    // Prev = B, toRow is 2.
    if (Prev)
        for (TCustomQuvData* c = fFirstChild; c; c = c->fNextData) {
            if (c->fShown) ++toRow;
            if (c == Prev) break;
        }
    // Moving within the same folder to its own row or the row after it leaves the order unchanged.
    // Example: B (row 1) after A gives toRow 1, so nothing is announced and Announced stays false.
    if (fromParent == this && (toRow == fromRow || toRow == fromRow + 1)) return;
    move.Announced = true;
    // Observers hear of the move before any links change.
    m->NotifyObservers([=, this](store::IStoreObserver* o) {
        o->nodeAboutToBeMoved(Data, fromParent, fromRow, this, toRow);
    });
}

void TCustomQuvFolder::DeleteChild(TCustomQuvData* Data)
{
    if (!Data || Data->fParentData != this) return;
    // DoDeleteChild does not mark modified, so this wrapper does.
    DoDeleteChild(Data);
    DoModified();
}

void TCustomQuvFolder::DoDeleteChild(TCustomQuvData* Data)
{
    // Out of the tree while its row still counts.
    Data->RemoveTreeNode();
    // The item is unlinked before delete, so neighbours never point at freed memory.
    if (Data->fPrevData) Data->fPrevData->fNextData = Data->fNextData;
    else fFirstChild = Data->fNextData;
    if (Data->fNextData) Data->fNextData->fPrevData = Data->fPrevData;
    else fLastChild = Data->fPrevData;
    delete Data;
    --fChildCount;
    CountsChanged();
    MarkToolbarUpdate();
}

void TCustomQuvFolder::Clear()
{
    TCustomQuvData* c = fFirstChild;
    while (c) {
        // The next link is saved before the child is deleted.
        TCustomQuvData* next = c->fNextData;
        DeleteChild(c);
        c = next;
    }
    fFirstChild = fLastChild = nullptr;
}

bool TCustomQuvFolder::Delete(bool OnlyFromMemory)
{
    // The toolbar is closed and the layout saved only when the item is really deleted, not when it
    // only leaves memory.
    if (!OnlyFromMemory && showToolbar) {
        CloseToolbar();
        SaveDesktopLayout();
    }
    return TCustomQuvData::Delete(OnlyFromMemory);
}

// ===================================================================
// links and tree entries

void TCustomQuvFolder::UpdateLevel()
{
    const TCustomQuvFolder* p = ParentFolder();
    // A folder with no parent folder is level 0; any other is its parent's level plus 1. The walk
    // into child folders stops as soon as a level is unchanged.
    const int level = p ? p->fLevel + 1 : 0;
    if (level == fLevel) return;
    fLevel = level;
    for (TCustomQuvData* c = fFirstChild; c; c = c->fNextData)
        if (c->IsContainer()) static_cast<TCustomQuvFolder*>(c)->UpdateLevel();
}

void TCustomQuvFolder::SetLinks(TCustomQuvData* Prev, TCustomQuvData* Next, TCustomQuvData* Parent,
                                TCustomQuvFile* ParentFile, bool MoveNode)
{
    // The old file is kept so it can be compared after the base SetLinks updates fParentFile.
    TCustomQuvFile* oldFile = fParentFile;
    fParentData = Parent;
    // fParentData is set first, so UpdateLevel reads the new parent.
    UpdateLevel();
    TCustomQuvData::SetLinks(Prev, Next, Parent, ParentFile, MoveNode);
    // A file's children belong to the file itself, so only non-file folders reset their children's
    // IDs on a file change.
    if (!IsFile() && oldFile != fParentFile)
        for (TCustomQuvData* c = fFirstChild; c; c = c->fNextData) c->ResetID(fParentFile);
}

void TCustomQuvFolder::ResetID(TCustomQuvFile* ParentFile)
{
    TCustomQuvData::ResetID(ParentFile);
    // Children of a file get IDs from that file; children of a plain folder get IDs from its
    // parent file.
    TCustomQuvFile* f = FileForChildren();
    for (TCustomQuvData* c = fFirstChild; c; c = c->fNextData) c->ResetID(f);
}

void TCustomQuvFolder::CreateTreeNode()
{
    TCustomQuvData::CreateTreeNode();
    if (!fShown) return;
    // Children show only once this folder is shown.
    for (TCustomQuvData* c = fFirstChild; c; c = c->fNextData) c->ShowNode(true);
}

void TCustomQuvFolder::RemoveTreeNode()
{
    // Below a folder that is not shown nothing is.
    if (!fShown) return;
    // Held for the whole removal; the children are hidden before this folder's own node.
    TTreeRemoval removal(this);
    for (TCustomQuvData* c = fFirstChild; c; c = c->fNextData) c->ShowNode(false);
    TCustomQuvData::RemoveTreeNode();
}

TCustomQuvData* TCustomQuvFolder::TreeChild(int Row) const
{
    // Row indexes shown children only. Example: with A shown, B hidden and C shown, row 1 is C.
    if (Row < 0 || Row >= fShownChildren) return nullptr;
    for (TCustomQuvData* c = fFirstChild; c; c = c->fNextData)
        if (c->fShown && Row-- == 0) return c;
    return nullptr;
}

void TCustomQuvFolder::RefreshSubtreeNodes()
{
    TQuvMainFile* tree = ObservedMain();
    if (!tree) return;
    // beginUpdate and endUpdate stay paired even if the walk throws.
    tree->NotifyObservers([](store::IStoreObserver* o) { o->beginUpdate(); });
    struct Walk {
        static void run(TCustomQuvFolder* f)
        {
            for (TCustomQuvData* c = f->FirstChild(); c; c = c->NextData()) {
                // Only leaf nodes are updated; this folder itself is repainted once the walk ends.
                if (c->IsContainer()) run(static_cast<TCustomQuvFolder*>(c));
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

void TCustomQuvFolder::DoModified()
{
    TQuvData::DoModified();
    // The folders up to the file take the change's date; while the file
    // loads or clears, or a merge runs, no date changes, so the walk up
    // stops here and a load costs the same at any depth.
    if (IsFile() || !fParentData || QuvSettings().MergeRunning || FileLoadingOrClearing()) return;
    // Every folder up to the file takes this folder's new date in one walk
    // (the same file, so the same rules); the file then marks itself.
    const bool dated = fParentFile && fParentFile->QuvFileType() != 4;
    TCustomQuvData* p = fParentData;
    for (; p && !p->IsFile(); p = p->fParentData)
        if (dated) p->fModDate = fModDate;
    // The walk stops at the first file above, which marks itself modified. If no file is reached,
    // nothing more happens.
    if (p) p->DoModified();
}
