// The readers' own rules where a fixture would hide the case: the tag
// reader's structure and entities, macro and key conversions, ShortHand's
// binary records, and the office files built here.
#include "ImportTestTree.h"
#include "OfficeAutoTextFixture.h"

#include "importexport/formats/AutoHotkeyImport.h"
#include "importexport/formats/DirectAccessImport.h"
#include "importexport/formats/GhostTyperImport.h"
#include "importexport/formats/OfficeImports.h"
#include "importexport/formats/TextListImports.h"
#include "importexport/formats/XmlTagReader.h"
#include "store/TextExpanderUtils.h"
#include "tests/support/TempDir.h"

#include <QStringEncoder>
#include <QtEndian>
#include <gtest/gtest.h>
#include <zip.h>

using namespace importformats;
using importtest::lines;

namespace {

QStringList tagEvents(const QByteArray& xml, bool* ok = nullptr)
{
    QStringList ev;
    XmlTagHandler h;
    h.onStart = [&ev](const QString& n) { ev << "<" + n; };
    h.onEnd = [&ev](const QString& n, const QString& t) { ev << n + "=" + t; };
    const bool r = ParseXmlTags(xml, h);
    if (ok) *ok = r;
    return ev;
}

// An unencrypted zip built with libzip, as office programs write them.
QByteArray plainZip(const std::vector<std::pair<const char*, QByteArray>>& members)
{
    zip_error_t err;
    zip_error_init(&err);
    zip_source_t* src = zip_source_buffer_create(nullptr, 0, 0, &err);
    zip_source_keep(src);
    zip_t* z = zip_open_from_source(src, ZIP_TRUNCATE, &err);
    for (const auto& [name, data] : members) {
        auto* copy = new QByteArray(data);
        zip_source_t* s = zip_source_buffer(z, copy->constData(), zip_uint64_t(copy->size()), 0);
        zip_file_add(z, name, s, ZIP_FL_OVERWRITE);
        // The buffers live until the archive is closed below.
        static std::vector<std::unique_ptr<QByteArray>> keep;
        keep.emplace_back(copy);
    }
    zip_close(z);
    zip_source_open(src);
    zip_source_seek(src, 0, SEEK_END);
    const zip_int64_t size = zip_source_tell(src);
    zip_source_seek(src, 0, SEEK_SET);
    QByteArray out(size, Qt::Uninitialized);
    zip_source_read(src, out.data(), zip_uint64_t(size));
    zip_source_close(src);
    zip_source_free(src);
    return out;
}

QString text(int n) { return QStringLiteral("T%1").arg(n); }

QStringList dumpNodes(const std::vector<ImportNode>& nodes, int depth = 0)
{
    QStringList out;
    for (const ImportNode& n : nodes) {
        const QString pad(depth * 2, QLatin1Char(' '));
        if (n.kind == ImportNode::Kind::Folder) {
            out << pad + "+" + n.description;
            out << dumpNodes(n.children, depth + 1);
        } else {
            out << pad + n.description + (n.autotext.isEmpty() ? "" : " [" + n.autotext + "]") + " = " + n.text;
        }
    }
    return out;
}

} // namespace

