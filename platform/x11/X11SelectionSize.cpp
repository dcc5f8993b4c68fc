#include "platform/SelectionSize.h"
#include "platform/x11/X11Connections.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <pthread.h>
#include <thread>
#include <vector>

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// The bytes of `items` items of a property in `format` as the server holds
// them: Xlib hands 16-bit items out as shorts and 32-bit ones as longs.
void appendItems(QByteArray& out, const unsigned char* data, int format, unsigned long items)
{
    if (format == 8) {
        out.append(reinterpret_cast<const char*>(data), qsizetype(items));
    } else if (format == 16) {
        const auto* shorts = reinterpret_cast<const short*>(data);
        for (unsigned long i = 0; i < items; ++i) {
            const std::uint16_t v = std::uint16_t(shorts[i]);
            out.append(reinterpret_cast<const char*>(&v), 2);
        }
    } else if (format == 32) {
        const auto* longs = reinterpret_cast<const long*>(data);
        for (unsigned long i = 0; i < items; ++i) {
            const std::uint32_t v = std::uint32_t(longs[i]);
            out.append(reinterpret_cast<const char*>(&v), 4);
        }
    }
}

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

    // The next event of `type` on the window, until `deadline`.
    bool wait(int type, Clock::time_point deadline, XEvent& ev)
    {
        return waitForXEvent(dpy, win, type, deadline, ev) == XWait::Event;
    }
    // The property's size in bytes, whatever its format, and its type, left
    // on the window; its bytes appended to `out` when given.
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
            && data)
            appendItems(*out, data, format, items);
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
    void deleteProperty()
    {
        XDeleteProperty(dpy, win, prop);
        XFlush(dpy);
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
            bound = std::int64_t(std::uint32_t(*reinterpret_cast<long*>(data)));
        if (data) XFree(data);
        return bound;
    }
    // The size in bytes of the next piece of an incremental transfer (0: its
    // end), deleted, which asks for the one after; -1 when none came before
    // `deadline`.
    std::int64_t nextPiece(Clock::time_point deadline, QByteArray* out = nullptr)
    {
        XEvent ev;
        for (;;) {
            if (!wait(PropertyNotify, deadline, ev)) return -1;
            if (ev.xproperty.atom != prop || ev.xproperty.state != PropertyNewValue) continue;
            Atom type = None;
            const std::int64_t size = propertySize(type, out);
            if (type == None) continue; // a notice of an earlier change
            deleteProperty();
            return size;
        }
    }
    // Asks the owner of `sel` for `target` into the property: true when it
    // answered with the property set, false when it refused or ended (or
    // gave the selection up) meanwhile, which leaves nothing to read;
    // `answered` false when no answer came before `deadline`.
    bool convert(Atom sel, Atom target, Clock::time_point deadline, bool& answered)
    {
        const Window owner = XGetSelectionOwner(dpy, sel);
        XDeleteProperty(dpy, win, prop);
        dropPropertyNotices();
        XConvertSelection(dpy, sel, target, prop, win, CurrentTime);
        XEvent ev;
        answered = true;
        for (;;) {
            // An owner that ends sends no answer: whose the selection is
            // is looked at every tenth of a second meanwhile.
            const auto slice = std::min(deadline, Clock::now() + std::chrono::milliseconds(100));
            if (wait(SelectionNotify, slice, ev)) {
                if (ev.xselection.selection == sel && ev.xselection.target == target) break;
                continue;
            }
            if (Clock::now() >= deadline) {
                answered = false;
                return false;
            }
            if (XGetSelectionOwner(dpy, sel) != owner) return false;
        }
        return ev.xselection.property != None;
    }
    // The names of the targets the property lists.
    QList<QByteArray> listedTargets()
    {
        QList<QByteArray> names;
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(dpy, win, prop, 0, 4096, True, AnyPropertyType, &type, &format, &items, &after, &data)
                == Success
            && data && format == 32 && items > 0) {
            std::vector<Atom> atoms(reinterpret_cast<const Atom*>(data), reinterpret_cast<const Atom*>(data) + items);
            std::vector<char*> got(items, nullptr);
            if (XGetAtomNames(dpy, atoms.data(), int(items), got.data()))
                for (char* name : got) names << QByteArray(name ? name : "");
            for (char* name : got)
                if (name) XFree(name);
        }
        if (data) XFree(data);
        return names;
    }
};

