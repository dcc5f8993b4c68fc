/*
 * Writes folders of the phrase tree out as XML, CSV, HTML and Word (.docx) files. Each Export…
 * entry point first asks ExportRefusal whether the folder may be exported; for XML and Word this
 * also covers every folder below it. It then builds the whole file in memory, skipping items the
 * user may not read, and hands the bytes to writeOut. A cancel callback is polled per item, and a
 * cancel makes a builder return empty or false so nothing is written. Formatted phrases go through
 * a QTextDocument built from their RTF: the HTML page takes Qt's own HTML of it, while DocxBuilder
 * walks its frames, blocks and tables into WordprocessingML and packs the parts into a zip.
 */
#include "importexport/export/PhraseExports.h"

#include "foundation/HotkeyWord.h"
#include "foundation/Errors.h"
#include "foundation/RtfDocument.h"
#include "foundation/Translator.h"
#include "importexport/formats/ImportModel.h"
#include "store/ZipContainer.h"
#include "store/NodeUtils.h"
#include "store/FileStorage.h"
#include "store/ContainerNode.h"
#include "store/Phrase.h"
#include "store/PhraseXml.h"

#include <QBuffer>
#include <QFont>
#include <QImage>
#include <QRegularExpression>
#include <QUrl>
#include <QStringConverter>
#include <QTextBlock>
#include <QTextList>
#include <QTextTable>
#include <QHash>
#include <algorithm>
#include <vector>
#include <QTextCharFormat>
#include <QTextDocument>
#include <QXmlStreamWriter>

namespace {

// Put in front of the CSV text by FolderCsv; because of it, FolderCsv's result is never empty
// unless cancelled.
const QByteArray kUtf8Bom("\xEF\xBB\xBF");

// Text `id` in the current language, or the built-in `fallback` when the language has none for it;
// callers fill %s or %1 themselves.
QString tr(int id, const char* fallback)
{
    const QString t = DefaultLanguageText(id);
    return t.isEmpty() ? QString::fromUtf8(fallback) : t;
}

// A null callback means the export cannot be cancelled.
bool cancelled(const ExportCancel& cancel)
{
    return cancel && cancel();
}

// False, with the reason in error, when the folder may not be exported.
bool mayExport(const ContainerNode* folder, bool withSubfolders, QString* error)
{
    // An empty refusal means allowed; `error` may be null when the caller does not want the
    // reason.
    const QString refusal = ExportRefusal(folder, withSubfolders);
    if (refusal.isEmpty())
        return true;
    if (error)
        *error = refusal;
    return false;
}

// Every export writes its finished bytes through here, and only after the whole file is built, so
// a cancel or refusal never reaches the target file.
bool writeOut(const QString& fileName, const QByteArray& data, QString* error)
{
    return WriteFileAtomically(fileName, data, error);
}

// Non-phrase items get an empty text column; a phrase's plain text passes through
// importformats::LiteralBracesWritten, as in the HTML and Word fallbacks.
QString plainOf(DataNode* item)
{
    if (item->DataType() == NodeType::Phrase)
        return importformats::LiteralBracesWritten(static_cast<Phrase*>(item)->GetPlainText(false));
    return {};
}

} // namespace

// Quotes every field and doubles inner quotes. A leading =, +, - or @ gets an apostrophe in front
// so a spreadsheet shows the text instead of reading it as a formula. Example: =SUM(A1) becomes
// "'=SUM(A1)", and say "hi" becomes "say ""hi""".
QString CsvField(const QString& text)
{
    QString t = text;
    t.replace(QLatin1Char('"'), QLatin1String("\"\""));
    if (!t.isEmpty() && QStringLiteral("=+-@").contains(t.front()))
        t.prepend(QLatin1Char('\''));
    return QLatin1Char('"') + t + QLatin1Char('"');
}

// Escapes &, <, > and quotes, then turns each line break into <br/>. CRLF is replaced first so it
// gives one break, not two. Example: "a<b\r\nc" becomes "a&lt;b<br/>c".
QString HtmlText(const QString& text)
{
    QString t = text.toHtmlEscaped();
    t.replace(QLatin1String("\r\n"), QLatin1String("<br/>"));
    t.replace(QLatin1Char('\r'), QLatin1String("<br/>"));
    t.replace(QLatin1Char('\n'), QLatin1String("<br/>"));
    return t;
}

// Looks for the first folder whose CanExport is false: first `folder` and its ancestors, then,
// with `withSubfolders`, every folder below it. The message names that folder; empty means
// allowed, also for a null folder, where neither search runs.
QString ExportRefusal(const ContainerNode* folder, bool withSubfolders)
{
    const ContainerNode* refusing = nullptr;
    for (const ContainerNode* f = folder; f && !refusing; f = f->ParentFolder())
        if (!f->CanExport())
            refusing = f;
    // Stack of folders whose children are still to be checked. Each sub-folder is pushed so deeper
    // levels are reached, and both loops stop as soon as `refusing` is set.
    std::vector<const ContainerNode*> below;
    if (folder && withSubfolders)
        below.push_back(folder);
    while (!refusing && !below.empty()) {
        const ContainerNode* f = below.back();
        below.pop_back();
        for (const DataNode* c = f->FirstChild(); c && !refusing; c = c->NextData()) {
            if (!c->IsContainer())
                continue;
            const auto* sub = static_cast<const ContainerNode*>(c);
            if (!sub->CanExport())
                refusing = sub;
            below.push_back(sub);
        }
    }
    if (!refusing)
        return {};
    return tr(8641, "Nothing was exported: export is not allowed for the folder \"%s\".")
        .replace(QLatin1String("%s"), refusing->Description());
}

// Saves both flags before setting them, so the destructor restores what was there; a scope nested
// in another leaves them on until the outer one ends.
ExportingScope::ExportingScope() : items_(CurrentStoreSettings().IsExporting), files_(FileStorageSettings().IsExporting)
{
    CurrentStoreSettings().IsExporting = FileStorageSettings().IsExporting = true;
}

ExportingScope::~ExportingScope()
{
    // Back to the saved values, not to false.
    CurrentStoreSettings().IsExporting = items_;
    FileStorageSettings().IsExporting = files_;
}

