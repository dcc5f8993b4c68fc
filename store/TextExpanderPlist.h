#pragma once
// The TextExpander settings file, an Apple property list (XML form 1.0): the
// readers of its groups, snippets and other settings (a document the store
// keeps whole, a stream the import reads records from, both by the same
// rules), and the writer pieces of its head and dictionaries. The store
// opens such a file as a phrase file of its own; the import and export use
// the same pieces.

#include "store/TextExpanderUtils.h"

class DataNode;
class QXmlStreamReader;

#include <QDomDocument>
#include <QHash>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace teplist {

// Snippet records in file order, found by uuid. A record without uuid, or
// with one an earlier record already has, gets a new uuid, so no snippet of
// the file is lost.
class SnippetRecords {
public:
    void Add(const QString& uuid, std::unique_ptr<SnippetRecord> rec);
    // The record with that uuid, taken out of the list; null when none.
    std::unique_ptr<SnippetRecord> Take(const QString& uuid);
    // The first record still in the list, taken out, with its uuid.
    std::unique_ptr<SnippetRecord> TakeFirst(QString* uuid);
    bool Empty() const { return fLeft == 0; }

private:
    std::vector<std::pair<QString, std::unique_ptr<SnippetRecord>>> fList;
    QHash<QString, size_t> fIndex;
    size_t fFirst = 0;
    size_t fLeft = 0;
};

// A group dictionary ("groupsTE2" entries, or a top-level "groupInfo").
struct Group {
    QString name;                  // "name" or "groupName"
    int expandAfterMode = -1;      // -1 when the key is missing
    int suggestAbbreviations = -1; // -1 when the key is missing
    QString uuid;
    QStringList snippetUUIDs;      // empty entries left out
    QString extraXML;              // the other keys with their values as the file has them, CR between pieces
};

struct Content {
    QDomDocument doc;
    QDomElement top; // the top dictionary
    PlistSources sources;
    // The top-level keys other than the two arrays, with their values, as
    // they stand in the file, CR between pieces.
    QString settingsXML;
    std::vector<Group> groups;
    SnippetRecords snippets;
};

// Reads the file's bytes (a UTF-8 byte-order mark is skipped, characters
// with code 3 are dropped). The document type declaration is skipped
// wherever it stands; nothing outside the text is fetched. False with the
// parser's message in *error for text that is not a property list.
bool Read(const QByteArray& bytes, Content& out, QString* error);
// What the import takes of a file: the groups and snippet records Read
// gives, read as a stream of the file's text a piece at a time without a
// document. Only what the store alone keeps is left out: the XML of the keys
// not modelled (Group::extraXML, SnippetRecord::XML); a snippet's formatted
// text is its RTF (SnippetRecord::Rich, empty when it has none).
struct Records {
    std::vector<Group> groups;
    SnippetRecords snippets;
    bool groupsKey = false;   // the top dictionary's first "groupsTE2" key has an element after it
    bool hasTopGroup = false; // so has its first "groupInfo" key: that element read as a group
    Group topGroup;
    // Makes a snippet's plain text phrase text; TextExpanderToMacros when empty.
    std::function<QString(const QString&)> toMacros;
};
// Shown each token the reader reads; false stops the reading.
using StreamStep = std::function<bool(const QXmlStreamReader&)>;
// As Read: the same bytes taken, the same faults refused with the same
// message. False with *error left empty when `step` stopped the reading.
bool ReadRecords(const QByteArray& bytes, Records& out, QString* error, const StreamStep& step = {});
// The value element after the first "key" child of `dict` whose text is `key`.
QDomElement Value(const QDomElement& dict, const QString& key);
// sources: the text the dictionary was read from, so that the keys the
// group does not model keep their bytes (Content::sources).
Group ReadGroup(const QDomElement& dict, const PlistSources* sources = nullptr);

// A group's "expandAfterMode" and the folder's right-hand autotext mode:
// 0 is mode 7 and 2 is mode 1; any other value leaves `current` as it is.
// Written, mode 7 gives 0, mode 1 gives 2, every other mode 1.
int RightAutoCharsModeOf(int expandAfterMode, int current);
int ExpandAfterModeOf(int rightAutoCharsMode);

// What a TextExpander file can hold: groups (folders) and snippets (phrases
// of plain or formatted text; HTML is written as formatted text). Returns
// the first node of `node` and what lies below it that the file cannot
// keep (a variable, a separator, a phrase with a picture or a document),
// nullptr when everything fits.
DataNode* UnfitNode(DataNode* node);

// --- writer: lines end in CR LF, texts are entity-escaped.

// Byte-order mark, XML declaration, the property-list document type, the
// "plist" start tag and "<dict>".
QByteArray Head();
// "</dict>" and "</plist>".
QString Foot();
void AppendLine(QString& out, const QString& text);
// "<key>key</key>" and "<type>value</type>", each on its own line.
void AppendKeyValue(QString& out, const QString& key, const QString& type, const QString& value);

struct SnippetFields {
    QString label, plainText, richText, abbreviation;
    int abbreviationMode = 1;
    QDateTime created, modified;
    int snippetType = 0;
    QString uuid;
    QString extraXML; // written unchanged
};
void AppendSnippet(QString& out, const SnippetFields& s);

} // namespace teplist
