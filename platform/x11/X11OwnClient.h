#pragma once
// The program's own client of the X server: the connection its toolkit
// makes its windows and owns its clipboard on. Without X11's headers, so
// that any source may know it.

namespace platform {

// The ids the X server gave one client (a connection): every window the
// client makes has an id with the client's base in the bits outside the
// mask. The program knows its own windows and its clipboard by the client
// that made them, never by a process id: a program in a PID namespace of
// its own (a container, a sandbox) names itself by another number than the
// server knows it by, and one in another namespace may name the same one.
struct X11Client {
    unsigned long base = 0;
    unsigned long mask = 0;  // 0: no client known
    bool made(unsigned long id) const { return mask != 0 && id != 0 && (id & ~mask) == base; }
};

// The ids the server gave the application's own connection (Qt's); none
// (mask 0) without an X11 application.
X11Client applicationClient();

} // namespace platform
