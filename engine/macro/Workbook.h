#pragma once
// The first worksheet of a spreadsheet workbook (.xlsx, the OOXML package),
// read directly: the cells of its used range as the texts the cells hold
// (shared and inline strings, numbers as stored, dates and times in the form
// their cell style gives, TRUE/FALSE, error codes, the last computed value
// of a formula), as tab-separated lines and as an
// HTML table, the forms a spreadsheet program copies a range in.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

enum class SheetRead {
    Ok,
    NotSheet,  // a zip, but no workbook in it
    Damaged,   // not a zip, or its parts cannot be read
    OldBinary, // the old binary form (.xls), which is not read here
};

// The used range: from the first to the last row and column holding a
// value; missing cells are empty texts.
struct SheetRange {
    QList<QStringList> rows;
};

// Largest used range read, in cells; a larger one is refused as damaged.
inline constexpr qint64 kMaxSheetCells = qint64(1) << 22;

SheetRead ReadFirstSheet(const QByteArray& bytes, SheetRange& range, QString* error = nullptr);

// The cells with tabs between them, each row ending with CR LF.
QString SheetText(const SheetRange& range);
// A <table> with one <tr> per row and one <td> per cell, texts escaped.
QString SheetHtml(const SheetRange& range);
