#pragma once
// Whether the window with the keyboard focus is one of the program's own,
// and a watch that follows it. Header only: the hook library and the global
// hotkeys both follow it, each on its own Display, and let their grabs go
// while the focus is in the program's own windows.
#include "platform/x11/X11OwnClient.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <functional>
#include <utility>

namespace platform {

// The focus window, or one of its ancestors, was made by `own` (the
// program's own connection): a window of the program's own, or a child of
// one. No focus, the root's focus (PointerRoot) or another client's window
// under the root (a window manager's frame is passed through to the client
// window in it, which the walk starts below): not ours.
inline bool windowOfClient(Display* dpy, Window w, Window root, const X11Client& own)
{
    while (w != None && w != PointerRoot && w != root) {
        if (own.made(w))
            return true;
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

// Follows whether the keyboard focus is in one of the windows of the
// program's own client.
// The window manager names the active window on the root
// (_NET_ACTIVE_WINDOW); a focus set without it (an override-redirect
// window's own) is followed by the focus window's FocusOut, whose window is
// watched in turn. The caller hands each event of its Display to handle()
// and reads own() when it says the answer changed. X errors (a watched
// window gone) are the caller's Display's to ignore.
class OwnFocusWatch {
public:
    // `own` names the program's own client, asked at each look.
    void start(Display* dpy, std::function<X11Client()> own)
    {
        dpy_ = dpy;
        root_ = DefaultRootWindow(dpy);
        ownClient_ = std::move(own);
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
        own_ = ownClient_ && windowOfClient(dpy_, focus, root_, ownClient_());
    }
    Display* dpy_ = nullptr;
    Window root_ = None;
    Window watched_ = None;
    std::function<X11Client()> ownClient_;
    Atom activeWindow_ = None;
    bool own_ = false;
};

} // namespace platform
