#include "importexport/formats/XmlTagReader.h"

#include "foundation/DelphiFormat.h"
#include "importexport/formats/ImportModel.h"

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

bool declaresUtf8(const QByteArray& bytes)
{
    if (!bytes.startsWith("<?")) return false;
    const qsizetype end = bytes.indexOf("?>");
    if (end < 0) return false;
    return bytes.left(end).toLower().contains("utf-8");
}

struct Open {
    QString name;
    QString text; // text since the last child
};

} // namespace

bool ParseXmlTags(const QByteArray& bytes, const XmlTagHandler& handler, QString* error)
{
    QString s;
    if (bytes.startsWith("\xEF\xBB\xBF")) s = QString::fromUtf8(bytes.mid(3));
    else if (declaresUtf8(bytes)) s = QString::fromUtf8(bytes);
    else s = Win1252ToString(bytes);

    std::vector<Open> stack;
    const qsizetype n = s.size();
    qsizetype pos = 0;
    auto addText = [&stack](QStringView t) {
        if (!stack.empty()) stack.back().text += t;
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
        const QStringView rest = QStringView(s).mid(lt);
        if (rest.startsWith(u"<!--")) {
            const qsizetype e = s.indexOf(QStringLiteral("-->"), lt + 4);
            pos = e < 0 ? n : e + 3;
            continue;
        }
        if (rest.startsWith(u"<![CDATA[")) {
            const qsizetype e = s.indexOf(QStringLiteral("]]>"), lt + 9);
            const qsizetype end = e < 0 ? n : e;
            // CDATA is literal: protect its "&" from the entity decoding.
            QString lit = s.mid(lt + 9, end - lt - 9);
            lit.replace(QLatin1Char('&'), QStringLiteral("&amp;"));
            addText(lit);
            pos = e < 0 ? n : e + 3;
            continue;
        }
        const qsizetype gt = s.indexOf(QLatin1Char('>'), lt + 1);
        if (gt < 0) break; // a tag that never ends: the input stops here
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
    return true;
}

} // namespace importformats
