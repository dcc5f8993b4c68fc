// Formatted text as RTF: what the reader keeps of RTF as other programs
// write it, what survives a round trip through the writer, and that damaged
// input ends in a clear answer instead of a crash.
#include "foundation/RtfDocument.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextFrame>
#include <QImage>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>
#include <QTextTable>
#include <QUrl>
#include <functional>
#include "tests/support/TextDocumentProbe.h"

#include <gtest/gtest.h>
#include <ostream>


namespace {

// The character format at the first occurrence of needle.
using testsupport::formatAt;

// Block holding the first occurrence of needle.
QTextBlock blockWith(const QTextDocument& doc, const QString& needle)
{
    return doc.find(needle).block();
}

// Table around the first occurrence of needle, or nullptr when that text is not inside a table.
QTextTable* tableWith(const QTextDocument& doc, const QString& needle)
{
    return doc.find(needle).currentTable();
}

QString cellText(QTextTable* t, int row, int column)
{
    const QTextTableCell cell = t->cellAt(row, column);
    QTextCursor c = cell.firstCursorPosition();
    // Selects from the cell's first to its last position, so a cell of several paragraphs is taken
    // whole.
    c.setPosition(cell.lastCursorPosition().position(), QTextCursor::KeepAnchor);
    // Paragraph breaks inside the cell show as '|', so two paragraphs "b1" and "second" compare as
    // "b1|second".
    return c.selectedText().replace(QChar::ParagraphSeparator, u'|');
}

// Encodes a solid w×h image of one colour as PNG bytes, used both as RTF picture data and as a
// document resource.
QByteArray pngBytes(int w, int h, QColor color)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(color);
    QByteArray bytes;
    QBuffer b(&bytes);
    b.open(QIODevice::WriteOnly);
    img.save(&b, "PNG");
    return bytes;
}

QString pictRtf(const char* kind, const QByteArray& bytes, const QString& extra = {})
{
    // Builds an RTF picture group: the kind word (pngblip, wmetafile8), any size words, then the
    // bytes as hex after a space.
    return QStringLiteral("{\\pict\\%1%2 %3}").arg(QLatin1String(kind), extra, QString::fromLatin1(bytes.toHex()));
}

// The first picture of the document: its resource as an image and its format.
QImage firstPicture(const QTextDocument& doc, QTextImageFormat* format = nullptr)
{
    // Walks the blocks and their fragments and stops at the first image. A null QImage means the
    // document holds no picture.
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isImageFormat()) {
                const QTextImageFormat f = it.fragment().charFormat().toImageFormat();
                if (format) *format = f;
                // The image's bytes are looked up as a document resource under the format's name,
                // which the reader must have registered.
                return QImage::fromData(doc.resource(QTextDocument::ImageResource, QUrl(f.name())).toByteArray());
            }
    return QImage();
}

// Every table's cells as "row,column rows x columns", in grid order.
QString tableShape(const QTextDocument& doc)
{
    // Output reads "rows x columns:" followed by one entry per cell with its origin and span, e.g.
    // "2x3: 0,0 1x2 0,2 1x1 …" for a first-row cell covering two columns.
    QStringList out;
    for (QTextFrame* f : doc.rootFrame()->childFrames()) {
        auto* t = qobject_cast<QTextTable*>(f);
        if (!t) continue;
        out << QStringLiteral("%1x%2:").arg(t->rows()).arg(t->columns());
        for (int r = 0; r < t->rows(); ++r)
            for (int c = 0; c < t->columns(); ++c) {
                const QTextTableCell cell = t->cellAt(r, c);
                // cellAt returns the spanning cell for every grid position it covers, so only the
                // position matching its own row and column is listed; each merged cell appears
                // once.
                if (cell.row() == r && cell.column() == c)
                    out << QStringLiteral("%1,%2 %3x%4").arg(r).arg(c).arg(cell.rowSpan()).arg(cell.columnSpan());
            }
    }
    return out.join(u' ');
}

QString fixturePath(const char* name)
{
    // Fixture files are found under the source directory named by the environment variable, or
    // under the working directory when it is unset.
    return qEnvironmentVariable("KESTROVA_SOURCE_DIR", QStringLiteral(".")) + QStringLiteral("/tests/fixtures/rtf/")
           + QLatin1String(name);
}

QString readFixture(const char* name)
{
    QFile f(fixturePath(name));
    // A missing fixture gives an empty string, which the reader then rejects as not RTF.
    if (!f.open(QIODevice::ReadOnly)) return QString();
    // Latin-1 keeps each byte as one character, so the reader sees the file's bytes unchanged.
    return QString::fromLatin1(f.readAll());
}

// One reading case: the RTF, the plain text it must give, and an optional check of formats, which
// is null when the text alone is the test.
struct ReadCase {
    const char* name;
    QString rtf;
    QString plain;
    std::function<void(const QTextDocument&)> check;
};

