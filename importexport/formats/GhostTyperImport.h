#pragma once
// GhostTyper phrase files (".gtx"): 8-bit XML of folders and items, read
// through the tag reader. Folders stay folders, items become phrases, the
// "{$...}" macros and "%...%" variables become the program's macros, and the
// variables of an item become a "<caption> Variables" folder beside it.

#include "importexport/formats/ImportModel.h"

namespace importformats {

ReadResult ReadGhostTyper(const QByteArray& bytes);

// "{$date ...}", "{$loop N}...{$endloop}", "{$execute P, A}", "{$cliptext}",
// "{$key ...}" and the others, as the program's macros.
QString ConvertGhostMacros(const QString& text);

} // namespace importformats
