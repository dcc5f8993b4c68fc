#pragma once
// The client of the X server that made a window, as the program knows its
// own client: a test's window stands for one of the program's own by it.
#include "platform/x11/X11OwnFocus.h"

#include <X11/Xlib.h>
#include <X11/extensions/XRes.h>

namespace testsupport {

// By the server's list of its clients (X-Resource); none when not found.
inline platform::X11Client X11ClientOf(Display* dpy, Window window)
{
    int n = 0;
    XResClient* clients = nullptr;
    if (!XResQueryClients(dpy, &n, &clients))
        return {};
    platform::X11Client found;
    for (int i = 0; i < n; ++i) {
        const platform::X11Client c{clients[i].resource_base, clients[i].resource_mask};
        if (c.made(window))
            found = c;
    }
    XFree(clients);
    return found;
}

} // namespace testsupport
