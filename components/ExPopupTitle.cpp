// The phrase popup's title bar and window handling: the buttons, closing,
// moving, sizing the root menu, collapsing, toolbar mode and tool tips.
#include "components/ExPopupMenu.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>

// Gathers the popup's and this item's state into a TitleInput and lets popup::ComposeTitleBar pick
// the title bar, kept in fTitle; TitleButtonClick later looks up fTitle.buttons by slot. Pinning
// is offered only when the menu has text, unless OnGetCanPin changes it, and the custom button
// only when OnMouse is set.
void ExMenuItem::composeTitle()
{
    ExPopupMenu* p = fPopup;
    if (!p)
        return;
    popup::TitleInput in;
    in.isStatic = fStatic;
    in.showTitleBar = p->ShowTitleBar;
    in.isRoot = !fParent;
    in.toolbar = p->fToolbar;
    in.canPin = !MenuText().isEmpty();
    if (p->OnGetCanPin)
        p->OnGetCanPin(p, this, in.canPin);
    in.searchOffered = fSearchEnabled;
    in.searchBoxShown = SearchBoxShown();
    in.searchRunning = fSearch.Active();
    in.customButton = p->OnMouse ? CustomButtonType : popup::tbtNone;
    fTitle = popup::ComposeTitleBar(in);
}

// One entry per child in fItems order (height, visibility, selectable), the list ResizeTo hands to
// popup::ResizeMenu.
std::vector<popup::RangeEntry> ExMenuItem::rangeEntries() const
{
    std::vector<popup::RangeEntry> v;
    v.reserve(fItems.size());
    for (const auto& c : fItems)
        v.push_back({c->ItemHeight, c->ItemVisible, c->Selectable()});
    return v;
}

void ExMenuItem::SetSearchBoxShown(bool on)
{
    // Runs before the equality check, so typed text ends its search even when the box is already
    // hidden.
    if (!on && !fSearch.Typed().isEmpty())
        EndSearch();
    if (fSearchBox == on)
        return;
    fSearchBox = on;
    // Relaid out only when shown with a form, keeping the first visible item fRange.start.
    if (fVisible && fForm)
        layout(fRange.start, false);
}

void ExPopupMenu::ActivateSearch(ExMenuItem* menu)
{
    ExForm* f = menu ? menu->Form() : nullptr;
    // Only a visible passive popup whose menu has a form switches; a second call finds
    // psmPassiveActivated and returns.
    if (!fVisible || fShowMode != psmPassive || !f)
        return;
    fShowMode = psmPassiveActivated;
    if (OnActivate)
        OnActivate(this);
    // Changing the window's kind hides it: shown again where it was.
    f->setWindowFlag(Qt::WindowDoesNotAcceptFocus, false);
    f->setAttribute(Qt::WA_ShowWithoutActivating, false);
    f->setFocusPolicy(Qt::StrongFocus);
    f->show();
    setCurrent(menu);
    menu->SetSearchBoxShown(true);
    f->SyncSearchEdit();
    f->raise();
    f->activateWindow();
    // Focus goes to the search edit when the form has one, else to the form.
    if (QLineEdit* box = f->SearchEdit())
        box->setFocus(Qt::MouseFocusReason);
    else
        f->setFocus();
}

void ExMenuItem::SetCollapsed(bool on)
{
    // Without a form, or with the state unchanged, nothing happens.
    if (!fForm || fCollapsed == on)
        return;
    fCollapsed = on;
    if (fPopup && fPopup->fHintMenu == this)
        fPopup->HideHint();
    HideSubItems();
    layout(fRange.start, false);
}

