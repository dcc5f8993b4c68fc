#pragma once
// Formatted text as other programs offer it on the clipboard, whose markup
// is far larger than the text it holds: a line above a photo, a word
// processor's RTF that names the font, size and revision of every run,
// a web page's HTML with a long style on every span.
#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QRandomGenerator>
#include <QRgba64>
#include <cmath>

namespace testsupport {

// The line above the photo of photoRtf.
inline const char* const kPhotoLine = "One line above the photo.";

// One line and a photo of side x side pixels (noise, which PNG does not
// shrink, in 16 bits a channel: about 1.09 MB of RTF at 300).
inline QByteArray photoRtf(int side = 300)
{
    QImage image(side, side, QImage::Format_RGBX64);
    QRandomGenerator random(7);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            image.setPixelColor(x, y, QColor(QRgba64::fromRgba64(random.generate() & 0xffff, random.generate() & 0xffff,
                                                                 random.generate() & 0xffff, 0xffff)));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QByteArray("{\\rtf1\\ansi ") + kPhotoLine + "\\par {\\pict\\pngblip\\picw" + QByteArray::number(side)
           + "\\pich" + QByteArray::number(side) + "\r\n" + png.toHex() + "}\\par}";
}

// A word processor's RTF of about `chars` characters (words of five, ten
// a paragraph) in about `bytes` of markup (742 KB for 35,000 characters).
inline QByteArray wordProcessorRtf(int chars = 35000, qsizetype bytes = 742 * 1024)
{
    const QByteArray head = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\froman Times New Roman;}}\\pard\\plain ";
    const int words = chars / 5;
    const qsizetype perWord = (bytes - head.size()) / words;
    QByteArray run = "{\\rtlch\\fcs1 \\af0\\afs22 \\ltrch\\fcs0 \\f0\\fs22\\insrsid12345678";
    while (run.size() + 8 < perWord) run += "\\lang1033";
    QByteArray rtf = head;
    for (int w = 0; w < words; ++w) {
        rtf += run + " word }";
        if (w % 10 == 9) rtf += "\\par ";
    }
    return rtf + "}";
}

// A web page's HTML of about `chars` visible characters (words of five)
// in about `bytes` of markup (1 MB around 10,000 characters).
inline QString styledHtml(int chars = 10000, qsizetype bytes = 1024 * 1024)
{
    const int words = chars / 5;
    const qsizetype perWord = bytes / words;
    QString span = QStringLiteral("<span style=\"font-family:Calibri,sans-serif;font-size:11pt;color:#1f1f1f");
    while (span.size() + 16 < perWord) span += QStringLiteral(";margin:0");
    span += QStringLiteral("\">word </span>");
    QString html = QStringLiteral("<html><body><p>");
    for (int w = 0; w < words; ++w) html += span;
    return html + QStringLiteral("</p></body></html>");
}

// A table of `rows` rows of two cells ("a<row>" and "b") as RTF, about
// 52 bytes a row: 12,000 rows are 624 KB.
inline QByteArray rtfTable(int rows)
{
    QByteArray rtf = "{\\rtf1\\ansi ";
    for (int r = 0; r < rows; ++r)
        rtf += "\\trowd\\cellx1000\\cellx2000\\intbl a" + QByteArray::number(r) + "\\cell b\\cell\\row ";
    return rtf + "}";
}

} // namespace testsupport
