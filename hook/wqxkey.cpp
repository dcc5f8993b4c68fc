// libwqxkey: the keyboard hook for X11.
//
// Each hook runs one thread with its own Display. It selects XInput2 raw key
// and button events on the root window (delivered whatever window has the
// focus, and also during grabs), turns keycodes into virtual keys through the
// fixed keysym table, and posts the protocol messages to the receiver.
// Blocked hotkey words are XInput2 passive key grabs (with every variant of
// the locks and the level shifts) on the root window, so the combination
// never reaches the focused application; the grab asks for the raw events as
// well, so the keys pressed and released while it is active are still
// reported. A word on a
// mouse button is a passive button grab with the same variants: the click
// goes to the hook alone, and its press and release are still reported. Blocking the
// user's keyboard grabs the physical slave keyboards (XIGrabDevice); the
// XTest device is left alone so the program's own typing goes through.
// A passive grab would take the program's own key as well, on the server,
// before anyone could tell it apart: the input module has the hook let go
// of a keycode's (or a button's) grabs before it presses that keycode and
// take them back once the server has processed its keys (WqxReleaseKeyGrabs).
// No grab ever freezes a device. While the keyboard focus is in one of the
// program's own windows the grabs stand aside (are let go), so its fields
// are typed into and clicked as usual, and they are taken again once the
// focus leaves; each key and button is reported with whether the grabs
// stood aside for one of the program's own windows, so the program fires no
// hotkey that its own window got.
#include "hook/wqxkey.h"
#include "hook/HookMessages.h"
#include "platform/VirtualKeys.h"
#include "platform/x11/X11OwnFocus.h"
#include "platform/x11/KeycodeVirtualKey.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <bitset>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <initializer_list>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_set>
#include <vector>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace hookmsg;

namespace {

// The library's own thread messages (not part of the protocol): let go of
// the grabs of keycode wParam, answering request lParam once the server has
// let them go; take back what was let go.
constexpr uint32_t kReleaseKeyGrabs = 0x8001;
constexpr uint32_t kRestoreKeyGrabs = 0x8002;

// The program's own client of the X server (WqxSetOwnClient): the focus in
// a window it made is the program's own.
std::atomic<uint64_t> gOwnClient{0};  // base in the high half, mask in the low

// --- the injected-event FIFO, shared with the program's input module -------

struct Injected {
    uint32_t keycode;
    bool down;
    std::chrono::steady_clock::time_point when;
};

std::mutex gFifoMutex;
Injected gFifo[1024];
size_t gFifoHead = 0, gFifoCount = 0;

// Drops the oldest entries whose event never came. Called with the lock held.
void dropStaleInjected(std::chrono::steady_clock::time_point now)
{
    while (gFifoCount > 0 && now - gFifo[gFifoHead].when > std::chrono::seconds(2)) {
        gFifoHead = (gFifoHead + 1) % 1024;
        --gFifoCount;
    }
}

// True when (keycode, down) is the program's own event: it matches the oldest
// entry still young enough.
bool takeInjected(uint32_t keycode, bool down)
{
    std::lock_guard<std::mutex> lock(gFifoMutex);
    dropStaleInjected(std::chrono::steady_clock::now());
    if (gFifoCount > 0) {
        Injected& e = gFifo[gFifoHead];
        if (e.keycode == keycode && e.down == down) {
            gFifoHead = (gFifoHead + 1) % 1024;
            --gFifoCount;
            return true;
        }
        return false;
    }
    return false;
}

// An XInput2 event mask of a device with the given event types.
struct EventMask {
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XIEventMask mask;
    EventMask(int device, std::initializer_list<int> events) : mask{device, int(sizeof bits), bits}
    {
        for (int e : events)
            XISetMask(bits, e);
    }
    EventMask(const EventMask&) = delete;
    EventMask& operator=(const EventMask&) = delete;
};

// The key events and raw key events of a device: what the hook's key grabs
// ask for.
struct KeyEventMask : EventMask {
    explicit KeyEventMask(int device) : EventMask(device, {XI_KeyPress, XI_KeyRelease, XI_RawKeyPress, XI_RawKeyRelease})
    {
    }
};

// --- X errors: grabs may fail (BadAccess), windows may vanish ---------------

int ignoreXError(Display*, XErrorEvent*) { return 0; }

// A broken X connection must not end the program: the hook reports 1029 and
// its thread ends.
void connectionLostHandler(Display*, void* hook);
// The process-wide I/O error handler only returns; what happens next is up to
// each Display's exit handler (Xlib's default still ends the program for
// Displays that set none).
int returnOnIOError(Display*) { return 0; }

// --- keysym -> Unicode for typed characters ---------------------------------

// libxkbcommon knows the character of every keysym, the legacy ones of
// non-Latin layouts (Cyrillic, Greek, Hebrew, Thai, ...) included.
uint32_t keysymToUcs(KeySym ks)
{
    switch (ks) {
    case XK_ISO_Left_Tab: return 9;  // Shift+Tab
    case XK_Delete: return 0;        // a key, not a typed character
    default: return xkb_keysym_to_utf32(xkb_keysym_t(ks));
    }
}

// --- one hook ----------------------------------------------------------------

struct Hook {
    WqxReceiver receiver = nullptr;
    void* context = nullptr;
    Display* dpy = nullptr;
    Window root = 0;
    int xiOpcode = 0;
    int xkbEvent = 0;
    int wakeFd = -1;
    std::atomic<uint32_t> tid{0};
    bool connectionLost = false;  // set by the I/O error exit handler

    // thread queue
    std::mutex qMutex;
    std::vector<std::array<uint64_t, 3>> queue;
    bool accepting = true;

    // ended
    std::mutex endMutex;
    std::condition_variable endCv;
    bool ended = false;