bool ExportFolderXml(ContainerNode* folder, const QString& fileName, QString* error, const ExportCancel& cancel)
{
    // Refused when any folder above or below may not be exported, because the XML carries the
    // whole sub-tree.
    if (!folder || !mayExport(folder, true, error))
        return false;
    // Written as an export: no file dates, and no permission lists while
    // CleanExport is on.
    const ExportingScope exporting;
    // The header and the closing tag frame the folder's own XML and its children's, all built as
    // one string before anything is written.
    QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?>\r\n<phrases>\r\n<min_ver>0</min_ver>\r\n");
    xml += folder->FolderXML(XMLTextMode::Escape);
    // Only what the user may read, at every depth.
    for (DataNode* c = folder->FirstChild(); c; c = c->NextData()) {
        if (cancelled(cancel))
            return false;
        if (!c->CheckCanRead())
            continue;
        // A sub-folder is written as an open folder element, then its children from
        // ReadableChildrenToXML, then the close element. The cancel check runs only between
        // top-level children, so a large sub-folder is written whole once begun.
        if (c->DataType() == NodeType::Folder) {
            auto* f = static_cast<ContainerNode*>(c);
            XMLAppendElement(xml, QStringLiteral("folder"), f->ContainerNode::GenXMLNode(true, XMLTextMode::Escape),
                             true, false, false);
            xml += f->ReadableChildrenToXML(XMLTextMode::Escape);
            XMLAppendElement(xml, QStringLiteral("folder"), QString(), false, true, false);
        } else {
            xml += c->GenXMLNode(true, XMLTextMode::Escape);
        }
    }
    xml += QStringLiteral("</phrases>\r\n");
    // The declaration names UTF-16, so the string is encoded as little-endian UTF-16 with a
    // byte-order mark to match.
    QStringEncoder utf16(QStringEncoder::Utf16LE, QStringConverter::Flag::WriteBom);
    const QByteArray bytes = utf16(xml);
    return writeOut(fileName, bytes, error);
}

// Writes one semicolon-separated row per readable phrase-like item directly in `folder`;
// sub-folders are not entered. Each field goes through CsvField and each row ends with CRLF. A
// null folder gives the header alone, and the result is empty only when cancelled.
QByteArray FolderCsv(ContainerNode* folder, const QString& headerLine, const ExportCancel& cancel)
{
    QString out = headerLine + QStringLiteral("\r\n");
    for (DataNode* c = folder ? folder->FirstChild() : nullptr; c; c = c->NextData()) {
        if (cancelled(cancel))
            return {};
        const NodeTypeId t = c->DataType();
        if (!IsPhraseLikeType(t) || !c->CheckCanRead())
            continue;
        auto* item = static_cast<TriggerNode*>(c);
        // The last column holds a phrase's plain text or a variable's number, and stays empty for
        // any other phrase-like type.
        QString last;
        if (t == NodeType::Phrase)
            last = plainOf(c);
        else if (t == NodeType::Variable)
            last = QString::number(static_cast<Variable*>(c)->Value());
        // An unset hotkey leaves the field empty.
        const QString hotkey = item->Hotkey() ? ExShortcutToText(item->Hotkey()) : QString();
        out += CsvField(c->Description()) + u';' + CsvField(item->Autotext()) + u';' + CsvField(hotkey) + u';' +
               CsvField(last) + QStringLiteral("\r\n");
    }
    return kUtf8Bom + out.toUtf8();
}

// Lists each readable sub-folder directly in `folder`, with the count of readable phrases and
// TEData items anywhere inside it; the CSV export writes only the top level. Example: a sub-folder
// "Mail" with two phrases and a nested folder holding one more gives the sub-folder "Mail"
// (phrases in it: 3). The nested folder is not listed itself.
QStringList SubFoldersNotWritten(ContainerNode* folder)
{
    QStringList out;
    // What the user may not read is neither named nor counted.
    const std::function<int(ContainerNode*)> phrases = [&phrases](ContainerNode* f) {
        int n = 0;
        for (DataNode* c = f->FirstChild(); c; c = c->NextData())
            n += !c->CheckCanRead() ? 0
                 : c->IsContainer() ? phrases(static_cast<ContainerNode*>(c))
                 : c->DataType() == NodeType::Phrase || c->DataType() == NodeType::TEData ? 1
                                                                                          : 0;
        return n;
    };
    for (DataNode* c = folder ? folder->FirstChild() : nullptr; c; c = c->NextData())
        if (c->IsContainer() && c->CheckCanRead())
            out << tr(8692, "the sub-folder \"%1\" (phrases in it: %2)")
                       .arg(c->Description())
                       .arg(phrases(static_cast<ContainerNode*>(c)));
    return out;
}

bool ExportFolderCsv(ContainerNode* folder, const QString& fileName, QString* error, const ExportCancel& cancel,
                     QStringList* notWritten)
{
    // Filled before the folder is checked, so the caller gets the list even when the export is
    // refused. Only top-level rich phrases are listed, since nothing deeper is written.
    if (notWritten) {
        *notWritten = SubFoldersNotWritten(folder);
        // A cell holds the text only.
        for (DataNode* c = folder ? folder->FirstChild() : nullptr; c; c = c->NextData())
            if (c->DataType() == NodeType::Phrase && c->CheckCanRead() && static_cast<Phrase*>(c)->IsRichPhrase())
                *notWritten << tr(8694, "\"%1\": its formatting (written as plain text)").arg(c->Description());
    }
    // Only `folder` and its ancestors are checked: its sub-folders are not written, so their
    // refusal does not matter here.
    if (!folder || !mayExport(folder, false, error))
        return false;
    // Four columns: a separator after the last would make an empty fifth.
    QString header = tr(807, "Description;Autotext;Hotkey;Text");
    // Strips every trailing separator a translation may carry, so "A;B;C;D;;" ends as "A;B;C;D".
    while (header.endsWith(QLatin1Char(';')))
        header.chop(1);
    const QByteArray data = FolderCsv(folder, header, cancel);
    // FolderCsv is empty only when cancelled; then no file is written and `error` stays as it was.
    if (data.isEmpty())
        return false;
    return writeOut(fileName, data, error);
}

