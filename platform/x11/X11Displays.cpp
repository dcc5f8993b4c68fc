/*
 * Opens X connections to $DISPLAY on background tasks before they are needed and hands them out in
 * the order they were started. takeX11Display waits for the oldest pending open. It opens a
 * connection itself when a display is named, when none is pending, or when the early open failed.
 */
#include "platform/x11/X11Displays.h"
#include "platform/Platform.h"

#include <X11/Xlib.h>
#include <future>
#include <mutex>
#include <vector>

namespace platform {

namespace {

struct Ahead {
    std::mutex mutex;
    std::vector<std::future<Display*>> displays; // of $DISPLAY, in order of opening
};

Ahead& ahead()
{
    static Ahead* a = new Ahead; // process lifetime, like the services
    return *a;
}

} // namespace

void openX11DisplaysAhead(int count)
{
    Ahead& a = ahead();
    const std::lock_guard<std::mutex> lock(a.mutex);
    for (int i = 0; i < count; ++i)
        a.displays.push_back(std::async(std::launch::async, [] { return XOpenDisplay(nullptr); }));
}

Display* takeX11Display(const char* display)
{
    if (!display) {
        Ahead& a = ahead();
        std::unique_lock<std::mutex> lock(a.mutex);
        if (!a.displays.empty()) {
            std::future<Display*> next = std::move(a.displays.front());
            a.displays.erase(a.displays.begin());
            // The lock is released before waiting, so other callers and openX11DisplaysAhead are
            // not held up while this open finishes.
            lock.unlock();
            if (Display* d = next.get())
                return d;
        }
    }
    return XOpenDisplay(display);
}

} // namespace platform
