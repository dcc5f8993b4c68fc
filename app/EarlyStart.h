#pragma once
// What the start-up waits for from other processes on its way to the tray,
// the hook and the phrase files, started on threads of their own while the
// program's libraries and application are still being set up (made in
// main() before the application):
// - the desktop's session bus: the tray icon asks it whether a
//   status-notifier host runs; without a bus address in the environment the
//   first connection starts the desktop's bus launcher, which takes longer
//   than the rest of the start-up. The connection is Qt's shared one, so
//   its later users find it made.
// - the X connections of the X11 services (platform::openX11DisplaysAhead).
// - the user's groups from the user database, which the phrase files
//   compare with their sharing rights (platform::LookUpUserGroupsAhead).
#include <thread>

class EarlyStart {
public:
    EarlyStart();
    // Waits for the bus connection attempt (long over by the time main ends).
    ~EarlyStart();
    EarlyStart(const EarlyStart&) = delete;
    EarlyStart& operator=(const EarlyStart&) = delete;

private:
    std::thread bus_;
};
