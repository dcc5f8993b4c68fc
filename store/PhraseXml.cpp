#include "store/PhraseXml.h"
#include "foundation/Errors.h"
#include "store/StoreInterfaces.h"

#include <QStringView>
#include <QVarLengthArray>
#include <QXmlStreamReader>
#include <algorithm>
#include <array>
#include <deque>
#include <utility>
#include <vector>

bool XMLParseAbort = false;

namespace {
thread_local XMLReadLimit* t_readLimit = nullptr;
} // namespace

XMLReadLimit::XMLReadLimit(qint64 allowed, qint64 elementCost, QString refusal)
    : m_left(allowed), m_elementCost(elementCost), m_refusal(std::move(refusal)), m_outer(t_readLimit)
{
    t_readLimit = this;
}

XMLReadLimit::~XMLReadLimit()
{
    t_readLimit = m_outer;
}

XMLReadLimit* XMLReadLimit::Current()
{
    return t_readLimit;
}

void XMLReadLimit::take(qint64 bytes)
{
    m_left -= bytes;
    if (m_left < 0) throw XmlException(m_refusal);
}

namespace {

const QLatin1StringView kCrLf("\r\n");

// Base64 alphabet lookup: -1 for characters outside it.
struct B64Table {
    signed char v[128];
    constexpr B64Table() : v{}
    {
        for (int i = 0; i < 128; ++i) v[i] = -1;
        const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int i = 0; i < 64; ++i) v[static_cast<unsigned char>(a[i])] = static_cast<signed char>(i);
    }
};
constexpr B64Table kB64;

// Base64 lines of 76 characters joined by CR LF, appended in place.
void appendBase64Lines(QString& out, const QByteArray& bytes)
{
    const QByteArray b64 = bytes.toBase64();
    const qsizetype n = b64.size();
    for (qsizetype i = 0; i < n; i += 76) {
        if (i) out += kCrLf;
        out += QLatin1StringView(b64.constData() + i, std::min<qsizetype>(76, n - i));
    }
}

void appendFormed(QString& out, const QString& value, bool encode, XMLTextMode mode)
{
    if (!encode)
        out += value;
    else if (mode == XMLTextMode::Escape)
        out += XMLEscapeText(value);
    else
        appendBase64Lines(out, value.toUtf8());
}

} // namespace

// ---- writer -------------------------------------------------------------

void XMLAppendElement(QString& out, const QString& name, const QString& value, bool open,
                      bool close, bool encode, bool withLength, XMLTextMode mode)
{
    if (open) {
        if (!value.isEmpty()) {
            out += QLatin1Char('<');
            out += name;
            if (withLength) {
                QString formed;
                appendFormed(formed, value, encode, mode);
                out += QLatin1StringView(" l=\"");
                out += QString::number(formed.size());
                out += QLatin1StringView("\">");
                out += formed;
            } else {
                out += QLatin1Char('>');
                appendFormed(out, value, encode, mode);
            }
        } else {
            out += QLatin1Char('<');
            out += name;
            out += QLatin1Char('>');
            if (!close) out += kCrLf;
        }
    }
    if (close) {
        out += QLatin1StringView("</");
        out += name;
        out += QLatin1Char('>');
        out += kCrLf;
    }
}

QString XMLWriteElement(const QString& name, const QString& value, bool open, bool close,
                        bool encode, bool withLength, XMLTextMode mode)
{
    QString out;
    XMLAppendElement(out, name, value, open, close, encode, withLength, mode);
    return out;
}

QString XMLEncodeBase64Text(const QByteArray& bytes)
{
    QString out;
    appendBase64Lines(out, bytes);
    return out;
}

QString XMLEncodeBase64String(const QString& text)
{
    return XMLEncodeBase64Text(text.toUtf8());
}

namespace {
// Room for the bytes of `chars` Base64 characters.
qsizetype base64Room(qsizetype chars)
{
    return chars / 4 * 3 + 3;
}

// Keeps only alphabet characters and decodes them in groups of four into
// `out` (base64Room(text.size()) bytes); returns the number of bytes.
qsizetype decodeBase64Into(QStringView text, char* out)
{
    char* o = out;
    quint32 acc = 0;
    int bits = 0;
    for (QChar qc : text) {
        const char16_t c = qc.unicode();
        if (c >= 128) continue;
        const int v = kB64.v[c];
        if (v < 0) continue;
        acc = (acc << 6) | static_cast<quint32>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            *o++ = static_cast<char>((acc >> bits) & 0xFF);
        }
    }
    return o - out;
}
} // namespace

