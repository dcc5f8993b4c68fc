#pragma once
// The services of the platform layer the program uses at run time. The
// program installs the x11 backends at start-up (platform::installX11());
// tests install sim/ backends. Nothing here is owned by the caller.
#include "platform/GlobalHotkeys.h"
#include "platform/KeyboardHook.h"
#include "platform/SimulatedInput.h"
#include "platform/WindowSystem.h"

namespace platform {

SimulatedInput* simulatedInput();
WindowSystem* windowSystem();
GlobalHotkeys* globalHotkeys();

void setSimulatedInput(SimulatedInput* s);
void setWindowSystem(WindowSystem* w);
void setGlobalHotkeys(GlobalHotkeys* g);

// Opens the X connections installX11() takes, on a thread of their own, so
// that the start goes on meanwhile; at most once per process.
void prepareX11();

// The session bus of an X session that announces none: the D-Bus library
// finds or starts it through dbus-launch, which it runs from a fork of the
// whole program at the first use of the bus (the tray icon). A fork of the
// grown program copies its page tables and takes back every page it writes
// afterwards one fault at a time, on every thread. Looked up ahead, the
// launcher is spawned while the program is still small and runs while it
// comes up; settling hands its address to the library in
// DBUS_SESSION_BUS_ADDRESS.
//
// Only in the case the library would launch it itself: no address set, no
// bus in $XDG_RUNTIME_DIR, a DISPLAY. Call both on the main thread, the
// settling before the first use of the bus; what fails leaves the look-up
// to the library, which reports it as it always does.
void lookUpSessionBusAhead();
void settleSessionBusAddress();

// Installs the X11 backends (process-lifetime objects). false without a display.
bool installX11(const char* display = nullptr);

// Name of a key the hotkey word's table does not name itself (for example
// "Caps Lock", "Num *", ";"); empty when the key has none.
QString virtualKeyName(quint8 vk);

} // namespace platform
