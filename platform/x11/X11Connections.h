#pragma once
// The X connections of the x11 backends, opened ahead: each takes a round
// trip or more to the server, so the program opens them on a thread of their
// own while its application and window system come up, and installX11()
// takes them from here instead of waiting for each in turn (prepareX11(),
// platform/Platform.h, starts the thread).
// Xlib's own name for a connection, without Xlib's macros.
typedef struct _XDisplay Display;

namespace platform {

// A connection opened ahead, when display is null and one is left (waiting
// for it if it is still on its way), else one opened now. Null when the
// display cannot be reached. The caller owns it.
Display* openX11Connection(const char* display);

} // namespace platform