void ExMenuItem::TitleButtonClick(int slot, int button, QPoint screenPos)
{
    // The slot indexes fTitle.buttons; only slots 0 to 2 are accepted.
    if (slot < 0 || slot > 2 || !fPopup)
        return;
    ExPopupMenu* p = fPopup;
    if (p->fHintMenu == this)
        p->HideHint();
    HideSubItems();
    bool handled = false;
    switch (fTitle.buttons[size_t(slot)]) {
    case popup::tbtSearch:
        // Button 2 on the search button goes to OnQsBtnClick; otherwise a running search is ended,
        // else the box is toggled and, when shown in a form that takes focus, focused.
        if (button == 2) {
            if (p->OnQsBtnClick)
                p->OnQsBtnClick(this, screenPos);
        } else if (fSearch.Active()) {
            EndSearch();
        } else {
            SetSearchBoxShown(!SearchBoxShown());
            if (fSearchBox && fForm && fForm->focusPolicy() != Qt::NoFocus) {
                if (QLineEdit* box = fForm->SearchEdit())
                    box->setFocus(Qt::OtherFocusReason);
                else
                    fForm->setFocus();
            }
        }
        break;
    case popup::tbtConfig:
        // The config button reaches OnMouse as button 2 with no shift state, on and off as button
        // 1 with ssAlt; handled is not read afterwards.
        if (p->OnMouse)
            p->OnMouse(this, 2, 0, screenPos, handled);
        break;
    case popup::tbtOn:
    case popup::tbtOff:
        if (p->OnMouse)
            p->OnMouse(this, 1, ssAlt, screenPos, handled);
        break;
    case popup::tbtPin:
        if (p->OnPinClick)
            p->OnPinClick(this);
        break;
    case popup::tbtClose:
        RequestClose();
        break;
    case popup::tbtDropDown:
        if (p->OnQsBtnClick && fSearchEnabled)
            p->OnQsBtnClick(this, screenPos);
        break;
    default:
        break;
    }
}

bool ExMenuItem::RequestClose()
{
    if (!fPopup)
        return false;
    bool canClose = true;
    // Only a root menu in toolbar mode asks OnToolbarCanClose; a refusal returns false and nothing
    // is hidden.
    if (!fParent && fPopup->fToolbar && fPopup->OnToolbarCanClose)
        fPopup->OnToolbarCanClose(this, canClose);
    if (!canClose)
        return false;
    // fClosing is true only while Hide(hrClosed) runs, so code reached from it can tell the close
    // came from here.
    fClosing = true;
    fPopup->Hide(hrClosed);
    fClosing = false;
    return true;
}

void ExMenuItem::EndMove()
{
    if (!fForm || !fPopup)
        return;
    ExPopupMenu* p = fPopup;
    HideSubItems();
    // The new position is kept in fPoint. A root stores it in PopupPosition and reports it:
    // OnToolbarMove for a toolbar, else OnPopupMove, else a pin request.
    fPoint = fForm->pos();
    if (fParent) {
        // Dragging a submenu away asks to pin it, like the pin button.
        if (p->OnPinClick)
            p->OnPinClick(this);
        return;
    }
    p->PopupPosition = fPoint;
    if (p->fToolbar) {
        if (p->OnToolbarMove)
            p->OnToolbarMove(this);
    } else if (p->OnPopupMove) {
        p->OnPopupMove(p);
    } else if (p->OnPinClick) {
        p->OnPinClick(this);
    }
}

