/*
 * Turns the end of the session and termination signals into Qt signals. The constructor forwards
 * the application's commit-data request. InstallSignalHandlers creates a socket pair whose one end
 * the signal handler writes the signal number to; a QSocketNotifier on the other end lets
 * onSignalByte emit terminateRequested from the event loop.
 */
#include "app/SystemEvents.h"

#include <QGuiApplication>
#include <QSessionManager>
#include <QSocketNotifier>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// Index 0 is written by the handler and index 1 is read by the notifier; both are -1 until the
// pair exists.
int gSignalFd[2] = {-1, -1};

extern "C" void onTerminationSignal(int sig)
{
    const unsigned char b = static_cast<unsigned char>(sig);
    // The write may change errno, which the interrupted code may still be reading.
    const int saved = errno;
    if (gSignalFd[0] >= 0 && ::write(gSignalFd[0], &b, 1) < 0) {
        // nothing to do in a signal handler
    }
    errno = saved;
}
} // namespace

SystemEvents::SystemEvents(QObject* parent) : QObject(parent)
{
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        // A direct connection runs the receivers inside the session manager's request, before it
        // returns.
        connect(app, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) { Q_EMIT sessionEnding(); },
                Qt::DirectConnection);
    }
}

SystemEvents::~SystemEvents()
{
    // Only the object that installed the handlers restores the defaults.
    if (notifier_) {
        struct sigaction sa {};
        sa.sa_handler = SIG_DFL;
        sigaction(SIGTERM, &sa, nullptr);
        sigaction(SIGHUP, &sa, nullptr);
    }
}

bool SystemEvents::InstallSignalHandlers()
{
    if (notifier_)
        return true;
    if (gSignalFd[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, gSignalFd) != 0)
        return false;
    ::fcntl(gSignalFd[0], F_SETFL, O_NONBLOCK);
    notifier_ = new QSocketNotifier(gSignalFd[1], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &SystemEvents::onSignalByte);
    struct sigaction sa {};
    sa.sa_handler = onTerminationSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    return sigaction(SIGTERM, &sa, nullptr) == 0 && sigaction(SIGHUP, &sa, nullptr) == 0;
}

void SystemEvents::onSignalByte()
{
    unsigned char b = 0;
    if (::read(gSignalFd[1], &b, 1) == 1)
        Q_EMIT terminateRequested(int(b));
}
