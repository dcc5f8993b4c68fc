#pragma once
// Simulated input and the target window's routines: keys, Unicode text,
// layout typing, mouse moves, the modifier state, finding and focusing the
// target window. All on the platform layer's input and window services.
//
// Every key is sent as a real key event of its virtual key; characters that
// no key of the layout produces are sent as Unicode characters.
#include "platform/WindowSystem.h"

#include <QPoint>
#include <QString>
#include <QtGlobal>
#include <atomic>
#include <functional>
#include <initializer_list>

namespace Keyboard {

// The marker of the program's own keystrokes.
inline constexpr quint32 ExtraInfoMarker = 747273397u;

// Set by a cancelled insertion (cleared when the next one starts); the
// typing loops and repeated key commands stop before their next key once it
// is set.
extern std::atomic<bool> TypingStopFlag;

// Called after every pause of the typing loops (the engine lets the hook's
// messages in there, so that Esc can stop typing).
void SetCharCallback(std::function<void()> cb);
// Runs the callback; true when typing is to stop.
bool StopRequested();
// How the routines pause (default: wait while processing Qt events).
void SetSleeper(std::function<void(int ms)> sleeper);
void Pause(int ms);
// Counts the times the engine let events in (every pause, the typing
// pump's looks at the hook's messages): what was read of the desktop
// before may have changed since.
quint64 EventLoopPasses();
void NoteEventLoopPass();

// Key-state byte: 2 Shift, 4 Alt, 8 Ctrl, 0x10 Win, 0x20 Caps Lock on.
quint8 GetModifierState();
inline quint8 GetAsyncModifierState() { return GetModifierState(); }
void UpdateModifierState(quint8& State, quint8 VK, bool Down);

// One event per code, in order; codes below 5 are mouse buttons (1 left,
// 2 right, 4 middle). Returns the number of events accepted.
int SendKeys(std::initializer_list<quint16> Keys, bool Down, quint32 ExtraInfo, bool Extended = false);
// A key by virtual key, or by scan code when VK is 0 (keys of key commands).
bool SendKeyEvent(quint16 VK, quint16 ScanCode, bool Down, quint32 ExtraInfo);
// The virtual key of a scan code of the key-command table; 0 when unknown.
quint8 ScanCodeToVirtualKey(quint16 ScanCode);
bool SendUnicodeChar(const QString& Char, quint32 ExtraInfo);
// No pauses: control characters below 14 as their virtual keys, the rest
// as characters.
void SendUnicodeText(const QString& Text, quint32 ExtraInfo);
void TypeUnicodeText(const QString& Text, int Delay, bool RandomDelay, quint32 ExtraInfo);
// Typing with the keys of the keyboard (Shift where the character needs
// it); Caps Lock is switched off around it and restored.
void TypeLayoutText(const QString& Text, int Delay, quint32 ExtraInfo, bool RandomDelay);
// The key (virtual key, needs Shift) that types Char on the layout; false
// when no key does.
bool LayoutKeyForChar(QChar Char, quint8& VK, bool& Shift);
bool SendMouseMove(int X, int Y, bool Relative);
// The pointer's position in screen pixels, the ones SendMouseMove takes
// (not the program's scaled ones).
QPoint PointerPosition();

// Target window routines.
platform::WindowId FindTargetWindow(platform::WindowId Default);
bool ForceForegroundWindow(platform::WindowId Wnd, bool Restore);
platform::WindowId ReleaseModifiersAndFocus(platform::WindowId Wnd, int Delay, bool Release, bool IncludeAlt,
                                            bool SetForeground);
// The process's own windows (never a paste target).
void SetOwnWindowFilter(std::function<bool(platform::WindowId)> isOwn);

} // namespace Keyboard
