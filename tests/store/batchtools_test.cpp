// The batch tools over an in-memory phrase tree: text changes by field and
// operation, which items a selection reaches, rights checked before every
// change, cancelling, and deleting phrases by length.
#include "tools_fixture.h"

#include "store/PhraseRoot.h"
#include "store/Phrase.h"
#include "store/tools/BatchTools.h"
#include "tests/fuzz/PhraseFileInput.h"

#include <gtest/gtest.h>
#include <memory>

using namespace batchtools;

namespace {

// Adds two helpers to the tree fixture: one builds a phrase read from file data, the other lists a
// folder's direct children.
class BatchTools : public ToolsFixture {
protected:
    // A phrase read from a file that leaves its view mode out, moved into `f`.
    Phrase* readWithoutViewMode(ContainerNode* f, const QString& desc, const QString& text)
    {
        // A separate file node under main reads an XML document with base64-encoded description
        // and text and no view-mode element. Its only phrase is then moved to the end of f, while
        // the read file itself stays in the tree.
        auto* other = static_cast<PhraseFile*>(main->Add(NodeType::File, QStringLiteral("read"), QString(), false));
        other->ReadFromBytes(phrasefileinput::utf16(
            QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<phrases>\r\n<phrase><description>%1"
                           "</description><text>%2</text></phrase>\r\n</phrases>\r\n")
                .arg(XMLEncodeBase64String(desc), XMLEncodeBase64String(text))
                .toUtf8()));
        auto* p = static_cast<Phrase*>(other->FirstChild());
        EXPECT_TRUE(f->MoveAfter(f->LastChild(), p));
        return p;
    }
    static QStringList descriptions(ContainerNode* f)
    {
        QStringList r;
        // Walks only f's direct children in order through NextData; nested folders are not
        // entered.
        for (DataNode* c = f->FirstChild(); c; c = c->NextData()) r << c->Description();
        return r;
    }
};

// Stops the job after `stopAfter` units.
struct StopAfter : IBatchProgress {
    // The number of units after which Step asks the job to stop.
    int stopAfter;
    // Stays -1 until Start records the total units the job announced.
    int started = -1;
    explicit StopAfter(int n) : stopAfter(n) {}
    void Start(int total) override { started = total; }
    // Returning false once done reaches stopAfter is what the job treats as a cancel.
    bool Step(int done, int) override { return done < stopAfter; }
};

} // namespace