TEST(TagReader, StructureAndEntities)
{
    const struct { const char* in; const char* want; } cases[] = {
        {"<a>x &amp; y</a>", "<a|a=x & y"},
        // Unknown entities, a stray "&" and numeric references keep the text.
        {"<a>x &nbsp; y & z &#233;&#xE9;</a>", "<a|a=x &nbsp; y & z \u00e9\u00e9"},
        {"<root><a>1</a>tail</root>", "<root|<a|a=1|root=tail"},
        {"<a>1</b>", "<a|a=1"},
        // "<x/>" is a start and an end: it does not take the next end tag.
        {"<r><Abbreviation/><b>2</b>t</r>", "<r|<Abbreviation|Abbreviation=|<b|b=2|r=t"},
        {"<?xml version=\"1.0\"?><!DOCTYPE x><!-- <c>no</c> --><a><![CDATA[<&>]]></a>", "<a|a=<&>"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tagEvents(c.in).join('|').toStdString(), c.want) << c.in;
}

// A document is read as XML reads it: UTF-8 unless a byte-order mark or the
// declaration says otherwise; the code page only where the declaration
// names it or the bytes are not valid UTF-8.
TEST(TagReader, EncodingByMarkDeclarationAndBytes)
{
    const QString text = QString::fromUtf8("Gr\u00fc\u00dfe \u4f60\u597d \U0001F600");
    const QByteArray utf8 = "<a>" + text.toUtf8() + "</a>";
    const auto utf16 = [&text](QStringEncoder::Encoding e, bool mark) {
        QStringEncoder enc(e, mark ? QStringEncoder::Flag::WriteBom : QStringEncoder::Flag::Default);
        return QByteArray(enc.encode(QStringLiteral("<a>") + text + QStringLiteral("</a>")));
    };
    const struct {
        QByteArray in;
        QString want;
    } cases[] = {
        {utf8, text},
        {"<?xml version=\"1.0\"?>" + utf8, text},
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + utf8, text},
        {"\xEF\xBB\xBF" + utf8, text},
        {utf16(QStringEncoder::Utf16LE, true), text},
        {utf16(QStringEncoder::Utf16BE, true), text},
        {utf16(QStringEncoder::Utf16LE, false), text},
        // The code page where it is named, and where the bytes are no UTF-8.
        {"<?xml version=\"1.0\" encoding=\"windows-1252\"?><a>Gr\xFC\xDF\x80</a>", QString::fromUtf8("Gr\u00fc\u00df\u20ac")},
        {"<a>Gr\xFC\xDF\x80</a>", QString::fromUtf8("Gr\u00fc\u00df\u20ac")},
        {"<?xml version='1.0' encoding='utf-8'?><a>Gr\xFC\xDF</a>", QString::fromUtf8("Gr\u00fc\u00df")},
    };
    for (const auto& c : cases) {
        QString got;
        XmlTagHandler h;
        h.onEnd = [&got](const QString&, const QString& t) { got = t; };
        EXPECT_TRUE(ParseXmlTags(c.in, h)) << c.in.toHex().toStdString();
        EXPECT_EQ(got, c.want) << c.in.toHex().toStdString();
    }
    // A GhostTyper entry reads the same whether its file declares UTF-8 or nothing.
    const QByteArray entry = "<GhostTyper><Folder><ItemText><Caption>x</Caption><Content>" + text.toUtf8() +
                             "</Content></ItemText></Folder></GhostTyper>";
    const ReadResult bare = ReadGhostTyper(entry);
    const ReadResult declared = ReadGhostTyper("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n" + entry);
    EXPECT_EQ(dumpNodes(bare.nodes), dumpNodes(declared.nodes));
    EXPECT_EQ(dumpNodes(bare.nodes), QStringList({"+", "  x = " + text}));
}

// What no whole document is: refused, saying why.
TEST(TagReader, CutOffAndNonXmlDocumentsAreRefused)
{
    const struct {
        const char* in;
        const char* says;
    } cases[] = {
        {"<r><a>1</a>", "<r> closes"},
        {"<r><a>1</a></r", "inside a tag"},
        {"<r><!-- note", "inside a comment"},
        {"<r><![CDATA[x", "inside a CDATA"},
        {"\x89PNG\r\n<r></r>", "outside"},
        {"<r></r>trailing", "outside"},
    };
    for (const auto& c : cases) {
        XmlTagHandler h;
        QString error;
        EXPECT_FALSE(ParseXmlTags(c.in, h, &error)) << c.in;
        EXPECT_TRUE(error.contains(QLatin1String(c.says))) << qPrintable(error);
    }
}

TEST(TagReader, DeepAndManySelfClosingElementsAreBounded)
{
    // Thousands of self-closing elements are flat, not nested.
    QByteArray flat = "<r>";
    for (int i = 0; i < 20000; ++i) flat += "<Abbreviation/>";
    flat += "</r>";
    bool ok = false;
    EXPECT_EQ(tagEvents(flat, &ok).size(), 40002);
    EXPECT_TRUE(ok);
    // Real nesting stops at the depth limit with an error instead of the stack.
    bool deepOk = true;
    tagEvents(QByteArray("<a>").repeated(100000), &deepOk);
    EXPECT_FALSE(deepOk);
}

