#pragma once
// Simulated input through XTest on a Display of its own.
#include "platform/SimulatedInput.h"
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

private:
    bool sendKeycode(unsigned keycode, bool down);
    unsigned spareKeycodeFor(unsigned long keysym);
    Display* dpy_ = nullptr;
    // Keycodes without symbols, borrowed in turn for characters the layout
    // lacks; each remembers the keysym it carries now. Taking them in turn
    // leaves a slow client time to read a key before its code is reused.
    struct Spare { unsigned keycode; unsigned long keysym; };
    std::vector<Spare> spares_;
    bool sparesFound_ = false;
    size_t nextSpare_ = 0;
};

} // namespace platform
