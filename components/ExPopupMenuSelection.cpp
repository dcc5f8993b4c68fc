// The selected entry of a phrase menu: selecting, scrolling, opening and
// leaving submenus, executing.
#include "components/ExPopupMenu.h"

#include <algorithm>

// Sets the selection without scrolling or checks; passing the current item does nothing. A hint of
// this menu is hidden unless fHintHeld is set, and the popup is told of each change.
void ExMenuItem::setSelected(ExCustomMenuItem* item)
{
    if (fSelected == item)
        return;
    fSelected = item;
    if (fPopup && fPopup->fHintMenu == this && !fPopup->fHintHeld)
        fPopup->HideHint();
    if (fForm)
        fForm->update();
    if (fPopup)
        fPopup->selectionChanged(item);
}

// Selects a selectable direct child of this shown menu and returns whether it did.
bool ExMenuItem::Select(ExCustomMenuItem* item, bool openFolder, bool byMouse)
{
    if (!item || !item->Selectable() || item->fParent != this || fClosing || !fVisible)
        return false;
    // A sticky open submenu blocks any other choice.
    if (fOpenChild && fOpenChild->Sticky && fOpenChild != item)
        return false;
    // A scrolling entry above the shown range becomes its first line, and one below it becomes its
    // last. Static entries are always shown.
    if (!item->fStatic) {
        const int i = IndexOf(item);
        if (fRange.start >= 0 && i < fRange.start)
            layout(i, false);
        else if (fRange.start >= 0 && i > fRange.end)
            layout(i, true);
    }
    if (fSubTimer)
        fSubTimer->stop();
    // A keyboard selection closes another open submenu at once; with the mouse, the submenu timer
    // decides.
    if (fSelected != item && fOpenChild && fOpenChild != item && !byMouse) {
        fOpenChild->SetMenuVisible(false);
        fOpenChild = nullptr;
    }
    if (fPopup)
        fPopup->setCurrent(this);
    // The mouse on its way to the hint may cross other entries: the hint
    // stays until the submenu delay has ended.
    if (fPopup && byMouse && fPopup->fHintMenu == this)
        fPopup->fHintHeld = true;
    setSelected(item);
    if (fPopup)
        fPopup->fHintHeld = false;
    auto* folder = dynamic_cast<ExMenuItem*>(item);
    if (folder && !folder->IsFolder())
        folder = nullptr;
    // With the mouse, the submenu timer starts and a phrase's hint is scheduled. With the keyboard
    // and openFolder, a folder opens; otherwise the hint shows at once.
    if (byMouse) {
        if (fSubTimer)
            fSubTimer->start();
        if (fPopup && !folder)
            fPopup->scheduleHint(this, item);
    } else if (openFolder && folder) {
        openSubmenu(folder, true);
    } else if (fPopup) {
        fPopup->ShowHint(this, item);
    }
    return true;
}

// Returns raw pointers to the static or the scrolling entries, in order.
std::vector<ExCustomMenuItem*> ExMenuItem::area(bool isStatic) const
{
    std::vector<ExCustomMenuItem*> v;
    for (auto& c : isStatic ? fStaticItems : fItems)
        v.push_back(c.get());
    return v;
}

// Moves to the next selectable entry of the current area. Past its end it goes into the other area
// if the static area is shown or the selection is in it; otherwise it wraps to the area's start.
// With nothing selected, idx stays -1 and the search starts at index 0.
bool ExMenuItem::SelectNext()
{
    const bool staticShown = StaticVisible && !fSearch.Active();
    const bool inStatic = fSelected && fSelected->fStatic;
    auto a = area(inStatic);
    int idx = -1;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] == fSelected)
            idx = int(i);
    for (size_t i = size_t(idx + 1); i < a.size(); ++i)
        if (a[i]->Selectable())
            return Select(a[i], false);
    // Off the end of the area: into the other area, else round to the start.
    auto other = area(!inStatic);
    if (inStatic || staticShown)
        for (auto* e : other)
            if (e->Selectable() && (!e->fStatic || staticShown))
                return Select(e, false);
    for (auto* e : a)
        if (e->Selectable())
            return Select(e, false);
    return false;
}

bool ExMenuItem::SelectPrev()
{
    const bool staticShown = StaticVisible && !fSearch.Active();
    const bool inStatic = fSelected && fSelected->fStatic;
    auto a = area(inStatic);
    // idx starts past the end, so with nothing selected the last selectable entry is taken.
    int idx = int(a.size());
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] == fSelected)
            idx = int(i);
    for (int i = idx - 1; i >= 0; --i)
        if (a[size_t(i)]->Selectable())
            return Select(a[size_t(i)], false);
    auto other = area(!inStatic);
    if (inStatic || staticShown)
        for (auto it = other.rbegin(); it != other.rend(); ++it)
            if ((*it)->Selectable() && (!(*it)->fStatic || staticShown))
                return Select(*it, false);
    for (auto it = a.rbegin(); it != a.rend(); ++it)
        if ((*it)->Selectable())
            return Select(*it, false);
    return false;
}

