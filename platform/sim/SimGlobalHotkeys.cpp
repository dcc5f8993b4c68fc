/*
 * Keeps global hotkey grabs in a list. Registering refuses a repeated target and id, or a
 * modifiers-and-key pair that is already taken. press() posts WM_HOTKEY with the grab's id to the
 * queue that registered that pair.
 */
#include "platform/sim/SimGlobalHotkeys.h"
#include "hook/HookMessages.h"
#include "platform/Messages.h"

namespace platform {

bool SimGlobalHotkeys::registerHotkey(MessageQueue* target, int id, quint32 modifiers, quint8 vk)
{
    for (const Grab& g : grabs)
        if ((g.target == target && g.id == id) || (g.modifiers == modifiers && g.vk == vk))
            return false;  // already registered, like the system
    grabs.append(Grab{target, id, modifiers, vk});
    return true;
}

bool SimGlobalHotkeys::unregisterHotkey(MessageQueue* target, int id)
{
    for (int i = 0; i < grabs.size(); ++i)
        if (grabs[i].target == target && grabs[i].id == id) {
            grabs.removeAt(i);
            return true;
        }
    return false;
}

bool SimGlobalHotkeys::press(quint32 modifiers, quint8 vk)
{
    for (const Grab& g : grabs)
        if (g.modifiers == modifiers && g.vk == vk)
            return g.target->post(hookmsg::WM_HOTKEY, quintptr(g.id), 0);
    return false;
}

} // namespace platform
