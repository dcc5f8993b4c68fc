#include "store/TextExpanderPlist.h"

#include "store/PhraseXml.h"

#include <QXmlStreamReader>
#include <algorithm>
#include <utility>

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

int intOr(const QString& text, int fallback)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    return ok ? v : fallback;
}

// Sets the group field `key` names from the text of its value; `entries`
// gives the texts of the value's elements, the uuids of "snippetUUIDs".
// False for a key the group does not model.
template <class Entries>
bool setGroupField(Group& g, const QString& key, const QString& text, const Entries& entries)
{
    if (key == QLatin1String("name") || key == QLatin1String("groupName")) {
        g.name = text;
    } else if (key == QLatin1String("expandAfterMode")) {
        g.expandAfterMode = intOr(text, -1);
    } else if (key == QLatin1String("suggestAbbreviations")) {
        g.suggestAbbreviations = intOr(text, -1);
    } else if (key == QLatin1String("uuidString")) {
        g.uuid = text;
    } else if (key == QLatin1String("snippetUUIDs")) {
        entries([&g](const QString& uuid) {
            if (!uuid.isEmpty()) g.snippetUUIDs << uuid;
        });
    } else {
        return false;
    }
    return true;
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
        return setGroupField(g, key, value.text(), [&value](const auto& add) {
            for (QDomElement u = value.firstChildElement(); !u.isNull(); u = u.nextSiblingElement()) add(u.text());
        });
    }, sources);
    return g;
}

