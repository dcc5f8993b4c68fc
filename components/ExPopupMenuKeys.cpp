// The phrase menu's keys: the execute key, static hotkeys, navigation keys
// and the quick search typed into an open menu.
#include "components/ExPopupMenu.h"

#include "components/HintWindows.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <algorithm>
#include <functional>

namespace {

// Treats as modifiers the generic Shift, Ctrl and Alt codes 16 to 18, their left and right forms
// 160 to 165, and the codes 91 and 92. DoKey only records such a key on press and acts on it at
// release.
bool isModifierVk(quint8 k)
{
    return k == 16 || k == 17 || k == 18 || k == 91 || k == 92 || (k >= 160 && k <= 165);
}

// Returns the shift bit that a modifier key sets by being held, so a lone Ctrl press, which
// arrives with ssCtrl already set, can be told apart from Ctrl used together with another key.
// Every other key gives 0, 91 and 92 included.
ShiftState ownShiftBit(quint8 k)
{
    switch (k) {
    case 16: case 160: case 161: return ssShift;
    case 17: case 162: case 163: return ssCtrl;
    case 18: case 164: case 165: return ssAlt;
    default: return 0;
    }
}

} // namespace

// ---------------------------------------------------------------- keys

bool ExMenuItem::matchesExecuteKey(quint8 key, ShiftState shift) const
{
    // Without a popup the execute key falls back to 13, the code that handlePostedKey also maps to
    // ExecuteSelected.
    const ExShortcut exec = fPopup ? fPopup->ExecuteKey : 13;
    // A key matches when it equals the execute key and either no modifier is down or the key is
    // itself a modifier whose own bit is the whole shift state. An execute key of 162 released
    // with shift == ssCtrl matches, while 13 pressed with Ctrl held does not.
    auto same = [&](quint8 k) { return exec == k && (shift == 0 || (isModifierVk(k) && shift == ownShiftBit(k))); };
    if (same(key))
        return true;
    // A generic Shift, Ctrl or Alt also stands for its left and right forms.
    if (key == 16 || key == 17 || key == 18) {
        // Worked example: key 17 gives left 160 + 2 * 1 = 162 and right 163, so an execute key set
        // to either side of Ctrl is met by the generic Ctrl code.
        const quint8 left = quint8(160 + 2 * (key - 16)), right = quint8(left + 1);
        return (exec == left || exec == right) && (shift == 0 || shift == ownShiftBit(key));
    }
    return false;
}

// Returns whether the shortcut is a static hotkey of the popup, even when exec is false, so DoKey
// can probe first and act later. With exec it selects the n-th selectable shown entry, opening it
// if it is a folder, and executes it only if that selection succeeded.
bool ExMenuItem::processStaticHotkey(quint8 key, ShiftState shift, bool exec)
{
    if (!fPopup)
        return false;
    const int idx = fPopup->StaticHotkeyIndex(KeyToExShortcut(key, shift, false));
    if (idx < 0)
        return false;
    if (exec && SelectFromCurrent(idx, true))
        ExecuteSelected();
    return true;
}

