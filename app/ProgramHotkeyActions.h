#pragma once
// The program's own system-wide hotkeys (new phrase, open the main window,
// switch on/off, open settings, tray popup), registered on the hook's window
// message queue with the hotkey word as their id. The engine asks Handle()
// for every pressed hotkey before it looks for phrases.
#include "mainwindow/ProgramHotkeyKinds.h"

#include <QtGlobal>
#include <array>
#include <functional>

namespace platform {
class MessageQueue;
}

class ProgramHotkeyActions : public ProgramHotkeyKinds {
public:
    // Where the hotkeys arrive; registers what is already set.
    void SetQueue(platform::MessageQueue* queue);
    // Unregisters the old word (when not 0), keeps the new one and registers
    // it (when not 0). A word another program holds stays set, unregistered.
    void Set(Kind kind, quint16 word);
    quint16 Word(Kind kind) const { return words_[kind]; }
    bool IsRegistered(Kind kind) const { return registered_[kind]; }
    // True when word is a program hotkey with an action, which then ran.
    bool Handle(quint16 word);
    // Drops every registration (shut-down).
    void UnregisterAll();

    std::array<std::function<void()>, KindCount> actions;

private:
    platform::MessageQueue* queue_ = nullptr;
    std::array<quint16, KindCount> words_{};
    std::array<bool, KindCount> registered_{};
};
