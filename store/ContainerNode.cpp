/*
 * Implements the folder-like nodes of the phrase tree. A container keeps its children as a doubly
 * linked list (fFirstChild and fLastChild, with fPrevData and fNextData on each child), plus its
 * own AccessLists, cached subtree counts, and display and trigger options. Destruction, counting
 * and depth checks walk the tree with explicit stacks or parent links; searches and option
 * propagation recurse instead. Most setters compare first, apply the value, push it to sub-folders
 * where the option is inherited, and end with DoModified. Count changes travel up through
 * CountsChanged to the main file. Folder and SnippetGroup write a "folder" element that carries
 * the container's own XML followed by its children, and SnippetGroup also keeps a UUID registered
 * with its file.
 */
#include "store/ContainerNode.h"

#include "foundation/Errors.h"
#include "foundation/StringParsing.h"
#include "store/NodeUtils.h"
#include "store/FileNode.h"
#include "store/PhraseRoot.h"
#include "store/Phrase.h"
#include "store/XMLConfigFile.h"

#include <QIODevice>

#include <algorithm>
#include <utility>
#include <vector>


// ===================================================================
// construction

ContainerNode::ContainerNode(NodeTypeId dataType, PhraseRoot* pMain,
                                   FileNode* pFile, DataNode* pData,
                                   const QString& nDesc, const QString& nOwner)
    : TriggerNode(dataType, pMain, pFile, pData, nDesc, nOwner),
      fPermissions(std::make_unique<AccessLists>(nOwner))
{
    fAppVisibility = false;
    // A container under another container sits one level deeper; TakesDepthOf measures moves
    // against kMaxFolderLevel from this level.
    if (pData && pData->IsContainer()) fLevel = static_cast<ContainerNode*>(pData)->Level() + 1;
}

ContainerNode::~ContainerNode()
{
    // The flags go up before any child is removed, so the removals below stay quiet in
    // CountsChanged and in the other code that checks these flags.
    isDestroying = true;
    FreeToolbar();
    fIsClearing = true;
    RemoveTreeNode();
    DestroyChildren();
    fIsClearing = false;
}

void ContainerNode::DestroyChildren()
{
    // The caller's clearing state is saved and restored, so a call made during destruction leaves
    // the flag set.
    const bool wasClearing = fIsClearing;
    fIsClearing = true;
    // Children go in order, each plain folder emptied before it goes, so no
    // destructor meets more than one level below it and the depth of the
    // tree never reaches the call stack. (Files empty themselves in their
    // own destructors.)
    ContainerNode* f = this;
    for (;;) {
        DataNode* c = f->fFirstChild;
        if (!c) {
            if (f == this) break;
            // The parent's first child is now the emptied folder: on the next pass it has no
            // children and DoDeleteChild removes it.
            f = f->ParentFolder(); // its first child is the folder just emptied
            continue;
        }
        const NodeTypeId t = c->DataType();
        // Only plain folders and snippet groups are descended into; any other child, files
        // included, is deleted at once.
        if (t == NodeType::Folder || t == NodeType::TEGroup) {
            auto* sub = static_cast<ContainerNode*>(c);
            if (sub->fFirstChild) {
                // The sub-folder is marked as clearing so that its children's removal does not
                // signal count changes; it is deleted afterwards, so the flag is never reset.
                sub->fIsClearing = true;
                f = sub;
                continue;
            }
        }
        f->DoDeleteChild(c);
    }
    // DoDeleteChild unlinked every child, but the ends are reset here as well, so the list is
    // surely empty on return.
    fFirstChild = fLastChild = nullptr;
    fIsClearing = wasClearing;
}

bool ContainerNode::HasSubFolders() const
{
    for (DataNode* c = fFirstChild; c; c = c->fNextData)
        if (c->IsContainer()) return true;
    return false;
}

// ===================================================================
// counters

void ContainerNode::CountsChanged()
{
    // Stops at the first folder already stale: the folders above it are too.
    for (ContainerNode* f = this; f && f->fCountsKnown; f = f->ParentFolder()) f->fCountsKnown = false;
    // A folder that is emptied as it goes tells nobody: the change that
    // removes it from its own folder does. Nor does a file being read, item
    // by item: it tells once, when it is read (FileNode::ContentLoad).
    if (fIsClearing) return;
    // When this node is the main file it tells itself; otherwise it tells the main file it belongs
    // to.
    PhraseRoot* m = fDataType == NodeType::MainFile ? static_cast<PhraseRoot*>(this) : fParentMainFile;
    // While a file other than the main file is loading, the notice is held back; the file sends
    // one notice when loading ends.
    if (m && !(fParentFile && fParentFile != m && fParentFile->Loading())) m->NoteCountChange();
}

int ContainerNode::FolderCount() const
{
    CountSubtree();
    return fFolderCount;
}

