#pragma once
// The first worksheet of a spreadsheet workbook, the cells of its used range
// as the spreadsheet program shows them, as tab-separated lines and as an
// HTML table, the forms it copies a range in. The OOXML package (.xlsx) is
// read directly: shared and inline strings, numbers in their cell's number
// format (SheetNumberFormat.h), dates and times in the form their cell style
// gives, TRUE/FALSE, error codes, the last computed value of a formula. The
// old binary form (.xls) is read with libfreexl, opened at its first use: it
// gives no number formats, so its numbers come out in the general form and
// its dates, times and date-times in the built-in short date, "h:mm:ss" and
// short date with "h:mm" (formats 14, 21 and 22); it reads no formula's
// result, gives logical values as 1 and 0 and error values as numbers, and
// finds no cells in a workbook whose first sheet is a chart. The library
// reads in a process of its own, which ends with the program, holds none of
// its descriptors but the file and its answer's pipe and leaves no core.
#include "engine/macro/PackageBounds.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

enum class SheetRead {
    Ok,
    NotSheet,  // a zip, but no workbook in it
    Damaged,   // not a zip, or its parts cannot be read
    OldBinaryDamaged,   // the old binary form, which libfreexl cannot read: damaged,
                        // protected by a password or no workbook
    OldBinaryNoLibrary, // the old binary form, and libfreexl cannot be loaded
    Cancelled,          // the old binary form, its read stopped by the caller's wait
    TooLarge,           // a part it reads states that it inflates beyond the bounds' part size
    TextTooLong,        // its used range gives a text longer than the bounds' text
    Stopped,            // the bounds' stop was set
};

// The used range: from the first to the last row and column holding a
// value; missing cells are empty texts.
struct SheetRange {
    QList<QStringList> rows;
};

// Largest used range read, in cells; a larger one is refused as damaged.
inline constexpr qint64 kMaxSheetCells = qint64(1) << 22;

// The caller's part of a wait for the process that reads the old binary
// form: called every few milliseconds while it runs (at most 30 s), it waits
// about `ms` handling the caller's events; false stops the read (the process
// is ended) and ReadFirstSheet answers Cancelled. Without it the caller's
// thread waits in the read.
using SheetReadWait = std::function<bool(int ms)>;

// No part of a package is inflated whose size, as the package's directory
// states it, is beyond the bounds' part size (TooLarge; error says which).
// The text the range gives (SheetText) is counted as its cells are read:
// each cell its text and a tab or a line end, so that a string the shared
// strings hold once and many cells name is counted in each of them.
SheetRead ReadFirstSheet(const QByteArray& bytes, SheetRange& range, QString* error = nullptr,
                         const SheetReadWait& wait = {}, const PackageBounds& bounds = {});

// The cells with tabs between them, each row ending with a line feed, as
// every other text an insertion delivers.
QString SheetText(const SheetRange& range);
// A <table> with one <tr> per row and one <td> per cell, texts escaped.
QString SheetHtml(const SheetRange& range);