std::atomic<int> drains{0};

// Takes the rest of an incremental transfer and drops it, one piece after
// the other, within the drain's bounds; beyond kDrains drains the
// connection closes at once.
void drainLater(std::unique_ptr<Requestor> r)
{
    if (drains.fetch_add(1) >= kDrains) {
        --drains;
        return;
    }
    std::thread drain([r = std::move(r)]() mutable {
        const auto deadline = Clock::now() + std::chrono::milliseconds(kDrainMs);
        std::int64_t taken = 0;
        for (std::int64_t piece = r->nextPiece(deadline); piece > 0 && taken <= kDrainBytes;
             piece = r->nextPiece(deadline))
            taken += piece;
        r.reset();
        --drains;
    });
    // Named before the read returns, so that it is known by its name at once.
    pthread_setname_np(drain.native_handle(), kDrainThreadName);
    drain.detach();
}

SelectionRead outcome(SelectionOutcome o)
{
    SelectionRead read;
    read.outcome = o;
    return read;
}

} // namespace

SelectionRead ReadSelectionUpTo(const char* selection, const SelectionChooser& choose, int wholeMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(wholeMs);
    auto r = std::make_unique<Requestor>();
    if (!r->dpy) return outcome(SelectionOutcome::NotHandedOver);
    const Atom sel = XInternAtom(r->dpy, selection, False);
    if (XGetSelectionOwner(r->dpy, sel) == None) return outcome(SelectionOutcome::NotOffered);
    bool answered = false;
    // What the owner lists, then the target chosen among it.
    if (!r->convert(sel, XInternAtom(r->dpy, "TARGETS", False), deadline, answered))
        return outcome(answered ? SelectionOutcome::NotOffered : SelectionOutcome::NotHandedOver);
    const SelectionChoice choice = choose(r->listedTargets());
    if (choice.target.isEmpty()) return outcome(SelectionOutcome::NotOffered);
    SelectionRead read;
    read.target = choice.target;
    if (choice.bound < 0) {
        read.outcome = SelectionOutcome::Read;
        return read;
    }
    if (!r->convert(sel, XInternAtom(r->dpy, choice.target.constData(), False), deadline, answered)) {
        read.outcome = answered ? SelectionOutcome::NotOffered : SelectionOutcome::NotHandedOver;
        return read;
    }
    Atom type = None;
    const std::int64_t size = r->propertySize(type);
    if (type == None) {
        read.outcome = SelectionOutcome::NotOffered;
        return read;
    }
    if (type != r->incr) {
        if (size <= choice.bound) r->propertySize(type, &read.bytes);
        r->deleteProperty();
        read.size = size;
        read.outcome = size <= choice.bound ? SelectionOutcome::Read : SelectionOutcome::TooLarge;
        return read;
    }
    // Incremental: deleting the property asks for the first piece.
    const std::int64_t atLeast = r->incrLowerBound();
    r->dropPropertyNotices();
    r->deleteProperty();
    if (atLeast > choice.bound) {
        drainLater(std::move(r));
        read.size = atLeast;
        read.outcome = SelectionOutcome::TooLarge;
        return read;
    }
    std::int64_t total = 0;
    for (;;) {
        const std::int64_t piece = r->nextPiece(deadline, &read.bytes);
        if (piece < 0) {
            // Late, or sending without end within the bound: not handed over.
            drainLater(std::move(r));
            read.bytes.clear();
            read.outcome = SelectionOutcome::NotHandedOver;
            return read;
        }
        if (piece == 0) {
            read.size = total;
            read.outcome = SelectionOutcome::Read;
            return read;
        }
        total += piece;
        if (total > choice.bound) {
            drainLater(std::move(r));
            read.size = total;
            read.bytes.clear();
            read.outcome = SelectionOutcome::TooLarge;
            return read;
        }
    }
}

SelectionRead ReadSelectionUpTo(const char* selection, const QList<QByteArray>& targets, std::int64_t bound,
                                int wholeMs)
{
    return ReadSelectionUpTo(
        selection,
        [&targets, bound](const QList<QByteArray>& listed) {
            for (const QByteArray& t : targets)
                if (listed.contains(t)) return SelectionChoice{t, bound};
            return SelectionChoice{};
        },
        wholeMs);
}

} // namespace platform
