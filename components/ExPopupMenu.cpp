#include "components/ExPopupMenu.h"

#include "components/HintWindows.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <algorithm>


RgbColor ResolveColor(RgbColor c)
{
    if ((c & 0xFF000000u) == 0)
        return c;
    switch (c & 0xFFu) {
    case 4: return RGBColor(255, 255, 255);    // menu
    case 7: case 18: return RGBColor(0, 0, 0); // menu text, button text
    case 13: case 29: return RGBColor(0, 120, 215);
    case 16: return RGBColor(160, 160, 160);
    case 17: return RGBColor(109, 109, 109);
    case 20: return RGBColor(255, 255, 255);
    case 24: return RGBColor(255, 255, 225);
    default: return RGBColor(0, 0, 0);
    }
}

// ---------------------------------------------------------------- entries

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

void ExMenuItem::setParentPopup(ExPopupMenu* p)
{
    fPopup = p;
    for (auto& c : fItems)
        c->setParentPopup(p);
    for (auto& c : fStaticItems)
        c->setParentPopup(p);
}

void ExMenuItem::attach(ExCustomMenuItem* item, bool isStatic)
{
    item->fParent = this;
    item->fLevel = fLevel + 1;
    item->fStatic = isStatic;
    item->setParentPopup(fPopup);
}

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
    index = std::clamp(index, 0, OwnChildCount());
    if (fOwnCount >= 0)
        ++fOwnCount;
    fItems.insert(fItems.begin() + index, std::unique_ptr<ExCustomMenuItem>(item));
    searchEntriesChanged();
    Refresh();
}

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
    index = IndexOf(e);
    if (index < fOwnCount)
        --fOwnCount;
    fItems.erase(fItems.begin() + index);
    searchEntriesChanged();
    Refresh();
    searchAgain(searching);
}

void ExMenuItem::Clear()
{
    std::vector<ExMenuItem*> searching;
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
bool withinAny(const ExCustomMenuItem* item, const std::vector<const ExCustomMenuItem*>& roots)
{
    for (; item; item = item->ParentMenu())
        if (std::find(roots.begin(), roots.end(), item) != roots.end())
            return true;
    return false;
}
} // namespace

void ExMenuItem::forgetEntries(const std::vector<const ExCustomMenuItem*>& going, std::vector<ExMenuItem*>& searching)
{
    if (going.empty())
        return;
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
    if (!fPopup)
        return;
    if (withinAny(fPopup->fHintItem, going) || withinAny(fPopup->fHintMenu, going))
        fPopup->HideHint();
    if (withinAny(fPopup->fClicked, going))
        fPopup->fClicked = nullptr;
    if (withinAny(fPopup->fCurrent, going))
        fPopup->setCurrent(this);
}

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
    SetMenuVisible(false);
    Clear();
    StaticClear();
}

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
    auto* self = const_cast<ExMenuItem*>(this);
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
    if (s.isEmpty() && fPopup && index == fPopup->StaticHotkeyPosition && !fStatic && fParent &&
        fParent->ChildCount() > 1) {
        const int pos = fParent->SelectablePosition(this);
        if (pos >= 0 && pos < fPopup->StaticHotkeyCount())
            s = fPopup->StaticHotkeyText(pos);
    }
    if (OnItemDesc)
        OnItemDesc(const_cast<ExMenuItem*>(this), index, s);
    return s;
}

void ExMenuItem::SetCaption(int index, const QString& text)
{
    if (index < 0 || index > 4)
        return;
    fCaptions[size_t(index)] = text;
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
    if (fCaptions[size_t(c)] != text)
        SetCaption(c, text);
}

void ExMenuItem::setTextColor(int column, quint32 color)
{
    if (column < 0 || column > 4)
        return;
    TextColors[size_t(column)] = color;
    if (column == (fPopup ? fPopup->CapIndex() : 0))
        TextColors[4] = color;
}

RgbColor ExMenuItem::GetTextColor(int i) const
{
    if (i < 0 || i > 4)
        return clMenuText;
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
    if (fUpdateCount > 0)
        --fUpdateCount;
    if (fUpdateCount == 0 && repaint && fForm) {
        Refresh();
        fForm->update();
    }
}