int ContainerNode::TotalCount() const
{
    CountSubtree();
    return fTotalCount;
}

void ContainerNode::CountSubtree() const
{
    // Known counts come straight from the cache: FolderCount and TotalCount do no walk unless a
    // change was signalled.
    if (fCountsKnown) return;
    // Counts the stale folders below, deepest first, without recursion; a
    // folder whose counts are known gives them as they stand.
    struct Frame {
        const ContainerNode* folder;
        const DataNode* next;
    };
    std::vector<Frame> stack{{this, fFirstChild}};
    while (!stack.empty()) {
        // The frame's next child advances before push_back, because push_back can move the frames
        // and leave this reference dangling.
        Frame& top = stack.back();
        if (const DataNode* c = top.next) {
            top.next = c->fNextData;
            // Folders with known counts are not pushed; their cached numbers are used in the sum
            // below.
            if (c->IsContainer() && !static_cast<const ContainerNode*>(c)->fCountsKnown) {
                const auto* sub = static_cast<const ContainerNode*>(c);
                stack.push_back({sub, sub->fFirstChild});
            }
            continue;
        }
        const ContainerNode* f = top.folder;
        stack.pop_back();
        // A folder is counted after all its stale sub-folders. For example, a folder holding one
        // phrase and a sub-folder with two phrases gets total 2 + 2 = 4 and folders 0 + 1 = 1.
        int total = 0, folders = 0;
        for (const DataNode* c = f->fFirstChild; c; c = c->fNextData) {
            ++total;
            if (c->IsContainer()) {
                const auto* sub = static_cast<const ContainerNode*>(c);
                total += sub->fTotalCount;
                folders += sub->fFolderCount + 1;
            }
        }
        f->fTotalCount = total;
        f->fFolderCount = folders;
        f->fCountsKnown = true;
    }
}

bool ContainerNode::TakesDepthOf(const DataNode* Data) const
{
    // A non-container adds no depth and always fits.
    if (!Data || !Data->IsContainer()) return true;
    // The deepest folder below Data, walked without recursion.
    int deepest = 0;
    std::vector<std::pair<const ContainerNode*, int>> open{{static_cast<const ContainerNode*>(Data), 0}};
    while (!open.empty()) {
        const auto [f, below] = open.back();
        open.pop_back();
        deepest = std::max(deepest, below);
        // Stops as soon as one path is too deep. For example, with fLevel 3 and a sub-sub-folder
        // inside Data, the sum is 3 + 1 + 2 = 6 against kMaxFolderLevel.
        if (fLevel + 1 + deepest > kMaxFolderLevel) return false;
        for (const DataNode* c = f->fFirstChild; c; c = c->fNextData)
            if (c->IsContainer()) open.push_back({static_cast<const ContainerNode*>(c), below + 1});
    }
    return fLevel + 1 + deepest <= kMaxFolderLevel;
}

// ===================================================================
// checks

bool ContainerNode::CheckCanChange(bool IgnoreLoad, bool IgnoreFailedLock)
{
    const bool r = TriggerNode::CheckCanChange(IgnoreLoad, IgnoreFailedLock);
    // Forced read-only only narrows what the base check allows; without a parent file the base
    // answer stands.
    if (!r || !fForceReadOnly) return r;
    FileNode* f = fParentFile;
    if (!f) return r;
    const bool loading = f->Loading() || f->IsClearing() || CurrentStoreSettings().MergeTakesStored;
    // A forced read-only file may change only when the caller ignores loading and its file is
    // loading, clearing, or merging from stored data. A folder may change only when the file is
    // loading and the caller does not ignore it.
    if (IsFile()) return IgnoreLoad && loading;
    return loading && !IgnoreLoad;
}

bool ContainerNode::CheckCanMove()
{
    if (!TriggerNode::CheckCanMove()) return false;
    // A container can be moved only if each direct child also allows it.
    for (DataNode* c = fFirstChild; c; c = c->fNextData)
        if (!c->CheckCanMove()) return false;
    return true;
}

bool ContainerNode::CheckCanCopy()
{
    if (!TriggerNode::CheckCanCopy()) return false;
    // Copying follows the same rule as moving: the container and every direct child must allow it.
    for (DataNode* c = fFirstChild; c; c = c->fNextData)
        if (!c->CheckCanCopy()) return false;
    return true;
}

bool ContainerNode::CheckCanSort()
{
    // The same test Sort and the sub-folder sort use, ignoring a failed lock.
    return CheckCanChange(false, true);
}

// ===================================================================
// searching

