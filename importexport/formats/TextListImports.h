#pragma once
// Three small phrase-list formats: Texter (".texter", text lines of triggers
// and expansions), ShortHand (".spf", binary records) and InstantText
// (".glo", glossary lines). Each entry becomes one phrase of the import.

#include "importexport/formats/ImportModel.h"

namespace importformats {

// The readers stop at the first NUL character of a text file and at a
// ShortHand record with neither abbreviation nor text; `cancelled` is asked
// as they go. In the two text lists only CR LF and LF end a line: a CR
// alone is a line break inside an entry.
//
// A Texter bundle's first line is its name (ReadResult::folderName); then
// trigger and expansion lines alternate. A plain expansion's "%|" and "%c"
// are the caret's place and the clipboard.
ReadResult ReadTexter(QByteArray bytes, const CancelCheck& cancelled = {});
// Texter's script notation ("%c", "^c", "+^a", "{Tab}") as macros; a "{"
// before "#" is typed as written (ConvertForeignText).
QString ConvertTexterScript(const QString& text);

// ShortHand records start at byte 212. A file cut anywhere inside a record
// is refused, naming the record.
ReadResult ReadShortHand(QByteArray bytes, const CancelCheck& cancelled = {});
// ShortHand's "{@NAME rest}" fields as macros; any other "{" is typed as
// written (ConvertForeignText).
QString ConvertShortHandFields(const QString& text);

ReadResult ReadInstantText(QByteArray bytes, const CancelCheck& cancelled = {});

} // namespace importformats
