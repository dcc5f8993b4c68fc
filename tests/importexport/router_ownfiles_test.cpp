// Own files through the router: export packages, phrase files the store
// saved, plain phrase XML, their headers and passwords, and what a refusal
// leaves behind.
#include "ImportTestTree.h"
#include "tests/support/TempDir.h"

#include "store/FileFormatKeys.h"
#include "store/ZipContainer.h"
#include "store/ContainerNode.h"
#include "store/Passwords.h"
#include "store/PhraseXml.h"

#include <gtest/gtest.h>

using namespace importtest;
using importformats::ImportOutcome;
using Status = importformats::ImportOutcome::Status;

namespace {

struct OwnFiles : ::testing::Test {
    testsupport::TempDir dir;
    ScriptedPrompts prompts;
    Target target;

    ImportOutcome read(const char* name, const QByteArray& bytes)
    {
        EXPECT_TRUE(dir.write(QString::fromUtf8(name), bytes));
        return importformats::ReadImportFile(dir.path(QString::fromUtf8(name)), prompts, testTexts());
    }
};

} // namespace

TEST_F(OwnFiles, PackageAndStoreSavedFileBothImport)
{
    const ImportOutcome pkg = read("export.wqx", package(phraseXml({"Alpha one", "Beta two"})));
    ASSERT_EQ(pkg.status, Status::Read) << pkg.message.toStdString();
    EXPECT_EQ(dump(target.land(pkg)), (QStringList{"+Shared", "  Alpha one [Alp] = Alpha one", "  Beta two [Bet] = Beta two"}));

    // A phrase file the store saved uses the store's own password, not the
    // package password: it imports all the same.
    PhraseFile saved(nullptr, nullptr, nullptr, QStringLiteral("mine"), QString());
    auto* p = static_cast<Phrase*>(saved.Add(NodeType::Phrase, QStringLiteral("Mine"), QString(), true));
    p->SetData(QStringLiteral("my text"), QString(), QString(), nullptr, nullptr, QString(), QString(), QString());
    QByteArray bytes;
    ASSERT_TRUE(saved.WriteContainer(bytes));
    const ImportOutcome own = read("mine.wqx", bytes);
    ASSERT_EQ(own.status, Status::Read) << own.message.toStdString();
    EXPECT_EQ(dump(target.land(own, "mine")), (QStringList{"Mine = my text"}));
}

TEST_F(OwnFiles, OlderPlainXmlDecodesWithItsVersionAndLeavesTheTargetAlone)
{
    // Version-0 phrase XML keeps its texts as entities.
    const QString old = QStringLiteral(
        "<?xml version=\"1.0\"?>\r\n<phrases>\r\n<folder><description>A &amp; B</description>\r\n"
        "<phrase><description>P &lt;1&gt;</description>\r\n<text>x &amp; y</text>\r\n</phrase>\r\n"
        "</folder>\r\n</phrases>\r\n");
    const ImportOutcome o = read("old.xml", utf16(old));
    ASSERT_EQ(o.status, Status::Read) << o.message.toStdString();
    const int before = target.file->FileVersion();
    EXPECT_EQ(dump(target.land(o, "old")), (QStringList{"+A & B", "  P <1> = x & y"}));
    EXPECT_EQ(target.file->FileVersion(), before);
    // A package read afterwards still decodes as the current form.
    const ImportOutcome pkg = read("later.wqx", package(phraseXml({"Gamma"})));
    EXPECT_EQ(dump(target.land(pkg, "later")), (QStringList{"+Shared", "  Gamma [Gam] = Gamma"}));
}

