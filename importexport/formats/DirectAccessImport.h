#pragma once
// Direct Access data files (".da" and ".dat", XML): groups become folders,
// commands (text, program, web address, mail) become phrases, "#Name(...)"
// placeholders become the program's macros. Phrases that others insert by
// "#Autotext(Name)" get a generated autotext and the references point at it.

#include "importexport/formats/ImportModel.h"

namespace importformats {

ReadResult ReadDirectAccess(QByteArray bytes, bool isDat, const CancelCheck& cancelled = {});

// The placeholders of a Direct Access text; `autotextNames` collects the
// names of "#Autotext(...)" (each once, ignoring case).
QString ConvertDAPlaceholders(const QString& text, QStringList* autotextNames = nullptr);
QString ConvertDAKeys(const QString& text);

} // namespace importformats
