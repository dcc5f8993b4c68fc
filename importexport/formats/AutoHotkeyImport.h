#pragma once
// AutoHotkey hotstrings (":options:abbreviation::replacement") as phrases
// with autotexts, in an import folder with sub-folders for hotstrings that
// need no ending character ("*") or fire inside words ("?").

#include "importexport/formats/ImportModel.h"

#include <functional>

namespace importformats {

// `text(n)` gives the folder names (texts 1010, 1011, 1012) and the lines
// naming what was left out (ReadResult::leftOut, notCarried): hotstrings
// that run commands (the "X" option, a block of commands in braces,
// commands up to "return") or have no text, and the options and directives
// a phrase has no equal for ("C", "C1", "O", "B0", "#Hotstring", "#IfWin...").
// Hotstrings in "/* */" block comments are skipped.
ReadResult ReadAutoHotkey(QByteArray bytes, const std::function<QString(int)>& text,
                          const CancelCheck& cancelled = {});

// The replacement of a hotstring line: a comment starts at a ";" after a
// blank or tab, and "`;" is a literal ";".
QString AutoHotkeyReplacement(const QString& rest);

// The escape sequences of a script's text as the characters they stand for
// ("`n" a line break, "`t" a tab, "``" "`%" "`;" "`," the character);
// an unknown one stays as written.
QString AutoHotkeyEscapes(QStringView text);

// The text a hotstring that is not raw types, in the program's terms: its
// escape sequences (with `escapes`) and its keys in braces as characters
// ("{!}", "{{}", "{Space 2}") or key macros ("{Enter}" -> "{#ENTER}",
// "{Left 2}" -> "{#LEFT -count 2}"); "{Raw}" and "{Text}" leave the rest as
// it stands. Braces the program cannot send stay as written.
// The result has no "{#" of the script's own (AutoHotkeyLiteralText).
QString AutoHotkeySentText(QStringView text, bool escapes);

// A script's text as phrase text that types it as it stands: each "{#"
// (which would start a macro) with its brace as a character code.
QString AutoHotkeyLiteralText(QString text);

} // namespace importformats
