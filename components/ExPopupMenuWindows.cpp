// The window of a phrase menu as the menu sees it: showing and hiding it,
// laying out the entries it shows, placing it, and where its entries lie.
#include "components/ExPopupMenu.h"

#include "components/HintWindows.h"

#include <QFontMetrics>
#include <QTimer>
#include <algorithm>

// ---------------------------------------------------------------- show and hide

void ExMenuItem::SetMenuVisible(bool v)
{
    // When showing, an already shown menu is only raised, and one with nothing visible gets no
    // window.
    if (v) {
        if (fVisible && fForm) {
            fForm->raise();
            return;
        }
        if (!HasVisibleItems()) {
            releaseForm();
            return;
        }
        if (!fForm)
            createForm();
        // A new opening always starts without a search. Entries are prepared now without filling
        // submenus, leaving that to the first search.
        EndSearch();
        updateSearchAvailability();
        // The captions are folded while the menu opens, so that no key of
        // the search has to.
        fSearchEntries.clear();
        fSearchFolded.clear();
        if (fSearchEnabled)
            prepareSearchEntries(false);
        if (fPopup && fPopup->OnSubMenuPopup)
            fPopup->OnSubMenuPopup(fPopup, this);
        // Selection, open child and range are reset before Refresh lays the menu out from its
        // start.
        fVisible = true;
        fOpenChild = nullptr;
        fSelected = nullptr;
        fLastKeyDown = 0;
        fOldWidth = 0;
        fRange = popup::Range();
        Refresh();
        fForm->show();
        // Only a root menu in a popup that is neither passive nor a toolbar is activated; submenus
        // open without activation.
        const bool passive = fPopup && (fPopup->PopupShowMode() == psmPassive || fPopup->fToolbar);
        if (!passive && !fParent) {
            fForm->raise();
            fForm->activateWindow();
        }
        return;
    }
    if (!fVisible && !fForm)
        return;
    // fClosing makes Select, DoKey and ExecuteSelected ignore input while the menu is taken down.
    fClosing = true;
    if (fPopup && fPopup->fHintMenu == this)
        fPopup->HideHint();
    // Open submenus close first, recursively, so the deepest goes first.
    if (fOpenChild)
        fOpenChild->SetMenuVisible(false);
    fOpenChild = nullptr;
    // The keys go to the menu this one opened from.
    if (fPopup && fParent && fPopup->fCurrent == this)
        fPopup->setCurrent(fParent);
    fVisible = false;
    Sticky = false;
    fSearchBox = false;
    fSearch.Reset();
    removeSearchCopies();
    fSearchEntries.clear();
    fSearchFolded.clear();
    fSearchSources.clear();
    // The next opening or search rebuilds the entries.
    fSearchStale = true;
    for (auto& c : fItems)
        c->ItemVisible = true;
    releaseForm();
    fClosing = false;
}

// Creates the window and its two timers, which are parented to it. The search timer runs runSearch
// once after the typing delay, and the submenu timer performs the mouse's delayed actions.
void ExMenuItem::createForm()
{
    const bool takesFocus = !fParent && fPopup && fPopup->PopupShowMode() != psmPassive;
    const bool toolbar = !fParent && fPopup && fPopup->fToolbar;
    fForm = std::make_unique<ExForm>(this, takesFocus, toolbar);
    if (toolbar)
        fForm->setWindowTitle(fPopup->ToolCaption);
    fSearchTimer = new QTimer(fForm.get());
    fSearchTimer->setSingleShot(true);
    fSearchTimer->setInterval(popup::QuickSearch::kDelayMs);
    QObject::connect(fSearchTimer, &QTimer::timeout, fForm.get(), [this] { runSearch(); });
    fSubTimer = new QTimer(fForm.get());
    fSubTimer->setSingleShot(true);
    fSubTimer->setInterval(fPopup ? fPopup->SubPopupDelay : 200);
    QObject::connect(fSubTimer, &QTimer::timeout, fForm.get(), [this] {
        // When a hint shows for an entry other than the selected one, KeepHintEntry decides
        // whether that entry becomes the selection, with the hint held. Otherwise the hint goes.
        if (fPopup && fPopup->fHintMenu == this && fPopup->fHintItem && fPopup->fHintItem != fSelected) {
            if (hinttiming::KeepHintEntry(fPopup->fHintWnd != nullptr, fPopup->mousePlace(this))) {
                fPopup->fHintHeld = true;
                setSelected(fPopup->fHintItem);
                fPopup->fHintHeld = false;
                return;
            }
            fPopup->HideHint();
        }
        auto* m = dynamic_cast<ExMenuItem*>(fSelected);
        // A selected folder opens if the pointer is over the window; otherwise an open, non-sticky
        // submenu of another entry closes.
        if (m && m->IsFolder() && fForm && fForm->underMouse())
            openSubmenu(m, false);
        else if (fOpenChild && !fOpenChild->Sticky && fOpenChild != fSelected) {
            fOpenChild->SetMenuVisible(false);
            fOpenChild = nullptr;
        }
    });
}

