#pragma once
// The hotkey word: every hotkey of the program as one 16-bit value.
//   bits 0-7 virtual key (0 = modifiers only), 0x200 Shift, 0x400 Ctrl,
//   0x800 Alt, 0x1000 Win; 0x100 and 0xE000 reserved (0). The word 0 is "no hotkey".
#include <QString>
#include <QtGlobal>

namespace platform { class MessageQueue; }

using ExShortcut = quint16;

inline constexpr ExShortcut hkShift = 0x200;
inline constexpr ExShortcut hkCtrl = 0x400;
inline constexpr ExShortcut hkAlt = 0x800;
inline constexpr ExShortcut hkWin = 0x1000;

// Shift state of the widget layer (a set as bits).
using ShiftState = quint8;
inline constexpr ShiftState ssShift = 1;
inline constexpr ShiftState ssAlt = 2;
inline constexpr ShiftState ssCtrl = 4;

// Key-state byte of the input layer: 2 Shift, 4 Alt, 8 Ctrl, 0x10 Win, 0x20 Caps Lock on.
inline constexpr quint8 ksShift = 2;
inline constexpr quint8 ksAlt = 4;
inline constexpr quint8 ksCtrl = 8;
inline constexpr quint8 ksWin = 0x10;
inline constexpr quint8 ksCaps = 0x20;

bool IsModifierKey(quint8 key);
ExShortcut KeyToExShortcut(quint8 key, ShiftState shift, bool win);
void ExShortcutToKey(ExShortcut sc, quint8& key, ShiftState& shift, bool& win);
ExShortcut KeyStateToExShortcut(quint8 key, quint8 keyState);
void ExShortcutToKeyState(ExShortcut sc, quint8& key, quint8& keyState);
bool ExShortcutHasModifier(int bit, ExShortcut sc);
QString ExShortcutToText(ExShortcut sc);
ExShortcut TextToExShortcut(const QString& text);

// System-wide registration for a window (its message queue); the hotkey
// arrives there as WM_HOTKEY with wParam = the word. false for the word 0.
bool RegisterExShortcut(platform::MessageQueue* window, ExShortcut sc);
bool UnregisterExShortcut(platform::MessageQueue* window, ExShortcut sc);

// Key-name table: indexes 0..20 as below, mouse names 0..2 (left, middle, right).
enum KeyNameIndex {
    knBkSp, knTab, knEsc, knEnter, knSpace, knPgUp, knPgDn, knEnd, knHome,
    knLeft, knUp, knRight, knDown, knIns, knDel, knShift, knCtrl, knAlt, knWin,
    knApps, knNone, KeyNameCount
};
inline constexpr int MouseNameCount = 3;
inline constexpr int KeyNameTextBase = 1549;    // translation ids 1549 + index
inline constexpr int MouseNameTextBase = 2620;  // translation ids 2620 + mouse index

QString ExShortcutKeyName(int index);
void SetExShortcutKeyName(int index, const QString& name);
QString ExShortcutMouseName(int index);
void SetExShortcutMouseName(int index, const QString& name);
// Back to the built-in English names.
void ResetExShortcutKeyNames();