TEST_F(BatchTools, TextOperationsByField)
{
    struct Case {
        const char* name;
        TextParams params;
        const char* desc;
        const char* text;
        const char* autotext;
        const char* expected; // the field's value afterwards
    };
    // P builds the params for every operation but Replace: the field, an optional text to insert
    // and a character count.
    const auto P = [](TextOp op, Field f, const char* text = "", int count = 0) {
        TextParams p;
        p.op = op;
        p.field = f;
        p.text = QString::fromUtf8(text);
        p.count = count;
        return p;
    };
    // R builds a Replace over one field with the case and whole-word switches.
    const auto R = [](const char* find, const char* by, bool cs, bool word, Field f) {
        TextParams p;
        p.op = TextOp::Replace;
        p.field = f;
        p.find = QString::fromUtf8(find);
        p.text = QString::fromUtf8(by);
        p.caseSensitive = cs;
        p.wholeWord = word;
        return p;
    };
    // Autotext entries are split at '|' and treated one by one. Deleting the last 2 of abcd|xyz
    // leaves ab|x, and deleting the first 2 of ab|xyz empties ab, which is dropped, leaving z.
    // Whole-word replace skips cat_x but takes (cat). Replacing a with aa in a-a gives aa-aa, so
    // replaced text is not searched again.
    const Case cases[] = {
        {"upper-case each autotext", P(TextOp::Upper, Field::Autotext), "d", "", "ab|cd", "AB|CD"},
        {"first letter up", P(TextOp::FirstUpper, Field::Description), "hello world", "", "", "Hello world"},
        {"first letter down", P(TextOp::FirstLower, Field::Autotext), "d", "", "Ab|Cd", "ab|cd"},
        {"lower text", P(TextOp::Lower, Field::Text), "d", "MiXeD", "", "mixed"},
        {"trim left text", P(TextOp::TrimLeft, Field::Text), "d", " \t x ", "", "x "},
        {"trim right text", P(TextOp::TrimRight, Field::Text), "d", " x \t", "", " x"},
        {"delete last 5 of a shorter text: unchanged", P(TextOp::DeleteLast, Field::Description, "", 5), "abc",
         "", "", "abc"},
        {"delete first 5 of a shorter text: empty", P(TextOp::DeleteFirst, Field::Text, "", 5), "d", "abc", "",
         ""},
        {"delete last 2 of each autotext", P(TextOp::DeleteLast, Field::Autotext, "", 2), "d", "", "abcd|xyz",
         "ab|x"},
        {"entries emptied by a delete go", P(TextOp::DeleteFirst, Field::Autotext, "", 2), "d", "", "ab|xyz", "z"},
        {"insert before each autotext", P(TextOp::InsertBefore, Field::Autotext, ";"), "d", "", "a|b", ";a|;b"},
        {"insert into no autotext leaves it", P(TextOp::InsertAfter, Field::Autotext, "new"), "d", "", "", ""},
        // Descriptions are stored trimmed.
        {"appended blanks are trimmed", P(TextOp::InsertAfter, Field::Description, "! "), "hi", "", "", "hi!"},
        {"clear autotext", P(TextOp::Clear, Field::Autotext), "d", "", "a|b", ""},
        {"replace ignoring case", R("cat", "dog", false, false, Field::Text), "d", "Cat concat CAT", "",
         "dog condog dog"},
        {"replace with case", R("cat", "dog", true, false, Field::Text), "d", "Cat concat CAT", "",
         "Cat condog CAT"},
        {"replace whole words", R("cat", "dog", false, true, Field::Text), "d", "cat concat cat_x (cat)", "",
         "dog concat cat_x (dog)"},
        {"replace in descriptions", R("old", "new", false, false, Field::Description), "old name", "", "",
         "new name"},
        {"replace inside autotexts", R("x", "y", true, false, Field::Autotext), "d", "", "ax|xb", "ay|yb"},
        {"replacement containing the search", R("a", "aa", true, false, Field::Text), "d", "a-a", "", "aa-aa"},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh folder and phrase and deletes them at the end, so no case sees
        // another's items.
        Folder* f = folder(file, QStringLiteral("f"));
        Phrase* p = phrase(f, QString::fromUtf8(c.desc), QString::fromUtf8(c.text), QString::fromUtf8(c.autotext));
        // Only p is selected, without recursion; the phrase is plain and changeable, so skipped
        // must stay 0.
        const Report r = MakeTextJob({p}, false, c.params)->Run();
        // Picks the field the case changed; the text is compared through PlainText.
        QString got = c.params.field == Field::Description ? p->Description()
                      : c.params.field == Field::Text      ? p->PlainText()
                                                           : p->Autotext();
        EXPECT_EQ(got, QString::fromUtf8(c.expected)) << c.name;
        EXPECT_EQ(r.skipped, 0) << c.name;
        f->Delete(false);
    }
}

TEST_F(BatchTools, ReplaceCountsOccurrencesAndLeavesRichPhrasesAlone)
{
    Folder* f = folder(file, QStringLiteral("f"));
    phrase(f, QStringLiteral("a"), QStringLiteral("one two one"));
    phrase(f, QStringLiteral("b"), QStringLiteral("none"));
    Phrase* rich = phrase(f, QStringLiteral("c"));
    // The rich phrase's plain text also reads one, so it would match; it must stay as it is in
    // both its plain and its stored rich text.
    rich->SetData(QStringLiteral("one"), QStringLiteral("{\\rtf1 one}"), QString(), nullptr, nullptr, QString(),
                  QString(), QString());
    TextParams p;
    p.op = TextOp::Replace;
    p.field = Field::Text;
    p.find = QStringLiteral("one");
    p.text = QStringLiteral("1");
    p.wholeWord = true;
    // Whole-word search: one two one gives 2 replacements in one changed phrase, none holds no
    // whole word one, and the rich phrase adds to neither count.
    const Report r = MakeTextJob({f}, false, p)->Run();
    EXPECT_EQ(r.changed, 1);
    EXPECT_EQ(r.replacements, 2);
    EXPECT_EQ(rich->PlainText(), QStringLiteral("one"));
    EXPECT_EQ(rich->StoredRichText(), QStringLiteral("{\\rtf1 one}"));
}