namespace {

QString parseError(const QString& message, qint64 line, qint64 column)
{
    return QStringLiteral("%1 (line %2, column %3)").arg(message).arg(line).arg(column);
}

QString notAPropertyList()
{
    return QStringLiteral("not a property list");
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
    // The document, its walks and its release would follow any depth.
    if (!XMLNestingWithinLimit(text)) {
        if (error) *error = XMLDepthErrorText();
        return false;
    }

    // The parser skips the document type declaration and never loads
    // anything it names; its entity-expansion limit stays in force.
    QString message;
    int line = 0, column = 0;
    if (!out.doc.setContent(text, &message, &line, &column)) {
        if (error) *error = parseError(message, line, column);
        return false;
    }
    const QDomElement root = out.doc.documentElement();
    if (root.tagName() != QLatin1String("plist")) {
        if (error) *error = notAPropertyList();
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

// ---------------------------------------------------------------------------
// Reading as a stream

namespace {

// The file's text given to an XML reader a piece at a time, cleaned as Read
// cleans it and decoded as UTF-8 whatever the declaration says. A piece ends
// before an ASCII byte, so that no character (and no fault of the UTF-8) is
// split between two pieces. Reading stops at a fault, past the deepest
// nesting Read takes, or when the step says so.
class PlistStream {
public:
    PlistStream(const QByteArray& bytes, const StreamStep& step) : bytes_(bytes), step_(step)
    {
        r_.setNamespaceProcessing(false); // as the document parser reads
        if (bytes_.startsWith("\xEF\xBB\xBF")) pos_ = 3;
        feed();
    }
    QXmlStreamReader& Reader() { return r_; }
    // Depth of the element just started or ended in (the root is 1).
    int Depth() const { return depth_; }
    bool TooDeep() const { return tooDeep_; }
    bool Stopped() const { return stopped_; }

    // The next token; false at the end of the document and once the
    // reading stopped.
    bool Next()
    {
        if (done_) return false;
        while (r_.readNext() == QXmlStreamReader::Invalid &&
               r_.error() == QXmlStreamReader::PrematureEndOfDocumentError && feed()) {
        }
        if (step_ && !step_(r_)) stopped_ = true;
        else if (r_.isStartElement() && ++depth_ > kXMLMaxDepth) tooDeep_ = true;
        else if (r_.isEndElement()) --depth_;
        // The document parser takes a document type only before the root.
        if (r_.isStartElement()) rootSeen_ = true;
        else if (r_.isDTD() && rootSeen_) r_.raiseError(QStringLiteral("Unexpected token"));
        done_ = stopped_ || tooDeep_ || r_.hasError() || r_.isEndDocument();
        return !done_;
    }
    // Reads to the end of the element just started.
    void Skip()
    {
        const int depth = depth_;
        while (Next())
            if (r_.isEndElement() && depth_ < depth) return;
    }

private:
    bool feed()
    {
        const qsizetype size = bytes_.size();
        if (pos_ >= size) return false;
        qsizetype end = std::min(size, pos_ + (qsizetype(1) << 20));
        while (end < size && (uchar(bytes_[end]) >= 0x80 || bytes_[end] == '\x03')) ++end;
        const QByteArrayView piece(bytes_.constData() + pos_, end - pos_);
        pos_ = end;
        if (!piece.contains('\x03')) {
            r_.addData(QString::fromUtf8(piece));
        } else {
            QByteArray cleaned = piece.toByteArray();
            cleaned.replace('\x03', QByteArray());
            r_.addData(QString::fromUtf8(cleaned));
        }
        return true;
    }

    const QByteArray& bytes_;
    const StreamStep& step_;
    QXmlStreamReader r_;
    qsizetype pos_ = 0;
    int depth_ = 0;
    bool rootSeen_ = false;
    bool tooDeep_ = false;
    bool stopped_ = false;
    bool done_ = false;
};

// One element read whole. Its text is the document model's: the text of all
// it holds, without comments, entity references the reader could not
// resolve, and pieces of nothing but white space outside CDATA sections.
struct Element {
    QString name;
    QString text;
    std::vector<Element> children;
};

bool keptText(const QXmlStreamReader& r)
{
    return !r.isWhitespace() && (r.isCDATA() || !r.text().trimmed().isEmpty());
}

// Reads the element just started; false when the reading stopped in it.
bool readElement(PlistStream& s, Element& out)
{
    QXmlStreamReader& r = s.Reader();
    out.name = r.qualifiedName().toString();
    // Only the innermost open element gains children: the others stay put.
    std::vector<Element*> open{&out};
    while (s.Next()) {
        if (r.isStartElement()) {
            Element& parent = *open.back();
            parent.children.push_back(Element{r.qualifiedName().toString(), QString(), {}});
            open.push_back(&parent.children.back());
        } else if (r.isEndElement()) {
            const Element* done = open.back();
            open.pop_back();
            if (open.empty()) return true;
            open.back()->text += done->text;
        } else if (r.isCharacters() && keptText(r)) {
            open.back()->text += r.text();
        }
    }
    return false;
}

// Each key of a dictionary with the element after it (null after the last
// element), paired as WalkPlistDict pairs them.
template <class Take>
void forEachPair(const Element& dict, const Take& take)
{
    const std::vector<Element>& kids = dict.children;
    for (size_t i = 0; i < kids.size();) {
        if (kids[i].name != QLatin1String("key")) {
            ++i;
            continue;
        }
        take(kids[i].text, i + 1 < kids.size() ? &kids[i + 1] : nullptr);
        i += 2;
    }
}

Group groupOf(const Element& dict)
{
    Group g;
    forEachPair(dict, [&g](const QString& key, const Element* value) {
        setGroupField(g, key, value ? value->text : QString(), [value](const auto& add) {
            if (value)
                for (const Element& u : value->children) add(u.text);
        });
    });
    return g;
}

// A "dict" of the snippet or the group array.
void addEntry(const Element& dict, bool snippet, Records& out)
{
    if (!snippet) {
        out.groups.push_back(groupOf(dict));
        return;
    }
    auto rec = std::make_unique<SnippetRecord>();
    QString uuid;
    forEachPair(dict, [&](const QString& key, const Element* value) {
        if (SetSnippetField(*rec, uuid, key, value ? value->text : QString(), out.toMacros) || !value) return;
        // The formatted text of a rich snippet, as the document reader takes it.
        if (key.compare(QLatin1String("extraInfo"), Qt::CaseInsensitive) == 0 && value->name == QLatin1String("dict"))
            forEachPair(*value, [&rec](const QString& k, const Element* v) {
                if (k == QLatin1String("RTF") && v && rec->Rich.isEmpty()) rec->Rich = v->text;
            });
    });
    out.snippets.Add(uuid, std::move(rec));
}

// The array element just started, one "dict" at a time.
void readArray(PlistStream& s, bool snippets, Records& out)
{
    QXmlStreamReader& r = s.Reader();
    const int depth = s.Depth();
    while (s.Next()) {
        if (r.isEndElement() && s.Depth() < depth) return;
        if (!r.isStartElement()) continue;
        if (r.qualifiedName() != QLatin1String("dict")) {
            s.Skip();
            continue;
        }
        Element dict;
        if (!readElement(s, dict)) return;
        addEntry(dict, snippets, out);
    }
}

// The top dictionary just started. Its arrays are taken as Read's walk
// pairs keys and values; "groupInfo" and "groupsTE2" are found as Value
// finds them.
void readTop(PlistStream& s, Records& out)
{
    QXmlStreamReader& r = s.Reader();
    const int depth = s.Depth();
    QString key;
    bool valueNext = false;
    bool snippetsTaken = false, groupsTaken = false;
    bool infoKeySeen = false, infoNext = false, groupsKeySeen = false, groupsNext = false;
    while (s.Next()) {
        if (r.isEndElement() && s.Depth() < depth) return;
        if (!r.isStartElement()) continue;
        const bool isKey = r.qualifiedName() == QLatin1String("key");
        const bool isValue = valueNext;
        const bool asInfo = std::exchange(infoNext, false);
        if (std::exchange(groupsNext, false)) out.groupsKey = true;
        enum { None, Snippets, Groups } array = None;
        if (isValue && key == QLatin1String("snippetsTE2") && !std::exchange(snippetsTaken, true)) array = Snippets;
        else if (isValue && key == QLatin1String("groupsTE2") && !std::exchange(groupsTaken, true)) array = Groups;

        QString text;
        if (isKey || asInfo) {
            Element e;
            if (!readElement(s, e)) return;
            text = e.text;
            if (asInfo) {
                out.hasTopGroup = true;
                out.topGroup = groupOf(e);
            }
            if (array != None)
                for (const Element& c : e.children)
                    if (c.name == QLatin1String("dict")) addEntry(c, array == Snippets, out);
        } else if (array != None) {
            readArray(s, array == Snippets, out);
        } else {
            s.Skip();
        }
        if (isKey && text == QLatin1String("groupInfo") && !infoKeySeen) infoKeySeen = infoNext = true;
        if (isKey && text == QLatin1String("groupsTE2") && !groupsKeySeen) groupsKeySeen = groupsNext = true;
        if (isValue) {
            valueNext = false;
        } else if (isKey) {
            key = text;
            valueNext = true;
        }
    }
}

} // namespace

bool ReadRecords(const QByteArray& bytes, Records& out, QString* error, const StreamStep& step)
{
    PlistStream s(bytes, step);
    QXmlStreamReader& r = s.Reader();
    bool rootSeen = false, plist = false;
    while (!rootSeen && s.Next()) {
        if (!r.isStartElement()) continue;
        rootSeen = true;
        plist = r.qualifiedName() == QLatin1String("plist");
        bool topSeen = false;
        while (plist && s.Next()) {
            if (r.isEndElement() && s.Depth() == 0) break;
            if (!r.isStartElement()) continue;
            if (!topSeen && r.qualifiedName() == QLatin1String("dict")) {
                topSeen = true;
                readTop(s, out);
            } else {
                s.Skip();
            }
        }
    }
    // The rest of the document is read for its faults.
    while (s.Next()) {
    }
    if (!s.Stopped() && !s.TooDeep() && !r.hasError() && plist) return true;
    if (error)
        *error = s.Stopped()   ? QString()
                 : s.TooDeep() ? XMLDepthErrorText()
                 : r.hasError() ? parseError(r.errorString(), r.lineNumber(), r.columnNumber())
                                : notAPropertyList();
    return false;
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
