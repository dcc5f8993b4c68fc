// The command table, its lookups and the handlers of the value commands.
#include "tests/support/MacroFakes.h"

#include <gtest/gtest.h>

using namespace macro;
using namespace macrotest;

// Walks every slot of the command table and counts the 86 real commands. It checks that each
// non-empty keyword appears once and that looking up a keyword returns its own slot.
TEST(MacroTable, HasEveryCommandOnce)
{
    int commands = 0;
    QStringList keywords;
    for (int i = 0; i < kMacroCommandCount; ++i) {
        const MacroCommand& c = MacroCommandTable[i];
        // The unassigned slot must carry kind 0 and is left out of the count, so a command placed
        // there would break both checks.
        if (i == kUnassignedSlot) {
            EXPECT_EQ(c.Kind, 0);
            continue;
        }
        ++commands;
        QString kw = QLatin1String(c.Keyword);
        // Entries with an empty keyword skip the uniqueness and round-trip checks, because the
        // empty text is resolved by lookup to slot 40.
        if (!kw.isEmpty()) {
            EXPECT_FALSE(keywords.contains(kw)) << c.Keyword;
            keywords << kw;
            // Looking up a repeated keyword returns a single slot, so a duplicate also fails here,
            // not only in the check above.
            EXPECT_EQ(MacroIndexOf(kw), i) << c.Keyword;
        }
    }
    // Adding or removing a table entry means changing this count.
    EXPECT_EQ(commands, 86);
}

TEST(MacroTable, KindAndIndexLookups)
{
    struct Row {
        const char* keyword;
        int kind;
        int index;
    };
    // Lookups ignore case: "email" and "EMail" both give kind 3 at index 6. "enter", "F16" and the
    // empty text all give kind 4 at index 40. "LeftMouseButton" has kind 4 but no index, "phrase"
    // and "var" have kind 2 without an index, and an unknown word gives kind 0 and -1.
    const Row rows[] = {
        {"email", 3, 6},  {"EMail", 3, 6},      {"Date", 1, 12},  {"enter", 4, 40},
        {"F16", 4, 40},   {"LeftMouseButton", 4, -1}, {"phrase", 2, -1}, {"var", 2, -1},
        {"insert", 2, 10}, {"nosuch", 0, -1},    {"", 4, 40},      {"loop", 5, 25},
        {"setvar", 6, 16}, {"formcombobox", 7, 47}, {"uppercaseword", 1, 86},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(MacroKindOf(QLatin1String(r.keyword)), r.kind) << r.keyword;
        EXPECT_EQ(MacroIndexOf(QLatin1String(r.keyword)), r.index) << r.keyword;
    }
    // Only the first word decides the kind, so trailing options do not change it.
    EXPECT_EQ(MacroKindOf(QStringLiteral("DATE -f dd")), 1);
    EXPECT_EQ(GetMacroKeyword(QStringLiteral("TRIM")), QStringLiteral("trim"));
    EXPECT_EQ(GetMacroParams(QStringLiteral("TRIM")), QString());
    // Only the single blank after the keyword is dropped: "trim  a " leaves " a ", with the second
    // leading blank and the trailing blank kept.
    EXPECT_EQ(GetMacroParams(QStringLiteral("trim  a ")), QStringLiteral(" a "));
    EXPECT_TRUE(IsInputOrCalendar(QStringLiteral("Calendar")));
    // Position 11 is the "c": "{#b}" is closed by then, but "{#a" is still open.
    EXPECT_TRUE(IsInsideNestedMacro(QStringLiteral("x {#a {#b} c"), 11, QStringLiteral("{#"), QStringLiteral("}")));
    // Position 8 is the end of the text, after "{#a}" has closed.
    EXPECT_FALSE(IsInsideNestedMacro(QStringLiteral("x {#a} c"), 8, QStringLiteral("{#"), QStringLiteral("}")));
}