TEST(GhostTyper, MacroConversions)
{
    const struct { const char* in; const char* want; } cases[] = {
        {"{$key F10}{$key f11}{$key F12}{$key F1}", "{#F10}{#F11}{#F12}{#F1}"},
        {"{$key ctrl+alt+delete}", "{#CTRL {#ALT {#DEL}}}"},
        {"{$key tab, 3}", "{#TAB -count 3}"},
        {"{$key ctrl+v}", "{#CTRL -chars v}"},
        {"{$key endx}", "{#NONE -chars endx}"},
        {"{$loop 3}Hi{$endloop}", "{#loop Hi -count 3}"},
        {"{$execute notepad.exe, c:\\a.txt}", "{#run -file \"notepad.exe\" -params \"c:\\a.txt\"}"},
        {"{$execute {$execute x}", "{#run \"{$execute x\"}"},
        {"a{$NoReturn}b {$cliptext}{$DATE dd}", "ab {#insertclipboard}{#datetime -f dd}"},
    };
    for (const auto& c : cases) EXPECT_EQ(ConvertGhostMacros(c.in).toStdString(), c.want) << c.in;
}

TEST(DirectAccess, PlaceholdersAndKeys)
{
    const struct { const char* in; const char* want; } cases[] = {
        {"#Input(\"Name\",\"Smith\")", "{#input -head Name -def Smith}"},
        {"#Input(\"Name\")", "{#input -def Name}"},
        {"#Date(dd.mm.yyyy{+1d})", "{#datetime -f dd.mm.yyyy -s +1d}"},
        {"#Key(ctrl c)#Key(x:3 a)", "{#CTRL -chars c}{#NONE -chars a -count 3}"},
        {"a#|b #ToUpper(x)", "a{#cursor}b {#uppercase x}"},
        {"#Env(PATH", "#Env(PATH"},
    };
    for (const auto& c : cases) EXPECT_EQ(ConvertDAPlaceholders(c.in).toStdString(), c.want) << c.in;
    EXPECT_FALSE(ReadDirectAccess("<a><b>", false).Ok());
}