TEST(RtfRead, WhatOtherProgramsWriteIsKept)
{
    // Shared header: font 0 Arial, font 1 Courier New, and font 2 with charset 204 so that its \'
    // bytes read as Cyrillic. Colour 0 is automatic, 1 is red and 2 is blue.
    const QString head = QStringLiteral("{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss Arial;}"
                                        "{\\f1\\fmodern\\fcharset0 Courier New;}{\\f2\\fcharset204 Times;}}"
                                        "{\\colortbl ;\\red255\\green0\\blue0;\\red0\\green0\\blue255;}");
    const QByteArray png = pngBytes(4, 3, Qt::green);
    const ReadCase cases[] = {
        {"character formats", head + "\\f0\\fs20 a{\\b b}\\i c\\i0 {\\ul d\\ulnone e}{\\strike s}{\\f1\\fs32 m}\\par}",
         "abcdesm",
         [](const QTextDocument& d) {
             EXPECT_EQ(formatAt(d, "a").fontWeight(), QFont::Normal);
             EXPECT_EQ(formatAt(d, "b").fontWeight(), QFont::Bold);
             EXPECT_TRUE(formatAt(d, "c").fontItalic());
             EXPECT_FALSE(formatAt(d, "d").fontItalic());
             EXPECT_TRUE(formatAt(d, "d").fontUnderline());
             EXPECT_FALSE(formatAt(d, "e").fontUnderline());
             EXPECT_TRUE(formatAt(d, "s").fontStrikeOut());
             EXPECT_EQ(formatAt(d, "a").fontFamilies().toStringList(), QStringList{"Arial"});
             // \fs counts half points: \fs20 is 10 pt and \fs32 is 16 pt.
             EXPECT_EQ(formatAt(d, "a").fontPointSize(), 10);
             EXPECT_EQ(formatAt(d, "m").fontFamilies().toStringList(), QStringList{"Courier New"});
             EXPECT_EQ(formatAt(d, "m").fontPointSize(), 16);
         }},
        {"colours, automatic colour", head + "{\\cf1 red}{\\cf2\\highlight1 blue}{\\cf0 auto}}", "redblueauto",
         [](const QTextDocument& d) {
             EXPECT_EQ(formatAt(d, "red").foreground().color(), QColor(255, 0, 0));
             EXPECT_EQ(formatAt(d, "blue").foreground().color(), QColor(0, 0, 255));
             EXPECT_EQ(formatAt(d, "blue").background().color(), QColor(255, 0, 0));
             // \cf0 is the automatic colour, so no foreground is set at all rather than black.
             EXPECT_FALSE(formatAt(d, "auto").hasProperty(QTextFormat::ForegroundBrush));
         }},
        {"Unicode, fallbacks, code pages",
         head + "\\u937?mega \\uc2\\u8364\\'80\\'80 caf\\'e9 {\\f2 \\'c0\\'e1} \\u-10179?\\u-8640?}",
         QString::fromUtf8("Ωmega € café Аб 🙀"), nullptr},
        {"double-byte code page", "{\\rtf1\\ansi\\ansicpg932 \\'82\\'a0\\'82\\'a2x}", QString::fromUtf8("あいx"), nullptr},
        {"paragraphs, alignment, no trailing empty paragraph",
         head + "\\pard\\qc one\\par\\pard\\qr two\\line three\\par\\pard\\qj\\li720\\fi-360 four\\par}",
         "one\ntwo\nthree\nfour",
         [](const QTextDocument& d) {
             // \line breaks the line inside the block of "two", and the final \par adds no empty
             // block: one, two/three and four make three blocks.
             EXPECT_EQ(d.blockCount(), 3);
             EXPECT_EQ(blockWith(d, "one").blockFormat().alignment(), Qt::AlignHCenter);
             EXPECT_EQ(blockWith(d, "two").blockFormat().alignment(), Qt::AlignRight);
             EXPECT_EQ(blockWith(d, "four").blockFormat().alignment(), Qt::AlignJustify);
             // Twips become pixels by dividing by 15: \li720 is 48 and \fi-360 is -24.
             EXPECT_EQ(blockWith(d, "four").blockFormat().leftMargin(), 48);
             EXPECT_EQ(blockWith(d, "four").blockFormat().textIndent(), -24);
         }},
        {"escapes, tabs, named characters, skipped destinations",
         head + "{\\*\\generator Writer 1.0;}{\\info{\\title T}}{\\stylesheet{\\s0 Normal;}}"
                "a\\{b\\}\\\\c\\tab d\\emdash\\~e{\\*\\unknown hidden}{\\pntext\\'95\\tab}f}",
         QString::fromUtf8("a{b}\\c\td—\u00a0ef"), nullptr},
        {"Word's list table",
         head + "{\\*\\listtable{\\list{\\listlevel\\levelnfc23{\\leveltext\\'01\\u8226 ?;}{\\levelnumbers;}}"
                "{\\listlevel\\levelnfc4{\\leveltext\\'02\\'01.;}{\\levelnumbers\\'01;}}\\listid7}"
                "{\\list{\\listlevel\\levelnfc0{\\leveltext\\'02\\'00.;}{\\levelnumbers\\'01;}}\\listid8}}"
                "{\\*\\listoverridetable{\\listoverride\\listid7\\ls1}{\\listoverride\\listid8\\ls2}}"
                "{\\listtext\\'95\\tab}\\pard\\ls1 dot1\\par{\\listtext\\'95\\tab}\\ls1\\ilvl1 sub\\par"
                "\\pard\\ls1 dot2\\par\\pard\\ls2 num\\par\\pard plain\\par}",
         "dot1\nsub\ndot2\nnum\nplain",
         [](const QTextDocument& d) {
             // \levelnfc23 at level 0 is a bullet, \levelnfc4 at level 1 is lower alpha, and list
             // 8's \levelnfc0 is decimal. Blocks of one \ls and level share a single list.
             QTextList* dots = blockWith(d, "dot1").textList();
             ASSERT_NE(dots, nullptr);
             EXPECT_EQ(dots->format().style(), QTextListFormat::ListDisc);
             EXPECT_EQ(blockWith(d, "dot2").textList(), dots);
             EXPECT_EQ(dots->count(), 2);
             ASSERT_NE(blockWith(d, "sub").textList(), nullptr);
             EXPECT_EQ(blockWith(d, "sub").textList()->format().style(), QTextListFormat::ListLowerAlpha);
             // \ilvl1 is the second level, which shows as indent 2.
             EXPECT_EQ(blockWith(d, "sub").textList()->format().indent(), 2);
             ASSERT_NE(blockWith(d, "num").textList(), nullptr);
             EXPECT_EQ(blockWith(d, "num").textList()->format().style(), QTextListFormat::ListDecimal);
             EXPECT_EQ(blockWith(d, "plain").textList(), nullptr);
         }},
        {"older paragraph numbering",
         head + "\\pard{\\pntext\\f0 1.\\tab}{\\*\\pn\\pnlvlbody\\pndec{\\pntxta .}}\\fi-360\\li720 first\\par"
                "\\pard{\\*\\pn\\pnlvlblt{\\pntxtb\\'b7}}bullet\\par}",
         "first\nbullet",
         [](const QTextDocument& d) {
             ASSERT_NE(blockWith(d, "first").textList(), nullptr);
             EXPECT_EQ(blockWith(d, "first").textList()->format().style(), QTextListFormat::ListDecimal);
             ASSERT_NE(blockWith(d, "bullet").textList(), nullptr);
             EXPECT_EQ(blockWith(d, "bullet").textList()->format().style(), QTextListFormat::ListDisc);
         }},
        {"hyperlink field",
         head + "see {\\field{\\*\\fldinst{HYPERLINK \"https://example.org/a?b=1\"}}{\\fldrslt{\\ul\\cf2 the page}}}.}",
         "see the page.",
         [](const QTextDocument& d) {
             EXPECT_TRUE(formatAt(d, "the page").isAnchor());
             EXPECT_EQ(formatAt(d, "the page").anchorHref(), "https://example.org/a?b=1");
             EXPECT_FALSE(formatAt(d, ".").isAnchor());
             EXPECT_FALSE(formatAt(d, "see").isAnchor());
         }},
        {"PNG picture with its shown size",
         head + "x" + pictRtf("pngblip", png, "\\picw4\\pich3\\picwgoal120\\pichgoal90") + "y}", "xy",
         [](const QTextDocument& d) {
             QTextImageFormat f;
             const QImage img = firstPicture(d, &f);
             EXPECT_EQ(img.size(), QSize(4, 3));
             EXPECT_EQ(img.pixelColor(1, 1), QColor(Qt::green));
             // The shown size comes from the goal sizes in twips: 120/15 is 8 and 90/15 is 6,
             // while the pixels stay 4×3.
             EXPECT_EQ(f.width(), 8);
             EXPECT_EQ(f.height(), 6);
         }},
        {"shape picture taken once, not its fallback",
         head + "{\\*\\shppict" + pictRtf("pngblip", png) + "}{\\nonshppict" + pictRtf("pngblip", png) + "}z}", "z",
         [](const QTextDocument& d) {
             // Each picture occupies one object replacement character, so counting them counts the
             // pictures; the \nonshppict copy must not add a second.
             int pictures = 0;
             for (QChar c : d.toRawText()) pictures += c == QChar::ObjectReplacementCharacter;
             EXPECT_EQ(pictures, 1);
         }},
        {"table with borders, widths, formatted cells, text around it",
         head + "before\\par\\trowd\\trgaph108\\trleft0\\clbrdrt\\brdrs\\brdrw10\\clbrdrl\\brdrs\\brdrw10"
                "\\clbrdrb\\brdrs\\brdrw10\\clbrdrr\\brdrs\\brdrw10\\cellx1500\\clbrdrt\\brdrs\\cellx4500\n"
                "\\pard\\intbl a1\\cell {\\b b1}\\par\\qc second\\cell\\row\n"
                "\\trowd\\trgaph108\\cellx1500\\cellx4500\\pard\\intbl a2\\cell b2\\cell\\row\\pard after\\par}",
         "before\na1\tb1 second\na2\tb2\nafter",
         [](const QTextDocument& d) {
             QTextTable* t = tableWith(d, "a1");
             ASSERT_NE(t, nullptr);
             EXPECT_EQ(t->rows(), 2);
             EXPECT_EQ(t->columns(), 2);
             EXPECT_GT(t->format().border(), 0);
             const QList<QTextLength> widths = t->format().columnWidthConstraints();
             ASSERT_EQ(widths.size(), 2);
             // Column widths come from the \cellx edges: 1500/15 is 100, and (4500-1500)/15 is
             // 200.
             EXPECT_EQ(widths[0], QTextLength(QTextLength::FixedLength, 100));
             EXPECT_EQ(widths[1], QTextLength(QTextLength::FixedLength, 200));
             EXPECT_EQ(cellText(t, 0, 1), "b1|second");
             EXPECT_EQ(cellText(t, 1, 1), "b2");
             EXPECT_EQ(formatAt(d, "b1").fontWeight(), QFont::Bold);
             EXPECT_EQ(formatAt(d, "a2").fontWeight(), QFont::Normal);
             EXPECT_EQ(blockWith(d, "second").blockFormat().alignment(), Qt::AlignHCenter);
             EXPECT_EQ(tableWith(d, "before"), nullptr);
             EXPECT_EQ(tableWith(d, "after"), nullptr);
             // The block right after "before" is already in the table.
             EXPECT_NE(QTextCursor(blockWith(d, "before").next()).currentTable(), nullptr)
                 << "no empty paragraph between the text and the table";
         }},
        {"table first and last, merged and shaded cells, no borders",
         "{\\rtf1{\\colortbl;\\red255\\green255\\blue0;}"
         "\\trowd\\clcbpat1\\cellx1000\\cellx2000\\cellx3000\\pard\\intbl x\\cell y\\cell z\\cell\\row"
         "\\trowd\\cellx2000\\clvmgf\\cellx3000\\pard\\intbl wide\\cell down\\cell\\row"
         "\\trowd\\cellx1000\\cellx1500\\cellx2000\\clvmrg\\cellx3000"
         "\\pard\\intbl p\\cell q\\cell r\\cell\\cell\\row}",
         "x\ty\tz\nwide\tdown\np\tq\tr\t",
         [](const QTextDocument& d) {
             QTextTable* t = tableWith(d, "x");
             ASSERT_NE(t, nullptr);
             // The edges at 1000, 1500, 2000 and 3000 give four columns. Row 0's "y" covers 1000
             // to 2000 and row 1's "wide" covers 0 to 2000. \clvmgf on "down" starts a vertical
             // merge that the \clvmrg cell below it continues.
             EXPECT_EQ(t->rows(), 3);
             // The last row's edge at 1500 splits the second column: the
             // cells above it span both halves.
             EXPECT_EQ(t->columns(), 4);
             // The second column runs from 1000 to 1500, so it is 500/15 pixels wide.
             EXPECT_EQ(t->format().columnWidthConstraints().value(1),
                       QTextLength(QTextLength::FixedLength, 500 / 15.0));
             EXPECT_EQ(t->format().border(), 0);
             // \clcbpat1 takes colour 1 of the table, yellow, as the cell background.
             EXPECT_EQ(t->cellAt(0, 0).format().background().color(), QColor(255, 255, 0));
             EXPECT_EQ(t->cellAt(0, 1).columnSpan(), 2);
             EXPECT_EQ(t->cellAt(1, 0).columnSpan(), 3);
             EXPECT_EQ(t->cellAt(1, 3).rowSpan(), 2);
             EXPECT_EQ(cellText(t, 2, 1), "q");
             EXPECT_EQ(cellText(t, 2, 2), "r");
         }},
        {"metafile picture is left out and counted, the text stays",
         head + "a" + pictRtf("wmetafile8", "0102") + "b{\\object\\objemb{\\*\\objdata 01}{\\result shown}}}",
         "abshown", nullptr},
    };
    // Every case runs with a fresh document; SCOPED_TRACE names the case in any failure inside it
    // and in its check.
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        QTextDocument doc;
        QString error;
        int skipped = 0;
        ASSERT_TRUE(RtfToDocument(c.rtf, doc, &error, &skipped)) << qPrintable(error);
        // What the document could not take is counted, so that nobody writes it back.
        EXPECT_EQ(skipped, QString::fromLatin1(c.name).contains(QLatin1String("counted")) ? 2 : 0);
        EXPECT_EQ(DocumentPlainText(doc), c.plain);
        if (c.check) c.check(doc);
    }
}

