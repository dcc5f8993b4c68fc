#pragma once
// Simulated keyboard and mouse input sent to the focused window.
// Virtual keys as in platform/VirtualKeys.h. extraInfo is the marker the
// program puts on its own events (hookmsg::KEY_EXTRA_INFO or 0); the real
// backend records every event it sends in the hook's injected-event FIFO so
// the hook reports it as injected.
#include <QString>
#include <QtGlobal>
#include <optional>

namespace platform {

class SimulatedInput {
public:
    virtual ~SimulatedInput() = default;
    virtual bool keyEvent(quint8 vk, bool down, quint32 extraInfo = 0) = 0;
    // One Unicode character (UTF-16 unit or surrogate pair as one QString),
    // typed whatever the keyboard layout: press and release.
    virtual bool unicodeChar(const QString& ch, quint32 extraInfo = 0) = 0;
    // The text the next unicodeChar calls will type, in order: a backend
    // that must make room for characters the layout lacks can make it for
    // many of them at once.
    virtual void prepareText(const QString& text) { Q_UNUSED(text) }
    // button: VK_LBUTTON, VK_RBUTTON or VK_MBUTTON.
    virtual bool mouseButton(quint8 button, bool down, quint32 extraInfo = 0) = 0;
    virtual bool mouseMove(int x, int y) = 0;
    // The pointer's position on the screen, in the same pixels mouseMove
    // takes (the X server's, whatever the program's scale); false when
    // unknown.
    virtual bool pointerPosition(int& x, int& y) { Q_UNUSED(x) Q_UNUSED(y) return false; }
    // Whether a key is held (physical state as the server sees it).
    virtual bool isKeyDown(quint8 vk) = 0;
    // Whether any key of the keyboard the program's keys go through is down
    // now, as the server sees it (a keyboard held in a grab of the hook's
    // is not among them); false when the backend cannot tell.
    virtual bool anyKeyDown() { return false; }
    virtual bool capsLockOn() = 0;
    // Lets go of every modifier key still held, whatever it is (AltGr and the
    // other level shifts, a group switch ...; releases by virtual key reach
    // only the keys the table names), so that the keys sent next type their
    // own characters.
    virtual void releaseOtherModifiers(quint32 extraInfo = 0) { Q_UNUSED(extraInfo) }
    // Whether another program holds a modifier key on the device the
    // program's own keys go through (its simulated keys: a tool typing at
    // machine speed, a remote desktop), which a release sent there would
    // let go of in the middle of that program's combination; none when the
    // backend cannot tell.
    virtual std::optional<bool> modifiersHeldByOtherInput() { return std::nullopt; }
    // The virtual key of a key of the keyboard as the hook reports it, by the
    // keycode and modifier state a key event carries (QKeyEvent's native scan
    // code and modifiers); 0 when the backend cannot tell.
    virtual quint8 virtualKeyOfKeycode(quint32 keycode, quint32 state)
    {
        Q_UNUSED(keycode) Q_UNUSED(state) return 0;
    }
    // Waits until the events sent so far have been processed by the server.
    virtual void flush() = 0;
    // Key events sent between beginBatch() and the matching endBatch() may
    // be held back and leave together at endBatch() (or at flush()), in
    // their order. Batches nest.
    virtual void beginBatch() {}
    virtual void endBatch() {}
};

// beginBatch() for a scope, on the installed input (if any).
class InputBatch {
public:
    explicit InputBatch(SimulatedInput* in) : in_(in)
    {
        if (in_)
            in_->beginBatch();
    }
    ~InputBatch()
    {
        if (in_)
            in_->endBatch();
    }
    InputBatch(const InputBatch&) = delete;
    InputBatch& operator=(const InputBatch&) = delete;

private:
    SimulatedInput* in_;
};

// Called by the real backend for every key and button event it sends (X
// keycode, or buttonEventCode of the X button; press/release) before
// sending. Installed by the hook link.
using InjectedEventRecorder = void (*)(quint32 keycode, int down);
// The code of X button 1, 2 or 3 where a keycode goes (the hook library's
// WQX_BUTTON_CODE).
constexpr quint32 buttonEventCode(unsigned button) { return 0x10000u | button; }
void setInjectedEventRecorder(InjectedEventRecorder recorder);
InjectedEventRecorder injectedEventRecorder();

// The program's own passive key and button grabs (the hook's blocked words,
// the global hotkeys) take a matching key or click on the server before any
// window sees it, the program's own too. Their holders let the real backend
// send keys and clicks past them: before it presses a keycode (or a button,
// by its buttonEventCode) it asks each holder to let go of its grabs of it
// (the call returns once the server has let them go; true when there were
// any), and once the server has processed what it sent, to take back all it
// let go.
class KeyGrabHolder {
public:
    virtual bool releaseKeycode(quint32 keycode) = 0;
    virtual void restoreKeycodes() = 0;

protected:
    ~KeyGrabHolder() = default;
};
void addKeyGrabHolder(KeyGrabHolder* holder);
void removeKeyGrabHolder(KeyGrabHolder* holder);
// For the backend: every holder lets go of the keycode's grabs; true when
// any did.
bool releaseKeyGrabs(quint32 keycode);
// Every holder takes back what it let go.
void restoreKeyGrabs();

// How many recorded events the hook has not yet seen pass the server (0
// when none is installed). Installed by the hook link.
using InjectedEventCounter = int (*)();
void setInjectedEventCounter(InjectedEventCounter counter);
int injectedEventsPending();

} // namespace platform
