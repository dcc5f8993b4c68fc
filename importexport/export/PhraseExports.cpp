#include "importexport/export/PhraseExports.h"

#include "foundation/HotkeyWord.h"
#include "foundation/QuvExceptions.h"
#include "foundation/RtfDocument.h"
#include "foundation/FTLanguage.h"
#include "store/QuvContainer.h"
#include "store/QuvDataUtils.h"
#include "store/QuvFileStorage.h"
#include "store/QuvFolder.h"
#include "store/QuvPhrase.h"

#include <QBuffer>
#include <QFont>
#include <QImage>
#include <QRegularExpression>
#include <QUrl>
#include <QStringConverter>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextDocument>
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
    return QLatin1Char('"') + t + QLatin1Char('"');
}

QString HtmlText(const QString& text)
{
    QString t = text.toHtmlEscaped();
    t.replace(QLatin1String("\r\n"), QLatin1String("<br/>"));
    t.replace(QLatin1Char('\r'), QLatin1String("<br/>"));
    t.replace(QLatin1Char('\n'), QLatin1String("<br/>"));
    return t;
}

TExportingScope::TExportingScope() : items_(QuvSettings().IsExporting), files_(FileStorageSettings().IsExporting)
{
    QuvSettings().IsExporting = FileStorageSettings().IsExporting = true;
}

TExportingScope::~TExportingScope()
{
    QuvSettings().IsExporting = items_;
    FileStorageSettings().IsExporting = files_;
}

bool ExportFolderXml(TCustomQuvFolder* folder, const QString& fileName, QString* error, const TExportCancel& cancel)
{
    if (!folder)
        return false;
    // Written as an export: no file dates, and no permission lists while
    // CleanExport is on.
    const TExportingScope exporting;
    QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n<phrases>\r\n<min_ver>0</min_ver>\r\n");
    xml += folder->FolderXML(TXMLTextMode::Escape);
    for (TCustomQuvData* c = folder->FirstChild(); c; c = c->NextData()) {
        if (cancelled(cancel))
            return false;
        xml += c->GenXMLNode(true, TXMLTextMode::Escape);
    }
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
        const QString hotkey = item->Hotkey() ? ExShortcutToText(item->Hotkey()) : QString();
        out += CsvField(c->Description()) + u';' + CsvField(item->Autotext()) + u';' + CsvField(hotkey) + u';' +
               CsvField(last) + QStringLiteral("\r\n");
    }
    return kUtf8Bom + out.toUtf8();
}

bool ExportFolderCsv(TCustomQuvFolder* folder, const QString& fileName, QString* error, const TExportCancel& cancel)
{
    if (!folder)
        return false;
    // Four columns: a separator after the last would make an empty fifth.
    QString header = tr(807, "Description;Autotext;Hotkey;Text");
    while (header.endsWith(QLatin1Char(';')))
        header.chop(1);
    const QByteArray data = FolderCsv(folder, header);
    if (cancelled(cancel))
        return false;
    return writeOut(fileName, data, error);
}

