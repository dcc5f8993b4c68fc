/*
 * Looks up the key names of other programs' key notations in one table, where each lower-case name
 * maps to the expansion engine's key name. Several names can map to the same key ("return" and
 * "enter" both give ENTER). Every lookup scans the table in order, and the first entry that fits
 * wins, except in ForeignKeyNameAt, which keeps the longest fitting name.
 */
#include "foundation/ForeignKeyNames.h"

#include <QLatin1StringView>

namespace {

// Only "enter", "tab" and "esc" carry the TextExpander flag, so TextExpanderKeyOf finds a name for
// ENTER, TAB and ESC alone.
const ForeignKeyName kKeys[] = {
    {"ctrl", "CTRL", false},      {"alt", "ALT", false},          {"shift", "SHIFT", false},
    {"enter", "ENTER", true},     {"return", "ENTER", false},     {"tab", "TAB", true},
    {"esc", "ESC", true},         {"escape", "ESC", false},       {"backspace", "BKSP", false},
    {"bksp", "BKSP", false},      {"bs", "BKSP", false},          {"delete", "DEL", false},
    {"del", "DEL", false},        {"insert", "INS", false},       {"ins", "INS", false},
    {"home", "HOME", false},      {"end", "END", false},          {"pageup", "PGUP", false},
    {"pgup", "PGUP", false},      {"pagedown", "PGDN", false},    {"pgdn", "PGDN", false},
    {"up", "UP", false},          {"down", "DOWN", false},        {"left", "LEFT", false},
    {"right", "RIGHT", false},    {"space", "SPACE", false},      {"f1", "F1", false},
    {"f2", "F2", false},          {"f3", "F3", false},            {"f4", "F4", false},
    {"f5", "F5", false},          {"f6", "F6", false},            {"f7", "F7", false},
    {"f8", "F8", false},          {"f9", "F9", false},            {"f10", "F10", false},
    {"f11", "F11", false},        {"f12", "F12", false},          {"f13", "F13", false},
    {"f14", "F14", false},        {"f15", "F15", false},          {"f16", "F16", false},
};

} // namespace

const ForeignKeyName* ForeignKeyByName(QStringView word)
{
    for (const ForeignKeyName& k : kKeys)
        if (word.compare(QLatin1StringView(k.name), Qt::CaseInsensitive) == 0) return &k;
    return nullptr;
}

const ForeignKeyName* ForeignKeyNameAt(QStringView text, qsizetype pos, QStringView enders)
{
    const ForeignKeyName* best = nullptr;
    qsizetype bestLen = 0;
    for (const ForeignKeyName& k : kKeys) {
        const QLatin1StringView name(k.name);
        // Only names longer than the best match so far are tried, so "f10" replaces "f1" and never
        // the other way round.
        if (name.size() <= bestLen) continue;
        if (!text.mid(pos).startsWith(name, Qt::CaseInsensitive)) continue;
        const qsizetype after = pos + name.size();
        // The name must end at the end of the text, at a blank or at one of the enders. In "F10",
        // "f1" is rejected because '0' follows, while "f10" is accepted; with enders "+", "ctrl+a"
        // matches "ctrl".
        if (after < text.size() && !text[after].isSpace() && !enders.contains(text[after])) continue;
        best = &k;
        bestLen = name.size();
    }
    return best;
}

const ForeignKeyName* TextExpanderKeyOf(QStringView engineKey)
{
    for (const ForeignKeyName& k : kKeys)
        if (k.textExpander && engineKey.compare(QLatin1StringView(k.key), Qt::CaseInsensitive) == 0) return &k;
    return nullptr;
}