// Files LibreOffice Writer wrote (tests/fixtures/rtf, made from the HTML
// documents beside them): its style sheet, \loch runs, list tables with
// \listtext, \shppict pictures with a metafile fallback and tables whose
// first row has a merged cell.
TEST(RtfRead, FilesWrittenByLibreOfficeKeepContentAndFormatting)
{
    {
        QTextDocument doc;
        int skipped = -1;
        // The skipped count starts at -1, so the expectation of 0 shows that the reader wrote it.
        ASSERT_TRUE(RtfToDocument(readFixture("formats.rtf"), doc, nullptr, &skipped));
        EXPECT_EQ(skipped, 0);
        EXPECT_EQ(DocumentPlainText(doc),
                  QString::fromUtf8("Plain, bold, italic, underlined and red text.\n"
                                    "Ελληνικά, Русский, 日本語, עברית\n"
                                    "Emoji outside the BMP: 😀 and a € sign."));
        EXPECT_EQ(formatAt(doc, "bold").fontWeight(), QFont::Bold);
        EXPECT_EQ(formatAt(doc, "Plain").fontWeight(), QFont::Normal);
        EXPECT_TRUE(formatAt(doc, "italic").fontItalic());
        EXPECT_TRUE(formatAt(doc, "underlined").fontUnderline());
        EXPECT_EQ(formatAt(doc, "red").foreground().color(), QColor(0xc0, 0, 0));
        EXPECT_EQ(blockWith(doc, QString::fromUtf8("Русский")).blockFormat().alignment(), Qt::AlignHCenter);
    }
    {
        QTextDocument doc;
        ASSERT_TRUE(RtfToDocument(readFixture("lists-table.rtf"), doc));
        EXPECT_EQ(DocumentPlainText(doc), "Before the lists\napple\npear\nfirst\nsecond\nthird\n"
                                          "merged\tc1\na2\tb2\t\na3\t\tc3\nAfter the table");
        QTextList* bullets = blockWith(doc, "apple").textList();
        ASSERT_NE(bullets, nullptr);
        EXPECT_EQ(bullets->format().style(), QTextListFormat::ListDisc);
        EXPECT_EQ(blockWith(doc, "pear").textList(), bullets);
        QTextList* numbers = blockWith(doc, "first").textList();
        ASSERT_NE(numbers, nullptr);
        EXPECT_EQ(numbers->format().style(), QTextListFormat::ListDecimal);
        EXPECT_EQ(numbers->count(), 3);
        EXPECT_EQ(blockWith(doc, "Before").textList(), nullptr);
        // The first row's first cell spans two columns, so that row lists only two cells and the
        // other rows list three.
        EXPECT_EQ(tableShape(doc), "3x3: 0,0 1x2 0,2 1x1 1,0 1x1 1,1 1x1 1,2 1x1 2,0 1x1 2,1 1x1 2,2 1x1");
        QTextTable* t = tableWith(doc, "merged");
        ASSERT_NE(t, nullptr);
        EXPECT_GT(t->format().border(), 0);
        EXPECT_EQ(tableWith(doc, "After"), nullptr);
    }
    {
        QTextDocument doc;
        int skipped = -1;
        ASSERT_TRUE(RtfToDocument(readFixture("picture.rtf"), doc, nullptr, &skipped));
        // The PNG in \shppict is taken and its metafile fallback is not counted as skipped.
        EXPECT_EQ(skipped, 0) << "the metafile is only the fallback of the PNG";
        EXPECT_EQ(DocumentPlainText(doc), "A picture:  done.");
        QTextImageFormat f;
        const QImage img = firstPicture(doc, &f);
        ASSERT_EQ(img.size(), QSize(4, 3));
        EXPECT_EQ(img.pixelColor(0, 0), QColor(255, 0, 0));
        EXPECT_EQ(img.pixelColor(2, 2), QColor(0, 0, 255));
        // The shown size differs from the 4×3 pixel size; it comes from the fixture's goal sizes.
        EXPECT_EQ(f.width(), 40);
        EXPECT_EQ(f.height(), 30);
    }
}

