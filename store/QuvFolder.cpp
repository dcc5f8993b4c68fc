/*
 * Keeps a folder's children as a doubly linked list and runs teardown, cached subtree counts,
 * permission checks, searches, sorting and option propagation over that tree. Counts are cached
 * per folder: CountsChanged marks them stale upward, and FolderCount or TotalCount recomputes them
 * lazily through CountSubtree. Teardown, counting and the depth check walk the tree with explicit
 * stacks or parent links, while most searches, option setters and inheritance recurse into
 * container children. Most setters call DoModified only when a value changes, and several push
 * their value into every subfolder. TQuvFolder and TTEGroup write their XML under a "folder"
 * element, and TTEGroup manages its UUID through the parent file.
 */
#include "store/QuvFolder.h"

#include "foundation/QuvExceptions.h"
#include "foundation/StrParseU.h"
#include "store/QuvDataUtils.h"
#include "store/QuvFile.h"
#include "store/QuvMainFile.h"
#include "store/QuvPhrase.h"
#include "store/XMLConfigFile.h"

#include <QIODevice>

#include <algorithm>
#include <utility>
#include <vector>


// ===================================================================
// construction

TCustomQuvFolder::TCustomQuvFolder(TQuvDataType dataType, TQuvMainFile* pMain,
                                   TCustomQuvFile* pFile, TCustomQuvData* pData,
                                   const QString& nDesc, const QString& nOwner)
    : TQuvData(dataType, pMain, pFile, pData, nDesc, nOwner),
      fPermissions(std::make_unique<TQuvPermissions>(nOwner))
{
    // A folder inside a container sits one level deeper than it. A folder without a container
    // parent keeps the default level.
    fAppVisibility = false;
    if (pData && pData->IsContainer()) fLevel = static_cast<TCustomQuvFolder*>(pData)->Level() + 1;
}

TCustomQuvFolder::~TCustomQuvFolder()
{
    // fIsClearing is set before the children go, so their removal stops CountsChanged before it
    // reaches the main file.
    isDestroying = true;
    FreeToolbar();
    fIsClearing = true;
    RemoveTreeNode();
    DestroyChildren();
    fIsClearing = false;
}

void TCustomQuvFolder::DestroyChildren()
{
    // The flag is saved and restored, so the method works both from the destructor, which already
    // set it, and on its own.
    const bool wasClearing = fIsClearing;
    fIsClearing = true;
    // Children go in order, each plain folder emptied before it goes, so no
    // destructor meets more than one level below it and the depth of the
    // tree never reaches the call stack. (Files empty themselves in their
    // own destructors.)
    TCustomQuvFolder* f = this;
    for (;;) {
        TCustomQuvData* c = f->fFirstChild;
        if (!c) {
            if (f == this) break;
            f = f->ParentFolder(); // its first child is the folder just emptied
            continue;
        }
        const TQuvDataType t = c->DataType();
        // Only plain folders and TE groups are descended into. Files and leaves are deleted
        // directly.
        if (t == QuvDataType::Folder || t == QuvDataType::TEGroup) {
            auto* sub = static_cast<TCustomQuvFolder*>(c);
            if (sub->fFirstChild) {
                // A subfolder is marked as clearing before its own children go.
                sub->fIsClearing = true;
                f = sub;
                continue;
            }
        }
        // The loop relies on DoDeleteChild unlinking c so that fFirstChild moves on to the next
        // child.
        f->DoDeleteChild(c);
    }
    fFirstChild = fLastChild = nullptr;
    fIsClearing = wasClearing;
}

bool TCustomQuvFolder::HasSubFolders() const
{
    // Looks only at direct children.
    for (TCustomQuvData* c = fFirstChild; c; c = c->fNextData)
        if (c->IsContainer()) return true;
    return false;
}

// ===================================================================
// counters

void TCustomQuvFolder::CountsChanged()
{
    // Stops at the first folder already stale: the folders above it are too.
    for (TCustomQuvFolder* f = this; f && f->fCountsKnown; f = f->ParentFolder()) f->fCountsKnown = false;
    // A folder that is emptied as it goes tells nobody: the change that
    // removes it from its own folder does.
    if (fIsClearing) return;
    // The main file reports to itself; every other folder reports to its parent main file.
    TQuvMainFile* m = fDataType == QuvDataType::MainFile ? static_cast<TQuvMainFile*>(this) : fParentMainFile;
    if (m) m->NoteCountChange();
}

