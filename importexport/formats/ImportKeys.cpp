/*
 * Maps the key names that imported texts use to the program's key macros, through one fixed table
 * searched from start to end. KeyNameAt finds the longest whole name at a given position of a
 * text, and KeyByName matches a single whole word; both ignore case and return null when no key
 * fits.
 */
#include "importexport/formats/ImportKeys.h"

namespace importformats {

namespace {

const ImportKey kKeys[] = {
    {"ctrl", "{#CTRL"},     {"alt", "{#ALT"},       {"shift", "{#SHIFT"},     {"esc", "{#ESC"},
    {"tab", "{#TAB"},       {"return", "{#ENTER"},  {"backspace", "{#BKSP"},  {"up", "{#UP"},
    {"down", "{#DOWN"},     {"left", "{#LEFT"},     {"right", "{#RIGHT"},     {"home", "{#HOME"},
    {"end", "{#END"},       {"pageup", "{#PGUP"},   {"pagedown", "{#PGDN"},   {"insert", "{#INS"},
    {"delete", "{#DEL"},    {"f1", "{#F1"},         {"f2", "{#F2"},           {"f3", "{#F3"},
    {"f4", "{#F4"},         {"f5", "{#F5"},         {"f6", "{#F6"},           {"f7", "{#F7"},
    {"f8", "{#F8"},         {"f9", "{#F9"},         {"f10", "{#F10"},         {"f11", "{#F11"},
    {"f12", "{#F12"},
};

} // namespace

const ImportKey* KeyNameAt(QStringView text, qsizetype pos, QStringView enders)
{
    const ImportKey* best = nullptr;
    qsizetype bestLen = 0;
    for (const ImportKey& k : kKeys) {
        const QLatin1StringView name(k.name);
        // Names no longer than the best match so far are skipped, so a longer name replaces a
        // shorter one that also matched.
        if (name.size() <= bestLen) continue;
        if (!text.mid(pos).startsWith(name, Qt::CaseInsensitive)) continue;
        const qsizetype after = pos + name.size();
        // For "F10" at position 0, "f1" is rejected because "0" follows it, and "f10" is accepted
        // because the text ends there.
        if (after < text.size() && !text[after].isSpace() && !enders.contains(text[after])) continue;
        best = &k;
        bestLen = name.size();
    }
    return best;
}

const ImportKey* KeyByName(QStringView word)
{
    for (const ImportKey& k : kKeys)
        if (word.compare(QLatin1StringView(k.name), Qt::CaseInsensitive) == 0) return &k;
    return nullptr;
}

} // namespace importformats
