#pragma once
// AutoHotkey hotstrings (":options:abbreviation::replacement") as phrases
// with autotexts, in an import folder with sub-folders for hotstrings that
// need no ending character ("*") or fire inside words ("?").

#include "importexport/formats/ImportModel.h"

#include <functional>
#include <utility>
#include <vector>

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

// What a sent text types as written because the program cannot send it as
// AutoHotkey does: the text number saying why (8791 a key or group the
// program has no equal for, 8792 a character of the DOS code page) and the
// piece of the text ("{Ctrl down}", "{AppsKey}", "{ASC 150}").
using SentTextNotes = std::vector<std::pair<int, QString>>;

// The text a hotstring that is not raw types, in the program's terms: its
// escape sequences (with `escapes`) and its keys in braces as characters
// ("{!}", "{{}", "{Space 2}", "{U+00E9}", "{ASC 0233}") or key macros
// ("{Enter}" -> "{#ENTER}", "{Left 2}" -> "{#LEFT -count 2}"), keys with
// modifiers as the engine's keys held ("^v" -> "{#CTRL -chars v}",
// "+{Tab}" -> "{#SHIFT {#TAB}}", "{Ctrl down}c{Ctrl up}" -> "{#CTRL -chars c}");
// "{Raw}" and "{Text}" leave the rest as it stands. What the program cannot
// send stays as written and is named in `kept`.
// The result has no "{#" of the script's own (LiteralText).
QString AutoHotkeySentText(QStringView text, bool escapes, SentTextNotes* kept = nullptr);

} // namespace importformats
