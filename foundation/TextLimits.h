#pragma once
// How much text the program takes in at once from outside: a paste into one
// of its text fields, the text of a file a phrase inserts. Qt lays out a
// text of this length in under a second on an ordinary desktop, and a phrase
// types or pastes it without holding the user for long; whatever is larger
// is refused, saying so, before the work it would take starts.
#include <QtGlobal>

inline constexpr qsizetype kPromptTextChars = 500000;