QByteArray XMLDecodeBase64Bytes(const QString& text)
{
    QByteArray out(base64Room(text.size()), Qt::Uninitialized);
    out.truncate(decodeBase64Into(text, out.data()));
    return out;
}

QString XMLDecodeBase64Text(const QString& text)
{
    // Short values (most element values) decode on the stack.
    QVarLengthArray<char, 1024> bytes(base64Room(text.size()));
    return QString::fromUtf8(bytes.constData(), decodeBase64Into(text, bytes.data()));
}

namespace {
struct Entity { char16_t ch; QLatin1StringView text; };
const Entity kEntities[] = {
    {u'&', QLatin1StringView("&amp;")},  {u'<', QLatin1StringView("&lt;")},
    {u'>', QLatin1StringView("&gt;")},   {u'"', QLatin1StringView("&quot;")},
    {u'\'', QLatin1StringView("&apos;")},
};
} // namespace

QString XMLEscapeText(const QString& text)
{
    QString out;
    out.reserve(text.size() + text.size() / 8);
    for (QChar c : text) {
        bool done = false;
        for (const Entity& e : kEntities) {
            if (c.unicode() == e.ch) {
                out += e.text;
                done = true;
                break;
            }
        }
        if (!done) out += c;
    }
    return out;
}

QString XMLUnescapeText(const QString& text)
{
    if (!text.contains(QLatin1Char('&'))) return text;
    QString out;
    out.reserve(text.size());
    QString pending;
    bool inEntity = false;
    for (QChar c : text) {
        if (c == QLatin1Char('&')) {
            if (inEntity) out += pending; // an "&" that never ended: keep it
            pending = QStringLiteral("&");
            inEntity = true;
            continue;
        }
        if (!inEntity) {
            out += c;
            continue;
        }
        pending += c;
        if (c == QLatin1Char(';')) {
            bool matched = false;
            for (const Entity& e : kEntities) {
                if (pending == e.text) {
                    out += QChar(e.ch);
                    matched = true;
                    break;
                }
            }
            if (!matched) out += pending; // unknown entity stays as written
            inEntity = false;
            pending.clear();
        }
    }
    if (inEntity) out += pending;
    return out;
}

void XMLAppendUtf16(QByteArray& out, const QString& text)
{
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    out.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
#else
    const qsizetype old = out.size();
    out.resize(old + text.size() * 2);
    char* d = out.data() + old;
    const char16_t* s = reinterpret_cast<const char16_t*>(text.constData());
    for (qsizetype i = 0; i < text.size(); ++i) {
        d[2 * i] = static_cast<char>(s[i] & 0xFF);
        d[2 * i + 1] = static_cast<char>(s[i] >> 8);
    }
#endif
}

namespace {

// The next `c` at or after `from`, or -1. The reader's searches are short (a
// tag's name, the value of a field, a line of Base64), where a plain loop
// over the first characters beats the call into the library's vector search;
// longer runs go to that search.
// The search past the near characters, apart: Qt's search takes the
// character by address, which gives its caller a stack guard, and the near
// search, which finds almost every tag, should not pay for it on each call.
[[gnu::noinline]] qsizetype findCharFar(QStringView s, char16_t c, qsizetype from)
{
    return s.indexOf(QChar(c), from);
}

qsizetype findChar(QStringView s, char16_t c, qsizetype from)
{
    const char16_t* const begin = s.utf16();
    const qsizetype n = s.size();
    const qsizetype nearEnd = std::min(n, from + 32);
    for (qsizetype i = from; i < nearEnd; ++i)
        if (begin[i] == c) return i;
    return nearEnd < n ? findCharFar(s, c, nearEnd) : -1;
}

// Element names, and the short values that repeat (flags, small numbers,
// the line breaks between elements), as shared strings: a stream of many
// phrases names the same few elements over and over, and each of them would
// otherwise be a new allocation and a free.
class SharedTexts {
public:
    QString get(QStringView s)
    {
        if (s.isEmpty() || s.size() > kLongest) return s.toString();
        QString& slot = slots_[slotOf(s)];
        if (slot != s) slot = s.toString();
        return slot;
    }

private:
    static constexpr qsizetype kLongest = 16;
    static constexpr size_t kSlots = 256;
    static size_t slotOf(QStringView s)
    {
        const size_t n = size_t(s.size());
        return (n * 31 + s.front().unicode() * 7 + s.back().unicode() * 3 + s[n / 2].unicode()) % kSlots;
    }
    std::array<QString, kSlots> slots_;
};

} // namespace

// ---- reader -------------------------------------------------------------

QString XMLDepthErrorText()
{
    return store::translate(7300).replace(QLatin1StringView("%d"), QString::number(kXMLMaxDepth));
}