// Every reader of another program's key notation names keys from the one
// table: a key one of them knew is known to all of them.
TEST(KeyNames, EveryNotationKnowsTheSameKeys)
{
    const struct {
        const char* notation;
        QString (*convert)(const QString&);
        const char* in;
        const char* want;
    } cases[] = {
        {"Texter", ConvertTexterScript, "{Tab}{End}{Enter}{PgDn}^{Del}", "{#TAB}{#END}{#ENTER}{#PGDN}{#CTRL {#DEL}}"},
        {"Texter", ConvertTexterScript, "{F5}{Nope}", "{#F5}{Nope}"},
        {"ShortHand", ConvertShortHandFields, "{@KEY Ctrl+Home}{@KEY Escape}{@KEY F13}{@KEY Space}",
         "{#CTRL {#HOME}}{#ESC}{#F13}{#SPACE}"},
        {"GhostTyper", ConvertGhostMacros, "{$key enter}{$key bs}{$key pgup}", "{#ENTER}{#BKSP}{#PGUP}"},
        {"Direct Access", ConvertDAKeys, "shift escape", "{#SHIFT {#ESC}}"},
        {"TextExpander", TextExpanderToMacros, "%key:enter%%key:bs%%key:PageDown%%key:Home%",
         "{#ENTER}{#BKSP}{#PGDN}{#HOME}"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.convert(QString::fromLatin1(c.in)).toStdString(), c.want) << c.notation << ": " << c.in;
    // TextExpander writes back only the names it has.
    EXPECT_EQ(MacrosToTextExpander(QStringLiteral("{#ENTER}{#TAB}{#ESC}")).toStdString(), "%key:enter%%key:tab%%key:esc%");
    QStringList kept;
    EXPECT_EQ(MacrosToTextExpander(QStringLiteral("{#HOME}"), &kept).toStdString(), "{#HOME}");
    EXPECT_EQ(kept, QStringList{"{#HOME}"});
}

TEST(AutoHotkey, ReplacementComments)
{
    const struct { const char* in; const char* want; } cases[] = {
        {"b ; note", "b"}, {"b\t; note", "b"}, {"a;b", "a;b"}, {"x `; y ; z", "x ; y"}, {"1, 2", "1, 2"},
    };
    for (const auto& c : cases) EXPECT_EQ(AutoHotkeyReplacement(c.in).toStdString(), c.want) << c.in;
}

namespace {

QByteArray shortHandRecord(quint32 hotkey, const QByteArray& abbr, const QByteArray& desc, const QByteArray& text)
{
    QByteArray r(4, '\0');
    qToLittleEndian(hotkey, r.data());
    r += char(abbr.size()) + abbr + char(desc.size()) + desc;
    QByteArray len(4, '\0');
    qToLittleEndian(quint32(text.isEmpty() ? 0 : text.size() + 1), len.data());
    return r + len + (text.isEmpty() ? QByteArray() : text + '\0');
}

} // namespace

TEST(ShortHand, RecordsFieldsAndShortFiles)
{
    QByteArray file(212, '\0');
    file += shortHandRecord(0x4000 | 'K', "dr", "", "Dear {@INPUT Name@SINGLE\rSir} {@PAUSE 2}{@UNKNOWN x}{@KEY Ctrl+A}");
    const qsizetype first = file.size();
    file += shortHandRecord(0x70, "f1", "Help", "{@KEY F5}{@LONGDATE}");
    const ReadResult r = ReadShortHand(file);
    EXPECT_EQ(lines(dumpNodes(r.nodes)),
              lines({"dr [dr] = Dear {#input -head Name -def Sir -single} {#sleep 2000}{#CTRL -chars a}",
                     "Help [f1] = {#F5}{#datetime -f dddddd}"}));
    // A cut anywhere inside a record refuses the file, naming the record;
    // one between records ends the list.
    for (qsizetype cut = 212; cut < file.size(); ++cut) {
        const ReadResult part = ReadShortHand(file.left(cut));
        const bool between = cut == 212 || cut == first;
        if (!between) {
            EXPECT_TRUE(part.error.contains(cut < first ? "entry 1" : "entry 2")) << cut;
        }
        EXPECT_EQ(part.Ok(), between) << cut;
        EXPECT_EQ(part.nodes.size(), between && cut >= first ? 1u : 0u) << cut;
    }
    // A text length far past the end is refused, not read.
    QByteArray lying = QByteArray(212, '\0') + shortHandRecord(0, "a", "b", "c");
    qToLittleEndian(quint32(0x7FFFFFF0), lying.data() + 212 + 4 + 2 + 2);
    EXPECT_TRUE(ReadShortHand(lying).nodes.empty());
    EXPECT_FALSE(ReadShortHand(lying).Ok());
    EXPECT_EQ(ConvertShortHandFields("{@INPUTMSG {@PAUSE 1}} {@open"), "{#msgbox -text {#sleep 1000}} {@open");
}

// The two text lists split lines at CR LF and LF only: a CR alone is a line
// break inside its entry, so no later pair shifts and no entry is cut.
// Texter's first line names the bundle; a plain expansion's "%|" and "%c"
// are the caret and the clipboard.
TEST(TextLists, TexterAndInstantTextEntriesKeepTheirOwnLineBreaks)
{
    const ReadResult t = ReadTexter("My bundle\r\nsig\r\nBest\rregards %| from %c\r\nab\nA\rB\r\nlast\r\nLast one\r\n");
    ASSERT_TRUE(t.Ok()) << t.error.toStdString();
    EXPECT_EQ(t.folderName, "My bundle");
    EXPECT_EQ(lines(dumpNodes(t.nodes)),
              lines({"Best  regards {#cursor} from {#insertclipboard} [sig] = Best\r\nregards {#cursor} from {#insertclipboard}",
                     "A  B [ab] = A\r\nB", "Last one [last] = Last one"}));

    const ReadResult i = ReadInstantText("[Glossary]\r\n{x} sig\tBest\rregards\r\n{y} ab\tAlpha\r\n");
    ASSERT_TRUE(i.Ok()) << i.error.toStdString();
    EXPECT_EQ(lines(dumpNodes(i.nodes)),
              lines({"Best  regards [sig|Best] = Best\r\nregards", "Alpha [ab|Alpha] = Alpha"}));
}

TEST(Office, WordTemplateAutoTextEntries)
{
    const QByteArray glossary =
        "<?xml version=\"1.0\"?><w:glossaryDocument xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
        "<w:docParts>"
        "<w:docPart><w:docPartPr><w:name w:val=\"Sig\"/><w:category><w:gallery w:val=\"autoTxt\"/></w:category></w:docPartPr>"
        "<w:docPartBody><w:p><w:r><w:t>Best</w:t></w:r><w:r><w:tab/><w:t xml:space=\"preserve\"> regards</w:t></w:r></w:p>"
        "<w:p><w:r><w:t>Ann</w:t></w:r></w:p></w:docPartBody></w:docPart>"
        "<w:docPart><w:docPartPr><w:name w:val=\"Short\"/><w:category><w:gallery w:val=\"autoTxt\"/></w:category></w:docPartPr>"
        "<w:docPartBody><w:p><w:r><w:t>OK</w:t></w:r></w:p></w:docPartBody></w:docPart>"
        "<w:docPart><w:docPartPr><w:name w:val=\"Bold\"/><w:category><w:gallery w:val=\"autoTxt\"/></w:category></w:docPartPr>"
        "<w:docPartBody><w:p><w:r><w:rPr><w:b/></w:rPr><w:t>Urgent</w:t></w:r><w:r><w:rPr><w:b w:val=\"0\"/><w:i/></w:rPr>"
        "<w:t xml:space=\"preserve\"> now {</w:t></w:r><w:r><w:drawing/></w:r></w:p></w:docPartBody></w:docPart>"
        "<w:docPart><w:docPartPr><w:name w:val=\"Empty\"/><w:category><w:gallery w:val=\"autoTxt\"/></w:category></w:docPartPr>"
        "<w:docPartBody><w:p/></w:docPartBody></w:docPart>"
        "<w:docPart><w:docPartPr><w:name w:val=\"Cover\"/><w:category><w:gallery w:val=\"coverPg\"/></w:category></w:docPartPr>"
        "<w:docPartBody><w:p><w:r><w:t>A cover page</w:t></w:r></w:p></w:docPartBody></w:docPart>"
        "</w:docParts></w:glossaryDocument>";
    const QByteArray dotx = plainZip({{"[Content_Types].xml", "<Types/>"}, {"word/glossary/document.xml", glossary}});
    const ReadResult r = ReadWordAutoText(dotx, text);
    ASSERT_TRUE(r.Ok()) << r.error.toStdString();
    // Short entries too; formatting as rich text, pictures and empty entries named.
    EXPECT_EQ(lines(dumpNodes(r.nodes)),
              lines({"+T1009", "  Sig = Best\t regards\r\nAnn", "  Short = OK", "  Bold = Urgent now {"}));
    const std::vector<ImportNode>& entries = r.nodes[0].children;
    EXPECT_TRUE(entries[0].rtf.isEmpty());
    EXPECT_TRUE(entries[2].rtf.contains(QStringLiteral("\\b Urgent\\b0 \\i  now \\{"))) << entries[2].rtf.toStdString();
    EXPECT_EQ(r.notCarried, QStringList{"T8974"});
    EXPECT_EQ(r.leftOut, QStringList{"T8675"});

    EXPECT_EQ(ReadWordAutoText(QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + QByteArray(100, 0), text).error, "T6500");
    EXPECT_EQ(ReadWordAutoText(plainZip({{"word/document.xml", "<x/>"}}), text).error, "T6502");
}

TEST(Office, AutoCorrectReplacementList)
{
    const QByteArray list =
        "<?xml version=\"1.0\"?><block-list:block-list xmlns:block-list=\"http://openoffice.org/2001/block-list\">"
        "<block-list:block block-list:abbreviated-name=\"teh\" block-list:name=\"the\"/>"
        "<block-list:block block-list:abbreviated-name=\"a|b\" block-list:name=\"ab\"/>"
        "<block-list:block block-list:abbreviated-name=\"star\" block-list:name=\"*\"/>"
        "<block-list:block block-list:abbreviated-name=\"none\" block-list:name=\"\"/>"
        "<block-list:block block-list:abbreviated-name=\"ok\" block-list:name=\"OK\"/>"
        "</block-list:block-list>";
    const ReadResult r = ReadAutoCorrectList(plainZip({{"DocumentList.xml", list}}), text);
    ASSERT_TRUE(r.Ok()) << r.error.toStdString();
    EXPECT_EQ(lines(dumpNodes(r.nodes)), lines({"+T1008", "  the [teh] = the", "  OK [ok] = OK"}));
    // Each entry left out is named.
    EXPECT_EQ(r.leftOut, (QStringList{"T8975", "T8976", "T8675"}));
    EXPECT_EQ(ReadAutoCorrectList(plainZip({{"other.xml", "<x/>"}}), text).error, "T6503");
}

// An AutoText group of the office suite: the list of entries, each entry a
// text document in its folder, its shortcut the phrase's autotext.
// Paragraphs, runs of spaces, tabs and line breaks are kept, notes left
// out, bold and italic of the document's styles kept as rich text; short
// entries are imported; entries without their document are named; the
// group's name names the folder.
TEST(Office, OfficeAutoTextGroup)
{
    const QByteArray list =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
        "<!DOCTYPE block-list:block-list PUBLIC \"-//OpenOffice.org//DTD OfficeDocument 1.0//EN\" \"block-list.dtd\">"
        "<block-list:block-list xmlns:block-list=\"http://openoffice.org/2001/block-list\" block-list:list-name=\"Mine\">"
        "<block-list:block block-list:abbreviated-name=\"SIG\" block-list:package-name=\"SIG\" block-list:name=\"Signature\"/>"
        "<block-list:block block-list:abbreviated-name=\"HI\" block-list:package-name=\"HI\" block-list:name=\"Hi\"/>"
        "<block-list:block block-list:abbreviated-name=\"NO\" block-list:package-name=\"NO\" block-list:name=\"Missing\"/>"
        "<block-list:block block-list:abbreviated-name=\"UP\" block-list:package-name=\"../x\" block-list:name=\"Up\"/>"
        "<block-list:block block-list:abbreviated-name=\"B\" block-list:package-name=\"B\" block-list:name=\"Bold\"/>"
        "<block-list:block block-list:abbreviated-name=\"a|b\" block-list:package-name=\"P\" block-list:name=\"Piped\"/>"
        "</block-list:block-list>";
    const auto content = [](const char* body, const char* styles = "") {
        return QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                          "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
                          "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
                          "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\" "
                          "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\">"
                          "<office:automatic-styles>") +
               styles + "</office:automatic-styles><office:body><office:text>" + body +
               "</office:text></office:body></office:document-content>";
    };
    const QByteArray bau = plainZip({
        {"BlockList.xml", list},
        {"SIG/content.xml",
         content("<text:h>Best<text:s text:c=\"3\"/>regards<text:note><text:note-body><text:p>a note</text:p>"
                 "</text:note-body></text:note></text:h>"
                 "<text:p>Ann<text:tab/>Lee<text:line-break/>Street <text:span>1</text:span></text:p>")},
        {"HI/content.xml", content("<text:p>Hi</text:p>")},
        {"../x/content.xml", content("<text:p>outside the group</text:p>")},
        {"B/content.xml",
         content("<text:p>plain <text:span text:style-name=\"T1\">bold <text:span text:style-name=\"T2\">both</text:span>"
                 "</text:span> plain</text:p>",
                 "<style:style style:name=\"T1\" style:family=\"text\"><style:text-properties fo:font-weight=\"bold\"/>"
                 "</style:style><style:style style:name=\"T2\" style:family=\"text\">"
                 "<style:text-properties fo:font-style=\"italic\"/></style:style>")},
        {"P/content.xml", content("<text:p>piped</text:p>")},
    });
    const ReadResult r = ReadOfficeAutoText(bau, text);
    ASSERT_TRUE(r.Ok()) << r.error.toStdString();
    EXPECT_EQ(lines(dumpNodes(r.nodes)),
              lines({"+T7852", "  Signature [SIG] = Best   regards\r\nAnn\tLee\r\nStreet 1", "  Hi [HI] = Hi",
                     "  Bold [B] = plain bold both plain", "  Piped = piped"}));
    const std::vector<ImportNode>& entries = r.nodes[0].children;
    EXPECT_TRUE(entries[0].rtf.isEmpty());
    EXPECT_TRUE(entries[2].rtf.contains(QStringLiteral("plain \\b bold \\i both\\b0 \\i0  plain"))) << entries[2].rtf.toStdString();
    EXPECT_EQ(r.leftOut, (QStringList{"T8675", "T8675"})); // Missing, Up
    EXPECT_EQ(r.notCarried, QStringList{"T8973"});

    EXPECT_EQ(ReadOfficeAutoText(plainZip({{"other.xml", "<x/>"}}), text).error, "T7853");
    EXPECT_TRUE(ReadOfficeAutoText(QByteArray("not a zip at all"), text).error.startsWith("T6501"));
    EXPECT_TRUE(ReadOfficeAutoText(plainZip({{"BlockList.xml", "<block-list:block-list"}}), text).error.startsWith("T6501"));
}