// ---------------------------------------------------------------- show and hide

void ExMenuItem::SetMenuVisible(bool v)
{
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
        fVisible = true;
        fOpenChild = nullptr;
        fSelected = nullptr;
        fLastKeyDown = 0;
        fOldWidth = 0;
        fRange = popup::Range();
        Refresh();
        fForm->show();
        const bool passive = fPopup && (fPopup->PopupShowMode() == psmPassive || fPopup->fToolbar);
        if (!passive && !fParent) {
            fForm->raise();
            fForm->activateWindow();
        }
        return;
    }
    if (!fVisible && !fForm)
        return;
    fClosing = true;
    if (fPopup && fPopup->fHintMenu == this)
        fPopup->HideHint();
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
    fSearchStale = true;
    for (auto& c : fItems)
        c->ItemVisible = true;
    releaseForm();
    fClosing = false;
}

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
    fSearchTimer = nullptr;
    fSubTimer = nullptr;
    fForm->hide();
    fForm.reset();
}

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
    fSearchEnabled = p->QuickSearchCount >= 0 && (p->QuickSearchMenuText || p->QuickSeachExtended) && !fStatic &&
                     (OwnChildCount() >= p->QuickSearchCount ||
                      (p->QuickSearchRecursive && subtreeReaches(p->QuickSearchCount)));
    fSearch.options.mustStart = p->QuickSearchMustStart;
    fSearch.options.caseSensitive = p->QuickSearchCase;
    fSearch.options.quickJump = p->QuickJumpActive && !p->QuickSeachExtended;
    fSearch.options.extMustStart = p->QuickSearchExtMustStart;
    fSearch.options.allowBackSearch = p->AllowBackSearch;
}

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
    if (lastSep)
        lastSep->ItemVisible = false;

    const QFontMetrics fm(p->TextFont);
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

    const bool useRect = p->UseNoOverlapRect && p->PopupPositionMode != 5 && !p->WasResized;
    const QRect monitor = p->MonitorAt(fPoint);
    const popup::HeightRoom room =
        popup::AvailableHeight(useRect, p->NoOverlapRect, monitor, p->PopupPositionMode, !fParent,
                               fParent ? fParent->fSide : popup::Side::Bottom,
                               p->fToolbar ? monitor.height() - 80 : p->MaxHeight);
    fSide = room.side;
    std::vector<popup::RangeEntry> entries;
    entries.reserve(fItems.size());
    for (auto& c : fItems) {
        c->ItemHeight = popup::EntryHeight(fTextHeight, c->IsSeparator());
        c->ItemPosition = -1;
        entries.push_back({c->ItemHeight, c->ItemVisible, c->Selectable()});
    }
    const int fixed = staticH + 2 * popup::kBevel + fTitleHeight;
    // A toolbar's submenus show all they can.
    const int maxItems = p->fToolbar && fParent ? 0 : p->MaxItems;
    if (folded) {
        fRange = popup::Range();
        fRange.height = fixed;
    } else {
        fRange = popup::FillRange(entries, anchor, fromEnd, fixed, room.height, entryH, maxItems);
    }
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
            if (col == p->StaticHotkeyPosition && m->fCaptions[size_t(col)].isEmpty() && !text.isEmpty())
                w = fm.horizontalAdvance(QString(p->StaticKeyTextLength(), QLatin1Char('W'))) + 16;
            else if (!text.isEmpty())
                w = fm.horizontalAdvance(QString(text).replace(QLatin1Char('&'), QStringLiteral("&&"))) + 16;
            if (col == 0 && !p->Images.isEmpty())
                w += p->ImageSize.width() + 7;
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
        const int titleNeed = QFontMetrics(bold).horizontalAdvance(title) + popup::kBevel * 2 + 16 +
                              std::max(1, buttons) * (p->Metrics.buttonSize + 3) + 8;
        need[size_t(p->CapIndex())] = std::max(need[size_t(p->CapIndex())], titleNeed - popup::TotalWidth(need) +
                                                                                need[size_t(p->CapIndex())]);
    }
    fCols = popup::FitColumns(need, p->CapIndex(), addMin, p->MinPopupWidth, p->MaxPopupWidth(), fOldWidth,
                              p->Metrics);
    const int width = popup::TotalWidth(fCols);
    fOldWidth = width;
    fForm->resize(width, fRange.height);
    fForm->SyncSearchEdit();
    place();
    fForm->update();
}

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
    if (child->fForm && child->fTitleHeight > 0) {
        child->fPoint.ry() -= child->fTitleHeight;
        child->place();
    }
    if (fPopup)
        fPopup->setCurrent(child);
    if (selectFirst)
        child->SelectNext();
}

