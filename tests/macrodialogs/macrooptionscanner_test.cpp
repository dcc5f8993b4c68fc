// The dialogs' option scanner: one table of option texts, each checked for
// the values and free text the dialogs see, and, where no nested macro is in
// the text, against the engine's own scanner, so that a command reads back
// in its dialog as the engine will run it.
#include "engine/macro/MacroForm.h"
#include "engine/macro/MacroServices.h"
#include "engine/macro/Macros.h"
#include "macrodialogs/MacroOptionScanner.h"

#include <gtest/gtest.h>

using macrodialogs::MacroOptionScanner;

namespace {

struct Row {
    const char* name;
    QStringList words;
    int flags;
    QString text;
    QString free;
    QStringList values; // "" absent; "=" + value when present
};

// Folds has() and value() into one string so an absent option ("") differs from one present with
// an empty value ("="); for example, "-single" at the end of "-head H -single" gives "=".
QString shown(const MacroOptionScanner& s, int i) { return s.has(i) ? QLatin1Char('=') + s.value(i) : QString(); }

const QList<Row>& rows()
{
    // The table is built once, on the first call, and both table tests read it, so a row added
    // here is checked by both unless the engine comparison skips it.
    static const QList<Row> r = {
        {"values run to the next option and keep blanks", {"-to", "-cc"}, 0,
         "-to a b -cc c  d ", "", {"=a b", "=c  d"}},
        {"free text before the first option", {"-from", "-count"}, 0,
         "some text -from 2 -count 3", "some text ", {"=2", "=3"}},
        {"a word matches inside a word too", {"-to"}, 0, "auto-tool", "auto", {"=l"}},
        {"case is ignored", {"-head"}, 0, "-HEAD Title", "", {"=Title"}},
        {"duplicate option: the first occurrence wins, up to the second", {"-to"}, 0,
         "-to a -to b", "", {"=a"}},
        {"earlier words win at the same position", {"-tod", "-to"}, 0, "x -tod 5", "x ", {"=5", ""}},
        {"a word with a trailing blank takes its value directly after it", {"-f ", "-d"}, 0,
         "-f yyyy-mm-dd", "", {"=yyyy-mm", "="}},
        {"date words with their blank keep a hyphenated format whole", {" -f", " -s", " -d", " -w", "-rp", " -r"},
         MacroOptionScanner::LeadingBlank, "-f yyyy-mm-dd -s 1D -rp 15", "",
         {"=yyyy-mm-dd", "=1D", "", "", "=15", ""}},
        {"blank cut drops the separator before each option", {"-from", "-count"}, MacroOptionScanner::BlankCut,
         "text -from 2", "text", {"=2", ""}},
        {"values kept as they stand", {" -oldtext", " -newtext"}, MacroOptionScanner::KeepValues,
         "abc -oldtext  b  -newtext c ", "abc", {"= b ", "=c "}},
        {"nested macro keeps its own options", {"-to", "-cc"}, 0,
         "-to {#input -to x -cc y} -cc z", "", {"={#input -to x -cc y}", "=z"}},
        {"nested macros inside nested macros", {"-head"}, 0,
         "a {#x {#y -head 1} -head 2} -head 3", "a {#x {#y -head 1} -head 2} ", {"=3"}},
        {"an option after an unclosed {# is not taken when guarded", {"-to", "-cc"}, MacroOptionScanner::Guarded,
         "-to {#input -cc z", "", {"={#input -cc z", ""}},
        {"the same text unguarded takes it", {"-to", "-cc"}, 0, "-to {#input -cc z", "", {"={#input", "=z"}},
        {"a flag at the end has an empty value", {"-head", "-single"}, 0, "-head H -single", "", {"=H", "="}},
        {"empty text", {"-to"}, 0, "", "", {""}},
    };
    return r;
}

TEST(MacroOptionScanner, Table)
{
    for (const Row& row : rows()) {
        // All rows run inside one test, so the trace tags each failure with the name of the row it
        // came from.
        SCOPED_TRACE(row.name);
        // Each row gets a fresh scanner, so no values found for one row carry over to the next.
        MacroOptionScanner s(row.words, row.flags);
        EXPECT_EQ(s.scan(row.text), row.free);
        // The loop is bounded by words, so each row's values list needs at least as many entries
        // as its words, in the same order.
        for (int i = 0; i < row.words.size(); ++i)
            EXPECT_EQ(shown(s, i), row.values[i]) << row.words[i].toStdString();
    }
}

TEST(MacroOptionScanner, SplitsAsTheEngineWhereNoMacroIsNested)
{
    for (const Row& row : rows()) {
        // The engine's MacroOptions takes exactly six words, so rows with more words are skipped,
        // as are rows holding a nested macro.
        if (row.text.contains(QLatin1String("{#")) || row.words.size() > 6)
            continue;
        SCOPED_TRACE(row.name);
        // The engine is given const char* pointers into these byte arrays, so this list must stay
        // alive as long as engine does.
        QList<QByteArray> latin;
        for (const QString& w : row.words)
            latin << w.toLatin1();
        // The engine's scanner takes a fixed list; pad with words that never match.
        macro::MacroOptions engine{latin.value(0, "\x01").constData(), latin.value(1, "\x01").constData(),
                                   latin.value(2, "\x01").constData(), latin.value(3, "\x01").constData(),
                                   latin.value(4, "\x01").constData(), latin.value(5, "\x01").constData()};
        QString text = row.text;
        if ((row.flags & MacroOptionScanner::LeadingBlank) && !text.startsWith(QLatin1Char(' ')))
            text.prepend(QLatin1Char(' '));
        // The engine's two switches are the negation of KeepValues and the BlankCut bit.
        const QString engineFree = engine.scan(text, !(row.flags & MacroOptionScanner::KeepValues),
                                               row.flags & MacroOptionScanner::BlankCut);
        MacroOptionScanner s(row.words, row.flags);
        // The dialog scanner gets the text as written, without the added blank.
        const QString free = s.scan(row.text);
        EXPECT_EQ((row.flags & MacroOptionScanner::LeadingBlank) ? engineFree.mid(1) : engineFree, free);
        for (int i = 0; i < row.words.size(); ++i) {
            // Presence and value are compared separately, so an option that is present with an
            // empty value is told apart from an absent one.
            EXPECT_EQ(engine.has(i), s.has(i)) << row.words[i].toStdString();
            EXPECT_EQ(engine.value(i), s.value(i)) << row.words[i].toStdString();
        }
    }
}

TEST(MacroOptionScanner, MailAndFormVariantsSplitAsTheEngine)
{
    // The mail command's words carry a blank on either side.
    const QStringList mailWords = {" -to ", " -cc ", " -bcc ", " -subject ", " -body ", " -attach ", " -html ", " -send ", " -from "};
    // Each text is read twice, by the scanner and by ReadMailOptions. Indices follow mailWords:
    // html (6) and send (7) are compared by presence only, and attach (5) is not compared.
    for (const char* text : {"-to a@x.org -subject re-send -body x", "-subject auto-tool -send", "-to  a  -cc b -send",
                             "-TO a -Subject x -html -send-later", "x -to a -to b", "-body -to -cc c", "-to a-cc b -bcc",
                             "-subject s -from me -html"}) {
        SCOPED_TRACE(text);
        MacroOptionScanner s(mailWords, MacroOptionScanner::BlankPadded);
        s.scan(QString::fromLatin1(text));
        const macro::MailRequest m = macro::ReadMailOptions(QString::fromLatin1(text));
        EXPECT_EQ(s.value(0), m.to);
        EXPECT_EQ(s.value(1), m.cc);
        EXPECT_EQ(s.value(2), m.bcc);
        EXPECT_EQ(s.value(3), m.subject);
        EXPECT_EQ(s.value(4), m.body);
        EXPECT_EQ(s.has(6), m.html);
        EXPECT_EQ(s.has(7), m.send);
        EXPECT_EQ(s.value(8), m.from);
    }
    // The form elements: single quotes around a value that holds a word.
    const QStringList formWords = {" -text", " -def", " -vals", " -items", " -width", " -height", " -required",
                                   " -single", " -hidden", " -readonly", " -maxchars", " -hint", " -link"};
    for (const char* text : {"-text 'a -def b' -def c", "-text Pick-items -items x|y", "-text it's -def d",
                             "-text x -def it''s", "-def ' lead' -text t", "-text '' -hint h", "-text 'q' tail -def d",
                             "-hint 'a -text b' -text c -required", "-text a -DEF b -width 300"}) {
        SCOPED_TRACE(text);
        // Under Quoted | KeepValues the caption and hint are compared trimmed, the default as it
        // stands, and the items split on '|' with empty parts dropped.
        MacroOptionScanner s(formWords, MacroOptionScanner::Quoted | MacroOptionScanner::KeepValues);
        s.scan(QString::fromLatin1(text));
        const macro::FormField f = macro::ParseFormField(macro::FieldMemo, QString::fromLatin1(text));
        EXPECT_EQ(s.value(0).trimmed(), f.caption);
        EXPECT_EQ(s.value(1), f.defaultText);
        EXPECT_EQ(s.value(3).split(QLatin1Char('|'), Qt::SkipEmptyParts), f.items);
        EXPECT_EQ(s.has(6), f.required);
        EXPECT_EQ(s.value(11).trimmed(), f.hint);
    }
}

TEST(MacroOptionScanner, OccurrencesMarkEachOptionsSegment)
{
    // Segments begin at the separator before the word; a repeated word's
    // later occurrence is superseded by the leftmost, which the engine reads.
    MacroOptionScanner s({"-a", "-b"});
    // The scan gives free "free  " at 0..5 and occurrences at 5, 10 and 16. Each segment runs from
    // one start to the next, so " -b 2 " keeps the first of the two blanks before the second "-a".
    const QString text = QStringLiteral("free  -a 1 -b 2  -a 3");
    // Both blanks stay in the free text, although the first segment starts at the second blank, so
    // the free text and that segment share one character.
    EXPECT_EQ(s.scan(text), QStringLiteral("free  "));
    const QList<MacroOptionScanner::Occurrence> occ = s.occurrences();
    // The size is asserted rather than expected, because occ[2] is indexed below.
    ASSERT_EQ(occ.size(), 3);
    EXPECT_EQ(text.mid(occ[0].start, occ[1].start - occ[0].start), QStringLiteral(" -a 1"));
    EXPECT_EQ(text.mid(occ[1].start, occ[2].start - occ[1].start), QStringLiteral(" -b 2 "));
    EXPECT_EQ(text.mid(occ[2].start), QStringLiteral(" -a 3"));
    EXPECT_FALSE(occ[0].superseded);
    EXPECT_TRUE(occ[2].superseded);
    // The value comes from the leftmost "-a"; the repeated one is only marked superseded.
    EXPECT_EQ(s.value(0), QStringLiteral("1"));
}

TEST(MacroOptionScanner, OrderIsLeftToRight)
{
    MacroOptionScanner s({"-a", "-b", "-c"});
    s.scan("-c 1 -a 2 -b 3");
    // order() lists word indices in the order the words appear in the text: "-c" is 2, "-a" is 0
    // and "-b" is 1.
    EXPECT_EQ(s.order(), (QList<int>{2, 0, 1}));
}

} // namespace
