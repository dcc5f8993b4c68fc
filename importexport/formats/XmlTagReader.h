#pragma once
// A small reader for the loosely formed XML exports of other programs: it
// walks the elements in order and reports each start tag and, at each end
// tag, the element's name and its text with entities decoded. It builds no
// document and keeps an explicit stack of open elements (no recursion), so
// nesting is bounded by kMaxXmlDepth rather than by the call stack.
//
// Rules: everything between "<" and ">" of a start tag is the element's name
// (attributes included); "<x/>" is a start and an end with empty text; an end
// tag closes the innermost open element whatever its name; the text reported
// is the text after the element's last child; "<?...?>", comments and other
// "<!...>" declarations are skipped, CDATA is text taken as it stands.
// A document that ends before its elements close (a file cut off), inside a
// tag, comment or CDATA section, or that holds text outside its elements
// (no XML at all: a picture, binary bytes) is refused.

#include <QByteArray>
#include <QString>
#include <functional>

namespace importformats {

struct XmlTagHandler {
    std::function<void(const QString& name)> onStart;
    std::function<void(const QString& name, const QString& text)> onEnd;
};

// Reads `bytes` as XML reads a document: UTF-16 or UTF-8 by the byte-order
// mark, else UTF-8 unless the declaration names another encoding or the
// bytes are not valid UTF-8, which are read as Windows-1252. False with
// `error` set for a document refused above or nested deeper than
// kMaxXmlDepth; what was reported before stays reported, so a caller keeps
// nothing of a refused document.
bool ParseXmlTags(const QByteArray& bytes, const XmlTagHandler& handler, QString* error = nullptr);

// Decodes "&amp;" "&lt;" "&gt;" "&apos;" "&quot;" and numeric references
// ("&#233;", "&#xE9;"); an unknown entity or a stray "&" stays as written.
QString DecodeXmlEntities(const QString& text);

} // namespace importformats
