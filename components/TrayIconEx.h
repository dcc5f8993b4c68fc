#pragma once
// The notification-area icon: a still or animated icon, a tooltip, balloon
// messages with a title and a kind, a popup menu on the right button, and
// click events. The system part is a small backend (QSystemTrayIcon in the
// program, a recording fake in tests).
#include <QIcon>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <memory>

#include <QMenu>

enum BalloonKind { bfNone, bfInfo, bfWarning, bfError, bfUser };

class ITrayBackend {
public:
    virtual ~ITrayBackend() = default;
    virtual bool IsAvailable() const = 0;
    virtual bool Show() = 0; // false when the icon could not be shown
    virtual void Hide() = 0;
    virtual bool IsShown() const = 0;
    virtual void SetIcon(const QIcon& icon) = 0;
    virtual void SetToolTip(const QString& tip) = 0;
    virtual void SetMenu(QMenu* menu) = 0;
    virtual void ShowMessage(const QString& title, const QString& text, BalloonKind kind, const QIcon& icon,
                             int timeoutMs) = 0;
    // Reported by the backend.
    std::function<void()> OnClick, OnDoubleClick, OnMiddleClick, OnContext, OnMessageClick;
};

// The backend on QSystemTrayIcon.
std::unique_ptr<ITrayBackend> NewSystemTrayBackend(QObject* parent = nullptr);

class TrayIconEx : public QObject {
    Q_OBJECT
public:
    explicit TrayIconEx(std::unique_ptr<ITrayBackend> backend = nullptr, QObject* parent = nullptr);
    ~TrayIconEx() override;

    bool Visible() const { return fVisible; }
    // Showing fails (false) while the desktop has no tray; the icon is shown
    // as soon as a later call finds one.
    bool SetVisible(bool value);
    QIcon Icon() const { return fIcon; }
    void SetIcon(const QIcon& icon);
    void SetIcons(const QList<QIcon>& icons);
    int IconIndex() const { return fIconIndex; }
    void SetIconIndex(int index);
    QString Hint() const { return fHint; }
    void SetHint(const QString& text); // at most 127 characters are kept
    QString BalloonTitle() const { return fBalloonTitle; }
    void SetBalloonTitle(const QString& text); // at most 63
    QString BalloonHint() const { return fBalloonHint; }
    void SetBalloonHint(const QString& text); // at most 255
    BalloonKind BalloonFlags = bfNone;
    QIcon BalloonIcon;
    int BalloonTimeout() const { return fBalloonTimeout; }
    void SetBalloonTimeout(int ms) { fBalloonTimeout = std::max(0, ms); }
    bool Animate() const { return fAnimate; }
    void SetAnimate(bool value);
    int AnimateInterval() const { return fTimer.interval(); }
    void SetAnimateInterval(int ms) { fTimer.setInterval(ms); }
    void SetPopupMenu(QMenu* menu);
    QMenu* PopupMenu() const { return fMenu; }
    void ShowBalloonHint();
    // Ends a balloon that is still up (by an empty message where the system has no call for it).
    void HideBalloonHint();
    bool BalloonShown() const { return fBalloonShown; }
    ITrayBackend* Backend() const { return fBackend.get(); }
    // The icon on screen now.
    QIcon CurrentIcon() const { return fCurrentIcon; }

    // A click is reported once no second click came within the desktop's
    // double-click time, so a double click reports only OnDblClick.
    std::function<void()> OnClick, OnDblClick, OnBalloonClick, OnAnimate, OnMiddleClick;
    // The modifiers held when the reported click happened.
    Qt::KeyboardModifiers ClickModifiers() const { return fClickModifiers; }

private:
    void Refresh();
    void AnimationStep();
    void UpdateTimer();
    std::unique_ptr<ITrayBackend> fBackend;
    bool fVisible = false;
    bool fAnimate = false;
    bool fBalloonShown = false;
    QIcon fIcon, fCurrentIcon;
    QList<QIcon> fIcons;
    int fIconIndex = 0;
    QString fHint, fBalloonTitle, fBalloonHint;
    int fBalloonTimeout = 10000;
    QPointer<QMenu> fMenu;
    QTimer fTimer;
    QTimer fClickTimer;
    Qt::KeyboardModifiers fClickModifiers;
};
