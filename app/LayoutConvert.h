#pragma once
// Text typed in the wrong keyboard layout: each character is looked up as
// the key (and shift level) that gives it in one layout, and that key is
// read through another layout. "привет" through the keys of "ru" read as
// "us" is "ghbdtn", and back.
#include <QString>

// keysLayout, targetLayout: XKB layout names, a variant in parentheses
// ("de(nodeadkeys)"). A character the keys layout has no key for, or whose
// key gives nothing in the target layout, stays as it is. A null string when
// either layout is unknown.
QString ConvertLayoutText(const QString& text, const QString& keysLayout, const QString& targetLayout);
