#pragma once
// Follows the lock and unlock of the user's session: logind's Lock and
// Unlock signals of this session on the system bus, and the desktop's
// screen saver (org.freedesktop.ScreenSaver ActiveChanged) on the session
// bus. Each change is reported once, whichever bus told first.
#include <QObject>
#include <functional>

class SessionLockWatch : public QObject {
    Q_OBJECT
public:
    explicit SessionLockWatch(QObject* parent = nullptr);
    // Connects to the buses that are there; true when at least one is.
    bool Start();
    bool Locked() const { return locked_; }
    std::function<void(bool locked)> OnChanged;

private Q_SLOTS:
    void logindLock();
    void logindUnlock();
    void screenSaverActive(bool active);

private:
    void set(bool locked);
    bool locked_ = false;
};
