#include "store/TextExpanderPlist.h"

#include "store/PhraseXml.h"

#include <QXmlStreamReader>

namespace teplist {

// ---------------------------------------------------------------------------
// Snippet records

void SnippetRecords::Add(const QString& uuid, std::unique_ptr<SnippetRecord> rec)
{
    if (!rec) return;
    QString id = uuid;
    while (id.isEmpty() || fIndex.contains(id)) id = NewSnippetUUID();
    fIndex.insert(id, fList.size());
    fList.emplace_back(id, std::move(rec));
    ++fLeft;
}

std::unique_ptr<SnippetRecord> SnippetRecords::Take(const QString& uuid)
{
    const auto it = fIndex.constFind(uuid);
    if (it == fIndex.constEnd()) return nullptr;
    std::unique_ptr<SnippetRecord> rec = std::move(fList[*it].second);
    fIndex.erase(it);
    if (rec) --fLeft;
    return rec;
}

std::unique_ptr<SnippetRecord> SnippetRecords::TakeFirst(QString* uuid)
{
    while (fFirst < fList.size() && !fList[fFirst].second) ++fFirst;
    if (fFirst == fList.size()) return nullptr;
    if (uuid) *uuid = fList[fFirst].first;
    return Take(fList[fFirst].first);
}

// ---------------------------------------------------------------------------
// Reading

namespace {

int intOr(const QDomElement& e, int fallback)
{
    bool ok = false;
    const int v = e.text().trimmed().toInt(&ok);
    return ok ? v : fallback;
}

} // namespace

QDomElement Value(const QDomElement& dict, const QString& key)
{
    for (QDomElement k = dict.firstChildElement(QStringLiteral("key")); !k.isNull();
         k = k.nextSiblingElement(QStringLiteral("key")))
        if (k.text() == key) return k.nextSiblingElement();
    return {};
}

Group ReadGroup(const QDomElement& dict, const PlistSources* sources)
{
    Group g;
    g.extraXML = WalkPlistDict(dict, [&g](const QString& key, const QDomElement& value) {
        if (key == QLatin1String("name") || key == QLatin1String("groupName")) {
            g.name = value.text();
        } else if (key == QLatin1String("expandAfterMode")) {
            g.expandAfterMode = intOr(value, -1);
        } else if (key == QLatin1String("suggestAbbreviations")) {
            g.suggestAbbreviations = intOr(value, -1);
        } else if (key == QLatin1String("uuidString")) {
            g.uuid = value.text();
        } else if (key == QLatin1String("snippetUUIDs")) {
            for (QDomElement u = value.firstChildElement(); !u.isNull(); u = u.nextSiblingElement())
                if (!u.text().isEmpty()) g.snippetUUIDs << u.text();
        } else {
            return false;
        }
        return true;
    }, sources);
    return g;
}

namespace {
// True when no element of the text is nested deeper than the phrase XML
// reader takes; checked before the document is built, whose size and walks
// would otherwise follow any depth.
bool nestingWithinLimit(const QString& text)
{
    QXmlStreamReader r(text);
    int depth = 0;
    while (!r.atEnd()) {
        const QXmlStreamReader::TokenType t = r.readNext();
        if (t == QXmlStreamReader::StartElement && ++depth > kXMLMaxDepth) return false;
        if (t == QXmlStreamReader::EndElement) --depth;
    }
    return true; // other faults are the document parser's to tell
}
} // namespace

bool Read(const QByteArray& bytes, Content& out, QString* error)
{
    // The bytes are copied only when something is taken out of them.
    QByteArrayView data(bytes);
    if (data.startsWith("\xEF\xBB\xBF")) data = data.sliced(3);
    QByteArray cleaned;
    if (data.contains('\x03')) {
        cleaned = data.toByteArray();
        cleaned.replace('\x03', QByteArray());
        data = cleaned;
    }
    const QString text = QString::fromUtf8(data);
    cleaned = QByteArray();
    if (!nestingWithinLimit(text)) {
        if (error) *error = XMLDepthErrorText();
        return false;
    }

    // The parser skips the document type declaration and never loads
    // anything it names; its entity-expansion limit stays in force.
    QString message;
    int line = 0, column = 0;
    if (!out.doc.setContent(text, &message, &line, &column)) {
        if (error) *error = QStringLiteral("%1 (line %2, column %3)").arg(message).arg(line).arg(column);
        return false;
    }
    const QDomElement root = out.doc.documentElement();
    if (root.tagName() != QLatin1String("plist")) {
        if (error) *error = QStringLiteral("not a property list");
        return false;
    }
    out.top = root.firstChildElement(QStringLiteral("dict"));

    out.sources = PlistSources(text);
    QDomElement snippetArray, groupArray;
    // Every key but the two arrays, with its value, is a setting kept as the
    // file has it; so is a value that follows no key.
    out.settingsXML = WalkPlistDict(out.top, [&](const QString& key, const QDomElement& value) {
        if (key != QLatin1String("snippetsTE2") && key != QLatin1String("groupsTE2")) return false;
        QDomElement& target = key == QLatin1String("snippetsTE2") ? snippetArray : groupArray;
        if (target.isNull()) target = value;
        return true;
    }, &out.sources);

    for (QDomElement s = snippetArray.firstChildElement(QStringLiteral("dict")); !s.isNull();
         s = s.nextSiblingElement(QStringLiteral("dict"))) {
        QList<SnippetEntry> list;
        ReadTextExpanderSnippet(s, list, &out.sources);
        for (const SnippetEntry& entry : list) out.snippets.Add(entry.UUID, std::unique_ptr<SnippetRecord>(entry.Rec));
    }
    for (QDomElement g = groupArray.firstChildElement(QStringLiteral("dict")); !g.isNull();
         g = g.nextSiblingElement(QStringLiteral("dict")))
        out.groups.push_back(ReadGroup(g, &out.sources));
    return true;
}

int RightAutoCharsModeOf(int expandAfterMode, int current)
{
    switch (expandAfterMode) {
    case 0: return 7;
    case 2: return 1;
    default: return current;
    }
}

int ExpandAfterModeOf(int rightAutoCharsMode)
{
    switch (rightAutoCharsMode) {
    case 7: return 0;
    case 1: return 2;
    default: return 1;
    }
}

// ---------------------------------------------------------------------------
// Writing

QByteArray Head()
{
    return QByteArray("\xEF\xBB\xBF"
                      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                      "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\r\n"
                      "<plist version=\"1.0\">\r\n"
                      "<dict>\r\n");
}

QString Foot()
{
    return QStringLiteral("</dict>\r\n</plist>\r\n");
}

void AppendLine(QString& out, const QString& text)
{
    out += text;
    out += QLatin1String("\r\n");
}

void AppendKeyValue(QString& out, const QString& key, const QString& type, const QString& value)
{
    XMLAppendElement(out, QStringLiteral("key"), key, true, true, true, false, XMLTextMode::Escape);
    XMLAppendElement(out, type, value, true, true, true, false, XMLTextMode::Escape);
}

void AppendSnippet(QString& out, const SnippetFields& s)
{
    AppendLine(out, QStringLiteral("<dict>"));
    AppendKeyValue(out, QStringLiteral("label"), QStringLiteral("string"), s.label);
    AppendKeyValue(out, QStringLiteral("plainText"), QStringLiteral("string"), s.plainText);
    if (!s.richText.isEmpty()) {
        XMLAppendElement(out, QStringLiteral("key"), QStringLiteral("extraInfo"), true, true, true, false,
                         XMLTextMode::Escape);
        AppendLine(out, QStringLiteral("<dict><key>RTF</key><string>") + XMLEscapeText(s.richText) +
                            QStringLiteral("</string></dict>"));
    }
    AppendKeyValue(out, QStringLiteral("abbreviation"), QStringLiteral("string"), s.abbreviation);
    AppendKeyValue(out, QStringLiteral("abbreviationMode"), QStringLiteral("integer"),
                   QString::number(s.abbreviationMode));
    if (s.created.isValid())
        AppendKeyValue(out, QStringLiteral("creationDate"), QStringLiteral("date"), DateTimeToISO8601(s.created));
    if (s.modified.isValid())
        AppendKeyValue(out, QStringLiteral("modificationDate"), QStringLiteral("date"),
                       DateTimeToISO8601(s.modified));
    AppendKeyValue(out, QStringLiteral("snippetType"), QStringLiteral("integer"), QString::number(s.snippetType));
    AppendKeyValue(out, QStringLiteral("uuidString"), QStringLiteral("string"), s.uuid);
    if (!s.extraXML.isEmpty()) AppendLine(out, s.extraXML);
    AppendLine(out, QStringLiteral("</dict>"));
}

} // namespace teplist
