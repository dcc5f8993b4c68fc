// The entries of a phrase menu: adding and removing them (also while a
// quick search shows copies), their captions and colours.
#include "components/ExPopupMenu.h"

#include <algorithm>

bool ExCustomMenuItem::IsFolder() const
{
    auto* m = dynamic_cast<const ExMenuItem*>(this);
    return m && (m->FillPending() || (m->ChildCount() + m->StaticCount()) > 0);
}

void ExCustomMenuItem::appendChild(IPopupItem* item)
{
    delete item; // a separator holds no entries
}

void ExCustomMenuItem::staticAdd(IPopupItem* item)
{
    delete item;
}

ExMenuItem::ExMenuItem()
{
    TextColors.fill(clMenuText);
    HighlightTextColors.fill(clMenuText);
}

ExMenuItem::~ExMenuItem()
{
    fClosing = true;
    fOpenChild = nullptr;
    releaseForm();
}

// Sets the popup on this menu and, through each child's own setParentPopup, on every entry below
// it in both lists, so a whole subtree always points to one popup.
void ExMenuItem::setParentPopup(ExPopupMenu* p)
{
    fPopup = p;
    for (auto& c : fItems)
        c->setParentPopup(p);
    for (auto& c : fStaticItems)
        c->setParentPopup(p);
}

// The entry is placed one level below this menu, marked static or not, and given this menu's popup
// along with its own subtree.
void ExMenuItem::attach(ExCustomMenuItem* item, bool isStatic)
{
    item->fParent = this;
    item->fLevel = fLevel + 1;
    item->fStatic = isStatic;
    item->setParentPopup(fPopup);
}

// OwnChildCount() is used as the index, so the new entry goes after the existing own entries.
void ExMenuItem::Add(ExCustomMenuItem* item)
{
    // Before the copies a search appended.
    InsertAt(OwnChildCount(), item);
}

void ExMenuItem::InsertAt(int index, ExCustomMenuItem* item)
{
    if (!item)
        return;
    attach(item, false);
    // The index is clamped to the own entries, so search copies always stay at the end: with 3 own
    // entries and 2 copies, InsertAt(99, e) puts e at index 3.
    index = std::clamp(index, 0, OwnChildCount());
    // fOwnCount is -1 while no search has split the list into own entries and copies; only a
    // counted split needs the increment.
    if (fOwnCount >= 0)
        ++fOwnCount;
    fItems.insert(fItems.begin() + index, std::unique_ptr<ExCustomMenuItem>(item));
    searchEntriesChanged();
    Refresh();
}

// The list takes ownership either way: entries of the wrong kind are deleted rather than added.
void ExMenuItem::appendChild(IPopupItem* item)
{
    auto* e = dynamic_cast<ExCustomMenuItem*>(item);
    if (e)
        Add(e);
    else
        delete item;
}

void ExMenuItem::staticAdd(IPopupItem* item)
{
    auto* e = dynamic_cast<ExCustomMenuItem*>(item);
    if (e)
        StaticAdd(e);
    else
        delete item;
}

void ExMenuItem::Delete(int index)
{
    // The bounds use ChildCount(), so a search copy can be deleted too; only an own entry (index
    // below OwnChildCount()) makes the popup forget its copies.
    if (index < 0 || index >= ChildCount())
        return;
    ExCustomMenuItem* e = Child(index);
    // A search's copies may stand for the entry or for what it holds: every
    // search of the popup drops its copies and runs again once it is gone.
    std::vector<ExMenuItem*> searching;
    if (index < OwnChildCount())
        forgetEntries({e}, searching);
    if (fOpenChild == e) {
        fOpenChild->SetMenuVisible(false);
        fOpenChild = nullptr;
    }
    if (fSelected == e)
        setSelected(nullptr);
    // The position is looked up again after forgetEntries() may have removed copies from this
    // menu's list.
    index = IndexOf(e);
    // This holds only for an own entry while a split is counted; deleting a copy or deleting with
    // fOwnCount at -1 leaves the count alone.
    if (index < fOwnCount)
        --fOwnCount;
    fItems.erase(fItems.begin() + index);
    searchEntriesChanged();
    Refresh();
    // Searches run again only after the entry is erased, so their new copies cannot include it.
    searchAgain(searching);
}

