/*
 * Puts the notification-area icon behind a small backend interface. SystemTrayBackend drives a
 * QSystemTrayIcon and turns its activation reasons into the backend's callbacks. TrayIconEx owns a
 * backend, building the QSystemTrayIcon one when none is given, and keeps the still icon, the
 * animation frames, the tooltip and the balloon texts. Backend clicks pass through TrayIconEx,
 * which holds a single click for the desktop's double-click time so that a double click can cancel
 * it. A timer, running only while animation is on, the icon is visible and frames exist, steps the
 * frame index. IconBesideBoxes lets clicks on the icon reach the program while an
 * application-modal box is up.
 */
#include "components/TrayIconEx.h"
#include "foundation/Translator.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>
#include <QWindow>
#include <QStyleHints>
#include <QMenu>
#include <QSystemTrayIcon>

namespace {

// A box of the program that waits for the answer (an application-modal
// window) holds back the clicks of every other window of the program,
// the icon's too, while the icon may be the one way back to the box (its
// window minimised or behind another program's). The icon's window
// counts as the box's own, which lets its clicks through; a right click
// brings the box forward as a click does rather than open the menu over
// it.
class IconBesideBoxes : public QObject {
public:
    IconBesideBoxes(QObject* parent, std::function<void()> click) : QObject(parent), m_click(std::move(click))
    {
        // Installed on the whole application so it sees events for the icon's window wherever they
        // are sent; it is a child of `parent` and ends with it.
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        // The transient parent is set on the next event-loop turn. The window is held through a
        // guarded pointer because it may be gone by then, and nothing is done unless a modal
        // window is still up.
        if (e->type() == QEvent::WindowBlocked) {
            if (QWindow* window = iconWindow(o))
                QTimer::singleShot(0, this, [window = QPointer<QWindow>(window)] {
                    if (window && QGuiApplication::modalWindow())
                        window->setTransientParent(QGuiApplication::modalWindow());
                });
        } else if (e->type() == QEvent::MouseButtonPress && isIcon(o) && QApplication::activeModalWidget()
                   && static_cast<QMouseEvent*>(e)->button() == Qt::RightButton) {
            // The right press is eaten by returning true, so no context menu opens over the box;
            // the click callback runs instead, as a left click would.
            if (m_click)
                m_click();
            return true;
        }
        return false;
    }

private:
    // Qt's X11 icon is a window of this class; a desktop that takes the
    // icon over D-Bus reports its clicks past any box.
    static bool isIcon(const QObject* o) { return o->isWidgetType() && o->inherits("QSystemTrayIconSys"); }
    // The icon's window, when `o` is the icon or its window.
    static QWindow* iconWindow(QObject* o)
    {
        // `o` may be the icon widget itself, or its QWindow; the loop finds the top-level widget
        // whose window handle is `o`.
        if (isIcon(o))
            return static_cast<QWidget*>(o)->windowHandle();
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->windowHandle() == o && isIcon(w))
                return w->windowHandle();
        return nullptr;
    }
    std::function<void()> m_click;
};