namespace {

bool domNestingWithinLimit(QXmlStreamReader& r)
{
    r.setNamespaceProcessing(false);
    int depth = 0;
    while (!r.atEnd()) {
        const QXmlStreamReader::TokenType t = r.readNext();
        if (t == QXmlStreamReader::StartElement && ++depth > kXMLMaxDepth) return false;
        if (t == QXmlStreamReader::EndElement) --depth;
    }
    return true;
}

} // namespace

bool XMLNestingWithinLimit(const QString& text)
{
    QXmlStreamReader r(text);
    return domNestingWithinLimit(r);
}

bool XMLNestingWithinLimit(const QByteArray& bytes)
{
    QXmlStreamReader r(bytes);
    return domNestingWithinLimit(r);
}

namespace {

// Where error messages take their position from: the stream (byte position)
// or the string list (line number).
struct Source {
    bool lines = false;
    qsizetype totalBytes = 0;
    std::vector<qsizetype> lineStarts; // offsets of each line in the joined text
    qsizetype bomChars = 0;

    // The "?xml" declaration is recognised only near the start.
    bool inDeclarationZone(qsizetype pos) const
    {
        if (lines) return lineStarts.size() < 2 || pos < lineStarts[1];
        return (pos + bomChars) * 2 < 1024;
    }
    QString where(qsizetype pos) const
    {
        if (lines) {
            auto it = std::upper_bound(lineStarts.begin(), lineStarts.end(), pos);
            const qsizetype line = it - lineStarts.begin(); // 1-based
            return QStringLiteral("Line: %1").arg(line);
        }
        // The block reader has read up to the end of the 1024-byte block that
        // holds the tag.
        const qsizetype byte = (pos + bomChars) * 2;
        const qsizetype blockEnd = std::min(totalBytes, (byte / 1024 + 1) * 1024);
        return QStringLiteral("Pos: %1").arg(static_cast<qint64>(blockEnd));
    }
};

// The open elements of a stack whose first entry is the document itself; the
// declaration's pseudo-element does not count.
qsizetype elementDepth(qsizetype stackSize, bool declarationOpen)
{
    return stackSize - 1 - (declarationOpen ? 1 : 0);
}

[[noreturn]] void throwTooDeep(const Source& src, qsizetype pos)
{
    throw XmlException(QStringLiteral("%1\r%2").arg(XMLDepthErrorText(), src.where(pos)));
}

void callData(const XMLTag& t, const QString& name, const QString& text)
{
    if (!t.DataEvent) return;
    try {
        t.DataEvent(name, text);
    } catch (...) {
        // A data handler's failure never stops the reading.
    }
}

void parseBuffer(QStringView buf, const Source& src, const XMLTagEvent& tagEvent,
                 const XMLDataEvent& dataEvent)
{
    XMLParseAbort = false;
    std::deque<XMLTag> stack;
    std::vector<qsizetype> openColumn;
    stack.emplace_back();
    stack.back().TagEvent = tagEvent;
    stack.back().DataEvent = dataEvent;
    openColumn.push_back(0);
    SharedTexts shared;
    // The limit this reading counts against, if any (one lives for a whole read).
    XMLReadLimit* const limit = XMLReadLimit::Current();

    qsizetype pos = 0;
    const qsizetype n = buf.size();
    while (!XMLParseAbort) {
        const qsizetype lt = findChar(buf, u'<', pos);
        if (lt < 0) break;
        const qsizetype gt = findChar(buf, u'>', lt + 1);
        if (gt < 0) break;
        const QStringView tagText = buf.mid(lt + 1, gt - lt - 1);
        const qsizetype sp = findChar(tagText, u' ', 0);
        QStringView name = sp < 0 ? tagText : tagText.left(sp);
        const qsizetype column = lt - pos + 1;
        XMLTag& cur = stack.back();

        if (name.startsWith(QLatin1Char('/'))) {
            const QStringView endName = name.mid(1);
            if (endName != cur.Name) {
                throw XmlException(QStringLiteral("XML Parsing Error: mismatched tag.\rExpected: </%1>\rFound: </%2>\r%3\rColumn: %4")
                                       .arg(cur.Name, endName.toString(), src.where(gt))
                                       .arg(column));
            }
            if (limit) limit->TakeText(lt - pos);
            cur.Text = shared.get(buf.mid(pos, lt - pos));
            callData(cur, cur.Name, cur.Text);
            pos = gt + 1;
            stack.pop_back();
            openColumn.pop_back();
            if (stack.empty()) return; // the root itself was closed
            continue;
        }

        pos = gt + 1;
        if (limit) limit->TakeElement();
        XMLTag child;
        bool complete = false;
        if (stack.size() == 1 && src.inDeclarationZone(lt) && name.contains(QLatin1StringView("?xml"))) {
            child.Name = QStringLiteral("xml");
        } else if (name.endsWith(QLatin1Char('/'))) {
            child.Name = shared.get(name.left(name.size() - 1));
            complete = true;
        } else {
            child.Name = shared.get(name);
        }
        if (!src.lines && sp >= 0) child.Attr = tagText.mid(sp + 1).toString();
        if (name.startsWith(QLatin1Char('!'))) {
            child.Attr.clear();
            complete = true;
        }
        if (!complete && child.Name != QLatin1StringView("xml") &&
            elementDepth(static_cast<qsizetype>(stack.size()), stack.size() > 1 && stack[1].Name == QLatin1StringView("xml")) >= kXMLMaxDepth)
            throwTooDeep(src, gt);
        child.TagEvent = cur.TagEvent;
        child.DataEvent = cur.DataEvent;
        if (cur.TagEvent) cur.TagEvent(&child);
        if (complete) {
            callData(child, child.Name, QString());
            continue;
        }
        // The length hint only sizes reads of a block reader; the whole text is
        // in memory here, so it is consumed and dropped.
        if (child.Attr.size() > 2 && child.Attr.startsWith(QLatin1StringView("l="))) child.Attr.clear();
        stack.push_back(std::move(child));
        openColumn.push_back(column);
    }
    (void)n;
    if (XMLParseAbort) return;
    // End of input: the innermost open element that is neither the
    // declaration pseudo-element nor the root is an error.
    for (qsizetype i = static_cast<qsizetype>(stack.size()) - 1; i >= 1; --i) {
        const XMLTag& t = stack[i];
        if (!t.Name.isEmpty() && t.Name != QLatin1StringView("xml")) {
            throw XmlException(QStringLiteral("XML Parsing Error: no element found.\rExpected: </%1>\r%2\rColumn: %3")
                                   .arg(t.Name, src.where(buf.size()))
                                   .arg(openColumn[i]));
        }
    }
}

} // namespace