TEST(MacroTable, CommandsWithoutHandlerFailAndErrorsAreReset)
{
    Rig r;
    // A command with no installed handler fails with ErrNotAvailable.
    EXPECT_FALSE(r.unit.ExecuteMacroCommand(QStringLiteral("insert abc")));
    EXPECT_EQ(r.unit.GetMacroError(), ErrNotAvailable);
    EXPECT_FALSE(r.unit.ExecuteMacroCommand(QStringLiteral("run /bin/true")));
    EXPECT_EQ(r.unit.GetMacroError(), ErrNotAvailable);
    EXPECT_FALSE(r.unit.ExecuteMacroCommand(QStringLiteral("asc x")));
    EXPECT_EQ(r.unit.GetMacroError(), ErrNotANumber);
    // A successful command resets the error left by the failure before it to 0.
    EXPECT_TRUE(r.unit.ExecuteMacroCommand(QStringLiteral("length abc")));
    EXPECT_EQ(r.unit.GetMacroError(), 0);
    // A later part installs its handler.
    r.unit.setHandler(18, [](MacroUnit& u, const QString& o) {
        u.setResult(o);
        return true;
    });
    // "run" dispatches to slot 18, so once a handler is installed the command that failed above
    // succeeds.
    EXPECT_TRUE(r.unit.ExecuteMacroCommand(QStringLiteral("run x")));
}

TEST(MacroOptions, BackwardScan)
{
    // "-tod" is listed before "-to". The second set below shows that "-tod" is then read as its
    // own option and not as "-to".
    MacroOptions o{"-from", "-count", "-tod", "-to"};
    // The scan runs from the right. "-to 9" is read first, then "-from 3", then "-to 5", which
    // overwrites 9. The free text is what comes before the leftmost option, with its trailing
    // blank kept.
    QString free = o.scan(QStringLiteral("some text -to 5 -from 3 -to 9"));
    EXPECT_EQ(free, QStringLiteral("some text "));
    EXPECT_EQ(o.value(0), QStringLiteral("3"));
    EXPECT_EQ(o.value(3), QStringLiteral("5")); // the leftmost one is read last
    EXPECT_FALSE(o.has(1));
    MacroOptions d{"-tod", "-to"};
    d.scan(QStringLiteral("x -tod 4"));
    EXPECT_TRUE(d.has(0));
    EXPECT_FALSE(d.has(1));
}

