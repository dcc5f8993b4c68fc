// The phrase popup menu: showing and hiding it, the open menus, static
// hotkeys, colours, sorting, and the entries it makes for the phrase store.
// A menu's entries, window, selection and hints have files of their own
// (ExPopupMenu<Concern>.cpp).
#include "components/ExPopupMenu.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTimer>
#include <QPointer>
#include <QScreen>
#include <algorithm>

// Any value with a bit set in the top byte counts as a system colour, and its low byte picks the
// RGB; an unknown index gives black. Example: clMenu (0xFF000004) has low byte 4 and resolves to
// white.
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

namespace {
qint64 monotonicMs()
{
    // The static is set up once, on the first call, so the times are milliseconds since that first
    // call rather than since program start.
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

// The root entry learns its popup first so that entries attached below it can reach the popup's
// settings. The 200 ms single-shot hide timer lets focus pass between the popup's own windows;
// formDeactivated starts it, and setCurrent, selectionChanged and Hide stop it.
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

// The hint goes before the entries it may point at. Clearing fVisible and recounting takes this
// popup out of the global open count if it was counted.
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
    // The guard turns null once context is destroyed, so a stored action whose context is gone is
    // dropped instead of run; QTimer::singleShot with a context skips it the same way.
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
    // The global count changes only when the counted state flips, so repeated calls never count
    // twice. Example: if a shown popup switches to toolbar mode, the next call subtracts 1.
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
    // Falls back to the primary screen, then to a fixed 1024x768 rectangle when no screen is
    // known.
    return s ? s->geometry() : QRect(0, 0, 1024, 768);
}

void ExPopupMenu::SetMaxPopupWidth(int w)
{
    // std::clamp requires minMenuWidth <= maxMenuWidth.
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
    // In mode 5 the stored fixed point replaces the given one. A point on no screen moves to the
    // top left of the primary screen's available area.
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
    // Visibility is read back from the root rather than assumed. If the root did not show, there
    // is no current menu and OnPopup is not raised, but the count is still updated.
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
        // Closed (2) and reshow (3) always hide. Deactivation and selection hide only when their
        // setting allows it; otherwise the root stays open with its submenus closed and nothing
        // selected.
        if ((reason == hrDeactivate && HideOnDeactivate) || (reason == hrSelected && HideOnSelect) || reason >= 2) {
            // State is cleared before the windows go and OnHide runs last, so the handler sees a
            // hidden popup with no current menu.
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
    // The flag alone is not enough: the root's window must exist and be shown.
    return fVisible && fItems->Form() && fItems->Form()->isVisible();
}

ExCustomMenuItem* ExPopupMenu::SelectedItem() const
{
    return fCurrent ? fCurrent->SelectedItem() : nullptr;
}

void ExPopupMenu::setCurrent(ExMenuItem* m)
{
    // Stops a pending deactivation hide even when the menu is unchanged, so any activity in a menu
    // keeps the popup open.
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
    // A toolbar stays open after a choice, so its searches are ended here. The handler is copied
    // before Hide, and only entries that have one hide the popup; others leave it open. With
    // HideOnSelect the handler runs on an already hidden popup.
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
    // Activation moving to one of the popup's own menu windows, such as a submenu, is not a
    // deactivation.
    QWidget* active = QApplication::activeWindow();
    if (active && IsOwnWindow(active))
        return;
    // The search box's own context menu is part of the popup.
    const QWidget* menu = QApplication::activePopupWidget();
    if (menu && menu->parentWidget() && IsOwnWindow(menu->parentWidget()->window()))
        return;
    // Hides 200 ms later, unless a menu change or selection stops the timer first.
    fHideTimer.start();
}

std::vector<ExMenuItem*> ExPopupMenu::OpenMenus() const
{
    std::vector<ExMenuItem*> v;
    // Follows the open-child chain from the root. The result is empty while the root is hidden.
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
    // Keys go to the innermost current menu, or to the root when none is current.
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
    // fStaticKeyLen keeps the longest hotkey text seen, for the width of the key column.
    // Duplicates are kept; StaticHotkeyIndex finds the first.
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
    // Slot 4 mirrors whichever column is the caption column. Example: with CapIndex 2, setting
    // column 2 also sets slot 4.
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
    // Empty unless ExecuteKeyText is set. Otherwise it is the key's text, a space, then
    // ExecuteKeyText.
    return ExShortcutToText(ExecuteKey) + QLatin1Char(' ') + ExecuteKeyText;
}

void ExPopupMenu::Sort(ExMenuItem* menu, int kind, int column, int direction, bool recurse)
{
    if (!menu || (kind != 1 && kind != 2))
        return;
    // A negative column means the caption column as it is now, resolved again on each call,
    // including deferred ones.
    const int col = column < 0 ? fCapIndex : column;
    auto key = [col](const std::unique_ptr<ExCustomMenuItem>& e) {
        popup::SortKey k;
        k.separator = e->IsSeparator();
        k.folder = e->IsFolder();
        if (auto* m = dynamic_cast<ExMenuItem*>(e.get()))
            k.caption = m->GetCaption(col);
        return k;
    };
    // The stable sort keeps the relative order of entries whose keys compare equal.
    std::stable_sort(menu->fItems.begin(), menu->fItems.end(),
                     [&](const auto& a, const auto& b) { return popup::SortLess(key(a), key(b), kind, direction); });
    if (recurse)
        for (auto& e : menu->fItems)
            if (auto* m = dynamic_cast<ExMenuItem*>(e.get())) {
                // A submenu still waiting for its entries is not filled just to sort it. Its
                // filler is wrapped so the sort runs right after the entries are made, with the
                // same arguments.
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
    // Order changed, so the search must fold its entries again, and the window is redrawn.
    menu->searchEntriesChanged();
    menu->Refresh();
}

store::IPopupItem* ExPopupMenu::newItem(const store::PopupItemInit& init)
{
    ExCustomMenuItem* e;
    // A separator gets no caption and no hint; any other entry gets its caption in init.column.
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
