#pragma once
// Packages of an office program (a word-processor document, a workbook)
// whose XML is as large as a test needs: ordinary repeated markup, so they
// deflate to a small part of their size.
#include "store/ZipContainer.h"

#include <QByteArray>
#include <cstring>

namespace testsupport {

// A document (.docx) whose main part is at least `xmlBytes` of ordinary
// paragraphs; it deflates to a small part of that.
inline QByteArray WordDocumentOf(qint64 xmlBytes)
{
    QByteArray xml = "<?xml version=\"1.0\"?><w:document xmlns:w=\"http://schemas.openxmlformats.org/"
                     "wordprocessingml/2006/main\"><w:body>";
    const QByteArray paragraph = "<w:p><w:r><w:rPr><w:b/></w:rPr><w:t>Dear Ann,</w:t></w:r>"
                                 "<w:r><w:t xml:space=\"preserve\"> the parcel came today.</w:t></w:r></w:p>";
    xml.reserve(xmlBytes + paragraph.size() + 64);
    while (xml.size() < xmlBytes)
        xml += paragraph;
    xml += "</w:body></w:document>";
    auto z = ZipContainer::Create(QString());
    z->AddMember(QStringLiteral("word/document.xml"), xml);
    return z->Finish();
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

} // namespace testsupport