TEST(MacroCommands, TextCommands)
{
    Rig r;
    struct Row {
        const char* command;
        const char* result;
    };
    // Worked cases: "asc 321" keeps the low byte, 321 - 256 = 65, which is "A". length counts
    // characters, not UTF-8 bytes. substr treats -from 0 as the first character and clips a -count
    // past the end. A reversed or non-numeric range gives empty text. replace matches
    // case-sensitively and ignores an empty -oldtext. pos gives 0 when nothing is found.
    const Row rows[] = {
        {"asc 65", "A"},
        {"asc 321", "A"},                 // low byte
        {"asc 128", "\xe2\x82\xac"},      // Windows-1252: euro sign
        {"asc", "<fail 1157>"},
        {"asc A", "<fail 1159>"},
        {"rnd 1", "0"},
        {"length h\xc3\xa9llo", "5"},
        {"substr abcdefghij -from 3 -to 5", "cd"},
        {"substr abcdefghij -to 5 -from 3", "cd"},
        {"substr abcdefghij -from 3 -tod 6", "cd"},
        {"substr abcdefghij -from 8 -count 10", "hij"},
        {"substr abcdefghij -from 0 -count 2", "ab"},
        {"substr abcdefghij -from 5 -to 2", ""},
        {"substr abcdefghij -from 3 -to x", ""},
        {"trim  \t a b \r\n", "a b"},
        {"trimleft   a ", "a "},
        {"trimright   a ", "  a"},
        {"replace a-b-a -oldtext a -newtext xy", "xy-b-xy"},
        {"replace aAa -oldtext A -newtext ", "aa"},
        {"replace abc -oldtext  -newtext x", "abc"},
        {"pos hello world -substr o", "5"},
        {"pos hello world -substr O", "0"},
        {"pos hello", "0"},
        {"lowercase \xc3\x84" "Bc", "\xc3\xa4" "bc"},
        {"uppercase stra\xc3\x9f" "e", "STRASSE"},
        {"lowercasefirst ABC", "aBC"},
        {"uppercasefirst \xc3\xa9t\xc3\xa9", "\xc3\x89t\xc3\xa9"},
        {"uppercaseword hello big-world 2go", "Hello Big-World 2Go"},
        {"lowercaseword HELLO WORLD", "hELLO wORLD"},
        {"outputall  a {b} ", " a {b} "},
        {"decstr abc", "ab"},
        {"decstr", ""},
        {"lastchars abcdef -count 2", "ef"},
        {"lastchars abcdef", "f"},
        {"lastchars ab -count 9", "ab"},
        {"lastchars abc -count x", "abc"},
        // Regular expressions: multi-line, case-sensitive, the text kept as written.
        {"regexget -expr \\d+ -text order 1234, item 56", "1234"},
        {"regexget -expr [a-z]+@[a-z.]+ -text mail: anna@example.org.", "anna@example.org."},
        {"regexget -expr X -text abc", ""},
        {"regexget -expr a* -text ", ""},
        {"regexpos -expr b -text ", "0"},
        {"regexget -expr ^b -text a\nb", "b"},
        {"regexget -expr (?i)CAF\xc3\x89 -text un caf\xc3\xa9 noir", "caf\xc3\xa9"},
        {"regexget -text abc", "<fail 1157>"},
        {"regexget -expr a(b -text ab", "<fail 1164>"},
        {"regexpos -expr \\d -text ab3d", "3"},
        {"regexpos -expr z -text abc", "0"},
        {"regexpos -expr c -text \xf0\x9f\x98\x80" "c", "3"},
        {"regexrep -expr (\\w+)@(\\w+) -repexpr $2 at $1 -text to anna@home and bo@work", "to home at anna and work at bo"},
        {"regexrep -expr \\s+ -repexpr  -text a  b \t c", "abc"},
        {"regexrep -expr q -repexpr x -text abc", "abc"},
        {"regexrep -expr a -repexpr $$1 -text cat", "c$1t"},
        {"regexrep -expr a -repexpr $9 -text cat", "<fail 1164>"},
        // A pattern that backtracks without end stops at the match limit.
        {"regexget -expr (a+)+$ -text aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab", "<fail 1164>"},
    };
    // Every command runs on the same unit, so the rows show that no state carries over from one
    // command to the next.
    for (const Row& row : rows)
        EXPECT_EQ(r.cmd(QString::fromUtf8(row.command)), QString::fromUtf8(row.result)) << row.command;
}

TEST(MacroCommands, RandomNumbersStayInRange)
{
    Rig r;
    for (int i = 0; i < 200; ++i) {
        // With bound 6 every value lies in 0..5. "rnd 1" above can therefore only give 0.
        int v = r.cmd(QStringLiteral("rnd 6")).toInt();
        EXPECT_GE(v, 0);
        EXPECT_LT(v, 6);
        // A non-numeric bound still gives a value below 100.
        int d = r.cmd(QStringLiteral("rnd x")).toInt();
        EXPECT_LT(d, 100);
    }
    // Seeded once: the sequence is not restarted on every call.
    QStringList seq;
    for (int i = 0; i < 8; ++i)
        seq << r.cmd(QStringLiteral("rnd 1000000"));
    seq.removeDuplicates();
    // Eight draws from a million should rarely repeat. Re-seeding on every call would keep
    // returning the same value and fail this check.
    EXPECT_GT(seq.size(), 6);
}