// What the writer makes opens in LibreOffice Writer, when it is installed
// (it is no dependency of the program): converted to HTML there, the text,
// its bold word, the list, the table and the picture are all in it.
TEST(RtfRoundTrip, WrittenRtfOpensInLibreOffice)
{
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    // The test is skipped rather than failed when soffice is not on the path.
    if (soffice.isEmpty()) GTEST_SKIP() << "LibreOffice (soffice) is not installed";
    QTextDocument doc;
    QTextCursor c(&doc);
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    c.insertText("Plain ");
    c.insertText("strong", bold);
    c.insertText(QString::fromUtf8(" Ελληνικά 日本語"), QTextCharFormat());
    c.insertBlock();
    QTextListFormat numbers;
    numbers.setStyle(QTextListFormat::ListDecimal);
    c.createList(numbers);
    c.insertText("first item");
    c.insertBlock();
    c.insertText("second item");
    // A block with an empty format ends the numbered list, so the table below is not part of it.
    c.insertBlock(QTextBlockFormat());
    c.setBlockFormat(QTextBlockFormat());
    QTextTable* t = c.insertTable(2, 2);
    t->cellAt(0, 0).firstCursorPosition().insertText("cell one");
    t->cellAt(1, 1).firstCursorPosition().insertText("cell four");
    // Moves past the table's last cell into the block after it, where the picture goes.
    c = t->lastCursorPosition();
    c.movePosition(QTextCursor::NextBlock);
    doc.addResource(QTextDocument::ImageResource, QUrl("p.png"), pngBytes(4, 3, Qt::red));
    QTextImageFormat picture;
    picture.setName("p.png");
    c.insertText("picture ");
    c.insertImage(picture);

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile out(dir.filePath("ours.rtf"));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    // The writer's output is 7-bit, as the round-trip test checks, so Latin-1 writes it unchanged.
    out.write(DocumentToRtf(doc).toLatin1());
    out.close();
    QProcess p;
    p.setProgram(soffice);
    // A profile of its own: no running LibreOffice of the user is touched.
    p.setArguments({"-env:UserInstallation=" + QUrl::fromLocalFile(dir.filePath("profile")).toString(), "--headless",
                    "--convert-to", "html:HTML (StarWriter)", "--outdir", dir.filePath("out"), out.fileName()});
    p.start();
    // The conversion may take up to four minutes, since a first start with a new profile is slow.
    ASSERT_TRUE(p.waitForFinished(240000)) << "soffice did not finish";
    QFile html(dir.filePath("out/ours.html"));
    ASSERT_TRUE(html.open(QIODevice::ReadOnly)) << p.readAllStandardError().constData();
    // Its HTML breaks long lines between words.
    const QString text = QString::fromUtf8(html.readAll()).simplified();
    for (const char* needle : {"<b>strong</b>", "Ελληνικά", "日本語", "<ol>", "first item", "second item", "<table",
                               "cell one", "cell four", "<img"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(needle))) << needle;
    // The picture must come out as exactly one PNG with its original 4×3 size.
    const QStringList pictures = QDir(dir.filePath("out")).entryList({"*.png"});
    ASSERT_EQ(pictures.size(), 1);
    EXPECT_EQ(QImage(dir.filePath("out/" + pictures.first())).size(), QSize(4, 3));
}

