#pragma once
// The phrase XML dialect: the element writer every item writer uses, the text
// encodings of element values, and the streaming reader that hands start tags
// and finished elements to the item being loaded.
//
// Element form: "<name>text</name>\r\n", no indentation. The only attribute
// is the length hint ' l="N"' (length of the text as written).

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>

// How an encoded element value is written. Base64 is the normal form of phrase
// files; Escape (XML entities) is used by the XML and TextExpander exports.
// The mode is passed explicitly to every writer, so a save that runs while an
// export is being written still writes Base64.
enum class XMLTextMode { Base64, Escape };

// ---- writer -------------------------------------------------------------

// Writes one element (or the start or end tag of a container):
//  - Open with a non-empty value: "<name" [length hint] ">" + formed text
//  - Open with an empty value:    "<name>" (+ CR LF when Close is false)
//  - Close:                       "</name>" CR LF
// With Encode the value is formed by `mode` (Base64 of UTF-8, or entities);
// without it the value is written unchanged.
QString XMLWriteElement(const QString& name, const QString& value, bool open, bool close,
                        bool encode, bool withLength = false,
                        XMLTextMode mode = XMLTextMode::Base64);

// Appending form of the same, for writers that build large texts.
void XMLAppendElement(QString& out, const QString& name, const QString& value, bool open,
                      bool close, bool encode, bool withLength = false,
                      XMLTextMode mode = XMLTextMode::Base64);

// Base64 (standard alphabet, "=" padding) in lines of 76 characters joined by
// CR LF, no break after the last line.
QString XMLEncodeBase64Text(const QByteArray& bytes);
// Base64 of the UTF-8 bytes of a text.
QString XMLEncodeBase64String(const QString& text);
// Ignores every character outside the Base64 alphabet; reads the bytes as UTF-8.
QString XMLDecodeBase64Text(const QString& text);
QByteArray XMLDecodeBase64Bytes(const QString& text);

// The five entities &amp; &lt; &gt; &quot; &apos;.
QString XMLEscapeText(const QString& text);
// Unknown entities and a trailing "&" without ";" are kept as they stand.
QString XMLUnescapeText(const QString& text);

// ---- reader -------------------------------------------------------------

struct XMLTag;
using PXMLTag = XMLTag*;
// Called when a start tag has been read, with the new child's record. The
// handler may replace the child's TagEvent/DataEvent so the child and all
// below it report elsewhere. Exceptions pass through the reader.
using XMLTagEvent = std::function<void(PXMLTag tag)>;
// Called when an element ends, with its name and its text. Exceptions are
// swallowed by the reader. Keep captures small (one pointer) so copying the
// callback per element does not allocate.
using XMLDataEvent = std::function<void(const QString& tagName, const QString& tagText)>;

struct XMLTag {
    QString Name;
    QString Text;
    QString Attr;          // text of the start tag after the first blank
    XMLTagEvent TagEvent;
    XMLDataEvent DataEvent;
};

// Deepest element nesting the reader takes (the root element is level 1).
// Deeper input is refused with XmlException before anything below that level
// is handled, so no reader, tree walk or writer meets unbounded depth.
inline constexpr int kXMLMaxDepth = 256;
// The reader's refusal of input nested deeper than kXMLMaxDepth, in the
// user's words.
QString XMLDepthErrorText();
// True when no element of an XML text is nested deeper than kXMLMaxDepth,
// read as QDomDocument::setContent reads the same text (namespace processing
// off, so an undeclared prefix is a name like any other). Check text from
// outside with it before building a document: the build of a document, its
// walks, its writing and its release all follow any depth. A text the
// reader refuses before that depth is left to the document parser to tell.
bool XMLNestingWithinLimit(const QString& text);
bool XMLNestingWithinLimit(const QByteArray& bytes);

// Set to make every reader level return at its next step without error.
// Each parse clears it when it starts (re-entrant parses included).
extern bool XMLParseAbort;

// While one lives, XMLParseStream on its thread counts what the elements it
// reports may become: `elementCost` bytes each (a node), and each element's
// text four bytes a character (its copy and what its handler makes of it);
// once the count passes `allowed` the reading stops with an XmlException
// saying `refusal`, before that text is copied. Nothing is counted without
// one.
class XMLReadLimit {
public:
    XMLReadLimit(qint64 allowed, qint64 elementCost, QString refusal);
    ~XMLReadLimit();
    XMLReadLimit(const XMLReadLimit&) = delete;
    XMLReadLimit& operator=(const XMLReadLimit&) = delete;
    // The limit of this thread, or null.
    static XMLReadLimit* Current();
    // Counts an element, or text of `chars` characters; throws past the limit.
    void TakeElement() { take(m_elementCost); }
    void TakeText(qsizetype chars) { take(4 * qint64(chars)); }

private:
    void take(qint64 bytes);
    qint64 m_left;
    qint64 m_elementCost;
    QString m_refusal;
    XMLReadLimit* m_outer;
};

// Reads a whole phrase-XML stream held as UTF-16LE bytes (a leading byte-order
// mark is dropped). Raises XmlException ("mismatched tag", "no element found").
void XMLParseStream(const QByteArray& utf16le, const XMLTagEvent& tagEvent,
                    const XMLDataEvent& dataEvent);
// Checks the element structure of a stream without handlers: raises the
// errors XMLParseStream would raise, builds nothing. On an error
// `errorLine`, when given, gets the 1-based line of the failing tag (for
// logs; the message keeps the reader's own position form).
void XMLValidateStream(const QByteArray& utf16le, qsizetype* errorLine = nullptr);
// True when the first element of a UTF-16LE stream (after an optional
// byte-order mark, blanks, the declaration and comments) is `root`; looks
// at the first few KiB only.
bool XMLStreamHasRoot(const QByteArray& utf16le, QStringView root);
// Same for a text; lines are split and read as XMLParseStringList does
// (old "<phrases shortcut=...>" root on the second line is accepted).
void XMLParseText(const QString& text, const XMLTagEvent& tagEvent,
                  const XMLDataEvent& dataEvent);
void XMLParseStringList(QStringList lines, const XMLTagEvent& tagEvent,
                        const XMLDataEvent& dataEvent);

// Whole-document helpers used by the file writers.
inline constexpr char16_t kXMLByteOrderMark = 0xFEFF;
// Appends a text as UTF-16LE bytes.
void XMLAppendUtf16(QByteArray& out, const QString& text);