namespace {

// The picture resources of a document as data addresses, so the page shows
// them without files beside it.
void inlinePictures(const QTextDocument& doc, QString& html)
{
    // Matches src attributes naming rtfpict:N resources. Each match is replaced by a data: address
    // carrying the resource's bytes in base64, and the text between matches is copied unchanged.
    static const QRegularExpression src(QStringLiteral("src=\"(rtfpict:[0-9]+)\""));
    QString out;
    qsizetype last = 0;
    for (auto it = src.globalMatch(html); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QVariant res = doc.resource(QTextDocument::ImageResource, QUrl(m.captured(1)));
        QByteArray bytes = res.toByteArray();
        QByteArray mime = "image/png";
        // Bytes the prefix checks take for JPEG or PNG are kept as they are. Anything else is
        // decoded, or taken as a QImage, and re-encoded as PNG; if that fails the bytes are empty
        // and the address carries no picture data.
        if (bytes.startsWith("\xFF\xD8")) {
            mime = "image/jpeg";
        } else if (!bytes.startsWith("\x89PNG")) {
            const QImage image = res.canConvert<QImage>() ? res.value<QImage>() : QImage::fromData(bytes);
            bytes.clear();
            QBuffer buffer(&bytes);
            if (image.isNull() || !buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG"))
                bytes.clear();
        }
        // Copies the HTML between the previous match and this one, then the new src; `last` then
        // moves past the match.
        out += QStringView(html).mid(last, m.capturedStart() - last);
        out += QStringLiteral("src=\"data:") + QLatin1String(mime) + QStringLiteral(";base64,") +
               QLatin1String(bytes.toBase64()) + QLatin1Char('"');
        last = m.capturedEnd();
    }
    // The tail after the last match; with no match at all the HTML is copied unchanged.
    out += QStringView(html).mid(last);
    html = out;
}

// A phrase's text as HTML: its formatted form (fonts, bold, lists, tables,
// links, pictures) when it has one that reads, else its plain text.
QString phraseHtml(Phrase* phrase)
{
    // RTF that converts is written as the inner part of Qt's HTML body, so the page's own head and
    // body are not nested inside it.
    const QString rtf = phrase->StoredRichText();
    QTextDocument doc;
    if (IsRtfText(rtf) && RtfToDocument(rtf, doc)) {
        QString html = doc.toHtml();
        // Example: for "<html><body style='x'>X</body></html>", start is the '>' that ends the
        // body tag and the cut keeps "X". When either tag is missing, the plain text is used
        // instead.
        const qsizetype bodyTag = html.indexOf(QLatin1String("<body"));
        const qsizetype start = bodyTag < 0 ? -1 : html.indexOf(QLatin1Char('>'), bodyTag);
        const qsizetype end = html.lastIndexOf(QLatin1String("</body>"));
        if (start >= 0 && end > start) {
            html = html.mid(start + 1, end - start - 1).trimmed();
            inlinePictures(doc, html);
            return QStringLiteral("<div>") + html + QStringLiteral("</div>\r\n");
        }
    }
    // A phrase with no plain text adds nothing, not an empty paragraph.
    const QString plain = importformats::LiteralBracesWritten(phrase->GetPlainText(false));
    if (plain.isEmpty())
        return {};
    return QStringLiteral("<p>") + HtmlText(plain) + QStringLiteral("</p>\r\n");
}

// False when cancelled.
bool htmlBody(ContainerNode* folder, QString& out, const ExportCancel& cancel)
{
    // An empty or non-exportable folder adds nothing, not even its heading; this counts as done,
    // not cancelled.
    if (!folder->CanExport() || !folder->FirstChild())
        return true;
    // The folder's path from its phrase file down, as the tree shows it
    // ("Path: File › Folder"); the store gives it labelled and shortened.
    QString path = folder->FirstChild()->GetDataPath(QStringLiteral(" \u203A "));
    path.replace(QLatin1Char('\r'), QStringLiteral(" \u203A "));
    out += QStringLiteral("<h2>") + HtmlText(path) + QStringLiteral("</h2>\r\n");
    for (DataNode* c = folder->FirstChild(); c; c = c->NextData()) {
        if (cancelled(cancel))
            return false;
        if (!c->CheckCanRead())
            continue;
        // An exportable sub-folder follows a thick rule and recurses, adding its own path heading;
        // a cancel inside it stops the whole page.
        if (c->IsContainer() && static_cast<ContainerNode*>(c)->CanExport()) {
            out += QStringLiteral("<hr size=\"6\">\r\n");
            if (!htmlBody(static_cast<ContainerNode*>(c), out, cancel))
                return false;
        } else if (c->IsTriggerNode()) {
            auto* item = static_cast<TriggerNode*>(c);
            out += QStringLiteral("<h3>") + HtmlText(c->Description()) + QStringLiteral("</h3>\r\n");
            if (!item->Autotext().isEmpty())
                out += QStringLiteral("<h4>") + HtmlText(item->Autotext()) + QStringLiteral("</h4>\r\n");
            if (item->Hotkey())
                out += QStringLiteral("<p><kbd>") + HtmlText(ExShortcutToText(item->Hotkey())) +
                       QStringLiteral("</kbd></p>\r\n");
            if (c->DataType() == NodeType::Phrase)
                out += phraseHtml(static_cast<Phrase*>(c));
            out += QStringLiteral("<hr>\r\n");
        }
    }
    return true;
}

} // namespace

QByteArray FolderHtml(ContainerNode* folder, const ExportCancel& cancel)
{
    // The page is UTF-8, as its meta tag says. `folder` must not be null here, since its
    // description is read before htmlBody runs.
    QString out = QStringLiteral("<html>\r\n<head>\r\n<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\" />\r\n<title>") +
                  HtmlText(folder->Description()) + QStringLiteral("</title>\r\n</head>\r\n<body>\r\n");
    // An empty result means cancelled, since the head is always written.
    if (!htmlBody(folder, out, cancel))
        return {};
    out += QStringLiteral("</body>\r\n</html>\r\n");
    return out.toUtf8();
}

bool ExportFolderHtml(ContainerNode* folder, const QString& fileName, QString* error, const ExportCancel& cancel)
{
    // A sub-folder whose export is not allowed is an entry without its items.
    if (!folder || !mayExport(folder, false, error))
        return false;
    // Empty data means the page was cancelled; nothing is written then.
    const QByteArray data = FolderHtml(folder, cancel);
    if (data.isEmpty())
        return false;
    return writeOut(fileName, data, error);
}

namespace {

// Namespace of the main WordprocessingML part, used by both the document writer and the numbering
// part.
const QString kWordNs = QStringLiteral("http://schemas.openxmlformats.org/wordprocessingml/2006/main");

// The styles the document names: the default paragraph and three headings
// (folder, phrase description, autotext).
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
    "<w:style w:type=\"paragraph\" w:styleId=\"Heading3\"><w:name w:val=\"heading 3\"/>"
    "<w:basedOn w:val=\"Normal\"/><w:next w:val=\"Normal\"/><w:qFormat/>"
    "<w:pPr><w:keepNext/><w:spacing w:before=\"60\" w:after=\"60\"/><w:outlineLvl w:val=\"2\"/></w:pPr>"
    "<w:rPr><w:i/><w:sz w:val=\"22\"/></w:rPr></w:style>"
    "</w:styles>";

// QColor::name gives "#rrggbb"; dropping the '#' and upper-casing gives the form w:color and
// w:fill take. Example: pure red becomes "FF0000". Alpha is dropped.
QString hexColor(const QColor& c)
{
    return c.name().mid(1).toUpper();
}

// The number format of a list style, and the text of one level.
QString numberFormat(QTextListFormat::Style style)
{
    // Any style not listed, disc, circle and square included, is written as a bullet.
    switch (style) {
    case QTextListFormat::ListDecimal: return QStringLiteral("decimal");
    case QTextListFormat::ListLowerAlpha: return QStringLiteral("lowerLetter");
    case QTextListFormat::ListUpperAlpha: return QStringLiteral("upperLetter");
    case QTextListFormat::ListLowerRoman: return QStringLiteral("lowerRoman");
    case QTextListFormat::ListUpperRoman: return QStringLiteral("upperRoman");
    default: return QStringLiteral("bullet");
    }
}

// Builds a .docx package: paragraphs with their alignment and list
// membership, runs with font, size, colours, bold, italic, underline and
// strike-out, pictures as inline drawings with their bytes in word/media,
// and the numbering part the lists need.
class DocxBuilder {
public:
    // Opens the main document and its body, and the namespaces are declared on the root element.
    // Finish must be called once, after every Paragraph, PlainLines, Document and Picture call, to
    // close them.
    DocxBuilder() : w_(&xml_)
    {
        w_.writeStartDocument(QStringLiteral("1.0"), true);
        w_.writeNamespace(kWordNs, QStringLiteral("w"));
        w_.writeNamespace(QStringLiteral("http://schemas.openxmlformats.org/officeDocument/2006/relationships"),
                          QStringLiteral("r"));
        w_.writeNamespace(QStringLiteral("http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing"),
                          QStringLiteral("wp"));
        w_.writeNamespace(QStringLiteral("http://schemas.openxmlformats.org/drawingml/2006/main"), QStringLiteral("a"));
        w_.writeNamespace(QStringLiteral("http://schemas.openxmlformats.org/drawingml/2006/picture"),
                          QStringLiteral("pic"));
        w_.writeStartElement(kWordNs, QStringLiteral("document"));
        w_.writeStartElement(QStringLiteral("w:body"));
    }

