#pragma once
// System-wide hotkeys as passive key grabs on the root window, watched by a
// thread with its own Display that posts WM_HOTKEY to the registering queue.
#include "platform/GlobalHotkeys.h"
#include "platform/SimulatedInput.h"
#include "platform/x11/X11OwnFocus.h"
#include <QList>
#include <atomic>
#include <mutex>
#include <thread>

typedef struct _XDisplay Display;

namespace platform {

// The grabs step aside for the program's own keys (KeyGrabHolder), and
// while the keyboard focus is in one of the program's own windows, where a
// program hotkey is typed into the focused field like any other key.
class X11GlobalHotkeys : public GlobalHotkeys, public KeyGrabHolder {
public:
    // `ownClient`: the program's own client (X11OwnClient.h), asked of the
    // toolkit on the thread that makes the hotkeys.
    explicit X11GlobalHotkeys(const char* display = nullptr, X11Client ownClient = applicationClient());
    ~X11GlobalHotkeys() override;
    bool ok() const { return dpy_ != nullptr; }
    bool registerHotkey(MessageQueue* target, int id, quint32 modifiers, quint8 vk) override;
    bool unregisterHotkey(MessageQueue* target, int id) override;
    bool releaseKeycode(quint32 keycode) override;
    void restoreKeycodes() override;

private:
    struct Entry {
        MessageQueue* target;
        int id;
        quint8 vk;              // the key, which a new keyboard map may move
        unsigned keycode;
        unsigned mods;
        bool released = false;  // let go for the program's own keys
    };
    void run();
    void grab(const Entry& e, bool on);
    // Whether an entry's grab is to be held now.
    bool wanted(const Entry& e) const { return !e.released && !aside_; }
    // The grabs let go or taken again as the focus enters or leaves the
    // program's own windows.
    void followFocus();
    // The grabs taken again on the keycodes of a new keyboard map.
    void followNewKeyboard();
    Display* dpy_ = nullptr;
    unsigned numLockMask_ = 0;
    int xkbEvent_ = -1;  // XKB's first event number; -1 without XKB
    OwnFocusWatch focusWatch_;
    bool aside_ = false;  // the grabs stand aside for the program's own windows
    std::mutex mutex_;
    QList<Entry> entries_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace platform
