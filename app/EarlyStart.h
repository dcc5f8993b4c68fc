#pragma once
// The desktop's session bus, connected on a thread of its own while the
// program's libraries and application are still being set up (made in
// main() before the application). The tray icon asks the bus whether a
// status-notifier host runs, so the first connection lies on the way to
// the tray; without a bus address in the environment that connection first
// starts the desktop's bus launcher, which takes longer than the rest of
// the start-up. The connection is Qt's shared one, so its later users find
// it made.
#include <thread>

class EarlyStart {
public:
    EarlyStart();
    // Waits for the connection attempt (long over by the time main ends).
    ~EarlyStart();
    EarlyStart(const EarlyStart&) = delete;
    EarlyStart& operator=(const EarlyStart&) = delete;

private:
    std::thread bus_;
};
