#pragma once
// A TextExpander settings file (an Apple property list): each group becomes
// a folder, each snippet a phrase with its placeholders turned into macros.
#include "importexport/formats/ImportModel.h"

#include <functional>

namespace importformats {

// `text(n)` gives the description of a snippet with neither label nor text (1001).
ReadResult ReadTextExpander(QByteArray bytes, const std::function<QString(int)>& text,
                            const CancelCheck& cancelled = {});

} // namespace importformats
