#include "foundation/ClipboardUtils.h"
#include "tests/support/Wait.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <gtest/gtest.h>

using testsupport::waitFor;

TEST(ClipboardHtml, HeaderOffsetsAreBytes)
{
    const QByteArray h = MakeClipboardHtml("12345678");
    EXPECT_TRUE(h.startsWith("Version:1.0\r\nStartHTML:00000097\r\nEndHTML:00000309\r\n"
                             "StartFragment:00000269\r\nEndFragment:00000277\r\n"));
    // Every offset points where it says, also with multi-byte characters.
    for (const QString& frag : {QString("12345678"), QString::fromUtf8("<b>Grüße €</b>")}) {
        const QByteArray doc = MakeClipboardHtml(frag);
        const qsizetype p = doc.indexOf("StartFragment:") + 14;
        const int start = doc.mid(p, 8).toInt();
        const int end = doc.mid(doc.indexOf("EndFragment:") + 12, 8).toInt();
        EXPECT_EQ(doc.mid(start, end - start), frag.toUtf8());
        EXPECT_EQ(doc.indexOf("<!DOCTYPE"), 97);
        EXPECT_EQ(doc.mid(doc.indexOf("EndHTML:") + 8, 8).toInt(), doc.size());
    }
}

TEST(ClipboardHtml, FragmentsAndBodies)
{
    EXPECT_EQ(ExtractHtmlFragment(QString::fromUtf8(MakeClipboardHtml("<i>x</i>"))), "<i>x</i>");
    EXPECT_EQ(ExtractHtmlFragment("<html><body><!--StartFragment-->x"), "");
    const QString word = "Version:1.0\r\n<html xmlns:o=1><meta content=Word.Document>"
                         "<body><!--StartFragment-->W<!--EndFragment--></body></html>";
    EXPECT_EQ(ExtractHtmlFragment(word), "<html xmlns:o=1><meta content=Word.Document><body>W");

    QString body = "<html><BODY class=\"a\">inner <b>text</b></body></html>";
    ExtractHtmlBody(body);
    EXPECT_EQ(body, "inner <b>text</b>");
    QString plain = "just text";
    ExtractHtmlBody(plain);
    EXPECT_EQ(plain, "just text");
    EXPECT_EQ(HtmlFromClipboardText("<meta charset=utf-8><body><p>x</p></body>"), "<p>x</p>");
}

TEST(Clipboard, RoundTripOfAllFormats)
{
    QImage img(4, 3, QImage::Format_RGB32);
    img.fill(Qt::red);
    ASSERT_TRUE(SetDataToClipboard("Hällo", "{\\rtf1 H\\'e4llo}", "<b>Hällo</b>", img));
    QString text, rtf, html;
    QByteArray pic;
    QString ext;
    GetDataFromClipboard(text, rtf, html, &pic, &ext, true, true);
    EXPECT_EQ(text, "Hällo");
    EXPECT_EQ(rtf, "{\\rtf1 H\\'e4llo}");
    EXPECT_EQ(html, "<b>Hällo</b>");
    EXPECT_TRUE(pic.isEmpty()); // RTF and HTML found: no picture

    ClipboardPictureWithFormats = true;
    GetDataFromClipboard(text, rtf, html, &pic, &ext, true, true);
    ClipboardPictureWithFormats = false;
    EXPECT_EQ(ext, ".png");
    EXPECT_EQ(QImage::fromData(pic).size(), QSize(4, 3));

    // Without formats only the text is read.
    GetDataFromClipboard(text, rtf, html, &pic, &ext, true, false);
    EXPECT_EQ(text, "Hällo");
    EXPECT_TRUE(rtf.isEmpty() && html.isEmpty() && pic.isEmpty());

    EXPECT_FALSE(SetDataToClipboard("", "", ""));
}

TEST(Clipboard, ForeignHtmlAndRtfWithoutText)
{
    auto* md = new QMimeData;
    md->setData("text/rtf", "{\\rtf1 x}");
    md->setHtml("<html><body>from <i>browser</i></body></html>");
    QGuiApplication::clipboard()->setMimeData(md);
    QString text, rtf, html;
    GetDataFromClipboard(text, rtf, html, nullptr, nullptr, false, true);
    EXPECT_TRUE(rtf.isEmpty()); // no text: no RTF
    EXPECT_EQ(html, "from <i>browser</i>");

    auto* picOnly = new QMimeData;
    QImage img(2, 2, QImage::Format_ARGB32);
    img.fill(Qt::blue);
    picOnly->setImageData(img);
    QGuiApplication::clipboard()->setMimeData(picOnly);
    QByteArray pic;
    QString ext;
    GetDataFromClipboard(text, rtf, html, &pic, &ext, true, false);
    EXPECT_EQ(ext, ".png");
    EXPECT_FALSE(pic.isEmpty());
}

TEST(Clipboard, SaveAndRestore)
{
    QGuiApplication::clipboard()->setText("user's text");
    SaveClipboard(false); // switch off, not forced: nothing saved
    EXPECT_TRUE(SavedClipboard().isEmpty());
    SaveClipboard(true);
    ASSERT_FALSE(SavedClipboard().isEmpty());
    SetDataToClipboard("phrase", "", "");
    RestoreClipboard(true);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "phrase"); // not before 500 ms
    EXPECT_TRUE(waitFor([] { return QGuiApplication::clipboard()->text() == "user's text"; }, 3000));

    // A save after a restore request cancels the pending restore.
    SaveClipboard(true);
    SetDataToClipboard("second", "", "");
    RestoreClipboard(true);
    SaveClipboard(true);
    EXPECT_FALSE(waitFor([] { return QGuiApplication::clipboard()->text() != "second"; }, 800));
    FreeSavedClipboard();
}
