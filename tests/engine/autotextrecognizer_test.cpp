/*
 * Exercises AutotextRecognizer against a fake catalog. Characters go in one at a time through
 * TypeChar, and every match the recognizer reports through its SetOnMatch callback is collected
 * for inspection. The fake catalog hands out its items by ItemHandle and bumps its generation on
 * every add. It answers position checks from a table of left and right mode numbers, and records
 * skip flags and bad postfixes on the items themselves. The tests cover closing characters, modes,
 * case, one-time skips, buffer editing and resets, and regular expressions; the last are checked
 * against a reference that runs PCRE2 directly on the typed text.
 */
#include "engine/AutotextRecognizer.h"

#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include <gtest/gtest.h>
#include <QStringList>
#include <deque>
#include <memory>

namespace {

// One catalog entry. autotext and regex are enumerated separately, each only when it is non-empty.
struct Item {
    QString autotext;
    QString regex;
    AutotextItemInfo info;
    // The character set used by modes 1 and 10 on either side.
    QString ownChars;
    // Counted up by NoteBadPostfix so tests can see that a bad postfix was reported.
    int badCount = 0;
};

// A catalog over plain items; its position test follows the documented
// table of left and right character modes.
class FakeCatalog : public IAutotextCatalog {
public:
    // A deque keeps references to earlier elements valid on push_back, so the Item& returned by
    // add and the handles pointing at items survive later adds.
    std::deque<Item> items;
    // Starts at 1 and is bumped by each add, so Generation differs after every change to the item
    // set.
    quint64 gen = 1;
    QString defaultLeft = QStringLiteral(" \t\r(");
    QString defaultRight = QStringLiteral(" \t\r.,;:!?)");

    Item& add(const QString& at, AutotextItemInfo info = {})
    {
        items.push_back({at, {}, info, {}});
        ++gen;
        return items.back();
    }
    Item& addRegEx(const QString& re)
    {
        AutotextItemInfo info;
        // Mode 12 on both sides makes CheckAutotextPosition accept any neighbours, so a regex item
        // is never held back by position.
        info.LeftMode = 12;
        info.RightMode = 12;
        items.push_back({{}, re, info, {}});
        ++gen;
        return items.back();
    }

    quint64 Generation() const override { return gen; }
    void EnumerateAutotexts(const std::function<void(const QString&, ItemHandle)>& fn) const override
    {
        for (auto& i : items)
            if (!i.autotext.isEmpty())
                for (auto& part : i.autotext.split(QLatin1Char('|'), Qt::SkipEmptyParts))
                    fn(part, ItemHandle::of(&i));
    }
    void EnumerateRegExes(const std::function<void(const QString&, ItemHandle)>& fn) const override
    {
        for (auto& i : items)
            if (!i.regex.isEmpty())
                fn(i.regex, ItemHandle::of(&i));
    }
    // Returns a copy, so the recognizer sees flags as they are at the time of the call.
    AutotextItemInfo ItemInfo(ItemHandle item) const override { return item.as<Item>()->info; }

    // Maps a mode number to its allowed characters; any mode not listed gives an empty set, which
    // occurs never matches.
    QString setOf(const Item& it, int mode, bool left) const
    {
        switch (mode) {
        case 1: case 10: return it.ownChars;
        case 2: return left ? defaultLeft : defaultRight;
        case 3: return QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
        case 4: return QStringLiteral("0123456789");
        case 5: return QStringLiteral("\r\n");
        case 6: return QStringLiteral("\t");
        case 7: return QStringLiteral(" ");
        case 8: return QStringLiteral(".");
        case 9: return QStringLiteral(",");
        default: return {};
        }
    }
    // An empty neighbour (nothing typed before or after) never occurs, so set-based modes fail at
    // the edges of the text.
    static bool occurs(const QString& c, const QString& set) { return !c.isEmpty() && set.contains(c); }

