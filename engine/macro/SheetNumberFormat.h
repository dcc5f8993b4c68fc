#pragma once
// A spreadsheet cell's number format code ("#,##0.00 [$€-407]", "0.0%",
// "[<100]0;#,##0", "# ??/100") applied to its value, as the spreadsheet
// program shows the cell: up to four sections (positive; negative; zero;
// text) or conditions choosing among the first two, the digit places 0, # and
// ?, the decimal point, the thousands separator and the scaling by commas after
// the last digit place, percent, E+ and E-, fractions, quoted and escaped text,
// currency symbols in brackets, "_x" as a space, "*x" without its fill and "@"
// for a text cell's text. Colours, locales and other bracketed parts show
// nothing; a section of nothing but them shows the number in the general
// form. Numbers are taken to fifteen significant digits and then rounded
// half away from zero to the places the format shows. Date and time codes are
// not read here (Workbook.cpp shows such cells as dates).
#include <QLocale>
#include <QString>

// The characters that stand for the format's "." and "," in the shown text:
// the user's locale's, as the spreadsheet program takes them.
struct SheetSeparators {
    QString decimal = QStringLiteral(".");
    QString thousands = QStringLiteral(",");

    static SheetSeparators FromLocale(const QLocale& locale = QLocale());
};

// The code of a built-in number format that shows no date or time: 0
// (General), 1-4, 9-13, 37-40, 48 and 49; empty for any other id.
QString BuiltInNumberFormat(int id);

// A number in its general form, as the spreadsheet shows a cell without a
// format: at most fifteen significant digits, so 0.1 + 0.2 reads "0.3", with
// the locale's decimal separator and a capital E in an exponent ("1E+20").
QString GeneralNumberText(double value, const SheetSeparators& separators);

// `value` as `code` shows it; the general form for "General" or an empty
// code, and for a value no numeric section takes.
QString FormatSheetNumber(const QString& code, double value, const SheetSeparators& separators);

// A text cell as `code` shows it: its text section ("@" for the text), or
// the text as it is when the code has none.
QString FormatSheetText(const QString& code, const QString& text);