namespace {
// The UTF-16LE bytes as text, without a copy where the bytes allow it.
QStringView streamView(const QByteArray& utf16le, QString& owned, Source& src)
{
    src.totalBytes = utf16le.size();
    const qsizetype chars = utf16le.size() / 2;
    QStringView view;
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    if ((reinterpret_cast<quintptr>(utf16le.constData()) & 1) == 0) {
        view = QStringView(reinterpret_cast<const char16_t*>(utf16le.constData()), chars);
    } else
#endif
    {
        owned.resize(chars);
        const uchar* s = reinterpret_cast<const uchar*>(utf16le.constData());
        for (qsizetype i = 0; i < chars; ++i)
            owned[i] = QChar(static_cast<char16_t>(s[2 * i] | (s[2 * i + 1] << 8)));
        view = owned;
    }
    if (!view.isEmpty() && view.front().unicode() == 0xFEFF) {
        view = view.mid(1);
        src.bomChars = 1;
    }
    return view;
}
} // namespace

void XMLParseStream(const QByteArray& utf16le, const XMLTagEvent& tagEvent,
                    const XMLDataEvent& dataEvent)
{
    Source src;
    QString owned;
    const QStringView view = streamView(utf16le, owned, src);
    parseBuffer(view, src, tagEvent, dataEvent);
}

bool XMLStreamHasRoot(const QByteArray& utf16le, QStringView root)
{
    // The root comes within the first lines; a few KiB are enough to find it.
    const qsizetype chars = std::min<qsizetype>(utf16le.size() / 2, 4096);
    QString head(chars, Qt::Uninitialized);
    for (qsizetype i = 0; i < chars; ++i)
        head[i] = QChar(static_cast<char16_t>(static_cast<uchar>(utf16le[2 * i]) |
                                              (static_cast<uchar>(utf16le[2 * i + 1]) << 8)));
    qsizetype pos = head.startsWith(QChar(kXMLByteOrderMark)) ? 1 : 0;
    for (;;) {
        while (pos < head.size() && head[pos].isSpace()) ++pos;
        const QStringView rest = QStringView(head).mid(pos);
        if (!rest.startsWith(u'<')) return false;
        if (rest.startsWith(u"<?") || rest.startsWith(u"<!")) {
            const qsizetype end = head.indexOf(QLatin1Char('>'), pos);
            if (end < 0) return false;
            pos = end + 1;
            continue;
        }
        const QStringView tag = rest.mid(1);
        return tag.startsWith(root) && tag.size() > root.size() && (tag[root.size()] == u'>' || tag[root.size()].isSpace());
    }
}

