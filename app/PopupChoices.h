#pragma once
// What the phrase menus do beyond inserting: a phrase chosen with Ctrl goes
// to the clipboard, Delete on an entry removes the phrase from its file.
#include "engine/EngineInterfaces.h"

#include <QString>

class TCustomQuvData;

// All formats (text, HTML, RTF) or the plain text only.
void CopyPhraseToClipboard(const IPhraseItems& items, ItemHandle phrase, bool allFormats);
// Deletes a phrase or folder from a writable file and saves that file;
// false (with the cause in *error when it failed to save) when it stays.
bool DeletePhraseFromPopup(TCustomQuvData* item, QString* error);
