#include "platform/x11/X11GlobalHotkeys.h"
#include "platform/x11/X11Connections.h"
#include "hook/HookMessages.h"
#include "platform/Messages.h"
#include "platform/VirtualKeys.h"
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <poll.h>

namespace platform {

namespace {
thread_local int tGrabError = 0;
int recordXError(Display*, XErrorEvent* e)
{
    tGrabError = e->error_code;
    return 0;
}
// A window the focus watch looked at may be gone.
int ignoreXError(Display*, XErrorEvent*) { return 0; }
} // namespace

X11GlobalHotkeys::X11GlobalHotkeys(const char* display, X11Client ownClient)
{
    XInitThreads();
    dpy_ = openX11Connection(display);
    if (!dpy_)
        return;
    numLockMask_ = XkbKeysymToModifiers(dpy_, XK_Num_Lock);
    int xkbOpcode = 0, xkbError = 0, xkbMajor = XkbMajorVersion, xkbMinor = XkbMinorVersion;
    if (XkbQueryExtension(dpy_, &xkbOpcode, &xkbEvent_, &xkbError, &xkbMajor, &xkbMinor))
        XkbSelectEvents(dpy_, XkbUseCoreKbd, XkbNewKeyboardNotifyMask, XkbNewKeyboardNotifyMask);
    else
        xkbEvent_ = -1;
    XSetErrorHandler(ignoreXError);
    // The grabs' key events reach the thread without a selection of its own.
    focusWatch_.start(dpy_, [ownClient] { return ownClient; });
    aside_ = focusWatch_.own();
    thread_ = std::thread([this] { run(); });
    addKeyGrabHolder(this);
}

X11GlobalHotkeys::~X11GlobalHotkeys()
{
    removeKeyGrabHolder(this);
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
    if (dpy_) {
        for (const Entry& e : entries_)
            grab(e, false);
        XCloseDisplay(dpy_);
    }
}

// No grab freezes the keyboard: a key it takes goes to this thread alone.
void X11GlobalHotkeys::grab(const Entry& e, bool on)
{
    if (e.keycode == 0)  // the key is on no keycode of the map (0 would grab every key)
        return;
    const unsigned variants[] = {0, LockMask, numLockMask_, LockMask | numLockMask_};
    for (unsigned v : variants) {
        if ((v & numLockMask_) == 0 && v != 0 && v != LockMask)
            continue;
        if (on)
            XGrabKey(dpy_, int(e.keycode), e.mods | v, DefaultRootWindow(dpy_), False, GrabModeAsync, GrabModeAsync);
        else
            XUngrabKey(dpy_, int(e.keycode), e.mods | v, DefaultRootWindow(dpy_));
    }
}

bool X11GlobalHotkeys::registerHotkey(MessageQueue* target, int id, quint32 modifiers, quint8 vk)
{
    if (!dpy_)
        return false;
    const std::uint32_t ks = virtualKeyToKeysym(vk);
    const unsigned kc = ks ? XKeysymToKeycode(dpy_, ks) : 0;
    if (!kc)
        return false;
    unsigned mods = 0;
    if (modifiers & MOD_SHIFT) mods |= ShiftMask;
    if (modifiers & MOD_CONTROL) mods |= ControlMask;
    if (modifiers & MOD_ALT) mods |= Mod1Mask;
    if (modifiers & MOD_WIN) mods |= Mod4Mask;
    std::lock_guard<std::mutex> lock(mutex_);
    for (const Entry& e : entries_)
        if ((e.target == target && e.id == id) || (e.keycode == kc && e.mods == mods))
            return false;
    Entry e{target, id, vk, kc, mods};
    XErrorHandler old = XSetErrorHandler(recordXError);
    tGrabError = 0;
    grab(e, true);
    XSync(dpy_, False);
    XSetErrorHandler(old);
    if (tGrabError || aside_) {  // another program holds the combination; or it waits for the focus to leave
        grab(e, false);
        XSync(dpy_, False);
        if (tGrabError)
            return false;
    }
    entries_.append(e);
    return true;
}

bool X11GlobalHotkeys::unregisterHotkey(MessageQueue* target, int id)
{
    if (!dpy_)
        return false;
    std::lock_guard<std::mutex> lock(mutex_);
    for (int i = 0; i < entries_.size(); ++i)
        if (entries_[i].target == target && entries_[i].id == id) {
            if (wanted(entries_[i]))
                grab(entries_[i], false);
            XSync(dpy_, False);
            entries_.removeAt(i);
            return true;
        }
    return false;
}

bool X11GlobalHotkeys::releaseKeycode(quint32 keycode)
{
    if (!dpy_)
        return false;
    std::lock_guard<std::mutex> lock(mutex_);
    bool any = false;
    for (Entry& e : entries_)
        if (e.keycode == keycode && !e.released) {
            if (wanted(e))
                grab(e, false);
            e.released = any = true;
        }
    if (any)
        XSync(dpy_, False);
    return any;
}

void X11GlobalHotkeys::restoreKeycodes()
{
    if (!dpy_)
        return;
    std::lock_guard<std::mutex> lock(mutex_);
    bool any = false;
    for (Entry& e : entries_)
        if (e.released) {
            e.released = false;
            if (wanted(e))
                grab(e, true);
            any = true;
        }
    if (any)
        XFlush(dpy_);
}

void X11GlobalHotkeys::followNewKeyboard()
{
    for (const Entry& e : entries_)
        if (wanted(e))
            grab(e, false);
    numLockMask_ = XkbKeysymToModifiers(dpy_, XK_Num_Lock);
    for (Entry& e : entries_) {
        const std::uint32_t ks = virtualKeyToKeysym(e.vk);
        e.keycode = ks ? XKeysymToKeycode(dpy_, ks) : 0;
        if (e.keycode && wanted(e))
            grab(e, true);
    }
    XFlush(dpy_);
}

void X11GlobalHotkeys::followFocus()
{
    const bool aside = focusWatch_.own();
    if (aside == aside_)
        return;
    for (const Entry& e : entries_)
        if (!e.released)
            grab(e, !aside);
    aside_ = aside;
    XFlush(dpy_);
}

void X11GlobalHotkeys::run()
{
    const int fd = ConnectionNumber(dpy_);
    while (!stop_) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            while (XPending(dpy_) > 0) {
                XEvent ev;
                XNextEvent(dpy_, &ev);
                if (xkbEvent_ >= 0 && ev.type == xkbEvent_
                    && reinterpret_cast<XkbEvent*>(&ev)->any.xkb_type == XkbNewKeyboardNotify) {
                    followNewKeyboard();
                    continue;
                }
                if (focusWatch_.handle(ev)) {
                    followFocus();
                    continue;
                }
                // Only a grab gives this thread a key: it reached no window.
                if (ev.type != KeyPress)
                    continue;
                const unsigned mods = ev.xkey.state & (ShiftMask | ControlMask | Mod1Mask | Mod4Mask);
                for (const Entry& e : entries_)
                    if (e.keycode == ev.xkey.keycode && e.mods == mods)
                        e.target->post(hookmsg::WM_HOTKEY, quintptr(e.id), 0);
            }
        }
        // Sleeps on the socket only once the queue is empty (XPending flushes
        // and reads): what Xlib read while writing lies in its queue with the
        // socket quiet. Another thread's call may still read some meanwhile:
        // the slice bounds its wait.
        pollfd p{fd, POLLIN, 0};
        ::poll(&p, 1, 100);
    }
}

} // namespace platform
