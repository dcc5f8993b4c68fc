/*
 * Stores one hotkey word per kind and registers it on the current message queue. registered_ marks
 * which registrations succeeded, so only those are undone. SetQueue undoes the old queue's
 * registrations before registering every stored word on the new one.
 */
#include "app/ProgramHotkeyActions.h"

#include "foundation/HotkeyWord.h"

void ProgramHotkeyActions::SetQueue(platform::MessageQueue* queue)
{
    UnregisterAll();
    queue_ = queue;
    for (int k = 0; k < KindCount; ++k) Set(Kind(k), words_[k]);
}

void ProgramHotkeyActions::Set(Kind kind, quint16 word)
{
    if (registered_[kind] && queue_) UnregisterExShortcut(queue_, words_[kind]);
    registered_[kind] = false;
    words_[kind] = word;
    if (word != 0 && queue_) registered_[kind] = RegisterExShortcut(queue_, word);
}

bool ProgramHotkeyActions::Handle(quint16 word)
{
    // Unset kinds hold 0, so 0 never matches.
    if (word == 0) return false;
    for (int k = 0; k < KindCount; ++k)
        if (words_[k] == word && actions[k]) {
            actions[k]();
            return true;
        }
    return false;
}

void ProgramHotkeyActions::UnregisterAll()
{
    for (int k = 0; k < KindCount; ++k) {
        if (registered_[k] && queue_) UnregisterExShortcut(queue_, words_[k]);
        registered_[k] = false;
    }
}
