#include "platform/x11/X11Input.h"
#include "platform/x11/X11Connections.h"
#include "platform/VirtualKeys.h"
#include "platform/x11/KeycodeVirtualKey.h"
#include <QList>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <algorithm>
#include <cstring>
#include <thread>

namespace platform {

namespace {
int ignoreXError(Display*, XErrorEvent*) { return 0; }

// At most this many keycodes are borrowed, and a borrowed keycode gets a new
// character only when its last key is at least this old.
constexpr size_t kMaxSpares = 32;
constexpr std::chrono::milliseconds kMinReuseAge(150);
constexpr std::chrono::milliseconds kMinRemapGap(20);
// The modifier checks before an insertion ask for a dozen keys at once: one
// look at the key state serves them all.
constexpr std::chrono::milliseconds kKeymapAge(2);
} // namespace

X11Input::X11Input(const char* display)
{
    XSetErrorHandler(ignoreXError);
    dpy_ = openX11Connection(display);
    int ev, err, major, minor;
    if (dpy_ && !XTestQueryExtension(dpy_, &ev, &err, &major, &minor)) {
        XCloseDisplay(dpy_);
        dpy_ = nullptr;
    }
    // Told when the keyboard map is replaced (another layout set, another
    // keyboard used), which takes the borrowed keycodes' characters away, and
    // when the user switches to another group of the map (another of its
    // layouts), in which the program's keys then type.
    int xkbOpcode = 0, xkbError = 0, xkbMajor = XkbMajorVersion, xkbMinor = XkbMinorVersion;
    if (dpy_ && XkbQueryExtension(dpy_, &xkbOpcode, &xkbEvent_, &xkbError, &xkbMajor, &xkbMinor)) {
        XkbSelectEvents(dpy_, XkbUseCoreKbd, XkbNewKeyboardNotifyMask, XkbNewKeyboardNotifyMask);
        XkbSelectEventDetails(dpy_, XkbUseCoreKbd, XkbStateNotify, XkbGroupStateMask, XkbGroupStateMask);
        readGroup();
    } else {
        xkbEvent_ = -1;
    }
}

void X11Input::readGroup()
{
    XkbStateRec state;
    if (XkbGetState(dpy_, XkbUseCoreKbd, &state) == Success)
        group_ = state.group;
}

X11Input::~X11Input()
{
    if (!dpy_)
        return;
    restoreGrabs();
    for (unsigned kc : spareKeycodes_) { // give the borrowed keycodes back
        const bool used = std::any_of(slots_.begin(), slots_.end(),
                                      [kc](const Slot& s) { return s.keycode == kc && s.keysym != NoSymbol; });
        if (used) {
            KeySym none[2] = {NoSymbol, NoSymbol};
            XChangeKeyboardMapping(dpy_, int(kc), 2, none, 1);
        }
    }
    XSync(dpy_, False);
    XCloseDisplay(dpy_);
}

bool X11Input::sendKeycode(unsigned keycode, bool down)
{
    if (keycode >= 256)
        return false;
    beforeEvent(keycode, keycode, down);
    ownDown_.set(keycode, down);
    const bool ok = XTestFakeKeyEvent(dpy_, keycode, down ? True : False, CurrentTime);
    afterEvent();
    return ok;
}

void X11Input::beforeEvent(unsigned index, quint32 code, bool down)
{
    // A passive grab of the program's own would take the key or click on
    // the server before the window under it could see it: the grabs of a
    // keycode or button about to be pressed are let go first (once per
    // burst).
    if (down && !grabsReleased_.test(index) && releaseKeyGrabs(code)) {
        grabsReleased_.set(index);
        anyGrabReleased_ = true;
    }
    if (InjectedEventRecorder rec = injectedEventRecorder())
        rec(code, down ? 1 : 0);
}

void X11Input::afterEvent()
{
    keymapValid_ = false;
    if (batchDepth_ == 0) {
        XFlush(dpy_);
        restoreGrabs();
    }
}

void X11Input::restoreGrabs()
{
    if (!anyGrabReleased_)
        return;
    // XTest's requests are carried out as the server reads them: once it
    // answers, the keys went past the grabs.
    XSync(dpy_, False);
    restoreKeyGrabs();
    grabsReleased_.reset();
    anyGrabReleased_ = false;
}

void X11Input::endBatch()
{
    if (batchDepth_ > 0 && --batchDepth_ == 0 && dpy_) {
        XFlush(dpy_);
        restoreGrabs();
    }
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

namespace {

unsigned long keysymForChar(char32_t ucs)
{
    if (ucs == '\r' || ucs == '\n')
        return XK_Return;
    if (ucs == '\t')
        return XK_Tab;
    if (ucs == 8)
        return XK_BackSpace;
    return (ucs >= 0x20 && ucs <= 0x7e) || (ucs >= 0xa0 && ucs <= 0xff) ? KeySym(ucs) : KeySym(0x1000000 + ucs);
}

// The key of the layout (not a borrowed one) that types keysym in the group
// in use, alone (level 0) or with Shift (1); 0 when none does.
KeyCode layoutKey(Display* dpy, unsigned long ks, unsigned group, const std::vector<unsigned>& spares, bool& shifted)
{
    const auto types = [&](KeyCode kc, unsigned mods) {
        KeySym got = NoSymbol;
        unsigned consumed = 0;
        return XkbLookupKeySym(dpy, kc, (group << 13) | mods, &consumed, &got) && got == ks;
    };
    const auto levelOf = [&](KeyCode kc) {
        if (std::find(spares.begin(), spares.end(), unsigned(kc)) != spares.end())
            return -1;
        return types(kc, 0) ? 0 : types(kc, ShiftMask) ? 1 : -1;
    };
    // The first key with the symbol anywhere in the map, as a rule; in
    // another group than the first it may sit elsewhere.
    const KeyCode first = XKeysymToKeycode(dpy, ks);
    int level = first ? levelOf(first) : -1;
    KeyCode kc = first;
    if (level < 0 && group != 0) {
        int minKc = 0, maxKc = 0;
        XDisplayKeycodes(dpy, &minKc, &maxKc);
        for (int k = minKc; k <= maxKc && level < 0; ++k) {
            kc = KeyCode(k);
            level = levelOf(kc);
        }
    }
    if (level < 0)
        return 0;
    shifted = level == 1;
    return kc;
}

} // namespace

void X11Input::followKeyboardChanges()
{
    // Only what has arrived is read: the keys of an open batch stay in the
    // connection's buffer.
    bool newMap = false;
    while (XEventsQueued(dpy_, QueuedAfterReading) > 0) {
        XEvent ev;
        XNextEvent(dpy_, &ev);
        if (ev.type == MappingNotify) {
            XRefreshKeyboardMapping(&ev.xmapping);
        } else if (xkbEvent_ >= 0 && ev.type == xkbEvent_) {
            const auto* xkb = reinterpret_cast<const XkbEvent*>(&ev);
            if (xkb->any.xkb_type == XkbNewKeyboardNotify)
                newMap = true;
            else if (xkb->any.xkb_type == XkbStateNotify)
                group_ = unsigned(xkb->state.group);
        }
    }
    if (!newMap)
        return;
    readGroup();
    if (!sparesFound_)
        return;
    // The server also says so after the program's own first change of the
    // borrowed keycodes. A map that was really replaced (another layout,
    // another keyboard) has none of their characters, and its empty
    // keycodes and third-level key may be others: all is found again when a
    // character needs it.
    const bool kept = std::all_of(slots_.begin(), slots_.end(), [this](const Slot& s) {
        return XkbKeycodeToKeysym(dpy_, KeyCode(s.keycode), 0, s.level) == s.keysym;
    }) && (!level3Keycode_ || XkbKeycodeToKeysym(dpy_, KeyCode(level3Keycode_), 0, 0) == XK_ISO_Level3_Shift);
    if (kept)
        return;
    spareKeycodes_.clear();
    slots_.clear();
    sparesFound_ = false;
    level3Keycode_ = 0;
}

void X11Input::findSpares()
{
    sparesFound_ = true;
    int minKc, maxKc, perKc;
    XDisplayKeycodes(dpy_, &minKc, &maxKc);
    KeySym* map = XGetKeyboardMapping(dpy_, KeyCode(minKc), maxKc - minKc + 1, &perKc);
    if (!map)
        return;
    for (int kc = maxKc; kc >= minKc && spareKeycodes_.size() < kMaxSpares; --kc) {
        bool empty = true;
        for (int i = 0; i < perKc; ++i)
            if (map[(kc - minKc) * perKc + i] != NoSymbol)
                empty = false;
        if (empty)
            spareKeycodes_.push_back(unsigned(kc));
    }
    XFree(map);
    // Four characters a key where the layout has a third-level key and the
    // four-level key type that goes with it; two (Shift) otherwise.
    const KeyCode level3 = XKeysymToKeycode(dpy_, XK_ISO_Level3_Shift);
    const unsigned level3Mask = XkbKeysymToModifiers(dpy_, XK_ISO_Level3_Shift);
    keyType_ = XkbTwoLevelIndex;
    levels_ = 2;
    if (XkbDescPtr desc = XkbGetMap(dpy_, XkbKeyTypesMask, XkbUseCoreKbd)) {
        const Atom fourLevel = XInternAtom(dpy_, "FOUR_LEVEL", True);
        if (level3 && level3Mask && fourLevel != None && XkbGetNames(dpy_, XkbKeyTypeNamesMask, desc) == Success
            && XkbKeycodeToKeysym(dpy_, level3, 0, 0) == XK_ISO_Level3_Shift) {
            for (int i = 0; i < desc->map->num_types; ++i) {
                const XkbKeyTypeRec& t = desc->map->types[i];
                if (t.name == fourLevel && t.num_levels == 4 && t.mods.mask == (ShiftMask | level3Mask)) {
                    keyType_ = i;
                    levels_ = 4;
                    level3Keycode_ = level3;
                }
            }
        }
        XkbFreeKeyboard(desc, 0, True);
    }
    for (unsigned kc : spareKeycodes_)
        for (int level = 0; level < levels_; ++level)
            slots_.push_back(Slot{kc, level, NoSymbol, {}});
}

// The borrowed keycodes given their slots' characters, in one request over
// the range they span (the keys between keep what they have).
bool X11Input::applySlots(const std::vector<unsigned>& keycodes)
{
    if (keycodes.empty())
        return true;
    XkbDescPtr desc = XkbGetMap(dpy_, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd);
    if (!desc) {
        // No XKB: the core mapping, a request per keycode (two levels).
        for (unsigned kc : keycodes) {
            KeySym syms[2] = {NoSymbol, NoSymbol};
            for (const Slot& s : slots_)
                if (s.keycode == kc && s.level < 2)
                    syms[s.level] = s.keysym;
            XChangeKeyboardMapping(dpy_, int(kc), 2, syms, 1);
            ++mappingChanges_;
        }
        XSync(dpy_, False);
        return true;
    }
    unsigned lo = 255, hi = 0;
    for (unsigned kc : keycodes) {
        XkbMapChangesRec scratch{};
        int type = keyType_;
        if (XkbChangeTypesOfKey(desc, int(kc), 1, XkbGroup1Mask, &type, &scratch) != Success)
            continue;
        KeySym* syms = XkbResizeKeySyms(desc, int(kc), levels_);
        if (!syms)
            continue;
        for (const Slot& s : slots_)
            if (s.keycode == kc)
                syms[s.level] = s.keysym;
        lo = std::min(lo, kc);
        hi = std::max(hi, kc);
    }
    bool ok = false;
    if (lo <= hi) {
        XkbMapChangesRec changes{};
        changes.changed = XkbKeySymsMask;
        changes.first_key_sym = KeyCode(lo);
        changes.num_key_syms = (unsigned char)(hi - lo + 1);
        ok = XkbChangeMap(dpy_, desc, &changes);
        XSync(dpy_, False);
        ++mappingChanges_;
    }
    XkbFreeKeyboard(desc, 0, True);
    return ok;
}

void X11Input::mapCharacters(QStringView upcoming)
{
    if (!sparesFound_)
        findSpares();
    if (slots_.empty())
        return;
    // The characters the coming text needs, in order, as many as there are slots.
    std::vector<unsigned long> needed;
    bool shifted;
    for (qsizetype i = 0; i < upcoming.size() && needed.size() < slots_.size(); ++i) {
        char32_t ucs = upcoming[i].unicode();
        if (upcoming[i].isHighSurrogate() && i + 1 < upcoming.size() && upcoming[i + 1].isLowSurrogate()) {
            ucs = QChar::surrogateToUcs4(upcoming[i], upcoming[i + 1]);
            ++i;
        }
        const unsigned long ks = keysymForChar(ucs);
        if (std::find(needed.begin(), needed.end(), ks) == needed.end()
            && !layoutKey(dpy_, ks, group_, spareKeycodes_, shifted))
            needed.push_back(ks);
    }
    std::vector<unsigned long> missing;
    std::vector<bool> keep(slots_.size(), false);
    for (unsigned long ks : needed) {
        auto it = std::find_if(slots_.begin(), slots_.end(), [ks](const Slot& s) { return s.keysym == ks; });
        if (it != slots_.end())
            keep[size_t(it - slots_.begin())] = true;
        else
            missing.push_back(ks);
    }
    if (missing.empty())
        return;
    // Free slots first, then the ones typed longest ago.
    std::vector<size_t> order;
    for (size_t i = 0; i < slots_.size(); ++i)
        if (!keep[i])
            order.push_back(i);
    std::stable_sort(order.begin(), order.end(), [this](size_t a, size_t b) {
        const bool freeA = slots_[a].keysym == NoSymbol, freeB = slots_[b].keysym == NoSymbol;
        return freeA != freeB ? freeA : slots_[a].lastUse < slots_[b].lastUse;
    });
    if (missing.size() > order.size())
        missing.resize(order.size());
    // Clients that refresh their copy of the mapping key by key can lose a
    // change announced while they are still fetching the one before, so
    // changes are spaced out; a slot typed recently waits until the target
    // has translated its key.
    auto notBefore = lastRemap_ + kMinRemapGap;
    for (size_t n = 0; n < missing.size(); ++n)
        if (slots_[order[n]].keysym != NoSymbol)
            notBefore = std::max(notBefore, slots_[order[n]].lastUse + kMinReuseAge);
    if (std::chrono::steady_clock::now() < notBefore) {
        XSync(dpy_, False);  // the server has sent the last keys on to the target
        std::this_thread::sleep_until(notBefore);
    }
    const auto now = std::chrono::steady_clock::now();
    std::vector<unsigned> keycodes;
    for (size_t n = 0; n < missing.size(); ++n) {
        Slot& s = slots_[order[n]];
        s.keysym = missing[n];
        s.lastUse = now;
        if (std::find(keycodes.begin(), keycodes.end(), s.keycode) == keycodes.end())
            keycodes.push_back(s.keycode);
    }
    applySlots(keycodes);
    lastRemap_ = std::chrono::steady_clock::now();
}

void X11Input::prepareText(const QString& text)
{
    upcoming_ = text;
    upcomingPos_ = 0;
}

bool X11Input::unicodeChar(const QString& ch, quint32)
{
    if (!dpy_ || ch.isEmpty())
        return false;
    // Where the announced text has come to (control keys typed in between
    // as keys are passed over).
    QStringView rest;
    const qsizetype at = upcoming_.indexOf(ch, upcomingPos_);
    if (at >= 0 && at - upcomingPos_ <= 4) {
        rest = QStringView(upcoming_).mid(at);
        upcomingPos_ = at + ch.size();
    }
    followKeyboardChanges();
    const char32_t ucs = ch.toUcs4().value(0);
    const unsigned long ks = keysymForChar(ucs);
    auto slotOf = [&]() -> Slot* {
        for (Slot& s : slots_)
            if (s.keysym == ks)
                return &s;
        return nullptr;
    };
    Slot* slot = slotOf();
    bool shifted = false;
    const KeyCode kc = slot ? 0 : layoutKey(dpy_, ks, group_, spareKeycodes_, shifted);
    const KeyCode shift = XKeysymToKeycode(dpy_, XK_Shift_L);
    if (kc) {
        bool ok = true;
        if (shifted)
            ok = sendKeycode(shift, true);
        ok = sendKeycode(kc, true) && sendKeycode(kc, false) && ok;
        if (shifted)
            ok = sendKeycode(shift, false) && ok;
        return ok;
    }
    // Otherwise a borrowed keycode: the characters of the coming text that
    // the layout lacks go onto them together.
    if (!slot) {
        mapCharacters(rest.isEmpty() ? QStringView(ch) : rest);
        slot = slotOf();
    }
    if (!slot)
        return false;
    slot->lastUse = std::chrono::steady_clock::now();
    const bool useShift = slot->level & 1, useLevel3 = (slot->level & 2) && level3Keycode_;
    bool ok = true;
    if (useLevel3)
        ok = sendKeycode(level3Keycode_, true);
    if (useShift)
        ok = sendKeycode(shift, true) && ok;
    ok = sendKeycode(slot->keycode, true) && sendKeycode(slot->keycode, false) && ok;
    if (useShift)
        ok = sendKeycode(shift, false) && ok;
    if (useLevel3)
        ok = sendKeycode(level3Keycode_, false) && ok;
    return ok;
}

bool X11Input::mouseButton(quint8 button, bool down, quint32)
{
    if (!dpy_)
        return false;
    unsigned b = button == VK_LBUTTON ? 1 : button == VK_MBUTTON ? 2 : button == VK_RBUTTON ? 3 : 0;
    if (!b)
        return false;
    // Recorded and stepped past the grabs like a key, under the button's
    // own code, so the hook reports the click as the program's.
    beforeEvent(256 + b, buttonEventCode(b), down);
    const bool ok = XTestFakeButtonEvent(dpy_, b, down ? True : False, CurrentTime);
    afterEvent();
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

bool X11Input::pointerPosition(int& x, int& y)
{
    if (!dpy_)
        return false;
    Window root, child;
    int wx, wy;
    unsigned mask;
    return XQueryPointer(dpy_, DefaultRootWindow(dpy_), &root, &child, &x, &y, &wx, &wy, &mask);
}

bool X11Input::isKeyDown(quint8 vk)
{
    if (!dpy_)
        return false;
    const std::uint32_t ks = virtualKeyToKeysym(vk);
    const KeyCode kc = ks ? XKeysymToKeycode(dpy_, ks) : 0;
    if (!kc)
        return false;
    return (keyState()[kc / 8] >> (kc % 8)) & 1;
}

bool X11Input::anyKeyDown()
{
    if (!dpy_)
        return false;
    char keys[32];
    XQueryKeymap(dpy_, keys);
    return std::any_of(std::begin(keys), std::end(keys), [](char k) { return k != 0; });
}

const char* X11Input::keyState()
{
    const auto now = std::chrono::steady_clock::now();
    if (!keymapValid_ || now - keymapAt_ > kKeymapAge) {
        XQueryKeymap(dpy_, keymap_);
        keymapAt_ = now;
        keymapValid_ = true;
    }
    return keymap_;
}

void X11Input::releaseOtherModifiers(quint32)
{
    if (!dpy_)
        return;
    // A copy: each release sent below makes the state be asked again.
    char keys[32];
    std::memcpy(keys, keyState(), sizeof keys);
    for (unsigned kc = 8; kc < 256; ++kc) {
        if (!((keys[kc / 8] >> (kc % 8)) & 1))
            continue;
        bool modifier = false;
        for (int group = 0; group < XkbNumKbdGroups && !modifier; ++group)
            modifier = IsModifierKey(XkbKeycodeToKeysym(dpy_, KeyCode(kc), group, 0));
        if (modifier)
            sendKeycode(kc, false);
    }
    XFlush(dpy_);
}

std::optional<bool> X11Input::modifiersHeldByOtherInput()
{
    // While this connection holds a key itself (a macro's key held down),
    // the device's state does not tell whose a modifier is.
    if (!dpy_ || xkbEvent_ < 0 || ownDown_.any())
        return std::nullopt;
    if (xtestKeyboard_ == 0) {
        xtestKeyboard_ = -1;
        int opcode, event, error, major = 2, minor = 0, count = 0;
        if (XQueryExtension(dpy_, "XInputExtension", &opcode, &event, &error)
            && XIQueryVersion(dpy_, &major, &minor) == Success) {
            XIDeviceInfo* info = XIQueryDevice(dpy_, XIAllDevices, &count);
            for (int i = 0; i < count && xtestKeyboard_ < 0; ++i)
                if (info[i].use == XISlaveKeyboard && std::strstr(info[i].name, "XTEST"))
                    xtestKeyboard_ = info[i].deviceid;
            XIFreeDeviceInfo(info);
        }
    }
    // A key held on that device is held on the core keyboard as well: with
    // no modifier key down there (the key state the modifiers' release reads
    // next) none is held on it, and the device is not asked.
    const char* keys = keyState();
    bool modifierDown = false;
    for (unsigned kc = 8; kc < 256 && !modifierDown; ++kc)
        if ((keys[kc / 8] >> (kc % 8)) & 1)
            for (int group = 0; group < XkbNumKbdGroups && !modifierDown; ++group)
                modifierDown = IsModifierKey(XkbKeycodeToKeysym(dpy_, KeyCode(kc), group, 0));
    if (!modifierDown)
        return false;
    // The modifiers of the keys held on that device alone, not the
    // keyboards' (which the insertion's keyboard block holds).
    XkbStateRec state;
    if (xtestKeyboard_ < 0 || XkbGetState(dpy_, unsigned(xtestKeyboard_), &state) != Success)
        return std::nullopt;
    return state.base_mods != 0;
}

quint8 X11Input::virtualKeyOfKeycode(quint32 keycode, quint32 state)
{
    if (!dpy_)
        return 0;
    followKeyboardChanges();
    const unsigned numLock = XkbKeysymToModifiers(dpy_, XK_Num_Lock);
    return platform::virtualKeyOfKeycode(dpy_, keycode, numLock && (state & numLock));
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
