#include "engine/macro/WordDocument.h"

#include "foundation/Errors.h"
#include "store/ZipContainer.h"

#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QXmlStreamReader>

namespace {

constexpr int kMaxDepth = 256;

QString attr(const QXmlStreamReader& r, QStringView localName)
{
    for (const QXmlStreamAttribute& a : r.attributes())
        if (a.name() == localName)
            return a.value().toString();
    return QString();
}

// A switch element such as <w:b/>: on unless its value says off.
bool switchedOn(const QXmlStreamReader& r)
{
    const QString v = attr(r, u"val").toLower();
    return v != QLatin1String("0") && v != QLatin1String("false") && v != QLatin1String("off")
        && v != QLatin1String("none");
}

// The main document part named by the package's relationships; the usual
// name when they do not say.
QString mainPartName(const ZipContainer& zip, qint64 maxPartSize)
{
    if (zip.HasMember(QStringLiteral("_rels/.rels"))) {
        QXmlStreamReader r(zip.Extract(QStringLiteral("_rels/.rels"), maxPartSize));
        while (!r.atEnd()) {
            if (r.readNext() != QXmlStreamReader::StartElement || r.name() != u"Relationship")
                continue;
            if (!attr(r, u"Type").endsWith(u"/officeDocument"))
                continue;
            const QString target = attr(r, u"Target");
            return target.startsWith(QLatin1Char('/')) ? target.mid(1) : target;
        }
    }
    return QStringLiteral("word/document.xml");
}

// Reads the body of document.xml into the cursor; false with error on bad XML.
bool readBody(const QByteArray& xml, QTextCursor& cursor, QString* error)
{
    QXmlStreamReader r(xml);
    int depth = 0;
    bool inBody = false, inParaProps = false, inRunProps = false, inText = false, firstPara = true;
    QTextBlockFormat block;
    QTextCharFormat chars;
    while (!r.atEnd()) {
        const auto t = r.readNext();
        if (t == QXmlStreamReader::StartElement) {
            if (++depth > kMaxDepth) {
                if (error)
                    *error = QStringLiteral("elements nested more than %1 deep").arg(kMaxDepth);
                return false;
            }
            const QStringView n = r.name();
            if (n == u"body") {
                inBody = true;
            } else if (!inBody) {
                continue;
            } else if (n == u"p") {
                block = QTextBlockFormat();
                if (!firstPara)
                    cursor.insertBlock(block, QTextCharFormat());
                firstPara = false;
            } else if (n == u"pPr") {
                inParaProps = true;
            } else if (n == u"r") {
                chars = QTextCharFormat();
            } else if (n == u"rPr") {
                inRunProps = true;
            } else if (inRunProps) {
                if (n == u"b")
                    chars.setFontWeight(switchedOn(r) ? QFont::Bold : QFont::Normal);
                else if (n == u"i")
                    chars.setFontItalic(switchedOn(r));
                else if (n == u"u")
                    chars.setFontUnderline(switchedOn(r));
                else if (n == u"strike" || n == u"dstrike")
                    chars.setFontStrikeOut(switchedOn(r));
                else if (n == u"color") {
                    const QColor c = QColor(QLatin1Char('#') + attr(r, u"val"));
                    if (c.isValid())
                        chars.setForeground(c);
                } else if (n == u"sz") {
                    bool ok = false;
                    const int halfPoints = attr(r, u"val").toInt(&ok);
                    if (ok && halfPoints > 0 && halfPoints <= 3276)
                        chars.setFontPointSize(halfPoints / 2.0);
                }
            } else if (inParaProps && n == u"jc") {
                const QString v = attr(r, u"val");
                Qt::Alignment a = Qt::AlignLeft;
                if (v == u"center")
                    a = Qt::AlignHCenter;
                else if (v == u"right" || v == u"end")
                    a = Qt::AlignRight;
                else if (v == u"both" || v == u"distribute")
                    a = Qt::AlignJustify;
                block.setAlignment(a);
                cursor.setBlockFormat(block);
            } else if (n == u"t") {
                inText = true;
            } else if (n == u"tab" && !inParaProps) {
                cursor.insertText(QStringLiteral("\t"), chars);
            } else if (n == u"br" || n == u"cr") {
                cursor.insertText(QString(QChar::LineSeparator), chars);
            }
        } else if (t == QXmlStreamReader::EndElement) {
            --depth;
            const QStringView n = r.name();
            if (n == u"t")
                inText = false;
            else if (n == u"pPr")
                inParaProps = false;
            else if (n == u"rPr")
                inRunProps = false;
            else if (n == u"body")
                inBody = false;
        } else if (t == QXmlStreamReader::Characters && inText) {
            cursor.insertText(r.text().toString(), chars);
        }
    }
    if (r.hasError()) {
        if (error)
            *error = r.errorString();
        return false;
    }
    return true;
}

} // namespace

WordRead ReadWordDocument(const QByteArray& bytes, QTextDocument& doc, QString* error, qint64 maxPartSize)
{
    if (bytes.startsWith("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"))
        return WordRead::OldBinary;
    try {
        const auto zip = ZipContainer::Open(bytes, QString());
        const QString part = mainPartName(*zip, maxPartSize);
        if (!zip->HasMember(part) || !part.startsWith(QLatin1String("word/")))
            return WordRead::NotWord;
        const QByteArray xml = zip->Extract(part, maxPartSize);
        doc.clear();
        QTextCursor cursor(&doc);
        if (!readBody(xml, cursor, error))
            return WordRead::Damaged;
        return WordRead::Ok;
    } catch (const MemberTooLargeException& e) {
        if (error)
            *error = e.Message();
        return WordRead::TooLarge;
    } catch (const KestrovaException& e) {
        if (error)
            *error = e.Message();
        return WordRead::Damaged;
    }
}
