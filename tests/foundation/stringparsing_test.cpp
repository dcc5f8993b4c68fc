/*
 * Checks the string helpers by feeding fixed inputs and comparing the results. It covers splitting
 * and joining, escape-aware and case-insensitive searching, bracket and macro matching, wildcard
 * matching, counting and cleaning, shortening, and locale-independent number parsing and printing.
 * Search results are 1-based positions, with 0 for no match. Case tables feed one assertion in a
 * loop and stream the input into the failure message. The escape string E is shared by every
 * escape-aware call, and the float test changes the process-wide default locale, then restores it.
 */
#include "foundation/Errors.h"
#include "foundation/StringParsing.h"

#include <QLocale>
#include <gtest/gtest.h>

namespace {
const QString E = QStringLiteral("\\\\\\"); // three backslashes
}

TEST(StrParse, SplitStrTable)
{
    struct Case { QString s, delim; QStringList want; };
    // Each row gives text, delimiter and expected items. One trailing delimiter adds no empty
    // item, but a leading or doubled one does. A lone delimiter yields one empty item and empty
    // text yields none. The " and " row shows the delimiter is matched regardless of case.
    const Case cases[] = {
        {"a|b|", "|", {"a", "b"}},
        {"|a", "|", {"", "a"}},
        {"a||b", "|", {"a", "", "b"}},
        {"|", "|", {""}},
        {"", "|", {}},
        {"x AND y", " and ", {"x", "y"}},
        {"line1\r\nline2\r\n", "\r\n", {"line1", "line2"}},
    };
    for (const Case& c : cases) {
        SplitResult r;
        // The return value must equal the number of items written into r.
        EXPECT_EQ(SplitStr(c.s, r, c.delim), c.want.size()) << c.s.toStdString();
        EXPECT_EQ(r, c.want) << c.s.toStdString();
    }
}

TEST(StrParse, SplitWordsAndJoin)
{
    // SplitWords gives the pieces in reverse order and drops the empty piece between the two
    // spaces.
    EXPECT_EQ(SplitWords("a b  c", " "), (QStringList{"c", "b", "a"}));
    EXPECT_EQ(SplitWords("a|b", "|"), (QStringList{"b", "a"}));
    // JoinStrings begins at the given index and leaves out empty items; a start past the end gives
    // an empty string.
    EXPECT_EQ(JoinStrings({"", "b", "c"}, ",", 0), "b,c");
    EXPECT_EQ(JoinStrings({"a", "b", "c"}, ",", 1), "b,c");
    EXPECT_EQ(JoinStrings({"a"}, ",", 3), "");
}

TEST(StrParse, EscapeAwareSearch)
{
    // The first "{#" is escaped.
    const QString s = "a" + E + "{#b {#c";
    // Positions are 1-based: a is 1, the escape fills 2 to 4 and the escaped opener sits at 5, so
    // the unescaped one at 9 is returned.
    EXPECT_EQ(PosText("{#", s), 9);
    EXPECT_EQ(PosText("{#", "{#x"), 1); // fewer characters before it than the escape
    // Case is ignored, so ABC is found at 3.
    EXPECT_EQ(PosText("ABC", "xxabc"), 3);
    // Searching from offset 2 skips the first abc and finds the second at 4; with a limit of 3
    // that match lies outside the range.
    EXPECT_EQ(PosTextEsc("abcabc", "abc", 2, 6, E), 4);
    EXPECT_EQ(PosTextEsc("abcabc", "abc", 2, 3, E), 0); // beyond the limit
    EXPECT_EQ(PosTextEsc("abc", "abc", 0, 3, E), 0);
    // The search begins at 3, so the É at 2 is passed over and the é at 4 is returned.
    EXPECT_EQ(PosTextFrom("é", "xÉyé", 3), 4);
    // LastPosText returns the last match, and 0 when the pattern is longer than the text or the
    // text is empty.
    EXPECT_EQ(LastPosText("a/b/c", "/"), 4);
    EXPECT_EQ(LastPosText("ab", "abc"), 0);
    EXPECT_EQ(LastPosText("", "a"), 0);
    // A negative start still searches from the beginning, and case is ignored, giving 2.
    EXPECT_EQ(FindTextEsc("xYz", "y", E, -5), 2);
}