// The text tools change the text of phrases that hold plain text, also one
// whose file left its view mode out (read as rich text); a formatted phrase
// they would change stays as it is and is counted as skipped and formatted.
TEST_F(BatchTools, TextToolsChangePlainPhrasesAndCountFormattedOnesAsSkipped)
{
    const auto text = [](TextOp op, const char* find, const char* by) {
        TextParams p;
        p.op = op;
        p.field = Field::Text;
        p.find = QString::fromLatin1(find);
        p.text = QString::fromLatin1(by);
        return p;
    };
    const struct {
        const char* name;
        std::function<std::unique_ptr<BatchJob>(Folder*)> job;
        const char* plainAfter; // the plain phrase's text after the run
    } cases[] = {
        {"replace", [&](Folder* f) { return MakeTextJob({f}, false, text(TextOp::Replace, "alpha", "beta")); },
         "beta one"},
        {"upper case", [&](Folder* f) { return MakeTextJob({f}, false, text(TextOp::Upper, "", "")); }, "ALPHA ONE"},
        {"insert after", [&](Folder* f) { return MakeTextJob({f}, false, text(TextOp::InsertAfter, "", "!")); },
         "alpha one!"},
        {"generate from the description",
         [](Folder* f) {
             GenerateParams g;
             g.target = Field::Text;
             g.source = Field::Description;
             g.eachWord = false;
             return MakeGenerateJob({f}, false, g);
         },
         "p1"},
    };
    // The bold phrase stores this RTF, which must come through every tool unchanged.
    const QString rtf = QStringLiteral("{\\rtf1 {\\b alpha three}}");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Folder* f = folder(file, QStringLiteral("f"));
        Phrase* plain = phrase(f, QStringLiteral("p1"), QStringLiteral("alpha one"));
        Phrase* noMode = readWithoutViewMode(f, QStringLiteral("p2"), QStringLiteral("alpha two"));
        // The phrase read without a view mode reports mode 1 yet holds plain text, so the tools
        // must change it just like the plain one.
        ASSERT_EQ(noMode->ViewMode(), 1) << "read as rich text";
        Phrase* bold = phrase(f, QStringLiteral("p3"));
        bold->SetData(QStringLiteral("alpha three"), rtf, QString(), nullptr, nullptr, QString(), QString(), QString());
        // changed 2 is the plain phrase and the one read without a view mode. The bold phrase is
        // the one skipped and the one formatted, and folder f adds to none of the three counts.
        const Report r = c.job(f)->Run();
        EXPECT_EQ(r.changed, 2);
        EXPECT_EQ(r.skipped, 1);
        EXPECT_EQ(r.formatted, 1);
        EXPECT_EQ(plain->PlainText(), QString::fromLatin1(c.plainAfter));
        // Only the fact of a change is checked, since each tool gives a different result.
        EXPECT_NE(noMode->PlainText(), QStringLiteral("alpha two"));
        EXPECT_EQ(bold->PlainText(), QStringLiteral("alpha three"));
        EXPECT_EQ(bold->StoredRichText(), rtf);
        f->Delete(false);
    }
    // A formatted phrase the tool would not change is not counted.
    Folder* f = folder(file, QStringLiteral("f"));
    phrase(f, QStringLiteral("p"))->SetData(QStringLiteral("alpha"), rtf, QString(), nullptr, nullptr, QString(),
                                            QString(), QString());
    // zzz appears nowhere, so the tool would not change the rich phrase, and it must not be
    // counted as skipped or formatted.
    const Report r = MakeTextJob({f}, false, text(TextOp::Replace, "zzz", "y"))->Run();
    EXPECT_EQ(r.skipped + r.formatted + r.changed, 0);
}

