/*
 * Records each key, character, button and move call as an Event in call order, and always returns
 * true. keyEvent keeps the held set current and mouseMove the pointer position. typedText replays
 * the recorded list to rebuild the text from characters and printable keys.
 */
#include "platform/sim/SimInput.h"

namespace platform {

bool SimInput::keyEvent(quint8 vk, bool down, quint32 extraInfo)
{
    Event e;
    e.kind = Event::Key;
    e.vk = vk;
    e.down = down;
    e.extraInfo = extraInfo;
    events.append(e);
    if (down)
        held.insert(vk);
    else
        held.remove(vk);
    return true;
}

bool SimInput::unicodeChar(const QString& ch, quint32 extraInfo)
{
    Event e;
    e.kind = Event::Char;
    e.text = ch;
    e.extraInfo = extraInfo;
    events.append(e);
    return true;
}

bool SimInput::mouseButton(quint8 button, bool down, quint32 extraInfo)
{
    Event e;
    e.kind = Event::Button;
    e.vk = button;
    e.down = down;
    e.extraInfo = extraInfo;
    events.append(e);
    return true;
}

bool SimInput::mouseMove(int x, int y)
{
    Event e;
    e.kind = Event::Move;
    e.x = x;
    e.y = y;
    events.append(e);
    pointer = {x, y};
    return true;
}

QString SimInput::typedText() const
{
    QString s;
    bool shift = false;
    for (const Event& e : events) {
        if (e.kind == Event::Char) {
            s += e.text;
        } else if (e.kind == Event::Key) {
            // 16, 160 and 161 are VK_SHIFT, VK_LSHIFT and VK_RSHIFT, and the latest Shift event
            // decides case. Shift down then 65 down gives 'A'; 65 alone gives 'a' (65 + 32 = 97).
            if (e.vk == 16 || e.vk == 160 || e.vk == 161)
                shift = e.down;
            else if (e.down && e.vk >= 'A' && e.vk <= 'Z')
                s += QChar(shift ? e.vk : e.vk + 32);
            else if (e.down && ((e.vk >= '0' && e.vk <= '9') || e.vk == ' '))
                s += QChar(e.vk);
            else if (e.down && e.vk == 13)
                s += QChar('\r');
        }
    }
    return s;
}

} // namespace platform