// Members of these formats are small in real files: one that inflates
// beyond the readers' lower limit is refused before it is held whole.
TEST(Office, OversizedMembersAreRefused)
{
    QByteArray big = "<?xml version=\"1.0\"?><block-list:block-list xmlns:block-list=\"http://openoffice.org/2001/block-list\">";
    big += QByteArray(kMaxImportMemberSize, ' ');
    big += "</block-list:block-list>";
    EXPECT_FALSE(ReadAutoCorrectList(plainZip({{"DocumentList.xml", big}}), text).Ok());
    EXPECT_FALSE(ReadWordAutoText(plainZip({{"[Content_Types].xml", "<Types/>"}, {"word/glossary/document.xml", big}}), text).Ok());
}

namespace {

// The plain texts of the phrases at or below `f`.
void phraseTexts(ContainerNode* f, QStringList& out)
{
    for (DataNode* c = f->FirstChild(); c; c = c->NextData()) {
        if (c->IsContainer()) phraseTexts(static_cast<ContainerNode*>(c), out);
        else if (c->DataType() == NodeType::Phrase) out << static_cast<Phrase*>(c)->GetPlainText(false);
    }
}

QByteArray wordTemplate(const QString& entry)
{
    const QString glossary =
        "<?xml version=\"1.0\"?><w:glossaryDocument xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
        "<w:docParts><w:docPart><w:docPartPr><w:name w:val=\"E\"/><w:category><w:name w:val=\"General\"/>"
        "<w:gallery w:val=\"autoTxt\"/></w:category></w:docPartPr><w:docPartBody><w:p><w:r><w:t>" +
        entry.toHtmlEscaped() + "</w:t></w:r></w:p></w:docPartBody></w:docPart></w:docParts></w:glossaryDocument>";
    return plainZip({{"[Content_Types].xml", "<Types/>"}, {"word/glossary/document.xml", glossary.toUtf8()}});
}

} // namespace

