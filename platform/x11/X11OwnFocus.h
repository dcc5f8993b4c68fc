#pragma once
// Whether the window with the keyboard focus is one of this process's own.
// Header only: the hook library and the global hotkeys both ask it, each on
// its own Display, while a key their grab took holds the keyboard.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <unistd.h>

namespace platform {

// The focus window, or the nearest of its ancestors that names a process
// (_NET_WM_PID, interned by the caller as netWmPid), belongs to this
// process. No focus, the root's focus (PointerRoot) or a window naming no
// process: not ours.
inline bool focusInOwnProcess(Display* dpy, Window root, Atom netWmPid)
{
    Window w = None;
    int revert = 0;
    XGetInputFocus(dpy, &w, &revert);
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

} // namespace platform
