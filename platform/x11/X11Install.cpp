/*
 * Installs the X11 backends for simulated input, the window system, global hotkeys and the caret
 * locator, each given `display`; the input backend is made first and decides whether any is
 * installed.
 */
#include "platform/Platform.h"
#include "platform/CaretLocator.h"
#include "platform/x11/X11CaretLocator.h"
#include "platform/x11/X11GlobalHotkeys.h"
#include "platform/x11/X11Input.h"
#include "platform/x11/X11WindowSystem.h"

namespace platform {

bool installX11(const char* display)
{
    // Process-lifetime backends: never destroyed, so no callback outlives them.
    auto* input = new X11Input(display);
    // A failed input connection leaves every backend uninstalled and reports false.
    if (!input->ok()) {
        delete input;
        return false;
    }
    setSimulatedInput(input);
    setWindowSystem(new X11WindowSystem(display));
    setGlobalHotkeys(new X11GlobalHotkeys(display));
    setCaretLocator(new X11CaretLocator(display));
    return true;
}

} // namespace platform