// Handles presses and releases for this menu's window. Navigation runs at once, while keys that
// may close or replace windows are posted and run later in handlePostedKey.
void ExMenuItem::DoKey(quint8 key, ShiftState shift, bool isDown)
{
    if (fClosing || !fPopup || !fForm)
        return;
    if (!isDown) {
        // Key 93 acts on release and goes to contextKey.
        if (key == 93) {
            contextKey(shift);
            return;
        }
        // fLastKeyDown is only set by a modifier press, so this branch runs when a modifier is
        // released with no other key pressed since. That release is posted so that a modifier can
        // serve as the execute key. A character typed in between sets fSkipNextExecModKey in
        // DoChar and suppresses the release, except in passive show mode.
        if (key != 0 && key == fLastKeyDown) {
            fLastKeyDown = 0;
            if (!fSkipNextExecModKey || fPopup->PopupShowMode() == psmPassive) {
                QPointer<ExForm> f = fForm.get();
                // The call is posted with the form as context and checked again, so nothing runs
                // if the form was destroyed before the event loop gets to it.
                QTimer::singleShot(0, f, [this, f, key, shift] {
                    if (f)
                        handlePostedKey(key, shift);
                });
            }
        }
        return;
    }
    // Collapsed to its title bar without a search, a menu takes only Esc.
    if (fCollapsed && fSearch.Typed().isEmpty() && key != 27)
        return;
    // Any non-modifier press hides a hint the popup shows.
    if (!isModifierVk(key) && fPopup->fHintMenu)
        fPopup->HideHint();
    if (isModifierVk(key)) {
        // A repeated press of the same modifier keeps fSkipNextExecModKey as it was; only a
        // different modifier starts afresh.
        if (key != fLastKeyDown) {
            fLastKeyDown = key;
            fSkipNextExecModKey = false;
        }
        return;
    }
    const ExShortcut word = KeyToExShortcut(key, shift, false);
    // Keys 37, 13, 46, 27 and the execute key are posted unchanged, for the same reason as the
    // static hotkeys below. OnKeyDown is not called for them here but once in handlePostedKey,
    // after this event.
    if (key == 37 || key == 13 || key == 46 || key == 27 || word == fPopup->ExecuteKey) {
        QPointer<ExForm> f = fForm.get();
        QTimer::singleShot(0, f, [this, f, key, shift] {
            if (f)
                handlePostedKey(key, shift);
        });
        return;
    }
    quint8 k = key;
    // The handler is given k, and from here on k, not key, is what navigation and the hotkey
    // lookup test.
    if (fPopup->OnKeyDown)
        fPopup->OnKeyDown(fPopup, k, shift);
    // swallowed starts true because a navigation key counts as used.
    bool swallowed = true;
    if (!navigationKey(k)) {
        // The entry runs after this key's event, like the mouse and Enter:
        // choosing it may close the window the key came to.
        swallowed = processStaticHotkey(k, shift, false);
        if (swallowed) {
            QPointer<ExForm> f = fForm.get();
            QTimer::singleShot(0, f, [this, f, k, shift] {
                if (f)
                    processStaticHotkey(k, shift, true);
            });
        }
    }
    // fSkipChar records whether this press was used, either by navigation or as a static hotkey.
    fSkipChar = swallowed;
}

// Runs the navigation that keys 38, 40, 39, 33, 34, 36 and 35 map to, immediately, and returns
// whether k was one of them. It is called from DoKey for direct presses and from handlePostedKey,
// where OnKeyDown may have turned a posted key into one.
bool ExMenuItem::navigationKey(quint8 k)
{
    switch (k) {
    case 38: SelectPrev(); return true;
    case 40: SelectNext(); return true;
    case 39: ShowSubitemsFromCurrent(); return true;
    case 33: ScrollPageUp(); return true;
    case 34: ScrollPageDown(); return true;
    case 36: ScrollToTop(); return true;
    case 35: ScrollToBottom(); return true;
    default: return false;
    }
}

// Runs after the key's event: posted presses of 37, 13, 46, 27 and the execute key, and modifier
// releases from DoKey.
void ExMenuItem::handlePostedKey(quint8 key, ShiftState shift)
{
    quint8 k = key;
    if (fPopup && fPopup->OnKeyDown)
        fPopup->OnKeyDown(fPopup, k, shift);
    if (navigationKey(k))
        return;
    switch (k) {
    case 37: BackToPreviousMenu(); return;
    case 13: ExecuteSelected(); return;
    // Key 46 is consumed here without any effect.
    case 46: return;
    // Esc undoes one level at a time. It first ends this menu's search or typed text, then the
    // parent's active search, then for a toolbar the search box or the open submenu. Only
    // otherwise does it close the whole popup with hrClosed.
    case 27:
        if (fSearch.Active() || !fSearch.Typed().isEmpty())
            EndSearch();
        else if (fParent && fParent->fSearch.Active())
            fParent->EndSearch();
        else if (fPopup && fPopup->fToolbar) {
            // A toolbar stays: Esc switches off its search box, closes a submenu.
            if (fSearchBox)
                SetSearchBoxShown(false);
            else if (fParent)
                BackToPreviousMenu();
        } else if (fPopup)
            fPopup->Hide(hrClosed);
        return;
    default: break;
    }
    // Anything else reaching here is the execute key or a modifier release. The execute key runs
    // the selection; otherwise a static hotkey of that key runs, if there is one.
    if (matchesExecuteKey(k, shift))
        ExecuteSelected();
    else
        processStaticHotkey(k, shift, true);
}