TEST_F(BatchTools, SelectionReachesChildrenAndWithRecursionTheWholeSubtree)
{
    Folder* top = folder(file, QStringLiteral("top"));
    phrase(top, QStringLiteral("p1"));
    Folder* sub = folder(top, QStringLiteral("sub"));
    Phrase* deep = phrase(sub, QStringLiteral("p2"));
    file->InsertNew(top->LastChild(), NodeType::Separator, QStringLiteral("-"), QString(), false);
    // With the field left at its default, the description is the field changed, as the
    // expectations below show.
    TextParams up;
    up.op = TextOp::Upper;

    // Without recursion a selected folder's own items change, a sub-folder only as an item.
    MakeTextJob({top}, false, up)->Run();
    EXPECT_EQ(descriptions(top), (QStringList{"P1", "SUB"}));
    EXPECT_EQ(top->Description(), QStringLiteral("TOP"));
    EXPECT_EQ(deep->Description(), QStringLiteral("p2"));

    // With it everything below; a folder selected twice is treated once.
    TextParams add;
    add.op = TextOp::InsertAfter;
    add.text = QStringLiteral("+");
    // top and sub are both selected, and sub also lies inside top. changed 4 counts top, p1, sub
    // and p2 once each, so SUB+ and p2+ get a single + each.
    const Report r = MakeTextJob({top, sub}, true, add)->Run();
    EXPECT_EQ(deep->Description(), QStringLiteral("p2+"));
    EXPECT_EQ(sub->Description(), QStringLiteral("SUB+"));
    EXPECT_EQ(r.changed, 4);

    // Clearing and deleting characters never touch the folders themselves.
    TextParams clear;
    clear.op = TextOp::DeleteFirst;
    clear.count = 1;
    // With recursion p2+ loses its first character while top keeps TOP+.
    MakeTextJob({top}, true, clear)->Run();
    EXPECT_EQ(top->Description(), QStringLiteral("TOP+"));
    EXPECT_EQ(deep->Description(), QStringLiteral("2+"));
}

TEST_F(BatchTools, RefusedItemsAreSkippedAndCounted)
{
    Folder* open = folder(file, QStringLiteral("open"));
    Phrase* mine = phrase(open, QStringLiteral("mine"), QStringLiteral("x"));
    Folder* locked = folder(open, QStringLiteral("locked"));
    Phrase* theirs1 = phrase(locked, QStringLiteral("theirs1"), QStringLiteral("x"));
    Phrase* theirs2 = phrase(locked, QStringLiteral("theirs2"), QStringLiteral("x"));
    // After lockForOthers the current user may neither change nor delete the folder or its items,
    // as the two checks below confirm.
    lockForOthers(locked);
    ASSERT_FALSE(MayChange(theirs1));
    ASSERT_FALSE(MayDelete(locked));

    TextParams up;
    up.op = TextOp::Upper;
    const Report r = MakeTextJob({open}, true, up)->Run();
    EXPECT_EQ(mine->Description(), QStringLiteral("MINE"));
    EXPECT_EQ(theirs1->Description(), QStringLiteral("theirs1"));
    EXPECT_EQ(locked->Description(), QStringLiteral("locked"));
    EXPECT_EQ(r.changed, 2); // "mine" and the selected folder
    EXPECT_EQ(r.skipped, 3); // two phrases and the locked folder itself

    LengthParams shortText;
    shortText.field = Field::Text;
    shortText.min = 5;
    // With min 5 and the length test left at its default, only mine is deleted, its text x being
    // one character long. The two locked phrases are counted as skipped, and locked keeps both.
    const Report d = MakeDeleteByLengthJob({open}, true, shortText)->Run();
    EXPECT_EQ(d.deleted, 1);
    EXPECT_EQ(d.skipped, 2);
    EXPECT_EQ(descriptions(open), QStringList{"locked"});
    EXPECT_EQ(locked->Count(), 2);
    (void)theirs2;
}

