#include "platform/SelectionSize.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <cerrno>
#include <chrono>
#include <memory>
#include <poll.h>
#include <thread>

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// A connection of its own with a window that receives the answers; one
// thread at a time uses it.
struct Requestor {
    Display* dpy = nullptr;
    Window win = 0;
    Atom prop = 0, incr = 0;

    Requestor() : dpy(XOpenDisplay(nullptr))
    {
        if (!dpy) return;
        win = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), -10, -10, 1, 1, 0, 0, 0);
        // PropertyNotify carries the pieces of an incremental transfer.
        XSelectInput(dpy, win, PropertyChangeMask);
        prop = XInternAtom(dpy, "KESTROVA_SELECTION_SIZE", False);
        incr = XInternAtom(dpy, "INCR", False);
    }
    ~Requestor()
    {
        if (!dpy) return;
        XDestroyWindow(dpy, win);
        XCloseDisplay(dpy);
    }
    Requestor(const Requestor&) = delete;
    Requestor& operator=(const Requestor&) = delete;

    // The next event of `type` on the window, until `ms` have passed.
    bool wait(int type, int ms, XEvent& ev)
    {
        const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            if (XCheckTypedWindowEvent(dpy, win, type, &ev)) return true;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) return false;
            XFlush(dpy);
            pollfd fd = {ConnectionNumber(dpy), POLLIN, 0};
            const int n = ::poll(&fd, 1, int(left));
            if (n < 0 && errno != EINTR) return false;
            if (fd.revents & (POLLERR | POLLHUP)) return false;
            if (fd.revents & POLLIN) XEventsQueued(dpy, QueuedAfterReading);
        }
    }
    // The property's size in bytes and its type, left on the window; its
    // bytes appended to `out` when given.
    std::int64_t propertySize(Atom& type, QByteArray* out = nullptr)
    {
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(dpy, win, prop, 0, 0, False, AnyPropertyType, &type, &format, &items, &after, &data)
            != Success) {
            type = None;
            return -1;
        }
        if (data) XFree(data);
        const std::int64_t size = std::int64_t(after);
        if (!out || size == 0 || type == None) return size;
        data = nullptr;
        if (XGetWindowProperty(dpy, win, prop, 0, long(size / 4 + 1), False, AnyPropertyType, &type, &format, &items,
                               &after, &data)
                == Success
            && data && format == 8)
            out->append(reinterpret_cast<const char*>(data), qsizetype(items));
        if (data) XFree(data);
        return size;
    }
    // Drops the notices of the property's changes so far (an answer set
    // it, a read deleted it): the next one tells of a new piece.
    void dropPropertyNotices()
    {
        XSync(dpy, False);
        XEvent ev;
        while (XCheckTypedWindowEvent(dpy, win, PropertyNotify, &ev)) {
        }
    }
    // The value of an INCR property: a lower bound of the whole size.
    std::int64_t incrLowerBound()
    {
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        std::int64_t bound = 0;
        if (XGetWindowProperty(dpy, win, prop, 0, 1, False, AnyPropertyType, &type, &format, &items, &after, &data)
                == Success
            && data && format == 32 && items == 1)
            bound = std::int64_t(*reinterpret_cast<long*>(data));
        if (data) XFree(data);
        return bound;
    }
    // The size of the next piece of an incremental transfer (0: its end),
    // deleted, which asks for the one after; -1 when none came in time.
    std::int64_t nextPiece(int answerMs, QByteArray* out = nullptr)
    {
        XEvent ev;
        for (;;) {
            if (!wait(PropertyNotify, answerMs, ev)) return -1;
            if (ev.xproperty.atom == prop && ev.xproperty.state == PropertyNewValue) break;
        }
        Atom type = None;
        const std::int64_t size = propertySize(type, out);
        if (type == None) return nextPiece(answerMs, out); // a notice of an earlier change
        XDeleteProperty(dpy, win, prop);
        XFlush(dpy);
        return size;
    }
};

// Takes the rest of an incremental transfer and drops it.
void drainLater(std::unique_ptr<Requestor> r, int answerMs)
{
    std::thread([r = std::move(r), answerMs] {
        while (r->nextPiece(answerMs) > 0) {
        }
    }).detach();
}

} // namespace

SelectionRead ReadSelectionUpTo(const char* selection, const QList<QByteArray>& targets, std::int64_t bound,
                                int answerMs)
{
    SelectionRead read;
    auto r = std::make_unique<Requestor>();
    if (!r->dpy) return read;
    const Atom sel = XInternAtom(r->dpy, selection, False);
    if (XGetSelectionOwner(r->dpy, sel) == None) return read;
    XEvent ev;
    // What the owner lists, then the first of the targets among it.
    const auto convert = [&](Atom target) {
        XDeleteProperty(r->dpy, r->win, r->prop);
        r->dropPropertyNotices();
        XConvertSelection(r->dpy, sel, target, r->prop, r->win, CurrentTime);
        for (;;) {
            if (!r->wait(SelectionNotify, answerMs, ev)) return false;
            if (ev.xselection.selection == sel && ev.xselection.target == target) break;
        }
        return ev.xselection.property != None;
    };
    if (!convert(XInternAtom(r->dpy, "TARGETS", False))) return read;
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    Atom target = None;
    if (XGetWindowProperty(r->dpy, r->win, r->prop, 0, 4096, True, XA_ATOM, &type, &format, &items, &after, &data)
            == Success
        && data && format == 32) {
        const auto* listed = reinterpret_cast<const Atom*>(data);
        for (const QByteArray& name : targets) {
            const Atom wanted = XInternAtom(r->dpy, name.constData(), False);
            for (unsigned long i = 0; i < items && target == None; ++i)
                if (listed[i] == wanted) {
                    target = wanted;
                    read.target = name;
                }
            if (target != None) break;
        }
    }
    if (data) XFree(data);
    if (target == None || !convert(target)) return read;
    const std::int64_t size = r->propertySize(type);
    if (type == None) return read;
    if (type != r->incr) {
        if (size <= bound) r->propertySize(type, &read.bytes);
        XDeleteProperty(r->dpy, r->win, r->prop);
        XFlush(r->dpy);
        read.size = size;
        return read;
    }
    // Incremental: deleting the property asks for the first piece.
    const std::int64_t atLeast = r->incrLowerBound();
    r->dropPropertyNotices();
    XDeleteProperty(r->dpy, r->win, r->prop);
    XFlush(r->dpy);
    if (atLeast > bound) {
        drainLater(std::move(r), answerMs);
        read.size = atLeast;
        return read;
    }
    for (;;) {
        const std::int64_t piece = r->nextPiece(answerMs, &read.bytes);
        if (piece < 0) return {};
        if (piece == 0) {
            read.size = read.bytes.size();
            return read;
        }
        if (read.bytes.size() > bound) {
            drainLater(std::move(r), answerMs);
            read.size = read.bytes.size();
            read.bytes.clear();
            return read;
        }
    }
}

} // namespace platform