// ---------------------------------------------------------------- geometry

QRect ExMenuItem::ItemRect(const ExCustomMenuItem* item) const
{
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
    const int n = popup::WheelSteps(delta, fTextHeight);
    if (n == 0 || fRange.start < 0)
        return;
    if (n < 0) {
        if (!fRange.drawDown)
            return;
        setSelected(nullptr);
        layout(std::min(fRange.end - n, ChildCount() - 1), true);
    } else {
        if (fRange.start == 0)
            return;
        setSelected(nullptr);
        layout(std::max(fRange.start - n, 0), false);
    }
    if (ExCustomMenuItem* e = ItemAt(pos); e && e->Selectable())
        Select(e, false, true);
}

// ---------------------------------------------------------------- selection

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

bool ExMenuItem::Select(ExCustomMenuItem* item, bool openFolder, bool byMouse)
{
    if (!item || !item->Selectable() || item->fParent != this || fClosing || !fVisible)
        return false;
    if (fOpenChild && fOpenChild->Sticky && fOpenChild != item)
        return false;
    if (!item->fStatic) {
        const int i = IndexOf(item);
        if (fRange.start >= 0 && i < fRange.start)
            layout(i, false);
        else if (fRange.start >= 0 && i > fRange.end)
            layout(i, true);
    }
    if (fSubTimer)
        fSubTimer->stop();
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

std::vector<ExCustomMenuItem*> ExMenuItem::area(bool isStatic) const
{
    std::vector<ExCustomMenuItem*> v;
    for (auto& c : isStatic ? fStaticItems : fItems)
        v.push_back(c.get());
    return v;
}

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
    if (!fParent || !fPopup || this == fPopup->Items())
        return;
    ExMenuItem* parent = fParent;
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
    ExCustomMenuItem* e = fSelected->fRealMenu ? fSelected->fRealMenu : fSelected;
    if (auto* m = dynamic_cast<ExMenuItem*>(e); m && m->IsFolder()) {
        m->Sticky = !m->Sticky;
        return;
    }
    if (fPopup)
        fPopup->executed(this, e);
}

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

bool ExMenuItem::SelectFromCurrent(int n, bool openFolder)
{
    if (fRange.start < 0)
        return false;
    for (int i = fRange.start; i <= fRange.end; ++i)
        if (Child(i)->Selectable() && n-- == 0)
            return Select(Child(i), openFolder);
    return false;
}

// ---------------------------------------------------------------- the popup

namespace {
qint64 monotonicMs()
{
    static QElapsedTimer t = [] {
        QElapsedTimer e;
        e.start();
        return e;
    }();
    return t.elapsed();
}

// Popups of the program shown now, toolbars not counted (main thread only).
int gOpenPopups = 0;
} // namespace

ExPopupMenu::ExPopupMenu(QObject* parent) : QObject(parent), fItems(std::make_unique<ExMenuItem>())
{
    fItems->setParentPopup(this);
    fBack.fill(clMenu);
    fText.fill(clMenuText);
    fHighText.fill(clMenuText);
    TextFont = QApplication::font("QMenu");
    fHideTimer.setSingleShot(true);
    fHideTimer.setInterval(200);
    connect(&fHideTimer, &QTimer::timeout, this, [this] { Hide(hrDeactivate); });
    fHintTimer.setSingleShot(true);
}