int TCustomQuvFolder::FolderCount() const
{
    CountSubtree();
    return fFolderCount;
}

int TCustomQuvFolder::TotalCount() const
{
    CountSubtree();
    return fTotalCount;
}

void TCustomQuvFolder::CountSubtree() const
{
    // Nothing is recomputed while the cached counts are valid.
    if (fCountsKnown) return;
    // Counts the stale folders below, deepest first, without recursion; a
    // folder whose counts are known gives them as they stand.
    struct Frame {
        const TCustomQuvFolder* folder;
        const TCustomQuvData* next;
    };
    // Each frame holds a folder and the next child to visit. A folder's totals are summed only
    // after every stale subfolder below it is done. For a folder with one phrase and a stale
    // subfolder holding two phrases, the subfolder gets total 2 and folders 0, and the folder gets
    // total 1 + 1 + 2 = 4 and folders 1.
    std::vector<Frame> stack{{this, fFirstChild}};
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (const TCustomQuvData* c = top.next) {
            top.next = c->fNextData;
            // Subfolders with known counts are not visited; their cached values are used as they
            // stand.
            if (c->IsContainer() && !static_cast<const TCustomQuvFolder*>(c)->fCountsKnown) {
                const auto* sub = static_cast<const TCustomQuvFolder*>(c);
                stack.push_back({sub, sub->fFirstChild});
            }
            continue;
        }
        const TCustomQuvFolder* f = top.folder;
        stack.pop_back();
        int total = 0, folders = 0;
        for (const TCustomQuvData* c = f->fFirstChild; c; c = c->fNextData) {
            ++total;
            if (c->IsContainer()) {
                const auto* sub = static_cast<const TCustomQuvFolder*>(c);
                total += sub->fTotalCount;
                folders += sub->fFolderCount + 1;
            }
        }
        f->fTotalCount = total;
        f->fFolderCount = folders;
        f->fCountsKnown = true;
    }
}

bool TCustomQuvFolder::TakesDepthOf(const TCustomQuvData* Data) const
{
    // Tells whether Data, placed as a child here, keeps every folder within kMaxFolderLevel.
    // Non-containers always fit. At level 3, a Data with a chain of 2 subfolders needs 3 + 1 + 2 =
    // 6 to be at most kMaxFolderLevel.
    if (!Data || !Data->IsContainer()) return true;
    // The deepest folder below Data, walked without recursion.
    int deepest = 0;
    std::vector<std::pair<const TCustomQuvFolder*, int>> open{{static_cast<const TCustomQuvFolder*>(Data), 0}};
    while (!open.empty()) {
        const auto [f, below] = open.back();
        open.pop_back();
        deepest = std::max(deepest, below);
        // Returns false as soon as any path is too deep, without walking the rest.
        if (fLevel + 1 + deepest > kMaxFolderLevel) return false;
        for (const TCustomQuvData* c = f->fFirstChild; c; c = c->fNextData)
            if (c->IsContainer()) open.push_back({static_cast<const TCustomQuvFolder*>(c), below + 1});
    }
    return fLevel + 1 + deepest <= kMaxFolderLevel;
}

// ===================================================================
// checks

bool TCustomQuvFolder::CheckCanChange(bool IgnoreLoad, bool IgnoreFailedLock)
{
    const bool r = TQuvData::CheckCanChange(IgnoreLoad, IgnoreFailedLock);
    // The base check decides first. Only when it allows the change and the folder is forced
    // read-only is it narrowed: a file may change only with IgnoreLoad while its file loads or
    // clears, and a folder only while loading or clearing without IgnoreLoad.
    if (!r || !fForceReadOnly) return r;
    TCustomQuvFile* f = fParentFile;
    if (!f) return r;
    const bool loading = f->Loading() || f->IsClearing();
    if (IsFile()) return IgnoreLoad && loading;
    return loading && !IgnoreLoad;
}

bool TCustomQuvFolder::CheckCanMove()
{
    if (!TQuvData::CheckCanMove()) return false;
    // Every direct child must allow the move as well.
    for (TCustomQuvData* c = fFirstChild; c; c = c->fNextData)
        if (!c->CheckCanMove()) return false;
    return true;
}

bool TCustomQuvFolder::CheckCanCopy()
{
    if (!TQuvData::CheckCanCopy()) return false;
    for (TCustomQuvData* c = fFirstChild; c; c = c->fNextData)
        if (!c->CheckCanCopy()) return false;
    return true;
}