// Handles typed characters and returns true when the character was used, false to let it through.
bool ExMenuItem::DoChar(QChar c)
{
    if (!fForm || !fPopup)
        return false;
    // Set on every character, so that releasing a modifier after typing does not count as the
    // execute key (see DoKey).
    fSkipNextExecModKey = true;
    // Return, and a character equal to the execute key, are swallowed because their key press
    // already runs the selection.
    if (c == QLatin1Char('\r') || (fPopup->ExecuteKey < 256 && c.unicode() == fPopup->ExecuteKey))
        return true;
    // Without quick search, a character jumps to the next entry whose caption starts with it.
    // Non-menu entries take part with an empty caption so indices stay those of fItems, and the
    // character always counts as used.
    if (!fSearchEnabled) {
        std::vector<QString> caps;
        std::vector<bool> sel;
        for (auto& e : fItems) {
            auto* m = dynamic_cast<ExMenuItem*>(e.get());
            caps.push_back(m ? m->MenuText() : QString());
            sel.push_back(e->Selectable());
        }
        const int i = popup::NextByFirstChar(caps, sel, IndexOf(fSelected), c);
        if (i >= 0)
            Select(Child(i), false);
        return true;
    }
    // Control characters are refused, except 8, which the search takes as backspace.
    if (c.unicode() < 32 && c.unicode() != 8)
        return false;
    // Before a search starts, a character is refused when only one entry is shown and, in a
    // recursive search, that entry has no visible entries below it, since there is nothing to
    // narrow. One visible folder with visible children still lets the search start.
    if (c.unicode() != 8 && c.unicode() != 127 && !fSearch.Active()) {
        int visible = 0;
        for (auto& e : fItems)
            visible += e->ItemVisible ? 1 : 0;
        bool subFolders = false;
        if (visible == 1 && fPopup->QuickSearchRecursive)
            for (auto& e : fItems) {
                auto* m = dynamic_cast<ExMenuItem*>(e.get());
                subFolders = subFolders || (m && e->ItemVisible && m->HasVisibleItems());
            }
        if (visible == 1 && !subFolders)
            return false;
    }
    const qint64 now = fPopup->Now();
    const bool boxBefore = SearchBoxShown();
    if (c.unicode() != 127 && fForm->SearchHasSelection()) {
        // Text selected in the box: a backspace empties it, a character
        // takes its place.
        fSearch.TypeChar(QChar(127), now);
        if (c.unicode() != 8)
            fSearch.TypeChar(c, now);
    } else if (!fSearch.TypeChar(c, now)) {
        return false;
    }
    // SearchBoxShown was read before typing, so searchTextChanged can relayout when a character
    // makes the box appear or go.
    searchTextChanged(boxBefore, now);
    return true;
}

// This is the common tail of typing and box edits. It runs the search when fSearch reports it due;
// otherwise it restarts the single-shot timer that calls runSearch after
// popup::QuickSearch::kDelayMs.
void ExMenuItem::searchTextChanged(bool boxBefore, qint64 now)
{
    if (SearchBoxShown() != boxBefore && fVisible)
        layout(fRange.start, false); // the title bar's buttons change with the box
    if (fSearch.Due(now))
        runSearch();
    else if (fSearch.Pending() && fSearchTimer)
        fSearchTimer->start();
    if (fForm) {
        fForm->SyncSearchEdit();
        fForm->update();
    }
}

void ExMenuItem::searchEdited(const QString& text)
{
    // An edit equal to the typed text changes nothing and is dropped.
    if (!fPopup || !fForm || text == fSearch.Typed())
        return;
    const bool boxBefore = SearchBoxShown();
    const qint64 now = fPopup->Now();
    fSearch.SetTyped(text, now);
    searchTextChanged(boxBefore, now);
}