bool ContainerNode::FindDescription(const QString& ADesc, QList<DataNode*>& AResList)
{
    // Descriptions must match exactly, including case. Results are appended, and the answer is
    // true whenever the list is non-empty, including entries it held before the call.
    if (fDescription == ADesc) AResList << this;
    for (DataNode* c = fFirstChild; c; c = c->fNextData) {
        if (c->IsContainer())
            static_cast<ContainerNode*>(c)->FindDescription(ADesc, AResList);
        else if (c->Description() == ADesc)
            AResList << c;
    }
    return !AResList.isEmpty();
}

ContainerNode* ContainerNode::FindFolder(const QString& ADesc, DataNode* FromData,
                                               bool AllowFiles, bool MustHaveMerge)
{
    // With FromData given, this node itself is not tested; the depth-first search starts at that
    // child and runs to the end of the list.
    if (!FromData && fDescription == ADesc && (AllowFiles || !IsFile()) &&
        (!MustHaveMerge || fDoMerge))
        return this;
    for (DataNode* c = FromData ? FromData : fFirstChild; c; c = c->fNextData)
        if (c->IsContainer())
            if (ContainerNode* r = static_cast<ContainerNode*>(c)->FindFolder(
                    ADesc, nullptr, AllowFiles, MustHaveMerge))
                return r;
    return nullptr;
}

ContainerNode* ContainerNode::FindFolderBack(const QString& ADesc, DataNode* FromData,
                                                   bool Recurse, bool AllowFiles)
{
    // Goes backwards from the last child, or from FromData, and tests each container before
    // looking inside it.
    for (DataNode* c = FromData ? FromData : fLastChild; c; c = c->fPrevData) {
        if (!c->IsContainer()) continue;
        ContainerNode* f = static_cast<ContainerNode*>(c);
        if (f->fDescription == ADesc && (AllowFiles || !f->IsFile())) return f;
        if (Recurse)
            if (ContainerNode* r = f->FindFolderBack(ADesc, nullptr, Recurse, AllowFiles)) return r;
    }
    return nullptr;
}

ContainerNode* ContainerNode::FindAnyFolder() const
{
    for (DataNode* c = fFirstChild; c; c = c->fNextData)
        if (c->IsContainer()) return static_cast<ContainerNode*>(c);
    return nullptr;
}

TextNode* ContainerNode::FindAnyPhrase() const
{
    for (DataNode* c = fFirstChild; c; c = c->fNextData) {
        // Depth-first: a phrase-like child is returned as soon as it is met, even if an earlier
        // sub-folder holds none.
        if (c->IsPhraseLike()) return static_cast<TextNode*>(c);
        if (c->IsContainer())
            if (TextNode* p = static_cast<ContainerNode*>(c)->FindAnyPhrase()) return p;
    }
    return nullptr;
}

Phrase* ContainerNode::FindPhrase(const QString& ADesc, bool) const
{
    // Looks at direct children only, ignores case, and takes no account of the second argument.
    for (DataNode* c = fFirstChild; c; c = c->fNextData)
        if (c->DataType() == NodeType::Phrase &&
            c->Description().compare(ADesc, Qt::CaseInsensitive) == 0)
            return static_cast<Phrase*>(c);
    return nullptr;
}

Phrase* ContainerNode::FindPhraseText(const QString& APlain, const QString& ARTF,
                                             const QString& AHTML) const
{
    for (DataNode* c = fFirstChild; c; c = c->fNextData) {
        if (c->DataType() != NodeType::Phrase) continue;
        Phrase* p = static_cast<Phrase*>(c);
        // The first direct phrase that matches any one of the given non-empty forms wins; with all
        // three empty nothing is found.
        if ((!APlain.isEmpty() && p->PlainText() == APlain) ||
            (!ARTF.isEmpty() && p->RichText() == ARTF) ||
            (!AHTML.isEmpty() && p->HTMLText() == AHTML))
            return p;
    }
    return nullptr;
}

Phrase* ContainerNode::FindInsertPhrase(const QString& AText,
                                               DataNode* IgnoreData) const
{
    for (DataNode* c = fFirstChild; c; c = c->fNextData) {
        // The ignored node is skipped together with its whole subtree.
        if (c == IgnoreData) continue;
        // A positive answer from FindInsertMacro counts as a hit.
        if (c->DataType() == NodeType::Phrase &&
            FindInsertMacro(static_cast<Phrase*>(c)->PlainText(), AText) > 0)
            return static_cast<Phrase*>(c);
        if (c->IsContainer())
            if (Phrase* p = static_cast<ContainerNode*>(c)->FindInsertPhrase(AText, IgnoreData))
                return p;
    }
    return nullptr;
}

TriggerNode* ContainerNode::AutotextWithLength(int MinLength, int MaxLength) const
{
    for (DataNode* c = fFirstChild; c; c = c->fNextData) {
        if (!c->IsTriggerNode()) continue;
        const int L = static_cast<TriggerNode*>(c)->Autotext().size();
        // Both bounds are exclusive: with MinLength 2 and MaxLength 5, autotexts of length 3 or 4
        // qualify.
        if (MinLength < L && L < MaxLength) return static_cast<TriggerNode*>(c);
    }
    return nullptr;
}

