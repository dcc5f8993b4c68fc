#pragma once
// Whether the window with the keyboard focus is one of this process's own,
// and a watch that follows it. Header only: the hook library and the global
// hotkeys both follow it, each on its own Display, and let their grabs go
// while the focus is in the program's own windows.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <unistd.h>

namespace platform {

// The focus window, or the nearest of its ancestors that names a process
// (_NET_WM_PID, interned by the caller as netWmPid), belongs to this
// process. No focus, the root's focus (PointerRoot) or a window naming no
// process: not ours.
inline bool windowInOwnProcess(Display* dpy, Window w, Window root, Atom netWmPid)
{
    while (w != None && w != PointerRoot && w != root) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        const bool read = XGetWindowProperty(dpy, w, netWmPid, 0, 1, False, XA_CARDINAL, &type, &format, &count,
                                             &after, &data) == Success;
        const bool named = read && type != None;
        const bool own = named && data && format == 32 && count == 1
                         && *reinterpret_cast<unsigned long*>(data) == static_cast<unsigned long>(getpid());
        if (data)
            XFree(data);
        if (named)
            return own;
        Window r = None, parent = None;
        Window* children = nullptr;
        unsigned n = 0;
        if (!XQueryTree(dpy, w, &r, &parent, &children, &n))
            return false;
        if (children)
            XFree(children);
        w = parent;
    }
    return false;
}

// Follows whether the keyboard focus is in one of this process's windows.
// The window manager names the active window on the root
// (_NET_ACTIVE_WINDOW); a focus set without it (an override-redirect
// window's own) is followed by the focus window's FocusOut, whose window is
// watched in turn. The caller hands each event of its Display to handle()
// and reads own() when it says the answer changed. X errors (a watched
// window gone) are the caller's Display's to ignore.
class OwnFocusWatch {
public:
    void start(Display* dpy, Atom netWmPid)
    {
        dpy_ = dpy;
        root_ = DefaultRootWindow(dpy);
        netWmPid_ = netWmPid;
        activeWindow_ = XInternAtom(dpy, "_NET_ACTIVE_WINDOW", False);
        XSelectInput(dpy, root_, PropertyChangeMask | FocusChangeMask);
        follow();
    }
    // True when the event changed whether the focus is ours.
    bool handle(const XEvent& ev)
    {
        if (!dpy_)
            return false;
        const bool focusMoved = (ev.type == FocusOut || ev.type == FocusIn)
                                && (ev.xfocus.window == root_ || ev.xfocus.window == watched_);
        const bool activeMoved = ev.type == PropertyNotify && ev.xproperty.window == root_
                                 && ev.xproperty.atom == activeWindow_;
        if (!focusMoved && !activeMoved)
            return false;
        const bool before = own_;
        follow();
        return own_ != before;
    }
    bool own() const { return own_; }

private:
    // Reads the focus and watches its window; read again once the watch is
    // on, so a focus that moved in between is not missed.
    void follow()
    {
        Window focus = None;
        for (int round = 0; round < 4; ++round) {
            int revert = 0;
            XGetInputFocus(dpy_, &focus, &revert);
            const Window want = focus == PointerRoot ? None : focus;
            if (want == watched_)
                break;
            if (watched_ != None && watched_ != root_)
                XSelectInput(dpy_, watched_, NoEventMask);
            watched_ = want;
            if (watched_ != None && watched_ != root_)
                XSelectInput(dpy_, watched_, FocusChangeMask);
        }
        own_ = windowInOwnProcess(dpy_, focus, root_, netWmPid_);
    }
    Display* dpy_ = nullptr;
    Window root_ = None;
    Window watched_ = None;
    Atom netWmPid_ = None;
    Atom activeWindow_ = None;
    bool own_ = false;
};

} // namespace platform
