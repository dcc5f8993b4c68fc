#pragma once
// The X connections of the program's X11 services (simulated input, the
// window system, global hotkeys). Each connection costs a few round trips
// to the server; openX11DisplaysAhead() makes them on a thread of its own
// while the start-up goes on, and each service takes one when it is made.
// Only the opening happens on that thread: a connection taken is used by its
// service alone, as one it opened itself.
typedef struct _XDisplay Display;

namespace platform {

// A connection to `display` (null: $DISPLAY): one opened ahead when there
// is one for that display (waiting for it while it opens), else a new one.
// Null when the display cannot be reached.
Display* takeX11Display(const char* display);

} // namespace platform