DataNode* ContainerNode::BottomChild() const
{
    DataNode* c = fLastChild;
    // The last node in display order: descends through last children while they are non-empty
    // containers; an empty container gives nullptr.
    while (c && c->IsContainer() && static_cast<ContainerNode*>(c)->fLastChild)
        c = static_cast<ContainerNode*>(c)->fLastChild;
    return c;
}

void ContainerNode::GetAllPhraseText(QString& S, bool) const
{
    for (DataNode* c = fFirstChild; c; c = c->fNextData) {
        if (c->IsContainer()) {
            static_cast<ContainerNode*>(c)->GetAllPhraseText(S, false);
        } else if (c->DataType() == NodeType::Phrase) {
            const QString t = static_cast<Phrase*>(c)->PlainText();
            // Phrases that contain both "{#" and "}" are left out. Each kept text is preceded by a
            // CR, so an empty S starts with one.
            if (!(t.contains(QLatin1String("{#")) && t.contains(QLatin1Char('}'))))
                S += QChar(13) + t;
        }
    }
}

// ===================================================================
// sorting

namespace {

QString SortKey(DataNode* d, SortBy field)
{
    switch (field) {
    // Field 0 is the description, 1 the autotext and 2 the phrase text; any other field gives
    // empty keys, which leave the order to the pivot swaps.
    case 0: return d->Description();
    case 1: return d->IsTriggerNode() ? static_cast<TriggerNode*>(d)->Autotext() : QString();
    case 2: return d->IsPhraseLike() ? static_cast<TextNode*>(d)->AsText() : QString();
    default: return QString();
    }
}

int CompareChildren(DataNode* A, DataNode* B, SortBy field, SortMethod mode)
{
    // Containers always come before other items, whatever their keys.
    if (!A->IsContainer() && B->IsContainer()) return 1;
    if (A->IsContainer() && !B->IsContainer()) return -1;
    const QString a = SortKey(A, field), b = SortKey(B, field);
    // Mode 1 compares key lengths only, so "ab" and "zz" tie.
    if (mode == 1) return static_cast<int>(a.size() - b.size());
    return CompareTextInvariant(a, b);
}

void QuickSort(std::vector<DataNode*>& A, int L, int R, SortBy f, SortMethod m)
{
    int I = L, J = R;
    // Hoare partition around the middle element. The pivot stays the same node while elements are
    // swapped, so the inner scans stop at it.
    DataNode* P = A[(L + R) / 2];
    do {
        while (CompareChildren(A[I], P, f, m) < 0) ++I;
        while (CompareChildren(A[J], P, f, m) > 0) --J;
        if (I <= J) {
            std::swap(A[I], A[J]);
            ++I;
            --J;
        }
    } while (I <= J);
    if (L < J) QuickSort(A, L, J, f, m);
    if (I < R) QuickSort(A, I, R, f, m);
}

} // namespace

int ContainerNode::Sort(SortDirection Direction, bool Recurse, SortBy SortField,
                        SortMethod SortMode)
{
    // When the user may not sort this folder, the answer is 1 and nothing is touched.
    if (!CheckCanChange(false, true)) return 1;
    struct Worker {
        // Sorts f's children (and with rec the sub-folders the user may
        // change); answers how many sub-folders the user can see were left
        // as they were.
        static int run(ContainerNode* f, SortDirection d, bool rec, SortBy sf,
                       SortMethod sm)
        {
            int kept = 0;
            std::vector<DataNode*> A;
            A.reserve(f->fChildCount);
            for (DataNode* c = f->fFirstChild; c; c = c->fNextData) {
                if (rec && c->IsContainer()) {
                    auto* sub = static_cast<ContainerNode*>(c);
                    // Sub-folders are sorted before this level; a sub-folder the user may read but
                    // not change is counted as kept.
                    if (sub->CheckCanChange(false, true))
                        kept += run(sub, d, rec, sf, sm);
                    else if (sub->CheckCanRead())
                        ++kept; // one the user cannot see is not counted
                }
                A.push_back(c);
            }
            // With fewer than two children, the links stay as they are.
            if (A.size() < 2) return kept;
            QuickSort(A, 0, static_cast<int>(A.size()) - 1, sf, sm);
            // Descending order reverses the whole result, so containers end up after the other
            // items.
            if (d != 0) std::reverse(A.begin(), A.end());
            const int n = static_cast<int>(A.size());
            // The list is relinked from the array, so every child's neighbour pointers and the
            // folder's ends match the new order.
            for (int i = 0; i < n; ++i) {
                A[i]->fPrevData = i > 0 ? A[i - 1] : nullptr;
                A[i]->fNextData = i + 1 < n ? A[i + 1] : nullptr;
            }
            f->fFirstChild = A.front();
            f->fLastChild = A.back();
            return kept;
        }
    };
    // The sorted children come back into the tree in their new order.
    ShowNode(false);
    const int kept = Worker::run(this, Direction, Recurse, SortField, SortMode);
    CreateTreeNode();
    // The items found under one autotext come in their new order too.
    if (fParentMainFile) fParentMainFile->NoteTriggersChanged();
    DoModified();
    return kept;
}