ExPopupMenu::~ExPopupMenu()
{
    HideHint();
    fCurrent = nullptr;
    fItems.reset();
    fVisible = false;
    updateOpenCount();
}

qint64 ExPopupMenu::Now() const
{
    return Clock ? Clock() : monotonicMs();
}

void ExPopupMenu::Later(int ms, QObject* context, std::function<void()> action)
{
    if (!RunLater) {
        QTimer::singleShot(ms, context, std::move(action));
        return;
    }
    QPointer<QObject> guard = context;
    RunLater(ms, [guard, action = std::move(action)] {
        if (guard)
            action();
    });
}

int ExPopupMenu::OpenPopupCount()
{
    return gOpenPopups;
}

void ExPopupMenu::updateOpenCount()
{
    const bool counted = fVisible && !fToolbar;
    if (counted != fCounted)
        gOpenPopups += counted ? 1 : -1;
    fCounted = counted;
}

QRect ExPopupMenu::MonitorAt(const QPoint& p) const
{
    QScreen* s = QGuiApplication::screenAt(p);
    if (!s)
        s = QGuiApplication::primaryScreen();
    return s ? s->geometry() : QRect(0, 0, 1024, 768);
}

void ExPopupMenu::SetMaxPopupWidth(int w)
{
    fMaxPopupWidth = std::clamp(w, Metrics.minMenuWidth, Metrics.maxMenuWidth);
}

void ExPopupMenu::Popup(QPoint p, quint64 targetWindow, int showMode)
{
    SkipClick = false;
    fItems->Direction = true;
    if (!CustomFont)
        TextFont = QApplication::font("QMenu");
    if (OnBeforePopup)
        OnBeforePopup(this);
    if (PopupPositionMode == 5) {
        p = PopupFixed;
        if (!QGuiApplication::screenAt(p) && QGuiApplication::primaryScreen())
            p = QGuiApplication::primaryScreen()->availableGeometry().topLeft();
    }
    if (fToolbar && !QGuiApplication::screenAt(p) && QGuiApplication::primaryScreen())
        p = QGuiApplication::primaryScreen()->availableGeometry().topLeft();
    WasResized = false;
    fTarget = targetWindow;
    fInitPosition = p;
    if (fShowMode != showMode && fItems->MenuVisible())
        fItems->SetMenuVisible(false); // the window kind depends on the mode
    fShowMode = showMode;
    fClicked = nullptr;
    fItems->fPoint = p;
    fItems->SetMenuVisible(true);
    fVisible = fItems->MenuVisible();
    updateOpenCount();
    if (!fVisible)
        return;
    setCurrent(fItems.get());
    if (OnPopup)
        OnPopup(this);
}

void ExPopupMenu::Hide(int reason)
{
    if (!fVisible)
        return;
    try {
        fHideTimer.stop();
        ShowToolTip(QString(), {});
        if ((reason == hrDeactivate && HideOnDeactivate) || (reason == hrSelected && HideOnSelect) || reason >= 2) {
            fVisible = false;
            updateOpenCount();
            fItems->SetMenuVisible(false);
            setCurrent(nullptr);
            selectionChanged(nullptr);
            if (OnHide)
                OnHide(this, reason);
        } else {
            fItems->HideSubItems();
            fItems->setSelected(nullptr);
        }
    } catch (...) {
    }
}

bool ExPopupMenu::PopupVisible() const
{
    return fVisible && fItems->Form() && fItems->Form()->isVisible();
}

ExCustomMenuItem* ExPopupMenu::SelectedItem() const
{
    return fCurrent ? fCurrent->SelectedItem() : nullptr;
}

void ExPopupMenu::setCurrent(ExMenuItem* m)
{
    fHideTimer.stop();
    if (fCurrent == m)
        return;
    fCurrent = m;
    if (OnMenuChange)
        OnMenuChange(this, m);
}

void ExPopupMenu::selectionChanged(ExCustomMenuItem* item)
{
    fHideTimer.stop();
    if (OnSelectionChange)
        OnSelectionChange(this, item);
}

