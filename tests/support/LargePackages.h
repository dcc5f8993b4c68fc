#pragma once
// Packages of an office program (a word-processor document, a workbook)
// whose XML is as large as a test needs: ordinary repeated markup, so they
// deflate to a small part of their size.
#include "store/ZipContainer.h"

#include <QByteArray>
#include <cstring>
#include <utility>

namespace testsupport {

// The start of a document's main part, up to its body.
inline QByteArray WordBodyStart()
{
    return "<?xml version=\"1.0\"?><w:document xmlns:w=\"http://schemas.openxmlformats.org/"
           "wordprocessingml/2006/main\"><w:body>";
}

// A document (.docx) of the main part `xml`, which it ends.
inline QByteArray WordPackageOf(QByteArray xml)
{
    xml += "</w:body></w:document>";
    auto z = ZipContainer::Create(QString());
    z->AddMember(QStringLiteral("word/document.xml"), xml);
    return z->Finish();
}

// A document (.docx) whose main part is at least `xmlBytes` of ordinary
// paragraphs; it deflates to a small part of that.
inline QByteArray WordDocumentOf(qint64 xmlBytes)
{
    QByteArray xml = WordBodyStart();
    const QByteArray paragraph = "<w:p><w:r><w:rPr><w:b/></w:rPr><w:t>Dear Ann,</w:t></w:r>"
                                 "<w:r><w:t xml:space=\"preserve\"> the parcel came today.</w:t></w:r></w:p>";
    xml.reserve(xmlBytes + paragraph.size() + 64);
    while (xml.size() < xmlBytes)
        xml += paragraph;
    return WordPackageOf(std::move(xml));
}

// A document (.docx) as a word processor writes one: every run of a word
// with its own fonts, size, colour and language, bold and italic by turns,
// so that no two runs share a format; at least `xmlBytes` of it, about 45
// bytes of markup for a character of text.
inline QByteArray FormattedWordDocumentOf(qint64 xmlBytes)
{
    QByteArray xml = WordBodyStart() + "<w:p>";
    xml.reserve(xmlBytes + 4096);
    for (int run = 0; xml.size() < xmlBytes; ++run) {
        if (run % 12 == 11)
            xml += "</w:p><w:p><w:pPr><w:jc w:val=\"both\"/></w:pPr>";
        xml += "<w:r><w:rPr><w:rFonts w:ascii=\"Calibri\" w:hAnsi=\"Calibri\" w:cs=\"Calibri\"/>";
        xml += run % 2 ? "<w:b/>" : "<w:i/>";
        xml += "<w:color w:val=\"1F38" + QByteArray::number(10 + run % 90) + "\"/><w:sz w:val=\"24\"/><w:szCs w:val=\"24\"/>"
               "<w:lang w:val=\"en-GB\"/></w:rPr><w:t xml:space=\"preserve\">word </w:t></w:r>";
    }
    return WordPackageOf(xml + "</w:p>");
}

// A document (.docx) whose body is `count` times `element`, inside one
// paragraph (`inParagraph`) or straight in the body.
inline QByteArray WordDocumentRepeating(const QByteArray& element, qint64 count, bool inParagraph)
{
    QByteArray xml = WordBodyStart();
    if (inParagraph)
        xml += "<w:p><w:r>";
    xml += element.repeated(count);
    if (inParagraph)
        xml += "</w:r></w:p>";
    return WordPackageOf(std::move(xml));
}

// A workbook (.xlsx) of `cells` cells in one row that all show one shared
// string of `chars` characters.
inline QByteArray WorkbookOfOneString(qint64 chars, int cells)
{
    const QByteArray ns = "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"";
    const QByteArray rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    QByteArray sheet = "<worksheet " + ns + "><sheetData><row r=\"1\">";
    for (int c = 0; c < cells; ++c)
        sheet += "<c t=\"s\"><v>0</v></c>";
    sheet += "</row></sheetData></worksheet>";
    auto z = ZipContainer::Create(QString());
    z->AddMember(QStringLiteral("xl/workbook.xml"), "<workbook " + ns + "/>");
    z->AddMember(QStringLiteral("xl/_rels/workbook.xml.rels"),
                 "<Relationships><Relationship Id=\"rId1\" Type=\"" + rel +
                     "sharedStrings\" Target=\"sharedStrings.xml\"/></Relationships>");
    z->AddMember(QStringLiteral("xl/sharedStrings.xml"), "<sst " + ns + "><si><t>" + QByteArray(chars, 'x') + "</t></si></sst>");
    z->AddMember(QStringLiteral("xl/worksheets/sheet1.xml"), sheet);
    return z->Finish();
}

// Rich text (RTF) of at least `bytes`, as a word processor writes it: every
// word with its own font, size and colour, bold and italic by turns; about
// 40 bytes of markup for a character of text.
inline QByteArray FormattedRtfOf(qint64 bytes)
{
    QByteArray rtf = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Calibri;}{\\f1 Cambria;}}"
                     "{\\colortbl;\\red31\\green56\\blue100;\\red200\\green0\\blue0;}\\pard ";
    rtf.reserve(bytes + 4096);
    for (int run = 0; rtf.size() < bytes; ++run) {
        if (run % 12 == 11)
            rtf += "\\par\\pard\\qj ";
        rtf += run % 2 ? "{\\rtlch\\fcs1 \\af1\\afs24\\ltrch\\fcs0\\b\\f1\\fs24\\cf1\\lang2057\\langfe1033 word }"
                       : "{\\rtlch\\fcs1 \\af0\\afs24\\ltrch\\fcs0\\i\\f0\\fs22\\cf2\\lang2057\\langfe1033 word }";
    }
    return rtf + "\\par}";
}

