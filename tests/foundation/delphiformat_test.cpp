#include "foundation/DelphiFormat.h"

#include <gtest/gtest.h>

namespace {
const FormatSettings fs = FormatSettings::Invariant();
const QDateTime t(QDate(2026, 3, 5), QTime(14, 7, 9, 45)); // a Thursday
}

TEST(DelphiFormat, CodesTable)
{
    struct Case { const char* format; const char* want; };
    const Case cases[] = {
        {"d/m/yy", "5/3/26"},
        {"dd.mm.yyyy", "05.03.2026"},
        {"ddd dddd", "Thu Thursday"},
        {"mmm mmmm", "Mar March"},
        {"hh:mm:ss", "14:07:09"},       // m after h: minutes
        {"h:n:s.zzz", "14:7:9.045"},
        {"z", "45"},
        {"hh:nn am/pm", "02:07 pm"},
        {"h AM/PM", "2 PM"},
        {"h a/p", "2 p"},
        {"hh ampm", "02 PM"},
        {"t", "14:07"},
        {"tt", "14:07:09"},
        {"ddddd", "03/05/2026"},
        {"dddddd", "Thursday, 5 March 2026"},
        {"c", "03/05/2026 14:07:09"},
        {"\"day\" d 'of' mmmm", "day 5 of March"},
        {"yyyy-mm-dd\"T\"hh:nn", "2026-03-05T14:07"},
        {"mm", "03"},                    // alone: month
        {"hh \"x\" mm", "14 x 07"},       // quoted text does not reset the hour rule
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatDateTimeDelphi(c.format, t, fs), QString::fromUtf8(c.want)) << c.format;

    // "c" leaves out a zero time; midnight in 12-hour form is 12.
    const QDateTime midnight(QDate(2026, 1, 2), QTime(0, 0));
    EXPECT_EQ(FormatDateTimeDelphi("c", midnight, fs), "01/02/2026");
    EXPECT_EQ(FormatDateTimeDelphi("h ampm", midnight, fs), "12 AM");
}

TEST(DelphiFormat, SeparatorsAndLocale)
{
    FormatSettings de = FormatSettings::FromLocale(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(de.DateSeparator, QLatin1Char('.'));
    EXPECT_EQ(de.LongMonthNames[2], "März");
    EXPECT_EQ(de.LongDayNames[0], "Sonntag");
    EXPECT_EQ(FormatDateTimeDelphi("dd/mm/yyyy", t, de), "05.03.2026");
    EXPECT_EQ(FormatDateTimeDelphi("ddddd", t, de), "05.03.26");
    EXPECT_EQ(FormatDateTimeDelphi("tt", t, de), "14:07:09");

    FormatSettings us = FormatSettings::FromLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(FormatDateTimeDelphi("t", t, us), "2:07 PM");
    EXPECT_EQ(QtFormatToDelphi("dd.MM.yyyy HH:mm:ss"), "dd.mm.yyyy hh:nn:ss");
    EXPECT_EQ(QtFormatToDelphi("h:mm AP"), "h:nn ampm");
    // The long time format loses the zone and the quoted text at its end.
    EXPECT_EQ(FormatSettings::FromLocale(QLocale(QLocale::French, QLocale::Canada)).LongTimeFormat,
              "hh \"h\" nn \"min\" ss");
    EXPECT_EQ(de.LongTimeFormat, "hh:nn:ss");
}

TEST(DelphiFormat, ParseDateTime)
{
    EXPECT_EQ(StrToDateTimeDelphi("03/05/2026 14:07:09", fs), QDateTime(QDate(2026, 3, 5), QTime(14, 7, 9)));
    EXPECT_EQ(StrToDateTimeDelphi("3/5/26", fs), QDateTime(QDate(2026, 3, 5), QTime(0, 0)));
    EXPECT_EQ(StrToDateTimeDelphi("2:05 PM", fs), QDateTime(QDate(1899, 12, 30), QTime(14, 5)));
    EXPECT_FALSE(StrToDateTimeDelphi("13/45/2026", fs).isValid());
    EXPECT_FALSE(StrToDateTimeDelphi("tomorrow", fs).isValid());
    EXPECT_FALSE(StrToDateTimeDelphi("", fs).isValid());
    FormatSettings de = FormatSettings::FromLocale(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(StrToDateTimeDelphi("31.12.2026", de).date(), QDate(2026, 12, 31));
}

TEST(DelphiFormat, DayNumbers)
{
    EXPECT_DOUBLE_EQ(DateTimeToDayNumber(QDateTime(QDate(1899, 12, 30), QTime(0, 0))), 0.0);
    EXPECT_DOUBLE_EQ(DateTimeToDayNumber(QDateTime(QDate(1900, 1, 1), QTime(18, 0))), 2.75);
    EXPECT_DOUBLE_EQ(DateTimeToDayNumber(QDateTime(QDate(1899, 12, 29), QTime(6, 0))), -1.25);
    for (double v : {0.0, 46000.5, 2.75, -1.25, 45291.999988426})
        EXPECT_NEAR(DateTimeToDayNumber(DayNumberToDateTime(v)), v, 1e-8) << v;
}

TEST(Win1252, RoundTripAndReplacement)
{
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all += char(b);
    const QString s = Win1252ToString(all);
    EXPECT_EQ(s[0x80], QChar(0x20AC));
    EXPECT_EQ(s[0x9F], QChar(0x0178));
    EXPECT_EQ(s[0x81], QChar(0x81));
    EXPECT_EQ(s[0xE9], QChar(0xE9));
    EXPECT_EQ(StringToWin1252(s), all);
    EXPECT_EQ(StringToWin1252(QString::fromUtf8("a€ж")), QByteArray("a\x80?"));
}