// Jumps by the shown range's span, end - start. With range 10 to 19 and selection 12, it goes to
// the first selectable entry from 21; past the end it goes to the bottom.
void ExMenuItem::ScrollPageDown()
{
    const int n = fRange.end - fRange.start;
    const int sel = std::max(IndexOf(fSelected), 0);
    if (sel + n < ChildCount())
        for (int i = sel + n; i < ChildCount(); ++i)
            if (Child(i)->Selectable()) {
                Select(Child(i), false);
                return;
            }
    ScrollToBottom();
}

void ExMenuItem::ScrollPageUp()
{
    const int n = fRange.end - fRange.start;
    const int sel = std::max(IndexOf(fSelected), 0);
    if (sel - n >= 0)
        for (int i = sel - n; i >= 0; --i)
            if (Child(i)->Selectable()) {
                Select(Child(i), false);
                return;
            }
    ScrollToTop();
}

void ExMenuItem::ScrollToTop()
{
    for (int i = 0; i < ChildCount(); ++i)
        if (Child(i)->Selectable()) {
            Select(Child(i), false);
            return;
        }
}

void ExMenuItem::ScrollToBottom()
{
    for (int i = ChildCount() - 1; i >= 0; --i)
        if (Child(i)->Selectable()) {
            Select(Child(i), false);
            return;
        }
}

// Opens the selected folder when it has visible entries. Otherwise it selects and opens the next
// such folder after the selection, wrapping round. With nothing selected the search starts at 0,
// and an empty menu runs no loop.
void ExMenuItem::ShowSubitemsFromCurrent()
{
    if (!fVisible)
        return;
    auto* sel = dynamic_cast<ExMenuItem*>(fSelected);
    if (sel && sel->HasVisibleItems()) {
        openSubmenu(sel, true);
        return;
    }
    const int start = IndexOf(fSelected);
    for (int k = 1; k <= ChildCount(); ++k) {
        const int i = (start + k) % ChildCount();
        auto* m = dynamic_cast<ExMenuItem*>(Child(i));
        if (m && m->Selectable() && m->IsFolder() && m->HasVisibleItems()) {
            Select(m, true);
            return;
        }
    }
}

void ExMenuItem::BackToPreviousMenu()
{
    // The root menu never goes back.
    if (!fParent || !fPopup || this == fPopup->Items())
        return;
    ExMenuItem* parent = fParent;
    // The parent's fOpenChild is cleared first so it does not point at a hidden menu; then the
    // keys go to the parent.
    parent->fOpenChild = nullptr;
    SetMenuVisible(false);
    fPopup->setCurrent(parent);
}

void ExMenuItem::HideSubItems()
{
    if (fOpenChild) {
        fOpenChild->SetMenuVisible(false);
        fOpenChild = nullptr;
    }
    if (fPopup)
        fPopup->setCurrent(this);
}

void ExMenuItem::ExecuteSelected()
{
    if (fClosing || !fSelected)
        return;
    // Acts on fRealMenu, so a search copy executes its original.
    ExCustomMenuItem* e = fSelected->fRealMenu ? fSelected->fRealMenu : fSelected;
    // A folder toggles Sticky instead, keeping it open against other selections.
    if (auto* m = dynamic_cast<ExMenuItem*>(e); m && m->IsFolder()) {
        m->Sticky = !m->Sticky;
        return;
    }
    if (fPopup)
        fPopup->executed(this, e);
}

// Gives the item's position among the selectable entries of the shown range, counting those before
// it, or -1 when it is not shown.
int ExMenuItem::SelectablePosition(const ExCustomMenuItem* item) const
{
    if (fRange.start < 0)
        return -1;
    int n = 0;
    for (int i = fRange.start; i <= fRange.end; ++i) {
        if (Child(i) == item)
            return n;
        if (Child(i)->Selectable())
            ++n;
    }
    return -1;
}

// Selects the n-th selectable shown entry, counting from 0, so n 2 takes the third.
bool ExMenuItem::SelectFromCurrent(int n, bool openFolder)
{
    if (fRange.start < 0)
        return false;
    for (int i = fRange.start; i <= fRange.end; ++i)
        if (Child(i)->Selectable() && n-- == 0)
            return Select(Child(i), openFolder);
    return false;
}