namespace {

// The picture resources of a document as data addresses, so the page shows
// them without files beside it.
void inlinePictures(const QTextDocument& doc, QString& html)
{
    static const QRegularExpression src(QStringLiteral("src=\"(rtfpict:[0-9]+)\""));
    QString out;
    qsizetype last = 0;
    for (auto it = src.globalMatch(html); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QVariant res = doc.resource(QTextDocument::ImageResource, QUrl(m.captured(1)));
        QByteArray bytes = res.toByteArray();
        QByteArray mime = "image/png";
        if (bytes.startsWith("\xFF\xD8")) {
            mime = "image/jpeg";
        } else if (!bytes.startsWith("\x89PNG")) {
            const QImage image = res.canConvert<QImage>() ? res.value<QImage>() : QImage::fromData(bytes);
            bytes.clear();
            QBuffer buffer(&bytes);
            if (image.isNull() || !buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG"))
                bytes.clear();
        }
        out += QStringView(html).mid(last, m.capturedStart() - last);
        out += QStringLiteral("src=\"data:") + QLatin1String(mime) + QStringLiteral(";base64,") +
               QLatin1String(bytes.toBase64()) + QLatin1Char('"');
        last = m.capturedEnd();
    }
    out += QStringView(html).mid(last);
    html = out;
}

// A phrase's text as HTML: its formatted form (fonts, bold, lists, tables,
// links, pictures) when it has one that reads, else its plain text.
QString phraseHtml(TQuvPhrase* phrase)
{
    const QString rtf = phrase->StoredRichText();
    QTextDocument doc;
    if (IsRtfText(rtf) && RtfToDocument(rtf, doc)) {
        QString html = doc.toHtml();
        const qsizetype bodyTag = html.indexOf(QLatin1String("<body"));
        const qsizetype start = bodyTag < 0 ? -1 : html.indexOf(QLatin1Char('>'), bodyTag);
        const qsizetype end = html.lastIndexOf(QLatin1String("</body>"));
        if (start >= 0 && end > start) {
            html = html.mid(start + 1, end - start - 1).trimmed();
            inlinePictures(doc, html);
            return QStringLiteral("<div>") + html + QStringLiteral("</div>\r\n");
        }
    }
    const QString plain = phrase->GetPlainText(false);
    if (plain.isEmpty())
        return {};
    return QStringLiteral("<p>") + HtmlText(plain) + QStringLiteral("</p>\r\n");
}

void htmlBody(TCustomQuvFolder* folder, QString& out)
{
    if (!folder->CanExport() || !folder->FirstChild())
        return;
    // The folder's path from its phrase file down, as the tree shows it
    // ("Path: File › Folder"); the store gives it labelled and shortened.
    QString path = folder->FirstChild()->GetDataPath(QStringLiteral(" \u203A "));
    path.replace(QLatin1Char('\r'), QStringLiteral(" \u203A "));
    out += QStringLiteral("<h2>") + HtmlText(path) + QStringLiteral("</h2>\r\n");
    for (TCustomQuvData* c = folder->FirstChild(); c; c = c->NextData()) {
        if (c->IsContainer() && static_cast<TCustomQuvFolder*>(c)->CanExport()) {
            out += QStringLiteral("<hr size=\"6\">\r\n");
            htmlBody(static_cast<TCustomQuvFolder*>(c), out);
        } else if (c->IsQuvData()) {
            auto* item = static_cast<TQuvData*>(c);
            out += QStringLiteral("<h3>") + HtmlText(c->Description()) + QStringLiteral("</h3>\r\n");
            if (!item->Autotext().isEmpty())
                out += QStringLiteral("<h4>") + HtmlText(item->Autotext()) + QStringLiteral("</h4>\r\n");
            if (item->Hotkey())
                out += QStringLiteral("<p><kbd>") + HtmlText(ExShortcutToText(item->Hotkey())) +
                       QStringLiteral("</kbd></p>\r\n");
            if (c->DataType() == QuvDataType::Phrase)
                out += phraseHtml(static_cast<TQuvPhrase*>(c));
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

const QString kWordNs = QStringLiteral("http://schemas.openxmlformats.org/wordprocessingml/2006/main");

// One run of text; tabs and line breaks inside it become their own marks,
// and characters XML cannot carry are left out.
void docxRun(QXmlStreamWriter& w, const QString& text, bool bold, bool italic, bool underline)
{
    if (text.isEmpty())
        return;
    w.writeStartElement(QStringLiteral("w:r"));
    if (bold || italic || underline) {
        w.writeStartElement(QStringLiteral("w:rPr"));
        if (bold)
            w.writeEmptyElement(QStringLiteral("w:b"));
        if (italic)
            w.writeEmptyElement(QStringLiteral("w:i"));
        if (underline) {
            w.writeEmptyElement(QStringLiteral("w:u"));
            w.writeAttribute(QStringLiteral("w:val"), QStringLiteral("single"));
        }
        w.writeEndElement();
    }
    QString pending;
    const auto flush = [&] {
        if (pending.isEmpty())
            return;
        w.writeStartElement(QStringLiteral("w:t"));
        w.writeAttribute(QStringLiteral("xml:space"), QStringLiteral("preserve"));
        w.writeCharacters(pending);
        w.writeEndElement();
        pending.clear();
    };
    for (const QChar ch : text) {
        if (ch == QLatin1Char('\t')) {
            flush();
            w.writeEmptyElement(QStringLiteral("w:tab"));
        } else if (ch == QChar::LineSeparator || ch == QLatin1Char('\n') || ch == QLatin1Char('\v')) {
            flush();
            w.writeEmptyElement(QStringLiteral("w:br"));
        } else if (ch == QChar::ObjectReplacementCharacter || (ch.unicode() < 0x20 && ch != QLatin1Char('\r'))) {
            // A picture's place, or a control character: nothing to write.
        } else if (ch != QLatin1Char('\r')) {
            pending += ch;
        }
    }
    flush();
    w.writeEndElement(); // r
}

void docxParagraphStart(QXmlStreamWriter& w, const QString& style)
{
    w.writeStartElement(QStringLiteral("w:p"));
    if (style.isEmpty())
        return;
    w.writeStartElement(QStringLiteral("w:pPr"));
    w.writeEmptyElement(QStringLiteral("w:pStyle"));
    w.writeAttribute(QStringLiteral("w:val"), style);
    w.writeEndElement();
}

void docxParagraph(QXmlStreamWriter& w, const QString& text, const QString& style = {})
{
    docxParagraphStart(w, style);
    docxRun(w, text, false, false, false);
    w.writeEndElement();
}

// A phrase's text: its formatted form, paragraph by paragraph with bold,
// italic and underline, when it has one that reads; else its plain lines.
void docxPhraseText(QXmlStreamWriter& w, TQuvPhrase* phrase)
{
    const QString rtf = phrase->StoredRichText();
    QTextDocument doc;
    if (IsRtfText(rtf) && RtfToDocument(rtf, doc)) {
        for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
            docxParagraphStart(w, {});
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextFragment f = it.fragment();
                if (!f.isValid())
                    continue;
                const QTextCharFormat cf = f.charFormat();
                docxRun(w, f.text(), cf.fontWeight() >= QFont::Bold, cf.fontItalic(), cf.fontUnderline());
            }
            w.writeEndElement(); // p
        }
        return;
    }
    QString plain = phrase->GetPlainText(false);
    plain.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    for (const QString& line : plain.split(QLatin1Char('\n')))
        docxParagraph(w, line);
}

// The phrases of a folder and, after each sub-folder's name as a heading,
// those of its sub-folders; separators and variables are left out. False
// when cancelled.
bool docxFolder(QXmlStreamWriter& w, TCustomQuvFolder* folder, const TExportCancel& cancel)
{
    for (TCustomQuvData* c = folder->FirstChild(); c; c = c->NextData()) {
        if (cancelled(cancel))
            return false;
        if (c->IsContainer()) {
            docxParagraph(w, c->Description(), QStringLiteral("Heading1"));
            if (!docxFolder(w, static_cast<TCustomQuvFolder*>(c), cancel))
                return false;
        } else if (c->DataType() == QuvDataType::Phrase) {
            docxParagraph(w, c->Description(), QStringLiteral("Heading2"));
            docxPhraseText(w, static_cast<TQuvPhrase*>(c));
        }
    }
    return true;
}

// The styles the document names: the default paragraph and the two headings.
const char kDocxStyles[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
    "<w:styles xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
    "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/></w:style>"
    "<w:style w:type=\"paragraph\" w:styleId=\"Heading1\"><w:name w:val=\"heading 1\"/>"
    "<w:basedOn w:val=\"Normal\"/><w:next w:val=\"Normal\"/><w:qFormat/>"
    "<w:pPr><w:keepNext/><w:spacing w:before=\"360\" w:after=\"120\"/><w:outlineLvl w:val=\"0\"/></w:pPr>"
    "<w:rPr><w:b/><w:sz w:val=\"32\"/></w:rPr></w:style>"
    "<w:style w:type=\"paragraph\" w:styleId=\"Heading2\"><w:name w:val=\"heading 2\"/>"
    "<w:basedOn w:val=\"Normal\"/><w:next w:val=\"Normal\"/><w:qFormat/>"
    "<w:pPr><w:keepNext/><w:spacing w:before=\"240\" w:after=\"60\"/><w:outlineLvl w:val=\"1\"/></w:pPr>"
    "<w:rPr><w:b/><w:sz w:val=\"26\"/></w:rPr></w:style>"
    "</w:styles>";

} // namespace

bool ExportFolderDocx(TCustomQuvFolder* folder, const QString& fileName, QString* error, const TExportCancel& cancel)
{
    if (!folder)
        return false;
    QByteArray document;
    QXmlStreamWriter w(&document);
    w.writeStartDocument(QStringLiteral("1.0"), true);
    w.writeNamespace(kWordNs, QStringLiteral("w"));
    w.writeStartElement(kWordNs, QStringLiteral("document"));
    w.writeStartElement(QStringLiteral("w:body"));
    if (!docxFolder(w, folder, cancel))
        return false;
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
        "<Override PartName=\"/word/styles.xml\" "
        "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml\"/>"
        "</Types>";
    static const char documentRels[] =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" "
        "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
        "Target=\"styles.xml\"/></Relationships>";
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
        zip->AddMember(QStringLiteral("word/_rels/document.xml.rels"), QByteArray(documentRels));
        zip->AddMember(QStringLiteral("word/styles.xml"), QByteArray(kDocxStyles));
        return writeOut(fileName, zip->Finish(), error);
    } catch (const EQuvFileError& e) {
        if (error)
            *error = e.Message();
        return false;
    }
}