TEST(MacroCommands, Loop)
{
    Rig r;
    EXPECT_EQ(r.cmd(QStringLiteral("loop ab -count 3")), QStringLiteral("ababab"));
    EXPECT_EQ(r.cmd(QStringLiteral("loop ab -count 0")), QString());
    // The option is still found with no blank before "-count", and the body "ab" keeps its last
    // character.
    EXPECT_EQ(r.cmd(QStringLiteral("loop ab-count 2")), QStringLiteral("abab"));
    // A missing or non-numeric count fails with error code 0.
    EXPECT_EQ(r.cmd(QStringLiteral("loop ab")), QStringLiteral("<fail 0>"));
    EXPECT_EQ(r.cmd(QStringLiteral("loop ab -count x")), QStringLiteral("<fail 0>"));
    r.unit.m_maxLoopResult = 100;
    // With the cap at 100 characters, 4 × 1000 = 4000 is refused.
    EXPECT_EQ(r.cmd(QStringLiteral("loop abcd -count 1000")), QStringLiteral("<fail 0>"));
    // Counts whose product with the body's length overflows (2^62 x 4 wraps to 0).
    EXPECT_EQ(r.cmd(QStringLiteral("loop abcd -count 4611686018427387904")), QStringLiteral("<fail 0>"));
    // 14 × 5162284439997135076 wraps past 2^64 and lands on a negative signed value, which must
    // still be refused.
    EXPECT_EQ(r.cmd(QStringLiteral("loop abcdefghijklmn -count 5162284439997135076")), QStringLiteral("<fail 0>"));
    // 25 × 4 = 100 equals the cap and passes, so the limit is inclusive.
    EXPECT_EQ(r.cmd(QStringLiteral("loop abcd -count 25")), QStringLiteral("abcd").repeated(25));
}