void ExPopupMenu::executed(ExMenuItem*, ExCustomMenuItem* item)
{
    fClicked = item;
    if (fToolbar)
        ResetAllFilters();
    auto click = item->OnClick;
    if (click)
        Hide(hrSelected);
    if (click)
        click(item);
}

void ExPopupMenu::formDeactivated()
{
    QWidget* active = QApplication::activeWindow();
    if (active && IsOwnWindow(active))
        return;
    // The search box's own context menu is part of the popup.
    const QWidget* menu = QApplication::activePopupWidget();
    if (menu && menu->parentWidget() && IsOwnWindow(menu->parentWidget()->window()))
        return;
    fHideTimer.start();
}

std::vector<ExMenuItem*> ExPopupMenu::OpenMenus() const
{
    std::vector<ExMenuItem*> v;
    for (ExMenuItem* m = fItems->MenuVisible() ? fItems.get() : nullptr; m; m = m->OpenChild())
        v.push_back(m);
    return v;
}

void ExPopupMenu::StepAside(bool on)
{
    for (ExMenuItem* m : OpenMenus()) {
        QWidget* form = m->Form();
        if (!form)
            continue;
        if (on)
            form->lower();
        else
            form->raise();
    }
    if (on)
        HideHint();
}

bool ExPopupMenu::IsOwnWindow(const QWidget* w) const
{
    for (ExMenuItem* m : OpenMenus())
        if (m->Form() == w)
            return true;
    return false;
}

void ExPopupMenu::ResetAllFilters()
{
    for (ExMenuItem* m : OpenMenus())
        m->EndSearch();
}

void ExPopupMenu::DoKey(quint8 key, ShiftState shift, bool isDown)
{
    if (ExMenuItem* m = fCurrent ? fCurrent : fItems.get())
        m->DoKey(key, shift, isDown);
}

bool ExPopupMenu::DoChar(QChar c)
{
    ExMenuItem* m = fCurrent ? fCurrent : fItems.get();
    return m && m->DoChar(c);
}

void ExPopupMenu::AddStaticHotkey(ExShortcut key)
{
    fStaticHotkeys.push_back(key);
    fStaticKeyLen = std::max(fStaticKeyLen, int(StaticHotkeyText(int(fStaticHotkeys.size()) - 1).size()));
}

int ExPopupMenu::StaticHotkeyIndex(ExShortcut key) const
{
    for (size_t i = 0; i < fStaticHotkeys.size(); ++i)
        if (fStaticHotkeys[i] == key)
            return int(i);
    return -1;
}

QString ExPopupMenu::StaticHotkeyText(int n) const
{
    if (n < 0 || n >= int(fStaticHotkeys.size()))
        return {};
    const ExShortcut key = fStaticHotkeys[size_t(n)];
    return StaticHotkeyName ? StaticHotkeyName(key) : ExShortcutToText(key);
}

RgbColor ExPopupMenu::GetBackgroundColor(int i) const
{
    return i >= 0 && i <= 4 ? fBack[size_t(i)] : clMenu;
}

void ExPopupMenu::SetBackgroundColor(int i, RgbColor c)
{
    if (i < 0 || i > 4)
        return;
    fBack[size_t(i)] = c;
    if (i == fCapIndex)
        fBack[4] = c;
}

RgbColor ExPopupMenu::GetTextColor(int i) const
{
    return i >= 0 && i <= 4 ? fText[size_t(i)] : clBtnText;
}

RgbColor ExPopupMenu::GetHighlightTextColor(int i) const
{
    return i >= 0 && i <= 4 ? fHighText[size_t(i)] : clMenuText;
}

QString ExPopupMenu::GetExecuteKeyText() const
{
    if (ExecuteKeyText.isEmpty())
        return {};
    return ExShortcutToText(ExecuteKey) + QLatin1Char(' ') + ExecuteKeyText;
}

