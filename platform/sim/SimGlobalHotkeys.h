#pragma once
// Registry of global hotkey grabs for tests; press() plays the user.
#include "platform/GlobalHotkeys.h"
#include <QList>

namespace platform {

class SimGlobalHotkeys : public GlobalHotkeys {
public:
    struct Grab {
        MessageQueue* target;
        int id;
        quint32 modifiers;
        quint8 vk;
    };
    bool registerHotkey(MessageQueue* target, int id, quint32 modifiers, quint8 vk) override;
    bool unregisterHotkey(MessageQueue* target, int id) override;
    // Posts WM_HOTKEY for a grab of (modifiers, vk); false when none matches.
    bool press(quint32 modifiers, quint8 vk);
    QList<Grab> grabs;
};

} // namespace platform