    // state (hook thread only)
    bool blockEnabled = false;    // 1030
    bool tempDisabled = false;    // 1033
    bool keyboardBlocked = false; // 1031 (the insertion's)
    bool menuBlocked = false;     // 1031 with kMenuKeyboardBlock
    bool menuBlockPending = false; // the menu's block waits for every key to be up
    bool ignoreCaps = false;      // 1035
    bool diagnostics = false;     // on after a ping
    bool grabsDirty = false;      // the grabs follow the words once per batch of messages
    uint8_t modBits = 0;          // 2 Shift, 4 Ctrl, 8 Alt, 0x10 Win
    std::array<int, 5> modSource{};  // the device each of modBits (by its place) went down on last
    unsigned xkbMods = 0;         // effective modifiers from XkbStateNotify
    unsigned xkbGroup = 0;
    unsigned numLockMask = 0;
    // Where the focus is; the grabs stand aside while it is in the
    // program's own windows.
    platform::OwnFocusWatch focusWatch;
    // A property the hook changes on a window of its own after each change
    // of its grabs: its notice comes back among the input events in the
    // server's order, so the events read before it are those the grabs
    // before the change saw.
    Window markWindow = None;
    Atom markAtom = None;
    // Whether the grabs stand aside after each mark sent.
    std::deque<bool> marksPending;
    bool asideNow = false;          // whether they did for the events being read
    unsigned levelShiftMasks[2] = {};  // the modifiers of AltGr and of the fifth-level shift
    std::set<uint16_t> blockedWords;
    std::array<uint8_t, 256> keyDownVk{};  // the virtual key each held keycode went down as
    struct Grab { bool button; int detail; unsigned mods; };  // a keycode, or a button number
    std::vector<Grab> activeGrabs;
    // Grabs let go while the program's own keys and clicks pass, and what
    // they are of (keycodes, then the buttons at 256 + button).
    std::vector<Grab> heldBack;
    std::bitset<256 + 4> heldBackCodes;
    uint64_t releaseAnswer = 0;   // the newest release request handled, not yet answered
    // Every keycode and button (at 256 + button) with a grab, held back or
    // not; read by the threads that send keys.
    std::array<std::atomic<uint64_t>, 5> grabbedCodes{};
    // Release requests of those threads and their answers.
    std::mutex releaseMutex;
    std::condition_variable releaseCv;
    uint64_t releaseAsked = 0, releaseDone = 0;
    bool releaseClosed = false;    // the thread ends: nobody waits for it any more
    std::atomic<bool> restorePending{false};  // asked to let go since the last restore
    std::set<int> xtestDevices;
    std::vector<int> xtestKeyboards;
    std::vector<int> physicalKeyboards;
    std::vector<int> grabbedKeyboards;

