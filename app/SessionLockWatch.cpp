/*
 * Tracks whether the session is locked by listening to logind and the screen saver over D-Bus.
 * Start finds this process's logind session and connects its Lock and Unlock signals, then
 * connects the screen saver's ActiveChanged signal. All three slots go through set, which keeps a
 * single locked flag.
 */
#include "app/SessionLockWatch.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <unistd.h>

namespace {

const char* const kLogind = "org.freedesktop.login1";

// This process's session object at logind; empty without logind.
QString OwnLogindSession(QDBusConnection& bus)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(kLogind), QStringLiteral("/org/freedesktop/login1"),
                                                       QStringLiteral("org.freedesktop.login1.Manager"),
                                                       QStringLiteral("GetSessionByPID"));
    call << quint32(::getpid());
    // The call blocks for at most 1000 ms; an error or timeout gives an empty path, and logind is
    // then skipped.
    const QDBusReply<QDBusObjectPath> reply = bus.call(call, QDBus::Block, 1000);
    return reply.isValid() ? reply.value().path() : QString();
}

} // namespace

SessionLockWatch::SessionLockWatch(QObject* parent) : QObject(parent) {}

bool SessionLockWatch::Start()
{
    bool any = false;
    QDBusConnection system = QDBusConnection::systemBus();
    if (system.isConnected()) {
        const QString session = OwnLogindSession(system);
        if (!session.isEmpty()) {
            const QString iface = QStringLiteral("org.freedesktop.login1.Session");
            // Only signals from this process's own session path are connected.
            any |= system.connect(QLatin1String(kLogind), session, iface, QStringLiteral("Lock"), this,
                                  SLOT(logindLock()));
            any |= system.connect(QLatin1String(kLogind), session, iface, QStringLiteral("Unlock"), this,
                                  SLOT(logindUnlock()));
        }
    }
    QDBusConnection desktop = QDBusConnection::sessionBus();
    if (desktop.isConnected()) {
        // The empty service name matches any sender; both object paths are tried.
        any |= desktop.connect(QString(), QStringLiteral("/org/freedesktop/ScreenSaver"),
                               QStringLiteral("org.freedesktop.ScreenSaver"), QStringLiteral("ActiveChanged"), this,
                               SLOT(screenSaverActive(bool)));
        any |= desktop.connect(QString(), QStringLiteral("/ScreenSaver"), QStringLiteral("org.freedesktop.ScreenSaver"),
                               QStringLiteral("ActiveChanged"), this, SLOT(screenSaverActive(bool)));
    }
    // The result is true if at least one of the four connections succeeded.
    return any;
}

void SessionLockWatch::logindLock() { set(true); }
void SessionLockWatch::logindUnlock() { set(false); }
void SessionLockWatch::screenSaverActive(bool active) { set(active); }

void SessionLockWatch::set(bool locked)
{
    // If both buses report the same lock, OnChanged fires only once.
    if (locked == locked_)
        return;
    locked_ = locked;
    if (OnChanged)
        OnChanged(locked);
}
