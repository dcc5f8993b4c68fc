// TextExpander files: a folder exported and imported again keeps its
// phrases, groups and modes; hand-written files with the awkward cases.
#include "importexport/export/PhraseExports.h"
#include "importexport/export/TextExpanderExport.h"
#include "importexport/formats/TextExpanderImport.h"
#include "store/PhraseXml.h"
#include "tests/importexport/ImportTestTree.h"

#include <gtest/gtest.h>

using namespace importformats;

namespace {

QString texts(int n)
{
    return QStringLiteral("T%1").arg(n);
}

Phrase* phrase(ContainerNode* in, const char* desc, const char* autotext, const char* text)
{
    auto* p = static_cast<Phrase*>(in->Add(NodeType::Phrase, QString::fromUtf8(desc), QString(), false));
    p->SetAutotext(QString::fromUtf8(autotext));
    p->SetData(QString::fromUtf8(text), QString(), QString(), nullptr, nullptr, QString(), QString(), QString());
    return p;
}

// Lands a read result in a fresh file; the dump of what landed.
QStringList landed(const ReadResult& r, importtest::Target& dst)
{
    EXPECT_TRUE(r.Ok()) << r.error.toStdString();
    ContainerNode* f = LandImport(dst.file.get(), nullptr, QStringLiteral("import"), QString(), BuildPhraseXml(r.nodes));
    return importtest::dump(f);
}

QByteArray plist(const char* body)
{
    return QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>") +
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">"
           "<plist version=\"1.0\"><dict>" + body + "</dict></plist>";
}

} // namespace

TEST(TextExpander, ExportedFolderImportsAsTheSamePhrasesAndModes)
{
    importtest::Target src;
    auto* folder = static_cast<ContainerNode*>(
        src.file->Add(NodeType::Folder, QStringLiteral("Tom & Jerry"), QString(), false));
    static_cast<TriggerNode*>(folder)->SetRightAutoCharsMode(1);
    phrase(folder, "Sig", "sig|sg", "Best\r\nAnn");
    phrase(folder, "Today", "td", "It is {#date} <now>");
    phrase(folder, "Case", "CS", "x")->SetCaseSensitive(true);
    phrase(folder, "No autotext", "", "never exported");
    phrase(folder, "Waits", "wt", "a{#sleep 100}b");

    QStringList kept;
    const QByteArray file = TextExpanderFileOf(folder, &kept);
    EXPECT_EQ(kept, QStringList{"{#sleep 100}"}) << "macros without a TextExpander form are listed";
    EXPECT_TRUE(file.startsWith("\xEF\xBB\xBF"));
    EXPECT_TRUE(file.contains("<string>Tom &amp; Jerry</string>"));
    EXPECT_TRUE(file.contains("<string>It is %m/%d/%Y &lt;now&gt;</string>"));
    EXPECT_TRUE(file.contains("<string>Best\nAnn</string>"));

    importtest::Target dst;
    const ReadResult r = ReadTextExpander(file, texts);
    ASSERT_EQ(r.nodes.size(), 1u) << "the top-level group holds every snippet";
    // The macro listed went as it stands: TextExpander types it as written,
    // and so does the phrase imported again.
    EXPECT_EQ(importtest::lines(landed(r, dst)), importtest::lines(QStringList{
                                                     "+Tom & Jerry",
                                                     "  Sig [sig] = Best/Ann",
                                                     "  Sig [sg] = Best/Ann",
                                                     "  Today [td] = It is {#date} <now>",
                                                     "  Case [CS] = x",
                                                     "  Waits [wt] = a{#asc 123}#sleep 100}b",
                                                 }));
    auto* group = static_cast<ContainerNode*>(dst.file->FirstChild()->IsContainer()
                                                     ? static_cast<ContainerNode*>(dst.file->FirstChild())->FirstChild()
                                                     : nullptr);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(static_cast<TriggerNode*>(group)->RightAutoCharsMode(), 1) << "the group's mode comes back";
    auto* casePhrase = static_cast<Phrase*>(group->FirstChild()->NextData()->NextData()->NextData());
    EXPECT_TRUE(casePhrase->CaseSensitive());
}