// ===================================================================
// options

bool ContainerNode::ShowInPopup() const
{
    // The main file always shows; a container shows only if its own flag is set and every
    // container above it shows. For example, a hidden parent hides the child whatever the child's
    // flag is.
    if (fDataType == NodeType::MainFile) return true;
    const ContainerNode* p = ParentFolder();
    return p ? fShowPopupItem && p->ShowInPopup() : fShowPopupItem;
}

void ContainerNode::SetShowInPopup(bool Value)
{
    // The comparison uses the inherited value, not the own flag, so under a hidden parent setting
    // true still stores the flag.
    if (Value == ShowInPopup() || !CheckCanChange(false, true)) return;
    if (fDataType == NodeType::MainFile) return;
    fShowPopupItem = Value;
    DoModified();
}

bool ContainerNode::CanTogglePopup() const
{
    if (fDataType == NodeType::MainFile) return false;
    const ContainerNode* p = ParentFolder();
    // The flag can be toggled only while the parent shows, because otherwise the child is hidden
    // regardless.
    return p ? p->ShowInPopup() : true;
}

bool ContainerNode::ShowInsertMenu() const
{
    return fShowInsertMenu && !fHideInsertMenu && fDataType != NodeType::Extended;
}

void ContainerNode::SetShowInsertMenu(bool Value)
{
    // There is no comparison: the value is pushed down each time. A sub-folder that cannot be
    // changed (ignoring load and failed lock) gets false.
    fShowInsertMenu = Value;
    for (DataNode* c = fFirstChild; c; c = c->fNextData)
        if (c->IsContainer()) {
            ContainerNode* f = static_cast<ContainerNode*>(c);
            f->SetShowInsertMenu(Value && f->CheckCanChange(true, true));
        }
    if (showToolbar) MarkToolbarUpdate();
}

void ContainerNode::SetActive(bool Value)
{
    if (Value == fActive || !CheckCanChange(false, false)) return;
    fActive = Value;
    PhraseRoot* m = fParentMainFile;
    // Updates are batched in the main file. The catch block makes sure EndUpdate runs when an
    // update throws, then rethrows, and DoModified is skipped in that case.
    if (m) m->BeginUpdate();
    try {
        UpdateAutotext();
        UpdateHotkey();
        for (DataNode* c = fFirstChild; c; c = c->fNextData) {
            // Each sub-folder applies its own change check, and one that refuses keeps its state.
            if (c->IsContainer()) static_cast<ContainerNode*>(c)->SetActive(fActive);
            if (c->IsTriggerNode()) {
                static_cast<TriggerNode*>(c)->UpdateAutotext();
                static_cast<TriggerNode*>(c)->UpdateHotkey();
            }
        }
        UpdateTreeNode();
        MarkToolbarUpdate();
    } catch (...) {
        if (m) m->EndUpdate();
        throw;
    }
    if (m) m->EndUpdate();
    DoModified();
}

void ContainerNode::SetAutotextActive(bool Value)
{
    // The same fActive flag as SetActive, but only this node and its direct non-container items
    // are re-registered, with no recursion; nothing is re-registered outside a main file.
    if (Value == fActive || !CheckCanChange(false, false)) return;
    fActive = Value;
    if (fParentMainFile) {
        UpdateAutotext();
        for (DataNode* c = fFirstChild; c; c = c->fNextData)
            if (c->IsTriggerNode() && !c->IsContainer()) static_cast<TriggerNode*>(c)->UpdateAutotext();
    }
    RepaintNode();
    DoModified();
}

void ContainerNode::SetHotkeysActive(bool Value)
{
    if (Value == fActive || !CheckCanChange(false, false)) return;
    fActive = Value;
    if (fParentMainFile) {
        UpdateHotkey();
        for (DataNode* c = fFirstChild; c; c = c->fNextData)
            if (c->IsTriggerNode() && !c->IsContainer()) static_cast<TriggerNode*>(c)->UpdateHotkey();
    }
    RepaintNode();
    DoModified();
}

// Each generated setter ignores an unchanged value; otherwise it stores the value and marks the
// node modified.
#define QUV_FIELD_SETTER(Name, Type, field)          \
    void ContainerNode::Set##Name(Type v)         \
    {                                                \
        if (v == field) return;                      \
        field = v;                                   \
        DoModified();                                \
    }