    void post(uint32_t msg, uintptr_t w, intptr_t l) { receiver(context, msg, w, l); }
    void diag(uint32_t event, intptr_t value)
    {
        if (diagnostics)
            post(WM_HOOKDIAG, event, value);
    }
    void run();
    // Brings the grabs in line with the blocked words when a message changed them.
    void applyDirtyGrabs();
    void handleThreadMessage(uint32_t msg, uintptr_t w, intptr_t l);
    void handleXEvent(XEvent& ev);
    void onRawKey(int keycode, bool down, int sourceId);
    void onRawButton(int button, bool down, int sourceId);
    // The flags of a key or button event from the device sourceId (1026/1036).
    intptr_t eventFlags(bool injected, int sourceId) const;
    void sendMark();
    void onMark();
    void updateGrabs();
    std::vector<unsigned> grabVariants() const;
    // The modifiers Num Lock and the level shifts are on in the keyboard map.
    void readModifierMasks()
    {
        numLockMask = XkbKeysymToModifiers(dpy, XK_Num_Lock);
        levelShiftMasks[0] = XkbKeysymToModifiers(dpy, XK_ISO_Level3_Shift);
        levelShiftMasks[1] = XkbKeysymToModifiers(dpy, XK_ISO_Level5_Shift);
    }
    void ungrabAll();
    bool grab(const Grab& g);
    void ungrab(const Grab& g);
    void releaseKeyGrabs(uint32_t code);
    void restoreKeyGrabs();
    void publishGrabbedKeycodes();
    void answerRelease();
    // Where a keycode, or a button's WQX_BUTTON_CODE, is in the bit sets; -1
    // for neither.
    static int codeIndex(uint32_t code)
    {
        if (code < 256)
            return int(code);
        if (code >= WQX_BUTTON_CODE(1) && code <= WQX_BUTTON_CODE(3))
            return 256 + int(code - WQX_BUTTON_CODE(0));
        return -1;
    }
    static int codeIndex(const Grab& g) { return g.button ? 256 + g.detail : g.detail; }
    bool grabs(uint32_t code) const
    {
        const int i = codeIndex(code);
        return i >= 0 && ((grabbedCodes[size_t(i) / 64].load() >> (i % 64)) & 1);
    }
    bool postToThread(uint32_t msg, uintptr_t w, intptr_t l);
    void setKeyboardBlocked(bool block);
    void applyKeyboardBlock();
    bool anyKeyDown();
    void releaseModifiersNotHeld(const std::vector<int>& letGo);
    void findDevices();
    bool setUp();
    void tearDown();
};

bool Hook::postToThread(uint32_t msg, uintptr_t w, intptr_t l)
{
    std::lock_guard<std::mutex> lock(qMutex);
    if (!accepting || queue.size() >= 10000 || wakeFd < 0)
        return false;
    queue.push_back({msg, uint64_t(w), uint64_t(l)});
    const uint64_t one = 1;
    ssize_t n = ::write(wakeFd, &one, sizeof one);
    (void)n;
    if (msg == WM_QUIT)
        accepting = false;
    return true;
}

std::mutex gHooksMutex;
std::map<uint32_t, std::shared_ptr<Hook>>& hooks()
{
    static auto* m = new std::map<uint32_t, std::shared_ptr<Hook>>;
    return *m;
}

// The running hook with that thread id, or null.
std::shared_ptr<Hook> findHook(uint32_t threadId)
{
    std::lock_guard<std::mutex> lock(gHooksMutex);
    auto it = hooks().find(threadId);
    return it == hooks().end() ? nullptr : it->second;
}

void Hook::findDevices()
{
    xtestDevices.clear();
    xtestKeyboards.clear();
    physicalKeyboards.clear();
    int n = 0;
    XIDeviceInfo* info = XIQueryDevice(dpy, XIAllDevices, &n);
    for (int i = 0; i < n; ++i) {
        const bool xtest = std::strstr(info[i].name, "XTEST") != nullptr;
        if (xtest)
            xtestDevices.insert(info[i].deviceid);
        if (xtest && info[i].use == XISlaveKeyboard)
            xtestKeyboards.push_back(info[i].deviceid);
        else if (!xtest && info[i].use == XISlaveKeyboard)
            physicalKeyboards.push_back(info[i].deviceid);
    }
    XIFreeDeviceInfo(info);
}

bool Hook::setUp()
{
    root = DefaultRootWindow(dpy);
    int ev, err;
    if (!XQueryExtension(dpy, "XInputExtension", &xiOpcode, &ev, &err))
        return false;
    int major = 2, minor = 2;
    if (XIQueryVersion(dpy, &major, &minor) != Success)
        return false;
    int xkbMajor = XkbMajorVersion, xkbMinor = XkbMinorVersion, xkbOp, xkbErr;
    if (!XkbQueryExtension(dpy, &xkbOp, &xkbEvent, &xkbErr, &xkbMajor, &xkbMinor))
        return false;
    XkbSelectEventDetails(dpy, XkbUseCoreKbd, XkbStateNotify, XkbAllStateComponentsMask,
                          XkbModifierStateMask | XkbGroupStateMask);
    // A new keyboard map (another layout set, another keyboard used) moves
    // keys to other keycodes: the grabs follow it.
    XkbSelectEvents(dpy, XkbUseCoreKbd, XkbNewKeyboardNotifyMask, XkbNewKeyboardNotifyMask);
    XkbStateRec state;
    if (XkbGetState(dpy, XkbUseCoreKbd, &state) == Success) {
        xkbMods = state.mods;
        xkbGroup = state.group;
    }
    readModifierMasks();
    markAtom = XInternAtom(dpy, "_WQX_HOOK_MARK", False);
    markWindow = XCreateSimpleWindow(dpy, root, -10, -10, 1, 1, 0, 0, 0);
    XSelectInput(dpy, markWindow, PropertyChangeMask);
    focusWatch.start(dpy, [] {
        const uint64_t own = gOwnClient.load();
        return platform::X11Client{static_cast<unsigned long>(own >> 32), static_cast<unsigned long>(own & 0xFFFFFFFFu)};
    });

    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawKeyPress);
    XISetMask(bits, XI_RawKeyRelease);
    XISetMask(bits, XI_RawButtonPress);
    XISetMask(bits, XI_RawButtonRelease);
    XIEventMask mask{XIAllMasterDevices, int(sizeof bits), bits};
    if (XISelectEvents(dpy, root, &mask, 1) != Success)
        return false;
    unsigned char hbits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(hbits, XI_HierarchyChanged);
    XIEventMask hmask{XIAllDevices, int(sizeof hbits), hbits};
    XISelectEvents(dpy, root, &hmask, 1);
    findDevices();
    XSync(dpy, False);
    return true;
}

void Hook::onRawKey(int keycode, bool down, int sourceId)
{
    const bool injected = xtestDevices.count(sourceId) && takeInjected(uint32_t(keycode), down);
    // A keyboard the hook holds sends nothing through its master: its
    // modifiers and locks are its own, not the core keyboard's.
    unsigned stateMods = xkbMods, stateGroup = xkbGroup;
    if (std::find(grabbedKeyboards.begin(), grabbedKeyboards.end(), sourceId) != grabbedKeyboards.end()) {
        XkbStateRec st;
        if (XkbGetState(dpy, unsigned(sourceId), &st) == Success) {
            stateMods = st.mods;
            stateGroup = st.group;
        }
    }
    // AltGr has no virtual key: it is no modifier of a word, so AltGr+Q is
    // the word Q and never Alt+Q, and the character it types is reported.
    uint8_t vk = platform::virtualKeyOfKeycode(dpy, unsigned(keycode), (stateMods & numLockMask) != 0);
    // A key goes up as the key that went down, whatever Num Lock did in
    // between (a keypad digit would otherwise be released as an arrow).
    const size_t kc = size_t(keycode) & 0xff;
    if (!down && keyDownVk[kc] != 0)
        vk = keyDownVk[kc];
    keyDownVk[kc] = down ? vk : 0;
    // A key without a virtual key (media keys, the letters of a layout
    // without Latin ones) reports only the character it types.
    if (vk != 0)
        post(down ? WM_HOOKKEYDOWN : WM_HOOKKEYUP, vk, eventFlags(injected, sourceId));

    if (!down && menuBlockPending)
        applyKeyboardBlock();

    if (const uint8_t bit = platform::hookModifierBit(vk)) {
        // The program's own modifier (the Shift of a capital it types) is
        // no part of the user's combination: a hotkey pressed meanwhile is
        // the word without it. Its release lets go of the key for everyone.
        if (injected && down)
            return;
        const uint8_t before = modBits;
        modBits = down ? uint8_t(modBits | bit) : uint8_t(modBits & ~bit);
        if (down)
            modSource[size_t(std::countr_zero(unsigned(bit)))] = sourceId;
        if (modBits != before || !down)
            post(WM_HOOKMODIFIER, vk, modBits);
        return;
    }
    if (!down)
        return;

    if (vk == platform::VK_CAPITAL && !injected) {
        post(WM_HOOKCAPS, 0, 0);
        if (ignoreCaps) {  // undo the lock the key just set
            XkbLockModifiers(dpy, XkbUseCoreKbd, LockMask, 0);
            XFlush(dpy);
        }
    }
    if (blockEnabled && !tempDisabled && vk != 0) {
        uint16_t word = vk;
        if (modBits & 2) word |= 0x200;
        if (modBits & 4) word |= 0x400;
        if (modBits & 8) word |= 0x800;
        if (modBits & 0x10) word |= 0x1000;
        if (blockedWords.count(word))
            diag(9, word);
    }
    if (injected)
        return;
    // The typed character, from the keyboard layout's current state.
    KeySym sym = NoSymbol;
    unsigned modsOut = 0;
    const unsigned mods = (stateMods & 0xff) | (stateGroup << 13);
    if (!XkbLookupKeySym(dpy, KeyCode(keycode), mods, &modsOut, &sym))
        return;
    uint32_t ucs = keysymToUcs(sym);
    if (ucs == 0)
        return;
    if ((modBits & 4) && !(modBits & 8)) {  // Ctrl+letter gives a control character
        if ((ucs >= 'a' && ucs <= 'z') || (ucs >= 'A' && ucs <= 'Z') || (ucs >= '@' && ucs <= '_'))
            ucs &= 0x1f;
        else if (ucs >= 0x20)
            return;
    }
    if (ucs > 0xffff) {
        post(WM_HOOKCHAR, 0xd800 + ((ucs - 0x10000) >> 10), vk);
        post(WM_HOOKCHAR, 0xdc00 + ((ucs - 0x10000) & 0x3ff), vk);
    } else {
        post(WM_HOOKCHAR, ucs, vk);
    }
}

