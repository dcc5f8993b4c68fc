#include "importexport/formats/OfficeImports.h"

#include "foundation/QuvExceptions.h"
#include "store/QuvContainer.h"

#include <QXmlStreamReader>
#include <memory>

namespace importformats {

namespace {

std::unique_ptr<TQuvZipArchive> openZip(const QByteArray& bytes, QString* error)
{
    try {
        return TQuvZipArchive::Open(bytes, QString());
    } catch (const EQuvException& e) {
        *error = e.Message();
        return nullptr;
    }
}

QByteArray member(const TQuvZipArchive& zip, const QString& name, QString* error)
{
    try {
        return zip.Extract(name, kMaxImportMemberSize);
    } catch (const EQuvException& e) {
        *error = e.Message();
        return QByteArray();
    }
}

// An attribute by its local name, whatever its namespace prefix.
QString attr(const QXmlStreamReader& r, QStringView localName)
{
    for (const QXmlStreamAttribute& a : r.attributes())
        if (a.name() == localName) return a.value().toString();
    return QString();
}

// The glossary part's name from the main document's relationships; the
// usual name when they do not say.
QString glossaryPartName(const TQuvZipArchive& zip)
{
    QString err;
    const QByteArray rels = member(zip, QStringLiteral("word/_rels/document.xml.rels"), &err);
    QXmlStreamReader r(rels);
    while (!r.atEnd()) {
        if (r.readNext() != QXmlStreamReader::StartElement || r.name() != u"Relationship") continue;
        if (!attr(r, u"Type").endsWith(u"/glossaryDocument")) continue;
        QString target = attr(r, u"Target");
        if (target.startsWith(QLatin1Char('/'))) return target.mid(1);
        return QStringLiteral("word/") + target;
    }
    return QStringLiteral("word/glossary/document.xml");
}

struct DocPart {
    QString name, gallery, text;
};

// Reads the entries of a glossary document: name, gallery and the text of
// the body (paragraphs joined by CR LF, tabs and breaks kept).
std::vector<DocPart> readDocParts(const QByteArray& xml, QString* error)
{
    std::vector<DocPart> parts;
    QXmlStreamReader r(xml);
    DocPart cur;
    bool inPart = false, inBody = false, inText = false, paraStarted = false;
    int depth = 0;
    while (!r.atEnd()) {
        const auto t = r.readNext();
        if (t == QXmlStreamReader::StartElement) {
            if (++depth > kMaxXmlDepth) {
                *error = QStringLiteral("Elements are nested more than %1 deep").arg(kMaxXmlDepth);
                return {};
            }
            const QStringView n = r.name();
            if (n == u"docPart") {
                cur = DocPart();
                inPart = true;
            } else if (!inPart) {
                continue;
            } else if (n == u"docPartBody") {
                inBody = true;
                paraStarted = false;
            } else if (!inBody && n == u"name") {
                cur.name = attr(r, u"val");
            } else if (!inBody && n == u"gallery") {
                cur.gallery = attr(r, u"val");
            } else if (inBody && n == u"p") {
                if (paraStarted) cur.text += QStringLiteral("\r\n");
                paraStarted = true;
            } else if (inBody && n == u"t") {
                inText = true;
            } else if (inBody && n == u"tab") {
                cur.text += QLatin1Char('\t');
            } else if (inBody && (n == u"br" || n == u"cr")) {
                cur.text += QStringLiteral("\r\n");
            }
        } else if (t == QXmlStreamReader::EndElement) {
            --depth;
            const QStringView n = r.name();
            if (n == u"t") inText = false;
            else if (n == u"docPartBody") inBody = false;
            else if (n == u"docPart" && inPart) {
                parts.push_back(cur);
                inPart = false;
            }
        } else if (t == QXmlStreamReader::Characters && inText) {
            cur.text += r.text();
        }
    }
    if (r.hasError()) {
        *error = QStringLiteral("The glossary part is not well-formed XML: %1").arg(r.errorString());
        return {};
    }
    return parts;
}

} // namespace

bool IsOleCompoundFile(const QByteArray& head)
{
    return head.startsWith("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1");
}

ReadResult ReadWordAutoText(const QByteArray& bytes, const std::function<QString(int)>& text)
{
    if (IsOleCompoundFile(bytes)) return ReadResult::Refused(text(6500));
    QString error;
    const auto zip = openZip(bytes, &error);
    if (!zip) return ReadResult::Refused(text(6501).arg(error));
    const QString partName = glossaryPartName(*zip);
    if (!zip->HasMember(partName)) return ReadResult::Refused(text(6502));
    const QByteArray xml = member(*zip, partName, &error);
    if (!error.isEmpty()) return ReadResult::Refused(text(6501).arg(error));
    const std::vector<DocPart> parts = readDocParts(xml, &error);
    if (!error.isEmpty()) return ReadResult::Refused(text(6501).arg(error));
    ImportNode folder = ImportListFolder(text(1009), false);
    for (const DocPart& p : parts) {
        // AutoText entries only (the other galleries are cover pages,
        // tables and the like); a value "*" or shorter than 5 characters
        // is no entry worth a phrase.
        if (!p.gallery.isEmpty() && p.gallery != u"autoTxt") continue;
        if (p.text == u"*" || p.text.size() < 5) continue;
        folder.Add(ImportNode::Phrase(p.name, p.text));
    }
    ReadResult r;
    r.nodes.push_back(std::move(folder));
    return r;
}

ReadResult ReadAutoCorrectList(const QByteArray& bytes, const std::function<QString(int)>& text)
{
    QString error;
    const auto zip = openZip(bytes, &error);
    if (!zip) return ReadResult::Refused(text(6501).arg(error));
    if (!zip->HasMember(QStringLiteral("DocumentList.xml"))) return ReadResult::Refused(text(6503));
    const QByteArray xml = member(*zip, QStringLiteral("DocumentList.xml"), &error);
    if (!error.isEmpty()) return ReadResult::Refused(text(6501).arg(error));
    ImportNode folder = ImportListFolder(text(1008), false);
    QXmlStreamReader r(xml);
    int depth = 0;
    while (!r.atEnd()) {
        const auto t = r.readNext();
        if (t == QXmlStreamReader::EndElement) --depth;
        if (t != QXmlStreamReader::StartElement) continue;
        if (++depth > kMaxXmlDepth) return ReadResult::Refused(text(6501).arg(QStringLiteral("nested too deep")));
        if (r.name() != u"block") continue;
        QString abbreviation, value;
        for (const QXmlStreamAttribute& a : r.attributes()) {
            if (a.name() == u"abbreviated-name") abbreviation = a.value().toString();
            else if (a.name() == u"name") value = a.value().toString();
        }
        if (abbreviation.isEmpty() || value.isEmpty() || value == u"*" || abbreviation.contains(QLatin1Char('|'))) continue;
        folder.Add(ImportNode::Phrase(value, value, abbreviation));
    }
    if (r.hasError()) return ReadResult::Refused(text(6501).arg(r.errorString()));
    ReadResult res;
    res.nodes.push_back(std::move(folder));
    return res;
}

} // namespace importformats
