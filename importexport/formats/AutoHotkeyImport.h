#pragma once
// AutoHotkey hotstrings (":options:abbreviation::replacement") as phrases
// with autotexts, in an import folder with sub-folders for hotstrings that
// need no ending character ("*") or fire inside words ("?").

#include "importexport/formats/ImportModel.h"

#include <functional>

namespace importformats {

// `text(n)` gives the folder names (texts 1010, 1011, 1012).
ReadResult ReadAutoHotkey(QByteArray bytes, const std::function<QString(int)>& text,
                          const CancelCheck& cancelled = {});

// The replacement of a hotstring line: a comment starts at a ";" after a
// blank or tab, and "`;" is a literal ";".
QString AutoHotkeyReplacement(const QString& rest);

} // namespace importformats