// The three buttons are keys as well (virtual keys 1 left, 4 middle, 2
// right), so a hotkey can be a button; a press also tells where the pointer
// is. The wheel and other buttons report nothing.
void Hook::onRawButton(int button, bool down, int sourceId)
{
    static constexpr uint8_t kButtonVk[] = {0, platform::VK_LBUTTON, platform::VK_MBUTTON, platform::VK_RBUTTON};
    if (button < 1 || button > 3)
        return;
    const bool injected = xtestDevices.count(sourceId) && takeInjected(WQX_BUTTON_CODE(button), down);
    if (down) {
        Window r, c;
        int rx = 0, ry = 0, wx, wy;
        unsigned m;
        if (XQueryPointer(dpy, root, &r, &c, &rx, &ry, &wx, &wy, &m))
            post(WM_MOUSEHOOK, uintptr_t(rx), ry);
    }
    post(down ? WM_HOOKKEYDOWN : WM_HOOKKEYUP, kButtonVk[button], eventFlags(injected, sourceId));
}

intptr_t Hook::eventFlags(bool injected, int sourceId) const
{
    // A key of a keyboard the hook holds went to no window. A user's key
    // whose grab was let go for the program's own keys went on to the window
    // in front as well, but the user pressed it for its hotkey: it is
    // reported as any other, and fires.
    const bool held = std::find(grabbedKeyboards.begin(), grabbedKeyboards.end(), sourceId) != grabbedKeyboards.end();
    return (injected ? kKeyInjected : 0) | (asideNow && !held ? kKeyInOwnWindow : 0)
           | (held && keyboardBlocked && !injected ? kKeyHeldByBlock : 0);
}

// Sent after every change of the grabs, with whether they stand aside now.
void Hook::sendMark()
{
    XChangeProperty(dpy, markWindow, markAtom, XA_INTEGER, 32, PropModeReplace, nullptr, 0);
    marksPending.push_back(focusWatch.own());
}

// The grabs as they were changed last before the mark hold for the events
// read from now on.
void Hook::onMark()
{
    if (marksPending.empty())
        return;
    const bool aside = marksPending.front();
    marksPending.pop_front();
    if (aside != asideNow) {
        asideNow = aside;
        diag(19, aside ? 1 : 0);
    }
}

void Hook::ungrab(const Grab& g)
{
    XIGrabModifiers m{int(g.mods), 0};
    if (g.button)
        XIUngrabButton(dpy, XIAllMasterDevices, g.detail, root, 1, &m);
    else
        XIUngrabKeycode(dpy, XIAllMasterDevices, g.detail, root, 1, &m);
}

void Hook::ungrabAll()
{
    for (const Grab& g : activeGrabs)
        ungrab(g);
    activeGrabs.clear();
    heldBack.clear();
}

// What the grabs ask for. While a grab is active its device's raw events go
// to the grabbing client only as far as the grab's own mask asks for them,
// so the mask takes the raw events too: every key pressed or released while
// the blocked key is held (the modifiers let go before it, above all) is
// reported like any other, and a button's release comes back through its
// grab. No grab freezes anything: a key or click taken goes to the hook
// alone, and the key events themselves are dropped.
bool Hook::grab(const Grab& g)
{
    XIGrabModifiers m{int(g.mods), 0};
    if (!g.button) {
        KeyEventMask mask(XIAllMasterDevices);
        return XIGrabKeycode(dpy, XIAllMasterDevices, g.detail, root, XIGrabModeAsync, XIGrabModeAsync, False,
                             &mask.mask, 1, &m) == 0;
    }
    EventMask mask(XIAllMasterDevices, {XI_ButtonPress, XI_ButtonRelease, XI_RawButtonPress, XI_RawButtonRelease});
    return XIGrabButton(dpy, XIAllMasterDevices, g.detail, root, None, XIGrabModeAsync, XIGrabModeAsync, False,
                        &mask.mask, 1, &m) == 0;
}

void Hook::publishGrabbedKeycodes()
{
    std::array<uint64_t, 5> bits{};
    for (const std::vector<Grab>* list : {&activeGrabs, &heldBack})
        for (const Grab& g : *list)
            if (const int i = codeIndex(g); i >= 0 && i < 256 + 4)
                bits[size_t(i) / 64] |= uint64_t(1) << (i % 64);
    for (size_t i = 0; i < bits.size(); ++i)
        grabbedCodes[i] = bits[i];
}