// Runs a search still waiting for its timer now, so the result is current before the caller goes
// on.
void ExMenuItem::FlushSearch()
{
    if (fSearch.Pending())
        runSearch();
}

void ExMenuItem::runSearch()
{
    // The timer is stopped first, so a pending timeout cannot run the same search again.
    if (fSearchTimer)
        fSearchTimer->stop();
    if (!fForm)
        return;
    // An open submenu is closed because its folder entry may be hidden or moved by the new result.
    if (fOpenChild) {
        fOpenChild->SetMenuVisible(false);
        fOpenChild = nullptr;
    }
    // Stale or partial entries are rebuilt, this time filling submenus not yet filled so the
    // recursive search sees all of them.
    if (fSearchStale || fSearchPartial)
        prepareSearchEntries(true);
    fSearch.Run(fSearchEntries);
    applySearch();
}

// Marks this menu and every menu above it stale, so the next runSearch of any of them rebuilds its
// entries.
void ExMenuItem::searchEntriesChanged()
{
    // A recursive search of a menu above runs over these entries too.
    for (ExMenuItem* m = this; m; m = m->fParent)
        m->fSearchStale = true;
}

// Builds what the search runs over: fSearchSources and the parallel fSearchEntries and
// fSearchFolded. Own entries come first at their fItems indices, separators included, which
// applySearch relies on. A recursive search adds the submenus depth first, without separators; own
// A, B, C, where A holds A1 and A2, give A, B, C, A1, A2.
void ExMenuItem::prepareSearchEntries(bool fillSubmenus)
{
    fSearchPartial = false;
    fSearchEntries.clear();
    fSearchFolded.clear();
    fSearchSources.clear();
    // The own entries, then those of the submenus (depth first).
    for (int i = 0; i < OwnChildCount(); ++i)
        fSearchSources.push_back(Child(i));
    if (fPopup->QuickSearchRecursive) {
        std::function<void(const ExMenuItem*)> walk = [&](const ExMenuItem* menu) {
            // With fillSubmenus false, unfilled submenus stay as they are, and fSearchPartial
            // makes runSearch rebuild the entries later.
            if (fillSubmenus)
                menu->EnsureFilled();
            else if (menu->FillPending())
                fSearchPartial = true;
            for (int i = 0; i < menu->OwnChildCount(); ++i) {
                ExCustomMenuItem* e = menu->Child(i);
                if (e->IsSeparator())
                    continue;
                fSearchSources.push_back(e);
                if (auto* m = dynamic_cast<ExMenuItem*>(e))
                    walk(m);
            }
        };
        for (int i = 0; i < OwnChildCount(); ++i)
            if (auto* m = dynamic_cast<ExMenuItem*>(Child(i)))
                walk(m);
    }
    // Filling a submenu marks the searches above it stale: what was made
    // is in the sources already.
    fSearchStale = false;
    fSearchEntries.reserve(fSearchSources.size());
    fSearchFolded.reserve(fSearchSources.size());
    for (ExCustomMenuItem* e : fSearchSources) {
        popup::QuickSearch::Entry en;
        // Separators stay in as entries with an empty caption, keeping the indices aligned with
        // the sources.
        en.separator = e->IsSeparator();
        if (auto* m = dynamic_cast<ExMenuItem*>(e)) {
            if (fPopup->QuickSearchMenuText)
                en.caption = m->MenuText();
            if (fPopup->QuickSeachExtended && fPopup->OnQuickSearch)
                fPopup->OnQuickSearch(fPopup, m, en.extra);
        }
        // Captions are folded once here, with the current case option, instead of on every search.
        fSearchFolded.push_back(popup::FoldCaption(en.caption, fSearch.options.caseSensitive));
        fSearchEntries.push_back(std::move(en));
    }
    // Pointers into fSearchFolded are set only after it is complete, since push_back could
    // reallocate and move earlier strings.
    for (size_t i = 0; i < fSearchEntries.size(); ++i)
        fSearchEntries[i].folded = &fSearchFolded[i];
}

