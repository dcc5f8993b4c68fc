#include "platform/x11/X11Connections.h"
#include "platform/Platform.h"

#include <X11/Xlib.h>

#include <condition_variable>
#include <mutex>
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

} // namespace platform