void ExMenuItem::ResizeTo(int edges, const QRect& geometry, bool finished)
{
    ExPopupMenu* p = fPopup;
    // Only the root menu is sized.
    if (!p || !fForm || fParent)
        return;
    // The first call of a drag sets fSizing and hides the hint and submenus once; the finished
    // call clears it.
    if (!fSizing) {
        fSizing = true;
        if (p->fHintMenu == this)
            p->HideHint();
        HideSubItems();
    }
    popup::ResizeInput in;
    in.proposed = geometry.size();
    in.minWidth = p->Metrics.minMenuWidth;
    in.maxWidth = p->Metrics.maxMenuWidth;
    // Fixed height: visible static items (only while StaticVisible), a separator when there are
    // also normal items, two bevels and the title. Static items of 20 and 18 give 38 plus
    // separator, bevels and title.
    int staticH = 0;
    for (auto& c : fStaticItems)
        if (StaticVisible && c->ItemVisible)
            staticH += c->ItemHeight;
    if (staticH > 0 && !fItems.empty())
        staticH += popup::kSeparatorHeight;
    in.fixedHeight = staticH + 2 * popup::kBevel + fTitleHeight;
    in.entryHeight = popup::EntryHeight(fTextHeight, false);
    in.entries = rangeEntries();
    // A negative range start is taken as 0.
    in.visStart = std::max(0, fRange.start);
    const popup::ResizeResult r = popup::ResizeMenu(in);
    if (edges & (popup::seLeft | popup::seRight)) {
        // The caption column takes the change: the menu keeps this width.
        p->SetMaxPopupWidth(r.size.width());
        fOldWidth = r.size.width();
        // A toolbar keeps the width it was given each time it shows.
        if (p->fToolbar)
            p->MinPopupWidth = p->MaxPopupWidth();
    }
    // A vertical change sets MaxItems from the result, but not while collapsed.
    if ((edges & (popup::seTop | popup::seBottom)) && !fCollapsed)
        p->MaxItems = r.maxItems;
    // The right edge stays when sizing from the left, the bottom from the top.
    const QRect old = fForm->geometry();
    // The form is laid out at its old corner first; the opposite edge is then kept. Old right 499,
    // new width 300 from the left: x = 499 + 1 - 300 = 200.
    fPoint = old.topLeft();
    layout(fRange.start, false);
    const QSize now = fForm->size();
    if (edges & popup::seLeft)
        fPoint.setX(old.right() + 1 - now.width());
    if (edges & popup::seTop)
        fPoint.setY(old.bottom() + 1 - now.height());
    fForm->move(fPoint);
    // While dragging, the size tip follows the cursor, offset by 16 pixels each way, and fSizing
    // stays set.
    if (!finished) {
        const QString tip = popup::ResizeHintText(edges, r, p->ResizeHintV, p->ResizeHintVmax, p->ResizeHintH,
                                                  p->ResizeHintHmax);
        QPoint at = QCursor::pos() + QPoint(16, 16);
        p->ShowToolTip(tip, at);
        return;
    }
    fSizing = false;
    // An empty text removes the tip.
    p->ShowToolTip(QString(), {});
    p->WasResized = true;
    if (p->fToolbar && p->OnToolbarMove)
        p->OnToolbarMove(this);
}

// ---------------------------------------------------------------- the popup

void ExPopupMenu::SetToolbarMode(bool on)
{
    if (fToolbar == on)
        return;
    fToolbar = on;
    // The window kind depends on the mode: a shown root gets a new one.
    if (fItems->MenuVisible()) {
        // The position comes from the shown form, else fInitPosition; hiding and showing again
        // gives the root the window kind of the new mode.
        const QPoint at = fItems->Form() ? fItems->Form()->pos() : fInitPosition;
        fItems->SetMenuVisible(false);
        fItems->fPoint = at;
        fItems->SetMenuVisible(true);
        // fVisible follows whether the root really showed again.
        fVisible = fItems->MenuVisible();
    }
    updateOpenCount();
}

QString ExPopupMenu::ButtonHint(popup::ButtonType t, bool searchRunning) const
{
    switch (t) {
    // No search hint while a search runs; buttons without a hint (close, drop-down) give an empty
    // string.
    case popup::tbtSearch: return searchRunning ? QString() : SearchBtnHint;
    case popup::tbtConfig: return ConfigBtnHint;
    case popup::tbtPin: return PinBtnHint;
    case popup::tbtOn: return OnBtnHint;
    case popup::tbtOff: return OffBtnHint;
    default: return {};
    }
}

void ExPopupMenu::ShowToolTip(const QString& text, QPoint screenPos)
{
    fToolTip = text;
    // Empty text destroys the tip window rather than hiding it.
    if (text.isEmpty()) {
        fToolTipWnd.reset();
        return;
    }
    // The label is made once and reused while it exists.
    auto* label = dynamic_cast<QLabel*>(fToolTipWnd.get());
    if (!label) {
        label = new QLabel();
        label->setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus |
                              Qt::X11BypassWindowManagerHint);
        label->setAttribute(Qt::WA_ShowWithoutActivating);
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        label->setMargin(4);
        label->setStyleSheet(QStringLiteral("QLabel { background: palette(tooltip-base); color: palette(tooltip-text);"
                                            " border: 1px solid palette(mid); }"));
        fToolTipWnd.reset(label);
    }
    label->setFont(TextFont);
    label->setMaximumWidth(300);
    // Plain text with carriage returns turned into line breaks, wrapped within 300 pixels.
    label->setText(QString(text).replace(QLatin1Char('\r'), QLatin1Char('\n')));
    label->adjustSize();
    // Not above the monitor's top.
    const QRect mon = MonitorAt(screenPos);
    // Only the vertical position is kept on the monitor; x is used as given.
    label->move(screenPos.x(), std::max(screenPos.y(), mon.top()));
    label->show();
}
