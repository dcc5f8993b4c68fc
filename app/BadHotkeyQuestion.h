#pragma once
// When the user leaves a hotkey field whose word the field's rules reject
// (Ctrl+A, Shift+A ...) by a click, Tab or an access key, the word is
// settled (VisualHotkeyEdit::SettleWord): asked about, No (the default)
// clears it; a word without a key is cleared at once. A focus change the
// program makes (a window or box of its own coming up, the focus set by a
// command) asks nothing: the word waits until the user leaves the field or
// its page is stored. A button whose click took the focus from the field
// is clicked after the answer, as the user meant.
#include <functional>

class QObject;
class VisualHotkeyEdit;

// ask(field): true to keep the word. Active for the program's whole run.
void WatchBadHotkeyFields(QObject* context, std::function<bool(VisualHotkeyEdit* field)> ask);