    // One paragraph of unformatted text, with `style` as a style id from kDocxStyles or none. An
    // empty text gives an empty paragraph, since run writes nothing for it.
    void Paragraph(const QString& text, const QString& style = {})
    {
        // Anything written after a table clears the flag that makes Finish and table cells add a
        // closing paragraph.
        lastWasTable_ = false;
        paragraphStart(style, {}, -1, 0);
        run(text, QTextCharFormat());
        w_.writeEndElement();
    }

    void PlainLines(QString plain)
    {
        // Each line becomes its own paragraph, and CRLF is folded first so it does not count as
        // two breaks. Example: "a\r\n\r\nb" gives "a", an empty paragraph and "b".
        plain.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        plain.replace(QLatin1Char('\r'), QLatin1Char('\n')); // a lone CR is a line break too
        for (const QString& line : plain.split(QLatin1Char('\n')))
            Paragraph(line);
    }

    // Every paragraph and table of a formatted text, in order.
    void Document(const QTextDocument& doc)
    {
        // The list-to-numId map lives for one document while numbering_ keeps growing, so every
        // list of every document gets numbering of its own.
        Lists lists; // this document's lists and their numbering
        frameContents(doc, doc.rootFrame()->begin(), lists);
    }

    // A picture of its own (a picture phrase).
    void Picture(const QImage& image)
    {
        // The picture is stored as PNG and shown at its pixel size.
        lastWasTable_ = false;
        paragraphStart({}, {}, -1, 0);
        drawing(pngBytes(image), QStringLiteral("png"), image.size());
        w_.writeEndElement();
    }

    // Closes the body and the document, then packs the parts: content types, the package
    // relationships, and the document with relationships to styles, to numbering (only when a list
    // was written) and to each picture. The picture bytes go in as well. Returns the zip bytes, or
    // empty bytes with `error` set when the zip fails.
    QByteArray Finish(QString* error)
    {
        // A document ends with a paragraph, also after a table.
        if (lastWasTable_)
            Paragraph(QString());
        w_.writeEndElement(); // body
        w_.writeEndElement(); // document
        w_.writeEndDocument();
        QString types = QStringLiteral(
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
            "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
            "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
            "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
            "<Default Extension=\"png\" ContentType=\"image/png\"/>"
            "<Default Extension=\"jpeg\" ContentType=\"image/jpeg\"/>"
            "<Override PartName=\"/word/document.xml\" "
            "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
            "<Override PartName=\"/word/styles.xml\" "
            "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.styles+xml\"/>");
        QString documentRels = QStringLiteral(
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
            "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
            "<Relationship Id=\"rId1\" "
            "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
            "Target=\"styles.xml\"/>");
        // The numbering override, its relationship and the part itself are all tied to numbering_
        // being non-empty, so no relationship points at a missing part.
        if (!numbering_.empty()) {
            types += QStringLiteral("<Override PartName=\"/word/numbering.xml\" ContentType=\"application/"
                                    "vnd.openxmlformats-officedocument.wordprocessingml.numbering+xml\"/>");
            documentRels += QStringLiteral(
                "<Relationship Id=\"rId2\" "
                "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/numbering\" "
                "Target=\"numbering.xml\"/>");
        }
        // Picture relationships use the rIdImgN ids drawing gave them, so they cannot clash with
        // rId1 or rId2.
        for (const Media& m : media_)
            documentRels += QStringLiteral("<Relationship Id=\"%1\" "
                                           "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                                           "relationships/image\" Target=\"media/%2\"/>")
                                .arg(m.rid, m.name);
        types += QStringLiteral("</Types>");
        documentRels += QStringLiteral("</Relationships>");
        static const char rels[] =
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
            "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
            "<Relationship Id=\"rId1\" "
            "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
            "Target=\"word/document.xml\"/></Relationships>";
        try {
            // An OOXML package is a plain zip: no password.
            auto zip = ZipContainer::Create(QString());
            zip->AddMember(QStringLiteral("[Content_Types].xml"), types.toUtf8());
            zip->AddMember(QStringLiteral("_rels/.rels"), QByteArray(rels));
            zip->AddMember(QStringLiteral("word/document.xml"), xml_);
            zip->AddMember(QStringLiteral("word/_rels/document.xml.rels"), documentRels.toUtf8());
            zip->AddMember(QStringLiteral("word/styles.xml"), QByteArray(kDocxStyles));
            if (!numbering_.empty())
                zip->AddMember(QStringLiteral("word/numbering.xml"), numberingPart());
            for (const Media& m : media_)
                zip->AddMember(QStringLiteral("word/media/") + m.name, m.bytes);
            // A FileException from the zip becomes the error text and an empty result, which
            // ExportFolderDocx reads as a failure.
            return zip->Finish();
        } catch (const FileException& e) {
            if (error)
                *error = e.Message();
            return {};
        }
    }

private:
    // A picture part: its file name under word/media, the relationship id its drawing refers to,
    // and its bytes.
    struct Media {
        QString name, rid;
        QByteArray bytes;
    };
    using Lists = QHash<const QTextList*, int>;

