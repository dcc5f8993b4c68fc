#pragma once
// Simulated input through XTest on a Display of its own.
#include "platform/SimulatedInput.h"
#include <chrono>
#include <vector>

typedef struct _XDisplay Display;

namespace platform {

class X11Input : public SimulatedInput {
public:
    explicit X11Input(const char* display = nullptr);
    ~X11Input() override;
    bool ok() const { return dpy_ != nullptr; }

    bool keyEvent(quint8 vk, bool down, quint32 extraInfo = 0) override;
    bool unicodeChar(const QString& ch, quint32 extraInfo = 0) override;
    bool mouseButton(quint8 button, bool down, quint32 extraInfo = 0) override;
    bool mouseMove(int x, int y) override;
    bool isKeyDown(quint8 vk) override;
    bool capsLockOn() override;
    void flush() override;

    // How many keycodes without symbols are borrowed for characters the
    // layout lacks (known after the first such character).
    int spareKeycodeCount() const { return int(spares_.size()); }

private:
    bool sendKeycode(unsigned keycode, bool down);
    unsigned spareKeycodeFor(unsigned long keysym);
    Display* dpy_ = nullptr;
    // Keycodes without symbols, borrowed for characters the layout lacks;
    // each remembers the keysym it carries and when it was last typed. A
    // character still on a spare reuses it; otherwise the least recently
    // used spare is re-mapped, and only once its last key is old enough for
    // the target to have translated it (targets look the keysym up when they
    // read the event, with the mapping of that moment).
    struct Spare {
        unsigned keycode;
        unsigned long keysym;
        std::chrono::steady_clock::time_point lastUse;
    };
    std::vector<Spare> spares_;
    bool sparesFound_ = false;
    std::chrono::steady_clock::time_point lastRemap_;
};

} // namespace platform