TEST(RtfRead, DamagedInputGivesWhatWasReadAndNeverCrashes)
{
    // ok is what RtfToDocument must return, and plain is the text kept of what was read before the
    // damage.
    struct Case {
        const char* name;
        QString rtf;
        bool ok;
        QString plain;
    } cases[] = {
        {"cut off inside a group", "{\\rtf1 {\\b abc", true, "abc"},
        {"cut off in a control word", "{\\rtf1 ab\\pa", true, "ab"},
        {"cut off in a hex byte", "{\\rtf1 ab\\'e", true, "ab"},
        {"cut off in a picture", "{\\rtf1 ab{\\pict\\pngblip 89504e", true, "ab"},
        {"bad hex byte", "{\\rtf1 a\\'zzb}", true, "azzb"},
        {"binary data longer than the text", "{\\rtf1 a{\\pict\\bin99999999 xy}", true, "a"},
        {"numbers out of range", "{\\rtf1 \\u99999999999?a\\fs-5 b\\li99999999999 c\\uc99999999999}", true, "abc"},
        {"picture that is no picture", "{\\rtf1 a{\\pict\\pngblip 00ff00ff}b}", true, "ab"},
        {"text after the end", "{\\rtf1 a}b{c}", true, "a"},
        {"control characters and document marks as \\u", "{\\rtf1 a\\u8?b\\u8233?c\\u65532?d\\u64976?e}", true, "abcde"},
        {"not RTF", "plain text {\\b}", false, ""},
        {"cells without row definitions", "{\\rtf1 a\\intbl b\\cell c\\cell\\row d\\row\\row\\pard e}", true,
         "a\nb\tc\nd\t\ne"},
        {"row end and cell end with no table", "{\\rtf1 a\\row b\\cell c}", true, "a\nb\tc"},
        {"cut off inside a table", "{\\rtf1 \\trowd\\cellx100\\cellx50\\pard\\intbl a\\cell b", true, "a\tb"},
        {"nested too deeply", "{\\rtf1 a" + QString(kRtfMaxGroupDepth + 10, u'{') + "b", false, "a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTextDocument doc;
        QString error;
        EXPECT_EQ(RtfToDocument(c.rtf, doc, &error), c.ok) << qPrintable(error);
        // An error message is given exactly when the reading fails.
        EXPECT_EQ(c.ok, error.isEmpty());
        EXPECT_EQ(DocumentPlainText(doc), c.plain);
    }
}

// A long table is read whole, every row in its place and none left over
// (rows are made ahead in batches), merged cells included; a reading within
// bounds stops at the paragraphs and runs it may make, or at its stop flag.
TEST(RtfRead, LongTablesAndBoundedReadings)
{
    // Builds RTF with the given number of copies of a row template, each with %1 replaced by the
    // row index, between "before" and "after".
    const auto tableOf = [](int rows, const char* row) {
        QString rtf = "{\\rtf1\\ansi before\\par ";
        for (int r = 0; r < rows; ++r) rtf += QString::fromLatin1(row).arg(r);
        return rtf + "\\pard after}";
    };
    for (const int rows : {1, 2, 3, 4097, 12000}) {
        SCOPED_TRACE(rows);
        QTextDocument doc;
        ASSERT_TRUE(RtfToDocument(tableOf(rows, "\\trowd\\cellx1000\\cellx2000\\intbl a%1\\cell b%1\\cell\\row "), doc));
        QTextTable* t = tableWith(doc, "a0");
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->rows(), rows);
        EXPECT_EQ(t->columns(), 2);
        // The first, middle and last rows are checked to catch rows lost or shifted across the
        // table.
        for (const int r : {0, rows / 2, rows - 1}) {
            EXPECT_EQ(cellText(t, r, 0), QString("a%1").arg(r));
            EXPECT_EQ(cellText(t, r, 1), QString("b%1").arg(r));
        }
        EXPECT_TRUE(DocumentPlainText(doc).endsWith(QString("a%1\tb%1\nafter").arg(rows - 1)));
    }
    QTextDocument merged;
    ASSERT_TRUE(RtfToDocument(
        tableOf(5000, "\\trowd\\cellx1000\\clmgf\\cellx2000\\clmrg\\cellx3000\\intbl a%1\\cell b%1\\cell c\\cell\\row "),
        merged));
    QTextTable* m = tableWith(merged, "a0");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->rows(), 5000);
    EXPECT_EQ(m->cellAt(4999, 1).columnSpan(), 2);
    const QString joined = cellText(m, 4999, 1);
    // \clmgf and \clmrg merge the last two cells, so cell 1 spans two columns and holds "b…"
    // followed by "c".
    EXPECT_TRUE(joined.startsWith("b4999") && joined.endsWith("c")) << qPrintable(joined);

    const QString table = tableOf(12000, "\\trowd\\cellx1000\\cellx2000\\intbl a%1\\cell b%1\\cell\\row ");
    struct Case {
        const char* name;
        QString rtf;
        qsizetype maxPieces;
        bool stopped;
        RtfRead outcome;
    } cases[] = {
        {"a table's cells counted", table, 30000, false, RtfRead::TooManyPieces},
        {"paragraphs counted", "{\\rtf1 " + QString("x\\par ").repeated(30001) + "}", 30000, false,
         RtfRead::TooManyPieces},
        {"runs counted", "{\\rtf1 " + QString("{\\b x}{\\i y}").repeated(1000) + "}", 1500, false,
         RtfRead::TooManyPieces},
        {"within the bound", "{\\rtf1 " + QString("x\\par ").repeated(1000) + "}", 30000, false, RtfRead::Read},
        {"stopped", table, -1, true, RtfRead::Stopped},
        {"damaged", "{\\rtf1 a" + QString(kRtfMaxGroupDepth + 10, u'{'), -1, false, RtfRead::Damaged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The "stopped" case sets the flag before reading, so the reading must stop almost at once
        // (under 100 characters).
        std::atomic<bool> stop{c.stopped};
        QTextDocument doc;
        EXPECT_EQ(RtfToDocumentWithin(c.rtf, doc, {c.maxPieces, &stop}), c.outcome);
        // Given up at the bound: no more than it was read up to.
        if (c.outcome == RtfRead::TooManyPieces) EXPECT_LE(doc.blockCount(), c.maxPieces + 2);
        if (c.stopped) EXPECT_LT(doc.characterCount(), 100);
    }
    // The cells' own bound: given up at the cell past it, a table of just
    // that many cells read whole.
    for (const qsizetype maxCells : {qsizetype(999), qsizetype(24000)}) {
        RtfReadBounds bounds;
        bounds.maxCells = maxCells;
        QTextDocument doc;
        EXPECT_EQ(RtfToDocumentWithin(table, doc, bounds), maxCells < 24000 ? RtfRead::TooManyCells : RtfRead::Read);
        // 999 cells make at most 499 full rows and one partial row, plus the line of "before": no
        // more than 501 line breaks.
        if (maxCells < 24000) EXPECT_LE(DocumentPlainText(doc).count(u'\n'), 501);
    }
}

