#include "platform/x11/X11Connections.h"
#include "platform/Platform.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <poll.h>
#include <thread>
#include <vector>

namespace platform {

namespace {
// The backends installX11() makes, one connection each.
constexpr int kAhead = 3;

struct Ahead {
    std::mutex mutex;
    std::condition_variable done;
    bool started = false;
    bool opened = false;
    std::vector<Display*> connections;
};

// Never destroyed: the thread that fills it may outlive main().
Ahead& ahead()
{
    static auto* a = new Ahead;
    return *a;
}
} // namespace

void prepareX11()
{
    Ahead& a = ahead();
    {
        std::lock_guard<std::mutex> lock(a.mutex);
        if (a.started)
            return;
        a.started = true;
    }
    // Xlib's locks before the first connection, whatever thread opens it.
    XInitThreads();
    std::thread([&a] {
        std::vector<Display*> opened;
        for (int i = 0; i < kAhead; ++i) {
            Display* d = XOpenDisplay(nullptr);
            if (!d)
                break;
            opened.push_back(d);
        }
        std::lock_guard<std::mutex> lock(a.mutex);
        a.connections = std::move(opened);
        a.opened = true;
        a.done.notify_all();
    }).detach();
}

Display* openX11Connection(const char* display)
{
    if (!display) {
        Ahead& a = ahead();
        std::unique_lock<std::mutex> lock(a.mutex);
        if (a.started) {
            a.done.wait(lock, [&a] { return a.opened; });
            if (!a.connections.empty()) {
                Display* d = a.connections.back();
                a.connections.pop_back();
                return d;
            }
        }
    }
    return XOpenDisplay(display);
}

XWait waitForXEvent(Display* dpy, unsigned long window, int type, std::chrono::steady_clock::time_point deadline,
                    XEvent& ev, int wakeFd)
{
    // A slice short enough that an event Xlib took off the socket unseen
    // (while writing, say) waits little, long enough to cost nothing.
    constexpr long kSliceMs = 50;
    for (;;) {
        XFlush(dpy);
        // Looks at the queue, then reads what the socket holds, then looks again.
        if (XCheckTypedWindowEvent(dpy, window, type, &ev))
            return XWait::Event;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0)
            return XWait::Late;
        pollfd fds[2] = {{ConnectionNumber(dpy), POLLIN, 0}, {wakeFd, POLLIN, 0}};
        const int n = ::poll(fds, wakeFd >= 0 ? 2 : 1, int(std::min<long long>(left, kSliceMs)));
        if (n < 0 && errno != EINTR)
            return XWait::Lost;
        if (wakeFd >= 0 && (fds[1].revents & POLLIN))
            return XWait::Woken;
        if (fds[0].revents & (POLLERR | POLLHUP))
            return XWait::Lost;
    }
}

} // namespace platform