TEST_F(OwnFiles, RefusalsLeaveNoFolder)
{
    const ImportOutcome newer = read("newer.wqx", package(phraseXml({"x"}), "9.1.0\r\n9.1.2\r\n0\r\n0\r\n0\r\n0"));
    EXPECT_EQ(newer.status, Status::NewerVersion);
    EXPECT_EQ(newer.writerVersion, "9.1.2");

    // "phrases.wqx" under a password of neither kind: damaged.
    const ImportOutcome foreign = read("foreign.wqx", container(QStringLiteral("other"), phraseXml({"x"}), "2.6.0"));
    EXPECT_EQ(foreign.status, Status::Refused);
    EXPECT_TRUE(foreign.message.startsWith("T2854")) << foreign.message.toStdString();

    const ImportOutcome cut = read("cut.wqx", package(phraseXml({"x"})).left(100));
    EXPECT_EQ(cut.status, Status::Refused);
    EXPECT_EQ(read("notes.txt", "text").status, Status::Unsupported);

    // Phrase XML nested far deeper than the tree takes: refused whole, with
    // the reason.
    QString deep = QStringLiteral("<?xml version=\"1.0\"?>\r\n<phrases>\r\n");
    for (int i = 0; i < 40000; ++i) deep += QStringLiteral("<folder><description>RA==</description>\r\n");
    const ImportOutcome tooDeep = read("deep.xml", utf16(deep));
    EXPECT_EQ(tooDeep.status, Status::Refused);
    EXPECT_TRUE(tooDeep.message.contains(XMLDepthErrorText())) << tooDeep.message.toStdString();

    // An import that brings only empty folders leaves nothing behind.
    const int before = target.file->Count();
    PhraseFile empty(nullptr, nullptr, nullptr, QStringLiteral("e"), QString());
    empty.Add(NodeType::Folder, QStringLiteral("nothing"), QString(), true);
    const ImportOutcome hollow = read("hollow.wqx", package(empty.BuildPhraseXML()));
    ASSERT_EQ(hollow.status, Status::Read);
    EXPECT_EQ(target.land(hollow), nullptr);
    EXPECT_EQ(target.file->Count(), before);
}

TEST_F(OwnFiles, EveryContainerAsksForItsPassword)
{
    // A comment of one line and a zip under another extension ask all the same.
    const struct { const char* name; QByteArray comment; } cases[] = {
        {"locked.wqx", "2.6.0\r\n2.6.0\r\n0\r\n0\r\n0\r\n0"}, {"short.wqx", "2.6.0"}, {"renamed.gtx", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = package(phraseXml({"Secret"}), c.comment, withPassword("pw"));
        prompts.asked = 0;
        prompts.answers = {"wrong"};
        EXPECT_EQ(read(c.name, bytes).status, Status::Cancelled);
        EXPECT_EQ(prompts.asked, 2);

        prompts.asked = 0;
        prompts.answers = {"wrong", "pw"};
        EXPECT_NE(read(c.name, bytes).status, Status::Cancelled);
        EXPECT_EQ(prompts.asked, 2);

        importformats::PhraseFileHeader h;
        prompts.answers = {};
        EXPECT_FALSE(importformats::ReadPhraseFileHeader(dir.path(c.name), prompts, h));
    }
}

TEST_F(OwnFiles, HeaderFlagsAndDescription)
{
    QByteArray xml = phraseXml({"x"});
    // The description element of the package's first lines (Base64).
    QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(xml.constData() + 2), xml.size() / 2 - 1);
    text.replace(QStringLiteral("<min_ver>2.6.0</min_ver>\r\n"),
                 QStringLiteral("<min_ver>2.6.0</min_ver>\r\n<description>") + XMLEncodeBase64String("Team phrases") +
                     QStringLiteral("</description>\r\n"));
    ASSERT_TRUE(dir.write("h.wqx", package(utf16(text), "2.6.0\r\n2.6.8\r\n-1\r\n0\r\nyes\r\nTrue")));
    importformats::PhraseFileHeader h;
    ASSERT_TRUE(importformats::ReadPhraseFileHeader(dir.path("h.wqx"), prompts, h));
    EXPECT_EQ(h.description, "Team phrases");
    EXPECT_TRUE(h.importOnly);
    EXPECT_FALSE(h.silent);
    EXPECT_FALSE(h.optimize); // "yes" is no Boolean text
    EXPECT_TRUE(h.doMerge);

    // Plain XML in UTF-16LE (as the program writes it) is read by its
    // byte-order mark; a flag whose closing tag is on the next line stays off.
    const QString plain = QStringLiteral(
        "<?xml version=\"1.0\"?>\r\n<phrases><onlyimport>True</onlyimport>\r\n<silent>True\r\n</silent>\r\n"
        "<folder>\r\n<ignoreduplicates>True</ignoreduplicates>\r\n</folder></phrases>\r\n");
    ASSERT_TRUE(dir.write("p.xml", utf16(plain)));
    ASSERT_TRUE(importformats::ReadPhraseFileHeader(dir.path("p.xml"), prompts, h));
    EXPECT_TRUE(h.importOnly);
    EXPECT_FALSE(h.silent);
    EXPECT_FALSE(h.optimize); // after the first item: not seen

    EXPECT_TRUE(importformats::ReadPhraseFileHeader(dir.path("missing.wqx"), prompts, h));
    EXPECT_FALSE(h.importOnly);
}