void ExMenuItem::releaseForm()
{
    if (!fForm)
        return;
    // The timer pointers are cleared before reset destroys the form and the timers it owns.
    fSearchTimer = nullptr;
    fSubTimer = nullptr;
    fForm->hide();
    fForm.reset();
}

// Skipped while updates are held (fUpdateCount > 0). An emptied root closes the popup; an emptied
// submenu closes only itself.
void ExMenuItem::Refresh()
{
    if (!fVisible || fUpdateCount > 0 || !fForm)
        return;
    if (fItems.empty() && fStaticItems.empty()) {
        if (!fParent && fPopup)
            fPopup->Hide(hrClosed);
        else
            SetMenuVisible(false);
        return;
    }
    updateSearchAvailability();
    layout(fRange.start, false);
}

void ExMenuItem::updateSearchAvailability()
{
    if (!fPopup)
        return;
    const ExPopupMenu* p = fPopup;
    // Quick search is on when QuickSearchCount is not negative, something is searchable, the menu
    // is not static, and there are enough own entries or, recursively, enough below. For example,
    // a count of 5 with one own folder of four entries reaches 5 in subtreeReaches.
    fSearchEnabled = p->QuickSearchCount >= 0 && (p->QuickSearchMenuText || p->QuickSeachExtended) && !fStatic &&
                     (OwnChildCount() >= p->QuickSearchCount ||
                      (p->QuickSearchRecursive && subtreeReaches(p->QuickSearchCount)));
    fSearch.options.mustStart = p->QuickSearchMustStart;
    fSearch.options.caseSensitive = p->QuickSearchCase;
    // Quick jump is off whenever extended search is on.
    fSearch.options.quickJump = p->QuickJumpActive && !p->QuickSeachExtended;
    fSearch.options.extMustStart = p->QuickSearchExtMustStart;
    fSearch.options.allowBackSearch = p->AllowBackSearch;
}