void Hook::releaseKeyGrabs(uint32_t code)
{
    const int index = codeIndex(code);
    if (index < 0)
        return;
    heldBackCodes.set(size_t(index));
    for (auto it = activeGrabs.begin(); it != activeGrabs.end();) {
        if (codeIndex(*it) != index) {
            ++it;
            continue;
        }
        ungrab(*it);
        heldBack.push_back(*it);
        it = activeGrabs.erase(it);
    }
}

void Hook::restoreKeyGrabs()
{
    for (const Grab& g : heldBack)
        if (grab(g))
            activeGrabs.push_back(g);
    heldBack.clear();
    heldBackCodes.reset();
    publishGrabbedKeycodes();
    sendMark();
    XFlush(dpy);
}

// The release requests handled so far are answered once the server has
// carried them out.
void Hook::answerRelease()
{
    if (releaseAnswer == 0)
        return;
    XSync(dpy, False);
    {
        std::lock_guard<std::mutex> lock(releaseMutex);
        releaseDone = std::max(releaseDone, releaseAnswer);
    }
    releaseAnswer = 0;
    releaseCv.notify_all();
}

namespace {

// The X button of a mouse word's virtual key (1 left, 4 middle, 2 right); 0
// for any other key.
int buttonOfVirtualKey(uint8_t vk)
{
    switch (vk) {
    case platform::VK_LBUTTON: return 1;
    case platform::VK_MBUTTON: return 2;
    case platform::VK_RBUTTON: return 3;
    default: return 0;
    }
}

} // namespace

// The modifier states a word's grab is taken in besides its own modifiers:
// every combination of the locks (Caps Lock, Num Lock) and of the level
// shifts (AltGr, the fifth-level shift), which are no modifier of a word.
std::vector<unsigned> Hook::grabVariants() const
{
    constexpr unsigned wordMods = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;
    std::vector<unsigned> masks;
    unsigned taken = wordMods;
    for (unsigned m : {unsigned(LockMask), numLockMask, levelShiftMasks[0], levelShiftMasks[1]}) {
        if (m == 0 || (m & taken))
            continue;
        masks.push_back(m);
        taken |= m;
    }
    std::vector<unsigned> variants;
    for (unsigned subset = 0; subset < (1u << masks.size()); ++subset) {
        unsigned v = 0;
        for (size_t i = 0; i < masks.size(); ++i)
            if (subset & (1u << i))
                v |= masks[i];
        variants.push_back(v);
    }
    return variants;
}

void Hook::updateGrabs()
{
    // The grabs wanted now; those already held stay as they are, so a key
    // of a word pressed while the grabs follow a change (the focus moving
    // between two other programs' windows, as an insertion activates its
    // target) is never let through between an ungrab and the grab again.
    std::vector<Grab> wanted;
    // A button's grab takes the pointer until the button is up; its raw
    // events, the release above all, reach the hook through the grab. In
    // the program's own windows the grabs stand aside: a hotkey is none
    // there, and its key or click goes to the window.
    if (blockEnabled && !tempDisabled && !focusWatch.own()) {
        const std::vector<unsigned> variants = grabVariants();
        for (uint16_t word : blockedWords) {
            const uint8_t vk = uint8_t(word & 0xff);
            const int button = buttonOfVirtualKey(vk);
            // The word's key, and the other keys that report as it (a
            // button: one grab of it); the keypad's only without Num Lock.
            struct Key {
                KeyCode code;
                bool withNumLock;
            };
            std::vector<Key> keycodes{{0, true}};
            if (button == 0) {
                keycodes.clear();
                const uint32_t ks = platform::virtualKeyToKeysym(vk);
                if (ks == 0)
                    continue;  // modifier-only words have no key to grab
                auto add = [&](uint32_t keysym, bool withNumLock) {
                    const KeyCode kc = XKeysymToKeycode(dpy, keysym);
                    if (kc != 0 && std::none_of(keycodes.begin(), keycodes.end(),
                                                [&](const Key& k) { return k.code == kc; }))
                        keycodes.push_back({kc, withNumLock});
                };
                add(ks, true);
                for (const platform::KeysymVk& also : platform::kAlsoBlockedKeysyms)
                    if (also.vk == vk)
                        add(also.keysym, true);
                for (const platform::KeysymVk& also : platform::kAlsoBlockedWithoutNumLock)
                    if (also.vk == vk)
                        add(also.keysym, false);
                if (keycodes.empty())
                    continue;
            }
            unsigned mods = 0;
            if (word & 0x200) mods |= ShiftMask;
            if (word & 0x400) mods |= ControlMask;
            if (word & 0x800) mods |= Mod1Mask;
            if (word & 0x1000) mods |= Mod4Mask;
            // While an insertion holds the keyboard the program presses
            // Shift (capitals) and Ctrl (the paste key) of its own: a word
            // pressed then comes with them, and is taken with them too.
            for (unsigned own : {0u, unsigned(ShiftMask), unsigned(ControlMask), unsigned(ShiftMask | ControlMask)}) {
                if (own != 0 && (!keyboardBlocked || button != 0 || (own & mods)))
                    continue;
                for (unsigned v : variants) {
                    for (const Key& key : keycodes) {
                        if (!key.withNumLock && numLockMask != 0 && (v & numLockMask))
                            continue;
                        wanted.push_back({button != 0, button != 0 ? button : int(key.code), mods | own | v});
                    }
                }
            }
        }
    }
    const auto id = [](const Grab& g) {
        return (uint64_t(g.button) << 48) | (uint64_t(uint32_t(g.detail)) << 32) | g.mods;
    };
    std::unordered_set<uint64_t> wantedIds, held;
    for (const Grab& g : wanted)
        wantedIds.insert(id(g));
    std::vector<Grab> kept;
    for (const Grab& g : activeGrabs) {
        if (wantedIds.count(id(g)) && held.insert(id(g)).second)
            kept.push_back(g);
        else
            ungrab(g);
    }
    activeGrabs = std::move(kept);
    heldBack.clear();
    for (const Grab& g : wanted) {
        if (!held.insert(id(g)).second)
            continue;  // held already, or a word's duplicate
        if (heldBackCodes.test(size_t(codeIndex(g))))
            heldBack.push_back(g);  // taken once the program's keys are past
        else if (grab(g))
            activeGrabs.push_back(g);
    }
    publishGrabbedKeycodes();
    sendMark();
    XSync(dpy, False);
}