void XMLValidateStream(const QByteArray& utf16le, qsizetype* errorLine)
{
    Source src;
    QString owned;
    const QStringView buf = streamView(utf16le, owned, src);
    // The same walk as the reader, names only, nothing allocated per element.
    std::vector<QStringView> names{QStringView()};
    std::vector<qsizetype> columns{0};
    std::vector<qsizetype> opens{0}; // where each open element starts, for the error line
    qsizetype pos = 0;
    for (;;) {
        const qsizetype lt = findChar(buf, u'<', pos);
        if (lt < 0) break;
        const qsizetype gt = findChar(buf, u'>', lt + 1);
        if (gt < 0) break;
        const QStringView tagText = buf.mid(lt + 1, gt - lt - 1);
        const qsizetype sp = findChar(tagText, u' ', 0);
        QStringView name = sp < 0 ? tagText : tagText.left(sp);
        const qsizetype column = lt - pos + 1;
        pos = gt + 1;
        if (name.startsWith(QLatin1Char('/'))) {
            if (name.mid(1) != names.back()) {
                if (errorLine) *errorLine = buf.left(lt).count(QLatin1Char('\n')) + 1;
                throw XmlException(QStringLiteral("XML Parsing Error: mismatched tag.\rExpected: </%1>\rFound: </%2>\r%3\rColumn: %4")
                                       .arg(names.back().toString(), name.mid(1).toString(), src.where(gt))
                                       .arg(column));
            }
            names.pop_back();
            columns.pop_back();
            opens.pop_back();
            if (names.empty()) return;
            continue;
        }
        // "<!...>" never opens an element, not even in the declaration's place.
        if (name.startsWith(QLatin1Char('!'))) continue;
        if (names.size() == 1 && src.inDeclarationZone(lt) && name.contains(QLatin1StringView("?xml"))) {
            names.push_back(u"xml");
            columns.push_back(column);
            opens.push_back(lt);
            continue;
        }
        if (name.endsWith(QLatin1Char('/'))) continue;
        if (elementDepth(static_cast<qsizetype>(names.size()), names.size() > 1 && names[1] == u"xml") >= kXMLMaxDepth) {
            if (errorLine) *errorLine = buf.left(lt).count(QLatin1Char('\n')) + 1;
            throwTooDeep(src, gt);
        }
        names.push_back(name);
        columns.push_back(column);
        opens.push_back(lt);
    }
    for (qsizetype i = static_cast<qsizetype>(names.size()) - 1; i >= 1; --i) {
        if (!names[i].isEmpty() && names[i] != QLatin1StringView("xml")) {
            if (errorLine) *errorLine = buf.left(opens[i]).count(QLatin1Char('\n')) + 1;
            throw XmlException(QStringLiteral("XML Parsing Error: no element found.\rExpected: </%1>\r%2\rColumn: %3")
                                   .arg(names[i].toString(), src.where(buf.size()))
                                   .arg(columns[i]));
        }
    }
}

void XMLParseStringList(QStringList lines, const XMLTagEvent& tagEvent,
                        const XMLDataEvent& dataEvent)
{
    if (lines.size() > 1) {
        QString& second = lines[1];
        const qsizetype at = second.indexOf(QLatin1StringView("<phrases shortcut="));
        if (at >= 0) {
            const qsizetype blank = at + 8;
            const qsizetype close = second.indexOf(QLatin1Char('>'), blank);
            if (close > blank) second.remove(blank, close - blank);
        }
    }
    Source src;
    src.lines = true;
    QString joined;
    qsizetype total = 0;
    for (const QString& l : lines) total += l.size() + 2;
    joined.reserve(total);
    src.lineStarts.reserve(lines.size());
    for (const QString& l : lines) {
        joined += kCrLf;
        src.lineStarts.push_back(joined.size());
        joined += l;
    }
    parseBuffer(joined, src, tagEvent, dataEvent);
}

void XMLParseText(const QString& text, const XMLTagEvent& tagEvent,
                  const XMLDataEvent& dataEvent)
{
    // Lines end at CR LF, LF or CR.
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            lines.append(text.mid(start, i - start));
            if (c == QLatin1Char('\r') && i + 1 < n && text[i + 1] == QLatin1Char('\n')) ++i;
            start = i + 1;
        }
    }
    if (start < n) lines.append(text.mid(start));
    XMLParseStringList(std::move(lines), tagEvent, dataEvent);
}
