#include "platform/x11/X11Input.h"
#include "platform/VirtualKeys.h"
#include <QList>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <algorithm>
#include <thread>

namespace platform {

namespace {
int ignoreXError(Display*, XErrorEvent*) { return 0; }

// At most this many keycodes are borrowed, and a borrowed keycode gets a new
// character only when its last key is at least this old.
constexpr size_t kMaxSpares = 32;
constexpr std::chrono::milliseconds kMinReuseAge(150);
constexpr std::chrono::milliseconds kMinRemapGap(20);
} // namespace

X11Input::X11Input(const char* display)
{
    XSetErrorHandler(ignoreXError);
    dpy_ = XOpenDisplay(display);
    int ev, err, major, minor;
    if (dpy_ && !XTestQueryExtension(dpy_, &ev, &err, &major, &minor)) {
        XCloseDisplay(dpy_);
        dpy_ = nullptr;
    }
}

X11Input::~X11Input()
{
    if (!dpy_)
        return;
    for (const Spare& s : spares_)  // give the borrowed keycodes back
        if (s.keysym != NoSymbol) {
            KeySym none[2] = {NoSymbol, NoSymbol};
            XChangeKeyboardMapping(dpy_, int(s.keycode), 2, none, 1);
        }
    XSync(dpy_, False);
    XCloseDisplay(dpy_);
}

bool X11Input::sendKeycode(unsigned keycode, bool down)
{
    if (InjectedEventRecorder rec = injectedEventRecorder())
        rec(keycode, down ? 1 : 0);
    const bool ok = XTestFakeKeyEvent(dpy_, keycode, down ? True : False, CurrentTime);
    XFlush(dpy_);
    return ok;
}

bool X11Input::keyEvent(quint8 vk, bool down, quint32)
{
    if (!dpy_)
        return false;
    const std::uint32_t ks = virtualKeyToKeysym(vk);
    if (ks == 0)
        return false;
    const KeyCode kc = XKeysymToKeycode(dpy_, ks);
    return kc != 0 && sendKeycode(kc, down);
}

unsigned X11Input::spareKeycodeFor(unsigned long keysym)
{
    if (!sparesFound_) {
        sparesFound_ = true;
        int minKc, maxKc, perKc;
        XDisplayKeycodes(dpy_, &minKc, &maxKc);
        KeySym* map = XGetKeyboardMapping(dpy_, KeyCode(minKc), maxKc - minKc + 1, &perKc);
        if (!map)
            return 0;
        for (int kc = maxKc; kc >= minKc && spares_.size() < kMaxSpares; --kc) {
            bool empty = true;
            for (int i = 0; i < perKc; ++i)
                if (map[(kc - minKc) * perKc + i] != NoSymbol)
                    empty = false;
            if (empty)
                spares_.push_back(Spare{unsigned(kc), NoSymbol, {}});
        }
        XFree(map);
    }
    if (spares_.empty())
        return 0;
    const auto now = std::chrono::steady_clock::now();
    Spare* lru = &spares_[0];
    for (Spare& s : spares_) {
        if (s.keysym == keysym) {  // still carries the character
            s.lastUse = now;
            return s.keycode;
        }
        if (s.lastUse < lru->lastUse)
            lru = &s;
    }
    // Clients that refresh their copy of the mapping key by key can lose a
    // change announced while they are still fetching the one before, so
    // changes are spaced out as well.
    auto notBefore = lastRemap_ + kMinRemapGap;
    if (lru->keysym != NoSymbol)
        notBefore = std::max(notBefore, lru->lastUse + kMinReuseAge);
    if (now < notBefore) {
        XSync(dpy_, False);  // the server has sent the last keys on to the target
        std::this_thread::sleep_until(notBefore);
    }
    KeySym syms[2] = {KeySym(keysym), KeySym(keysym)};
    XChangeKeyboardMapping(dpy_, int(lru->keycode), 2, syms, 1);
    XSync(dpy_, False);
    lru->keysym = keysym;
    lru->lastUse = lastRemap_ = std::chrono::steady_clock::now();
    return lru->keycode;
}

bool X11Input::unicodeChar(const QString& ch, quint32)
{
    if (!dpy_ || ch.isEmpty())
        return false;
    const char32_t ucs = ch.toUcs4().value(0);
    KeySym ks = (ucs >= 0x20 && ucs <= 0x7e) || (ucs >= 0xa0 && ucs <= 0xff) ? KeySym(ucs)
                                                                              : KeySym(0x1000000 + ucs);
    if (ucs == '\r' || ucs == '\n')
        ks = XK_Return;
    else if (ucs == '\t')
        ks = XK_Tab;
    else if (ucs == 8)
        ks = XK_BackSpace;
    // A key of the layout that gives the character at level 0 or 1.
    KeyCode kc = XKeysymToKeycode(dpy_, ks);
    if (kc) {
        const bool level0 = XkbKeycodeToKeysym(dpy_, kc, 0, 0) == ks;
        const bool level1 = !level0 && XkbKeycodeToKeysym(dpy_, kc, 0, 1) == ks;
        if (level0 || level1) {
            const KeyCode shift = XKeysymToKeycode(dpy_, XK_Shift_L);
            bool ok = true;
            if (level1)
                ok = sendKeycode(shift, true);
            ok = sendKeycode(kc, true) && sendKeycode(kc, false) && ok;
            if (level1)
                ok = sendKeycode(shift, false) && ok;
            return ok;
        }
    }
    // Otherwise: a spare keycode temporarily mapped to the character.
    const unsigned spare = spareKeycodeFor(ks);
    return spare && sendKeycode(spare, true) && sendKeycode(spare, false);
}

bool X11Input::mouseButton(quint8 button, bool down, quint32)
{
    if (!dpy_)
        return false;
    unsigned b = button == VK_LBUTTON ? 1 : button == VK_MBUTTON ? 2 : button == VK_RBUTTON ? 3 : 0;
    if (!b)
        return false;
    const bool ok = XTestFakeButtonEvent(dpy_, b, down ? True : False, CurrentTime);
    XFlush(dpy_);
    return ok;
}

bool X11Input::mouseMove(int x, int y)
{
    if (!dpy_)
        return false;
    const bool ok = XTestFakeMotionEvent(dpy_, -1, x, y, CurrentTime);
    XFlush(dpy_);
    return ok;
}

bool X11Input::isKeyDown(quint8 vk)
{
    if (!dpy_)
        return false;
    const std::uint32_t ks = virtualKeyToKeysym(vk);
    const KeyCode kc = ks ? XKeysymToKeycode(dpy_, ks) : 0;
    if (!kc)
        return false;
    char keys[32];
    XQueryKeymap(dpy_, keys);
    return (keys[kc / 8] >> (kc % 8)) & 1;
}

bool X11Input::capsLockOn()
{
    if (!dpy_)
        return false;
    XkbStateRec state;
    return XkbGetState(dpy_, XkbUseCoreKbd, &state) == Success && (state.locked_mods & LockMask);
}

void X11Input::flush()
{
    if (dpy_)
        XSync(dpy_, False);
}

} // namespace platform
