#include "importexport/export/PhraseExports.h"

#include "foundation/HotkeyWord.h"
#include "foundation/QuvExceptions.h"
#include "foundation/FTLanguage.h"
#include "store/QuvContainer.h"
#include "store/QuvFolder.h"
#include "store/QuvPhrase.h"

#include <QStringConverter>
#include <QXmlStreamWriter>

namespace {

const QByteArray kUtf8Bom("\xEF\xBB\xBF");

QString tr(int id, const char* fallback)
{
    const QString t = DefaultLanguageText(id);
    return t.isEmpty() ? QString::fromUtf8(fallback) : t;
}

bool cancelled(const TExportCancel& cancel)
{
    return cancel && cancel();
}

bool writeOut(const QString& fileName, const QByteArray& data, QString* error)
{
    return WriteFileAtomically(fileName, data, error);
}

QString plainOf(TCustomQuvData* item)
{
    if (item->DataType() == QuvDataType::Phrase)
        return static_cast<TQuvPhrase*>(item)->GetPlainText(false);
    return {};
}

} // namespace

QString CsvField(const QString& text)
{
    QString t = text;
    t.replace(QLatin1Char('"'), QLatin1String("\"\""));
    if (!t.isEmpty() && QStringLiteral("=+-@").contains(t.front()))
        t.prepend(QLatin1Char('\''));
    return QLatin1Char('"') + t + QStringLiteral("\";");
}

QString HtmlText(const QString& text)
{
    QString t = text.toHtmlEscaped();
    t.replace(QLatin1String("\r\n"), QLatin1String("<br/>"));
    t.replace(QLatin1Char('\r'), QLatin1String("<br/>"));
    t.replace(QLatin1Char('\n'), QLatin1String("<br/>"));
    return t;
}

bool ExportFolderXml(TCustomQuvFolder* folder, const QString& fileName, QString* error)
{
    if (!folder)
        return false;
    QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n<phrases>\r\n<min_ver>0</min_ver>\r\n");
    xml += folder->FolderXML(TXMLTextMode::Escape);
    xml += folder->ChildrenToXML(TXMLTextMode::Escape);
    xml += QStringLiteral("</phrases>\r\n");
    QStringEncoder utf16(QStringEncoder::Utf16LE, QStringConverter::Flag::WriteBom);
    const QByteArray bytes = utf16(xml);
    return writeOut(fileName, bytes, error);
}

QByteArray FolderCsv(TCustomQuvFolder* folder, const QString& headerLine)
{
    QString out = headerLine + QStringLiteral("\r\n");
    for (TCustomQuvData* c = folder ? folder->FirstChild() : nullptr; c; c = c->NextData()) {
        const TQuvDataType t = c->DataType();
        if (!IsPhraseLikeType(t))
            continue;
        auto* item = static_cast<TQuvData*>(c);
        QString last;
        if (t == QuvDataType::Phrase)
            last = plainOf(c);
        else if (t == QuvDataType::Variable)
            last = QString::number(static_cast<TQuvVariable*>(c)->Value());
        out += CsvField(c->Description()) + CsvField(item->Autotext()) + CsvField(ExShortcutToText(item->Hotkey())) +
               CsvField(last) + QStringLiteral("\r\n");
    }
    return kUtf8Bom + out.toUtf8();
}

bool ExportFolderCsv(TCustomQuvFolder* folder, const QString& fileName, QString* error, const TExportCancel& cancel)
{
    if (!folder)
        return false;
    const QByteArray data = FolderCsv(folder, tr(807, "Description;Autotext;Hotkey;Text;"));
    if (cancelled(cancel))
        return false;
    return writeOut(fileName, data, error);
}