bool TCustomQuvFolder::CheckCanSort()
{
    // Sorting counts as a change that ignores a failed lock.
    return CheckCanChange(false, true);
}

// ===================================================================
// searching

bool TCustomQuvFolder::FindDescription(const QString& ADesc, QList<TCustomQuvData*>& AResList)
{
    // Matches are exact and case-sensitive, and the folder itself is included. The result reports
    // a non-empty list, which counts entries the caller put there before the call.
    if (fDescription == ADesc) AResList << this;
    for (TCustomQuvData* c = fFirstChild; c; c = c->fNextData) {
        if (c->IsContainer())
            static_cast<TCustomQuvFolder*>(c)->FindDescription(ADesc, AResList);
        else if (c->Description() == ADesc)
            AResList << c;
    }
    return !AResList.isEmpty();
}

TCustomQuvFolder* TCustomQuvFolder::FindFolder(const QString& ADesc, TCustomQuvData* FromData,
                                               bool AllowFiles, bool MustHaveMerge)
{
    // With FromData, the folder's own name is not checked and the scan starts at FromData among
    // its children. The first match in depth-first order wins, and MustHaveMerge also requires
    // fDoMerge.
    if (!FromData && fDescription == ADesc && (AllowFiles || !IsFile()) &&
        (!MustHaveMerge || fDoMerge))
        return this;
    for (TCustomQuvData* c = FromData ? FromData : fFirstChild; c; c = c->fNextData)
        if (c->IsContainer())
            if (TCustomQuvFolder* r = static_cast<TCustomQuvFolder*>(c)->FindFolder(
                    ADesc, nullptr, AllowFiles, MustHaveMerge))
                return r;
    return nullptr;
}

TCustomQuvFolder* TCustomQuvFolder::FindFolderBack(const QString& ADesc, TCustomQuvData* FromData,
                                                   bool Recurse, bool AllowFiles)
{
    // Scans backwards over containers only, checking a folder's own name before searching inside
    // it.
    for (TCustomQuvData* c = FromData ? FromData : fLastChild; c; c = c->fPrevData) {
        if (!c->IsContainer()) continue;
        TCustomQuvFolder* f = static_cast<TCustomQuvFolder*>(c);
        if (f->fDescription == ADesc && (AllowFiles || !f->IsFile())) return f;
        if (Recurse)
            if (TCustomQuvFolder* r = f->FindFolderBack(ADesc, nullptr, Recurse, AllowFiles)) return r;
    }
    return nullptr;
}

TCustomQuvFolder* TCustomQuvFolder::FindAnyFolder() const
{
    for (TCustomQuvData* c = fFirstChild; c; c = c->fNextData)
        if (c->IsContainer()) return static_cast<TCustomQuvFolder*>(c);
    return nullptr;
}

TCustomQuvPhrase* TCustomQuvFolder::FindAnyPhrase() const
{
    // Returns the first phrase-like item in depth-first order.
    for (TCustomQuvData* c = fFirstChild; c; c = c->fNextData) {
        if (c->IsPhraseLike()) return static_cast<TCustomQuvPhrase*>(c);
        if (c->IsContainer())
            if (TCustomQuvPhrase* p = static_cast<TCustomQuvFolder*>(c)->FindAnyPhrase()) return p;
    }
    return nullptr;
}

TQuvPhrase* TCustomQuvFolder::FindPhrase(const QString& ADesc, bool) const
{
    // Searches direct children only, case-insensitively.
    for (TCustomQuvData* c = fFirstChild; c; c = c->fNextData)
        if (c->DataType() == QuvDataType::Phrase &&
            c->Description().compare(ADesc, Qt::CaseInsensitive) == 0)
            return static_cast<TQuvPhrase*>(c);
    return nullptr;
}

TQuvPhrase* TCustomQuvFolder::FindPhraseText(const QString& APlain, const QString& ARTF,
                                             const QString& AHTML) const
{
    for (TCustomQuvData* c = fFirstChild; c; c = c->fNextData) {
        if (c->DataType() != QuvDataType::Phrase) continue;
        TQuvPhrase* p = static_cast<TQuvPhrase*>(c);
        // Searches direct children only. Any non-empty format that matches exactly is enough;
        // empty arguments are ignored.
        if ((!APlain.isEmpty() && p->PlainText() == APlain) ||
            (!ARTF.isEmpty() && p->RichText() == ARTF) ||
            (!AHTML.isEmpty() && p->HTMLText() == AHTML))
            return p;
    }
    return nullptr;
}

