#pragma once
// The keyboard hook as the program uses it: start it with a receiver for its
// messages, post thread messages to it. The real backend is the library
// libwqxkey.so (engine/HookLink.h wraps it); platform/sim/SimKeyboardHook is
// the test double tests drive key by key.
#include <QtGlobal>

namespace platform {

class MessageQueue;

class KeyboardHook {
public:
    virtual ~KeyboardHook() = default;
    // The library's file version (2006001 expected).
    virtual quint32 fileVersion() const = 0;
    // Starts the hook thread posting to receiver; its thread id, 0 on failure.
    virtual quint32 setHook(MessageQueue* receiver) = 0;
    virtual bool postThreadMessage(quint32 threadId, quint32 msg, quintptr wParam, qintptr lParam) = 0;
    // After WM_QUIT: waits until the hook thread has ended and posts nothing
    // more to its receiver. false on timeout.
    virtual bool waitForEnd(quint32 threadId, int timeoutMs) { return true; }
};

} // namespace platform
