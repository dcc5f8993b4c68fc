#include "platform/Platform.h"

#include <QByteArray>
#include <QFile>
#include <QtGlobal>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

extern char** environ;

namespace platform {

namespace {

// The launcher the D-Bus library runs for an X session without a bus.
constexpr const char* kLauncher = "/usr/bin/dbus-launch";

struct Lookup {
    pid_t pid = -1;
    int out = -1; // the launcher's standard output
};

// Only the main thread starts and settles a look-up.
Lookup g_lookup;

// The machine's id, which the launcher names the session's bus by; where
// the D-Bus library reads it.
QByteArray machineId()
{
    for (const char* path : {"/var/lib/dbus/machine-id", "/etc/machine-id"}) {
        QFile f(QString::fromLatin1(path));
        if (f.open(QIODevice::ReadOnly)) {
            const QByteArray id = f.readAll().trimmed();
            if (!id.isEmpty())
                return id;
        }
    }
    return {};
}

// The case in which the D-Bus library would run the launcher itself: no
// address announced, no bus at the user's runtime folder, an X display.
bool libraryWouldLaunch()
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") || qEnvironmentVariableIsEmpty("DISPLAY"))
        return false;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    struct stat st {};
    if (!runtime.isEmpty() && ::stat(QFile::encodeName(runtime + QStringLiteral("/bus")).constData(), &st) == 0)
        return false;
    return true;
}

} // namespace

void lookUpSessionBusAhead()
{
    if (g_lookup.pid > 0 || !libraryWouldLaunch() || ::access(kLauncher, X_OK) != 0)
        return;
    const QByteArray id = machineId();
    if (id.isEmpty())
        return;
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return;
    // As the library runs it: its answer on a pipe, nothing else of ours
    // open in it (the launcher stays as long as the display), signals as
    // they are by default.
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&files, pipeFds[1], 1);
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&files, 3);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    const char* argv[] = {"dbus-launch", "--autolaunch", id.constData(), "--binary-syntax", "--close-stderr", nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, kLauncher, &files, &attr, const_cast<char**>(argv), environ) == 0) {
        g_lookup.pid = pid;
        g_lookup.out = pipeFds[0];
    } else {
        ::close(pipeFds[0]);
    }
    ::close(pipeFds[1]);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&files);
}

void settleSessionBusAddress()
{
    if (g_lookup.pid <= 0)
        return;
    const Lookup lookup = std::exchange(g_lookup, Lookup{});
    // The answer: the address, ended by a NUL, then the bus's process id and
    // window, which the library does not use either. All of it is read: a
    // pipe closed before the launcher's last write ends it by SIGPIPE, and
    // its exit status then says it failed.
    constexpr qsizetype kTail = qsizetype(sizeof(pid_t) + sizeof(long));
    QByteArray answer;
    bool complete = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!complete) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd p{lookup.out, POLLIN, 0};
        const int ready = ::poll(&p, 1, int(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        char buffer[512];
        const ssize_t n = ::read(lookup.out, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        answer.append(buffer, n);
        const qsizetype end = answer.indexOf('\0');
        complete = end >= 0 && answer.size() >= end + 1 + kTail;
    }
    ::close(lookup.out);
    if (!complete)
        return; // the library tries again itself, and reports what fails
    int status = 0;
    while (::waitpid(lookup.pid, &status, 0) < 0 && errno == EINTR) {
    }
    const QByteArray address = answer.left(answer.indexOf('\0'));
    // Set only as the library would have taken it: the launcher ended well,
    // and no address came meanwhile.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && !address.isEmpty() && libraryWouldLaunch())
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
}

} // namespace platform
