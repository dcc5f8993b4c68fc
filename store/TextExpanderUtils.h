#pragma once
// TextExpander helpers the store's snippet items and plist reader use.

#include <QDateTime>
#include <QDomElement>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

struct SnippetRecord {
    QString Desc, Plain, Rich, Autotext, XML;
    bool CaseSense = false;
    bool AutoCase = false;
    bool RichNoRTF = false;
    QDateTime CreateDate, ModDate;
    int ViewMode = 0;
};

// One entry of a snippet list: the snippet's uuid text and its record.
struct SnippetEntry {
    QString UUID;
    SnippetRecord* Rec = nullptr; // owned by whoever consumes the list
};

// New GUID: 36 upper-case hexadecimal characters in groups 8-4-4-4-12.
QString NewSnippetUUID();
// The XML text of a node, on one line as the DOM writes it.
QString PlistNodeXML(const QDomNode& n);

// The source text of the elements of one plist text, so that what the
// program does not model is written back as the file had it: comments,
// CDATA sections, character references and white space included. Elements
// of a DOM document parsed from the same text are found by the position the
// parser gives them.
class PlistSources {
public:
    PlistSources() = default;
    explicit PlistSources(const QString& text);
    // The text from the start of `from` to the end of `to` (`from` alone when
    // `to` is null), byte for byte. The DOM's form instead (key, CR, value)
    // when the element is unknown here or its text refers to an entity the
    // document declares itself: a written file declares none.
    QString Of(const QDomElement& from, const QDomElement& to = {}) const;

private:
    QString m_text;
    QStringList m_ownEntities; // "&name;" of each entity the document declares
    // (line, column) where the start tag ends, as the parser reports it ->
    // the element's [start, end) in m_text.
    QHash<QPair<qint64, qint64>, QPair<qsizetype, qsizetype>> m_spans;
};

// Walks the key/value pairs of a plist "dict": `take` gets each key with the
// element after it and returns false for a key it does not model. Returns
// the XML of those (the key through its value) and of values that follow no
// key, CR between pieces: as the source has it when `sources` is given, else
// the DOM's form with a CR between key and value.
QString WalkPlistDict(const QDomElement& dict, const std::function<bool(const QString&, const QDomElement&)>& take,
                      const PlistSources* sources = nullptr);
// Sets the field of `rec` that the snippet key `name` holds from the text
// of its value ("uuidString" goes to `uuid`); false for any other key. Keys
// match in any case, and "Plain Text" and "UUID" stand for "plainText" and
// "uuidString". The plain text becomes phrase text through `toMacros`
// (TextExpanderToMacros when empty).
bool SetSnippetField(SnippetRecord& rec, QString& uuid, const QString& name, const QString& text,
                     const std::function<QString(const QString&)>& toMacros = {});
// Builds a record from a plist "dict" node of one snippet and appends it
// with its "uuidString"; a node that is not a dict is dropped silently.
void ReadTextExpanderSnippet(const QDomElement& Dict, QList<SnippetEntry>& List,
                             const PlistSources* sources = nullptr);
// "YYYY-MM-DDThh:mm:ssZ", the value as it stands (no zone conversion).
QString DateTimeToISO8601(const QDateTime& Value);

// TextExpander placeholders ("%fill:name%", "%key:tab%", "%Y") to the
// program's macros ("{#input -def name}", "{#TAB}", "{#datetime -f yyyy}").
// "%key:name%" gives the key command when the key is one of the program's
// key names (SetTextExpanderKeyNames), else the name as text.
// Every placeholder converts wherever it stands; "%%" is a percent sign;
// the fill-ins "%filltext:", "%fillarea:" and "%fillpopup:" become input
// fields with their name as heading and their default as value; date
// arithmetic ("%@+1D") applies to the date codes right after it.
QString TextExpanderToMacros(const QString& Text);
// The same for the RTF of a formatted snippet: the macros' braces escaped
// as RTF needs them ("\{#date\}"), line ends left alone.
QString TextExpanderRtfToMacros(const QString& Rtf);
// The program's macros to TextExpander placeholders. Macros TextExpander has
// no form for stay as they are and are listed in *kept (when given).
QString MacrosToTextExpander(const QString& Text, QStringList* kept = nullptr);
// The key names of the program's key commands ("F5", "HOME", ...), set once
// at start-up by the part of the program that sends keys.
void SetTextExpanderKeyNames(const QStringList& names);
