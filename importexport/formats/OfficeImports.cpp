#include "importexport/formats/OfficeImports.h"

#include "foundation/Errors.h"
#include "store/ZipContainer.h"

#include <QHash>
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

// Character formatting the phrase's rich text keeps from these files.
struct CharFormat {
    bool bold = false, italic = false, underline = false;
    bool Any() const { return bold || italic || underline; }
    CharFormat With(const CharFormat& o) const
    {
        return {bold || o.bold, italic || o.italic, underline || o.underline};
    }
};

// An entry's text, as plain text and, when any of it is bold, italic or
// underlined, as rich text too; pictures are counted (a phrase holds its
// rich text's pictures only from RTF, so they are named, not carried).
class EntryText {
public:
    void Text(QStringView s, const CharFormat& f)
    {
        if (s.isEmpty()) return;
        if (f.Any()) formatted_ = true;
        setFormat(f);
        plain_ += s;
        for (const QChar c : s) {
            if (c == u'\\' || c == u'{' || c == u'}') {
                rtf_ += QLatin1Char('\\');
                rtf_ += c;
            } else if (c == u'\n' || c == u'\r') {
                rtf_ += QLatin1Char(' ');
            } else if (c.unicode() < 0x80) {
                rtf_ += c;
            } else {
                rtf_ += QStringLiteral("\\u%1?").arg(qint16(c.unicode()));
            }
        }
    }
    void Tab()
    {
        plain_ += QLatin1Char('\t');
        rtf_ += QLatin1String("\\tab ");
    }
    void LineBreak()
    {
        plain_ += QLatin1String("\r\n");
        rtf_ += QLatin1String("\\line ");
    }
    void Paragraph()
    {
        plain_ += QLatin1String("\r\n");
        rtf_ += QLatin1String("\\par ");
    }
    void Picture() { ++pictures_; }
    const QString& Plain() const { return plain_; }
    int Pictures() const { return pictures_; }
    // The rich text, or nothing when no character of it is formatted.
    QString Rtf() const
    {
        if (!formatted_) return QString();
        return QLatin1String("{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}\\f0\\fs20 ") + rtf_ +
               QLatin1Char('}');
    }

private:
    void setFormat(const CharFormat& f)
    {
        if (f.bold != cur_.bold) rtf_ += f.bold ? QLatin1String("\\b ") : QLatin1String("\\b0 ");
        if (f.italic != cur_.italic) rtf_ += f.italic ? QLatin1String("\\i ") : QLatin1String("\\i0 ");
        if (f.underline != cur_.underline) rtf_ += f.underline ? QLatin1String("\\ul ") : QLatin1String("\\ulnone ");
        cur_ = f;
    }
    QString plain_, rtf_;
    CharFormat cur_;
    bool formatted_ = false;
    int pictures_ = 0;
};

// An entry of the file as a phrase: its text literal, its formatting as
// rich text where it has any; pictures named.
ImportNode EntryPhrase(const QString& name, const EntryText& t, const QString& autotext, ReadResult& r,
                       const std::function<QString(int)>& text)
{
    ImportNode n = ImportNode::Phrase(name, LiteralText(t.Plain()), autotext);
    const QString rtf = t.Rtf();
    if (!rtf.isEmpty()) n.rtf = ConvertForeignRtf(rtf);
    if (t.Pictures() > 0) r.notCarried << text(8974).arg(name).arg(t.Pictures());
    return n;
}

// A Word on/off property ("w:b", "w:i"): on unless its value says off.
bool OnProperty(const QXmlStreamReader& r)
{
    const QString v = attr(r, u"val");
    return v.isEmpty() || !(v == u"0" || v == u"false" || v == u"off" || v == u"none");
}

struct DocPart {
    QString name, gallery;
    EntryText text;
};