// Shows a search result. It removes the copies of the last result, appends copies of matched
// submenu entries, hides own entries the search hides, and lays out from the top.
void ExMenuItem::applySearch()
{
    if (fPopup && fPopup->fHintMenu == this)
        fPopup->HideHint();
    removeSearchCopies();
    const auto& vis = fSearch.Visible();
    const auto& m = fSearch.Matches();
    // own is read after the old copies are gone, so it is the own entry count and matches the
    // leading indices of fSearchSources.
    const size_t own = fItems.size();
    // What matched in the submenus shows as copies after the own entries.
    if (fSearch.Active()) {
        for (size_t i = own; i < fSearchSources.size() && i < vis.size(); ++i) {
            if (!vis[i] || !m[i].matched)
                continue;
            ExCustomMenuItem* copy = CopyOf(fSearchSources[i]);
            attach(copy, false);
            if (auto* mi = dynamic_cast<ExMenuItem*>(copy)) {
                mi->MatchStart = m[i].start;
                mi->MatchEnd = m[i].end;
            }
            fItems.emplace_back(copy);
        }
        // fOwnCount is set only when copies were added; it tells removeSearchCopies where the own
        // entries end, and stays -1 otherwise.
        if (fItems.size() > own)
            fOwnCount = int(own);
    }
    for (size_t i = 0; i < own; ++i) {
        // Own entries beyond the result vectors stay shown, and a MatchStart of -1 marks an entry
        // with no highlight.
        fItems[i]->ItemVisible = i < vis.size() ? bool(vis[i]) : true;
        if (auto* mi = dynamic_cast<ExMenuItem*>(fItems[i].get())) {
            mi->MatchStart = i < m.size() && m[i].matched ? m[i].start : -1;
            mi->MatchEnd = i < m.size() && m[i].matched ? m[i].end : 0;
        }
    }
    fRange = popup::Range();
    // A hidden selection, or a static one while a search runs, moves to the first visible entry.
    if (!fSelected || !fSelected->ItemVisible || (fSelected->fStatic && fSearch.Active()))
        setSelected(FirstVisibleItem());
    layout(0, false);
    // After the layout from the top, a selection outside the shown range gets a second layout
    // anchored on it.
    if (fSelected && !fSelected->fStatic && !inRange(IndexOf(fSelected)))
        layout(IndexOf(fSelected), false);
    if (fForm)
        fForm->update();
}

// Drops the search and its copies and shows every own entry again; the layout keeps its first
// shown index.
void ExMenuItem::EndSearch()
{
    fSearch.Reset();
    if (fSearchTimer)
        fSearchTimer->stop();
    removeSearchCopies();
    for (auto& e : fItems) {
        e->ItemVisible = true;
        if (auto* mi = dynamic_cast<ExMenuItem*>(e.get()))
            mi->MatchStart = -1;
    }
    if (fVisible && fForm)
        layout(fRange.start, false);
    if (fForm)
        fForm->SyncSearchEdit();
}

// Removes the entries applySearch appended; fOwnCount < 0 means there are none. Every reference to
// a copy held by this menu or by the popup is cleared before the erase.
void ExMenuItem::removeSearchCopies()
{
    if (fOwnCount < 0)
        return;
    const size_t own = size_t(fOwnCount);
    fOwnCount = -1;
    if (fOpenChild && IndexOf(fOpenChild) >= int(own)) {
        fOpenChild->SetMenuVisible(false);
        fOpenChild = nullptr;
    }
    if (fSelected && IndexOf(fSelected) >= int(own))
        setSelected(nullptr);
    if (fPopup && fPopup->fHintItem && fPopup->fHintMenu == this)
        fPopup->HideHint();
    if (fPopup) {
        // Nothing of the popup keeps pointing into a copy (a copied folder
        // may be the menu the keys go to).
        auto isCopy = [this, own](const ExCustomMenuItem* item) {
            // Climbs from the item to the entry directly in this menu and tests that entry's
            // index, so an entry inside a copied folder also counts as a copy.
            for (; item; item = item->ParentMenu())
                if (item->ParentMenu() == this)
                    return IndexOf(item) >= int(own);
            return false;
        };
        if (isCopy(fPopup->fHintItem) || isCopy(fPopup->fHintMenu))
            fPopup->HideHint();
        if (isCopy(fPopup->fClicked))
            fPopup->fClicked = nullptr;
        if (isCopy(fPopup->fCurrent))
            fPopup->setCurrent(this);
    }
    // min keeps the erase in bounds if fItems is already shorter than own.
    fItems.erase(fItems.begin() + std::ptrdiff_t(std::min(own, fItems.size())), fItems.end());
}