TQuvPhrase* TCustomQuvFolder::FindInsertPhrase(const QString& AText,
                                               TCustomQuvData* IgnoreData) const
{
    for (TCustomQuvData* c = fFirstChild; c; c = c->fNextData) {
        // Skipping IgnoreData also skips its subtree when it is a container.
        if (c == IgnoreData) continue;
        if (c->DataType() == QuvDataType::Phrase &&
            FindInsertMacro(static_cast<TQuvPhrase*>(c)->PlainText(), AText) > 0)
            return static_cast<TQuvPhrase*>(c);
        if (c->IsContainer())
            if (TQuvPhrase* p = static_cast<TCustomQuvFolder*>(c)->FindInsertPhrase(AText, IgnoreData))
                return p;
    }
    return nullptr;
}

TQuvData* TCustomQuvFolder::AutotextWithLength(int MinLength, int MaxLength) const
{
    for (TCustomQuvData* c = fFirstChild; c; c = c->fNextData) {
        if (!c->IsQuvData()) continue;
        const int L = static_cast<TQuvData*>(c)->Autotext().size();
        // Both bounds are strict, so MinLength 2 and MaxLength 5 match lengths 3 and 4 only. Only
        // direct children are checked.
        if (MinLength < L && L < MaxLength) return static_cast<TQuvData*>(c);
    }
    return nullptr;
}

TCustomQuvData* TCustomQuvFolder::BottomChild() const
{
    TCustomQuvData* c = fLastChild;
    // Follows last children down to the last item in display order. An empty container is returned
    // itself.
    while (c && c->IsContainer() && static_cast<TCustomQuvFolder*>(c)->fLastChild)
        c = static_cast<TCustomQuvFolder*>(c)->fLastChild;
    return c;
}

void TCustomQuvFolder::GetAllPhraseText(QString& S, bool) const
{
    for (TCustomQuvData* c = fFirstChild; c; c = c->fNextData) {
        if (c->IsContainer()) {
            static_cast<TCustomQuvFolder*>(c)->GetAllPhraseText(S, false);
        } else if (c->DataType() == QuvDataType::Phrase) {
            const QString t = static_cast<TQuvPhrase*>(c)->PlainText();
            // Each phrase is appended after a carriage return, except those containing both "{#"
            // and "}" anywhere.
            if (!(t.contains(QLatin1String("{#")) && t.contains(QLatin1Char('}'))))
                S += QChar(13) + t;
        }
    }
}

// ===================================================================
// sorting

