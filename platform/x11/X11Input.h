#pragma once
// Simulated input through XTest on a Display of its own.
#include "platform/SimulatedInput.h"
#include <bitset>
#include <chrono>
#include <vector>

typedef struct _XDisplay Display;

namespace platform {

class X11Input : public SimulatedInput {
public:
    explicit X11Input(const char* display = nullptr);
    ~X11Input() override;
    bool ok() const { return dpy_ != nullptr; }

    bool keyEvent(quint8 vk, bool down, quint32 extraInfo = 0) override;
    bool unicodeChar(const QString& ch, quint32 extraInfo = 0) override;
    void prepareText(const QString& text) override;
    bool mouseButton(quint8 button, bool down, quint32 extraInfo = 0) override;
    bool mouseMove(int x, int y) override;
    bool pointerPosition(int& x, int& y) override;
    bool isKeyDown(quint8 vk) override;
    bool anyKeyDown() override;
    bool capsLockOn() override;
    void releaseOtherModifiers(quint32 extraInfo = 0) override;
    std::optional<bool> modifiersHeldByOtherInput() override;
    quint8 virtualKeyOfKeycode(quint32 keycode, quint32 state) override;
    void flush() override;
    void beginBatch() override { ++batchDepth_; }
    void endBatch() override;

    // How many keycodes without symbols are borrowed for characters the
    // layout lacks, and how many characters they carry at once (known after
    // the first such character).
    int spareKeycodeCount() const { return int(spareKeycodes_.size()); }
    int spareSlotCount() const { return int(slots_.size()); }
    // How many keyboard mapping changes the borrowed keycodes took so far.
    int mappingChangeCount() const { return mappingChanges_; }

private:
    bool sendKeycode(unsigned keycode, bool down);
    // Around one key or button event: before it, its grabs let go (on a
    // press) and the event recorded, under code as the hook and the grab
    // holders know it (a keycode, or buttonEventCode), index being its place
    // in grabsReleased_; after it, sent on at once outside a batch.
    void beforeEvent(unsigned index, quint32 code, bool down);
    void afterEvent();
    // The program's grabs let go for this burst taken back, once the server
    // has processed the keys sent.
    void restoreGrabs();
    // The server's key state, asked again once a key was sent or after kKeymapAge.
    const char* keyState();
    // Follows the group in use, and forgets the borrowed keycodes when the
    // keyboard map was replaced.
    void followKeyboardChanges();
    void readGroup();
    void findSpares();
    // Puts characters of upcoming (from its start) that the layout lacks on
    // borrowed keycodes, as many as fit, in one mapping change.
    void mapCharacters(QStringView upcoming);
    bool applySlots(const std::vector<unsigned>& keycodes);
    Display* dpy_ = nullptr;
    int xkbEvent_ = -1;        // XKB's first event number; -1 without XKB
    unsigned group_ = 0;       // the keyboard group in use, whose keys type text
    // Open batches: while any is open, key events wait in the connection's
    // buffer for the batch's end.
    int batchDepth_ = 0;
    // Keycodes (and buttons, at 256 + button) pressed in the current burst
    // (the open batch, or the one event sent outside a batch) whose grabs
    // the program's grab holders let go.
    std::bitset<256 + 4> grabsReleased_;
    bool anyGrabReleased_ = false;
    // The server's key state (XQueryKeymap) as last asked, and when: asked
    // again once a key was sent or after kKeymapAge.
    char keymap_[32] = {};
    // The keycodes this connection holds down, and the XTest keyboard its
    // keys go through (0 until looked up, -1 when there is none).
    std::bitset<256> ownDown_;
    int xtestKeyboard_ = 0;
    std::chrono::steady_clock::time_point keymapAt_{};
    bool keymapValid_ = false;
    // Keycodes without symbols, borrowed for characters the layout lacks.
    // Each carries up to four characters on its levels (none, Shift, the
    // third-level key, both) where the layout has a third-level key, else two.
    // A slot remembers its character and when it was last typed: a
    // character still on a slot reuses it; otherwise slots not needed by the
    // coming text get new characters, an occupied one only once its last
    // key is old enough for the target to have translated it (targets look
    // the keysym up when they read the event, with the mapping of that
    // moment). All slots a batch needs change in one request.
    struct Slot {
        unsigned keycode;
        int level;
        unsigned long keysym;
        std::chrono::steady_clock::time_point lastUse;
    };
    std::vector<unsigned> spareKeycodes_;
    std::vector<Slot> slots_;
    bool sparesFound_ = false;
    int levels_ = 2;           // characters per borrowed keycode
    int keyType_ = 1;          // the XKB key type of a borrowed keycode
    unsigned level3Keycode_ = 0;
    int mappingChanges_ = 0;
    std::chrono::steady_clock::time_point lastRemap_;
    // The text prepareText announced, and how far unicodeChar has come in it.
    QString upcoming_;
    qsizetype upcomingPos_ = 0;
};

} // namespace platform