    // The blocks and tables of a frame or table cell from `it` to its end;
    // frames that are no table give their paragraphs.
    void frameContents(const QTextDocument& doc, QTextFrame::iterator it, Lists& lists)
    {
        // Tables are written as Word tables. Other child frames are flattened into their blocks,
        // so their paragraphs appear in place.
        for (; !it.atEnd(); ++it) {
            if (QTextFrame* child = it.currentFrame()) {
                if (auto* t = qobject_cast<QTextTable*>(child))
                    table(doc, t, lists);
                else
                    frameContents(doc, child->begin(), lists);
            } else if (const QTextBlock block = it.currentBlock(); block.isValid()) {
                paragraph(doc, block, lists);
            }
        }
    }

    void paragraph(const QTextDocument& doc, const QTextBlock& block, Lists& lists)
    {
        lastWasTable_ = false;
        int numId = -1, level = 0;
        // The first block of each list adds its number format to numbering_ and gets numId equal
        // to the new size, i.e. index + 1, as numberingPart expects.
        if (QTextList* list = block.textList()) {
            auto it = lists.find(list);
            if (it == lists.end()) {
                numbering_.push_back(numberFormat(list->format().style()));
                it = lists.insert(list, int(numbering_.size()));
            }
            numId = *it;
            // Qt indents count from 1 and Word levels run from 0 to 8: indent 1 gives level 0 and
            // indent 3 gives level 2. Indent 0 and anything above 9 are clamped.
            level = std::clamp(list->format().indent() - 1, 0, 8);
        }
        paragraphStart({}, block.blockFormat().alignment(), numId, level);
        // Each fragment is either a text run with one format or a picture, which is written inline
        // in the same paragraph.
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            if (!f.isValid())
                continue;
            const QTextCharFormat cf = f.charFormat();
            if (cf.isImageFormat())
                picture(doc, cf.toImageFormat());
            else
                run(f.text(), cf);
        }
        w_.writeEndElement(); // p
    }

    // Column widths in twentieths of a point: as the table fixes them (in
    // pixels at 96 dots per inch, or in percent of a 16 cm text width),
    // else equal shares of that width.
    static std::vector<int> columnWidths(const QTextTable* t)
    {
        // In twips, and one pixel is 15 twips at 96 dpi. Example: three columns with no
        // constraints get 3024 each, a fixed 100 px column gets 1500, and a 50% column gets 4536.
        constexpr int textWidth = 9072;
        const int cols = std::max(1, t->columns());
        const QList<QTextLength> given = t->format().columnWidthConstraints();
        std::vector<int> widths;
        for (int c = 0; c < cols; ++c) {
            const QTextLength l = c < given.size() ? given[c] : QTextLength();
            int w = textWidth / cols;
            if (l.type() == QTextLength::FixedLength && l.rawValue() > 0)
                w = int(l.rawValue() * 15);
            else if (l.type() == QTextLength::PercentageLength && l.rawValue() > 0)
                w = int(textWidth * l.rawValue() / 100);
            // No width drops below 1, and a table reporting no columns still gets one.
            widths.push_back(std::max(w, 1));
        }
        return widths;
    }

    void cellProperties(const std::vector<int>& widths, int column, int colSpan, const QString& vMerge,
                        const QTextTableCellFormat& format)
    {
        // A cell's width is the sum of the columns it spans, clipped at the grid's end. A vMerge
        // of "restart" starts a vertical merge; any other non-empty value writes a bare w:vMerge,
        // which continues it.
        int width = 0;
        for (int c = column; c < column + colSpan && c < int(widths.size()); ++c)
            width += widths[size_t(c)];
        w_.writeStartElement(QStringLiteral("w:tcPr"));
        w_.writeEmptyElement(QStringLiteral("w:tcW"));
        w_.writeAttribute(QStringLiteral("w:w"), QString::number(width));
        w_.writeAttribute(QStringLiteral("w:type"), QStringLiteral("dxa"));
        if (colSpan > 1)
            emptyWithValue(QStringLiteral("w:gridSpan"), QString::number(colSpan));
        if (vMerge == u"restart") {
            emptyWithValue(QStringLiteral("w:vMerge"), vMerge);
        } else if (!vMerge.isEmpty()) {
            w_.writeEmptyElement(QStringLiteral("w:vMerge"));
        }
        // Only a cell with a background brush gets shading.
        if (format.background().style() != Qt::NoBrush) {
            w_.writeEmptyElement(QStringLiteral("w:shd"));
            w_.writeAttribute(QStringLiteral("w:val"), QStringLiteral("clear"));
            w_.writeAttribute(QStringLiteral("w:color"), QStringLiteral("auto"));
            w_.writeAttribute(QStringLiteral("w:fill"), hexColor(format.background().color()));
        }
        w_.writeEndElement(); // tcPr
    }

