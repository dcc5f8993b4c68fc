/*
 * Converts between the 16-bit hotkey word, the widget layer's shift set, the input layer's
 * key-state byte and display text, and registers words with the platform's global hotkeys. Display
 * text uses a table of key and mouse names that the translation can replace. Reading text back
 * searches the same names, so TextToExShortcut only understands text written with the names that
 * are current.
 */
#include "foundation/HotkeyWord.h"
#include "platform/Platform.h"
#include <QStringList>
#include <mutex>

namespace {

// Must follow the order of KeyNameIndex, since keyText and the modifier tables index it by those
// constants.
const char* const kBuiltInKeyNames[KeyNameCount] = {
    "BkSp", "Tab", "Esc", "Enter", "Space", "PgUp", "PgDn", "End", "Home", "Left", "Up",
    "Right", "Down", "Ins", "Del", "Shift", "Ctrl", "Alt", "Win", "Apps", "None"};
const char* const kBuiltInMouseNames[MouseNameCount] = {
    "Left Mouse Button", "Middle Mouse Button", "Right Mouse Button"};

struct KeyNames {
    QString keys[KeyNameCount];
    QString mouse[MouseNameCount];
    KeyNames() { reset(); }
    void reset()
    {
        for (int i = 0; i < KeyNameCount; ++i)
            keys[i] = QString::fromLatin1(kBuiltInKeyNames[i]);
        for (int i = 0; i < MouseNameCount; ++i)
            mouse[i] = QString::fromLatin1(kBuiltInMouseNames[i]);
    }
};

// Replaced only on the main thread by the translation; read anywhere.
KeyNames& names()
{
    static KeyNames n;
    return n;
}

// Key codes with names in the table map to that name; left and right variants of Shift, Ctrl, Alt
// and Win get an "L" or "R" in front.
QString keyText(quint8 key)
{
    const KeyNames& n = names();
    switch (key) {
    case 8: return n.keys[knBkSp];
    case 9: return n.keys[knTab];
    case 13: return n.keys[knEnter];
    // The plain modifier keys carry the modifiers' own names, as the
    // platform's key names would give them.
    case 16: return n.keys[knShift];
    case 17: return n.keys[knCtrl];
    case 18: return n.keys[knAlt];
    case 27: return n.keys[knEsc];
    case 45: return n.keys[knIns];
    case 46: return n.keys[knDel];
    case 91: return QLatin1Char('L') + n.keys[knWin];
    case 92: return QLatin1Char('R') + n.keys[knWin];
    case 93: return n.keys[knApps];
    case 160: return QLatin1Char('L') + n.keys[knShift];
    case 161: return QLatin1Char('R') + n.keys[knShift];
    case 162: return QLatin1Char('L') + n.keys[knCtrl];
    case 163: return QLatin1Char('R') + n.keys[knCtrl];
    case 164: return QLatin1Char('L') + n.keys[knAlt];
    case 165: return QLatin1Char('R') + n.keys[knAlt];
    default: break;
    }
    // Codes 32 to 40 follow knSpace through knDown in table order: 37 gives knSpace + 5, which is
    // knLeft.
    if (key >= 32 && key <= 40)
        return n.keys[knSpace + (key - 32)];
    if ((key >= 48 && key <= 57) || (key >= 65 && key <= 90))
        return QString(QChar(key));
    // 96 to 105 give "Num0" to "Num9"; 112 to 135 give "F1" to "F24" (112 - 111 = 1).
    if (key >= 96 && key <= 105)
        return QStringLiteral("Num") + QChar('0' + (key - 96));
    if (key >= 112 && key <= 135)
        return QLatin1Char('F') + QString::number(key - 111);
    // Keys without a name of their own: the platform's name of the key;
    // the mouse buttons have no key of their own.
    QString platformName = platform::virtualKeyName(key);
    if (!platformName.isEmpty())
        return platformName;
    // Mouse names are used only when the platform gives no name for the code; code 4 is the middle
    // button (index 1) and code 2 the right one (index 2).
    switch (key) {
    case 1: return n.mouse[0];
    case 4: return n.mouse[1];
    case 2: return n.mouse[2];
    default: return {};
    }
}

} // namespace

bool IsModifierKey(quint8 key)
{
    // The same codes that keyText names as Shift, Ctrl, Alt or Win, plain or left/right.
    return key == 16 || key == 17 || key == 18 || key == 91 || key == 92 || (key >= 160 && key <= 165);
}

ExShortcut KeyToExShortcut(quint8 key, ShiftState shift, bool win)
{
    // The key fills only the low byte, so it never reaches the flag bits: key 65 with Ctrl and
    // Shift gives 0x41 | 0x400 | 0x200 = 0x641.
    ExShortcut sc = key;
    if (shift & ssShift)
        sc |= hkShift;
    if (shift & ssCtrl)
        sc |= hkCtrl;
    if (shift & ssAlt)
        sc |= hkAlt;
    if (win)
        sc |= hkWin;
    return sc;
}

void ExShortcutToKey(ExShortcut sc, quint8& key, ShiftState& shift, bool& win)
{
    // The reserved bits are dropped.
    key = quint8(sc & 0xff);
    shift = 0;
    if (sc & hkShift)
        shift |= ssShift;
    if (sc & hkCtrl)
        shift |= ssCtrl;
    if (sc & hkAlt)
        shift |= ssAlt;
    win = (sc & hkWin) != 0;
}

