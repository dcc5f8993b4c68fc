#pragma once
// Key names of the key notations the imported programs share ("ctrl",
// "return", "f10") and the key macros they become ("{#CTRL", "{#ENTER").

#include <QString>
#include <QStringView>

namespace importformats {

struct ImportKey {
    const char* name;  // lower case
    const char* macro; // without the closing "}"
};

// The key whose whole name stands at `pos` of `text` (ignoring case): the
// longest name that is followed by the end, a blank or one of `enders`, so
// "F10" is the key F10, never F1 followed by "0". Nullptr when none.
const ImportKey* KeyNameAt(QStringView text, qsizetype pos, QStringView enders = {});
// The key of a whole word (ignoring case); nullptr when none.
const ImportKey* KeyByName(QStringView word);

} // namespace importformats