QUV_FIELD_SETTER(Info, const QString&, fInfo)
QUV_FIELD_SETTER(LeftTextAdd, const QString&, fLeftTextAdd)
QUV_FIELD_SETTER(RightTextAdd, const QString&, fRightTextAdd)
QUV_FIELD_SETTER(ImportOnly, bool, fImportOnly)
QUV_FIELD_SETTER(Optimize, bool, fOptimize)
QUV_FIELD_SETTER(DoMerge, bool, fDoMerge)
QUV_FIELD_SETTER(ForceNoDelete, bool, fForceNoDelete)
#undef QUV_FIELD_SETTER

void ContainerNode::SetSilent(bool v)
{
    if (v == fSilent) return;
    fSilent = v;
    // Marks the file that holds the children as modified, instead of calling DoModified.
    if (FileNode* f = FileForChildren()) f->SetModified(true);
}

void ContainerNode::SetCanExport(bool v)
{
    if (v == fCanExport) return;
    fCanExport = v;
    // Recursion stops at a sub-folder that already holds v, so its own descendants are not
    // visited.
    for (DataNode* c = fFirstChild; c; c = c->fNextData)
        if (c->IsContainer()) static_cast<ContainerNode*>(c)->SetCanExport(v);
    DoModified();
}

void ContainerNode::SetForceReadOnly(bool v)
{
    if (v == fForceReadOnly) return;
    // As with export, a sub-folder that already has the value ends the descent below it.
    fForceReadOnly = v;
    for (DataNode* c = fFirstChild; c; c = c->fNextData)
        if (c->IsContainer()) static_cast<ContainerNode*>(c)->SetForceReadOnly(v);
    ApplyLoadDefaults();
    DoModified();
}

void ContainerNode::SetHideSubitems(bool v)
{
    if (v == fHideSubitems) return;
    fHideSubitems = v;
    RefreshView();
    DoModified();
}

void ContainerNode::SetHideInsertMenu(bool v)
{
    if (v == fHideInsertMenu) return;
    fHideInsertMenu = v;
    RefreshView();
    DoModified();
}

void ContainerNode::SetAccessWritesEnabled(bool v)
{
    // There is no comparison. Turning checks off also reopens the lists, and registrations and
    // visibility below are refreshed either way.
    fPermissions->SetAccessWritesEnabled(v);
    UpdateRegistrationsBelow();
    UpdateReadVisibility();
    RepaintNode();
    DoModified();
}

// ===================================================================
// copying settings and inheritance

void ContainerNode::AssignFolderProps(DataNode* Data)
{
    if (!Data || !Data->IsContainer()) return;
    ContainerNode* f = static_cast<ContainerNode*>(Data);
    // Each setter runs its own checks, so a value may be refused. ShowInPopup copies the source's
    // inherited value, not its own flag.
    SetShowInPopup(f->ShowInPopup());
    SetShowInsertMenu(f->ShowInsertMenu());
    SetActive(f->Active());
    SetInfo(f->fInfo);
    SetColor(f->Color());
    SetImportOnly(f->fImportOnly);
    SetSilent(f->fSilent);
    SetOptimize(f->fOptimize);
    SetDoMerge(f->fDoMerge);
    SetCanExport(f->fCanExport);
    SetForceReadOnly(f->fForceReadOnly);
    SetForceNoDelete(f->fForceNoDelete);
    SetHideSubitems(f->fHideSubitems);
    SetHideInsertMenu(f->fHideInsertMenu);
    DoModified();
}

void ContainerNode::Assign(DataNode* Data)
{
    AssignFolderProps(Data);
    // Extended containers keep their own lists; permissions are copied after the folder options
    // and before the trigger fields.
    if (Data && Data->IsContainer() && fDataType != NodeType::Extended)
        fPermissions->Assign(static_cast<ContainerNode*>(Data)->Permissions());
    TriggerNode::Assign(Data);
    DoModified();
}