TEST(TextExpander, GroupsUuidsAndLabelsOfHandWrittenFiles)
{
    const QByteArray file = plist(
        "<key>snippetsTE2</key><array>"
        "<dict><key>abbreviation</key><string>b</string><key>label</key><string>B</string>"
        "<key>plainText</key><string>bee</string><key>uuidString</key><string>U2</string></dict>"
        "<dict><key>abbreviation</key><string>a</string><key>label</key><string>A</string>"
        "<key>plainText</key><string>%key:tab%ay</string><key>uuidString</key><string>U1</string></dict>"
        "<dict><key>abbreviation</key><string>n1</string><key>plainText</key><string>first without uuid</string></dict>"
        "<dict><key>abbreviation</key><string>n2</string><key>plainText</key><string></string></dict>"
        "<dict><key>abbreviation</key><string>d</string><key>label</key><string>Dup</string>"
        "<key>plainText</key><string>second</string><key>uuidString</key><string>U1</string></dict>"
        "</array>"
        "<key>groupsTE2</key><array>"
        "<dict><key>name</key><string>G1</string><key>expandAfterMode</key><integer>0</integer>"
        "<key>snippetUUIDs</key><array><string></string><string>U1</string><string>NONE</string></array></dict>"
        "<dict><key>groupName</key><string>G2</string>"
        "<key>snippetUUIDs</key><array><string>U1</string></array></dict>"
        "</array>");
    importtest::Target dst;
    const QStringList got = landed(ReadTextExpander(file, texts), dst);
    // U1 is in G1 only (listed twice); a second snippet with the uuid U1 is
    // kept under a uuid of its own; an empty entry takes no snippet;
    // snippets without group follow in file order, and the two without uuid
    // are both kept.
    ASSERT_EQ(got.size(), 7) << importtest::lines(got);
    EXPECT_EQ(got[0], "+G1");
    EXPECT_EQ(got[1], "  A [a] = {#TAB}ay");
    EXPECT_EQ(got[2], "+G2");
    EXPECT_TRUE(got.contains("B [b] = bee"));
    EXPECT_TRUE(got.contains("first without uuid [n1] = first without uuid"));
    EXPECT_TRUE(got.contains("T1001 [n2] = "));
    EXPECT_EQ(got[6], "Dup [d] = second");
}

// Snippet keys in another case, "Plain Text" for the text and "UUID" for
// the uuid the group lists it by.
TEST(TextExpander, SnippetKeysInOtherSpellings)
{
    const QByteArray file = plist(
        "<key>snippetsTE2</key><array>"
        "<dict><key>ABBREVIATION</key><string>sg</string><key>Label</key><string>Sig</string>"
        "<key>Plain Text</key><string>%key:tab%hi</string><key>UUID</key><string>U1</string></dict>"
        "</array><key>groupsTE2</key><array>"
        "<dict><key>name</key><string>G</string><key>snippetUUIDs</key><array><string>U1</string></array></dict>"
        "</array>");
    importtest::Target dst;
    EXPECT_EQ(importtest::lines(landed(ReadTextExpander(file, texts), dst)),
              importtest::lines(QStringList{"+G", "  Sig [sg] = {#TAB}hi"}));
}

TEST(TextExpander, DamagedAndOneLineFiles)
{
    EXPECT_FALSE(ReadTextExpander("<plist><dict>", texts).Ok());
    EXPECT_FALSE(ReadTextExpander("<html/>", texts).Ok());
    // One line, no declaration, no document type: nothing is cut away.
    const QByteArray oneLine = "<plist version=\"1.0\"><dict><key>snippetsTE2</key><array><dict>"
                               "<key>abbreviation</key><string>x</string><key>label</key><string>X</string>"
                               "<key>plainText</key><string>ex</string></dict></array></dict></plist>";
    importtest::Target dst;
    EXPECT_EQ(landed(ReadTextExpander(oneLine, texts), dst), QStringList{"X [x] = ex"});

    // Nesting far beyond what any real file has is refused before a
    // document is built from it.
    QByteArray deep = "<plist version=\"1.0\">";
    for (int i = 0; i < 200000; ++i) deep += "<array>";
    const ReadResult refused = ReadTextExpander(deep, texts);
    EXPECT_EQ(refused.error, XMLDepthErrorText());
}

