#pragma once
// Formatted text as RTF and back: RTF is the form in which formatted phrases
// are kept, and QTextDocument the form in which the editor shows them.
//
// The reader takes RTF from anywhere (phrase files, the clipboard, other
// programs) and treats it as untrusted: group nesting is bounded, a cut-off
// text gives what was read before the cut, nothing it reads can make it
// crash. It keeps fonts, sizes, bold, italic, underline, strike-out,
// colours, paragraphs, alignment, indents, lists (Word's list tables and
// the older paragraph numbering), tables (cell widths, merged cells, cell
// shading, borders as on or off), links (HYPERLINK fields) and pictures
// (PNG and JPEG blips, device-independent bitmaps). Text is Unicode
// throughout: \uN, and 8-bit text by \ansicpg and the fonts' character sets.
//
// The writer produces RTF that word processors open: 7-bit text, every
// other character as \uN with a Windows-1252 or "?" fallback, lists with
// both a list table and a plain-text fallback, pictures as PNG or JPEG,
// tables as \trowd rows (a table inside a cell as that cell's paragraphs).
#include <QString>

#include <atomic>

class QTextDocument;

// Nesting deeper than this is refused as damaged.
constexpr int kRtfMaxGroupDepth = 256;

// How far right of the row's start a table cell's edge may lie, in twips
// (four of the widest pages word processors know). The reader takes an
// edge beyond it as this edge; the writer keeps its tables within it, as
// edges that all read as this one would lose the table's columns.
constexpr int kRtfMaxCellEdge = 31680 * 4;

// True when the text starts (after blanks) with "{\rtf".
bool IsRtfText(const QString& text);

// Replaces the document's content by the RTF. False, with a reason in
// error, when the text is not RTF or nests too deeply; what was read up to
// that point stays in the document. Pictures are document resources named
// "rtfpict:N" holding the picture file's bytes.
// skipped (when given) counts what the document could not take: pictures
// in formats without a reader here (metafiles) and embedded objects, of
// which only their shown result is kept. Writing such a document back
// would lose them.
bool RtfToDocument(const QString& rtf, QTextDocument& doc, QString* error = nullptr, int* skipped = nullptr);

// What a reading of RTF takes on before it gives up: the most pieces it
// makes (-1 for no bound), counted as it reads: paragraphs, runs of
// formatting and pictures one each, and each table cell `cellPieces` more
// (a cell costs a text field's layout far more than a paragraph); the most
// characters of plain text (DocumentPlainText) it makes (-1 for no bound),
// counted as it reads, never more than the plain text will hold: each
// run's characters, and one between two runs that a paragraph's, a cell's
// or a row's end parts (TooManyChars means the whole text is longer; one
// just within the bound may still be, which its caller measures at the
// end); the most table cells it makes (-1 for no bound), counted as each
// is entered: a cell costs the reader far more than its text (a table of
// one-letter cells reads some ten times slower than a text of that size);
// and a flag that the caller sets to stop it (looked at as it goes).
struct RtfReadBounds {
    qsizetype maxPieces = -1;
    const std::atomic<bool>* stop = nullptr;
    int cellPieces = 1;
    qsizetype maxChars = -1;
    qsizetype maxCells = -1;
};
enum class RtfRead { Read, Damaged, TooManyPieces, TooManyChars, TooManyCells, Stopped };
// RtfToDocument within `bounds`: Damaged where RtfToDocument answers false;
// TooManyPieces, TooManyChars, TooManyCells or Stopped as soon as it passes
// a bound or is stopped, the document then holding what was read so far.
RtfRead RtfToDocumentWithin(const QString& rtf, QTextDocument& doc, const RtfReadBounds& bounds,
                            QString* error = nullptr);
// The whole document as RTF.
QString DocumentToRtf(const QTextDocument& doc);

// The RTF as an HTML document, for programs that read formatted text as
// HTML rather than RTF; its pictures are written into the page as data
// addresses. Empty when the text is not RTF.
QString RtfToHtml(const QString& rtf);

// The document's text without formatting: paragraphs and line breaks as
// "\n", pictures left out, a table row as one line with its cells
// separated by tabs.
QString DocumentPlainText(const QTextDocument& doc);

// Whether the document holds anything plain text would lose: character or
// paragraph formatting, lists, links, pictures, tables.
bool DocumentHasFormatting(const QTextDocument& doc);
