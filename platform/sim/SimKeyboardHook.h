#pragma once
// Test double of the keyboard-hook library. setHook hands out a thread id;
// thread messages the program posts are recorded; the test plays the hook by
// calling the methods below, which post to the receiver exactly what the
// library would.
#include "platform/KeyboardHook.h"
#include "platform/Messages.h"
#include <QList>
#include <mutex>

namespace platform {

class SimKeyboardHook : public KeyboardHook {
public:
    quint32 fileVersion() const override { return version; }
    quint32 setHook(MessageQueue* receiver) override;
    bool postThreadMessage(quint32 threadId, quint32 msg, quintptr wParam, qintptr lParam) override;

    // Settings a test may change before setHook.
    quint32 version = 2006001;
    quint32 threadIdToGive = 4711;   // 0 simulates a failing SetHook
    bool autoReady = false;          // post 1046 from setHook
    bool autoAck = true;             // answer 1031 with 1045
    bool answerPing = true;          // answer 1042 with 1042 (1, 1)

    // State the hook keeps from the program's messages.
    bool running() const { return threadId_ != 0; }
    bool blockEnabled = false;       // 1030
    bool keyboardBlocked = false;    // 1031
    bool tempDisabled = false;       // 1033
    bool ignoreCaps = false;         // 1035
    bool isWordBlocked(quint16 word) const;

    // Recorded thread messages, in order.
    QList<Message> threadMessages() const;
    void clearThreadMessages();

    // Playing the hook.
    void ready();                                   // 1046
    void keyDown(quint16 vk, bool injected = false); // 1026 (+1044 for modifiers)
    void keyUp(quint16 vk, bool injected = false);   // 1036 (+1044 for modifiers)
    void typeChar(char16_t ch, quint8 vk);           // 1025
    void diagnostics(quint32 event, qintptr value);  // 1032
    void post(quint32 msg, quintptr wParam = 0, qintptr lParam = 0);
    quint8 modifierBits() const { return modBits_; }

private:
    qintptr keyFlags(bool injected) const;
    MessageQueue* receiver_ = nullptr;
    quint32 threadId_ = 0;
    quint8 modBits_ = 0;
    mutable std::mutex mutex_;
    QList<Message> messages_;
    std::vector<bool> blocked_ = std::vector<bool>(65536, false);
};

} // namespace platform
