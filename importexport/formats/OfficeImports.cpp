#include "importexport/formats/OfficeImports.h"

#include "foundation/Errors.h"
#include "store/ZipContainer.h"

#include <QXmlStreamReader>
#include <algorithm>
#include <memory>

namespace importformats {

namespace {

std::unique_ptr<ZipContainer> openZip(const QByteArray& bytes, QString* error)
{
    try {
        return ZipContainer::Open(bytes, QString());
    } catch (const KestrovaException& e) {
        *error = e.Message();
        return nullptr;
    }
}

QByteArray member(const ZipContainer& zip, const QString& name, QString* error)
{
    try {
        return zip.Extract(name, kMaxImportMemberSize);
    } catch (const KestrovaException& e) {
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
QString glossaryPartName(const ZipContainer& zip)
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

// Counts a start element; false, with the reason, beyond the nesting limit.
bool enterElement(int& depth, QString* error)
{
    if (++depth <= kMaxXmlDepth) return true;
    *error = QStringLiteral("Elements are nested more than %1 deep").arg(kMaxXmlDepth);
    return false;
}

struct DocPart {
    QString name, gallery, text;
};

// Reads the entries of a glossary document: name, gallery and the text of
// the body (paragraphs joined by CR LF, tabs and breaks kept). The entry's
// own name stands in its properties; the category in them has a name of
// its own ("General"), which names no entry.
std::vector<DocPart> readDocParts(const QByteArray& xml, QString* error)
{
    std::vector<DocPart> parts;
    QXmlStreamReader r(xml);
    DocPart cur;
    bool inPart = false, inBody = false, inText = false, paraStarted = false;
    int depth = 0, categoryDepth = 0;
    while (!r.atEnd()) {
        const auto t = r.readNext();
        if (t == QXmlStreamReader::StartElement) {
            if (!enterElement(depth, error)) return {};
            const QStringView n = r.name();
            if (n == u"docPart") {
                cur = DocPart();
                inPart = true;
            } else if (!inPart) {
                continue;
            } else if (n == u"docPartBody") {
                inBody = true;
                paraStarted = false;
            } else if (!inBody && n == u"category") {
                categoryDepth = depth;
            } else if (!inBody && n == u"name" && categoryDepth == 0) {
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
            if (depth == categoryDepth) categoryDepth = 0;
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

// The text of an office text document's body (content.xml): paragraphs and
// headings joined by CR LF, runs of spaces, tabs and line breaks kept;
// notes and annotations left out.
QString readOfficeText(const QByteArray& xml, QString* error)
{
    QXmlStreamReader r(xml);
    QString text;
    int depth = 0, skip = 0, para = 0;
    bool inBody = false, started = false;
    while (!r.atEnd()) {
        const auto t = r.readNext();
        if (t == QXmlStreamReader::StartElement) {
            if (!enterElement(depth, error)) return {};
            const QStringView n = r.name();
            if (n == u"text" && r.namespaceUri().endsWith(u":office:1.0")) {
                inBody = true;
            } else if (!inBody) {
                continue;
            } else if (skip > 0 || n == u"annotation" || n == u"note") {
                ++skip;
            } else if (n == u"p" || n == u"h") {
                if (para == 0 && started) text += QStringLiteral("\r\n");
                started = true;
                ++para;
            } else if (para > 0 && n == u"s") {
                bool ok = false;
                const int count = attr(r, u"c").toInt(&ok);
                text += QString(ok ? std::clamp(count, 1, 1000) : 1, QLatin1Char(' '));
            } else if (para > 0 && n == u"tab") {
                text += QLatin1Char('\t');
            } else if (para > 0 && n == u"line-break") {
                text += QStringLiteral("\r\n");
            }
        } else if (t == QXmlStreamReader::EndElement) {
            --depth;
            const QStringView n = r.name();
            if (skip > 0) --skip;
            else if (inBody && (n == u"p" || n == u"h")) --para;
            else if (n == u"text" && r.namespaceUri().endsWith(u":office:1.0")) inBody = false;
        } else if (t == QXmlStreamReader::Characters && inBody && para > 0 && skip == 0) {
            text += r.text();
        }
    }
    if (r.hasError()) {
        *error = r.errorString();
        return {};
    }
    return text;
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
        folder.Add(ImportNode::Phrase(p.name, LiteralText(p.text)));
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
        folder.Add(ImportNode::Phrase(value, LiteralText(value), abbreviation));
    }
    if (r.hasError()) return ReadResult::Refused(text(6501).arg(r.errorString()));
    ReadResult res;
    res.nodes.push_back(std::move(folder));
    return res;
}

ReadResult ReadOfficeAutoText(const QByteArray& bytes, const std::function<QString(int)>& text)
{
    QString error;
    const auto zip = openZip(bytes, &error);
    if (!zip) return ReadResult::Refused(text(6501).arg(error));
    const QString listName = QStringLiteral("BlockList.xml");
    if (!zip->HasMember(listName)) return ReadResult::Refused(text(7853));
    const QByteArray list = member(*zip, listName, &error);
    if (!error.isEmpty()) return ReadResult::Refused(text(6501).arg(error));
    struct Block {
        QString name, package;
    };
    std::vector<Block> blocks;
    QString groupName;
    QXmlStreamReader r(list);
    int depth = 0;
    while (!r.atEnd()) {
        const auto t = r.readNext();
        if (t == QXmlStreamReader::EndElement) --depth;
        if (t != QXmlStreamReader::StartElement) continue;
        if (++depth > kMaxXmlDepth) return ReadResult::Refused(text(6501).arg(QStringLiteral("nested too deep")));
        if (r.name() == u"block-list") groupName = attr(r, u"list-name").trimmed();
        else if (r.name() == u"block") blocks.push_back({attr(r, u"name"), attr(r, u"package-name")});
    }
    if (r.hasError()) return ReadResult::Refused(text(6501).arg(r.errorString()));
    ImportNode folder = ImportListFolder(groupName.isEmpty() ? text(7851) : text(7852).arg(groupName), false);
    for (const Block& b : blocks) {
        // Each entry is a text document of its own in the block's folder.
        if (b.package.isEmpty() || b.package.contains(QLatin1String(".."))) continue;
        const QString part = b.package + QStringLiteral("/content.xml");
        if (!zip->HasMember(part)) continue;
        const QByteArray xml = member(*zip, part, &error);
        if (!error.isEmpty()) return ReadResult::Refused(text(6501).arg(error));
        const QString value = readOfficeText(xml, &error);
        if (!error.isEmpty()) return ReadResult::Refused(text(6501).arg(error));
        // As for the word processor's AutoText: "*" or fewer than five
        // characters is no entry worth a phrase.
        if (value == u"*" || value.size() < 5) continue;
        folder.Add(ImportNode::Phrase(b.name.isEmpty() ? b.package : b.name, LiteralText(value)));
    }
    ReadResult res;
    res.nodes.push_back(std::move(folder));
    return res;
}

} // namespace importformats
