/*
 * Stands in for the keyboard hook in tests. setHook hands out threadIdToGive and remembers the
 * receiving queue. postThreadMessage logs each message sent to that thread under a mutex and
 * applies the state change it names. keyDown, keyUp, typeChar and diagnostics post hook messages
 * to the receiver.
 */
#include "platform/sim/SimKeyboardHook.h"
#include "hook/HookMessages.h"
#include "platform/VirtualKeys.h"

namespace platform {

quint32 SimKeyboardHook::setHook(MessageQueue* receiver)
{
    // A threadIdToGive of 0 refuses the hook and leaves receiver and thread unchanged.
    if (threadIdToGive == 0)
        return 0;
    receiver_ = receiver;
    threadId_ = threadIdToGive;
    if (autoReady)
        ready();
    return threadId_;
}

bool SimKeyboardHook::postThreadMessage(quint32 threadId, quint32 msg, quintptr wParam, qintptr lParam)
{
    // Messages to thread 0, or to another thread, are refused and not logged. This includes every
    // message after WM_QUIT clears the thread.
    if (threadId == 0 || threadId != threadId_)
        return false;
    {
        // The mutex lets threadMessages and clearThreadMessages read and clear the log alongside
        // posting.
        std::lock_guard<std::mutex> lock(mutex_);
        messages_.append(Message{msg, wParam, lParam});
    }
    using namespace hookmsg;
    switch (msg) {
    case WM_BLOCK: blockEnabled = wParam != 0; break;
    case WM_BLOCKKEYBORD:
        keyboardBlocked = wParam != 0;
        if (autoAck)
            post(WM_HOOKBLOCKACK, keyboardBlocked ? 1 : 0, 0);
        break;
    case WM_TEMPDISABLE: tempDisabled = wParam != 0; break;
    // Only wParam's low 16 bits pick the word; a nonzero lParam blocks it, and zero unblocks it.
    case WM_BLOCKKEY: blocked_[wParam & 0xffff] = lParam != 0; break;
    case WM_IGNORECAPS: ignoreCaps = wParam != 0; break;
    case WM_HOOKPING:
        if (answerPing)
            post(WM_HOOKPING, 1, 1);
        break;
    case WM_QUIT: threadId_ = 0; break;
    default: break;
    }
    return true;
}

bool SimKeyboardHook::isWordBlocked(quint16 word) const
{
    return blocked_[word];
}

QList<Message> SimKeyboardHook::threadMessages() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
}

void SimKeyboardHook::clearThreadMessages()
{
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.clear();
}

void SimKeyboardHook::post(quint32 msg, quintptr wParam, qintptr lParam)
{
    if (receiver_)
        receiver_->post(msg, wParam, lParam);
}

void SimKeyboardHook::ready() { post(hookmsg::WM_HOOKREADY); }

qintptr SimKeyboardHook::keyFlags(bool injected) const
{
    // The insertion's block holds the user's keyboard, not the program's input.
    if (injected)
        return hookmsg::kKeyInjected;
    return keyboardBlocked ? hookmsg::kKeyHeldByBlock : 0;
}

void SimKeyboardHook::keyDown(quint16 vk, bool injected)
{
    post(hookmsg::WM_HOOKKEYDOWN, vk, keyFlags(injected));
    // Only keys below 256 that have a modifier bit change modBits_. For example, VK_LSHIFT (160)
    // sets bit 2 and posts the combined bits.
    if (quint8 bit = hookModifierBit(quint8(vk)); bit && vk < 256) {
        modBits_ |= bit;
        post(hookmsg::WM_HOOKMODIFIER, vk, modBits_);
    }
}

void SimKeyboardHook::keyUp(quint16 vk, bool injected)
{
    post(hookmsg::WM_HOOKKEYUP, vk, keyFlags(injected));
    if (quint8 bit = hookModifierBit(quint8(vk)); bit && vk < 256) {
        modBits_ &= quint8(~bit);
        post(hookmsg::WM_HOOKMODIFIER, vk, modBits_);
    }
}

void SimKeyboardHook::typeChar(char16_t ch, quint8 vk) { post(hookmsg::WM_HOOKCHAR, ch, vk); }

void SimKeyboardHook::diagnostics(quint32 event, qintptr value) { post(hookmsg::WM_HOOKDIAG, event, value); }

} // namespace platform