// Snippets as TextExpander types them: every placeholder converted where it
// stands, a formatted snippet with its formatting, and snippets of the other
// kinds (scripts TextExpander runs) left out and named.
TEST(TextExpander, PlaceholdersFormattingAndScriptsOfAnImport)
{
    const auto snippet = [](const char* abbreviation, const char* text, int type = 0, const char* rtf = nullptr) {
        QByteArray d = QByteArray("<dict><key>abbreviation</key><string>") + abbreviation +
                       "</string><key>label</key><string>" + abbreviation + "</string><key>plainText</key><string>" +
                       text + "</string><key>snippetType</key><integer>" + QByteArray::number(type) + "</integer>";
        if (rtf) d += QByteArray("<key>extraInfo</key><dict><key>RTF</key><string>") + rtf + "</string></dict>";
        return d + "</dict>";
    };
    const QByteArray file = plist(QByteArray("<key>snippetsTE2</key><array>" +
                                             snippet("sir", "Dear %filltext:name=Name:default=Sir%,") +
                                             snippet("yn", "%fillpopup:name=Answer:Yes:default=No%") +
                                             snippet("off", "50%% off") +
                                             snippet("tmr", "due %@+1D%Y") +
                                             snippet("tt", "%key:tab%%key:tab%x") +
                                             snippet("rich", "bold %fill:who%", 1,
                                                     "{\\rtf1 {\\b bold} %fill:who%}") +
                                             snippet("as", "tell application \"Finder\" to activate", 2) +
                                             snippet("sh", "#!/bin/sh\ndate", 3) + "</array>")
                                      .constData());
    const ReadResult r = ReadTextExpander(file, [](int n) {
        return n == 8678 ? QStringLiteral("%1 of kind %2") : QStringLiteral("T%1").arg(n);
    });
    importtest::Target dst;
    const QStringList want = {
        "sir [sir] = Dear {#input -head Name -def Sir -single},",
        "yn [yn] = {#input -head Answer -def No -single}",
        "off [off] = 50% off",
        "tmr [tmr] = due {#datetime -f yyyy -s +1D}",
        "tt [tt] = {#TAB}{#TAB}x",
        "rich [rich] = rtf:{\\rtf1 {\\b bold} \\{#input -def who\\}}",
    };
    EXPECT_EQ(importtest::lines(landed(r, dst)), importtest::lines(want));
    EXPECT_EQ(r.leftOut.join(u'|').toStdString(), "as of kind 2|sh of kind 3");
}

// Another program's "{#" is kept as a character code so that it types as
// written; a file another program reads gets the text it stands for. The
// settings a snippet has no place for are named.
TEST(TextExpander, ExportsWriteLiteralBracesAsTheTextAndNameWhatASnippetCannotHold)
{
    importtest::Target src;
    auto* folder = static_cast<ContainerNode*>(src.file->Add(NodeType::Folder, QStringLiteral("F"), QString(), false));
    phrase(folder, "Order", "ord", "")->SetData(LiteralText(QStringLiteral("Order {#date}")), QString(), QString(),
                                                nullptr, nullptr, QString(), QString(), QString());
    phrase(folder, "Dated", "dt", "On {#date}");
    Phrase* ends = phrase(folder, "Ends", "en", "x");
    ends->SetRemoveExecChar(true);
    Phrase* after = phrase(folder, "After", "af", "y");
    static_cast<TriggerNode*>(folder)->SetRightAutoCharsMode(2);
    after->SetRightAutoCharsMode(7); // right after the abbreviation, where the group waits for a delimiter

    const QByteArray csv = FolderCsv(folder, QStringLiteral("H"));
    EXPECT_TRUE(csv.contains("Order {#date}")) << csv.toStdString();
    EXPECT_FALSE(csv.contains("asc 123"));
    EXPECT_TRUE(FolderHtml(folder).contains("Order {#date}"));

    QStringList kept, notWritten;
    const QByteArray file = TextExpanderFileOf(folder, &kept, {}, &notWritten);
    EXPECT_TRUE(file.contains("<string>Order {#date}</string>")) << file.toStdString();
    EXPECT_TRUE(file.contains("<string>On %m/%d/%Y</string>"));
    EXPECT_TRUE(kept.isEmpty()) << kept.join(',').toStdString();
    EXPECT_EQ(notWritten.filter(QStringLiteral("\"Ends\"")).size(), 1) << notWritten.join('\n').toStdString();
    EXPECT_EQ(notWritten.filter(QStringLiteral("\"After\"")).size(), 1) << notWritten.join('\n').toStdString();
}