TEST(MacroCommands, Condition)
{
    Rig r;
    struct Row {
        const char* options;
        const char* result;
    };
    // Operands that both parse as numbers are compared as numbers, and other operands as text. A
    // missing -else gives empty text. A missing "-if", a missing operator or a missing "-then"
    // fails with error code 0.
    const Row rows[] = {
        {"-if abc = abc -then yes -else no", "yes"},
        {"-if abc = abd -then yes -else no", "no"},
        {"-if 1.0 = 1 -then yes -else no", "yes"},
        {"-if 10 < 9 -then yes -else no", "no"},   // numbers, not text order
        {"-if 9 < 10 -then yes -else no", "yes"},
        {"-if 2 >= 2 -then yes -else no", "yes"},
        {"-if a != b -then yes -else no", "yes"},
        {"-if a = b -then yes", ""},
        {"-if 1 = 1 -then x < y -else z", "x < y"},
        // The operator is looked for only before "-then".
        {"-if a = a -then p<=q", "p<=q"},
        {"-if a b -then x", "<fail 0>"},
        {"a = a -then x", "<fail 0>"},
        {"-if a = a", "<fail 0>"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(r.cmd(QStringLiteral("cond ") + QLatin1String(row.options)), QLatin1String(row.result))
            << row.options;
}

TEST(MacroCommands, Calc)
{
    Rig r;
    struct Row {
        const char* options;
        const char* result;
    };
    // Results have two decimals by default. -auto writes the result with the marks detected in the
    // input. "-round auto" drops trailing zeros. -digits pads with zeros after the sign.
    // -thousands groups digits by three. 0 - 0.001 rounds to "0.00", with no minus sign.
    const Row rows[] = {
        {"", ""},
        {"1+2", "3.00"},
        {"1,5+1,25", "2.75"},               // decimal comma detected, output in our marks
        {"1.000,5+1", "1001.50"},
        {"1,234.5*2", "2469.00"},
        {"1,23+1 -auto", "2,23"},
        {"1.5+2.25 -round auto", "3.75"},
        {"1.5+2 -round auto", "3.5"},
        {"4/2 -round auto", "2"},
        {"7 -digits 3 -round 0", "007"},
        {"0-7 -digits 3 -round 0", "-007"},  // zeros after the sign
        {"1234567 -round 0 -thousands ,", "1,234,567"},
        {"0-1234567 -round 1 -thousands ,", "-1,234,567.0"},
        {"2/3 -round 4 -decimalmark ,", "0,6667"},
        {"1,234.5+1,23", "T1166"},           // grouping mark followed by two digits
        {"8/0", "T1166"},
        {"2(3)", "T1166"},
        {"05+1", "6.00"},                    // a leading zero decides nothing without a mark
        {"0.5+1", "1.50"},
        {"0-0.001", "0.00"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(r.cmd(QStringLiteral("calc ") + QLatin1String(row.options)), QLatin1String(row.result))
            << row.options;
}

TEST(MacroCommands, CalcWritesHugeValuesInFull)
{
    Rig r;
    // The result is written in full, a 1 followed by 400 zeros, rather than in exponent form.
    QString big = r.cmd(QStringLiteral("calc 10^400 -round 0"));
    EXPECT_EQ(big.size(), 401);
    EXPECT_TRUE(big.startsWith(QLatin1Char('1')));
}

TEST(MacroCommands, CalcMarkDetection)
{
    // DetectMarks updates both marks in place and returns whether the text decided them.
    QChar d = QLatin1Char('.'), t = QLatin1Char(',');
    EXPECT_FALSE(DetectMarks(QStringLiteral("1.234"), d, t)); // a dot and three digits decide nothing
    EXPECT_TRUE(DetectMarks(QStringLiteral("1.5"), d, t));
    EXPECT_EQ(d, QLatin1Char('.'));
    // A dot used twice can only be grouping, so the decimal mark switches to a comma.
    EXPECT_TRUE(DetectMarks(QStringLiteral("1.234.567"), d, t));
    EXPECT_EQ(d, QLatin1Char(','));
    EXPECT_TRUE(DetectMarks(QStringLiteral("0,5"), d, t));
    EXPECT_EQ(d, QLatin1Char(','));
    // The marks are reset so that the next case starts from known values.
    d = QLatin1Char('.');
    t = QLatin1Char(',');
    EXPECT_FALSE(DetectMarks(QStringLiteral("05"), d, t));
    EXPECT_EQ(d, QLatin1Char('.'));
    // Counts the digits after the mark: "12.345" has 3.
    EXPECT_EQ(DecimalsAfterMark(QStringLiteral("12.345"), QLatin1Char('.')), 3);
    EXPECT_EQ(DecimalsAfterMark(QStringLiteral(".5"), QLatin1Char('.')), 999);
    // A decimal dot followed later by a grouping comma is rejected.
    EXPECT_FALSE(IsValidNumberText(QStringLiteral("1.5,000"), QLatin1Char('.'), QLatin1Char(',')));
}

TEST(MacroCommands, DateShiftsRoundingAndFormats)
{
    Rig r;
    // The clock is fixed so that every date and time below is predictable.
    r.host.clock = QDateTime(QDate(2024, 3, 15), QTime(10, 7, 30)); // Friday
    struct Row {
        const char* command;
        const char* result;
    };
    // Lowercase and uppercase w differ: +1w from Friday gives Monday the 18th, while +1W gives
    // Saturday the 16th. -d is the day of the year, 31 + 29 + 15 = 75 in this leap year. Going
    // back one month from March 31 clamps to February 29.
    const Row rows[] = {
        {"date", "03/15/2024"},
        {"time", "10:07:30"},
        {"datetime", "03/15/2024 10:07:30"},
        {"date -f yyyy-mm-dd dddd", "2024-03-15 Friday"},
        {"date -s +1w -f ddd dd", "Mon 18"},
        {"date -s +1W -f ddd dd", "Sat 16"},
        {"date -s -1w -f ddd dd", "Thu 14"},
        {"date -s +1D+2D -f dd", "17"},          // a later number of a unit replaces the earlier
        {"date -s +1m -f dd", "16"},             // an unknown unit letter counts as days
        {"date -s +1M -f dd/mm", "15/04"},
        {"date -s -1Y -f yyyy", "2023"},
        {"time -s +2H-30N -f hh:nn", "11:37"},
        {"time -s +1H -r 15 -f hh:nn:ss", "11:00:00"},
        {"time -r 15 -f hh:nn", "10:00"},
        {"time -rp 15 -f hh:nn", "10:15"},
        {"date -d", "75"},
        {"date -w", "11"},
        {"date -w -d", "11"},                    // the one written first wins
        {"date -value 02/01/2024 -d", "32"},
        {"date -value 03/31/2024 -s -1M -f dd mmmm", "29 February"},
    };
    // All rows share the fixed clock set above.
    for (const Row& row : rows)
        EXPECT_EQ(r.cmd(QLatin1String(row.command)), QLatin1String(row.result)) << row.command;

    r.host.clock = QDateTime(QDate(2024, 3, 15), QTime(10, 8, 0));
    // 10:07:30 lies exactly 7.5 minutes from both 10:00 and 10:15 and went down to 10:00. At 10:08
    // the nearer quarter is 10:15.
    EXPECT_EQ(r.cmd(QStringLiteral("time -r 15 -f hh:nn")), QStringLiteral("10:15"));
    r.host.clock = QDateTime(QDate(2024, 3, 15), QTime(10, 1, 0));
    // -rp rounds up, so even 10:01 moves to 10:15.
    EXPECT_EQ(r.cmd(QStringLiteral("time -rp 15 -f hh:nn")), QStringLiteral("10:15"));
    r.host.clock = QDateTime(QDate(2024, 3, 15), QTime(10, 50, 0));
    // 10:50 rounds to the nearest half hour, which is 11:00, carrying into the next hour.
    EXPECT_EQ(r.cmd(QStringLiteral("time -r 30 -f hh:nn")), QStringLiteral("11:00"));
}

TEST(MacroCommands, WorkingDays)
{
    QDateTime sat(QDate(2024, 3, 16), QTime(9, 0));
    // Zero days returns the same date and time unchanged.
    EXPECT_EQ(AddWorkingDays(0, false, sat), sat);
    // Counting from a Saturday, one working day forward lands on Monday the 18th and one back on
    // Friday the 15th.
    EXPECT_EQ(AddWorkingDays(1, false, sat).date(), QDate(2024, 3, 18));
    EXPECT_EQ(AddWorkingDays(-1, false, sat).date(), QDate(2024, 3, 15));
    EXPECT_EQ(AddWorkingDays(5, true, sat).date(), QDate(2024, 3, 22));
}

TEST(MacroCommands, EnvironmentOfAnyLength)
{
    Rig r;
    r.host.env.insert(QStringLiteral("HOME"), QStringLiteral("/home/t"));
    r.host.env.insert(QStringLiteral("BIG"), QString(5000, QLatin1Char('x')));
    // Variable names match regardless of case. The surrounding text is uppercased, "/a" becoming
    // "/A", while the inserted value keeps its own case.
    EXPECT_EQ(r.cmd(QStringLiteral("env %home%/a")), QStringLiteral("/home/t/A"));
    // An unknown variable stays in the text as written, uppercased like the rest.
    EXPECT_EQ(r.cmd(QStringLiteral("env %nope% and %HOME%")), QStringLiteral("%NOPE% AND /home/t"));
    // A value of 5000 characters comes back whole.
    EXPECT_EQ(r.cmd(QStringLiteral("env %BIG%")).size(), 5000);
    // The command fails with error 1157 when it is given no text.
    EXPECT_EQ(r.cmd(QStringLiteral("env")), QStringLiteral("<fail 1157>"));
}
