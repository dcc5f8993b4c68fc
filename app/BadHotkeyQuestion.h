#pragma once
// When the focus leaves a hotkey field whose word the field's rules reject
// (Ctrl+A, Shift+A ...), the user is asked whether to keep it; No (the
// default) clears the field. A word without a key is cleared at once.
#include <functional>

class QObject;
class QWidget;

// ask(owner): true to keep the word. Active for the program's whole run.
void WatchBadHotkeyFields(QObject* context, std::function<bool(QWidget* owner)> ask);
