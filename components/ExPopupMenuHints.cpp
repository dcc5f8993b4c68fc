// The hints of a phrase menu's entries: when they show, where, and when a
// hint the mouse asked for goes again.
#include "components/ExPopupMenu.h"

#include "components/HintWindows.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCursor>
#include <QFontMetrics>
#include <QLabel>
#include <QUrl>

void ExPopupMenu::scheduleHint(ExMenuItem* menu, ExCustomMenuItem* item)
{
    // A pending show is cancelled even when hints are off.
    fHintTimer.stop();
    if (!ShowItemHints || HintLength <= 0)
        return;
    // Disconnecting drops the lambda of an earlier schedule, so only the newest item can fire.
    fHintTimer.disconnect();
    QPointer<ExForm> form = menu->Form();
    connect(&fHintTimer, &QTimer::timeout, this, [this, menu, item, form] {
        // The hint shows only if the menu's form still exists, the item is still selected and the
        // mouse is over that menu.
        if (form && menu->SelectedItem() == item && mousePlace(menu) == hinttiming::mpMenu) {
            ShowHint(menu, item);
            // ShowHint() may return without making a window, so the hide checks start only for a
            // hint that really exists.
            if (fHintItem == item && fHintWnd)
                startHintCheck();
        }
    });
    fHintTimer.start(HintDelay);
}

void ExPopupMenu::ShowHint(ExMenuItem* menu, ExCustomMenuItem* item)
{
    // Asking again for the item already hinted does nothing until HideHint() clears fHintItem.
    if (!menu || !item || !menu->Form() || !menu->MenuVisible() || fHintItem == item)
        return;
    HideHint();
    // fHintItem and fHintMenu are set even when no window follows, which blocks repeated attempts
    // for the same item.
    fHintItem = item;
    fHintMenu = menu;
    auto* entry = dynamic_cast<ExMenuItem*>(item);
    if (!entry || !ShowItemHints || HintLength <= 0 || (item->IsStatic() && !ShowStaticItemHints))
        return;
    ItemHint hint;
    hint.Text = item->Hint;
    // OnItemHintEx, when set, replaces OnItemHint entirely.
    if (item->OnItemHintEx)
        item->OnItemHintEx(this, item, hint);
    else if (item->OnItemHint)
        item->OnItemHint(item, hint.Text);
    if (hint.Format == hfNone)
        return;
    QString text = hint.Text;
    // Without a title, non-static entries outside a toolbar show the execute-key text.
    const QString title = hint.Title.isEmpty() && !item->IsStatic() && !fToolbar ? GetExecuteKeyText() : hint.Title;
    const QString caption = entry->MenuText();
    if (text.isEmpty())
        text = caption;
    const QFontMetrics fm(TextFont);
    // The caption counts as whole when it fits its column with 16 pixels to spare: 120 pixels of
    // text in a 140-pixel column gives 136 <= 140.
    const bool whole = fm.horizontalAdvance(caption) + 16 <= menu->ColumnWidths()[size_t(fCapIndex)];
    if (hint.Format == hfCtrl) {
        if (!hint.Control)
            return;
        fHintWnd.reset(NewCtrlHintWnd(title, item, hint.Control));
    } else if (hint.Format == hfPlain && title.isEmpty() && hint.BottomText.isEmpty()) {
        // PlainHintText decides the text from whether the caption is whole; an empty result means
        // no hint.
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
        // The unwrapped size is tried first; only a wider label is wrapped at maxWidth, with its
        // height from heightForWidth().
        if (label->sizeHint().width() <= maxWidth) {
            label->setFixedSize(label->sizeHint());
        } else {
            label->setWordWrap(true);
            label->setFixedSize(maxWidth, label->heightForWidth(maxWidth));
        }
        fHintWnd.reset(label);
    } else {
        const bool rich = hint.Format == hfRV;
        // A plain hint that only repeats a fully visible caption is not shown.
        if (!rich && whole && text.trimmed() == caption.trimmed())
            return;
        // Both callbacks check self because the hint window's signals may arrive after the popup
        // is gone.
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
                // A click from a window that has since been replaced is ignored.
                if (!shown || fHintWnd.get() != shown.data())
                    return;
                HideHint();
                // OnHintCloseClick runs 50 ms after the hint is hidden, and not at all if the
                // popup is destroyed first.
                QTimer::singleShot(50, this, [this] {
                    if (OnHintCloseClick)
                        OnHintCloseClick(this);
                });
            },
            Qt::QueuedConnection);
        fHintWnd.reset(w);
    }
    const QRect menuRect = menu->Form()->frameGeometry();
    // The hint is placed against the entry's top in global coordinates, the menu's frame, the
    // monitor at the menu's corner and the menu's direction.
    const int entryTop = menu->Form()->mapToGlobal(menu->ItemRect(item).topLeft()).y();
    fHintWnd->move(popup::HintPosition(menuRect, entryTop, fHintWnd->size(), MonitorAt(menuRect.topLeft()),
                                       menu->Direction));
    fHintWnd->show();
}

void ExPopupMenu::startHintCheck()
{
    // Each check carries a run number; HideHint() and every new check raise fHintCheck, so older
    // pending checks return at once.
    const int run = ++fHintCheck;
    Later(hinttiming::kHideCheckMs, this, [this, run] {
        if (run != fHintCheck || !fHintWnd)
            return;
        // Checks repeat every kHideCheckMs until HideAtCheck() says to hide or the window is gone.
        if (hinttiming::HideAtCheck(ControllableHint, mousePlace(fHintMenu)))
            HideHint();
        else
            startHintCheck();
    });
}

hinttiming::PointerPlace ExPopupMenu::mousePlace(const ExMenuItem* menu) const
{
    // A MousePlace callback, when set, replaces the lookup of the top-level window under the
    // cursor.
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
    // Raising fHintCheck cancels pending hide checks, and stopping the timer cancels a pending
    // show before the window is destroyed.
    ++fHintCheck;
    fHintTimer.stop();
    fHintItem = nullptr;
    fHintMenu = nullptr;
    fHintWnd.reset();
}

QWidget* ExPopupMenu::HintWindow() const
{
    // A hint window that exists but is not visible is reported as none.
    return fHintWnd && fHintWnd->isVisible() ? fHintWnd.get() : nullptr;
}