// The text's bound counts what the plain text will hold, never more: a
// document of exactly the bound's characters is read whole, whatever its
// shape, one of some more is refused, and a long one is given up as soon
// as its text passes the bound, not once it was read.
TEST(RtfRead, TheTextsBoundIsThePlainTextMade)
{
    QString rows;
    for (int r = 0; r < 200; ++r) rows += QStringLiteral("\\trowd\\cellx1000\\cellx2000\\intbl a%1\\cell b%1\\cell\\row ").arg(r);
    const struct {
        const char* name;
        QString rtf;
    } cases[] = {
        {"paragraphs, the last ended", "{\\rtf1 " + QString("line\\par ").repeated(200) + "}"},
        {"paragraphs, the last open", "{\\rtf1 " + QString("line\\par ").repeated(200) + "end}"},
        {"line breaks and tabs", "{\\rtf1 " + QString("a\\line b\\tab c\\par ").repeated(100) + "}"},
        {"a table alone", "{\\rtf1 " + rows + "}"},
        {"a table between paragraphs", "{\\rtf1 before\\par " + rows + "\\pard after}"},
        {"two tables", "{\\rtf1 " + rows + "\\pard between\\par " + rows + "}"},
        {"cells of two paragraphs", "{\\rtf1 " + QString("\\trowd\\cellx1000\\cellx2000\\intbl one\\par two\\cell three\\cell\\row ").repeated(50) + "}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTextDocument whole;
        ASSERT_TRUE(RtfToDocument(c.rtf, whole));
        // The plain text length of the whole reading is the exact bound: a bound of chars reads,
        // and chars - 3 is refused.
        const qsizetype chars = DocumentPlainText(whole).size();
        for (const qsizetype bound : {chars, chars - 3}) {
            RtfReadBounds bounds;
            bounds.maxChars = bound;
            QTextDocument doc;
            EXPECT_EQ(RtfToDocumentWithin(c.rtf, doc, bounds), bound < chars ? RtfRead::TooManyChars : RtfRead::Read)
                << bound << " of " << chars;
        }
    }
    QString longTable = "{\\rtf1 ";
    // 20000 rows with a bound of 1000 characters: the reading must stop soon after the text passes
    // 1000, well short of the whole table.
    for (int r = 0; r < 20000; ++r) longTable += QStringLiteral("\\trowd\\cellx1000\\cellx2000\\intbl a%1\\cell b\\cell\\row ").arg(r);
    RtfReadBounds bounds;
    bounds.maxChars = 1000;
    QTextDocument doc;
    EXPECT_EQ(RtfToDocumentWithin(longTable + "}", doc, bounds), RtfRead::TooManyChars);
    EXPECT_LT(DocumentPlainText(doc).size(), 1100);
}

TEST(RtfRoundTrip, DocumentBuiltInCodeComesBackTheSame)
{
    QTextDocument doc;
    // Both documents get the same default font, so formats compare equal on both sides of the
    // round trip.
    doc.setDefaultFont(QFont("DejaVu Sans", 10));
    QTextCursor c(&doc);
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    QTextCharFormat styled;
    styled.setFontItalic(true);
    styled.setFontUnderline(true);
    styled.setFontFamilies({"DejaVu Serif"});
    styled.setFontPointSize(15);
    styled.setForeground(QColor(10, 120, 200));
    QTextCharFormat link;
    link.setAnchor(true);
    link.setAnchorHref("https://example.org/x?\"q\"");
    c.insertText("Hello ");
    c.insertText("bold", bold);
    c.insertText(QString::fromUtf8(" Ωmega 日本語 🙀 {braces} back\\slash\ttab"), QTextCharFormat());
    // A line separator breaks the line without starting a new block.
    c.insertText(QString(QChar::LineSeparator) + "after break");
    QTextBlockFormat centred;
    centred.setAlignment(Qt::AlignHCenter);
    c.insertBlock(centred);
    c.insertText("styled", styled);
    c.insertText(" ", QTextCharFormat());
    c.insertText("link", link);
    // Empty block and character formats keep the link's anchor out of the next block.
    c.insertBlock(QTextBlockFormat(), QTextCharFormat());
    QTextListFormat bullets;
    bullets.setStyle(QTextListFormat::ListDisc);
    c.createList(bullets);
    c.insertText("dot one");
    c.insertBlock();
    c.insertText("dot two");
    // An empty block format leaves the bullet list, so "roman" starts a list of its own.
    c.insertBlock(QTextBlockFormat());
    QTextListFormat numbers;
    numbers.setStyle(QTextListFormat::ListUpperRoman);
    numbers.setIndent(2);
    c.createList(numbers);
    c.insertText("roman");
    c.insertBlock(QTextBlockFormat());
    const QByteArray png = pngBytes(5, 2, Qt::red);
    doc.addResource(QTextDocument::ImageResource, QUrl("mine.png"), png);
    QTextImageFormat picture;
    picture.setName("mine.png");
    // The shown size of 10×4 differs from the 5×2 pixels, so both must survive separately.
    picture.setWidth(10);
    picture.setHeight(4);
    c.insertText("pic ");
    c.insertImage(picture);
    c.insertBlock(QTextBlockFormat());

    const QString rtf = DocumentToRtf(doc);
    // Every character must be below 128; non-ASCII text must be written as escapes.
    for (QChar ch : rtf) ASSERT_LT(ch.unicode(), 128) << "the written RTF is 7-bit";

    QTextDocument back;
    back.setDefaultFont(doc.defaultFont());
    QString error;
    ASSERT_TRUE(RtfToDocument(rtf, back, &error)) << qPrintable(error);
    EXPECT_EQ(DocumentPlainText(back), DocumentPlainText(doc));
    EXPECT_EQ(back.blockCount(), doc.blockCount());
    EXPECT_EQ(formatAt(back, "bold").fontWeight(), QFont::Bold);
    EXPECT_EQ(formatAt(back, "Hello").fontWeight(), QFont::Normal);
    const QTextCharFormat s = formatAt(back, "styled");
    EXPECT_TRUE(s.fontItalic());
    EXPECT_TRUE(s.fontUnderline());
    EXPECT_EQ(s.fontFamilies().toStringList(), QStringList{"DejaVu Serif"});
    EXPECT_EQ(s.fontPointSize(), 15);
    EXPECT_EQ(s.foreground().color(), QColor(10, 120, 200));
    EXPECT_EQ(formatAt(back, "link").anchorHref(), "https://example.org/x?q");
    EXPECT_EQ(blockWith(back, "styled").blockFormat().alignment(), Qt::AlignHCenter);
    ASSERT_NE(blockWith(back, "dot one").textList(), nullptr);
    EXPECT_EQ(blockWith(back, "dot one").textList(), blockWith(back, "dot two").textList());
    EXPECT_EQ(blockWith(back, "dot one").textList()->format().style(), QTextListFormat::ListDisc);
    ASSERT_NE(blockWith(back, "roman").textList(), nullptr);
    EXPECT_EQ(blockWith(back, "roman").textList()->format().style(), QTextListFormat::ListUpperRoman);
    EXPECT_EQ(blockWith(back, "roman").textList()->format().indent(), 2);
    QTextImageFormat f;
    const QImage img = firstPicture(back, &f);
    EXPECT_EQ(img.size(), QSize(5, 2));
    EXPECT_EQ(img.pixelColor(0, 0), QColor(Qt::red));
    EXPECT_EQ(f.width(), 10);
    EXPECT_EQ(f.height(), 4);
    // Written again, the text is the same: nothing grows on each store.
    EXPECT_EQ(DocumentToRtf(back), rtf);
}

TEST(RtfRoundTrip, TablesComeBackTheSame)
{
    QTextDocument doc;
    QTextCursor c(&doc);
    c.insertText("intro");
    QTextTableFormat tf;
    tf.setBorder(1);
    tf.setCellPadding(4);
    tf.setColumnWidthConstraints({QTextLength(QTextLength::FixedLength, 80), QTextLength(QTextLength::FixedLength, 120),
                                  QTextLength(QTextLength::FixedLength, 60)});
    QTextTable* t = c.insertTable(3, 3, tf);
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    t->cellAt(0, 0).firstCursorPosition().insertText("head", bold);
    t->cellAt(0, 1).firstCursorPosition().insertText(QString::fromUtf8("Ωmega"));
    QTextCursor two = t->cellAt(0, 2).firstCursorPosition();
    two.insertText("one");
    two.insertBlock();
    two.insertText("two");
    t->cellAt(1, 0).firstCursorPosition().insertText("wide");
    // mergeCells(1, 0, 1, 2) joins row 1's first two cells, and (1, 2, 2, 1) joins column 2 over
    // rows 1 and 2.
    t->mergeCells(1, 0, 1, 2);
    t->cellAt(1, 2).firstCursorPosition().insertText("tall");
    t->mergeCells(1, 2, 2, 1);
    t->cellAt(2, 0).firstCursorPosition().insertText("x");
    QTextTableCell shaded = t->cellAt(2, 1);
    QTextTableCellFormat cf = shaded.format().toTableCellFormat();
    cf.setBackground(QColor(200, 220, 240));
    shaded.setFormat(cf);
    c = t->lastCursorPosition();
    c.movePosition(QTextCursor::NextBlock);
    c.insertText("outro");

    const QString rtf = DocumentToRtf(doc);
    QTextDocument back;
    QString error;
    ASSERT_TRUE(RtfToDocument(rtf, back, &error)) << qPrintable(error);
    // In plain text, cells are separated by tabs and rows by line breaks; a cell's two paragraphs
    // are joined by a space, and row 2 ends in two tabs for its empty and covered cells.
    EXPECT_EQ(DocumentPlainText(doc), QString::fromUtf8("intro\nhead\tΩmega\tone two\nwide\ttall\nx\t\t\noutro"));
    EXPECT_EQ(DocumentPlainText(back), DocumentPlainText(doc));
    EXPECT_EQ(back.blockCount(), doc.blockCount());
    QTextTable* b = tableWith(back, "head");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->rows(), 3);
    EXPECT_EQ(b->columns(), 3);
    EXPECT_EQ(b->format().border(), 1);
    EXPECT_EQ(b->format().cellPadding(), 4);
    // The fixed widths of 80, 120 and 60 pixels must come back exactly.
    EXPECT_EQ(b->format().columnWidthConstraints(), tf.columnWidthConstraints());
    EXPECT_EQ(formatAt(back, "head").fontWeight(), QFont::Bold);
    EXPECT_EQ(cellText(b, 0, 2), "one|two");
    EXPECT_EQ(b->cellAt(1, 0).columnSpan(), 2);
    EXPECT_EQ(b->cellAt(1, 2).rowSpan(), 2);
    EXPECT_EQ(cellText(b, 1, 2), "tall");
    EXPECT_EQ(b->cellAt(2, 1).format().background().color(), QColor(200, 220, 240));
    EXPECT_EQ(tableWith(back, "outro"), nullptr);
    // Writing what was read gives the same RTF again, so repeated saving does not drift.
    EXPECT_EQ(DocumentToRtf(back), rtf);

    // A document that is nothing but a table, and a table in a table.
    QTextDocument only;
    QTextCursor oc(&only);
    QTextTable* outer = oc.insertTable(1, 2);
    outer->cellAt(0, 0).firstCursorPosition().insertText("a");
    QTextCursor inner = outer->cellAt(0, 1).firstCursorPosition();
    inner.insertText("b");
    // A table is inserted inside a cell of the outer table.
    QTextTable* nested = inner.insertTable(1, 2);
    nested->cellAt(0, 0).firstCursorPosition().insertText("n1");
    nested->cellAt(0, 1).firstCursorPosition().insertText("n2");
    const QString onlyRtf = DocumentToRtf(only);
    QTextDocument onlyBack;
    ASSERT_TRUE(RtfToDocument(onlyRtf, onlyBack));
    // The nested table's cells appear in the outer cell's text as "b n1 n2 ".
    EXPECT_EQ(DocumentPlainText(onlyBack), "a\tb n1 n2 ");
    const QString again = DocumentToRtf(onlyBack);
    QTextDocument third;
    ASSERT_TRUE(RtfToDocument(again, third));
    // Stability is checked on the second pass, after the first reading has settled the nested
    // table's form.
    EXPECT_EQ(DocumentToRtf(third), again);
}