TEST_F(OwnFiles, PhrasesWithOutsideEffectsAreListed)
{
    const ImportOutcome o = read("mixed.wqx", package(phraseXml(
        {"{#run notepad}", "plain {#date}", "{#URL https://example.org}", "{#mail -to a@b}", "{#runner x}"})));
    ContainerNode* f = target.land(o);
    ASSERT_NE(f, nullptr);
    QStringList risky;
    for (Phrase* p : importformats::FindRiskyPhrases(f)) risky << p->Description();
    EXPECT_EQ(risky, (QStringList{"{#run notepad}", "{#URL https://example.org}", "{#mail -to a@b}"}));

    // Reading files and changing phrases or the clipboard reach outside the
    // phrase too; names that are no command do not count.
    const struct { const char* text; bool risky; } cases[] = {
        {"{#textfile /etc/passwd}", true}, {"{#insertfile ~/.ssh/id_rsa}", true}, {"{#rtffile x.rtf}", true},
        {"{#htmlfile x}", true},           {"{#wordfile x}", true},               {"{#imgfile x}", true},
        {"{#dictionary x}", true},         {"{#setphrase -folder a -content b}", true},
        {"{#setclipboard secret}", true},  {"{#email a@b}", false},               {"{#date}", false},
        {"{#insertclipboard}", false},
        // Shortcut keys and mouse buttons the insertion presses; keys that
        // only write or move in the text, characters typed through keys and
        // a literal brace are none.
        {"{#CTRL -chars a}", true},        {"{#ALT {#F4}}", true},                {"{#LWIN -chars r}", true},
        {"{#LEFTMOUSEBUTTON}", true},      {"x{#del}", false},                    {"a{#ENTER}b", false},
        {"{#SHIFT {#TAB}}", false},        {"{#LEFT -count 2}", false},           {"{#NONE -chars ab}", false},
        {"{#asc 123}#CTRL -chars a}", false}, {"{#F17}", false},
    };
    for (const auto& c : cases) EXPECT_EQ(importformats::HasRiskyMacro(QString::fromUtf8(c.text)), c.risky) << c.text;
}

TEST(ImportNames, MemberNamesAreReducedToOneComponent)
{
    const struct { const char* in; const char* out; } cases[] = {
        {"../../etc/passwd", "passwd"}, {"C:\\Windows\\x.dll", "x.dll"}, {"/abs/..hidden", "hidden"},
        {"a:b*c?.png", "a_b_c_.png"},    {"..", "member"},                 {"dir/", "member"},
    };
    for (const auto& c : cases) EXPECT_EQ(importformats::ReducedMemberName(c.in), c.out) << c.in;
}