// Inserting into the autotexts changes the ones there are; an item without
// one (phrase, folder or variable) is left and counted as left.
TEST_F(BatchTools, InsertingChangesOnlyTheAutotextsThereAre)
{
    for (const TextOp op : {TextOp::InsertBefore, TextOp::InsertAfter}) {
        Folder* f = folder(file, QStringLiteral("f"));
        Phrase* with = phrase(f, QStringLiteral("with"), QStringLiteral("t"), QStringLiteral("a|b"));
        Phrase* without = phrase(f, QStringLiteral("without"), QStringLiteral("t"));
        Folder* sub = folder(f, QStringLiteral("sub"));
        // The variable sits in sub and has no autotext, so with recursion it is one more item left
        // as it was.
        sub->InsertNew(nullptr, NodeType::Variable, QStringLiteral("var"), QString(), false);
        TextParams p;
        p.op = op;
        p.field = Field::Autotext;
        p.text = QStringLiteral("zz");
        // Only with receives the text, entry by entry: a|b becomes zza|zzb or azz|bzz.
        const Report r = MakeTextJob({f}, true, p)->Run();
        EXPECT_EQ(with->Autotext(), op == TextOp::InsertBefore ? QStringLiteral("zza|zzb") : QStringLiteral("azz|bzz"));
        EXPECT_EQ(without->Autotext(), QString());
        EXPECT_EQ(sub->Autotext(), QString());
        EXPECT_EQ(r.changed, 1);
        EXPECT_EQ(r.withoutAutotext, 4); // the phrase, the variable and both folders
        EXPECT_EQ(r.skipped, 0);
        QList<TriggerNode*> hits;
        // A search for zz finds nothing, so no item that had no autotext was given one.
        main->FindAutotext(QStringLiteral("zz"), &hits, true);
        EXPECT_TRUE(hits.isEmpty());
        f->Delete(false);
    }
}

// What the user may not read is not treated, counted or named: the text
// tools count the same with a hidden phrase holding the search text as
// without it, and a sort says nothing of the hidden folders it kept.
TEST_F(BatchTools, WhatTheUserMayNotReadIsNeitherChangedNorCounted)
{
    Folder* top = folder(file, QStringLiteral("top"));
    Phrase* mine = phrase(top, QStringLiteral("mine"), QStringLiteral("plain"));
    Folder* hidden = folder(top, QStringLiteral("hidden"));
    Folder* below = folder(hidden, QStringLiteral("below"));
    Phrase* secret = phrase(below, QStringLiteral("PV2 secret"), QStringLiteral("PV2 text"), QStringLiteral("pv2"));
    Folder* readOnly = folder(top, QStringLiteral("read only"));
    phrase(readOnly, QStringLiteral("b"));
    phrase(readOnly, QStringLiteral("a"));
    // Setting the hidden folder's permissions to another user name leaves the current user unable
    // to read the phrase below it.
    ASSERT_EQ(hidden->SetPermissions("ann", "", "", "", "", "", "", "", ""), ruOK);
    lockForOthers(readOnly);
    ASSERT_FALSE(secret->CheckCanRead());

    const auto replace = [](Field field, const char* find) {
        TextParams p;
        p.op = TextOp::Replace;
        p.field = field;
        p.find = QString::fromLatin1(find);
        p.text = QStringLiteral("guess");
        return p;
    };
    // For each field, text found only in the hidden phrase must give the same zero counts as text
    // found nowhere, so the counts reveal nothing.
    for (const Field field : {Field::Description, Field::Text, Field::Autotext})
        for (const char* find : {"PV2", "NOSUCH"}) {
            SCOPED_TRACE(find);
            const Report r = MakeTextJob({file}, true, replace(field, find))->Run();
            EXPECT_EQ(r.changed, 0);
            EXPECT_EQ(r.skipped, 0);
            EXPECT_EQ(r.replacements, 0);
        }
    TextParams up;
    up.op = TextOp::Upper;
    // Neither the hidden folder nor anything below it shows up in any count.
    const Report r = MakeTextJob({top}, true, up)->Run();
    EXPECT_EQ(r.changed, 2);  // "mine" and "top"
    EXPECT_EQ(r.skipped, 3); // the read-only folder and its two phrases
    EXPECT_EQ(secret->Description(), QStringLiteral("PV2 secret"));
    EXPECT_EQ(hidden->Description(), QStringLiteral("hidden"));
    LengthParams all;
    all.test = LengthTest::LongerThan;
    // The one deletable phrase is mine; the read-only folder's two phrases are skipped, and secret
    // stays in below.
    const Report d = MakeDeleteByLengthJob({top}, true, all)->Run();
    EXPECT_EQ(d.deleted, 1);
    EXPECT_EQ(d.skipped, 2);
    EXPECT_EQ(below->Count(), 1);
    (void)mine;

    // The sort keeps the order of the folder the user may read but not
    // change, and says so; the hidden one is not counted.
    EXPECT_EQ(top->Sort(0, true, 0, 0), 1);
    // Once the current user is the name the hidden folder was given, the same replace reaches the
    // secret phrase and changes it.
    main->SetUserName(QStringLiteral("ann"));
    EXPECT_EQ(MakeTextJob({file}, true, replace(Field::Text, "PV2"))->Run().changed, 1);
}