class SystemTrayBackend : public ITrayBackend {
public:
    // The icon is a child of `parent`; this backend's destructor hides and deletes it.
    explicit SystemTrayBackend(QObject* parent) : fIcon(new QSystemTrayIcon(parent))
    {
        // The filter is a child of the icon and goes with it; its right click lands on OnClick,
        // the same callback as a left-click Trigger.
        new IconBesideBoxes(fIcon, [this] {
            if (OnClick)
                OnClick();
        });
        // Each handled reason calls one callback, skipped when empty; other reasons such as
        // Unknown are ignored.
        QObject::connect(fIcon, &QSystemTrayIcon::activated, fIcon, [this](QSystemTrayIcon::ActivationReason r) {
            switch (r) {
            case QSystemTrayIcon::Trigger: if (OnClick) OnClick(); break;
            case QSystemTrayIcon::DoubleClick: if (OnDoubleClick) OnDoubleClick(); break;
            case QSystemTrayIcon::MiddleClick: if (OnMiddleClick) OnMiddleClick(); break;
            case QSystemTrayIcon::Context: if (OnContext) OnContext(); break;
            default: break;
            }
        });
        QObject::connect(fIcon, &QSystemTrayIcon::messageClicked, fIcon, [this] {
            if (OnMessageClick)
                OnMessageClick();
        });
    }
    ~SystemTrayBackend() override
    {
        fIcon->hide();
        delete fIcon;
    }
    bool IsAvailable() const override { return QSystemTrayIcon::isSystemTrayAvailable(); }
    bool Show() override
    {
        if (!IsAvailable())
            return false;
        fIcon->show();
        // Reports whether the icon really became visible, not only that showing was asked for.
        return fIcon->isVisible();
    }
    void Hide() override { fIcon->hide(); }
    bool IsShown() const override { return fIcon->isVisible(); }
    void SetIcon(const QIcon& icon) override { fIcon->setIcon(icon); }
    void SetToolTip(const QString& tip) override { fIcon->setToolTip(tip); }
    void SetMenu(QMenu* menu) override { fIcon->setContextMenu(menu); }
    void ShowMessage(const QString& title, const QString& text, BalloonKind kind, const QIcon& icon,
                     int timeoutMs) override
    {
        // With the icon hidden, or no message support on the platform, the call quietly does
        // nothing.
        if (!fIcon->isVisible() || !QSystemTrayIcon::supportsMessages())
            return;
        // Only bfUser with a non-null icon uses the caller's own icon; bfUser with a null icon
        // falls through to the table, whose last entry gives NoIcon.
        if (kind == bfUser && !icon.isNull()) {
            fIcon->showMessage(title, text, icon, timeoutMs);
            return;
        }
        // Indexed by BalloonKind in declaration order: bfNone 0, bfInfo 1, bfWarning 2, bfError 3,
        // bfUser 4, so bfWarning picks Warning.
        const QSystemTrayIcon::MessageIcon kinds[] = {QSystemTrayIcon::NoIcon, QSystemTrayIcon::Information,
                                                      QSystemTrayIcon::Warning, QSystemTrayIcon::Critical,
                                                      QSystemTrayIcon::NoIcon};
        fIcon->showMessage(title, text, kinds[kind], timeoutMs);
    }

private:
    QSystemTrayIcon* fIcon;
};

} // namespace

std::unique_ptr<ITrayBackend> NewSystemTrayBackend(QObject* parent)
{
    return std::make_unique<SystemTrayBackend>(parent);
}

// With no backend passed in, the QSystemTrayIcon backend is built with this object as the icon's
// parent.
TrayIconEx::TrayIconEx(std::unique_ptr<ITrayBackend> backend, QObject* parent)
    : QObject(parent), fBackend(backend ? std::move(backend) : NewSystemTrayBackend(this))
{
    // One-second default frame step, changed by SetAnimateInterval; UpdateTimer alone decides when
    // it runs.
    fTimer.setInterval(1000);
    connect(&fTimer, &QTimer::timeout, this, [this] { AnimationStep(); });
    // The first click of a double click must not open anything: it waits
    // out the double-click time.
    fClickTimer.setSingleShot(true);
    connect(&fClickTimer, &QTimer::timeout, this, [this] {
        if (OnClick)
            OnClick();
    });
    // A click records the modifiers held now and starts, or restarts, the one-shot timer; OnClick
    // comes only when the timer fires. With a 400 ms double-click time, a click at 0 ms is
    // reported at 400 ms unless a double click comes first.
    fBackend->OnClick = [this] {
        fClickModifiers = QGuiApplication::queryKeyboardModifiers();
        fClickTimer.start(QGuiApplication::styleHints()->mouseDoubleClickInterval());
    };
    // Stopping the pending timer is what keeps the first click of a double click from being
    // reported.
    fBackend->OnDoubleClick = [this] {
        fClickTimer.stop();
        if (OnDblClick)
            OnDblClick();
    };
    fBackend->OnMiddleClick = [this] {
        if (OnMiddleClick)
            OnMiddleClick();
    };
    fBackend->OnMessageClick = [this] {
        // Clicking the balloon closes it, so it no longer counts as shown.
        fBalloonShown = false;
        if (OnBalloonClick)
            OnBalloonClick();
    };
    // The tooltip starts as the program title, cut to the same 127 characters SetHint keeps.
    fHint = ProgramTitle().left(127);
    fBackend->SetToolTip(fHint);
}

TrayIconEx::~TrayIconEx()
{
    fTimer.stop();
    if (fBackend)
        fBackend->Hide();
}