void ContainerNode::ApplyParentSettings(DataNode* Item, bool NewItem, bool Apps)
{
    if (!Item || !Item->IsTriggerNode()) return;
    TriggerNode* d = static_cast<TriggerNode*>(Item);
    if (Item->IsContainer()) {
        ContainerNode* f = static_cast<ContainerNode*>(Item);
        // The child takes the parent's lists only when they grant no more than the child's current
        // lists. The change goes through SetPermissions as the main file's user, so that user must
        // be able to write under both the old and the new lists.
        if (fParentMainFile &&
            f->Permissions()->PermissionsEqualOrBelow(fPermissions.get()) == ruOK) {
            const AccessLists* p = fPermissions.get();
            f->SetPermissions(fParentMainFile->UserName(), fParentMainFile->WorkDomain(),
                              fParentMainFile->UserGroups(), p->ReadGroups(), p->WriteGroups(),
                              p->ReadDomains(), p->WriteDomains(), p->ReadUsers(), p->WriteUsers());
            f->SetAccessWritesEnabled(p->AccessWritesEnabled());
        }
        f->SetCanExport(fCanExport);
    }
    // Only new items take the trigger defaults; existing items keep theirs except for the apps
    // below.
    if (NewItem) {
        d->SetLeftAutoCharsMode(LeftAutoCharsMode());
        d->SetRightAutoCharsMode(RightAutoCharsMode());
        d->SetLeftChars(LeftChars());
        d->SetRightChars(RightChars());
        d->SetReplaceAutotext(ReplaceAutotext());
        d->SetRemoveExecChar(RemoveExecChar());
        d->SetAutoPaste(AutoPaste());
        d->SetAllowedApps(AllowedApps());
        d->SetDeclinedApps(DeclinedApps());
        d->SetCaseSensitive(CaseSensitive());
        d->SetTimingType(TimingType());
        d->SetTimingInterval(TimingInterval());
        d->SetTimingEnabled(TimingEnabled());
        if (Item->IsContainer()) {
            ContainerNode* f = static_cast<ContainerNode*>(Item);
            f->SetActive(Active());
            f->SetHideInsertMenu(fHideInsertMenu);
            f->SetHideSubitems(fHideSubitems);
        }
    }
    if (Apps) {
        d->SetAllowedApps(AllowedApps());
        d->SetDeclinedApps(DeclinedApps());
        d->SetAppsEnabled(fAppsEnabled);
    }
}

void ContainerNode::CopyAutotextFieldsTo(TriggerNode* to) const
{
    // The left mode says whether the item is looked up by its autotext or
    // by its expression: a registered item changing between them moves.
    const bool wasRegEx = to->IsRegEx();
    to->fLeftAutoCharsMode = fLeftAutoCharsMode;
    if (to->IsRegEx() != wasRegEx && (to->AutotextRegistered || to->RegExRegistered)) to->ReRegisterLookup();
    to->fRightAutoCharsMode = fRightAutoCharsMode;
    to->CopyOwnChars(*this);
    to->fDoReplace = fDoReplace;
    to->fRemoveChar = fRemoveChar;
    to->fAutoPaste = fAutoPaste;
    to->fCaseSensitive = fCaseSensitive;
    to->fTimingType = fTimingType;
    to->fTimingInterval = fTimingInterval;
    to->fTimingEnabled = fTimingEnabled;
}

void ContainerNode::InheritAutotextOptions(bool Recurse)
{
    for (DataNode* c = fFirstChild; c; c = c->fNextData) {
        // Without Recurse, container children are skipped entirely; with it they take the fields
        // and then pass them on to their own children.
        if (!c->IsTriggerNode() || (c->IsContainer() && !Recurse)) continue;
        CopyAutotextFieldsTo(static_cast<TriggerNode*>(c));
        if (Recurse && c->IsContainer()) static_cast<ContainerNode*>(c)->InheritAutotextOptions(true);
    }
}

void ContainerNode::InheritApps(bool Recurse)
{
    for (DataNode* c = fFirstChild; c; c = c->fNextData) {
        if (!c->IsTriggerNode() || (c->IsContainer() && !Recurse)) continue;
        TriggerNode* d = static_cast<TriggerNode*>(c);
        d->SetAllowedApps(AllowedApps());
        d->SetDeclinedApps(DeclinedApps());
        d->SetAppsEnabled(fAppsEnabled);
        if (Recurse && c->IsContainer()) static_cast<ContainerNode*>(c)->InheritApps(true);
    }
}

void ContainerNode::InheritPermissions()
{
    if (!fParentMainFile) return;
    const AccessLists* p = fPermissions.get();
    for (DataNode* c = fFirstChild; c; c = c->fNextData) {
        if (!c->IsContainer()) continue;
        ContainerNode* f = static_cast<ContainerNode*>(c);
        // Each descendant container takes these lists as the main file's user. If one refuses, its
        // unchanged lists are what its own descendants receive.
        f->SetPermissions(fParentMainFile->UserName(), fParentMainFile->WorkDomain(),
                          fParentMainFile->UserGroups(), p->ReadGroups(), p->WriteGroups(),
                          p->ReadDomains(), p->WriteDomains(), p->ReadUsers(), p->WriteUsers());
        f->SetAccessWritesEnabled(p->AccessWritesEnabled());
        f->InheritPermissions();
    }
}