namespace {

void htmlBody(TCustomQuvFolder* folder, QString& out)
{
    if (!folder->CanExport() || !folder->FirstChild())
        return;
    QString path = folder->FirstChild()->GetDataPath(QStringLiteral(" \\ "));
    if (path.size() > 128)
        path = QStringLiteral("...") + path.right(126);
    QString heading = tr(1013, "Path: %s");
    heading.replace(QLatin1String("%s"), path);
    out += QStringLiteral("<h2>") + HtmlText(heading) + QStringLiteral("</h2>\r\n");
    for (TCustomQuvData* c = folder->FirstChild(); c; c = c->NextData()) {
        if (c->IsContainer() && static_cast<TCustomQuvFolder*>(c)->CanExport()) {
            out += QStringLiteral("<hr size=\"6\">\r\n");
            htmlBody(static_cast<TCustomQuvFolder*>(c), out);
        } else if (c->IsQuvData()) {
            out += QStringLiteral("<h3>") + HtmlText(c->Description()) + QStringLiteral("</h3>\r\n");
            out += QStringLiteral("<h4>") + HtmlText(static_cast<TQuvData*>(c)->Autotext()) + QStringLiteral("</h4>\r\n");
            const QString plain = plainOf(c);
            if (!plain.isEmpty())
                out += QStringLiteral("<p>") + HtmlText(plain) + QStringLiteral("</p>\r\n");
            out += QStringLiteral("<hr>\r\n");
        }
    }
}

} // namespace

QByteArray FolderHtml(TCustomQuvFolder* folder)
{
    QString out = QStringLiteral("<html>\r\n<head>\r\n<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\" />\r\n<title>") +
                  HtmlText(folder->Description()) + QStringLiteral("</title>\r\n</head>\r\n<body>\r\n");
    htmlBody(folder, out);
    out += QStringLiteral("</body>\r\n</html>\r\n");
    return out.toUtf8();
}

bool ExportFolderHtml(TCustomQuvFolder* folder, const QString& fileName, QString* error, const TExportCancel& cancel)
{
    if (!folder)
        return false;
    const QByteArray data = FolderHtml(folder);
    if (cancelled(cancel))
        return false;
    return writeOut(fileName, data, error);
}

namespace {

void docxParagraph(QXmlStreamWriter& w, const QString& text, bool heading)
{
    w.writeStartElement(QStringLiteral("w:p"));
    if (heading) {
        w.writeStartElement(QStringLiteral("w:pPr"));
        w.writeEmptyElement(QStringLiteral("w:pStyle"));
        w.writeAttribute(QStringLiteral("w:val"), QStringLiteral("Heading2"));
        w.writeEndElement();
    }
    w.writeStartElement(QStringLiteral("w:r"));
    if (heading) {
        w.writeStartElement(QStringLiteral("w:rPr"));
        w.writeEmptyElement(QStringLiteral("w:b"));
        w.writeEndElement();
    }
    w.writeStartElement(QStringLiteral("w:t"));
    w.writeAttribute(QStringLiteral("xml:space"), QStringLiteral("preserve"));
    w.writeCharacters(text);
    w.writeEndElement();
    w.writeEndElement();
    w.writeEndElement();
}

} // namespace

bool ExportFolderDocx(TCustomQuvFolder* folder, const QString& fileName, QString* error, const TExportCancel& cancel)
{
    if (!folder)
        return false;
    QByteArray document;
    QXmlStreamWriter w(&document);
    w.writeStartDocument(QStringLiteral("1.0"), true);
    w.writeNamespace(QStringLiteral("http://schemas.openxmlformats.org/wordprocessingml/2006/main"), QStringLiteral("w"));
    w.writeStartElement(QStringLiteral("http://schemas.openxmlformats.org/wordprocessingml/2006/main"), QStringLiteral("document"));
    w.writeStartElement(QStringLiteral("w:body"));
    for (TCustomQuvData* c = folder->FirstChild(); c; c = c->NextData()) {
        if (cancelled(cancel))
            return false;
        if (c->DataType() != QuvDataType::Phrase)
            continue;
        docxParagraph(w, c->Description(), true);
        QString plain = plainOf(c);
        plain.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        for (const QString& line : plain.split(QLatin1Char('\n')))
            docxParagraph(w, line, false);
    }
    w.writeEndElement(); // body
    w.writeEndElement(); // document
    w.writeEndDocument();

    static const char contentTypes[] =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
        "<Override PartName=\"/word/document.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
        "</Types>";
    static const char rels[] =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" "
        "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
        "Target=\"word/document.xml\"/></Relationships>";
    try {
        // An OOXML package is a plain zip: no password.
        auto zip = TQuvZipArchive::Create(QString());
        zip->AddMember(QStringLiteral("[Content_Types].xml"), QByteArray(contentTypes));
        zip->AddMember(QStringLiteral("_rels/.rels"), QByteArray(rels));
        zip->AddMember(QStringLiteral("word/document.xml"), document);
        return writeOut(fileName, zip->Finish(), error);
    } catch (const EQuvFileError& e) {
        if (error)
            *error = e.Message();
        return false;
    }
}