    // A table with its grid, borders, merged cells and cell shading; each
    // cell holds its own paragraphs (and tables), ending with a paragraph.
    void table(const QTextDocument& doc, QTextTable* t, Lists& lists)
    {
        const std::vector<int> widths = columnWidths(t);
        w_.writeStartElement(QStringLiteral("w:tbl"));
        w_.writeStartElement(QStringLiteral("w:tblPr"));
        w_.writeEmptyElement(QStringLiteral("w:tblW"));
        w_.writeAttribute(QStringLiteral("w:w"), QStringLiteral("0"));
        w_.writeAttribute(QStringLiteral("w:type"), QStringLiteral("auto"));
        // Borders are written only when the table has a visible border. w:sz counts eighths of a
        // point, so one pixel gives 6, clamped to 2..96: 0.2 px still gives 2 and 20 px gives 96.
        if (t->format().border() > 0 && t->format().borderStyle() != QTextFrameFormat::BorderStyle_None) {
            const QString size = QString::number(std::clamp(qRound(t->format().border() * 6), 2, 96));
            w_.writeStartElement(QStringLiteral("w:tblBorders"));
            // The same single border goes on every outer side and between all rows and columns.
            for (const char* side : {"w:top", "w:left", "w:bottom", "w:right", "w:insideH", "w:insideV"}) {
                w_.writeEmptyElement(QLatin1String(side));
                w_.writeAttribute(QStringLiteral("w:val"), QStringLiteral("single"));
                w_.writeAttribute(QStringLiteral("w:sz"), size);
                w_.writeAttribute(QStringLiteral("w:space"), QStringLiteral("0"));
                w_.writeAttribute(QStringLiteral("w:color"), QStringLiteral("auto"));
            }
            w_.writeEndElement(); // tblBorders
        }
        w_.writeEndElement(); // tblPr
        w_.writeStartElement(QStringLiteral("w:tblGrid"));
        for (int w : widths) {
            w_.writeEmptyElement(QStringLiteral("w:gridCol"));
            w_.writeAttribute(QStringLiteral("w:w"), QString::number(w));
        }
        w_.writeEndElement(); // tblGrid
        // Rows and columns follow Qt's grid, and cellAt returns the spanning cell for every
        // position it covers.
        for (int r = 0; r < t->rows(); ++r) {
            w_.writeStartElement(QStringLiteral("w:tr"));
            for (int c = 0; c < t->columns(); ++c) {
                const QTextTableCell cell = t->cellAt(r, c);
                // A cell spanning columns is written once, at its first.
                if (!cell.isValid() || cell.column() != c)
                    continue;
                w_.writeStartElement(QStringLiteral("w:tc"));
                // A cell spanning rows starts the merge in its first row and continues it below;
                // later rows write no content, only the required paragraph. Example: a cell with
                // rowSpan 2 at row 0 is "restart" in row 0 and "continue" in row 1.
                const QString merge = cell.rowSpan() < 2 ? QString()
                                      : cell.row() == r ? QStringLiteral("restart")
                                                        : QStringLiteral("continue");
                cellProperties(widths, c, cell.columnSpan(), merge, cell.format().toTableCellFormat());
                // Nothing written yet counts as a table: a cell without
                // content (or below a merge) still gets its paragraph, as
                // Word wants every cell to end with one.
                lastWasTable_ = true;
                if (cell.row() == r)
                    frameContents(doc, cell.begin(), lists);
                if (lastWasTable_)
                    Paragraph(QString());
                w_.writeEndElement(); // tc
            }
            w_.writeEndElement(); // tr
        }
        w_.writeEndElement(); // tbl
        // Set after the table so that whatever holds it, a cell or the body in Finish, adds a
        // closing paragraph unless something else follows.
        lastWasTable_ = true;
    }

    // Opens w:p and, only when there is a style, alignment or list, its w:pPr; the caller closes
    // w:p. Left or unset alignment writes no w:jc, since left is Word's default.
    void paragraphStart(const QString& style, Qt::Alignment align, int numId, int level)
    {
        w_.writeStartElement(QStringLiteral("w:p"));
        QString jc;
        const Qt::Alignment h = align & Qt::AlignHorizontal_Mask;
        // Centre is tested before justify and right, so a value carrying more than one of them is
        // written as centred.
        if (h & Qt::AlignHCenter)
            jc = QStringLiteral("center");
        else if (h & Qt::AlignJustify)
            jc = QStringLiteral("both");
        else if (h & (Qt::AlignRight | Qt::AlignTrailing))
            jc = QStringLiteral("right");
        if (style.isEmpty() && jc.isEmpty() && numId < 0)
            return;
        // The pPr children go in schema order: style, numbering, alignment.
        w_.writeStartElement(QStringLiteral("w:pPr"));
        if (!style.isEmpty()) {
            w_.writeEmptyElement(QStringLiteral("w:pStyle"));
            w_.writeAttribute(QStringLiteral("w:val"), style);
        }
        if (numId >= 0) {
            w_.writeStartElement(QStringLiteral("w:numPr"));
            w_.writeEmptyElement(QStringLiteral("w:ilvl"));
            w_.writeAttribute(QStringLiteral("w:val"), QString::number(level));
            w_.writeEmptyElement(QStringLiteral("w:numId"));
            w_.writeAttribute(QStringLiteral("w:val"), QString::number(numId));
            w_.writeEndElement();
        }
        if (!jc.isEmpty()) {
            w_.writeEmptyElement(QStringLiteral("w:jc"));
            w_.writeAttribute(QStringLiteral("w:val"), jc);
        }
        w_.writeEndElement(); // pPr
    }

    void emptyWithValue(const QString& name, const QString& value)
    {
        w_.writeEmptyElement(name);
        w_.writeAttribute(QStringLiteral("w:val"), value);
    }

    void runProperties(const QTextCharFormat& cf)
    {
        // Only the first family is written, into the ascii, hAnsi and cs slots. A format with
        // nothing set writes no w:rPr at all.
        const QString font = cf.fontFamilies().toStringList().value(0);
        // Weights at Bold or above count as bold, since w:b has no degrees.
        const bool bold = cf.fontWeight() >= QFont::Bold;
        const double size = cf.fontPointSize();
        const bool color = cf.foreground().style() != Qt::NoBrush;
        const bool shade = cf.background().style() != Qt::NoBrush;
        const auto valign = cf.verticalAlignment();
        const bool shift = valign == QTextCharFormat::AlignSuperScript || valign == QTextCharFormat::AlignSubScript;
        if (font.isEmpty() && !bold && !cf.fontItalic() && !cf.fontUnderline() && !cf.fontStrikeOut() &&
            size <= 0 && !color && !shade && !shift)
            return;
        // The children in the order the schema gives them.
        w_.writeStartElement(QStringLiteral("w:rPr"));
        if (!font.isEmpty()) {
            w_.writeEmptyElement(QStringLiteral("w:rFonts"));
            for (const char* a : {"w:ascii", "w:hAnsi", "w:cs"})
                w_.writeAttribute(QLatin1String(a), font);
        }
        if (bold)
            w_.writeEmptyElement(QStringLiteral("w:b"));
        if (cf.fontItalic())
            w_.writeEmptyElement(QStringLiteral("w:i"));
        if (cf.fontStrikeOut())
            w_.writeEmptyElement(QStringLiteral("w:strike"));
        if (color)
            emptyWithValue(QStringLiteral("w:color"), hexColor(cf.foreground().color()));
        // w:sz is in half-points: 11 pt gives 22 and 10.5 pt gives 21.
        if (size > 0)
            emptyWithValue(QStringLiteral("w:sz"), QString::number(qRound(size * 2)));
        if (cf.fontUnderline())
            emptyWithValue(QStringLiteral("w:u"), QStringLiteral("single"));
        if (shade) {
            w_.writeEmptyElement(QStringLiteral("w:shd"));
            w_.writeAttribute(QStringLiteral("w:val"), QStringLiteral("clear"));
            w_.writeAttribute(QStringLiteral("w:color"), QStringLiteral("auto"));
            w_.writeAttribute(QStringLiteral("w:fill"), hexColor(cf.background().color()));
        }
        if (shift)
            emptyWithValue(QStringLiteral("w:vertAlign"), valign == QTextCharFormat::AlignSuperScript
                                                              ? QStringLiteral("superscript")
                                                              : QStringLiteral("subscript"));
        w_.writeEndElement();
    }