void ContainerNode::ProcOldInheritance()
{
    for (DataNode* c = fFirstChild; c; c = c->fNextData) {
        if (!c->IsTriggerNode()) continue;
        TriggerNode* d = static_cast<TriggerNode*>(c);
        // Each container's own inherit flags decide what its direct children take: options, apps,
        // and lists (the lists only for containers).
        if (fInheritAO && (!c->IsContainer() || fInheritSubs)) CopyAutotextFieldsTo(d);
        if (fInheritApps && (!c->IsContainer() || fInheritSubApps)) {
            d->SetAllowedApps(AllowedApps());
            d->SetDeclinedApps(DeclinedApps());
            d->SetAppsEnabled(fAppsEnabled);
        }
        if (fInheritPermissions && c->IsContainer() && fParentMainFile) {
            ContainerNode* f = static_cast<ContainerNode*>(c);
            const AccessLists* p = fPermissions.get();
            f->SetPermissions(fParentMainFile->UserName(), fParentMainFile->WorkDomain(),
                              fParentMainFile->UserGroups(), p->ReadGroups(), p->WriteGroups(),
                              p->ReadDomains(), p->WriteDomains(), p->ReadUsers(),
                              p->WriteUsers());
            f->SetAccessWritesEnabled(p->AccessWritesEnabled());
        }
    }
    // The recursion runs after the first pass, so a child applies its own flags to values it has
    // just received from this folder.
    for (DataNode* c = fFirstChild; c; c = c->fNextData)
        if (c->IsContainer()) static_cast<ContainerNode*>(c)->ProcOldInheritance();
}

// ===================================================================
// Folder

Folder::Folder(PhraseRoot* pMain, FileNode* pFile, DataNode* pData,
                       const QString& nDesc, const QString& nOwner)
    : ContainerNode(NodeType::Folder, pMain, pFile, pData, nDesc, nOwner)
{
}

Folder::Folder(NodeTypeId dataType, PhraseRoot* pMain, FileNode* pFile,
                       DataNode* pData, const QString& nDesc, const QString& nOwner)
    : ContainerNode(dataType, pMain, pFile, pData, nDesc, nOwner)
{
}

QString Folder::GenXMLNode(bool IncludePermissions, XMLTextMode mode)
{
    QString out;
    // The container's own XML goes inside the opening folder element, followed by the children,
    // then the closing element.
    XMLAppendElement(out, QStringLiteral("folder"),
                     ContainerNode::GenXMLNode(IncludePermissions, mode), true, false, false);
    out += ChildrenToXML(mode);
    XMLAppendElement(out, QStringLiteral("folder"), QString(), false, true, false);
    return out;
}

void Folder::SaveToStream(QIODevice* AStream, bool CheckPermissions)
{
    // When checking permissions, an unreadable folder writes nothing, not even its children;
    // otherwise the permissions are always included.
    if (CheckPermissions && !CheckCanRead()) return;
    WriteUtf16(AStream, XMLWriteElement(QStringLiteral("folder"),
                                        ContainerNode::GenXMLNode(true), true, false, false));
    ChildrenToStream(AStream, CheckPermissions);
    WriteUtf16(AStream, XMLWriteElement(QStringLiteral("folder"), QString(), false, true, false));
}

// ===================================================================
// SnippetGroup

SnippetGroup::SnippetGroup(PhraseRoot* pMain, FileNode* pFile, DataNode* pData,
                   const QString& nDesc, const QString& nOwner)
    : ContainerNode(NodeType::TEGroup, pMain, pFile, pData, nDesc, nOwner)
{
}

SnippetGroup::~SnippetGroup()
{
    // The UUID registered with the parent file is released when the group goes.
    FileNode::ReleaseSnippetUUID(fUUID, fParentFile, this);
}

QString SnippetGroup::GetUUID()
{
    // Creates and registers a UUID with the parent file when the group has none yet.
    return FileNode::EnsureSnippetUUID(fUUID, fParentFile, this);
}

void SnippetGroup::SetUUID(const QString& Value)
{
    FileNode::SetSnippetUUID(fUUID, Value, fParentFile, this);
}

void SnippetGroup::ResetID(FileNode* ParentFile)
{
    // The old UUID is released before the base reset, which may move the group to another file.
    FileNode::ReleaseSnippetUUID(fUUID, fParentFile, this);
    ContainerNode::ResetID(ParentFile);
}

void SnippetGroup::SaveToStream(QIODevice* AStream, bool CheckPermissions)
{
    if (CheckPermissions && !CheckCanRead()) return;
    WriteUtf16(AStream, XMLWriteElement(QStringLiteral("folder"),
                                        ContainerNode::GenXMLNode(true), true, false, false));
    ChildrenToStream(AStream, CheckPermissions);
    WriteUtf16(AStream, XMLWriteElement(QStringLiteral("folder"), QString(), false, true, false));
}

void SnippetGroup::Assign(DataNode* Data)
{
    ContainerNode::Assign(Data);
    // The extra XML is copied only from another snippet group.
    if (Data && Data->DataType() == NodeType::TEGroup)
        fExtraXML = static_cast<SnippetGroup*>(Data)->fExtraXML;
    DoModified();
}