// Lays out the menu showing entries from anchor on, or ending at anchor when fromEnd is set, then
// sizes and places the window.
void ExMenuItem::layout(int anchor, bool fromEnd)
{
    ExPopupMenu* p = fPopup;
    if (!p || !fForm)
        return;
    // Separators: none at the start, after another or after a hidden entry, none trailing.
    bool prevShown = false;
    ExCustomMenuItem* lastSep = nullptr;
    for (auto& c : fItems) {
        if (c->IsSeparator()) {
            c->ItemVisible = prevShown;
            if (prevShown)
                lastSep = c.get();
            prevShown = false;
        } else if (c->ItemVisible) {
            prevShown = true;
            lastSep = nullptr;
        }
    }
    // Worked example: sep, A, sep, sep, hidden B, sep shows only A. The first separator has
    // nothing before it, the second follows A, the third follows a separator, and the second
    // becomes trailing since B is hidden.
    if (lastSep)
        lastSep->ItemVisible = false;

    const QFontMetrics fm(p->TextFont);
    // Line height is the font height plus 1, or the image height when the popup has images and
    // they are taller.
    fTextHeight = std::max(fm.height() + 1, p->Images.isEmpty() ? 0 : p->ImageSize.height());
    const int entryH = popup::EntryHeight(fTextHeight, false);
    composeTitle();
    fTitleHeight = popup::TitleBarHeight(fTextHeight, p->Metrics.buttonSize, fTitle.shown);
    // Collapsed to its title bar, unless a search text lays out what it found.
    const bool folded = fCollapsed && fSearch.Typed().isEmpty();

    const bool staticShown = StaticVisible && !fSearch.Active() && !folded;
    int staticH = 0;
    for (auto& c : fStaticItems)
        if (staticShown && c->ItemVisible) {
            c->ItemHeight = popup::EntryHeight(fTextHeight, c->IsSeparator());
            staticH += c->ItemHeight;
        }
    if (staticH > 0 && !fItems.empty())
        staticH += popup::kSeparatorHeight; // the line above the static area

    // The no-overlap rect limits the height only outside position mode 5, and only before the
    // popup was resized.
    const bool useRect = p->UseNoOverlapRect && p->PopupPositionMode != 5 && !p->WasResized;
    const QRect monitor = p->MonitorAt(fPoint);
    // A toolbar may grow to the monitor height less 80; any other popup may grow to MaxHeight.
    const popup::HeightRoom room =
        popup::AvailableHeight(useRect, p->NoOverlapRect, monitor, p->PopupPositionMode, !fParent,
                               fParent ? fParent->fSide : popup::Side::Bottom,
                               p->fToolbar ? monitor.height() - 80 : p->MaxHeight);
    // The side found here is kept for place and for the submenus' own height room.
    fSide = room.side;
    std::vector<popup::RangeEntry> entries;
    entries.reserve(fItems.size());
    for (auto& c : fItems) {
        c->ItemHeight = popup::EntryHeight(fTextHeight, c->IsSeparator());
        c->ItemPosition = -1;
        entries.push_back({c->ItemHeight, c->ItemVisible, c->Selectable()});
    }
    // This is the height taken whatever the range: the static area, both bevels and the title bar.
    const int fixed = staticH + 2 * popup::kBevel + fTitleHeight;
    // A toolbar's submenus show all they can.
    const int maxItems = p->fToolbar && fParent ? 0 : p->MaxItems;
    if (folded) {
        fRange = popup::Range();
        // A folded menu shows no entries, and its window is only the fixed part.
        fRange.height = fixed;
    } else {
        fRange = popup::FillRange(entries, anchor, fromEnd, fixed, room.height, entryH, maxItems);
    }
    // ItemPosition numbers the shown visible entries from 0; all others stay -1.
    int pos = 0;
    if (fRange.start >= 0)
        for (int i = fRange.start; i <= fRange.end; ++i)
            if (fItems[size_t(i)]->ItemVisible)
                fItems[size_t(i)]->ItemPosition = pos++;

    // The selection stays inside the shown range.
    if (fSelected && !fSelected->fStatic) {
        const int si = IndexOf(fSelected);
        if (!fSelected->ItemVisible) {
            setSelected(FirstVisibleItem());
        } else if (fRange.start >= 0 && !inRange(si)) {
            // A selection outside the range moves to the nearest selectable shown entry, walking
            // inward from the edge it fell off.
            const int target = si < fRange.start ? fRange.start : fRange.end;
            for (int i = target; i >= fRange.start && i <= fRange.end; i += (si < fRange.start ? 1 : -1))
                if (fItems[size_t(i)]->Selectable()) {
                    setSelected(Child(i));
                    break;
                }
        }
    }

    // Columns of the shown and static entries.
    popup::Columns need{};
    // In passive mode with ShowAddStr, the menu is at least as wide as the execute key text plus
    // 16.
    const int addMin = (p->PopupShowMode() == psmPassive && p->ShowAddStr && !p->GetExecuteKeyText().isEmpty())
                           ? fm.horizontalAdvance(p->GetExecuteKeyText()) + 16
                           : 0;
    auto measure = [&](ExCustomMenuItem* c) {
        auto* m = dynamic_cast<ExMenuItem*>(c);
        if (!m || !c->ItemVisible)
            return;
        for (int col = 0; col < popup::kColumns; ++col) {
            QString text = m->GetCaption(col);
            int w = 0;
            // A static-hotkey column filled by generated text is sized for StaticKeyTextLength
            // wide letters, so every hotkey label fits whatever its letters. Captions are measured
            // with each '&' doubled, and every non-empty column gets 16 pixels of padding.
            if (col == p->StaticHotkeyPosition && m->fCaptions[size_t(col)].isEmpty() && !text.isEmpty())
                w = fm.horizontalAdvance(QString(p->StaticKeyTextLength(), QLatin1Char('W'))) + 16;
            else if (!text.isEmpty())
                w = fm.horizontalAdvance(QString(text).replace(QLatin1Char('&'), QStringLiteral("&&"))) + 16;
            if (col == 0 && !p->Images.isEmpty())
                w += p->ImageSize.width() + 7;
            // Column 4 reserves 28 pixels where a folder or the context button setting needs them,
            // and 12 otherwise.
            if (col == 4)
                w += m->IsFolder() || p->ShowContextMenuButton ? 8 + 8 + 12 : 12;
            need[size_t(col)] = std::max(need[size_t(col)], w);
        }
    };
    if (fRange.start >= 0)
        for (int i = fRange.start; i <= fRange.end; ++i)
            measure(Child(i));
    if (staticShown)
        for (auto& c : fStaticItems)
            measure(c.get());
    if (fTitleHeight > 0) {
        QFont bold = p->TextFont;
        bold.setBold(!MenuText().isEmpty() || !fSearch.Typed().isEmpty()); // as the title is painted
        // The title shows the typed text, else the caption, else the search hint.
        QString title = fSearch.Typed().isEmpty() ? MenuText() : fSearch.Typed();
        if (title.isEmpty() && fSearchEnabled)
            title = p->SearchHint;
        int buttons = 0;
        for (popup::ButtonType b : fTitle.buttons)
            buttons += b != popup::tbtNone ? 1 : 0;
        // The title needs its text, the bevels, 24 pixels and a slot for each button, with at
        // least one slot.
        const int titleNeed = QFontMetrics(bold).horizontalAdvance(title) + popup::kBevel * 2 + 16 +
                              std::max(1, buttons) * (p->Metrics.buttonSize + 3) + 8;
        // Only the title's shortfall goes into the caption column. With TotalWidth 160, a caption
        // of 100 and a title needing 200, the caption becomes 200 - 160 + 100 = 140.
        need[size_t(p->CapIndex())] = std::max(need[size_t(p->CapIndex())], titleNeed - popup::TotalWidth(need) +
                                                                                need[size_t(p->CapIndex())]);
    }
    fCols = popup::FitColumns(need, p->CapIndex(), addMin, p->MinPopupWidth, p->MaxPopupWidth(), fOldWidth,
                              p->Metrics);
    const int width = popup::TotalWidth(fCols);
    // The width is kept in fOldWidth for the next FitColumns.
    fOldWidth = width;
    fForm->resize(width, fRange.height);
    fForm->SyncSearchEdit();
    place();
    fForm->update();
}