    // One run of text; tabs and line breaks inside it become their own
    // marks, and characters XML cannot carry are left out.
    void run(const QString& text, const QTextCharFormat& cf)
    {
        // Empty text writes no run, which leaves an empty paragraph when it is the only content.
        if (text.isEmpty())
            return;
        w_.writeStartElement(QStringLiteral("w:r"));
        runProperties(cf);
        QString pending;
        // Collects printable characters and writes them as one w:t with xml:space preserve, so
        // leading and trailing spaces survive.
        const auto flush = [&] {
            if (pending.isEmpty())
                return;
            w_.writeStartElement(QStringLiteral("w:t"));
            w_.writeAttribute(QStringLiteral("xml:space"), QStringLiteral("preserve"));
            w_.writeCharacters(pending);
            w_.writeEndElement();
            pending.clear();
        };
        // Example: "a\tb\r\nc" writes a, a tab, b, a break, then c. The CR there is skipped and
        // the LF makes the break.
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar ch = text[i];
            // A CR alone is a line break; before a LF, the LF is.
            const bool loneCr = ch == QLatin1Char('\r') && (i + 1 >= text.size() || text[i + 1] != QLatin1Char('\n'));
            if (ch == QLatin1Char('\t')) {
                flush();
                w_.writeEmptyElement(QStringLiteral("w:tab"));
            } else if (ch == QChar::LineSeparator || ch == QLatin1Char('\n') || ch == QLatin1Char('\v') || loneCr) {
                flush();
                w_.writeEmptyElement(QStringLiteral("w:br"));
            } else if (ch == QChar::ObjectReplacementCharacter || (ch.unicode() < 0x20 && ch != QLatin1Char('\r'))) {
                // An object's place, or a control character: nothing to write.
            } else if (ch != QLatin1Char('\r')) {
                pending += ch;
            }
        }
        flush();
        w_.writeEndElement(); // r
    }

    // Encodes the image as PNG into a memory buffer.
    static QByteArray pngBytes(const QImage& image)
    {
        QByteArray out;
        QBuffer buf(&out);
        buf.open(QIODevice::WriteOnly);
        image.save(&buf, "PNG");
        return out;
    }

    // A picture of the text: its bytes as they are when they are PNG or
    // JPEG, else converted to PNG; its size as the text shows it.
    void picture(const QTextDocument& doc, const QTextImageFormat& f)
    {
        // The resource may be raw bytes, which are kept for the JPEG and PNG checks, or an image
        // object, which is always re-encoded as PNG. A picture that does not load is left out.
        const QVariant res = doc.resource(QTextDocument::ImageResource, QUrl(f.name()));
        QByteArray bytes;
        QImage image;
        if (res.typeId() == QMetaType::QByteArray) {
            bytes = res.toByteArray();
            image.loadFromData(bytes);
        } else if (res.canConvert<QImage>()) {
            image = res.value<QImage>();
        }
        if (image.isNull())
            return;
        QString ext = QStringLiteral("png");
        if (bytes.startsWith("\xFF\xD8\xFF"))
            ext = QStringLiteral("jpeg");
        else if (!bytes.startsWith("\x89PNG"))
            bytes = pngBytes(image);
        // A missing dimension follows the picture's shape: a 400×200 picture given width 100 gets
        // height 50. With neither given, it keeps its pixel size.
        QSizeF size(f.width(), f.height());
        if (size.width() <= 0 && size.height() <= 0)
            size = image.size();
        else if (size.width() <= 0)
            size.setWidth(size.height() * image.width() / std::max(1, image.height()));
        else if (size.height() <= 0)
            size.setHeight(size.width() * image.height() / std::max(1, image.width()));
        drawing(bytes, ext, size.toSize());
    }

    void drawing(const QByteArray& bytes, const QString& ext, const QSize& px)
    {
        // Pictures are numbered 1, 2, … in order. The number gives the file name, the relationship
        // id and the docPr id, so each is unique within the document.
        const int n = int(media_.size()) + 1;
        Media m{QStringLiteral("image%1.%2").arg(n).arg(ext), QStringLiteral("rIdImg%1").arg(n), bytes};
        media_.push_back(m);
        // 9525 EMU to a pixel at 96 dots per inch.
        const QString cx = QString::number(qint64(std::max(1, px.width())) * 9525);
        const QString cy = QString::number(qint64(std::max(1, px.height())) * 9525);
        w_.writeStartElement(QStringLiteral("w:r"));
        w_.writeStartElement(QStringLiteral("w:drawing"));
        w_.writeStartElement(QStringLiteral("wp:inline"));
        w_.writeEmptyElement(QStringLiteral("wp:extent"));
        w_.writeAttribute(QStringLiteral("cx"), cx);
        w_.writeAttribute(QStringLiteral("cy"), cy);
        w_.writeEmptyElement(QStringLiteral("wp:docPr"));
        w_.writeAttribute(QStringLiteral("id"), QString::number(n));
        w_.writeAttribute(QStringLiteral("name"), QStringLiteral("Picture %1").arg(n));
        w_.writeStartElement(QStringLiteral("a:graphic"));
        w_.writeStartElement(QStringLiteral("a:graphicData"));
        w_.writeAttribute(QStringLiteral("uri"), QStringLiteral("http://schemas.openxmlformats.org/drawingml/2006/picture"));
        w_.writeStartElement(QStringLiteral("pic:pic"));
        w_.writeStartElement(QStringLiteral("pic:nvPicPr"));
        w_.writeEmptyElement(QStringLiteral("pic:cNvPr"));
        w_.writeAttribute(QStringLiteral("id"), QString::number(n));
        w_.writeAttribute(QStringLiteral("name"), m.name);
        w_.writeEmptyElement(QStringLiteral("pic:cNvPicPr"));
        w_.writeEndElement(); // nvPicPr
        w_.writeStartElement(QStringLiteral("pic:blipFill"));
        w_.writeEmptyElement(QStringLiteral("a:blip"));
        w_.writeAttribute(QStringLiteral("r:embed"), m.rid);
        w_.writeStartElement(QStringLiteral("a:stretch"));
        w_.writeEmptyElement(QStringLiteral("a:fillRect"));
        w_.writeEndElement(); // stretch
        w_.writeEndElement(); // blipFill
        w_.writeStartElement(QStringLiteral("pic:spPr"));
        w_.writeStartElement(QStringLiteral("a:xfrm"));
        w_.writeEmptyElement(QStringLiteral("a:off"));
        w_.writeAttribute(QStringLiteral("x"), QStringLiteral("0"));
        w_.writeAttribute(QStringLiteral("y"), QStringLiteral("0"));
        w_.writeEmptyElement(QStringLiteral("a:ext"));
        w_.writeAttribute(QStringLiteral("cx"), cx);
        w_.writeAttribute(QStringLiteral("cy"), cy);
        w_.writeEndElement(); // xfrm
        w_.writeStartElement(QStringLiteral("a:prstGeom"));
        w_.writeAttribute(QStringLiteral("prst"), QStringLiteral("rect"));
        w_.writeEmptyElement(QStringLiteral("a:avLst"));
        w_.writeEndElement(); // prstGeom
        w_.writeEndElement(); // spPr
        w_.writeEndElement(); // pic
        w_.writeEndElement(); // graphicData
        w_.writeEndElement(); // graphic
        w_.writeEndElement(); // inline
        w_.writeEndElement(); // drawing
        w_.writeEndElement(); // r
    }

