#pragma once
// Key names as other programs write them in their key notations ("ctrl",
// "return", "BS", "PgUp", "F10") and the key of the expansion engine each
// one names ("CTRL", "ENTER", "BKSP", "PGUP", "F10"; its key macro is
// "{#" + key + "}"). The one table of every reader of such notations: the
// imports of other programs' phrase files and the TextExpander conversion.
#include <QStringView>

struct ForeignKeyName {
    const char* name;  // lower case
    const char* key;   // the engine's key name
    bool textExpander; // TextExpander's own name of the key ("%key:name%")
};

// The key of a whole word (ignoring case); nullptr when none.
const ForeignKeyName* ForeignKeyByName(QStringView word);
// The key whose whole name stands at `pos` of `text` (ignoring case): the
// longest name followed by the end, a blank or one of `enders`, so "F10" is
// the key F10, never F1 followed by "0". Nullptr when none.
const ForeignKeyName* ForeignKeyNameAt(QStringView text, qsizetype pos, QStringView enders = {});
// TextExpander's name of an engine key (ignoring case); nullptr when it has none.
const ForeignKeyName* TextExpanderKeyOf(QStringView engineKey);