bool TrayIconEx::SetVisible(bool value)
{
    // Hiding always succeeds and also stops the animation timer.
    if (!value) {
        fVisible = false;
        fBackend->Hide();
        UpdateTimer();
        return true;
    }
    // With no icon shown yet, the still icon is used, or the application's window icon when no
    // still icon is set.
    if (fCurrentIcon.isNull())
        fCurrentIcon = fIcon.isNull() ? QApplication::windowIcon() : fIcon;
    fBackend->SetIcon(fCurrentIcon);
    // fVisible follows what the backend achieved; while the desktop has no tray it stays false,
    // and a later call may succeed.
    fVisible = fBackend->Show();
    UpdateTimer();
    return fVisible;
}

void TrayIconEx::Refresh()
{
    // A null icon is never pushed, so the backend keeps showing the last icon it got.
    if (!fCurrentIcon.isNull())
        fBackend->SetIcon(fCurrentIcon);
}

void TrayIconEx::SetIcon(const QIcon& icon)
{
    // The still icon also becomes the one on screen, even while animating, until the next frame
    // replaces it.
    fIcon = icon;
    fCurrentIcon = icon;
    Refresh();
}

void TrayIconEx::SetIcons(const QList<QIcon>& icons)
{
    fIcons = icons;
    // A frame at the current index is shown at once, and with no frames the still icon comes back.
    // An index past the end of a non-empty list leaves the shown icon as it was.
    if (!fIcons.isEmpty() && fIconIndex >= 0 && fIconIndex < fIcons.size())
        fCurrentIcon = fIcons[fIconIndex];
    else if (fIcons.isEmpty())
        fCurrentIcon = fIcon;
    Refresh();
    UpdateTimer();
}

void TrayIconEx::SetIconIndex(int index)
{
    fIconIndex = index;
    // An out-of-range index is still stored but changes nothing on screen.
    if (index >= 0 && index < fIcons.size())
        fCurrentIcon = fIcons[index];
    Refresh();
}

void TrayIconEx::SetHint(const QString& text)
{
    const QString t = text.left(127);
    // The backend is only told when the cut text differs from the current tooltip.
    if (t == fHint)
        return;
    fHint = t;
    fBackend->SetToolTip(fHint);
}

void TrayIconEx::SetBalloonTitle(const QString& text)
{
    fBalloonTitle = text.left(63);
}

void TrayIconEx::SetBalloonHint(const QString& text)
{
    fBalloonHint = text.left(255);
}

void TrayIconEx::SetAnimate(bool value)
{
    fAnimate = value;
    // Turning animation off makes the frame now on screen the still icon, so a later
    // SetVisible(true) keeps showing it.
    if (!value && !fCurrentIcon.isNull())
        fIcon = fCurrentIcon;
    UpdateTimer();
}

void TrayIconEx::UpdateTimer()
{
    // The timer runs only when all three hold: animation on, icon visible, at least one frame.
    if (fAnimate && fVisible && !fIcons.isEmpty())
        fTimer.start();
    else
        fTimer.stop();
}

void TrayIconEx::AnimationStep()
{
    if (OnAnimate)
        OnAnimate();
    // OnAnimate runs before the step, and the index wraps: with 3 frames it goes 0, 1, 2, then
    // back to 0.
    SetIconIndex(fIconIndex + 1 < fIcons.size() ? fIconIndex + 1 : 0);
}

void TrayIconEx::SetPopupMenu(QMenu* menu)
{
    fMenu = menu;
    fBackend->SetMenu(menu);
}

void TrayIconEx::ShowBalloonHint()
{
    // While the icon is hidden nothing is shown and BalloonShown keeps its value.
    if (!fVisible)
        return;
    fBackend->ShowMessage(fBalloonTitle, fBalloonHint, BalloonFlags, BalloonIcon, fBalloonTimeout);
    fBalloonShown = true;
}

void TrayIconEx::HideBalloonHint()
{
    // An empty message with a 1 ms timeout takes the place of the one showing. It is sent only
    // when a balloon is believed up and the icon is visible.
    if (fBalloonShown && fVisible)
        fBackend->ShowMessage(QString(), QString(), bfNone, QIcon(), 1);
    fBalloonShown = false;
}