// Places the window through PlaceMenu; a submenu passes its parent's window and the global y just
// below its folder entry. The chosen direction is stored, so this menu's own submenus continue in
// it.
void ExMenuItem::place()
{
    if (!fForm || !fPopup)
        return;
    popup::PlaceInput in;
    in.point = fPoint;
    in.size = fForm->size();
    in.monitor = fPopup->MonitorAt(fPoint);
    in.isRoot = !fParent;
    in.toolbarRoot = !fParent && fPopup->fToolbar;
    in.useNoOverlap = fPopup->UseNoOverlapRect && fPopup->PopupPositionMode != 5;
    in.noOverlap = fPopup->NoOverlapRect;
    in.side = fSide;
    in.directionRight = fParent ? fParent->Direction : Direction;
    if (fParent && fParent->fForm) {
        in.parentVisible = fParent->fForm->isVisible();
        in.parent = fParent->fForm->geometry();
        const QRect r = fParent->ItemRect(this);
        in.folderBottom = fParent->fForm->mapToGlobal(r.bottomLeft()).y() + 1;
    }
    const popup::Placement pl = popup::PlaceMenu(in);
    Direction = pl.directionRight;
    fForm->move(pl.pos);
}

void ExMenuItem::openSubmenu(ExMenuItem* child, bool selectFirst)
{
    // Non-folders, disabled folders or a menu without a window open nothing.
    if (!fForm || !child || !child->IsFolder() || !child->MenuEnabled)
        return;
    if (fOpenChild && fOpenChild != child) {
        fOpenChild->SetMenuVisible(false);
        fOpenChild = nullptr;
    }
    fOpenChild = child;
    const QRect r = ItemRect(child);
    // Beside the folder entry, 4 pixels over this menu's edge and 4 down.
    QPoint pt(fForm->geometry().right() + 1 - 4, fForm->mapToGlobal(r.topLeft()).y() - popup::kBevel + 4);
    child->fPoint = pt;
    child->SetMenuVisible(true);
    // Showing has already run a layout. A child with a title bar moves up by the title's height so
    // its first entry lines up with the folder, and is placed again.
    if (child->fForm && child->fTitleHeight > 0) {
        child->fPoint.ry() -= child->fTitleHeight;
        child->place();
    }
    if (fPopup)
        fPopup->setCurrent(child);
    // With nothing selected in the fresh submenu, SelectNext takes its first selectable entry.
    if (selectFirst)
        child->SelectNext();
}

