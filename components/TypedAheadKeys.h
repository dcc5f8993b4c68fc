#pragma once
// A box that comes up while the user types takes no answer from the keys
// the user went on typing before noticing it (a Space that would press its
// focused button, a letter that would choose an answer):
// - keys that reach it before it is shown on the screen are dropped;
// - a key typed without Ctrl, Alt or Meta (a letter, a digit, a blank) is
//   held for a moment (kTypedAheadPauseMs) and only then given to the box,
//   when no other key has followed it: typing goes on key after key, an
//   answer is one key;
// - while keys follow one another with no such pause between them, every
//   one of them is dropped, Enter and Esc too, until the user pauses.
// Keys with Ctrl, Alt or Meta (the buttons' Alt+letter), Enter and Esc after
// a pause, and the mouse answer at once.
#include <functional>

class QWidget;

inline constexpr int kTypedAheadPauseMs = 350;

// Guards `box` until it is destroyed. `dropped(count)` is told each time a
// run of typed keys was dropped, once the run has ended.
void DropKeysTypedAhead(QWidget* box, std::function<void(int count)> dropped = {});
