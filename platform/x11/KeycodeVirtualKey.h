#pragma once
// The virtual key a key of the keyboard stands for, read from an X
// connection's keyboard map: the hook reports keys under it and the hotkey
// field takes a pressed combination under it, so both agree on every layout.
//
// Header-only and free of Qt (the hook library uses it). Include it only from
// a file that includes Xlib's headers itself (see kestrova_unity_exclusions).
#include "platform/VirtualKeys.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include <cstdint>

namespace platform {

// The key's symbol on the first level of the first group names it (a keypad
// key's second level while Num Lock is on), whatever level the modifiers held
// choose: Shift+1 is the key 1, AltGr+Q the key Q. A layout whose first group
// has no Latin letters (us,ru switched to ru, say) names the key from its
// other groups. 0 for a key the table does not name (AltGr and the other
// level shifts, media keys).
inline std::uint8_t virtualKeyOfKeycode(Display* dpy, unsigned keycode, bool numLockOn)
{
    if (!dpy || keycode < 8 || keycode > 255)
        return 0;
    KeySym ks = XkbKeycodeToKeysym(dpy, KeyCode(keycode), 0, 0);
    if (isKeypadKeysym(std::uint32_t(ks)) && numLockOn) {
        const KeySym ks1 = XkbKeycodeToKeysym(dpy, KeyCode(keycode), 0, 1);
        if (ks1 != NoSymbol)
            ks = ks1;
    }
    std::uint8_t vk = keysymToVirtualKey(std::uint32_t(ks));
    for (int group = 1; vk == 0 && group < XkbNumKbdGroups; ++group) {
        const KeySym gks = XkbKeycodeToKeysym(dpy, KeyCode(keycode), group, 0);
        if (gks != NoSymbol)
            vk = keysymToVirtualKey(std::uint32_t(gks));
    }
    return vk;
}

} // namespace platform
