#pragma once
// Phrases kept by office programs, read from their files directly:
//  - AutoText entries of a word-processor template (.dotx/.dotm, also
//    .docx/.docm): the glossary part of the OOXML package;
//  - AutoCorrect replacement lists of the office suite (acor_*.dat: a zip
//    with DocumentList.xml);
//  - AutoText groups of the office suite (.bau: a zip with BlockList.xml
//    naming the entries, each entry a text document in a folder of its own).
// The old binary .doc/.dot form is refused with a message to save the file
// as .docx/.dotx first.

#include "importexport/formats/ImportModel.h"

#include <functional>

namespace importformats {

// Every entry that holds anything becomes a phrase, short ones too; one
// without any text is named as left out. Bold, italic and underline are
// kept as the phrase's rich text; pictures are named as not carried.
//
// `text(n)` gives the folder names (1009) and messages. Entries have their
// name and text, no autotext (the template inserts them by name).
ReadResult ReadWordAutoText(const QByteArray& bytes, const std::function<QString(int)>& text);
// `text(n)` gives the folder name (7851, 7852 with the group's name) and
// messages. Each entry's shortcut becomes its autotext.
ReadResult ReadOfficeAutoText(const QByteArray& bytes, const std::function<QString(int)>& text);
// `text(n)` gives the folder name (1008). An entry without a shortcut or
// replacement, with a formatted replacement ("*") or a shortcut holding
// "|" is named as left out.
ReadResult ReadAutoCorrectList(const QByteArray& bytes, const std::function<QString(int)>& text);

// True for the old binary office form (an OLE compound file).
bool IsOleCompoundFile(const QByteArray& head);

} // namespace importformats