void ExPopupMenu::Sort(ExMenuItem* menu, int kind, int column, int direction, bool recurse)
{
    if (!menu || (kind != 1 && kind != 2))
        return;
    const int col = column < 0 ? fCapIndex : column;
    auto key = [col](const std::unique_ptr<ExCustomMenuItem>& e) {
        popup::SortKey k;
        k.separator = e->IsSeparator();
        k.folder = e->IsFolder();
        if (auto* m = dynamic_cast<ExMenuItem*>(e.get()))
            k.caption = m->GetCaption(col);
        return k;
    };
    std::stable_sort(menu->fItems.begin(), menu->fItems.end(),
                     [&](const auto& a, const auto& b) { return popup::SortLess(key(a), key(b), kind, direction); });
    if (recurse)
        for (auto& e : menu->fItems)
            if (auto* m = dynamic_cast<ExMenuItem*>(e.get())) {
                if (m->FillPending()) {
                    // Sorted once its entries are made.
                    m->fFiller = [this, fill = std::move(m->fFiller), kind, column,
                                  direction](store::IPopupItem* item) {
                        fill(item);
                        Sort(dynamic_cast<ExMenuItem*>(item), kind, column, direction, true);
                    };
                    continue;
                }
                Sort(m, kind, column, direction, true);
            }
    menu->searchEntriesChanged();
    menu->Refresh();
}

store::IPopupItem* ExPopupMenu::newItem(const store::PopupItemInit& init)
{
    ExCustomMenuItem* e;
    if (init.separator) {
        e = new ExSplitter();
    } else {
        auto* m = new ExMenuItem();
        m->SetCaption(init.column, init.caption);
        e = m;
    }
    e->MenuEnabled = init.enabled;
    e->MenuColor = init.color;
    e->Data = init.data;
    if (init.onClick) {
        auto f = init.onClick;
        e->OnClick = [f](ExCustomMenuItem* sender) { f(sender); };
    }
    if (init.hint && !init.separator) {
        auto f = init.hint;
        e->OnItemHintEx = [f](ExPopupMenu*, ExCustomMenuItem* item, ItemHint& hint) { hint.Text = f(item); };
    }
    return e;
}

// ---------------------------------------------------------------- hints

void ExPopupMenu::scheduleHint(ExMenuItem* menu, ExCustomMenuItem* item)
{
    fHintTimer.stop();
    if (!ShowItemHints || HintLength <= 0)
        return;
    fHintTimer.disconnect();
    QPointer<ExForm> form = menu->Form();
    connect(&fHintTimer, &QTimer::timeout, this, [this, menu, item, form] {
        if (form && menu->SelectedItem() == item && mousePlace(menu) == hinttiming::mpMenu) {
            ShowHint(menu, item);
            if (fHintItem == item && fHintWnd)
                startHintCheck();
        }
    });
    fHintTimer.start(HintDelay);
}

