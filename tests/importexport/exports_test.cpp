// The file exports of a folder: XML read back by the import, CSV and HTML
// compared with the expected text for tricky phrases, a .docx that is a
// valid package, and a failed export that leaves the earlier file alone.
#include "importexport/export/PhraseExports.h"
#include "importexport/export/TextExpanderExport.h"
#include "foundation/DelphiFormat.h"
#include "foundation/HotkeyWord.h"
#include "foundation/RtfDocument.h"
#include "store/ZipContainer.h"
#include "tests/importexport/ImportTestTree.h"
#include "tests/support/TempDir.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>
#include <QTextTable>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

namespace {

// Each test starts from a fresh tree in src: a "Mail" folder with three phrases built to trip up
// the exports, and a "Sub" folder holding one more phrase. tmp supplies a directory for the
// written files.
class Exports : public ::testing::Test {
protected:
    importtest::Target src;
    testsupport::TempDir tmp;
    // This stays null until SetUp runs, and each test then reaches the tree through it.
    ContainerNode* folder = nullptr;

    void SetUp() override
    {
        PhraseFile* f = src.file.get();
        // The cast relies on Add returning a ContainerNode when asked for NodeType::Folder.
        folder = static_cast<ContainerNode*>(f->Add(NodeType::Folder, QStringLiteral("Mail"), QString(), false));
        // The first phrase holds double quotes, a semicolon (the CSV separator) and a CRLF, so
        // quoting, quote doubling and line breaks inside a field are all exercised.
        phrase(folder, "Quote \"this\"; now", "qt", "He said \"hi\";\r\nthen left");
        // The autotext starts with '=', which the CSV export must guard. The description and text
        // hold markup that the HTML export must escape.
        phrase(folder, "Tags <b> & co", "=sum", "<script>alert(1)</script>");
        // The text includes a character outside the Basic Multilingual Plane, so surrogate pairs
        // must survive UTF-8 output.
        phrase(folder, "Grüße – Привет", "gr", "Ж € 🙂");
        // The CSV export leaves this sub-folder out, while the HTML, XML and .docx exports walk
        // into it.
        auto* sub = static_cast<ContainerNode*>(folder->Add(NodeType::Folder, QStringLiteral("Sub"), QString(), false));
        phrase(sub, "inner", "in", "deep");
    }
    static void phrase(ContainerNode* in, const char* desc, const char* autotext, const char* text)
    {
        // The strings are decoded as UTF-8 so the non-ASCII literals arrive intact. SetData gets
        // only plain text and empty or null for every other slot, so these phrases carry no
        // formatting.
        auto* p = static_cast<Phrase*>(in->Add(NodeType::Phrase, QString::fromUtf8(desc), QString(), false));
        p->SetAutotext(QString::fromUtf8(autotext));
        p->SetData(QString::fromUtf8(text), QString(), QString(), nullptr, nullptr, QString(), QString(), QString());
    }
    QByteArray read(const QString& path)
    {
        QFile f(path);
        // A file that cannot be opened yields an empty array, so a missing export fails a
        // comparison instead of throwing.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

} // namespace

// Round trip: the folder is written as XML, read back through the import with scripted prompts,
// landed in a second target, and its dump is compared with the original's.
TEST_F(Exports, XmlReadsBackAsTheSameTree)
{
    const QString path = tmp.path("mail.xml");
    QString error;
    ASSERT_TRUE(ExportFolderXml(folder, path, &error)) << error.toStdString();
    importtest::ScriptedPrompts prompts;
    const auto outcome = importformats::ReadImportFile(path, prompts, importtest::testTexts());
    importtest::Target dst;
    // ASSERT_NE stops the test before a null landing point would be dumped.
    ContainerNode* landed = dst.land(outcome);
    ASSERT_NE(landed, nullptr);
    EXPECT_EQ(importtest::lines(importtest::dump(landed)), importtest::lines(importtest::dump(folder)));
}

TEST_F(Exports, CsvQuotesEveryFieldGuardsFormulasAndKeepsAllCharacters)
{
    // Only the first phrase gets a hotkey, so in the expected CSV the third column is filled on
    // its line alone.
    static_cast<Phrase*>(folder->FirstChild())->SetHotkey(0x400 | 'K'); // Ctrl+K
    // The folder is built in memory with "H" as the header. The expected text starts with a BOM,
    // then has one line per direct phrase: each field is quoted, inner quotes are doubled, the
    // CRLF stays inside its field, and "=sum" becomes "'=sum".
    const QByteArray csv = FolderCsv(folder, QStringLiteral("H"));
    // Four fields a line, no separator after the last; no hotkey is an empty field.
    QString expected = QStringLiteral("\uFEFFH\r\n"
                                      "\"Quote \"\"this\"\"; now\";\"qt\";\"%1\";\"He said \"\"hi\"\";\r\nthen left\"\r\n"
                                      "\"Tags <b> & co\";\"'=sum\";\"\";\"<script>alert(1)</script>\"\r\n"
                                      "\"Grüße – Привет\";\"gr\";\"\";\"Ж € 🙂\"\r\n")
                           .arg(ExShortcutToText(0x400 | 'K'));
    // Both sides are compared as std::string so a failure prints the two texts in full.
    EXPECT_EQ(csv.toStdString(), expected.toUtf8().toStdString()) << "sub-folders are not written";
    // A leading '+', '-' or '@' gets the same apostrophe guard as '='. An '=' that is not first is
    // left alone, and an empty field is just two quotes.
    for (const auto& [in, out] : std::initializer_list<std::pair<const char*, const char*>>{
             {"+1", "\"'+1\""}, {"-x", "\"'-x\""}, {"@a", "\"'@a\""}, {"a=b", "\"a=b\""}, {"", "\"\""}})
        EXPECT_EQ(CsvField(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;

    // The written file's header has the same four columns.
    const QString path = tmp.path("mail.csv");
    QString error;
    ASSERT_TRUE(ExportFolderCsv(folder, path, &error)) << error.toStdString();
    // The header is the text before the first CRLF. The leading BOM does not change the semicolon
    // count, so three semicolons and none trailing mean four columns.
    const QString header = QString::fromUtf8(read(path)).section(QStringLiteral("\r\n"), 0, 0);
    EXPECT_EQ(header.count(QLatin1Char(';')), 3) << header.toStdString();
    EXPECT_FALSE(header.endsWith(QLatin1Char(';')));
}

TEST_F(Exports, HtmlEscapesTextsAndWalksSubFolders)
{
    static_cast<Phrase*>(folder->FirstChild())->SetHotkey(0x400 | 'K'); // Ctrl+K
    // "Bare" has no autotext; the check on an empty <h4> relies on it.
    auto* bare = static_cast<Phrase*>(folder->Add(NodeType::Phrase, QStringLiteral("Bare"), QString(), false));
    bare->SetData(QStringLiteral("no autotext"), QString(), QString(), nullptr, nullptr, QString(), QString(), QString());
    auto* rich = static_cast<Phrase*>(folder->Add(NodeType::Phrase, QStringLiteral("Rich"), QString(), false));
    // The RTF carries a bold run and a one-row, two-cell table, so the HTML must render formatting
    // rather than only the plain text.
    rich->SetData(QStringLiteral("Bold x"),
                  QStringLiteral("{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\\f0 \\b Bold\\b0  x\\par"
                                 "\\trowd\\cellx1000\\cellx2000\\intbl A\\cell B\\cell\\row}"),
                  QString(), nullptr, nullptr, QString(), QString(), QString());
    const QString html = QString::fromUtf8(FolderHtml(folder));
    // The checks from here on expect '<', '>', '&' and '"' as entities, and CRLF as <br/>.
    EXPECT_TRUE(html.contains(QStringLiteral("<h3>Tags &lt;b&gt; &amp; co</h3>")));
    EXPECT_TRUE(html.contains(QStringLiteral("<p>&lt;script&gt;alert(1)&lt;/script&gt;</p>")));
    EXPECT_FALSE(html.contains(QStringLiteral("<script>")));
    EXPECT_TRUE(html.contains(QStringLiteral("<p>He said &quot;hi&quot;;<br/>then left</p>")));
    EXPECT_TRUE(html.contains(QStringLiteral("<h3>Grüße – Привет</h3>")));
    EXPECT_TRUE(html.contains(QStringLiteral("<h3>inner</h3>"))) << "sub-folders follow";
    // The page is framed with CRLF line endings at both ends.
    EXPECT_TRUE(html.startsWith(QStringLiteral("<html>\r\n")));
    EXPECT_TRUE(html.endsWith(QStringLiteral("</html>\r\n")));
    // One label, the path parts apart by "›".
    EXPECT_TRUE(html.contains(QStringLiteral("main \u203A Mail</h2>"))) << html.toStdString();
    // The path label must appear once, and its parts must not be separated by a backslash.
    EXPECT_FALSE(html.contains(QStringLiteral("Path: Path:")));
    EXPECT_FALSE(html.contains(QStringLiteral(" \\ ")));
    EXPECT_FALSE(html.contains(QStringLiteral("<h4></h4>"))) << "a phrase without autotext has no empty heading";
    // The hotkey text is escaped the same way before it is looked for inside <kbd>.
    EXPECT_TRUE(html.contains(QStringLiteral("<kbd>%1</kbd>").arg(ExShortcutToText(0x400 | 'K').toHtmlEscaped())));
    // The formatted phrase keeps its bold and its table.
    const qsizetype at = html.indexOf(QStringLiteral("<h3>Rich</h3>"));
    // This stops the test before slicing if the Rich heading is missing.
    ASSERT_GE(at, 0);
    // Only the text from the Rich heading onwards is searched, so the bold and table checks cannot
    // match another phrase's output.
    const QString richPart = html.mid(at);
    // Either a CSS weight or a <b> element is accepted as bold.
    EXPECT_TRUE(richPart.contains(QStringLiteral("font-weight:700")) || richPart.contains(QStringLiteral("<b>")))
        << richPart.toStdString();
    EXPECT_TRUE(richPart.contains(QStringLiteral("<table")));
    EXPECT_TRUE(richPart.contains(QStringLiteral(">B<")) || richPart.contains(QStringLiteral(">B</span>")));
}

namespace {

// The paragraphs of a document.xml, one line each: its style in brackets
// when it has one, then its runs, bold as *x*, italic as /x/, underline as _x_.
QStringList docxParagraphs(const QByteArray& documentXml, QSet<QString>* styles)
{
    // The reader compares local names only, so the "w:" prefix of the WordprocessingML elements
    // does not matter here. The flags b, i and u are reset at each run start and set by the rPr
    // children.
    QStringList out;
    QXmlStreamReader x(documentXml);
    QString line, run;
    bool b = false, i = false, u = false;
    while (!x.atEnd()) {
        x.readNext();
        const QStringView n = x.name();
        if (x.isStartElement()) {
            // Each <p> starts a fresh line, so paragraphs inside table cells also come out as
            // lines of their own. A pStyle found next is written as the line's prefix.
            if (n == u"p") line.clear();
            else if (n == u"pStyle") { line += QLatin1Char('[') + x.attributes().value(QStringLiteral("w:val")).toString() + QLatin1Char(']'); styles->insert(x.attributes().value(QStringLiteral("w:val")).toString()); }
            else if (n == u"r") { b = i = u = false; run.clear(); }
            else if (n == u"b") b = true;
            else if (n == u"i") i = true;
            else if (n == u"u") u = true;
            else if (n == u"t") run += x.readElementText();
            else if (n == u"br") run += QLatin1Char('/');
        } else if (x.isEndElement()) {
            if (n == u"r") {
                if (b) run = QLatin1Char('*') + run + QLatin1Char('*');
                if (i) run = QLatin1Char('/') + run + QLatin1Char('/');
                if (u) run = QLatin1Char('_') + run + QLatin1Char('_');
                line += run;
            } else if (n == u"p") {
                out << line;
            }
        }
    }
    // EXPECT is used rather than ASSERT because gtest's ASSERT macros only work in functions
    // returning void.
    EXPECT_FALSE(x.hasError()) << x.errorString().toStdString();
    return out;
}

} // namespace

TEST_F(Exports, DocxIsAValidPackage)
{
    // Bold, italic and underlined runs plus a \par, so the formatting and the paragraph split both
    // reach document.xml.
    auto* rich = static_cast<Phrase*>(folder->Add(NodeType::Phrase, QStringLiteral("Rich"), QString(), false));
    rich->SetData(QStringLiteral("Bold and it and under\r\nsecond"),
                  QStringLiteral("{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\\f0 \\b Bold\\b0  and \\i it\\i0  and "
                                 "\\ul under\\ulnone\\par second}"),
                  QString(), nullptr, nullptr, QString(), QString(), QString());
    const QString path = tmp.path("mail.docx");
    QString error;
    ASSERT_TRUE(ExportFolderDocx(folder, path, &error)) << error.toStdString();
    auto zip = ZipContainer::Open(read(path), QString());
    // Each listed part must exist and parse to its end without an XML error.
    for (const char* part : {"[Content_Types].xml", "_rels/.rels", "word/document.xml", "word/_rels/document.xml.rels", "word/styles.xml"}) {
        ASSERT_TRUE(zip->HasMember(QString::fromLatin1(part))) << part;
        QXmlStreamReader xml(zip->Extract(QString::fromLatin1(part)));
        while (!xml.atEnd()) xml.readNext();
        EXPECT_FALSE(xml.hasError()) << part << ": " << xml.errorString().toStdString();
    }
    QSet<QString> used;
    // The expected lines are traced here. Each phrase gives its description as Heading2, its
    // autotext as Heading3 and its text split at CRLF into plain paragraphs. Sub is a Heading1
    // followed by its phrase. Rich has no autotext, so no Heading3 follows it, and its runs show
    // their formatting marks.
    const QStringList paragraphs = docxParagraphs(zip->Extract(QStringLiteral("word/document.xml")), &used);
    // Each phrase with its autotext under its description, as the other
    // exports carry it.
    EXPECT_EQ(importtest::lines(paragraphs), importtest::lines({
        "[Heading2]Quote \"this\"; now", "[Heading3]qt", "He said \"hi\";", "then left",
        "[Heading2]Tags <b> & co", "[Heading3]=sum", "<script>alert(1)</script>",
        "[Heading2]Grüße – Привет", "[Heading3]gr", "Ж € 🙂",
        "[Heading1]Sub", "[Heading2]inner", "[Heading3]in", "deep",
        "[Heading2]Rich", "*Bold* and /it/ and _under_", "second"}));
    // Every style the document names is defined.
    const QString styles = QString::fromUtf8(zip->Extract(QStringLiteral("word/styles.xml")));
    // Every style a paragraph names must be defined with a matching w:styleId in styles.xml.
    for (const QString& s : used)
        EXPECT_TRUE(styles.contains(QStringLiteral("w:styleId=\"%1\"").arg(s))) << s.toStdString();
    // Exactly Heading1 to Heading3 are used; body paragraphs carry no pStyle.
    EXPECT_EQ(used.size(), 3);
    // LibreOffice, when it happens to be installed, must open it.
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    // When soffice is not on the PATH this check is skipped. Otherwise the file is converted
    // headless to text, with a two-minute limit.
    if (!soffice.isEmpty()) {
        QProcess p;
        p.start(soffice, {"--headless", "--convert-to", "txt", "--outdir", tmp.path("out"), path});
        ASSERT_TRUE(p.waitForFinished(120000));
        EXPECT_TRUE(QString::fromUtf8(read(tmp.path("out/mail.txt"))).contains(QStringLiteral("then left")));
    }
}

// A formatted phrase keeps in the document what its text holds: alignment,
// fonts, sizes, colours, bullets, numbering and pictures; a picture phrase
// gives its picture, and a phrase with a document gives that document's text.
TEST_F(Exports, DocxCarriesTheFormattingOfThePhrases)
{
    // An 8x6 red image is encoded as PNG inside a scope, so the buffer is closed before png is
    // used.
    QImage red(8, 6, QImage::Format_RGB32);
    red.fill(Qt::red);
    QByteArray png;
    {
        QBuffer b(&png);
        b.open(QIODevice::WriteOnly);
        red.save(&b, "PNG");
    }
    QTextDocument doc;
    QTextCursor c(&doc);
    QTextBlockFormat centred;
    centred.setAlignment(Qt::AlignHCenter);
    c.setBlockFormat(centred);
    QTextCharFormat font;
    font.setFontFamilies({QStringLiteral("Courier New")});
    font.setFontPointSize(14);
    font.setForeground(QColor(0x12, 0x34, 0xAB));
    c.insertText(QStringLiteral("Centred mono"), font);
    QTextBlockFormat right;
    right.setAlignment(Qt::AlignRight);
    // The empty char format keeps the next paragraph from inheriting the Courier New font, size
    // and colour.
    c.insertBlock(right, QTextCharFormat());
    c.insertText(QStringLiteral("Right"));
    // An empty block format ends the right alignment before the list is inserted.
    c.insertBlock(QTextBlockFormat(), QTextCharFormat());
    c.insertList(QTextListFormat::ListDisc);
    c.insertText(QStringLiteral("dot one"));
    // insertBlock() without arguments keeps the list format, so "dot two" is the second item of
    // the same list; the count check on numId 1 relies on this.
    c.insertBlock();
    c.insertText(QStringLiteral("dot two"));
    // A fresh block format leaves the bullet list, so the decimal list gets its own numId of 2.
    c.insertBlock(QTextBlockFormat(), QTextCharFormat());
    c.insertList(QTextListFormat::ListDecimal);
    c.insertText(QStringLiteral("first"));
    c.insertBlock(QTextBlockFormat(), QTextCharFormat());
    // The image is registered under the name the image format refers to, so DocumentToRtf can find
    // its bytes.
    doc.addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("rtfpict:1")), png);
    QTextImageFormat image;
    image.setName(QStringLiteral("rtfpict:1"));
    image.setWidth(8);
    image.setHeight(6);
    c.insertImage(image);
    auto* rich = static_cast<Phrase*>(folder->Add(NodeType::Phrase, QStringLiteral("Rich"), QString(), false));
    // The phrase holds the plain text and the RTF made from the document, so the export rebuilds
    // the formatting from RTF.
    rich->SetData(DocumentPlainText(doc), DocumentToRtf(doc), QString(), nullptr, nullptr, QString(), QString(), QString());
    auto* picture = static_cast<Phrase*>(folder->Add(NodeType::Phrase, QStringLiteral("Picture"), QString(), false));
    // A picture phrase has no text and carries the image with a ".png" extension and a file name.
    picture->SetData(QString(), QString(), QString(), &red, nullptr, QStringLiteral(".png"), QStringLiteral("red.png"),
                     QString());
    const QByteArray docxBytes("held document");
    auto* document = static_cast<Phrase*>(folder->Add(NodeType::Phrase, QStringLiteral("Doc"), QString(), false));
    // The document phrase holds raw bytes via SetDataStream; the reader below turns them into
    // text, so the body must contain "read from held document".
    document->SetDataStream(QString(), QString(), QString(), nullptr, &docxBytes, QString(), QString(), QString());

    const QString path = tmp.path("rich.docx");
    QString error;
    const DocumentReader reader = [&](const QByteArray& bytes, QTextDocument& into) {
        into.setPlainText(QStringLiteral("read from ") + QString::fromLatin1(bytes));
        return true;
    };
    // The fourth argument is the cancel check, left empty here, and the fifth is the test's
    // reader.
    ASSERT_TRUE(ExportFolderDocx(folder, path, &error, {}, reader)) << error.toStdString();
    auto zip = ZipContainer::Open(read(path), QString());
    const QString body = QString::fromUtf8(zip->Extract(QStringLiteral("word/document.xml")));
    // When numbering.xml is absent, the empty string makes the numbering cases fail instead of
    // extraction erroring.
    const QString numbering = zip->HasMember(QStringLiteral("word/numbering.xml"))
                                  ? QString::fromUtf8(zip->Extract(QStringLiteral("word/numbering.xml")))
                                  : QString();
    const QString rels = QString::fromUtf8(zip->Extract(QStringLiteral("word/_rels/document.xml.rels")));
    const QString types = QString::fromUtf8(zip->Extract(QStringLiteral("[Content_Types].xml")));
    // Worked values for the needles: 14 pt becomes 28 half-points, and the colour 0x12, 0x34, 0xAB
    // becomes "1234AB". The picture at 9525 EMU per pixel gives 8 × 9525 = 76200 and 6 × 9525 =
    // 57150. rIdImg1 is the picture inside Rich, and rIdImg2 belongs to the picture phrase.
    const struct {
        const char* what;
        const QString& in;
        const char* needle;
    } cases[] = {
        {"centred paragraph", body, "<w:jc w:val=\"center\"/>"},
        {"right-aligned paragraph", body, "<w:jc w:val=\"right\"/>"},
        {"font", body, "<w:rFonts w:ascii=\"Courier New\""},
        {"size in half points", body, "<w:sz w:val=\"28\"/>"},
        {"colour", body, "<w:color w:val=\"1234AB\"/>"},
        {"list paragraphs", body, "<w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"1\"/></w:numPr>"},
        {"second list", body, "<w:numId w:val=\"2\"/>"},
        {"bullets", numbering, "<w:numFmt w:val=\"bullet\"/>"},
        {"numbers", numbering, "<w:numFmt w:val=\"decimal\"/><w:lvlText w:val=\"%1.\"/>"},
        {"numbering part named", rels, "Target=\"numbering.xml\""},
        {"picture drawn", body, "<a:blip r:embed=\"rIdImg1\"/>"},
        {"picture size", body, "<wp:extent cx=\"76200\" cy=\"57150\"/>"},
        {"picture phrase drawn", body, "<a:blip r:embed=\"rIdImg2\"/>"},
        {"picture named", rels, "Target=\"media/image1.png\""},
        {"png type", types, "Extension=\"png\""},
        {"held document read", body, "read from held document"},
    };
    for (const auto& k : cases)
        EXPECT_TRUE(k.in.contains(QString::fromUtf8(k.needle))) << k.what << ": " << k.needle;
    EXPECT_EQ(body.count(QStringLiteral("<w:numId w:val=\"1\"/>")), 2) << "one list, two items";
    // Both embedded pictures must decode as PNG at the source's 8x6 size.
    for (const char* media : {"word/media/image1.png", "word/media/image2.png"}) {
        ASSERT_TRUE(zip->HasMember(QString::fromLatin1(media))) << media;
        QImage got;
        EXPECT_TRUE(got.loadFromData(zip->Extract(QString::fromLatin1(media)), "PNG")) << media;
        EXPECT_EQ(got.size(), red.size()) << media;
    }
    for (const char* part : {"word/document.xml", "word/numbering.xml"}) {
        QXmlStreamReader xml(zip->Extract(QString::fromLatin1(part)));
        while (!xml.atEnd()) xml.readNext();
        EXPECT_FALSE(xml.hasError()) << part << ": " << xml.errorString().toStdString();
    }
    // LibreOffice, when it happens to be installed, must open it.
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (!soffice.isEmpty()) {
        QProcess p;
        p.start(soffice, {"--headless", "--convert-to", "txt", "--outdir", tmp.path("out"), path});
        ASSERT_TRUE(p.waitForFinished(120000));
        // A list item's text must survive LibreOffice's conversion.
        const QString txt = QString::fromUtf8(read(tmp.path("out/rich.txt")));
        EXPECT_TRUE(txt.contains(QStringLiteral("dot two"))) << txt.toStdString();
    }
}

namespace {

// The tables of a document.xml: each row as its cells' texts joined by "|",
// a cell's paragraphs by "/"; a cell spanning columns shows "<n>" before
// its text, one that continues a merge from above "^".
QStringList docxTables(const QByteArray& documentXml)
{
    // rows collects one joined string per table row. depth counts open tables, so paragraphs and
    // text outside any table are ignored.
    QStringList rows;
    QXmlStreamReader x(documentXml);
    QStringList cells;
    QString cell;
    int depth = 0;
    while (!x.atEnd()) {
        x.readNext();
        const QStringView n = x.name();
        if (x.isStartElement()) {
            if (n == u"tbl") ++depth;
            else if (n == u"tr") cells.clear();
            else if (n == u"tc") cell.clear();
            else if (n == u"gridSpan") cell += QLatin1Char('<') + x.attributes().value(QStringLiteral("w:val")).toString() + QLatin1Char('>');
            else if (n == u"vMerge" && x.attributes().value(QStringLiteral("w:val")) != u"restart") cell += QLatin1Char('^');
            else if (n == u"p" && depth > 0 && !cell.isEmpty() && !cell.endsWith(QLatin1Char('>')) && !cell.endsWith(QLatin1Char('^'))) cell += QLatin1Char('/');
            else if (n == u"t" && depth > 0) cell += x.readElementText();
        } else if (x.isEndElement()) {
            // Closing a table lowers depth back towards zero, so text after the table is ignored
            // again.
            if (n == u"tbl") --depth;
            else if (n == u"tc") cells << cell;
            else if (n == u"tr") rows << cells.join(QLatin1Char('|'));
        }
    }
    // EXPECT here for the same reason as in docxParagraphs: this function returns a value.
    EXPECT_FALSE(x.hasError()) << x.errorString().toStdString();
    return rows;
}

} // namespace

// A phrase's table stays a table, with its merged cells and borders; the
// text around it stays paragraphs before and after it.
TEST_F(Exports, DocxWritesTablesAsTables)
{
    // The document is built as "Before", then a 3x3 bordered table, then "After".
    QTextDocument doc;
    QTextCursor c(&doc);
    c.insertText(QStringLiteral("Before"));
    QTextTableFormat bordered;
    bordered.setBorder(1);
    QTextTable* t = c.insertTable(3, 3, bordered);
    // The empty cells are the ones the merges below cover, or continue into.
    const char* texts[3][3] = {{"A", "B", "C"}, {"wide", "", "tall"}, {"x", "y", ""}};
    for (int r = 0; r < 3; ++r)
        for (int col = 0; col < 3; ++col)
            t->cellAt(r, col).firstCursorPosition().insertText(QString::fromUtf8(texts[r][col]));
    // mergeCells takes row, column, row count and column count. Row 1 therefore has two cells,
    // giving "<2>wide|tall".
    t->mergeCells(1, 0, 1, 2); // "wide" over two columns
    // The merged cell runs into row 2, whose last cell becomes a continuation with no text, giving
    // "x|y|^".
    t->mergeCells(1, 2, 2, 1); // "tall" over two rows
    // A second paragraph in the first cell yields "A/A2".
    t->cellAt(0, 0).lastCursorPosition().insertBlock();
    t->cellAt(0, 0).lastCursorPosition().insertText(QStringLiteral("A2"));
    // The cursor is moved past the table so "After" is a paragraph of its own.
    c.movePosition(QTextCursor::End);
    c.insertText(QStringLiteral("After"));

    // The same document goes through once as RTF and once as HTML, and both must give the same
    // tables.
    const struct {
        const char* name;
        QString rtf, html;
    } sources[] = {
        {"rich text", DocumentToRtf(doc), QString()},
        {"HTML", QString(), doc.toHtml()},
    };
    for (const auto& src : sources) {
        SCOPED_TRACE(src.name);
        // A new phrase is added each round and deleted at the end of the round. Otherwise the
        // second export would hold two tables and the first round's paragraphs.
        auto* p = static_cast<Phrase*>(folder->Add(NodeType::Phrase, QStringLiteral("Table"), QString(), false));
        p->SetAutotext(QStringLiteral("tbl"));
        p->SetData(DocumentPlainText(doc), src.rtf, src.html, nullptr, nullptr, QString(), QString(), QString());
        // The same path is used each round, so each export overwrites the last.
        const QString path = tmp.path("table.docx");
        QString error;
        ASSERT_TRUE(ExportFolderDocx(folder, path, &error)) << error.toStdString();
        auto zip = ZipContainer::Open(read(path), QString());
        const QByteArray body = zip->Extract(QStringLiteral("word/document.xml"));
        EXPECT_EQ(docxTables(body), QStringList({"A/A2|B|C", "<2>wide|tall", "x|y|^"}));
        const QString text = QString::fromUtf8(body);
        // Three grid columns despite the merges.
        EXPECT_EQ(text.count(QStringLiteral("<w:gridCol ")), 3);
        EXPECT_TRUE(text.contains(QStringLiteral("<w:insideV w:val=\"single\""))) << "borders kept";
        // Before and after the table, in that order; the autotext under the
        // description.
        QSet<QString> used;
        const QStringList paragraphs = docxParagraphs(body, &used);
        // The table phrase's heading must be followed by its autotext and then "Before"; the test
        // expects "After" to be the document's last paragraph.
        const qsizetype at = paragraphs.indexOf(QStringLiteral("[Heading2]Table"));
        ASSERT_GE(at, 0);
        EXPECT_EQ(paragraphs.value(at + 1), QStringLiteral("[Heading3]tbl"));
        EXPECT_EQ(paragraphs.value(at + 2), QStringLiteral("Before"));
        EXPECT_EQ(paragraphs.last(), QStringLiteral("After"));
        // The raw XML order is checked too: "Before" ends before the first table starts, and
        // "After" comes after the last one closes.
        EXPECT_LT(text.indexOf(QStringLiteral(">Before<")), text.indexOf(QStringLiteral("<w:tbl>")));
        EXPECT_GT(text.indexOf(QStringLiteral(">After<")), text.lastIndexOf(QStringLiteral("</w:tbl>")));
        p->Delete(false);
    }
}

TEST_F(Exports, AFailedOrCancelledExportLeavesTheEarlierFile)
{
    // A file with known content stands in for the earlier export.
    const QString path = tmp.path("old.csv");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("earlier export");
    }
    QString error;
    // A cancel check that always returns true must make each export fail and leave the earlier
    // file as it was.
    EXPECT_FALSE(ExportFolderCsv(folder, path, &error, [] { return true; }));
    EXPECT_FALSE(ExportFolderHtml(folder, path, &error, [] { return true; }));
    EXPECT_FALSE(ExportFolderDocx(folder, path, &error, [] { return true; }));
    EXPECT_EQ(read(path), QByteArray("earlier export"));
    // A target that cannot be written: an error, the folder untouched.
    const QString dirTarget = tmp.path("adir");
    QDir().mkpath(dirTarget);
    EXPECT_FALSE(ExportFolderXml(folder, dirTarget, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(QFileInfo(dirTarget).isDir());
}

// CSV and TextExpander files hold only the folder's own phrases (and a
// TextExpander snippet needs an abbreviation, is plain text and has no
// hotkey, variable, separator or setting of the characters before it, and
// types {#date} as month/day/year): the export names what it did not write
// or wrote otherwise, and a sub-folder by the phrases in it. The document export keeps a lone CR
// as a line break.
TEST_F(Exports, WhatAFormatDoesNotHoldIsNamed)
{
    // Bare holds a lone CR and no autotext; the .docx check at the end relies on both.
    auto* bare = static_cast<Phrase*>(folder->Add(NodeType::Phrase, QStringLiteral("Bare"), QString(), false));
    bare->SetData(QStringLiteral("c\rd"), QString(), QString(), nullptr, nullptr, QString(), QString(), QString());
    // Rich has an autotext, so the only notice about it is its formatting being written as plain
    // text.
    auto* rich = static_cast<Phrase*>(folder->Add(NodeType::Phrase, QStringLiteral("Rich"), QString(), false));
    rich->SetAutotext(QStringLiteral("rc"));
    rich->SetData(QStringLiteral("Bold"), QStringLiteral("{\\rtf1\\ansi \\b Bold\\b0}"), QString(), nullptr, nullptr,
                  QString(), QString(), QString());
    // Deeper's count of 2 takes in the phrase of its nested Deepest folder as well as "y", but not
    // its variable or separator.
    auto* deeper = static_cast<ContainerNode*>(folder->Add(NodeType::Folder, QStringLiteral("Deeper"), QString(), false));
    static_cast<ContainerNode*>(deeper->Add(NodeType::Folder, QStringLiteral("Deepest"), QString(), false))
        ->Add(NodeType::Phrase, QStringLiteral("x"), QString(), false);
    phrase(deeper, "y", "y", "y");
    // A variable and a separator are no phrases, in a sub-folder's count too.
    deeper->Add(NodeType::Variable, QStringLiteral("Count"), QString(), false);
    deeper->Add(NodeType::Separator, QStringLiteral("---"), QString(), false);
    // The separator and the variable directly in the folder go unnamed in the CSV list but are
    // named by the TextExpander export. Only this separator is counted there, not the one in
    // Deeper.
    folder->Add(NodeType::Separator, QStringLiteral("---"), QString(), false);
    folder->Add(NodeType::Variable, QStringLiteral("Counter"), QString(), false);
    // phrase() appends at the end, so LastChild is "Dated"; its hotkey and its setting of the
    // characters before the autotext are both named for TextExpander.
    phrase(folder, "Dated", "dt", "On {#date}");
    auto* dated = static_cast<Phrase*>(folder->LastChild());
    dated->SetHotkey(0x400 | 'D'); // Ctrl+D
    dated->SetLeftAutoCharsMode(1);
    QString error;
    QStringList notWritten;
    // The empty cancel check is followed by the list the export fills with what it left out or
    // changed. The expected list puts the sub-folders first.
    ASSERT_TRUE(ExportFolderCsv(folder, tmp.path("mail.csv"), &error, {}, &notWritten)) << error.toStdString();
    const QStringList subFolders = {"the sub-folder \"Sub\" (phrases in it: 1)", "the sub-folder \"Deeper\" (phrases in it: 2)"};
    const QString formatting = "\"Rich\": its formatting (written as plain text)";
    EXPECT_EQ(notWritten, subFolders + QStringList{formatting});
    QStringList kept;
    // notWritten is reused, and the expected value holds only this export's entries, so the list
    // is replaced rather than appended to.
    ASSERT_TRUE(ExportTextExpanderFile(folder, tmp.path("mail.textexpander"), &error, &kept, {}, &notWritten));
    QStringList alsoTextExpander = {"\"Bare\": it has no autotext (a TextExpander snippet needs an abbreviation)",
                                    formatting,
                                    "\"Counter\": a variable (TextExpander has none)",
                                    "\"Dated\": its hotkey " + ExShortcutToText(0x400 | 'D') + " (a TextExpander snippet has none)",
                                    "\"Dated\": its setting of the characters before the autotext"};
    // {#date} is said where the program types the date otherwise than month/day/year.
    const FormatSettings dates = FormatSettings::FromLocale();
    // The date notice is expected only when the locale's short date format is not mm/dd/yyyy. It
    // quotes today's date in that format, so this line depends on the machine's locale.
    if (dates.ShortDateFormat.compare("mm/dd/yyyy", Qt::CaseInsensitive) != 0)
        alsoTextExpander << "\"Dated\": {#date} is written as %m/%d/%Y (month/day/year), where the program types " +
                                FormatDateTimeDelphi(dates.ShortDateFormat, QDateTime::currentDateTime(), dates);
    alsoTextExpander << "the separators (1)";
    EXPECT_EQ(notWritten, subFolders + alsoTextExpander);

    ASSERT_TRUE(ExportFolderDocx(folder, tmp.path("mail.docx"), &error)) << error.toStdString();
    auto zip = ZipContainer::Open(read(tmp.path("mail.docx")), QString());
    QSet<QString> styles;
    const QStringList paragraphs = docxParagraphs(zip->Extract(QStringLiteral("word/document.xml")), &styles);
    const qsizetype at = paragraphs.indexOf(QStringLiteral("[Heading2]Bare"));
    ASSERT_GE(at, 0);
    // Bare has no autotext, so no Heading3 follows its heading; the next two paragraphs are its
    // text split at the lone CR.
    EXPECT_EQ(paragraphs.mid(at + 1, 2), QStringList({"c", "d"}));
}
