// The expansion driver: macro texts against the stream of deliveries,
// pauses, key commands and actions they produce.
#include "tests/support/MacroFakes.h"
#include "engine/macro/MacroRunner.h"
#include "tests/support/TempDir.h"

#include <QDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace macro;
using namespace macrotest;

namespace {


} // namespace

TEST(MacroDriver, DeliveryStreams)
{
    struct Row {
        const char* text;
        quint8 mode;
        const char* suffix;
        QStringList events;
    };
    const Row rows[] = {
        // No command: one delivery, no pause; a CR suffix becomes CR LF.
        {"hello", 0, "\r", L({"paste:hello\r\n"})},
        {"a\nb\r\nc", 1, "", L({"type:a\rb\rc"})},
        // A value command joins the text around it in one delivery.
        {"x {#uppercase y} z", 1, "", L({"type:x Y z", "delivered:1000"})},
        // An action command: text before it, pause, keyboard released while it runs.
        // A keyword in no table is delivered as written (after what came before).
        {"a{#nosuch x}b", 0, "", L({"paste:a", "delivered:1000", "paste:{#nosuch x}", "paste:b", "delivered:1000"})},
        // Key commands get their options expanded.
        {"{#enter -count {#length ab}}", 1, "", L({"delivered:1000", "key:28x2", "delivered:1000"})},
        // A nested key command is the record's child, pressed while the outer key is held.
        {"{#SHIFT {#TAB}}", 1, "", L({"delivered:1000", "key:54(15)", "delivered:1000"})},
        {"{#alt {#shift {#tab -count 2}}}", 1, "", L({"delivered:1000", "key:56(54(15x2))", "delivered:1000"})},
        {"{#CTRL -chars {#lowercase V}}", 1, "", L({"delivered:1000", "key:29 v", "delivered:1000"})},
        // Escaped commands are text; the prefix stays for the delivery to drop.
        {"\\\\\\{#date}", 0, "", L({"paste:\\\\\\{#date}", "delivered:1000"})},
        // Unmatched "{#": the rest is delivered as it is.
        {"a {#uppercase b", 0, "", L({"paste:a {#uppercase b", "delivered:1000"})},
        {"{#balloon hi}x", 0, "", L({"balloon:hi", "paste:x", "delivered:1000"})},
        // pasteoptions switches to typing for the rest; the text before it is
        // delivered once, in the new mode.
        {"a\nb{#pasteoptions -method kbk -pastespeed 5}c\nd", 0, "",
         L({"type:a\r\nbc\rd@5", "delivered:1000"})},
        // Comments are removed; "\(*" keeps one; an unclosed "(*" stays.
        {"a(* note *)b \\(*c*) d (*e", 0, "", L({"paste:ab (*c*) d (*e"})},
    };
    for (const Row& row : rows) {
        Rig r;
        EXPECT_EQ(r.run(QString::fromUtf8(row.text), row.mode, QString::fromUtf8(row.suffix)), row.events)
            << row.text;
    }
}