void Hook::setKeyboardBlocked(bool block)
{
    const bool changed = keyboardBlocked != block;
    keyboardBlocked = block;
    applyKeyboardBlock();
    // The words' grabs with the program's own modifiers hold while the
    // block does, in place before the program types.
    if (changed && blockEnabled && !tempDisabled && !blockedWords.empty())
        updateGrabs();
    diag(3, block ? 1 : 0);
    post(WM_HOOKBLOCKACK, block ? 1 : 0, 0);
}

// The keyboards grabbed follow both blocks: the physical ones while either
// holds; XTest's only for a menu while no insertion runs (an insertion
// types through it). A grab keeps the raw events in its mask: the grabbing
// client gets a grabbed device's raw events only through its grab, and
// they report every key pressed while the block holds.
bool Hook::anyKeyDown()
{
    char keys[32];
    XQueryKeymap(dpy, keys);
    return std::any_of(std::begin(keys), std::end(keys), [](char k) { return k != 0; });
}

void Hook::applyKeyboardBlock()
{
    // The menu's block waits until every key is up: a key let go while its
    // keyboard is held would stay down for the program in front (the
    // hotkey that opened the menu, above all).
    menuBlockPending = menuBlocked && !keyboardBlocked && grabbedKeyboards.empty() && anyKeyDown();
    if (menuBlockPending)
        return;
    std::vector<int> want;
    if (keyboardBlocked || menuBlocked)
        want = physicalKeyboards;
    if (menuBlocked && !keyboardBlocked)
        want.insert(want.end(), xtestKeyboards.begin(), xtestKeyboards.end());
    auto has = [](const std::vector<int>& v, int d) { return std::find(v.begin(), v.end(), d) != v.end(); };
    std::vector<int> letGo;
    const size_t heldBefore = grabbedKeyboards.size();
    for (auto it = grabbedKeyboards.begin(); it != grabbedKeyboards.end();) {
        if (has(want, *it)) {
            ++it;
            continue;
        }
        XIUngrabDevice(dpy, *it, CurrentTime);
        letGo.push_back(*it);
        it = grabbedKeyboards.erase(it);
    }
    KeyEventMask mask(0);
    for (int dev : want) {
        if (has(grabbedKeyboards, dev))
            continue;
        mask.mask.deviceid = dev;
        if (XIGrabDevice(dpy, dev, root, CurrentTime, None, XIGrabModeAsync, XIGrabModeAsync, False, &mask.mask) ==
            Success)
            grabbedKeyboards.push_back(dev);
    }
    if (!letGo.empty() && grabbedKeyboards.empty())
        releaseModifiersNotHeld(letGo);
    XSync(dpy, False);
    // Said once the server has the grabs: keys typed from now on go where
    // the block says.
    if (!letGo.empty() || grabbedKeyboards.size() != heldBefore)
        diag(17, intptr_t(grabbedKeyboards.size()));
}

// A grabbed keyboard sends nothing through its master, so what the user let
// go while it was blocked was never reported: every modifier of a keyboard
// just let go (letGo) that is no longer held is reported released now. A
// modifier of a keyboard the block did not hold reports its own release
// among the events: the server's keymap may be ahead of the events read so
// far (a whole Ctrl+Alt+K typed on it already), and reporting its modifiers
// released here would have its key read as one without them.
void Hook::releaseModifiersNotHeld(const std::vector<int>& letGo)
{
    using namespace platform;
    static constexpr uint8_t kModifiers[] = {VK_LSHIFT, VK_RSHIFT, VK_LCONTROL, VK_RCONTROL,
                                             VK_LMENU,  VK_RMENU,  VK_LWIN,     VK_RWIN};
    char keys[32];
    XQueryKeymap(dpy, keys);
    uint8_t held = 0;
    for (uint8_t vk : kModifiers) {
        const KeyCode kc = XKeysymToKeycode(dpy, virtualKeyToKeysym(vk));
        if (kc && ((keys[kc / 8] >> (kc % 8)) & 1))
            held |= hookModifierBit(vk);
    }
    for (uint8_t vk : kModifiers) {
        const uint8_t bit = hookModifierBit(vk);
        const int source = modSource[size_t(std::countr_zero(unsigned(bit)))];
        if ((modBits & bit) && !(held & bit) && std::find(letGo.begin(), letGo.end(), source) != letGo.end()) {
            modBits = uint8_t(modBits & ~bit);
            post(WM_HOOKKEYUP, vk, 0);
            post(WM_HOOKMODIFIER, vk, modBits);
        }
    }
}

void Hook::applyDirtyGrabs()
{
    if (!grabsDirty)
        return;
    grabsDirty = false;
    updateGrabs();
    diag(18, intptr_t(activeGrabs.size()));
}