// Copies an entry for a search result. A menu item is copied with its captions, colours and
// handlers and, after filling the source, copies of all its children; anything else becomes an
// ExSplitter. fRealMenu points to the first original even when a copy is copied, so
// ExecuteSelected acts on the real entry.
ExCustomMenuItem* ExMenuItem::CopyOf(ExCustomMenuItem* source)
{
    ExCustomMenuItem* copy;
    if (auto* m = dynamic_cast<ExMenuItem*>(source)) {
        auto* c = new ExMenuItem();
        c->fCaptions = m->fCaptions;
        c->OwnTextColor = m->OwnTextColor;
        c->TextColors = m->TextColors;
        c->HighlightTextColors = m->HighlightTextColors;
        c->Bold = m->Bold;
        c->OnItemDesc = m->OnItemDesc;
        c->OnItemCtxButton = m->OnItemCtxButton;
        c->ImageIndex = m->ImageIndex;
        m->EnsureFilled();
        for (int i = 0; i < m->OwnChildCount(); ++i) {
            ExCustomMenuItem* child = CopyOf(m->Child(i));
            c->attach(child, false);
            c->fItems.emplace_back(child);
        }
        copy = c;
    } else {
        copy = new ExSplitter();
    }
    copy->MenuEnabled = source->MenuEnabled;
    copy->MenuColor = source->MenuColor;
    copy->Data = source->Data;
    copy->Hint = source->Hint;
    copy->Tag = source->Tag;
    copy->OnClick = source->OnClick;
    copy->OnRightClick = source->OnRightClick;
    copy->OnItemHint = source->OnItemHint;
    copy->OnItemHintEx = source->OnItemHintEx;
    copy->fRealMenu = source->fRealMenu ? source->fRealMenu : source;
    return copy;
}

// Reports whether the subtree holds at least limit entries, counting depth first, filling submenus
// on the way, and stopping at that count. With limit 3 and a first entry that is a folder of two,
// the folder counts 1, its children count 2 and 3, and the walk stops there.
bool ExMenuItem::subtreeReaches(int limit) const
{
    int n = 0;
    std::function<bool(const ExMenuItem*)> walk = [&](const ExMenuItem* menu) {
        menu->EnsureFilled();
        for (int i = 0; i < menu->OwnChildCount(); ++i) {
            if (++n >= limit)
                return true;
            if (auto* m = dynamic_cast<const ExMenuItem*>(menu->Child(i)); m && walk(m))
                return true;
        }
        return false;
    };
    // A limit of 0 or less holds without any walk.
    return limit <= 0 || walk(this);
}

// True while this menu, or a shown submenu at any depth, has an active search.
bool ExMenuItem::QuickSearchActive() const
{
    if (fSearch.Active())
        return true;
    for (int i = 0; i < OwnChildCount(); ++i)
        if (auto* m = dynamic_cast<const ExMenuItem*>(Child(i)); m && m->MenuVisible() && m->QuickSearchActive())
            return true;
    return false;
}

void ExMenuItem::contextKey(ShiftState shift)
{
    // Sends the selected entry to OnMouse with button code 2, at a point 4 pixels inside its right
    // edge and halfway down, after closing any submenu.
    if (!fPopup || !fForm || !fSelected || !fPopup->OnMouse)
        return;
    const QRect r = ItemRect(fSelected);
    const QPoint at = fForm->mapToGlobal(QPoint(r.right() - 4, r.center().y()));
    HideSubItems();
    bool handled = false;
    fPopup->OnMouse(fSelected, 2, shift, at, handled);
}