TEST(StrParse, ClosingBracket)
{
    // The inner {# at 5 takes the } at 8, so the outer opener closes at 9; with no closer left the
    // result is 0.
    EXPECT_EQ(FindClosingBracket("{#a {#b}}", 1, "{#", E, "}"), 9);
    EXPECT_EQ(FindClosingBracket("{#a {#b} {#c}} tail}", 1, "{#", E, "}"), 14);
    EXPECT_EQ(FindClosingBracket("{#a {#b}", 1, "{#", E, "}"), 0);
    // The } at 8 follows the escape at 5 to 7 and is skipped, leaving 9.
    EXPECT_EQ(FindClosingBracket("{#a " + E + "}}", 1, "{#", E, "}"), 9);
}

TEST(StrParse, FindInsertMacro)
{
    // The result is the position of the opening {#, found regardless of case; the name must end as
    // a whole word and be followed by more text.
    EXPECT_EQ(FindInsertMacro("x{#INSERT Name}", "name"), 2);
    EXPECT_EQ(FindInsertMacro("{#insert name -x}", "name"), 1);
    EXPECT_EQ(FindInsertMacro("{#insert names}", "name"), 0);
    EXPECT_EQ(FindInsertMacro("{#insert name", "name"), 0); // nothing after the name
}

TEST(StrParse, WildcardTable)
{
    struct Case { const char* pattern; const char* text; bool want; };
    // A star needs at least one character where it stands, though a lone star also matches empty
    // text, and a*c does not match abc. Spaces around the pattern and case are ignored.
    const Case cases[] = {
        {"*abc", "xabc", true}, {"*abc", "abc", false}, {"abc*", "abc", true},
        {"*b*", "abc", true},   {"**", "abc", false},   {" Word ", "word", true},
        {"*", "", true},        {"", "", true},         {"", "a", false},
        {"a*c", "abc", false},  {"NOTEPAD*", "notepad - file", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MatchWildcardText(c.pattern, c.text), c.want) << c.pattern << " / " << c.text;
}

TEST(StrParse, CountingAndCleaning)
{
    // A lone separator still counts as one word, while empty text counts none.
    EXPECT_EQ(CountWords("  one, two ", ", "), 2);
    EXPECT_EQ(CountWords(",", ", "), 1);
    EXPECT_EQ(CountWords("", " "), 0);
    EXPECT_EQ(CountNonBlanks(" a b "), 2);
    EXPECT_EQ(CountCharsExcept("a-b-", QLatin1Char('-')), 2);
    // Only one trailing CR LF pair is removed, and a bare LF is left alone.
    EXPECT_EQ(StripTrailingCrLf("a\r\n\r\n"), "a\r\n");
    EXPECT_EQ(StripTrailingCrLf("a\n"), "a\n");
    // The ends are trimmed and the inner tab becomes a space, leaving a and b one space apart.
    EXPECT_EQ(CleanControlChars("\t a\tb\r\n"), "a b");
    EXPECT_EQ(RemoveChars("a-b_c", "-_"), "abc");
    // Surrounding spaces are trimmed before a matching quote pair is removed; a lone quote stays.
    EXPECT_EQ(TrimQuotes("  \"x y\" "), "x y");
    EXPECT_EQ(TrimQuotes("\"x"), "\"x");
    EXPECT_EQ(StripWildcardStars("*ab*"), "ab");
    // Digits count toward neither case, so ABC1 is single-case.
    EXPECT_TRUE(IsSingleCase("ABC1"));
    EXPECT_TRUE(IsSingleCase("abc"));
    EXPECT_FALSE(IsSingleCase("aBc"));
    // Each UTF-8 byte becomes one character, so the three-byte € gives length 3.
    EXPECT_EQ(StrToUtf8Chars("é"), QString::fromLatin1("\xC3\xA9"));
    EXPECT_EQ(StrToUtf8Chars("€").size(), 3);
}

TEST(StrParse, CompareTextInvariant)
{
    // Case is ignored also for letters outside ASCII, and a longer string with an equal start
    // sorts after.
    EXPECT_EQ(CompareTextInvariant("ABC", "abc"), 0);
    EXPECT_EQ(CompareTextInvariant("Äb", "äB"), 0);
    EXPECT_LT(CompareTextInvariant("a", "B"), 0);
    EXPECT_GT(CompareTextInvariant("ab", "A"), 0);
}

TEST(StrParse, ShortenText)
{
    const QString s30 = "abcdefghijklmnopqrstuvwxyz0123";
    // With a maximum of 20 and no break characters, the result is 13 leading characters, the
    // ellipsis U+2026 and 6 trailing ones.
    const QString r = ShortenText(s30, 20, 5, 5, "");
    EXPECT_EQ(r.size(), 20);
    EXPECT_EQ(r, s30.left(13) + QChar(0x2026) + s30.right(6));
    EXPECT_EQ(ShortenText("short", 20, 5, 5, "/"), "short");

    // The tail starts at the last break character, the head ends at one.
    const QString path = "/home/user/documents/projects/phrases/file.wqx";
    const QString p = ShortenText(path, 32, 8, 6, "/\\");
    // The result fits in 32 characters while keeping the file name and the first two folders.
    EXPECT_LE(p.size(), 32);
    EXPECT_TRUE(p.endsWith("/file.wqx")) << p.toStdString();
    EXPECT_TRUE(p.startsWith("/home/user/")) << p.toStdString();

    // A maximum of 10 with minimums of 5 and 5 throws.
    EXPECT_THROW(ShortenText(s30, 10, 5, 5, ""), KestrovaException);
}

TEST(StrParse, TolerantFloats)
{
    double v = 0;
    for (QChar sep : {QLatin1Char('.'), QLatin1Char(',')}) {
        // Each separator parses only its own form.
        ASSERT_TRUE(TryStrToFloatSep(sep == '.' ? "1.5" : "1,5", sep, v));
        EXPECT_DOUBLE_EQ(v, 1.5);
    }
    EXPECT_FALSE(TryStrToFloatSep("1,5", QLatin1Char('.'), v));
    // Grouped thousands are rejected.
    EXPECT_FALSE(TryStrToFloatSep("1.000,5", QLatin1Char(','), v));
    // The tolerant forms accept either separator, spaces and exponents. A non-number gives 0, the
    // given default, or EConvertError for the Raise form.
    EXPECT_DOUBLE_EQ(StrToFloatTolerant("1,5"), 1.5);
    EXPECT_DOUBLE_EQ(StrToFloatTolerant("1.5"), 1.5);
    EXPECT_DOUBLE_EQ(StrToFloatTolerant(" -2.25E2 "), -225.0);
    EXPECT_DOUBLE_EQ(StrToFloatTolerant("abc"), 0.0);
    EXPECT_DOUBLE_EQ(StrToFloatTolerantDef("abc", 7.0), 7.0);
    EXPECT_THROW(StrToFloatTolerantRaise("1x"), EConvertError);

    // Plain decimals (stored dates, with a point or a comma) read to the
    // very same double as the C locale reads them, also under a locale whose
    // separator is neither; the forms around them keep their old reading.
    const QLocale before;
    for (const QLocale& locale : {QLocale::c(), QLocale(QLocale::German), QLocale(QLocale::Arabic, QLocale::Egypt)}) {
        QLocale::setDefault(locale);
        for (const char* s : {"46000.2512345678901", "46000,2512345678901", "0.1", "-0,3", "007",
                              "123456789012345678901234567890", " 46000.5\t", "2.2250738585072011e-308", "1e5", "1.",
                              ".5", "--1", "1..2", "1,2.3"}) {
            bool ok = false;
            // The reference trims, turns every comma into a point and parses with the C locale;
            // where that fails, the default -77 is expected.
            const double c = QLocale::c().toDouble(QString(s).trimmed().replace(',', '.'), &ok);
            EXPECT_EQ(StrToFloatTolerantDef(s, -77.0), ok ? c : -77.0) << s << " " << locale.name().toStdString();
        }
    }
    // Restoring the default locale keeps the change from reaching other tests.
    QLocale::setDefault(before);

    // Trailing zeros are dropped, large and small magnitudes take an E exponent, and 0.1 + 0.2
    // prints as 0.3.
    EXPECT_EQ(FloatToStrSep(QLatin1Char(','), 46000.25), "46000,25");
    EXPECT_EQ(FloatToStrSep(QLatin1Char('.'), 3.0), "3");
    EXPECT_EQ(FloatToStrSep(QLatin1Char(','), 1.5e20), "1,5E20");
    EXPECT_EQ(FloatToStrSep(QLatin1Char('.'), 0.00001), "1E-5");
    EXPECT_EQ(FloatToStrSep(QLatin1Char('.'), 0.1 + 0.2), "0.3");
}