TEST(MacroDriver, CollectedResults)
{
    Rig r;
    r.host.env.insert(QStringLiteral("X"), QStringLiteral("ex"));
    struct Row {
        const char* text;
        const char* result;
    };
    const Row rows[] = {
        {"a {#uppercase b{#lowercase C}} d", "a BC d"},
        {"{#loop <{#length abc}> -count 2}", "<3><3>"},
        {"{#loop x -count {#length abc}}", "xxx"},
        {"{#loop x -count 0}", ""},
        // Only a blank before "-count" is dropped; the body keeps its last character.
        {"{#loop ab-count 2}", "abab"},
        {"{#loop a{#length xy}-count 2}", "a2a2"},
        {"{#loop ab  -count 2}", "ab ab "},
        {"{#outputall \\\\\\{#uppercase q\\\\\\}}", "Q"},     // an escaped command becomes live in the result
        {"{#cond -if {#length ab} = 2 -then ok -else no}", "ok"},
        {"{#nosuch {#uppercase a}}", "{#nosuch {#uppercase a}}"},
        {"{#env %X%}", "ex"},
        {"(*kept in collect mode*)", "(*kept in collect mode*)"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(r.collect(QString::fromUtf8(row.text)), QString::fromUtf8(row.result)) << row.text;
}

TEST(MacroDriver, DataIsNotExpandedAgain)
{
    Rig r;
    r.host.clipboard = QStringLiteral("{#insertclipboard}{#uppercase x}");
    r.host.env.insert(QStringLiteral("M"), QStringLiteral("{#length abc}"));
    EXPECT_EQ(r.collect(QStringLiteral("[{#insertclipboard}]")), QStringLiteral("[{#insertclipboard}{#uppercase x}]"));
    // Data passed through another command stays data.
    EXPECT_EQ(r.collect(QStringLiteral("{#lowercase {#insertclipboard}}")),
              QStringLiteral("{#insertclipboard}{#uppercase x}"));
    EXPECT_EQ(r.collect(QStringLiteral("{#trim {#env %M%}}")), QStringLiteral("{#length abc}"));
    // Delivered as text in the insertion modes as well.
    EXPECT_EQ(r.run(QStringLiteral("{#insertclipboard}"), 0),
              L({"paste:{#insertclipboard}{#uppercase x}", "delivered:1000"}));
}

TEST(MacroDriver, DepthLimit)
{
    Rig r;
    // A phrase that inserts itself: nothing at the 21st level.
    r.host.add(NodePhrase, QStringLiteral("me"), QStringLiteral("x{#insert me}"));
    EXPECT_EQ(r.collect(QStringLiteral("{#insert me}")), QString(20, QLatin1Char('x')));
    // Options at the deepest level expand to nothing.
    EXPECT_EQ(r.collect(QStringLiteral("{#uppercase a}"), 20), QString());
    EXPECT_EQ(r.collect(QStringLiteral("{#uppercase a}"), 19), QStringLiteral("A"));
    // Direct insertion carries the level on, and stops at the limit.
    r.run(QStringLiteral("{#insert me}"), 0);
    EXPECT_EQ(r.sink.ev, L({"delivered:1000", "insert:x{#insert me}@1", "delivered:1000"}));
    Rig deep;
    deep.host.add(NodePhrase, QStringLiteral("me"), QStringLiteral("x"));
    QString out;
    deep.exp.ExecuteMacroText(20, QStringLiteral("{#insert me}"), 0, nullptr, {}, false, false, {}, {}, false, out);
    EXPECT_EQ(deep.sink.ev, L({"delivered:1000", "delivered:1000"}));
}

TEST(MacroDriver, InsertVariablesAndChoices)
{
    Rig r;
    FakeNode* v = r.host.add(NodeVariable, QStringLiteral("n"));
    v->val = 7;
    v->inc = 2;
    EXPECT_EQ(r.collect(QStringLiteral("{#insert n}/{#insert n}")), QStringLiteral("7/9"));
    r.host.add(NodePhrase, QStringLiteral("two"), QStringLiteral("A"));
    r.host.add(NodePhrase, QStringLiteral("two"), QStringLiteral("B"));
    EXPECT_EQ(r.collect(QStringLiteral("[{#insert two}]")), QStringLiteral("[]"));
    EXPECT_EQ(r.collect(QStringLiteral("[{#insert two -item 1}]")), QStringLiteral("[B]"));
    FakeNode* h = r.host.add(NodePhrase, QStringLiteral("h"), QStringLiteral("plain"));
    h->html = QStringLiteral("<html><body><b>{#uppercase x}</b></body></html>");
    EXPECT_EQ(r.collect(QStringLiteral("{#insert h -html}")), QStringLiteral("<b>X</b>"));
    // The choice of an autotext is kept for the insertion with -inherit.
    r.unit.BeginMacroExpansion();
    QString first = r.collect(QStringLiteral("{#insert two -random -inherit}"));
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(r.collect(QStringLiteral("{#insert two -inherit}")), first);
}

TEST(MacroDriver, ActionRunsWithTheKeyboardReleased)
{
    Rig r;
    QStringList seen;
    r.unit.setHandler(9, [&](MacroUnit&, const QString& o) {
        seen = r.sink.ev;
        return true;
    });
    EXPECT_EQ(r.run(QStringLiteral("a{#setclipboard q}b"), 0),
              L({"paste:a", "delivered:1000", "release", "block", "paste:b", "delivered:1000"}));
    EXPECT_EQ(seen.last(), QStringLiteral("release"));
}

TEST(MacroDriver, ActionFailureCancels)
{
    Rig r;
    EXPECT_EQ(r.run(QStringLiteral("a{#run nothing}b"), 0), L({"paste:a", "delivered:1000", "release", "block"}));
    EXPECT_TRUE(r.exp.pasteCanceled());
    EXPECT_EQ(r.host.dialogs, QStringList{QStringLiteral("T1164")});

    Rig quiet;
    quiet.host.dialogOn = false;
    EXPECT_EQ(quiet.run(QStringLiteral("a{#run nothing}b"), 0),
              L({"paste:a", "delivered:1000", "release", "block", "paste:b", "delivered:1000"}));

    // A cancelled input stops the insertion: nothing after it is delivered.
    Rig input;
    input.unit.setHandler(0, [](MacroUnit& u, const QString&) {
        u.setError(ErrUserCancelled);
        return false;
    });
    EXPECT_EQ(input.run(QStringLiteral("a{#input -head x}b"), 1), L({"type:a", "delivered:1000", "sleep:70"}));
}

TEST(MacroDriver, DriverCommands)
{
    Rig r;
    FakeNode* p = r.host.add(NodePhrase, QStringLiteral("abbr"), QStringLiteral("t"));
    p->execPrefix = QStringLiteral("pre");
    p->execPostfix = QString(QChar(0));
    r.host.current = p;
    r.host.callAutotext = QStringLiteral("abbr");
    EXPECT_EQ(r.collect(QStringLiteral("{#autotext}|{#prefix}|{#postfix}")), QStringLiteral("abbr|pre|"));

    FakeNode* var = r.host.add(NodeVariable, QStringLiteral("v"));
    var->val = 3;
    EXPECT_EQ(r.collect(QStringLiteral("{#setvar -var v -inc 5}")), QString());
    EXPECT_EQ(var->val, 3);
    EXPECT_EQ(var->inc, 5);
    r.collect(QStringLiteral("{#setvar -var v -value 10}"));
    EXPECT_EQ(var->val, 10);
    r.collect(QStringLiteral("{#setvar -var v -value x -inc y}"));
    EXPECT_EQ(var->val, 0);
    EXPECT_EQ(var->inc, 1);
}

TEST(MacroDriver, SetVarSkipsItemsThatAreNoVariables)
{
    Rig r;
    r.host.add(NodePhrase, QStringLiteral("c"), QStringLiteral("p"));
    FakeNode* v = r.host.add(NodeVariable, QStringLiteral("c"));
    r.collect(QStringLiteral("{#setvar -var c -value 4}"));
    EXPECT_EQ(v->val, 4);
}

TEST(MacroDriver, SetPhrase)
{
    Rig r;
    FakeNode* folder = r.host.add(NodeFolder, QStringLiteral("f"));
    r.collect(QStringLiteral("{#setphrase -folder f -description D -content hello -autotext new}"));
    ASSERT_EQ(folder->children.size(), 1u);
    FakeNode* made = folder->children.front();
    EXPECT_EQ(made->autotext, QStringLiteral("new"));
    EXPECT_EQ(made->text, QStringLiteral("hello"));
    EXPECT_EQ(made->desc, QStringLiteral("D"));
    // Without -description the description stays.
    r.collect(QStringLiteral("{#setphrase -content changed -autotext new}"));
    EXPECT_EQ(made->text, QStringLiteral("changed"));
    EXPECT_EQ(made->desc, QStringLiteral("D"));
    r.collect(QStringLiteral("{#setphrase -description -content again -autotext new}"));
    EXPECT_EQ(made->desc, QString());
    // Empty content deletes; for a missing phrase it does nothing.
    r.collect(QStringLiteral("{#setphrase -content -autotext new}"));
    EXPECT_TRUE(made->deleted);
    size_t before = r.host.nodes.size();
    r.collect(QStringLiteral("{#setphrase -content -autotext missing}"));
    // An autotext naming a folder changes nothing.
    r.collect(QStringLiteral("{#setphrase -content x -autotext f}"));
    EXPECT_EQ(r.host.nodes.size(), before);
    EXPECT_FALSE(folder->deleted);
    // Without write access nothing is created.
    r.host.readOnly = true;
    r.collect(QStringLiteral("{#setphrase -content x -autotext other}"));
    EXPECT_EQ(r.host.nodes.size(), before);
}

TEST(MacroDriver, Explode)
{
    Rig r;
    QStringList pieces;
    QString folder;
    MacroExpander::SplitExplodeParams(QStringLiteral("one\r\ntwo\r\nthree -delim \r\n -folder  lines "), pieces,
                                      folder);
    EXPECT_EQ(folder, QStringLiteral(" lines"));
    EXPECT_EQ(pieces, L({"three", "two", "one"}));

    r.collect(QStringLiteral("{#explode one\r\ntwo\r\nthree -folder lines -delim \r\n}"));
    QList<MacroNode*> f = r.host.findAutotext(QStringLiteral("lines"));
    ASSERT_EQ(f.size(), 1);
    auto* lines = static_cast<FakeNode*>(f.front());
    EXPECT_EQ(lines->nodeType(), NodeFolder);
    EXPECT_EQ(r.host.root.children.front(), lines);
    ASSERT_EQ(lines->children.size(), 3u);
    EXPECT_EQ(lines->children[0]->text, QStringLiteral("one"));
    EXPECT_EQ(lines->children[1]->text, QStringLiteral("two"));
    EXPECT_EQ(lines->children[2]->text, QStringLiteral("three"));
}

TEST(MacroDriver, FormElements)
{
    Rig r;
    r.host.formValues = L({"", "Ann", "1"});
    EXPECT_EQ(r.run(QStringLiteral("{#form -text T}Hi {#formeditbox -text Name -def {#uppercase x}}, "
                                   "{#formcheckbox -text ok}!"),
                    0),
              L({"paste:Hi Ann, 1!", "delivered:1000"}));
    ASSERT_EQ(r.host.formControls.size(), 3);
    EXPECT_EQ(r.host.formControls[0].type, -1);
    EXPECT_EQ(r.host.formControls[1].type, 3);
    EXPECT_EQ(r.host.formControls[1].options, QStringLiteral("-text Name -def X"));
    Rig cancel;
    cancel.host.formOk = false;
    EXPECT_EQ(cancel.run(QStringLiteral("a{#formeditbox -text n}b"), 0), QStringList());
}

TEST(MacroFormats, RtfHtmlAndText)
{
    Rig r;
    r.host.clock = QDateTime(QDate(2024, 3, 15), QTime(10, 7, 30));
    EXPECT_EQ(r.exp.ExpandMacrosInRtf(QStringLiteral("{\\rtf1 Date: \\{#date -f yyyy\\} ok}")),
              QStringLiteral("{\\rtf1 Date: 2024 ok}"));
    // Other kinds are removed and not run.
    EXPECT_EQ(r.exp.ExpandMacrosInRtf(QStringLiteral("{\\rtf1 a \\{#run x\\}b}")), QStringLiteral("{\\rtf1 a b}"));
    EXPECT_TRUE(r.sink.ev.isEmpty());

    // Results are text inside the format: they cannot break its markup.
    r.host.clipboard = QString::fromUtf8("x}\\\xc3\xa9\n<b>");
    EXPECT_EQ(r.exp.ExpandMacrosInRtf(QStringLiteral("{\\rtf1 \\{#insertclipboard\\}}")),
              QStringLiteral("{\\rtf1 x\\}\\\\\\u233?\\par <b>}"));
    EXPECT_EQ(r.exp.ExpandMacrosInHtml(QByteArray("<p>{#insertclipboard}</p>")),
              QByteArray("<p>x}\\\xc3\xa9\n&lt;b&gt;</p>"));
    r.host.clipboard.clear();

    QByteArray html = QByteArray("<p>\xc3\xa9t\xc3\xa9 {#uppercase a<BR>b&nbsp;}</p>\r\n{#run x}");
    EXPECT_EQ(r.exp.ExpandMacrosInHtml(html), QByteArray("<p>\xc3\xa9t\xc3\xa9 A\r\nB</p>"));

    r.host.add(NodePhrase, QStringLiteral("one"), QStringLiteral("<{#length ab}>"));
    r.host.add(NodePhrase, QStringLiteral("two"), QStringLiteral("A"));
    r.host.add(NodePhrase, QStringLiteral("two"), QStringLiteral("B"));
    EXPECT_EQ(r.exp.ExpandMacrosInText(QStringLiteral("{#insert one -random}[{#insert two}] {#uppercase {#x") ),
              QStringLiteral("<2>[] {#uppercase {#x"));
    // A phrase that inserts itself ends.
    r.host.add(NodePhrase, QStringLiteral("loop"), QStringLiteral("y{#insert loop}"));
    EXPECT_EQ(r.exp.ExpandMacrosInText(QStringLiteral("{#insert loop}")).size(), 20);
}

TEST(MacroPreview, RendersLocalCommandsOnly)
{
    Rig r;
    r.host.clock = QDateTime(QDate(2024, 3, 15), QTime(10, 7, 30));
    FakeNode item(NodePhrase, QStringLiteral("x"));
    item.execAutotext = QStringLiteral("abc");
    r.host.add(NodePhrase, QStringLiteral("one"), QStringLiteral("ONE {#date}"));
    r.host.add(NodePhrase, QStringLiteral("two"), QStringLiteral("A"));
    r.host.add(NodePhrase, QStringLiteral("two"), QStringLiteral("B"));
    struct Row {
        const char* text;
        const char* result;
    };
    const Row rows[] = {
        {"Hi {#input -head Name}!", "Hi [input]!"},
        {"{#date -f yyyy}", "2024"},
        {"[{#asc x}]", "[]"},
        {"{#insert one}|{#insert two}", "ONE {#date}|[insert]"},
        {"{#autotext}", "abc"},
        {"{#run x}{#setvar -var q -value 1}{#translate -text a}", "[run][setvar][translate]"},
        {"a {#uppercase {#date -f yyyy}", "a {#uppercase {#date -f yyyy}"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(r.exp.RenderPreviewText(QLatin1String(row.text), &item), QLatin1String(row.result)) << row.text;
    EXPECT_TRUE(r.sink.ev.isEmpty());
}

// A preview reads a text file only when it is a small regular file: a pipe
// with no writer or a folder shows the keyword instead of holding up the
// menu; a missing file leaves nothing, like any failed value command.
TEST(MacroPreview, TextFilesOnlyWhenSmallAndRegular)
{
    testsupport::TempDir dir;
    ASSERT_TRUE(dir.write("note.txt", "hello"));
    ASSERT_EQ(mkfifo(QFile::encodeName(dir.path("pipe")).constData(), 0600), 0);
    ASSERT_TRUE(QDir().mkpath(dir.path("folder")));
    ASSERT_TRUE(dir.write("big.txt", QByteArray(1024 * 1024 + 1, 'x')));
    Rig r;
    struct Row {
        const char* file;
        const char* result;
    } rows[] = {
        {"note.txt", "<hello\n>"}, {"pipe", "<[textfile]>"}, {"folder", "<[textfile]>"},
        {"big.txt", "<[textfile]>"}, {"missing.txt", "<>"},
    };
    for (const Row& row : rows) {
        const QString text = "<{#textfile " + dir.path(row.file) + "}>";
        EXPECT_EQ(r.exp.RenderPreviewText(text, nullptr), QString::fromLatin1(row.result)) << row.file;
    }
    // The program's preview runs on a command unit of its own.
    MacroRunner runner(r.host);
    EXPECT_EQ(runner.PreviewText("<{#textfile " + dir.path("note.txt") + "}>", nullptr), "<hello\n>");
    EXPECT_EQ(runner.PreviewText("no commands {# here", nullptr), "no commands {# here");
}

TEST(MacroRunner, CancelHoldsForTheWholeInsertion)
{
    FakeHost host;
    RecordingSink sink;
    MacroRunner runner(host);
    runner.BeginMacroExpansion();
    runner.Run(QStringLiteral("a{#run x}b"), 0, 0, false, false, {}, {}, sink);
    EXPECT_TRUE(runner.pasteCanceled());
    // A nested insertion of the same phrase delivers nothing more.
    runner.Run(QStringLiteral("c"), 1, 1, false, false, {}, {}, sink);
    EXPECT_EQ(sink.ev, L({"paste:a", "delivered:1000", "release", "block"}));
    runner.EndMacroExpansion();
    runner.BeginMacroExpansion();
    runner.Run(QStringLiteral("d"), 0, 1, true, false, QStringLiteral("\r\n"), {}, sink);
    EXPECT_EQ(sink.ev.last(), QStringLiteral("type:D\r"));
}
