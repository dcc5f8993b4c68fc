#pragma once
// Delphi-style date and time format codes and Windows-1252 text.
//
// Format codes (case-insensitive except inside quotes):
//   d dd ddd dddd ddddd dddddd   day, short/long day name, short/long date
//   m mm mmm mmmm                month, short/long month name ("m" right
//                                after "h"/"hh" means minutes)
//   yy yyyy                      year
//   h hh n nn s ss z zzz         hour, minute, second, milliseconds
//   t tt c                       short time, long time, short date + long time
//   am/pm a/p ampm               twelve-hour markers (hours become 1..12)
//   / :                          date and time separators
//   "text" 'text'                literal text
// Names, separators and the short and long formats come from the locale
// given; the forms without settings use the user's locale (QLocale), built
// once per locale, and belong to the main thread.
#include <QByteArray>
#include <QDateTime>
#include <QLocale>
#include <QString>

struct FormatSettings {
    QString ShortDayNames[7];   // Sunday first, like Delphi
    QString LongDayNames[7];
    QString ShortMonthNames[12];
    QString LongMonthNames[12];
    QString ShortDateFormat;    // in Delphi codes, e.g. "m/d/yyyy"
    QString LongDateFormat;     // e.g. "dddd, mmmm d, yyyy"
    QString ShortTimeFormat;    // e.g. "h:nn AMPM"
    QString LongTimeFormat;     // e.g. "h:nn:ss AMPM"
    QString TimeAMString = QStringLiteral("AM");
    QString TimePMString = QStringLiteral("PM");
    QChar DateSeparator = QLatin1Char('/');
    QChar TimeSeparator = QLatin1Char(':');
    QChar DecimalSeparator = QLatin1Char('.');

    // Settings taken from a QLocale (Qt's formats translated to Delphi codes).
    static FormatSettings FromLocale(const QLocale& Locale = QLocale());
    // Fixed English settings (tests, files that need a stable form).
    static FormatSettings Invariant();
};

// Converts a Qt date/time format ("dd.MM.yyyy", "HH:mm:ss") to Delphi codes.
QString QtFormatToDelphi(const QString& QtFormat);

QString FormatDateTimeDelphi(const QString& Format, const QDateTime& Value,
                             const FormatSettings& Settings);
QString FormatDateTimeDelphi(const QString& Format, const QDateTime& Value);

// Parses a date, time or date and time text with the short date format and
// the long/short time formats of Settings (numbers in the order the format
// gives, any separators). Returns an invalid QDateTime when it does not parse.
QDateTime StrToDateTimeDelphi(const QString& Text, const FormatSettings& Settings);
QDateTime StrToDateTimeDelphi(const QString& Text);

// Day numbers since 1899-12-30 (the file format's dates), local time.
double DateTimeToDayNumber(const QDateTime& Value);
QDateTime DayNumberToDateTime(double Value);
// The same day numbers for an instant in UTC (stored and server dates),
// counted from the milliseconds since 1970.
double UtcToDayNumber(const QDateTime& Value);
QDateTime DayNumberToUtc(double Value);

// Windows-1252 <-> UTF-16. Bytes 0x81, 0x8D, 0x8F, 0x90, 0x9D map to the
// code points of the same value, so every byte string round-trips.
QString Win1252ToString(const QByteArray& Bytes);
// Characters without a Windows-1252 form become Replacement.
QByteArray StringToWin1252(const QString& Text, char Replacement = '?');