// Another program's text is typed as that program typed it: a "{#" of its
// own never runs as one of this program's macros (not even one the
// conversion joins by taking out what stood between), while the program's
// own placeholders and keys still become macros. Every reader but the
// AutoHotkey one, whose table is its own, through the import's road.
TEST(ForeignText, EveryReaderTypesTheOtherProgramsTextAsWritten)
{
    const QString entry = QStringLiteral("a {#date} b {#CTRL -chars a}");
    const QString typed = QStringLiteral("a {#asc 123}#date} b {#asc 123}#CTRL -chars a}");
    const QString joined = QStringLiteral("{#asc 123}#date}");
    const auto e = [&entry](const char* own) { return entry + QString::fromUtf8(own); };
    const auto xml = [](const QString& t) { return t.toHtmlEscaped().toUtf8(); };
    const auto plist = [&xml](const QString& t) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict><key>snippetsTE2</key><array>"
               "<dict><key>abbreviation</key><string>ab</string><key>plainText</key><string>" +
               xml(t) + "</string><key>uuidString</key><string>U1</string></dict></array></dict></plist>";
    };
    const auto da = [&xml](const QString& t) {
        return "<?xml version=\"1.0\"?><DirectAccess><Groups><Group description=\"G\"><Command description=\"E\">"
               "<ObjectType>1</ObjectType><Target>" + xml(t) + "</Target></Command></Group></Groups></DirectAccess>";
    };
    const auto gtx = [&xml](const QString& t) {
        return "<?xml version=\"1.0\"?><GhostTyper><Folder><Caption>G</Caption><ItemText><Caption>E</Caption><Content>" +
               xml(t) + "</Content></ItemText></Folder></GhostTyper>";
    };
    const auto spf = [](const QString& t) { return QByteArray(212, '\0') + shortHandRecord(0, "ab", "E", t.toLatin1()); };
    const struct {
        const char* file;
        QByteArray bytes;
        QString want;
    } cases[] = {
        {"t.dotx", wordTemplate(entry), typed},
        {"acor_x.dat",
         plainZip({{"DocumentList.xml", "<block-list:block-list xmlns:block-list=\"http://openoffice.org/2001/block-list\">"
                                        "<block-list:block block-list:abbreviated-name=\"ab\" block-list:name=\"" +
                                            xml(entry) + "\"/></block-list:block-list>"}}),
         typed},
        {"g.bau", importtest::OfficeAutoTextGroup(QStringLiteral("G"), {{QStringLiteral("E"), entry}}), typed},
        {"d.da", da(e(" #Key(ctrl v)")), typed + " {#CTRL -chars v}"},
        {"d.dat",
         "<?xml version=\"1.0\"?><DA><Group description=\"G\"><Text description=\"E\"><target>" + xml(e(" #Key(ctrl v)")) +
             "</target></Text></Group></DA>",
         typed + " {#CTRL -chars v}"},
        {"g.gtx", gtx(e(" {$key ctrl+v}")), typed + " {#CTRL -chars v}"},
        {"joined.gtx", gtx("{{$NoReturn}#date}"), joined},
        {"t.texter", "\r\nab\r\n" + e("%bundlebreak").toUtf8() + "\r\n", typed + "\r\n"},
        {"s.spf", spf(e(" {@KEY Ctrl+V}")), typed + " {#CTRL -chars v}"},
        {"joined.spf", spf("{{@UNKNOWN x}#date}"), joined},
        {"i.glo", "{x} ab\t" + entry.toUtf8() + "\r\n", typed},
        {"t.textexpander", plist(e(" %key:tab%")), typed + " {#TAB}"},
    };
    testsupport::TempDir dir;
    for (const auto& c : cases) {
        const QString name = QString::fromUtf8(c.file);
        ASSERT_TRUE(dir.write(name, c.bytes));
        importtest::ScriptedPrompts prompts;
        const ImportOutcome o = ReadImportFile(dir.path(name), prompts, importtest::testTexts());
        ASSERT_EQ(o.status, ImportOutcome::Status::Read) << c.file << ": " << o.message.toStdString();
        importtest::Target t;
        ContainerNode* landed = t.land(o);
        ASSERT_NE(landed, nullptr) << c.file;
        QStringList got;
        phraseTexts(landed, got);
        EXPECT_EQ(importtest::lines(got), importtest::lines({c.want})) << c.file;
        // The key macros the conversion made are among what the import
        // has the user confirm; the literal ones are not.
        EXPECT_EQ(FindRiskyPhrases(landed).size(), c.want.contains(u"{#CTRL") ? 1 : 0) << c.file;
    }
}

// The formatted text of another program: its escaped braces, RTF's own
// form of a "{", are held out of the conversion the same way.
TEST(ForeignText, RtfBracesBeforeAHashAreTypedAsWritten)
{
    const struct { const char* rtf; const char* want; } cases[] = {
        {"{\\rtf1 a \\{#date\\} b}", "{\\rtf1 a \\{#asc 123\\}#date\\} b}"},
        {"{\\rtf1 \\\\{#x}", "{\\rtf1 \\\\{#x}"}, // a backslash, then a group of the RTF
        {"{\\rtf1 \\{x\\}}", "{\\rtf1 \\{x\\}}"},
    };
    for (const auto& c : cases) EXPECT_EQ(ConvertForeignRtf(QString::fromUtf8(c.rtf)).toStdString(), c.want) << c.rtf;
    // A placeholder of the other program still becomes a macro beside it.
    EXPECT_EQ(ConvertForeignRtf(QStringLiteral("{\\rtf1 \\{#x %key:tab%}"), TextExpanderRtfToMacros),
              QStringLiteral("{\\rtf1 \\{#asc 123\\}#x \\{#TAB\\}}"));
}
