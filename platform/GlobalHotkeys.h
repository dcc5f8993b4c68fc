#pragma once
// System-wide hotkeys of the program. A pressed registered combination is
// posted to the target queue as WM_HOTKEY with wParam = id.
#include <QtGlobal>

namespace platform {

class MessageQueue;

// Modifier flags of a registration.
enum HotkeyModifier : quint32 { MOD_ALT = 1, MOD_CONTROL = 2, MOD_SHIFT = 4, MOD_WIN = 8 };

class GlobalHotkeys {
public:
    virtual ~GlobalHotkeys() = default;
    virtual bool registerHotkey(MessageQueue* target, int id, quint32 modifiers, quint8 vk) = 0;
    virtual bool unregisterHotkey(MessageQueue* target, int id) = 0;
};

} // namespace platform