ExShortcut KeyStateToExShortcut(quint8 key, quint8 keyState)
{
    ExShortcut sc = key;
    if (keyState & ksShift)
        sc |= hkShift;
    if (keyState & ksCtrl)
        sc |= hkCtrl;
    if (keyState & ksAlt)
        sc |= hkAlt;
    if (keyState & ksWin)
        sc |= hkWin;
    return sc;
}

void ExShortcutToKeyState(ExShortcut sc, quint8& key, quint8& keyState)
{
    key = quint8(sc & 0xff);
    // Caps Lock (ksCaps) is never set from a word, and KeyStateToExShortcut does not read it
    // either.
    keyState = 0;
    if (sc & hkShift)
        keyState |= ksShift;
    if (sc & hkCtrl)
        keyState |= ksCtrl;
    if (sc & hkAlt)
        keyState |= ksAlt;
    if (sc & hkWin)
        keyState |= ksWin;
}

// The bit is a position in the key-state byte: 1 Shift, 2 Alt, 3 Ctrl, 4 Win. Bit 3 of 0x400 gives
// state 8, so true; bits 0 and 5 to 7 are always false.
bool ExShortcutHasModifier(int bit, ExShortcut sc)
{
    if (bit < 0 || bit > 7)
        return false;
    quint8 key, state;
    ExShortcutToKeyState(sc, key, state);
    return (state >> bit) & 1;
}

// Modifiers are always written in the order Shift, Ctrl, Alt, Win, each followed by '-': 0x641
// gives "Shift-Ctrl-A".
QString ExShortcutToText(ExShortcut sc)
{
    const KeyNames& n = names();
    if (sc == 0)
        return n.keys[knNone];
    QString text;
    if (sc & hkShift)
        text += n.keys[knShift] + QLatin1Char('-');
    if (sc & hkCtrl)
        text += n.keys[knCtrl] + QLatin1Char('-');
    if (sc & hkAlt)
        text += n.keys[knAlt] + QLatin1Char('-');
    if (sc & hkWin)
        text += n.keys[knWin] + QLatin1Char('-');
    return text + keyText(quint8(sc & 0xff));
}

// Strips leading modifier names in any order, each taken to be followed by exactly one separator
// character, until none matches. The rest is compared with the name of every code from 8 to 255,
// and the first equal one wins. Example: "ctrl-alt-f5" sets Ctrl and Alt, then matches "F5" at
// code 116. Text with no known key gives key 0, so only the modifiers are kept.
ExShortcut TextToExShortcut(const QString& source)
{
    const KeyNames& n = names();
    if (source.compare(n.keys[knNone], Qt::CaseInsensitive) == 0)
        return 0;
    QString text = source;
    ShiftState shift = 0;
    bool win = false;
    const struct { int index; ShiftState flag; } mods[] = {
        {knShift, ssShift}, {knCtrl, ssCtrl}, {knAlt, ssAlt}, {knWin, 0}};
    bool hit = true;
    while (hit && !text.isEmpty()) {
        hit = false;
        for (const auto& m : mods) {
            const QString& name = n.keys[m.index];
            if (!name.isEmpty() && text.startsWith(name, Qt::CaseInsensitive)) {
                text.remove(0, name.size() + 1);  // the name and its separator
                if (m.flag)
                    shift |= m.flag;
                else
                    win = true;
                hit = true;
                break;
            }
        }
    }
    quint8 key = 0;
    if (!text.isEmpty()) {
        // Starting at 8 means mouse codes 1, 2 and 4 are never read back from text.
        for (int k = 8; k <= 255; ++k) {
            if (text.compare(keyText(quint8(k)), Qt::CaseInsensitive) == 0) {
                key = quint8(k);
                break;
            }
        }
    }
    return KeyToExShortcut(key, shift, win);
}

static quint32 modifierFlags(ExShortcut sc)
{
    quint32 mods = 0;
    if (sc & hkAlt)
        mods |= platform::MOD_ALT;
    if (sc & hkCtrl)
        mods |= platform::MOD_CONTROL;
    if (sc & hkShift)
        mods |= platform::MOD_SHIFT;
    if (sc & hkWin)
        mods |= platform::MOD_WIN;
    return mods;
}

// The word itself serves as the registration id, and its low byte as the key; the result is false
// when the platform offers no hotkey service.
bool RegisterExShortcut(platform::MessageQueue* window, ExShortcut sc)
{
    if (sc == 0)
        return false;
    platform::GlobalHotkeys* g = platform::globalHotkeys();
    return g && g->registerHotkey(window, sc, modifierFlags(sc), quint8(sc & 0xff));
}

bool UnregisterExShortcut(platform::MessageQueue* window, ExShortcut sc)
{
    if (sc == 0)
        return false;
    platform::GlobalHotkeys* g = platform::globalHotkeys();
    return g && g->unregisterHotkey(window, sc);
}

QString ExShortcutKeyName(int index)
{
    // An index out of range gives an empty string; the setters below ignore such indexes.
    return index >= 0 && index < KeyNameCount ? names().keys[index] : QString();
}

void SetExShortcutKeyName(int index, const QString& name)
{
    if (index >= 0 && index < KeyNameCount)
        names().keys[index] = name;
}

QString ExShortcutMouseName(int index)
{
    return index >= 0 && index < MouseNameCount ? names().mouse[index] : QString();
}

void SetExShortcutMouseName(int index, const QString& name)
{
    if (index >= 0 && index < MouseNameCount)
        names().mouse[index] = name;
}

void ResetExShortcutKeyNames()
{
    names().reset();
}