void ExMenuItem::Clear()
{
    std::vector<ExMenuItem*> searching;
    // Only own entries are handed to forgetEntries(); copies are not, and static entries, a static
    // open child and a static selection all survive Clear().
    std::vector<const ExCustomMenuItem*> own;
    for (int i = 0; i < OwnChildCount(); ++i)
        own.push_back(Child(i));
    forgetEntries(own, searching);
    if (fOpenChild && !fOpenChild->fStatic) {
        fOpenChild->SetMenuVisible(false);
        fOpenChild = nullptr;
    }
    if (fSelected && !fSelected->fStatic)
        setSelected(nullptr);
    fItems.clear();
    // Dropping the filler stops EnsureFilled() from refilling the cleared menu.
    fFiller = nullptr;
    fOwnCount = -1;
    fRange = popup::Range();
    fSearch.Reset();
    searchEntriesChanged();
    Refresh();
    // This menu's own search ended with its entries.
    searching.erase(std::remove(searching.begin(), searching.end(), this), searching.end());
    searchAgain(searching);
}

namespace {
// True when the item or any menu above it in its ParentMenu() chain is one of the roots, so the
// hint of a grandchild of a removed folder still counts as removed.
bool withinAny(const ExCustomMenuItem* item, const std::vector<const ExCustomMenuItem*>& roots)
{
    for (; item; item = item->ParentMenu())
        if (std::find(roots.begin(), roots.end(), item) != roots.end())
            return true;
    return false;
}
} // namespace

// Calling with an empty list changes nothing and adds nothing to searching.
void ExMenuItem::forgetEntries(const std::vector<const ExCustomMenuItem*>& going, std::vector<ExMenuItem*>& searching)
{
    if (going.empty())
        return;
    // The walk starts at the topmost menu because copies of a going entry can sit in any menu of
    // the popup.
    ExMenuItem* root = this;
    while (root->fParent)
        root = root->fParent;
    // Every menu of the popup that shows copies of found entries drops them:
    // a copy may stand for a going entry, or hold one (a folder's copy).
    std::function<void(ExMenuItem*)> walk = [&](ExMenuItem* m) {
        if (m->fOwnCount >= 0) {
            m->removeSearchCopies();
            searching.push_back(m);
        }
        for (auto* list : {&m->fItems, &m->fStaticItems})
            for (auto& c : *list)
                if (auto* sub = dynamic_cast<ExMenuItem*>(c.get());
                    sub && std::find(going.begin(), going.end(), sub) == going.end())
                    walk(sub);
    };
    walk(root);
    // Without a popup only the copies are dropped; hint, click and current-menu pointers live on
    // the popup.
    if (!fPopup)
        return;
    if (withinAny(fPopup->fHintItem, going) || withinAny(fPopup->fHintMenu, going))
        fPopup->HideHint();
    if (withinAny(fPopup->fClicked, going))
        fPopup->fClicked = nullptr;
    if (withinAny(fPopup->fCurrent, going))
        fPopup->setCurrent(this);
}

// Only menus whose search is still active and that still have a form run it again.
void ExMenuItem::searchAgain(const std::vector<ExMenuItem*>& menus)
{
    for (ExMenuItem* m : menus)
        if (m->fSearch.Active() && m->fForm)
            m->runSearch();
}

void ExMenuItem::StaticAdd(ExCustomMenuItem* item)
{
    StaticInsert(StaticCount(), item);
}

// Static entries are clamped to [0, StaticCount()] and, unlike InsertAt, change no own count and
// send no search notification.
void ExMenuItem::StaticInsert(int index, ExCustomMenuItem* item)
{
    if (!item)
        return;
    attach(item, true);
    index = std::clamp(index, 0, StaticCount());
    fStaticItems.insert(fStaticItems.begin() + index, std::unique_ptr<ExCustomMenuItem>(item));
    Refresh();
}

void ExMenuItem::StaticClear()
{
    if (fSelected && fSelected->fStatic)
        setSelected(nullptr);
    if (fOpenChild && fOpenChild->fStatic) {
        fOpenChild->SetMenuVisible(false);
        fOpenChild = nullptr;
    }
    fStaticItems.clear();
    Refresh();
}

void ExMenuItem::ClearAll()
{
    // The menu is hidden before its entries are destroyed.
    SetMenuVisible(false);
    Clear();
    StaticClear();
}

// Only fItems (own entries and copies) is searched; a static entry gives -1.
int ExMenuItem::IndexOf(const ExCustomMenuItem* item) const
{
    for (size_t i = 0; i < fItems.size(); ++i)
        if (fItems[i].get() == item)
            return int(i);
    return -1;
}

void ExMenuItem::setFiller(std::function<void(IPopupItem*)> fill)
{
    fFiller = std::move(fill);
}