    // One abstract numbering per list, so each list counts from 1.
    QByteArray numberingPart() const
    {
        // abstractNumId is the list's index and numId is index + 1, the number paragraph wrote.
        // Every list gets nine levels, each indented 720 twips more with a 360 hanging indent:
        // level 0 sits at 720 and level 2 at 2160.
        QString x = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
                                   "<w:numbering xmlns:w=\"%1\">")
                        .arg(kWordNs);
        for (size_t i = 0; i < numbering_.size(); ++i) {
            const bool bullet = numbering_[i] == u"bullet";
            x += QStringLiteral("<w:abstractNum w:abstractNumId=\"%1\"><w:multiLevelType w:val=\"hybridMultilevel\"/>")
                     .arg(i);
            for (int level = 0; level < 9; ++level) {
                // "%%1." with arg(level + 1) leaves "%1." for level 0 and "%3." for level 2,
                // Word's placeholder for that level's own counter.
                const QString text = bullet ? QStringLiteral("\u2022") : QStringLiteral("%%1.").arg(level + 1);
                x += QStringLiteral("<w:lvl w:ilvl=\"%1\"><w:start w:val=\"1\"/><w:numFmt w:val=\"%2\"/>"
                                    "<w:lvlText w:val=\"%3\"/><w:lvlJc w:val=\"left\"/>"
                                    "<w:pPr><w:ind w:left=\"%4\" w:hanging=\"360\"/></w:pPr></w:lvl>")
                         .arg(QString::number(level), numbering_[i], text, QString::number(720 * (level + 1)));
            }
            x += QStringLiteral("</w:abstractNum>");
        }
        for (size_t i = 0; i < numbering_.size(); ++i)
            x += QStringLiteral("<w:num w:numId=\"%1\"><w:abstractNumId w:val=\"%2\"/></w:num>").arg(i + 1).arg(i);
        x += QStringLiteral("</w:numbering>");
        return x.toUtf8();
    }

    // The main document part, filled through w_ as the builder goes and packed by Finish.
    QByteArray xml_;
    // Declared after xml_ so the buffer exists when the writer is built on it.
    QXmlStreamWriter w_;
    // Pictures in the order drawing added them; index + 1 is each one's number.
    std::vector<Media> media_;
    std::vector<QString> numbering_; // number format of each list, numId = index + 1
    bool lastWasTable_ = false;      // the last thing written was a table
};

// A phrase's content: its formatted text (RTF, else HTML, else the
// document it holds, read by readDocument), else its picture, else its
// plain lines.
void docxPhrase(DocxBuilder& b, Phrase* phrase, const DocumentReader& readDocument)
{
    // The HTML test reads the stored text, but the document is filled from GetHTMLText. With no
    // readDocument, the embedded document is passed over.
    QTextDocument doc;
    const QString rtf = phrase->StoredRichText();
    if (IsRtfText(rtf) && RtfToDocument(rtf, doc)) {
        b.Document(doc);
        return;
    }
    if (!phrase->StoredHTMLText().isEmpty()) {
        doc.setHtml(phrase->GetHTMLText());
        b.Document(doc);
        return;
    }
    if (phrase->HasOLE() && readDocument && readDocument(phrase->OLEStream(), doc)) {
        b.Document(doc);
        return;
    }
    QImage picture;
    if (phrase->Metafile() && phrase->GetGraphic(picture) && !picture.isNull()) {
        b.Picture(picture);
        return;
    }
    b.PlainLines(importformats::LiteralBracesWritten(phrase->GetPlainText(false)));
}

// The phrases of a folder and, after each sub-folder's name as a heading,
// those of its sub-folders; separators and variables are left out. False
// when cancelled.
bool docxFolder(DocxBuilder& b, ContainerNode* folder, const ExportCancel& cancel,
                const DocumentReader& readDocument)
{
    // Sub-folders are not checked with CanExport here, because ExportFolderDocx has already
    // refused the whole export if any of them may not be exported. Unreadable items are skipped.
    for (DataNode* c = folder->FirstChild(); c; c = c->NextData()) {
        if (cancelled(cancel))
            return false;
        if (!c->CheckCanRead())
            continue;
        if (c->IsContainer()) {
            // Every sub-folder heading is Heading1, whatever its depth.
            b.Paragraph(c->Description(), QStringLiteral("Heading1"));
            if (!docxFolder(b, static_cast<ContainerNode*>(c), cancel, readDocument))
                return false;
        } else if (c->DataType() == NodeType::Phrase) {
            // As in the HTML page: the description, the autotext under it
            // and the hotkey, then the content.
            auto* phrase = static_cast<Phrase*>(c);
            b.Paragraph(c->Description(), QStringLiteral("Heading2"));
            if (!phrase->Autotext().isEmpty())
                b.Paragraph(phrase->Autotext(), QStringLiteral("Heading3"));
            if (phrase->Hotkey())
                b.Paragraph(ExShortcutToText(phrase->Hotkey()));
            docxPhrase(b, phrase, readDocument);
        }
    }
    return true;
}

} // namespace

// A single formatted text as a standalone .docx; empty bytes mean the zip failed, and `error` says
// why.
QByteArray DocumentToDocx(const QTextDocument& doc, QString* error)
{
    DocxBuilder b;
    b.Document(doc);
    return b.Finish(error);
}

bool ExportFolderDocx(ContainerNode* folder, const QString& fileName, QString* error, const ExportCancel& cancel,
                      const DocumentReader& readDocument)
{
    // Every folder above and below is checked, since the document carries the whole sub-tree.
    if (!folder || !mayExport(folder, true, error))
        return false;
    DocxBuilder b;
    // A cancel returns before Finish, so no package is built or written.
    if (!docxFolder(b, folder, cancel, readDocument))
        return false;
    const QByteArray package = b.Finish(error);
    // An empty package means Finish failed and set `error`.
    return !package.isEmpty() && writeOut(fileName, package, error);
}
