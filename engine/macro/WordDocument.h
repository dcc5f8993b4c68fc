#pragma once
// The text of a word-processor document (.docx, the OOXML package), read
// directly: paragraphs with their alignment, runs with bold, italic,
// underline, strike-out, colour and size, tabs and line breaks. Tables give
// their cells' paragraphs, pictures and fields their shown text only.
#include "engine/macro/PackageBounds.h"

#include <QByteArray>
#include <QString>

class QTextDocument;

enum class WordRead {
    Ok,
    NotWord, // a zip, but no word-processor document in it
    Damaged, // not a zip, or its document part cannot be read
    OldBinary, // the old binary form (.doc), which is not read here
    TooLarge,  // a part it reads states that it inflates beyond the bounds' part size
    TextTooLong, // its text is longer than the bounds' text
    Stopped,     // the bounds' stop was set
};

// Replaces doc's content by the document's; on Damaged and TooLarge error
// says why. No part is inflated whose size, as the package's directory
// states it, is beyond the bounds' part size. The read takes time and
// memory in proportion to the part: the body is read whole before any of
// it goes into the document, each paragraph's runs at once, and the
// document keeps no undo steps. Nothing goes into doc when the read does
// not answer Ok.
WordRead ReadWordDocument(const QByteArray& bytes, QTextDocument& doc, QString* error = nullptr,
                          const PackageBounds& bounds = {});