void ExMenuItem::EnsureFilled() const
{
    if (!fFiller)
        return;
    // The const_cast lets const queries such as HasVisibleItems() fill lazily.
    auto* self = const_cast<ExMenuItem*>(this);
    // The filler is taken out before it is called, so it runs at most once, a nested
    // EnsureFilled() during the fill finds nothing, and a new filler set by the fill survives.
    const auto fill = std::exchange(self->fFiller, nullptr);
    fill(self);
}

bool ExMenuItem::HasVisibleItems() const
{
    EnsureFilled();
    for (auto& c : fItems)
        if (c->ItemVisible)
            return true;
    for (auto& c : fStaticItems)
        if (c->ItemVisible)
            return true;
    return false;
}

// Unlike HasVisibleItems(), this neither fills the menu nor looks at static entries.
ExCustomMenuItem* ExMenuItem::FirstVisibleItem() const
{
    for (auto& c : fItems)
        if (c->Selectable())
            return c.get();
    return nullptr;
}

QString ExMenuItem::GetCaption(int index) const
{
    if (index < 0 || index > 4)
        return {};
    QString s = fCaptions[size_t(index)];
    // An empty caption in the hotkey column gets a hotkey text from the entry's place among its
    // parent's selectable entries: the third selectable one (pos 2) shows StaticHotkeyText(2) if
    // StaticHotkeyCount() is above 2; static entries and only children get none.
    if (s.isEmpty() && fPopup && index == fPopup->StaticHotkeyPosition && !fStatic && fParent &&
        fParent->ChildCount() > 1) {
        const int pos = fParent->SelectablePosition(this);
        if (pos >= 0 && pos < fPopup->StaticHotkeyCount())
            s = fPopup->StaticHotkeyText(pos);
    }
    // OnItemDesc sees the text after any hotkey substitution and may replace it.
    if (OnItemDesc)
        OnItemDesc(const_cast<ExMenuItem*>(this), index, s);
    return s;
}

void ExMenuItem::SetCaption(int index, const QString& text)
{
    if (index < 0 || index > 4)
        return;
    fCaptions[size_t(index)] = text;
    // The parent is notified because a changed caption changes what its search has to match.
    if (fParent)
        fParent->searchEntriesChanged();
}

QString ExMenuItem::MenuText() const
{
    return GetCaption(fPopup ? fPopup->CapIndex() : 0);
}

void ExMenuItem::setMenuText(const QString& text)
{
    const int c = fPopup ? fPopup->CapIndex() : 0;
    // The comparison uses the stored caption, not GetCaption(), so a hotkey or OnItemDesc text
    // never stops a real caption from being set.
    if (fCaptions[size_t(c)] != text)
        SetCaption(c, text);
}

void ExMenuItem::setTextColor(int column, quint32 color)
{
    if (column < 0 || column > 4)
        return;
    TextColors[size_t(column)] = color;
    // Slot 4 mirrors the current caption column: with CapIndex() 1, setTextColor(1, c) writes both
    // slot 1 and slot 4.
    if (column == (fPopup ? fPopup->CapIndex() : 0))
        TextColors[4] = color;
}

RgbColor ExMenuItem::GetTextColor(int i) const
{
    if (i < 0 || i > 4)
        return clMenuText;
    // Precedence: this entry's own colours, then a contrast to its own menu colour, then a
    // contrast to its direct parent's menu colour (one level only), then the popup's colours.
    if (OwnTextColor)
        return TextColors[size_t(i)];
    if (MenuColor != clMenu)
        return ContrastTextColor(ResolveColor(MenuColor));
    if (fParent && fParent->MenuColor != clMenu)
        return ContrastTextColor(ResolveColor(fParent->MenuColor));
    return fPopup ? fPopup->GetTextColor(i) : clMenuText;
}

RgbColor ExMenuItem::GetHighlightTextColor(int i) const
{
    if (i < 0 || i > 4)
        return clMenuText;
    if (OwnTextColor)
        return HighlightTextColors[size_t(i)];
    if (MenuColor != clMenu)
        return ContrastTextColor(ResolveColor(MenuColor));
    if (fParent && fParent->MenuColor != clMenu)
        return ContrastTextColor(ResolveColor(fParent->MenuColor));
    return fPopup ? fPopup->GetHighlightTextColor(i) : clMenuText;
}

void ExMenuItem::EndUpdate(bool repaint)
{
    // The count never drops below zero, and a repaint happens only when the last update ends,
    // repaint was asked for and a form exists.
    if (fUpdateCount > 0)
        --fUpdateCount;
    if (fUpdateCount == 0 && repaint && fForm) {
        Refresh();
        fForm->update();
    }
}