// Reads the entries of a glossary document: name, gallery and the text of
// the body (paragraphs joined by CR LF, tabs and breaks kept, bold, italic
// and underline of each run, pictures counted). The entry's
// own name stands in its properties; the category in them has a name of
// its own ("General"), which names no entry.
std::vector<DocPart> readDocParts(const QByteArray& xml, QString* error)
{
    std::vector<DocPart> parts;
    QXmlStreamReader r(xml);
    DocPart cur;
    bool inPart = false, inBody = false, inText = false, paraStarted = false, inRunProps = false;
    int depth = 0, categoryDepth = 0;
    CharFormat run;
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
                if (paraStarted) cur.text.Paragraph();
                paraStarted = true;
            } else if (inBody && n == u"r") {
                run = CharFormat();
            } else if (inBody && n == u"rPr") {
                inRunProps = true;
            } else if (inRunProps && n == u"b") {
                run.bold = OnProperty(r);
            } else if (inRunProps && n == u"i") {
                run.italic = OnProperty(r);
            } else if (inRunProps && n == u"u") {
                run.underline = OnProperty(r);
            } else if (inBody && n == u"t") {
                inText = true;
            } else if (inBody && n == u"tab") {
                cur.text.Tab();
            } else if (inBody && (n == u"br" || n == u"cr")) {
                cur.text.LineBreak();
            } else if (inBody && (n == u"drawing" || n == u"pict" || n == u"object")) {
                cur.text.Picture();
            }
        } else if (t == QXmlStreamReader::EndElement) {
            if (depth == categoryDepth) categoryDepth = 0;
            --depth;
            const QStringView n = r.name();
            if (n == u"t") inText = false;
            else if (n == u"rPr") inRunProps = false;
            else if (n == u"r") run = CharFormat();
            else if (n == u"docPartBody") inBody = false;
            else if (n == u"docPart" && inPart) {
                parts.push_back(cur);
                inPart = false;
            }
        } else if (t == QXmlStreamReader::Characters && inText) {
            cur.text.Text(r.text(), run);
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
// notes and annotations left out; bold, italic and underline of the
// document's own styles kept (a paragraph's and the spans' within it);
// pictures (frames) counted.
EntryText readOfficeText(const QByteArray& xml, QString* error)
{
    QXmlStreamReader r(xml);
    EntryText text;
    QHash<QString, CharFormat> styles;
    QString style;    // the style whose properties are being read
    std::vector<std::pair<int, CharFormat>> formats; // by the depth of the element that set it
    int depth = 0, skip = 0, para = 0;
    bool inBody = false, started = false;
    const auto current = [&formats] { return formats.empty() ? CharFormat() : formats.back().second; };
    while (!r.atEnd()) {
        const auto t = r.readNext();
        if (t == QXmlStreamReader::StartElement) {
            if (!enterElement(depth, error)) return {};
            const QStringView n = r.name();
            if (n == u"text" && r.namespaceUri().endsWith(u":office:1.0")) {
                inBody = true;
            } else if (!inBody) {
                if (n == u"style") {
                    style = attr(r, u"name");
                } else if (n == u"text-properties" && !style.isEmpty()) {
                    CharFormat& f = styles[style];
                    f.bold = attr(r, u"font-weight") == u"bold";
                    f.italic = attr(r, u"font-style") == u"italic";
                    const QString under = attr(r, u"text-underline-style");
                    f.underline = !under.isEmpty() && under != u"none";
                }
                continue;
            } else if (skip > 0 || n == u"annotation" || n == u"note") {
                ++skip;
            } else if (n == u"p" || n == u"h") {
                if (para == 0 && started) text.Paragraph();
                started = true;
                ++para;
                formats.emplace_back(depth, current().With(styles.value(attr(r, u"style-name"))));
            } else if (para > 0 && (n == u"span" || n == u"a")) {
                formats.emplace_back(depth, current().With(styles.value(attr(r, u"style-name"))));
            } else if (para > 0 && n == u"s") {
                bool ok = false;
                const int count = attr(r, u"c").toInt(&ok);
                text.Text(QString(ok ? std::clamp(count, 1, 1000) : 1, QLatin1Char(' ')), current());
            } else if (para > 0 && n == u"tab") {
                text.Tab();
            } else if (para > 0 && n == u"line-break") {
                text.LineBreak();
            } else if (n == u"frame") {
                text.Picture();
            }
        } else if (t == QXmlStreamReader::EndElement) {
            if (!formats.empty() && formats.back().first == depth) formats.pop_back();
            --depth;
            const QStringView n = r.name();
            if (!inBody && n == u"style") style.clear();
            if (skip > 0) --skip;
            else if (inBody && (n == u"p" || n == u"h")) --para;
            else if (n == u"text" && r.namespaceUri().endsWith(u":office:1.0")) inBody = false;
        } else if (t == QXmlStreamReader::Characters && inBody && para > 0 && skip == 0) {
            text.Text(r.text(), current());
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
    ReadResult r;
    for (const DocPart& p : parts) {
        // AutoText entries only (the other galleries are cover pages,
        // tables and the like). Every entry that holds anything is taken,
        // short ones too.
        if (!p.gallery.isEmpty() && p.gallery != u"autoTxt") continue;
        if (p.text.Plain().isEmpty() && p.text.Pictures() == 0) {
            r.leftOut << text(8675).arg(p.name);
            continue;
        }
        folder.Add(EntryPhrase(p.name, p.text, QString(), r, text));
    }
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
    ReadResult res;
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
        // An entry the import cannot bring is named, never dropped unsaid.
        const QString name = abbreviation.isEmpty() ? value : abbreviation;
        if (abbreviation.isEmpty() || value.isEmpty()) res.leftOut << text(8675).arg(name);
        else if (value == u"*") res.leftOut << text(8976).arg(name);
        else if (abbreviation.contains(QLatin1Char('|'))) res.leftOut << text(8975).arg(name);
        else folder.Add(ImportNode::Phrase(value, LiteralText(value), abbreviation));
    }
    if (r.hasError()) return ReadResult::Refused(text(6501).arg(r.errorString()));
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
        QString name, package, shortcut;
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
        else if (r.name() == u"block")
            blocks.push_back({attr(r, u"name"), attr(r, u"package-name"), attr(r, u"abbreviated-name")});
    }
    if (r.hasError()) return ReadResult::Refused(text(6501).arg(r.errorString()));
    ImportNode folder = ImportListFolder(groupName.isEmpty() ? text(7851) : text(7852).arg(groupName), false);
    ReadResult res;
    for (const Block& b : blocks) {
        const QString name = b.name.isEmpty() ? (b.shortcut.isEmpty() ? b.package : b.shortcut) : b.name;
        // Each entry is a text document of its own in the block's folder.
        const QString part = b.package + QStringLiteral("/content.xml");
        if (b.package.isEmpty() || b.package.contains(QLatin1String("..")) || !zip->HasMember(part)) {
            res.leftOut << text(8675).arg(name);
            continue;
        }
        const QByteArray xml = member(*zip, part, &error);
        if (!error.isEmpty()) return ReadResult::Refused(text(6501).arg(error));
        const EntryText value = readOfficeText(xml, &error);
        if (!error.isEmpty()) return ReadResult::Refused(text(6501).arg(error));
        if (value.Plain().isEmpty() && value.Pictures() == 0) {
            res.leftOut << text(8675).arg(name);
            continue;
        }
        // The entry's shortcut is typed as its autotext, as in the office
        // suite; "|" would split it into several.
        QString autotext = b.shortcut;
        if (autotext.contains(QLatin1Char('|'))) {
            res.notCarried << text(8973).arg(name, autotext);
            autotext.clear();
        }
        folder.Add(EntryPhrase(name, value, autotext, res, text));
    }
    res.nodes.push_back(std::move(folder));
    return res;
}

} // namespace importformats