// HTML of at least `bytes`, as a page or a mail is written: every word in a
// span with its own style.
inline QByteArray FormattedHtmlOf(qint64 bytes)
{
    QByteArray html = "<html><body><p>";
    html.reserve(bytes + 4096);
    for (int run = 0; html.size() < bytes; ++run) {
        if (run % 12 == 11)
            html += "</p><p style=\"text-align:justify\">";
        html += run % 2 ? "<span style=\"font-family:Calibri,sans-serif;font-size:12pt;color:#1f3864;font-weight:bold\">word </span>"
                        : "<span style=\"font-family:Cambria,serif;font-size:11pt;color:#c00000;font-style:italic\">word </span>";
    }
    return html + "</p></body></html>";
}

// A workbook (.xlsx) whose `large` part (the sheet or its shared strings)
// is at least `xmlBytes`.
inline QByteArray WorkbookOf(const char* large, qint64 xmlBytes)
{
    const QByteArray ns = "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"";
    const QByteArray rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
    QByteArray sheet = "<worksheet " + ns + "><sheetData>";
    QByteArray strings = "<sst " + ns + ">";
    QByteArray& grown = std::strcmp(large, "sheet") == 0 ? sheet : strings;
    for (int row = 1; grown.size() < xmlBytes; ++row) {
        if (&grown == &sheet)
            sheet += "<row r=\"" + QByteArray::number(row) + "\"><c r=\"A" + QByteArray::number(row) + "\"><v>1.5</v></c></row>";
        else
            strings += "<si><t>a shared text of the workbook</t></si>";
    }
    sheet += "</sheetData></worksheet>";
    strings += "</sst>";
    auto z = ZipContainer::Create(QString());
    z->AddMember(QStringLiteral("xl/workbook.xml"), "<workbook " + ns + "/>");
    z->AddMember(QStringLiteral("xl/_rels/workbook.xml.rels"),
                 "<Relationships><Relationship Id=\"rId1\" Type=\"" + rel +
                     "sharedStrings\" Target=\"sharedStrings.xml\"/></Relationships>");
    z->AddMember(QStringLiteral("xl/sharedStrings.xml"), strings);
    z->AddMember(QStringLiteral("xl/worksheets/sheet1.xml"), sheet);
    return z->Finish();
}

// A PNG picture of `width` × `height` pixels whose data is cut short after
// `bytes`: its header says its size, its rows are missing.
inline QByteArray PngHeaderOf(quint32 width, quint32 height, qsizetype bytes)
{
    const auto crc32 = [](const QByteArray& data) {
        quint32 crc = 0xFFFFFFFF;
        for (const char c : data) {
            crc ^= quint8(c);
            for (int k = 0; k < 8; ++k)
                crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
        }
        return ~crc;
    };
    const auto be = [](quint32 v) {
        const char bytes[4] = {char(v >> 24), char((v >> 16) & 0xFF), char((v >> 8) & 0xFF), char(v & 0xFF)};
        return QByteArray(bytes, 4);
    };
    const QByteArray ihdr = "IHDR" + be(width) + be(height) + QByteArray("\x08\x02\x00\x00\x00", 5);
    QByteArray png = QByteArray("\x89PNG\r\n\x1A\n", 8) + be(13) + ihdr + be(crc32(ihdr));
    png += be(quint32(bytes)) + "IDAT";
    png.resize(bytes, '\x7F');
    return png;
}

} // namespace testsupport