void Hook::handleThreadMessage(uint32_t msg, uintptr_t w, intptr_t l)
{
    switch (msg) {
    case WM_BLOCK:
        diag(4, msg);
        blockEnabled = w != 0;
        diag(1, blockEnabled ? 1 : 0);
        grabsDirty = true;
        break;
    case WM_BLOCKKEYBORD:
        diag(4, msg);
        if (l == kMenuKeyboardBlock) {
            menuBlocked = w != 0;
            applyKeyboardBlock();
        } else {
            setKeyboardBlocked(w != 0);
        }
        break;
    case WM_TEMPDISABLE:
        tempDisabled = w != 0;
        grabsDirty = true;
        break;
    case WM_BLOCKKEY: {
        diag(4, msg);
        const uint16_t word = uint16_t(w & 0xffff);
        if (l)
            blockedWords.insert(word);
        else
            blockedWords.erase(word);
        diag(0, word);
        if (blockEnabled && !tempDisabled)
            grabsDirty = true;
        break;
    }
    case WM_IGNORECAPS:
        ignoreCaps = w != 0;
        break;
    case WM_BLOCKENTER:
        diag(4, msg);
        break;
    case WM_HOOKPING:
        // The answer says that everything asked before it is in effect, so
        // the words blocked earlier in this batch are grabbed first.
        applyDirtyGrabs();
        if (!diagnostics)
            post(WM_HOOKDIAG, 19, asideNow ? 1 : 0);
        diagnostics = true;
        post(WM_HOOKPING, 1, 1);
        break;
    case kReleaseKeyGrabs:
        releaseKeyGrabs(unsigned(w));
        releaseAnswer = std::max(releaseAnswer, uint64_t(l));
        break;
    case kRestoreKeyGrabs:
        restoreKeyGrabs();
        releaseAnswer = std::max(releaseAnswer, uint64_t(l));
        break;
    default:
        break;
    }
}

void Hook::handleXEvent(XEvent& ev)
{
    if (ev.type == GenericEvent && ev.xcookie.extension == xiOpcode && XGetEventData(dpy, &ev.xcookie)) {
        auto* raw = static_cast<XIRawEvent*>(ev.xcookie.data);
        switch (ev.xcookie.evtype) {
        case XI_RawKeyPress: onRawKey(raw->detail, true, raw->sourceid); break;
        case XI_RawKeyRelease: onRawKey(raw->detail, false, raw->sourceid); break;
        case XI_RawButtonPress:
        case XI_RawButtonRelease:
            onRawButton(raw->detail, ev.xcookie.evtype == XI_RawButtonPress, raw->sourceid);
            break;
        case XI_HierarchyChanged: findDevices(); break;
        default: break;
        }
        XFreeEventData(dpy, &ev.xcookie);
        return;
    }
    if (ev.type == xkbEvent) {
        auto* xkb = reinterpret_cast<XkbEvent*>(&ev);
        if (xkb->any.xkb_type == XkbStateNotify) {
            xkbMods = xkb->state.mods;
            xkbGroup = xkb->state.group;
        } else if (xkb->any.xkb_type == XkbNewKeyboardNotify) {
            // Xlib reloads its copy of the map at the next look-up; the
            // grabs are taken again on the keycodes of the new one.
            readModifierMasks();
            grabsDirty = true;
        }
        return;
    }
    if (ev.type == MappingNotify) {
        XRefreshKeyboardMapping(&ev.xmapping);
        return;
    }
    if (ev.type == PropertyNotify && ev.xproperty.window == markWindow) {
        onMark();
        return;
    }
    // The grabs follow the focus before any later event is read, so a key
    // pressed after the focus moved meets the grabs of its new window.
    if (focusWatch.handle(ev)) {
        grabsDirty = true;
        applyDirtyGrabs();
        return;
    }
    // The core events of the grabs: swallowed, the raw events report them.
}

void connectionLostHandler(Display*, void* hook)
{
    static_cast<Hook*>(hook)->connectionLost = true;
}

void Hook::tearDown()
{
    if (connectionLost) {
        activeGrabs.clear();
        grabbedKeyboards.clear();
    }
    ungrabAll();
    if (!connectionLost && markWindow != None)
        XDestroyWindow(dpy, markWindow);
    if (!grabbedKeyboards.empty()) {
        menuBlocked = false;
        setKeyboardBlocked(false);
    }
    XSync(dpy, False);
    XCloseDisplay(dpy);
    dpy = nullptr;
}

