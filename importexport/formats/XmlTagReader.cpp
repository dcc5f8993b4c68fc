#include "importexport/formats/XmlTagReader.h"

#include "foundation/DelphiFormat.h"
#include "importexport/formats/ImportModel.h"

#include <QStringDecoder>

#include <vector>

namespace importformats {

QString DecodeXmlEntities(const QString& text)
{
    if (!text.contains(QLatin1Char('&'))) return text;
    QString out;
    out.reserve(text.size());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c != QLatin1Char('&')) {
            out += c;
            continue;
        }
        // An entity is short; a ";" further away belongs to other text.
        const qsizetype semi = text.indexOf(QLatin1Char(';'), i + 1);
        if (semi < 0 || semi - i > 12) {
            out += c;
            continue;
        }
        const QStringView name = QStringView(text).mid(i + 1, semi - i - 1);
        QString rep;
        if (name == u"amp") rep = QStringLiteral("&");
        else if (name == u"lt") rep = QStringLiteral("<");
        else if (name == u"gt") rep = QStringLiteral(">");
        else if (name == u"apos") rep = QStringLiteral("'");
        else if (name == u"quot") rep = QStringLiteral("\"");
        else if (name.startsWith(u'#') && name.size() > 1) {
            bool ok = false;
            const bool hex = name.size() > 2 && (name[1] == u'x' || name[1] == u'X');
            const uint code = hex ? name.mid(2).toUInt(&ok, 16) : name.mid(1).toUInt(&ok, 10);
            if (ok && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF)) {
                const char32_t cp = code;
                rep = QString::fromUcs4(&cp, 1);
            }
        }
        if (rep.isNull()) {
            out += c; // unknown: kept as written
            continue;
        }
        out += rep;
        i = semi;
    }
    return out;
}

namespace {

// The value of `encoding` in the XML declaration, lower case; empty when
// there is no declaration or it names no encoding.
QByteArray declaredEncoding(const QByteArray& bytes)
{
    if (!bytes.startsWith("<?xml")) return {};
    const qsizetype end = bytes.indexOf("?>");
    if (end < 0) return {};
    const QByteArray decl = bytes.left(end);
    const qsizetype at = decl.indexOf("encoding");
    if (at < 0) return {};
    qsizetype q = at + 8;
    while (q < decl.size() && (decl[q] == ' ' || decl[q] == '=' || decl[q] == '\t')) ++q;
    if (q >= decl.size() || (decl[q] != '"' && decl[q] != '\'')) return {};
    const qsizetype close = decl.indexOf(decl[q], q + 1);
    if (close < 0) return {};
    return decl.mid(q + 1, close - q - 1).trimmed().toLower();
}

// The document's text as XML reads it: a byte-order mark decides (UTF-8 or
// UTF-16), and UTF-16 without one shows in its first "<"; a document that
// declares no encoding, or UTF-8, is UTF-8. The code page is taken where
// the declaration names another encoding, and where the bytes are not
// valid UTF-8 (the files of older programs that declare nothing).
QString decodeXml(const QByteArray& bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF")) return QString::fromUtf8(QByteArrayView(bytes).sliced(3));
    const auto utf16 = [&bytes](QStringDecoder::Encoding e, qsizetype skip) {
        QStringDecoder d(e);
        return QString(d.decode(QByteArrayView(bytes).sliced(skip)));
    };
    if (bytes.startsWith("\xFF\xFE")) return utf16(QStringDecoder::Utf16LE, 2);
    if (bytes.startsWith("\xFE\xFF")) return utf16(QStringDecoder::Utf16BE, 2);
    if (bytes.startsWith(QByteArrayView("<\0", 2))) return utf16(QStringDecoder::Utf16LE, 0);
    if (bytes.startsWith(QByteArrayView("\0<", 2))) return utf16(QStringDecoder::Utf16BE, 0);
    const QByteArray declared = declaredEncoding(bytes);
    const bool utf8 = declared.isEmpty() || declared == "utf-8" || declared == "utf8";
    if (utf8 && QByteArrayView(bytes).isValidUtf8()) return QString::fromUtf8(bytes);
    return Win1252ToString(bytes);
}

struct Open {
    QString name;
    QString text; // text since the last child
};

} // namespace

bool ParseXmlTags(const QByteArray& bytes, const XmlTagHandler& handler, QString* error)
{
    const QString s = decodeXml(bytes);
    const auto fail = [error](const QString& why) {
        if (error) *error = why;
        return false;
    };

    std::vector<Open> stack;
    const qsizetype n = s.size();
    qsizetype pos = 0;
    // Outside the document's element only blanks may stand: other text
    // there is no XML (a picture, binary bytes, a file of another kind).
    bool stray = false;
    auto addText = [&stack, &stray](QStringView t) {
        if (!stack.empty()) stack.back().text += t;
        else if (!stray && !t.trimmed().isEmpty()) stray = true;
    };
    auto closeTop = [&]() {
        Open top = std::move(stack.back());
        stack.pop_back();
        if (handler.onEnd) handler.onEnd(top.name, DecodeXmlEntities(top.text));
    };
    while (pos < n) {
        const qsizetype lt = s.indexOf(QLatin1Char('<'), pos);
        if (lt < 0) {
            addText(QStringView(s).mid(pos));
            break;
        }
        addText(QStringView(s).mid(pos, lt - pos));
        if (stray) break;
        const QStringView rest = QStringView(s).mid(lt);
        if (rest.startsWith(u"<!--")) {
            const qsizetype e = s.indexOf(QStringLiteral("-->"), lt + 4);
            if (e < 0) return fail(QStringLiteral("The file ends inside a comment: it was cut off"));
            pos = e + 3;
            continue;
        }
        if (rest.startsWith(u"<![CDATA[")) {
            const qsizetype e = s.indexOf(QStringLiteral("]]>"), lt + 9);
            if (e < 0) return fail(QStringLiteral("The file ends inside a CDATA section: it was cut off"));
            const qsizetype end = e;
            // CDATA is literal: protect its "&" from the entity decoding.
            QString lit = s.mid(lt + 9, end - lt - 9);
            lit.replace(QLatin1Char('&'), QStringLiteral("&amp;"));
            addText(lit);
            pos = e + 3;
            continue;
        }
        const qsizetype gt = s.indexOf(QLatin1Char('>'), lt + 1);
        if (gt < 0) return fail(QStringLiteral("The file ends inside a tag: it was cut off"));
        pos = gt + 1;
        QString name = s.mid(lt + 1, gt - lt - 1);
        if (name.startsWith(QLatin1Char('?')) || name.startsWith(QLatin1Char('!'))) continue;
        if (name.startsWith(QLatin1Char('/'))) {
            if (!stack.empty()) closeTop();
            continue;
        }
        const bool selfClosing = name.endsWith(QLatin1Char('/'));
        if (selfClosing) {
            name.chop(1);
            name = name.trimmed();
        }
        if (int(stack.size()) >= kMaxXmlDepth) {
            if (error) *error = QStringLiteral("Elements are nested more than %1 deep").arg(kMaxXmlDepth);
            return false;
        }
        if (!stack.empty()) stack.back().text.clear(); // text before a child is dropped
        stack.push_back({name, QString()});
        if (handler.onStart) handler.onStart(name);
        if (selfClosing) closeTop();
    }
    if (stray) return fail(QStringLiteral("The file holds text outside its document element: it is no XML file"));
    if (!stack.empty())
        return fail(QStringLiteral("The file ends before the element <%1> closes: it was cut off")
                        .arg(stack.back().name.left(40)));
    return true;
}

} // namespace importformats