// Remove formatting counts the phrases that lost formatting; one that held
// plain text alone is only shown as plain from then on.
TEST_F(BatchTools, RemoveFormattingCountsWhatLostFormatting)
{
    Folder* f = folder(file, QStringLiteral("f"));
    Phrase* noMode = readWithoutViewMode(f, QStringLiteral("p1"), QStringLiteral("plain"));
    ASSERT_EQ(noMode->ViewMode(), 1);
    Phrase* bold = phrase(f, QStringLiteral("p2"));
    bold->SetData(QStringLiteral("bold"), QStringLiteral("{\\rtf1 {\\b bold}}"), QString(), nullptr, nullptr,
                  QString(), QString(), QString());
    phrase(f, QStringLiteral("p3"), QStringLiteral("plain too"))->SetViewMode(0);
    // Only bold had stored formatting to lose, so changed is 1; noMode is just set to view mode 0,
    // and p3 was plain already.
    const Report r = MakeRemoveFormattingJob({f}, false)->Run();
    EXPECT_EQ(r.changed, 1);
    EXPECT_EQ(noMode->ViewMode(), 0);
    EXPECT_EQ(noMode->PlainText(), QStringLiteral("plain"));
    EXPECT_EQ(bold->StoredRichText(), QString());
    EXPECT_EQ(bold->PlainText(), QStringLiteral("bold"));
}

TEST_F(BatchTools, CancelKeepsTheChangesMadeSoFar)
{
    Folder* f = folder(file, QStringLiteral("f"));
    for (int i = 0; i < 10; ++i) phrase(f, QStringLiteral("p%1").arg(i));
    TextParams up;
    up.op = TextOp::Upper;
    StopAfter stop(4);
    auto job = MakeTextJob({f}, false, up);
    // Slices of 3: the cancel comes in the second.
    EXPECT_TRUE(job->RunSlice(3, &stop));
    EXPECT_FALSE(job->RunSlice(3, &stop));
    const Report& r = job->Result();
    EXPECT_TRUE(r.cancelled);
    EXPECT_EQ(stop.started, 11); // the ten phrases and the folder
    EXPECT_EQ(r.done, 4);
    EXPECT_EQ(r.changed, 4);
    // The first four phrases are upper-cased and the fifth is not.
    EXPECT_EQ(descriptions(f).mid(0, 5), (QStringList{"P0", "P1", "P2", "P3", "p4"}));
    EXPECT_FALSE(job->RunSlice(3, &stop)); // a cancelled job does no more
    EXPECT_EQ(descriptions(f).at(4), QStringLiteral("p4"));
    // The job leaves main out of its updating state even though it stopped midway.
    EXPECT_FALSE(main->Updating());

    // A stop asked at the very last unit is no cancel.
    StopAfter atEnd(11);
    // Step is only false at done 11, the total, when no unit is left, so the stop does not count
    // as a cancel.
    EXPECT_FALSE(MakeTextJob({f}, false, up)->Run(&atEnd).cancelled);
}