namespace {

QString SortKey(TCustomQuvData* d, TQuvSortField field)
{
    switch (field) {
    // Items that lack the chosen field get an empty key.
    case 0: return d->Description();
    case 1: return d->IsQuvData() ? static_cast<TQuvData*>(d)->Autotext() : QString();
    case 2: return d->IsPhraseLike() ? static_cast<TCustomQuvPhrase*>(d)->AsText() : QString();
    default: return QString();
    }
}

int CompareChildren(TCustomQuvData* A, TCustomQuvData* B, TQuvSortField field, TQuvSortMode mode)
{
    // Containers always come before non-containers, whatever the field. Mode 1 compares length
    // only, so "abc" against "de" gives 1.
    if (!A->IsContainer() && B->IsContainer()) return 1;
    if (A->IsContainer() && !B->IsContainer()) return -1;
    const QString a = SortKey(A, field), b = SortKey(B, field);
    if (mode == 1) return static_cast<int>(a.size() - b.size());
    return CompareTextInvariant(a, b);
}

void QuickSort(std::vector<TCustomQuvData*>& A, int L, int R, TQuvSortField f, TQuvSortMode m)
{
    // Quicksort with the middle element as pivot. It is not stable, so items with equal keys may
    // change their relative order.
    int I = L, J = R;
    TCustomQuvData* P = A[(L + R) / 2];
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

void TCustomQuvFolder::Sort(TQuvSortDirection Direction, bool Recurse, TQuvSortField SortField,
                            TQuvSortMode SortMode)
{
    // Nothing is sorted unless the folder may change.
    if (!CheckCanChange(false, true)) return;
    struct Worker {
        static void run(TCustomQuvFolder* f, TQuvSortDirection d, bool rec, TQuvSortField sf,
                        TQuvSortMode sm)
        {
            std::vector<TCustomQuvData*> A;
            A.reserve(f->fChildCount);
            for (TCustomQuvData* c = f->fFirstChild; c; c = c->fNextData) {
                // With Recurse, each subfolder is sorted while its parent's children are
                // collected.
                if (rec && c->IsContainer()) run(static_cast<TCustomQuvFolder*>(c), d, rec, sf, sm);
                A.push_back(c);
            }
            if (A.size() < 2) return;
            QuickSort(A, 0, static_cast<int>(A.size()) - 1, sf, sm);
            // A non-zero direction reverses the whole result, so containers then come last.
            if (d != 0) std::reverse(A.begin(), A.end());
            const int n = static_cast<int>(A.size());
            for (int i = 0; i < n; ++i) {
                // The prev and next links are rebuilt from the sorted array and the first and last
                // pointers reset.
                A[i]->fPrevData = i > 0 ? A[i - 1] : nullptr;
                A[i]->fNextData = i + 1 < n ? A[i + 1] : nullptr;
            }
            f->fFirstChild = A.front();
            f->fLastChild = A.back();
        }
    };
    // The sorted children come back into the tree in their new order.
    ShowNode(false);
    Worker::run(this, Direction, Recurse, SortField, SortMode);
    CreateTreeNode();
    DoModified();
}

// ===================================================================
// options

bool TCustomQuvFolder::ShowInPopup() const
{
    // An item shows only when its own flag and that of every ancestor are set; the main file
    // always shows. When a parent hides, every folder below it hides regardless of its own flag.
    if (fDataType == QuvDataType::MainFile) return true;
    const TCustomQuvFolder* p = ParentFolder();
    return p ? fShowPopupItem && p->ShowInPopup() : fShowPopupItem;
}

void TCustomQuvFolder::SetShowInPopup(bool Value)
{
    // The check uses the effective value, so under a hidden parent, setting false returns early
    // and the own flag is kept. The main file never changes.
    if (Value == ShowInPopup() || !CheckCanChange(false, true)) return;
    if (fDataType == QuvDataType::MainFile) return;
    fShowPopupItem = Value;
    DoModified();
}

bool TCustomQuvFolder::CanTogglePopup() const
{
    // A folder can be toggled only while its parent shows in the popup.
    if (fDataType == QuvDataType::MainFile) return false;
    const TCustomQuvFolder* p = ParentFolder();
    return p ? p->ShowInPopup() : true;
}

bool TCustomQuvFolder::ShowInsertMenu() const
{
    // Extended files never show an insert menu.
    return fShowInsertMenu && !fHideInsertMenu && fDataType != QuvDataType::Extended;
}

void TCustomQuvFolder::SetShowInsertMenu(bool Value)
{
    fShowInsertMenu = Value;
    for (TCustomQuvData* c = fFirstChild; c; c = c->fNextData)
        if (c->IsContainer()) {
            TCustomQuvFolder* f = static_cast<TCustomQuvFolder*>(c);
            // A subfolder gets Value only when it may change, ignoring load state and failed
            // locks. It then passes the result on to its own children.
            f->SetShowInsertMenu(Value && f->CheckCanChange(true, true));
        }
    if (showToolbar) MarkToolbarUpdate();
}

void TCustomQuvFolder::SetActive(bool Value)
{
    // Main file updates are batched. EndUpdate also runs on an exception before it is rethrown.
    if (Value == fActive || !CheckCanChange(false, false)) return;
    fActive = Value;
    TQuvMainFile* m = fParentMainFile;
    if (m) m->BeginUpdate();
    try {
        UpdateAutotext();
        UpdateHotkey();
        for (TCustomQuvData* c = fFirstChild; c; c = c->fNextData) {
            // Subfolders receive the new state recursively through SetActive and its checks.
            if (c->IsContainer()) static_cast<TCustomQuvFolder*>(c)->SetActive(fActive);
            if (c->IsQuvData()) {
                static_cast<TQuvData*>(c)->UpdateAutotext();
                static_cast<TQuvData*>(c)->UpdateHotkey();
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

void TCustomQuvFolder::SetAutotextActive(bool Value)
{
    // Shares fActive with SetActive but refreshes only the autotext of direct non-container
    // children, without recursing. SetHotkeysActive below does the same for hotkeys.
    if (Value == fActive || !CheckCanChange(false, false)) return;
    fActive = Value;
    if (fParentMainFile) {
        UpdateAutotext();
        for (TCustomQuvData* c = fFirstChild; c; c = c->fNextData)
            if (c->IsQuvData() && !c->IsContainer()) static_cast<TQuvData*>(c)->UpdateAutotext();
    }
    RepaintNode();
    DoModified();
}

void TCustomQuvFolder::SetHotkeysActive(bool Value)
{
    if (Value == fActive || !CheckCanChange(false, false)) return;
    fActive = Value;
    if (fParentMainFile) {
        UpdateHotkey();
        for (TCustomQuvData* c = fFirstChild; c; c = c->fNextData)
            if (c->IsQuvData() && !c->IsContainer()) static_cast<TQuvData*>(c)->UpdateHotkey();
    }
    RepaintNode();
    DoModified();
}

// Defines setters that compare, assign and mark modified only on a change.
#define QUV_FIELD_SETTER(Name, Type, field)          \
    void TCustomQuvFolder::Set##Name(Type v)         \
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

void TCustomQuvFolder::SetSilent(bool v)
{
    if (v == fSilent) return;
    fSilent = v;
    // Marks the owning file modified instead of calling DoModified.
    if (TCustomQuvFile* f = FileForChildren()) f->SetModified(true);
}

void TCustomQuvFolder::SetCanExport(bool v)
{
    if (v == fCanExport) return;
    fCanExport = v;
    // A subfolder that already holds v returns at once, so its own children are not visited.
    // SetForceReadOnly below recurses the same way.
    for (TCustomQuvData* c = fFirstChild; c; c = c->fNextData)
        if (c->IsContainer()) static_cast<TCustomQuvFolder*>(c)->SetCanExport(v);
    DoModified();
}

void TCustomQuvFolder::SetForceReadOnly(bool v)
{
    if (v == fForceReadOnly) return;
    fForceReadOnly = v;
    for (TCustomQuvData* c = fFirstChild; c; c = c->fNextData)
        if (c->IsContainer()) static_cast<TCustomQuvFolder*>(c)->SetForceReadOnly(v);
    // Load defaults are applied again after the read-only state changes.
    ApplyLoadDefaults();
    DoModified();
}

void TCustomQuvFolder::SetHideSubitems(bool v)
{
    if (v == fHideSubitems) return;
    fHideSubitems = v;
    RefreshView();
    DoModified();
}

void TCustomQuvFolder::SetHideInsertMenu(bool v)
{
    if (v == fHideInsertMenu) return;
    fHideInsertMenu = v;
    RefreshView();
    DoModified();
}

void TCustomQuvFolder::SetAccessWritesEnabled(bool v)
{
    // Always marks modified, with no equality check.
    fPermissions->SetAccessWritesEnabled(v);
    RepaintNode();
    DoModified();
}

// ===================================================================
// copying settings and inheritance

void TCustomQuvFolder::AssignFolderProps(TCustomQuvData* Data)
{
    if (!Data || !Data->IsContainer()) return;
    TCustomQuvFolder* f = static_cast<TCustomQuvFolder*>(Data);
    // Copies through the setters, so every change passes their checks; SetShowInPopup and
    // SetActive may refuse one.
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

void TCustomQuvFolder::Assign(TCustomQuvData* Data)
{
    AssignFolderProps(Data);
    // Permissions are copied after the folder properties and before the base Assign. Extended
    // files are left out.
    if (Data && Data->IsContainer() && fDataType != QuvDataType::Extended)
        fPermissions->Assign(static_cast<TCustomQuvFolder*>(Data)->Permissions());
    TQuvData::Assign(Data);
    DoModified();
}

void TCustomQuvFolder::ApplyParentSettings(TCustomQuvData* Item, bool NewItem, bool Apps)
{
    if (!Item || !Item->IsQuvData()) return;
    TQuvData* d = static_cast<TQuvData*>(Item);
    if (Item->IsContainer()) {
        TCustomQuvFolder* f = static_cast<TCustomQuvFolder*>(Item);
        // Permissions are pushed only when the item's are equal to or below this folder's and a
        // main file supplies the user identity. CanExport is always pushed.
        if (fParentMainFile &&
            f->Permissions()->PermissionsEqualOrBelow(fPermissions.get()) == ruOK) {
            const TQuvPermissions* p = fPermissions.get();
            f->SetPermissions(fParentMainFile->UserName(), fParentMainFile->WorkDomain(),
                              fParentMainFile->UserGroups(), p->ReadGroups(), p->WriteGroups(),
                              p->ReadDomains(), p->WriteDomains(), p->ReadUsers(), p->WriteUsers());
            f->SetAccessWritesEnabled(p->AccessWritesEnabled());
        }
        f->SetCanExport(fCanExport);
    }
    // New items take all autotext, app and timing settings; new containers also take the active
    // state and both visibility flags.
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
            TCustomQuvFolder* f = static_cast<TCustomQuvFolder*>(Item);
            f->SetActive(Active());
            f->SetHideInsertMenu(fHideInsertMenu);
            f->SetHideSubitems(fHideSubitems);
        }
    }
    // Apps copies the app lists and the enabled flag whether or not the item is new.
    if (Apps) {
        d->SetAllowedApps(AllowedApps());
        d->SetDeclinedApps(DeclinedApps());
        d->SetAppsEnabled(fAppsEnabled);
    }
}

void TCustomQuvFolder::CopyAutotextFieldsTo(TQuvData* to) const
{
    // Writes the fields directly rather than through setters, so there is no DoModified or
    // autotext update.
    to->fLeftAutoCharsMode = fLeftAutoCharsMode;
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

void TCustomQuvFolder::InheritAutotextOptions(bool Recurse)
{
    for (TCustomQuvData* c = fFirstChild; c; c = c->fNextData) {
        // Without Recurse, only non-container children are covered. With it, a subfolder gets the
        // values and then passes them to its own children.
        if (!c->IsQuvData() || (c->IsContainer() && !Recurse)) continue;
        CopyAutotextFieldsTo(static_cast<TQuvData*>(c));
        if (Recurse && c->IsContainer()) static_cast<TCustomQuvFolder*>(c)->InheritAutotextOptions(true);
    }
}

void TCustomQuvFolder::InheritApps(bool Recurse)
{
    for (TCustomQuvData* c = fFirstChild; c; c = c->fNextData) {
        if (!c->IsQuvData() || (c->IsContainer() && !Recurse)) continue;
        TQuvData* d = static_cast<TQuvData*>(c);
        d->SetAllowedApps(AllowedApps());
        d->SetDeclinedApps(DeclinedApps());
        d->SetAppsEnabled(fAppsEnabled);
        if (Recurse && c->IsContainer()) static_cast<TCustomQuvFolder*>(c)->InheritApps(true);
    }
}

void TCustomQuvFolder::InheritPermissions()
{
    // Always recursive over containers, and it needs the main file for the user identity.
    if (!fParentMainFile) return;
    const TQuvPermissions* p = fPermissions.get();
    for (TCustomQuvData* c = fFirstChild; c; c = c->fNextData) {
        if (!c->IsContainer()) continue;
        TCustomQuvFolder* f = static_cast<TCustomQuvFolder*>(c);
        f->SetPermissions(fParentMainFile->UserName(), fParentMainFile->WorkDomain(),
                          fParentMainFile->UserGroups(), p->ReadGroups(), p->WriteGroups(),
                          p->ReadDomains(), p->WriteDomains(), p->ReadUsers(), p->WriteUsers());
        f->SetAccessWritesEnabled(p->AccessWritesEnabled());
        f->InheritPermissions();
    }
}

void TCustomQuvFolder::ProcOldInheritance()
{
    for (TCustomQuvData* c = fFirstChild; c; c = c->fNextData) {
        if (!c->IsQuvData()) continue;
        TQuvData* d = static_cast<TQuvData*>(c);
        // The inheritance flags decide what goes to leaves and what also goes to subfolders.
        if (fInheritAO && (!c->IsContainer() || fInheritSubs)) CopyAutotextFieldsTo(d);
        if (fInheritApps && (!c->IsContainer() || fInheritSubApps)) {
            d->SetAllowedApps(AllowedApps());
            d->SetDeclinedApps(DeclinedApps());
            d->SetAppsEnabled(fAppsEnabled);
        }
        if (fInheritPermissions && c->IsContainer() && fParentMainFile) {
            TCustomQuvFolder* f = static_cast<TCustomQuvFolder*>(c);
            const TQuvPermissions* p = fPermissions.get();
            f->SetPermissions(fParentMainFile->UserName(), fParentMainFile->WorkDomain(),
                              fParentMainFile->UserGroups(), p->ReadGroups(), p->WriteGroups(),
                              p->ReadDomains(), p->WriteDomains(), p->ReadUsers(),
                              p->WriteUsers());
            f->SetAccessWritesEnabled(p->AccessWritesEnabled());
        }
    }
    // The second pass runs after all direct children are updated, so each subfolder's own
    // inheritance starts from the values just copied into it.
    for (TCustomQuvData* c = fFirstChild; c; c = c->fNextData)
        if (c->IsContainer()) static_cast<TCustomQuvFolder*>(c)->ProcOldInheritance();
}

// ===================================================================
// TQuvFolder

TQuvFolder::TQuvFolder(TQuvMainFile* pMain, TCustomQuvFile* pFile, TCustomQuvData* pData,
                       const QString& nDesc, const QString& nOwner)
    : TCustomQuvFolder(QuvDataType::Folder, pMain, pFile, pData, nDesc, nOwner)
{
}

TQuvFolder::TQuvFolder(TQuvDataType dataType, TQuvMainFile* pMain, TCustomQuvFile* pFile,
                       TCustomQuvData* pData, const QString& nDesc, const QString& nOwner)
    : TCustomQuvFolder(dataType, pMain, pFile, pData, nDesc, nOwner)
{
}

QString TQuvFolder::GenXMLNode(bool IncludePermissions, TXMLTextMode mode)
{
    QString out;
    // The base node text goes inside the opening folder element, followed by the children and the
    // closing element.
    XMLAppendElement(out, QStringLiteral("folder"),
                     TCustomQuvFolder::GenXMLNode(IncludePermissions, mode), true, false, false);
    out += ChildrenToXML(mode);
    XMLAppendElement(out, QStringLiteral("folder"), QString(), false, true, false);
    return out;
}

void TQuvFolder::SaveToStream(QIODevice* AStream, bool CheckPermissions)
{
    // When permissions are checked, a folder that may not change is skipped along with all its
    // children.
    if (CheckPermissions && !CheckCanChange(false, true)) return;
    WriteUtf16(AStream, XMLWriteElement(QStringLiteral("folder"),
                                        TCustomQuvFolder::GenXMLNode(true), true, false, false));
    ChildrenToStream(AStream, CheckPermissions);
    WriteUtf16(AStream, XMLWriteElement(QStringLiteral("folder"), QString(), false, true, false));
}

// ===================================================================
// TTEGroup

TTEGroup::TTEGroup(TQuvMainFile* pMain, TCustomQuvFile* pFile, TCustomQuvData* pData,
                   const QString& nDesc, const QString& nOwner)
    : TCustomQuvFolder(QuvDataType::TEGroup, pMain, pFile, pData, nDesc, nOwner)
{
}

TTEGroup::~TTEGroup()
{
    // The UUID is released with the parent file when the group is destroyed.
    TCustomQuvFile::ReleaseSnippetUUID(fUUID, fParentFile, this);
}

QString TTEGroup::GetUUID()
{
    // Has the parent file supply a UUID when the group has none yet.
    return TCustomQuvFile::EnsureSnippetUUID(fUUID, fParentFile, this);
}

void TTEGroup::SetUUID(const QString& Value)
{
    TCustomQuvFile::SetSnippetUUID(fUUID, Value, fParentFile, this);
}

void TTEGroup::ResetID(TCustomQuvFile* ParentFile)
{
    // The current UUID is released before the base reset runs.
    TCustomQuvFile::ReleaseSnippetUUID(fUUID, fParentFile, this);
    TCustomQuvFolder::ResetID(ParentFile);
}

void TTEGroup::SaveToStream(QIODevice* AStream, bool CheckPermissions)
{
    // Writes the same "folder" element as TQuvFolder.
    if (CheckPermissions && !CheckCanChange(false, true)) return;
    WriteUtf16(AStream, XMLWriteElement(QStringLiteral("folder"),
                                        TCustomQuvFolder::GenXMLNode(true), true, false, false));
    ChildrenToStream(AStream, CheckPermissions);
    WriteUtf16(AStream, XMLWriteElement(QStringLiteral("folder"), QString(), false, true, false));
}

void TTEGroup::Assign(TCustomQuvData* Data)
{
    TCustomQuvFolder::Assign(Data);
    // fExtraXML is copied only from another TE group.
    if (Data && Data->DataType() == QuvDataType::TEGroup)
        fExtraXML = static_cast<TTEGroup*>(Data)->fExtraXML;
    DoModified();
}