void Hook::run()
{
    tid = uint32_t(::syscall(SYS_gettid));
    post(WM_HOOKREADY, 0, 0);
    const int xfd = ConnectionNumber(dpy);
    bool quit = false;
    while (!quit) {
        while (!connectionLost && XPending(dpy) > 0) {
            XEvent ev;
            XNextEvent(dpy, &ev);
            handleXEvent(ev);
        }
        if (connectionLost) {
            post(WM_HOOKFAILED, 0, 0);
            break;
        }
        // thread messages
        std::vector<std::array<uint64_t, 3>> batch;
        {
            std::lock_guard<std::mutex> lock(qMutex);
            batch.swap(queue);
            uint64_t v;
            ssize_t n = ::read(wakeFd, &v, sizeof v);
            (void)n;
        }
        for (const auto& m : batch) {
            if (m[0] == WM_QUIT) {
                quit = true;
                break;
            }
            handleThreadMessage(uint32_t(m[0]), uintptr_t(m[1]), intptr_t(m[2]));
        }
        if (quit)
            break;
        // Many words blocked at once (the keys of a menu) cost one regrab.
        applyDirtyGrabs();
        answerRelease();
        if (XPending(dpy) > 0)
            continue;
        pollfd fds[2] = {{xfd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        if (::poll(fds, 2, 1000) < 0 && errno != EINTR)
            break;
        if (fds[0].revents & (POLLHUP | POLLERR))
            XPending(dpy);  // lets Xlib notice the broken connection
    }
    {
        std::lock_guard<std::mutex> lock(qMutex);
        accepting = false;
        queue.clear();
    }
    tearDown();
    {
        std::lock_guard<std::mutex> lock(releaseMutex);
        releaseClosed = true;
    }
    releaseCv.notify_all();
    ::close(wakeFd);
    wakeFd = -1;
    std::lock_guard<std::mutex> lock(endMutex);
    ended = true;
    endCv.notify_all();
}

} // namespace

extern "C" {

WQX_API uint32_t WqxFileVersion(void) { return WQX_FILE_VERSION; }

WQX_API void WqxSetOwnClient(uint32_t base, uint32_t mask)
{
    gOwnClient.store(uint64_t(base) << 32 | mask);
}

WQX_API int WqxReleaseKeyGrabs(uint32_t keycode)
{
    // The hooks that grab the keycode (there is one, as a rule).
    std::array<std::shared_ptr<Hook>, 4> grabbing;
    std::array<uint64_t, 4> asked{};
    size_t count = 0;
    {
        std::lock_guard<std::mutex> lock(gHooksMutex);
        for (const auto& [tid, hook] : hooks())
            if (count < grabbing.size() && hook->grabs(keycode))
                grabbing[count++] = hook;
    }
    for (size_t i = 0; i < count; ++i) {
        Hook& h = *grabbing[i];
        std::lock_guard<std::mutex> lock(h.releaseMutex);
        asked[i] = ++h.releaseAsked;
        if (h.postToThread(kReleaseKeyGrabs, keycode, intptr_t(asked[i])))
            h.restorePending = true;
        else
            asked[i] = 0;
    }
    int released = 0;
    for (size_t i = 0; i < count; ++i) {
        if (asked[i] == 0)
            continue;
        Hook& h = *grabbing[i];
        std::unique_lock<std::mutex> lock(h.releaseMutex);
        if (h.releaseCv.wait_for(lock, std::chrono::seconds(1),
                                 [&] { return h.releaseDone >= asked[i] || h.releaseClosed; }))
            released = 1;
    }
    return released;
}

WQX_API void WqxRestoreKeyGrabs(void)
{
    // Answered once the server holds the grabs again, so a key the user
    // presses after the program's own keys is taken by them.
    std::array<std::shared_ptr<Hook>, 4> restoring;
    std::array<uint64_t, 4> asked{};
    size_t count = 0;
    {
        std::lock_guard<std::mutex> lock(gHooksMutex);
        for (const auto& [tid, hook] : hooks())
            if (count < restoring.size() && hook->restorePending.exchange(false))
                restoring[count++] = hook;
    }
    for (size_t i = 0; i < count; ++i) {
        Hook& h = *restoring[i];
        std::lock_guard<std::mutex> lock(h.releaseMutex);
        asked[i] = ++h.releaseAsked;
        if (!h.postToThread(kRestoreKeyGrabs, 0, intptr_t(asked[i])))
            asked[i] = 0;
    }
    for (size_t i = 0; i < count; ++i) {
        if (asked[i] == 0)
            continue;
        Hook& h = *restoring[i];
        std::unique_lock<std::mutex> lock(h.releaseMutex);
        h.releaseCv.wait_for(lock, std::chrono::seconds(1),
                             [&] { return h.releaseDone >= asked[i] || h.releaseClosed; });
    }
}

WQX_API uint32_t SetHookOnDisplay(WqxReceiver receiver, void* context, const char* display)
{
    if (!receiver)
        return 0;
    XInitThreads();
    XSetErrorHandler(ignoreXError);
    XSetIOErrorHandler(returnOnIOError);
    auto hook = std::make_shared<Hook>();
    hook->receiver = receiver;
    hook->context = context;
    hook->dpy = XOpenDisplay(display);
    if (!hook->dpy)
        return 0;
    XSetIOErrorExitHandler(hook->dpy, connectionLostHandler, hook.get());
    if (!hook->setUp()) {
        XCloseDisplay(hook->dpy);
        return 0;
    }
    hook->wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (hook->wakeFd < 0) {
        XCloseDisplay(hook->dpy);
        return 0;
    }
    std::thread t([hook] { hook->run(); });
    // The id is known once the thread runs; wait for it briefly.
    while (hook->tid.load() == 0)
        std::this_thread::yield();
    const uint32_t tid = hook->tid.load();
    {
        std::lock_guard<std::mutex> lock(gHooksMutex);
        hooks()[tid] = hook;
    }
    t.detach();
    return tid;
}

WQX_API uint32_t SetHook(WqxReceiver receiver, void* context)
{
    return SetHookOnDisplay(receiver, context, nullptr);
}

WQX_API int PostHookThreadMessage(uint32_t threadId, uint32_t msg, uintptr_t wParam, intptr_t lParam)
{
    const std::shared_ptr<Hook> hook = findHook(threadId);
    return hook && hook->postToThread(msg, wParam, lParam) ? 1 : 0;
}

WQX_API int WqxWaitHookEnd(uint32_t threadId, int timeoutMs)
{
    const std::shared_ptr<Hook> hook = findHook(threadId);
    if (!hook)
        return 1;
    std::unique_lock<std::mutex> lock(hook->endMutex);
    if (!hook->endCv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return hook->ended; }))
        return 0;
    lock.unlock();
    std::lock_guard<std::mutex> glock(gHooksMutex);
    hooks().erase(threadId);
    return 1;
}

WQX_API void WqxNoteInjected(uint32_t keycode, int down)
{
    std::lock_guard<std::mutex> lock(gFifoMutex);
    if (gFifoCount == 1024) {  // full: the oldest goes
        gFifoHead = (gFifoHead + 1) % 1024;
        --gFifoCount;
    }
    gFifo[(gFifoHead + gFifoCount) % 1024] = Injected{keycode, down != 0, std::chrono::steady_clock::now()};
    ++gFifoCount;
}

WQX_API int WqxInjectedPending(void)
{
    {
        std::lock_guard<std::mutex> lock(gHooksMutex);
        if (hooks().empty())
            return 0;  // nobody watches for them
    }
    std::lock_guard<std::mutex> lock(gFifoMutex);
    dropStaleInjected(std::chrono::steady_clock::now());
    return int(gFifoCount);
}

} // extern "C"