// Tables as a long fuzz run found them: rows whose cells cut the first row's
// columns finer (a merged cell there), empty cells at a row's end, cells
// ending in empty paragraphs. What the reader makes of them is written and
// read back to the same cells and text.
TEST(RtfRoundTrip, DamagedTablesComeBackAsTheyWereRead)
{
    struct Case {
        const char* name;
        QString rtf;
        QString plain;
        QString shape;
    } cases[] = {
        {"a later row cuts a wide first cell in two",
         "{\\rtf1\\trowd\\cellx3000\\cellx4500\\pard\\intbl wide\\cell c\\cell\\row"
         "\\trowd\\cellx1500\\cellx3000\\cellx4500\\pard\\intbl x\\cell y\\cell\\cell\\row}",
         "wide\tc\nx\ty\t", "2x3: 0,0 1x2 0,2 1x1 1,0 1x1 1,1 1x1 1,2 1x1"},
        {"the cut comes below a cell merged down",
         "{\\rtf1\\trowd\\cellx3000\\cellx4500\\pard\\intbl top\\cell r\\cell\\row"
         "\\trowd\\clvmgf\\cellx1500\\cellx4500\\pard\\intbl tall\\cell s\\cell\\row"
         "\\trowd\\clvmrg\\cellx1500\\cellx4500\\pard\\intbl\\cell t\\cell\\row"
         "\\trowd\\cellx1500\\cellx3000\\cellx4500\\pard\\intbl x\\cell y\\cell\\cell\\row}",
         "top\tr\ntall\ts\n\tt\nx\ty\t",
         "4x3: 0,0 1x2 0,2 1x1 1,0 2x1 1,1 1x2 2,1 1x2 3,0 1x1 3,1 1x1 3,2 1x1"},
        {"merged down and across, a cell beyond the grid, a last row cut off after an empty paragraph",
         "{\\rtf1\\trowd\\cellx1500\\clvmgf\\cellx3000\\pard\\intbl x\\cell y\\cell\\row"
         "\\trowd\\clvmrg\\cellx3000\\pard\\intbl w\\cell\\cell\\row\\pard\\intbl b\\par}",
         "x y w\t\n\t\nb \t\t", "3x3: 0,0 2x2 0,2 1x1 1,2 1x1 2,0 1x1 2,1 1x1 2,2 1x1"},
        {"empty cells and blanks at a row's end",
         "{\\rtf1\\trowd\\cellx1000\\cellx2000\\cellx3000\\pard\\intbl a \\cell \\cell\\cell\\row"
         "\\pard\\intbl\\cell b\\par\\par\\cell  \\cell\\row}",
         "a \t\t\n\tb  \t ", "2x3: 0,0 1x1 0,1 1x1 0,2 1x1 1,0 1x1 1,1 1x1 1,2 1x1"},
        {"a table wider than the farthest edge read, a cell merged across in its first row",
         "{\\rtf1\\trowd\\trleft-31680\\cellx110000\\cellx126000\\pard\\intbl a\\cell bc\\cell\\row"
         "\\trowd\\trleft-31680\\cellx110000\\cellx120000\\cellx126000\\pard\\intbl x\\cell y\\cell z\\cell\\row}",
         "a\tbc\nx\ty\tz", "2x3: 0,0 1x1 0,1 1x2 1,0 1x1 1,1 1x1 1,2 1x1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTextDocument doc;
        // What the reader makes of the damaged table is the reference: its text and shape must
        // survive writing, reading and writing again.
        ASSERT_TRUE(RtfToDocument(c.rtf, doc));
        EXPECT_EQ(DocumentPlainText(doc), c.plain);
        EXPECT_EQ(tableShape(doc), c.shape);
        const QString written = DocumentToRtf(doc);
        QTextDocument back;
        ASSERT_TRUE(RtfToDocument(written, back));
        EXPECT_EQ(DocumentPlainText(back), c.plain) << qPrintable(written);
        EXPECT_EQ(tableShape(back), c.shape);
        EXPECT_EQ(DocumentToRtf(back), written);
    }
}

TEST(RtfRoundTrip, EmptyParagraphsAndTrailingLineEndsSurvive)
{
    // Covers the empty text, a trailing line end, leading and trailing empty paragraphs, and an
    // empty paragraph in the middle.
    for (const QString& text : {QString(), QString("a"), QString("a\n"), QString("\n\na\n\n"), QString("a\n\nb")}) {
        QTextDocument doc;
        doc.setPlainText(text);
        QTextDocument back;
        ASSERT_TRUE(RtfToDocument(DocumentToRtf(doc), back));
        EXPECT_EQ(DocumentPlainText(back), text);
    }
}

TEST(RtfDocument, FormattingIsWhatPlainTextWouldLose)
{
    struct Case {
        const char* name;
        std::function<void(QTextCursor&)> build;
        bool formatted;
    } cases[] = {
        {"typed text", [](QTextCursor& c) { c.insertText("just\ntext"); }, false},
        {"bold switched off again",
         [](QTextCursor& c) {
             QTextCharFormat f;
             f.setFontWeight(QFont::Normal);
             f.setFontItalic(false);
             c.insertText("x", f);
         },
         false},
        {"a bold word",
         [](QTextCursor& c) {
             QTextCharFormat f;
             f.setFontWeight(QFont::Bold);
             c.insertText("x", f);
         },
         true},
        {"right-aligned",
         [](QTextCursor& c) {
             QTextBlockFormat f;
             f.setAlignment(Qt::AlignRight);
             c.setBlockFormat(f);
         },
         true},
        {"a list", [](QTextCursor& c) { c.createList(QTextListFormat::ListDisc); }, true},
        {"a picture", [](QTextCursor& c) { c.insertImage("x.png"); }, true},
    };
    for (const Case& c : cases) {
        QTextDocument doc;
        QTextCursor cur(&doc);
        c.build(cur);
        // A document counts as formatted only when plain text would lose something: explicitly
        // normal weight or non-italic does not count.
        EXPECT_EQ(DocumentHasFormatting(doc), c.formatted) << c.name;
    }
}

} // namespace