// ---------------------------------------------------------------- geometry

QRect ExMenuItem::ItemRect(const ExCustomMenuItem* item) const
{
    // Gives the entry's rectangle in window coordinates. Shown visible entries stack from the top
    // bevel below the title, then comes the static area after its separator line. Hidden and
    // out-of-range entries, and static ones during a search, get an empty rect.
    const int w = fForm ? fForm->width() - 2 * popup::kBevel : 0;
    int y = popup::kBevel + fTitleHeight;
    if (fRange.start >= 0)
        for (int i = fRange.start; i <= fRange.end; ++i) {
            const ExCustomMenuItem* c = Child(i);
            if (!c->ItemVisible)
                continue;
            if (c == item)
                return QRect(popup::kBevel, y, w, c->ItemHeight);
            y += c->ItemHeight;
        }
    if (StaticVisible && !fSearch.Active()) {
        if (!fItems.empty() && !fStaticItems.empty())
            y += popup::kSeparatorHeight;
        for (auto& c : fStaticItems) {
            if (!c->ItemVisible)
                continue;
            if (c.get() == item)
                return QRect(popup::kBevel, y, w, c->ItemHeight);
            y += c->ItemHeight;
        }
    }
    return {};
}

QRect ExMenuItem::CtxButtonRect(const ExCustomMenuItem* item) const
{
    // The context button of a phrase is 16 pixels wide and starts 18 pixels left of the entry's
    // right edge. It is empty when the setting is off, for separators and folders, and for entries
    // not shown.
    if (!fPopup || !fPopup->ShowContextMenuButton || !item || item->IsSeparator() || item->IsFolder())
        return {};
    const QRect r = ItemRect(item);
    if (r.isEmpty())
        return {};
    // The folder arrow's cell, which a phrase leaves free.
    return QRect(r.right() - 8 - 8 - 2, r.top(), 16, r.height());
}

ExCustomMenuItem* ExMenuItem::ItemAt(const QPoint& pos) const
{
    // Hit-tests the shown range, then the static area. Static entries never hit during a search,
    // since their rect is empty.
    if (fRange.start >= 0)
        for (int i = fRange.start; i <= fRange.end; ++i)
            if (Child(i)->ItemVisible && ItemRect(Child(i)).contains(pos))
                return Child(i);
    for (auto& c : fStaticItems)
        if (c->ItemVisible && ItemRect(c.get()).contains(pos))
            return c.get();
    return nullptr;
}

void ExMenuItem::Wheel(int delta, const QPoint& pos)
{
    // Scrolls by wheel steps: with range 10 to 19 and n = -3, the layout ends at entry 22, or at
    // the last entry. The selection is cleared first so layout does not pull it into the new
    // range; the entry then under the pointer is selected as if by mouse.
    const int n = popup::WheelSteps(delta, fTextHeight);
    if (n == 0 || fRange.start < 0)
        return;
    if (n < 0) {
        if (!fRange.drawDown)
            return;
        setSelected(nullptr);
        layout(std::min(fRange.end - n, ChildCount() - 1), true);
    } else {
        // Scrolling up stops once the first entry is shown.
        if (fRange.start == 0)
            return;
        setSelected(nullptr);
        layout(std::max(fRange.start - n, 0), false);
    }
    if (ExCustomMenuItem* e = ItemAt(pos); e && e->Selectable())
        Select(e, false, true);
}
