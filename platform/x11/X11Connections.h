#pragma once
// The X connections of the x11 backends, opened ahead: each takes a round
// trip or more to the server, so the program opens them on a thread of their
// own while its application and window system come up, and installX11()
// takes them from here instead of waiting for each in turn (prepareX11(),
// platform/Platform.h, starts the thread).
// Xlib's own name for a connection, without Xlib's macros.
typedef struct _XDisplay Display;
typedef union _XEvent XEvent;

#include <chrono>

namespace platform {

// A connection opened ahead, when display is null and one is left (waiting
// for it if it is still on its way), else one opened now. Null when the
// display cannot be reached. The caller owns it.
Display* openX11Connection(const char* display);

enum class XWait { Event, Late, Woken, Lost };

// Waits until an event of `type` for `window` comes (taken into `ev`), the
// deadline passes, `wakeFd` (when not -1) is readable, or the connection
// breaks. It flushes before it looks at the queue and looks before it sleeps
// on the socket, in slices: Xlib reads what has arrived while it flushes, and
// an event read then lies in its queue while the socket stays quiet.
XWait waitForXEvent(Display* dpy, unsigned long window, int type, std::chrono::steady_clock::time_point deadline,
                    XEvent& ev, int wakeFd = -1);

} // namespace platform