TEST_F(BatchTools, DeleteByLength)
{
    struct Case {
        const char* name;
        LengthParams params;
        QStringList kept;
    };
    const auto L = [](LengthTest t, Field f, int min, int max) {
        LengthParams p;
        p.test = t;
        p.field = f;
        p.min = min;
        p.max = max;
        return p;
    };
    // Phrases: description, text, autotext.
    const char* rows[][3] = {{"a", "12345", "ab|abcd"}, {"bbbb", "1", ""}, {"cc", "123", "xyz"}};
    // In texts from 1 to 3, both bbbb (text 1) and cc (text 3) go, so the range includes both
    // ends. For autotexts shorter than 3, the entry ab in ab|abcd is enough to delete a. In the
    // range from 0 to 2, a, bbbb and rich go, since no autotext counts as length 0.
    const Case cases[] = {
        {"descriptions shorter than 2", L(LengthTest::ShorterThan, Field::Description, 2, 0), {"bbbb", "cc", "rich"}},
        {"texts longer than 3", L(LengthTest::LongerThan, Field::Text, 0, 3), {"bbbb", "cc", "rich"}},
        {"texts from 1 to 3", L(LengthTest::Between, Field::Text, 1, 3), {"a", "rich"}},
        {"no autotext counts as shorter", L(LengthTest::ShorterThan, Field::Autotext, 3, 0), {"cc"}},
        {"one long autotext is enough", L(LengthTest::LongerThan, Field::Autotext, 0, 3), {"bbbb", "cc", "rich"}},
        {"no autotext in a range from 0", L(LengthTest::Between, Field::Autotext, 0, 2), {"cc"}},
    };
    for (const Case& c : cases) {
        Folder* f = folder(file, QStringLiteral("f"));
        // Every case builds the same three phrases plus rich in a fresh folder, which is deleted
        // at the end.
        for (const auto& row : rows) phrase(f, row[0], row[1], row[2]);
        // A rich phrase never goes by its text.
        Phrase* rich = phrase(f, QStringLiteral("rich"));
        rich->SetData(QStringLiteral("x"), QStringLiteral("{\\rtf1 x}"), QString(), nullptr, nullptr, QString(),
                      QString(), QString());
        MakeDeleteByLengthJob({f}, false, c.params)->Run();
        EXPECT_EQ(descriptions(f), c.kept) << c.name;
        f->Delete(false);
    }
}

TEST_F(BatchTools, RemoveFormattingLeavesThePlainText)
{
    Folder* f = folder(file, QStringLiteral("f"));
    Phrase* html = phrase(f, QStringLiteral("html"));
    html->SetData(QStringLiteral("bold"), QString(), QStringLiteral("<b>bold</b>"), nullptr, nullptr, QString(),
                  QString(), QString());
    ASSERT_EQ(html->ViewMode(), 3);
    Phrase* plain = phrase(f, QStringLiteral("plain"), QStringLiteral("x"));
    Folder* sub = folder(f, QStringLiteral("sub"));
    Phrase* rich = phrase(sub, QStringLiteral("rich"));
    rich->SetData(QStringLiteral("r"), QStringLiteral("{\\rtf1 r}"), QString(), nullptr, nullptr, QString(),
                  QString(), QString());

    Report r = MakeRemoveFormattingJob({f}, false)->Run();
    EXPECT_EQ(r.changed, 1);
    EXPECT_EQ(html->StoredHTMLText(), QString());
    EXPECT_EQ(html->PlainText(), QStringLiteral("bold"));
    EXPECT_EQ(html->ViewMode(), 0);
    EXPECT_EQ(plain->PlainText(), QStringLiteral("x"));
    EXPECT_FALSE(rich->StoredRichText().isEmpty()) << "sub-folders only with recursion";
    r = MakeRemoveFormattingJob({f}, true)->Run();
    EXPECT_EQ(r.changed, 1);
    EXPECT_EQ(rich->StoredRichText(), QString());
}

TEST(GenerateField, Table)
{
    struct Case {
        Field target, source;
        int first, last;
        bool eachWord, append;
        const char *src, *current, *want;
    };
    // Row 1 takes the first 2 letters of each word: Lo + ip + do replaces old. Row 2 takes the
    // first 3 and the last 2 of the whole text: Lor + et. Row 3 finds only 2 characters left after
    // the first 4 of abcdef, fewer than 3, so it gives abcd.
    const Case cases[] = {
        {Field::Autotext, Field::Description, 2, 0, true, false, "Lorem ipsum dolet", "old", "Loipdo"},
        {Field::Autotext, Field::Description, 3, 2, false, false, "Lorem ipsum dolet", "", "Loret"},
        // The end part only when enough is left after the start part.
        {Field::Description, Field::Text, 4, 3, false, false, "abcdef", "x", "abcd"},
        {Field::Description, Field::Text, 0, 3, false, false, "abcdef", "x", "def"},
        // Appending: to the description as one text, to each autotext entry.
        {Field::Description, Field::Autotext, 2, 0, true, true, "ab cd", "Old ", "Old abcd"},
        {Field::Autotext, Field::Description, 1, 0, true, true, "ab cd", "x|y", "xac|yac"},
        {Field::Autotext, Field::Description, 1, 0, true, true, "ab cd", "", "ac"},
        // Nothing to take from, or nothing to take: the field stays.
        {Field::Autotext, Field::Description, 2, 0, true, false, "", "keep", "keep"},
        {Field::Autotext, Field::Description, 0, 0, true, false, "abc", "keep", "keep"},
        {Field::Autotext, Field::Autotext, 2, 0, true, false, "abc", "keep", "keep"},
    };
    for (const Case& c : cases) {
        GenerateParams p;
        p.target = c.target;
        p.source = c.source;
        p.first = c.first;
        p.last = c.last;
        p.eachWord = c.eachWord;
        p.append = c.append;
        // GenerateFieldValue works without a tree: the source text and the target's current value
        // go in, and the target's new value comes out.
        EXPECT_EQ(GenerateFieldValue(p, QString::fromUtf8(c.src), QString::fromUtf8(c.current)),
                  QString::fromUtf8(c.want))
            << c.src << " / " << c.current;
    }
}