TEST(RtfDocument, HtmlOfTheRtfKeepsFormattingAndCarriesItsPictures)
{
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    const QString rtf = QStringLiteral("{\\rtf1\\ansi plain {\\b strong} ") + pictRtf("pngblip", png) + QStringLiteral("}");
    const QString html = RtfToHtml(rtf);
    QTextDocument page;
    page.setHtml(html);
    EXPECT_TRUE(page.toPlainText().startsWith(QStringLiteral("plain strong"))) << qPrintable(html);
    EXPECT_EQ(testsupport::formatAt(page, "strong").fontWeight(), QFont::Bold);
    // Pictures must be carried inline as data URLs, so no internal picture name is left in the
    // HTML.
    EXPECT_FALSE(html.contains(QStringLiteral("rtfpict:")));
    const int at = int(html.indexOf(QStringLiteral("data:image/png;base64,")));
    ASSERT_GE(at, 0) << qPrintable(html);
    const qsizetype start = at + qsizetype(strlen("data:image/png;base64,"));
    // The base64 data runs from the prefix to the next double quote, and must decode to the
    // original PNG bytes.
    const QByteArray carried = QByteArray::fromBase64(html.mid(start, html.indexOf(QLatin1Char('"'), start) - start).toLatin1());
    EXPECT_EQ(carried, png);
    // Input that is not RTF gives an empty string rather than HTML of plain text.
    EXPECT_TRUE(RtfToHtml(QStringLiteral("not rtf")).isEmpty());
}

