#pragma once
// The program's connections that lie on the way to its tray and its hook,
// started on threads of their own while its libraries and application are
// still being set up (made in main() before the application):
// - the desktop's session bus: the tray icon asks it whether a
//   status-notifier host runs; without a bus address in the environment the
//   first connection starts the desktop's bus launcher, which takes longer
//   than the rest of the start-up. The connection is Qt's shared one, so
//   its later users find it made.
// - the X connections of the X11 services (platform::openX11DisplaysAhead).
#include <thread>

class EarlyConnections {
public:
    EarlyConnections();
    // Waits for the bus connection attempt (long over by the time main ends).
    ~EarlyConnections();
    EarlyConnections(const EarlyConnections&) = delete;
    EarlyConnections& operator=(const EarlyConnections&) = delete;

private:
    std::thread bus_;
};