TEST_F(BatchTools, GenerateTreatsTheSelectionAndSkipsRefusedItems)
{
    Folder* open = folder(file, QStringLiteral("open"));
    Phrase* a = phrase(open, QStringLiteral("Lorem ipsum"), QStringLiteral("text a"));
    Phrase* rich = phrase(open, QStringLiteral("Rich one"));
    rich->SetData(QStringLiteral("plain"), QStringLiteral("{\\rtf1 plain}"), QString(), nullptr, nullptr, QString(),
                  QString(), QString());
    rich->SetViewMode(1);
    Folder* locked = folder(file, QStringLiteral("locked"));
    Phrase* b = phrase(locked, QStringLiteral("Dolor sit"));

    GenerateParams p;
    p.target = Field::Autotext;
    p.source = Field::Description;
    p.first = 2;
    // first 2 with eachWord left at its default gives two letters per word, so Lorem ipsum becomes
    // Loip; the folder open gets op and is the third change.
    Report r = MakeGenerateJob({open}, false, p)->Run();
    EXPECT_EQ(a->Autotext(), QStringLiteral("Loip"));
    // The rich phrase also gets an autotext, since only its text is formatted.
    EXPECT_EQ(rich->Autotext(), QStringLiteral("Rion"));
    EXPECT_EQ(open->Autotext(), QStringLiteral("op"));
    EXPECT_EQ(r.changed, 3);

    // The plain text is generated only in plain phrases.
    p.target = Field::Text;
    MakeGenerateJob({open}, false, p)->Run();
    EXPECT_EQ(a->PlainText(), QStringLiteral("Loip"));
    // Given view mode 1, the rich phrase keeps its plain text, while a's text becomes Loip.
    EXPECT_EQ(rich->PlainText(), QStringLiteral("plain"));

    lockForOthers(locked);
    p.target = Field::Autotext;
    r = MakeGenerateJob({locked}, false, p)->Run();
    EXPECT_TRUE(b->Autotext().isEmpty());
    // Nothing in the locked folder changes; the 2 skipped are the folder and b.
    EXPECT_EQ(r.skipped, 2);
    EXPECT_EQ(r.changed, 0);
}

TEST_F(BatchTools, TextAdditionsGoToTheSelectedFoldersOnly)
{
    Folder* f1 = folder(file, QStringLiteral("one"));
    Folder* f2 = folder(file, QStringLiteral("two"));
    Phrase* p = phrase(f1, QStringLiteral("p"));
    Folder* locked = folder(file, QStringLiteral("locked"));
    lockForOthers(locked);
    // The selection mixes a phrase in with the folders. The phrase is not counted and the locked
    // folder is skipped, so changed counts f1 and f2.
    const Report r = MakeTextAdditionsJob({f1, p, f2, locked}, QStringLiteral("<"), QStringLiteral(">"))->Run();
    for (Folder* f : {f1, f2}) {
        EXPECT_EQ(f->LeftTextAdd(), QStringLiteral("<"));
        EXPECT_EQ(f->RightTextAdd(), QStringLiteral(">"));
    }
    EXPECT_TRUE(locked->LeftTextAdd().isEmpty());
    EXPECT_EQ(r.changed, 2);
    EXPECT_EQ(r.skipped, 1);
}
