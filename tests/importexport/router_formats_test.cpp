// Each format's fixture read through the router and landed in a phrase
// file: the tree that results, item by item.
#include "ImportTestTree.h"

#include "store/ContainerNode.h"

#include <QRegularExpression>
#include <functional>
#include <gtest/gtest.h>

using namespace importtest;
using importformats::ImportOutcome;

namespace {

QStringList importFixture(const char* name, Target& t)
{
    ScriptedPrompts prompts;
    const ImportOutcome o = importformats::ReadImportFile(fixture(name), prompts, testTexts());
    EXPECT_EQ(o.status, ImportOutcome::Status::Read) << o.message.toStdString();
    EXPECT_EQ(prompts.asked, 0);
    return dump(t.land(o));
}

} // namespace

TEST(RouterFormats, AutoHotkeyHotstrings)
{
    Target t;
    const QStringList want = {
        "+T1010",
        "  by the way [btw] = by the way",
        "  b [a] = b",                          // the comment after " ;" is not text
        "  one; two [semi] = one; two",         // "`;" is a literal semicolon
        "  red, green, blue [list] = red, green, blue", // commas stay in the text
        "  Street 1  City [addr] = Street 1/City",
        "  +T1011",
        "    Best regards [sig] = Best regards",
        "    y [x] = y",
        "  +T1012",
        "    ING [ing] = ING",
    };
    EXPECT_EQ(lines(importFixture("hotstrings.ahk", t)), lines(want));

    // The trigger rules of each hotstring reach its phrase: left and right
    // autotext character modes (1 anything or nothing, 2 standard).
    struct Case {
        const char* description;
        int left, right;
    } cases[] = {{"by the way", 2, 2}, {"Best regards", 2, 1}, {"y", 1, 1}, {"ING", 1, 2}};
    const std::function<Phrase*(ContainerNode*, const QString&)> find = [&](ContainerNode* f,
                                                                                    const QString& d) -> Phrase* {
        for (DataNode* c = f->FirstChild(); c; c = c->NextData()) {
            if (c->IsContainer()) {
                if (Phrase* p = find(static_cast<ContainerNode*>(c), d)) return p;
            } else if (c->DataType() == NodeType::Phrase && c->Description() == d) {
                return static_cast<Phrase*>(c);
            }
        }
        return nullptr;
    };
    for (const Case& c : cases) {
        const Phrase* q = find(t.file.get(), QString::fromLatin1(c.description));
        ASSERT_TRUE(q) << c.description;
        EXPECT_EQ(q->LeftAutoCharsMode(), c.left) << c.description;
        EXPECT_EQ(q->RightAutoCharsMode(), c.right) << c.description;
    }
}

TEST(RouterFormats, GhostTyperFoldersItemsAndVariables)
{
    Target t;
    const QStringList want = {
        "+Letters",
        "  Greeting [gr] = Dear {#insert ##Salutation} {#formeditbox -text Name -def Sir -single} & co{#F10}",
        "  +Greeting Variables",
        "    Name [##Name] = Sir",
        "    Mr [##Salutation] = Mr",
        "    Ms [##Salutation] = Ms",
        // The next item has no variables of its own: nothing of the last one's.
        "  Plain = Hi %Name% \u00e9t&eacute; & more",
    };
    EXPECT_EQ(lines(importFixture("letters.gtx", t)), lines(want));
}

TEST(RouterFormats, DirectAccessGroupsCommandsAndAutotextLinks)
{
    Target t;
    const QStringList got = importFixture("groups.da", t);
    ASSERT_EQ(got.size(), 7) << lines(got);
    EXPECT_EQ(got[0], "+Mail");
    // Both the phrase named "Sig" and the reference share one generated key.
    const QRegularExpression sig(QStringLiteral("^  Sig \\[sg\\|(##Sig_\\d+)\\] = Best$"));
    const auto m = sig.match(got[1]);
    ASSERT_TRUE(m.hasMatch()) << got[1].toStdString();
    EXPECT_EQ(got[2], "  Uses sig = Hello {#insertclipboard} {#insert " + m.captured(1) + "} \\\\\\#Env(PATH)");
    EXPECT_EQ(got[3], "  Web = {#url https://example.org}");
    // An unclosed placeholder stays as written.
    EXPECT_EQ(got[4], "  Keys = {#ALT {#F4}}{#input -head Name -def Smith}#Env(HOME");
    EXPECT_EQ(got[5], "  +Sub");
    EXPECT_EQ(got[6], "    Missing = {#insert Nobody}");
}

TEST(RouterFormats, DirectAccessDatTextsAndConfirmOptions)
{
    Target t;
    EXPECT_EQ(lines(importFixture("notes.dat", t)), lines({"+Notes", "  Two lines = line1/line2"}));
    auto* notes = static_cast<TriggerNode*>(static_cast<ContainerNode*>(t.file->LastChild())->FirstChild());
    // "Confirm" 0: pasted without asking, autotext mode 1 on the left.
    EXPECT_TRUE(notes->AutoPaste());
    EXPECT_EQ(int(notes->LeftAutoCharsMode()), 1);
}

TEST(RouterFormats, TexterAndInstantText)
{
    Target t;
    const QString script = QStringLiteral("Hello {#insertclipboard} {#CTRL -chars c}{#SHIFT {#CTRL -chars a}}{#LEFT}");
    // Descriptions are the first 64 characters of the text.
    EXPECT_EQ(lines(importFixture("phrases.texter", t)),
              lines({"by the way [btw] = by the way", script.left(64) + " [sc] = " + script}));
    Target g;
    EXPECT_EQ(lines(importFixture("glossary.glo", g)),
              lines({"Best regards [sig|Best r] = Best regards", "Alpha beta [Alpha ] = Alpha beta"}));
    auto* folder = static_cast<ContainerNode*>(g.file->LastChild());
    EXPECT_EQ(int(folder->RightAutoCharsMode()), 11);
    EXPECT_FALSE(folder->AutoPaste());
}

TEST(RouterFormats, ChoosesReadersByExtensionIgnoringCase)
{
    using K = importformats::ImportKind;
    const struct { const char* name; QByteArray head; K kind; } cases[] = {
        {"a.WQX", {}, K::OwnPackage},     {"a.xml", {}, K::OwnPlain},       {"a.Ahk", {}, K::AutoHotkey},
        {"a.dat", "<?xml", K::DirectAccessDat}, {"acor_en-GB.dat", "PK\x03\x04", K::AutoCorrectList},
        {"a.dotm", {}, K::WordTemplate},  {"a.DOT", {}, K::WordBinary},     {"a.txt", {}, K::None},
        {"Standard.BAU", "PK\x03\x04", K::OfficeAutoText},
    };
    for (const auto& c : cases) EXPECT_EQ(importformats::ChooseReader(c.name, c.head), c.kind) << c.name;
}
