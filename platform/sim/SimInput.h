#pragma once
// Simulated input that records the event list instead of sending it.
#include "platform/SimulatedInput.h"
#include <QList>
#include <QSet>

namespace platform {

class SimInput : public SimulatedInput {
public:
    struct Event {
        enum Kind { Key, Char, Button, Move } kind = Key;
        quint8 vk = 0;       // Key, Button
        bool down = false;   // Key, Button
        QString text;        // Char
        int x = 0, y = 0;    // Move
        quint32 extraInfo = 0;
        bool operator==(const Event&) const = default;
    };
    bool keyEvent(quint8 vk, bool down, quint32 extraInfo = 0) override;
    bool unicodeChar(const QString& ch, quint32 extraInfo = 0) override;
    bool mouseButton(quint8 button, bool down, quint32 extraInfo = 0) override;
    bool mouseMove(int x, int y) override;
    bool pointerPosition(int& x, int& y) override
    {
        x = pointer.first;
        y = pointer.second;
        return true;
    }
    bool isKeyDown(quint8 vk) override { return held.contains(vk); }
    bool capsLockOn() override { return capsLock; }
    void flush() override {}

    QList<Event> events;
    QSet<quint8> held;       // keys the test says are held (keyEvent updates it)
    bool capsLock = false;
    std::pair<int, int> pointer{0, 0};  // where the pointer is (mouseMove moves it)
    // Text typed so far: characters plus printable keys (letters, digits, space).
    QString typedText() const;
};

} // namespace platform
