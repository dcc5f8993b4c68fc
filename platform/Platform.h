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

// Installs the X11 backends (process-lifetime objects). false without a display.
bool installX11(const char* display = nullptr);

// Name of a key the hotkey word's table does not name itself (for example
// "Caps Lock", "Num *", ";"); empty when the key has none.
QString virtualKeyName(quint8 vk);

} // namespace platform