void ExPopupMenu::ShowHint(ExMenuItem* menu, ExCustomMenuItem* item)
{
    if (!menu || !item || !menu->Form() || !menu->MenuVisible() || fHintItem == item)
        return;
    HideHint();
    fHintItem = item;
    fHintMenu = menu;
    auto* entry = dynamic_cast<ExMenuItem*>(item);
    if (!entry || !ShowItemHints || HintLength <= 0 || (item->IsStatic() && !ShowStaticItemHints))
        return;
    ItemHint hint;
    hint.Text = item->Hint;
    if (item->OnItemHintEx)
        item->OnItemHintEx(this, item, hint);
    else if (item->OnItemHint)
        item->OnItemHint(item, hint.Text);
    if (hint.Format == hfNone)
        return;
    QString text = hint.Text;
    const QString title = hint.Title.isEmpty() && !item->IsStatic() && !fToolbar ? GetExecuteKeyText() : hint.Title;
    const QString caption = entry->MenuText();
    if (text.isEmpty())
        text = caption;
    const QFontMetrics fm(TextFont);
    const bool whole = fm.horizontalAdvance(caption) + 16 <= menu->ColumnWidths()[size_t(fCapIndex)];
    if (hint.Format == hfCtrl) {
        if (!hint.Control)
            return;
        fHintWnd.reset(NewCtrlHintWnd(title, item, hint.Control));
    } else if (hint.Format == hfPlain && title.isEmpty() && hint.BottomText.isEmpty()) {
        text = popup::PlainHintText(text, caption, whole, HintLength);
        if (text.isEmpty())
            return;
        auto* label = new QLabel();
        label->setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus |
                              Qt::X11BypassWindowManagerHint);
        label->setAttribute(Qt::WA_ShowWithoutActivating);
        label->setFont(TextFont);
        label->setTextFormat(Qt::PlainText);
        label->setMargin(4);
        label->setStyleSheet(QStringLiteral("QLabel { background: palette(tooltip-base); color: palette(tooltip-text);"
                                            " border: 1px solid palette(mid); }"));
        label->setText(text);
        // As wide as its longest line, wrapped only past 200 pixels of text.
        const int maxWidth = 200 + 2 * 5;
        label->setWordWrap(false);
        if (label->sizeHint().width() <= maxWidth) {
            label->setFixedSize(label->sizeHint());
        } else {
            label->setWordWrap(true);
            label->setFixedSize(maxWidth, label->heightForWidth(maxWidth));
        }
        fHintWnd.reset(label);
    } else {
        const bool rich = hint.Format == hfRV;
        if (!rich && whole && text.trimmed() == caption.trimmed())
            return;
        QPointer<ExPopupMenu> self = this;
        auto onText = [self, item](RichHintWindow*, HintEntry) {
            if (self && self->OnTextClick)
                self->OnTextClick(self, item);
        };
        auto onLink = [self](RichHintWindow*, const QUrl& url) {
            if (self && self->OnLinkClick)
                self->OnLinkClick(self, url);
        };
        RichHintWindow* w = NewRichHintWnd(item, title, hint.BottomText.toHtmlEscaped(), onText, onLink,
                                         rich ? text : QString(), rich ? QString() : text);
        // Queued: the window goes with the button whose click is running.
        QPointer<RichHintWindow> shown = w;
        QObject::connect(
            w->CloseBtn(), &QAbstractButton::clicked, this,
            [this, shown] {
                if (!shown || fHintWnd.get() != shown.data())
                    return;
                HideHint();
                QTimer::singleShot(50, this, [this] {
                    if (OnHintCloseClick)
                        OnHintCloseClick(this);
                });
            },
            Qt::QueuedConnection);
        fHintWnd.reset(w);
    }
    const QRect menuRect = menu->Form()->frameGeometry();
    const int entryTop = menu->Form()->mapToGlobal(menu->ItemRect(item).topLeft()).y();
    fHintWnd->move(popup::HintPosition(menuRect, entryTop, fHintWnd->size(), MonitorAt(menuRect.topLeft()),
                                       menu->Direction));
    fHintWnd->show();
}

void ExPopupMenu::startHintCheck()
{
    const int run = ++fHintCheck;
    Later(hinttiming::kHideCheckMs, this, [this, run] {
        if (run != fHintCheck || !fHintWnd)
            return;
        if (hinttiming::HideAtCheck(ControllableHint, mousePlace(fHintMenu)))
            HideHint();
        else
            startHintCheck();
    });
}

hinttiming::PointerPlace ExPopupMenu::mousePlace(const ExMenuItem* menu) const
{
    if (MousePlace)
        return MousePlace();
    const QWidget* w = QApplication::topLevelAt(QCursor::pos());
    if (w && w == fHintWnd.get())
        return hinttiming::mpHint;
    if (w && menu && w == menu->Form())
        return hinttiming::mpMenu;
    return hinttiming::mpElsewhere;
}

void ExPopupMenu::HideHint()
{
    ++fHintCheck;
    fHintTimer.stop();
    fHintItem = nullptr;
    fHintMenu = nullptr;
    fHintWnd.reset();
}

QWidget* ExPopupMenu::HintWindow() const
{
    return fHintWnd && fHintWnd->isVisible() ? fHintWnd.get() : nullptr;
}