    bool CheckAutotextPosition(ItemHandle item, const QString&, const QString& prev, const QString& next,
                               bool& bad) const override
    {
        const Item& it = *item.as<Item>();
        bad = false;
        // Left mode 0 is handled like 1, which accepts any preceding character.
        const int lm = it.info.LeftMode == 0 ? 1 : it.info.LeftMode;
        bool left;
        switch (lm) {
        case 1: case 11: case 12: left = true; break;
        // Mode 2 accepts a blank or any of the default left characters.
        case 2: left = prev == QStringLiteral(" ") || occurs(prev, defaultLeft); break;
        default: left = occurs(prev, setOf(it, lm, true));
        }
        if (!left)
            return false;
        const int rm = it.info.RightMode;
        bool right;
        switch (rm) {
        // Right modes 0 and 11 need a blank to follow; mode 1 needs anything but a blank.
        case 0: case 11: right = next == QStringLiteral(" "); break;
        case 1: right = next != QStringLiteral(" "); break;
        // Right modes 12 and above accept any following character, or none; the others look it up
        // in setOf.
        default: right = rm >= 12 || occurs(next, setOf(it, rm, false));
        }
        // A miss is only reported as bad when left mode 2 passed and the right side is set-based.
        // For "dot" with modes 2/8 typed as " dot ", prev " " passes, next " " is not ".", so bad
        // is set and false is returned.
        if (!right && lm == 2 && rm != 0 && rm != 11)
            bad = true;
        return right;
    }
    void SetSkipAutotext(ItemHandle item, bool skip) override { item.as<Item>()->info.SkipAutotext = skip; }
    void NoteBadPostfix(ItemHandle item, const QString&) override { ++item.as<Item>()->badCount; }
};

struct Recogniser : ::testing::Test {
    FakeCatalog cat;
    AutotextRecognizer rec{&cat};
    std::vector<AutotextMatch> matches;
    void SetUp() override
    {
        rec.SetOnMatch([this](const AutotextMatch& m) { matches.push_back(m); });
    }
    // Types the text; returns the number of matches it produced.
    int type(const QString& text)
    {
        const size_t before = matches.size();
        for (QChar c : text)
            rec.TypeChar(c);
        // Counts only the matches appended during this call.
        return int(matches.size() - before);
    }
    AutotextItemInfo modes(int l, int r)
    {
        AutotextItemInfo i;
        i.LeftMode = l;
        i.RightMode = r;
        return i;
    }
};

TEST_F(Recogniser, ClosingCharacterExpandsAndIsRetyped)
{
    Item& sig = cat.add(QStringLiteral("sig"));
    EXPECT_EQ(type(QStringLiteral("hello sig")), 0);
    EXPECT_EQ(type(QStringLiteral(" ")), 1);
    const auto& m = matches.back();
    EXPECT_EQ(m.Item.as<Item>(), &sig);
    EXPECT_EQ(m.TypedText, QStringLiteral("sig"));
    EXPECT_EQ(m.Backspaces, 4); // the autotext and the closing blank
    EXPECT_EQ(m.Suffix, QStringLiteral(" "));
    EXPECT_FALSE(m.CapitalizeFirst || m.AllUpperCase);
    // The start of the typed text counts as a blank; a letter before does not.
    rec.Reset();
    EXPECT_EQ(type(QStringLiteral("sig.")), 1);
    EXPECT_EQ(type(QStringLiteral("xsig ")), 0);
}

TEST_F(Recogniser, LeftAndRightModes)
{
    struct Case {
        int left, right;
        const char* typed;
        int expected;
    } cases[] = {
        {1, 2, "xsig ", 1},   // left always true
        {3, 2, "xsig ", 1},   // letter before
        {3, 2, " sig ", 0},
        {4, 2, "7sig ", 1},   // digit before
        {8, 2, ".sig ", 1},
        {2, 3, " sigx", 1},   // closed by a letter
        {2, 4, " sig ", 0},
        {2, 4, " sig5", 1},
        {2, 7, " sig.", 0},
        {2, 9, " sig,", 1},
        {2, 5, " sig\r", 1},  // Enter closes
        {2, 6, " sig\t", 1},
        {11, 11, "xsig ", 1}, // refine: any left, blank right
        {2, 12, " sig", 1},   // expands at once, no closing character
        {2, 1, " sig", 1},    // "all": no closing character needed either
        {2, 1, "xsig", 0},
    };
    for (const auto& c : cases) {
        // A fresh catalog and recognizer for each case, so no typing or state carries over between
        // rows.
        FakeCatalog local;
        local.add(QStringLiteral("sig"), modes(c.left, c.right));
        AutotextRecognizer r(&local);
        int n = 0;
        r.SetOnMatch([&n](const AutotextMatch&) { ++n; });
        for (QChar ch : QString::fromLatin1(c.typed))
            r.TypeChar(ch);
        EXPECT_EQ(n, c.expected) << c.left << "/" << c.right << " '" << c.typed << "'";
    }
}

TEST_F(Recogniser, ImmediateModeDeletesOnlyTheAutotextAndOwnCharsWork)
{
    cat.add(QStringLiteral("btw"), modes(2, 12));
    Item& own = cat.add(QStringLiteral("mm"), modes(10, 10));
    own.ownChars = QStringLiteral("#");
    EXPECT_EQ(type(QStringLiteral("so btw")), 1);
    EXPECT_EQ(matches.back().Backspaces, 3);
    EXPECT_TRUE(matches.back().Suffix.isEmpty());
    // Mode 10 on both sides uses ownChars "#", so a blank on either side rejects it.
    EXPECT_EQ(type(QStringLiteral(" #mm ")), 0); // neither side is '#'
    EXPECT_EQ(type(QStringLiteral("#mm#")), 1);
    EXPECT_EQ(matches.back().Item.as<Item>(), &own);
}

TEST_F(Recogniser, RemoveCharReplaceAndBadPostfix)
{
    AutotextItemInfo info;
    // The closing character is deleted and not retyped: 4 for "addr" plus 1 for the blank gives 5,
    // with an empty suffix.
    info.RemoveExecChar = true;
    cat.add(QStringLiteral("addr"), info);
    AutotextItemInfo keep;
    // With ReplaceAutotext off the typed "kp" stays and only the closing character is removed.
    keep.ReplaceAutotext = false;
    cat.add(QStringLiteral("kp"), keep);
    Item& strict = cat.add(QStringLiteral("dot"), modes(2, 8));

    EXPECT_EQ(type(QStringLiteral("addr ")), 1);
    EXPECT_EQ(matches.back().Backspaces, 5);
    EXPECT_TRUE(matches.back().Suffix.isEmpty());

    EXPECT_EQ(type(QStringLiteral("kp,")), 1);
    EXPECT_EQ(matches.back().Backspaces, 1); // only the closing character goes
    EXPECT_EQ(matches.back().Suffix, QStringLiteral(","));

    EXPECT_EQ(type(QStringLiteral(" dot ")), 0);
    // The failed right check under left mode 2 produces no match but one bad postfix report.
    EXPECT_EQ(strict.badCount, 1);
}

TEST_F(Recogniser, CaseRules)
{
    AutotextItemInfo cs;
    cs.CaseSensitive = true;
    Item& exact = cat.add(QStringLiteral("Mfg"), cs);
    cat.add(QStringLiteral("brb"));

    EXPECT_EQ(type(QStringLiteral("mfg ")), 0);
    EXPECT_EQ(type(QStringLiteral("Mfg ")), 1);
    EXPECT_EQ(matches.back().Item.as<Item>(), &exact);
    EXPECT_FALSE(matches.back().CapitalizeFirst);

    EXPECT_EQ(type(QStringLiteral("Brb ")), 1);
    EXPECT_TRUE(matches.back().CapitalizeFirst);
    EXPECT_EQ(type(QStringLiteral("BRB ")), 1);
    EXPECT_TRUE(matches.back().AllUpperCase);
}

TEST_F(Recogniser, SkipOnceUnlessImmune)
{
    Item& a = cat.add(QStringLiteral("zz"));
    a.info.SkipAutotext = true;
    Item& b = cat.add(QStringLiteral("yy"));
    b.info.SkipAutotext = true;
    // Imune lets the item fire even though its skip flag is set.
    b.info.Imune = true;
    EXPECT_EQ(type(QStringLiteral("zz ")), 0);
    // The skipped first use cleared the flag through SetSkipAutotext, so the next use fires.
    EXPECT_FALSE(a.info.SkipAutotext);
    EXPECT_EQ(type(QStringLiteral("zz ")), 1);
    EXPECT_EQ(type(QStringLiteral("yy ")), 1);
}

TEST_F(Recogniser, BufferEditsAndResets)
{
    cat.add(QStringLiteral("sig"));
    Item& longer = cat.add(QStringLiteral("xsig"), modes(1, 2));
    // The two backspaces remove "gi" from "sgi", leaving "s", so the buffer then reads "sig ".
    EXPECT_EQ(type(QStringLiteral("sgi\b\big ")), 1); // corrected by Backspace
    EXPECT_EQ(type(QStringLiteral("si")), 0);
    rec.Reset(); // a click: "g " no longer follows "si"
    EXPECT_EQ(type(QStringLiteral("g ")), 0);
    // The control character between "s" and "ig" breaks the word, so no match follows.
    EXPECT_EQ(type(QStringLiteral("s\x01ig ")), 0); // Ctrl+A between
    EXPECT_EQ(type(QStringLiteral("axsig ")), 1);
    EXPECT_EQ(matches.back().Item.as<Item>(), &longer); // the longest autotext wins
    // Two items under one text are both offered.
    Item& other = cat.add(QStringLiteral("sig"));
    EXPECT_EQ(type(QStringLiteral(" sig ")), 1);
    EXPECT_EQ(matches.back().Items.size(), 2u);
    EXPECT_EQ(matches.back().Items.back().as<Item>(), &other);
    // A long run of text without autotexts keeps working past the buffer size.
    EXPECT_EQ(type(QString(300, QLatin1Char('q')) + QStringLiteral(" sig ")), 1);
}

TEST_F(Recogniser, RegularExpressionsMatchUpToTheLastCharacter)
{
    Item& kg = cat.addRegEx(QStringLiteral("\\d+kg"));
    // Nested quantifiers backtrack heavily on a long run of 'a' with no 'b'; the final check
    // expects 60 of them followed by "c" to give no match under the limits set below.
    cat.addRegEx(QStringLiteral("(a+)+b")); // runs away on long runs of a
    cat.addRegEx(QStringLiteral("[")); // does not compile: ignored
    rec.SetRegExLimits(10000, 100);
    // "12k" is not yet a match; an expression only counts once it matches up to the last typed
    // character.
    EXPECT_EQ(type(QStringLiteral("weight 12k")), 0);
    EXPECT_EQ(type(QStringLiteral("g")), 1);
    EXPECT_EQ(matches.back().Item.as<Item>(), &kg);
    EXPECT_EQ(matches.back().TypedText, QStringLiteral("12kg"));
    EXPECT_EQ(matches.back().Backspaces, 4);
    EXPECT_TRUE(matches.back().IsRegEx);
    // Only two of the three expressions compiled.
    EXPECT_EQ(rec.RegExCount(), 2);
    EXPECT_EQ(type(QString(60, QLatin1Char('a')) + QStringLiteral("c")), 0);
}

// Only expressions that can match the typed text are run; which one
// matches must be exactly what trying every expression in order gives. The
// reference here runs every expression on the typed text after each key.
TEST_F(Recogniser, SkippingExpressionsNeverChangesWhichOneMatches)
{
    // Order matters: the first expression in the list that matches wins, as in the reference loop.
    const QStringList expressions = {
        QStringLiteral("yz\\d+"),            // required last "z" is not the last character
        QStringLiteral("(?i)kg"),             // caseless: "KG", Kelvin sign
        QStringLiteral("(?i)stra\u00dfe!"),   // caseless sharp s: U+1E9E
        QStringLiteral("(?i)x\\d*\u03c3"),     // caseless sigma has three forms
        QStringLiteral("(?<=#)\\w+;"),        // required character before the match
        QStringLiteral("a\\Kb!"),             // match starts after a required character
        QStringLiteral("^mail$"),             // line start, no fixed first character
        QStringLiteral("foo|bar"),            // no single required character
        QStringLiteral("\\x{1F600}!"),        // a character of two code units
        QStringLiteral("(?i)\u00c4rger\\."),  // caseless non-ASCII first character
        QStringLiteral("[0-9]+\u20ac"),       // required last character only
        QStringLiteral("\\d{2}kg"),           // overlaps "(?i)kg": order decides
        QStringLiteral("(?i)hello"),
    };
    const QStringList typedTexts = {
        QStringLiteral("yz1 yz22 YZ3 y z4"),
        QStringLiteral("5KG 7\u212ag 12kg 3kG"),
        QStringLiteral("STRA\u1e9eE! strasse! Stra\u00dfe!"),
        QStringLiteral("x12\u03a3 x\u03c2 X7\u03c3"),
        QStringLiteral("#tag; tag; ##x;"),
        QStringLiteral("ab! b! aab!"),
        QStringLiteral("mail\rsome mail\rmail"),
        QStringLiteral("xfoo bar ba"),
        QStringLiteral("\U0001F600! \U0001F601!"),
        QStringLiteral("\u00e4RGER. \u00c4rger. arger."),
        QStringLiteral("12\u20ac 3 \u20ac"),
        QStringLiteral("HELLO hElLo help"),
        QStringLiteral("plain prose without any of them."),
    };

    // Each compiled pattern is owned by a unique_ptr with pcre2_code_free_16 as its deleter.
    std::vector<std::unique_ptr<pcre2_code_16, decltype(&pcre2_code_free_16)>> codes;
    std::vector<Item*> items;
    for (const QString& re : expressions) {
        items.push_back(&cat.addRegEx(re));
        int err = 0;
        PCRE2_SIZE off = 0;
        // ENDANCHORED forces any match to end at the end of the subject, MULTILINE lets ^ and $
        // act at line breaks, and UTF treats surrogate pairs as one character.
        codes.emplace_back(pcre2_compile_16(reinterpret_cast<PCRE2_SPTR16>(re.utf16()), re.size(),
                                            PCRE2_UTF | PCRE2_MULTILINE | PCRE2_ENDANCHORED, &err,
                                            &off, nullptr),
                           &pcre2_code_free_16);
        ASSERT_NE(codes.back(), nullptr) << re.toStdString();
    }
    // One ovector pair is enough because only the overall match span is read.
    pcre2_match_data_16* md = pcre2_match_data_create_16(1, nullptr);

    for (const QString& text : typedTexts) {
        SCOPED_TRACE(text.toStdString());
        rec.Reset();
        matches.clear();
        std::vector<std::pair<Item*, QString>> expected;
        QString typed;
        for (QChar c : text) {
            typed += c;
            for (size_t i = 0; i < codes.size(); ++i) {
                const int rc = pcre2_match_16(codes[i].get(), reinterpret_cast<PCRE2_SPTR16>(typed.utf16()),
                                              typed.size(), 0, 0, md, nullptr);
                const PCRE2_SIZE* ov = pcre2_get_ovector_pointer_16(md);
                // Only a non-empty match ending at the last typed character counts; the first
                // expression in order that gives one wins.
                if (rc > 0 && ov[1] == PCRE2_SIZE(typed.size()) && ov[0] < ov[1]) {
                    expected.emplace_back(items[i], typed.mid(qsizetype(ov[0])));
                    // Clearing the typed text makes the next search start after the match.
                    typed.clear();
                    break;
                }
            }
            rec.TypeChar(c);
        }
        std::vector<std::pair<Item*, QString>> got;
        for (const AutotextMatch& m : matches)
            got.emplace_back(m.Item.as<Item>(), m.TypedText);
        EXPECT_EQ(got, expected);
        // Every text except the last must give at least one expected match, so the comparison is
        // never trivially between two empty lists.
        EXPECT_FALSE(expected.empty() && text != typedTexts.back());
    }
    pcre2_match_data_free_16(md);
}

} // namespace
