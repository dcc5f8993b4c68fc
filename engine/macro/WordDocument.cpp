/*
 * Reads a word-processor package's main part into a QTextDocument. The old binary signature is
 * refused, the main part is found through the package relationships and extracted within the part
 * bound, and its XML is streamed into PendingBody as paragraphs and formatted runs. The document
 * receives the body only after the whole body is read and the counted text is within bounds, in
 * one edit block. The stop flag is checked every kStopLookEvery tokens and the text bound before
 * each token; zip-layer exceptions become TooLarge or Damaged.
 */
#include "engine/macro/WordDocument.h"

#include "foundation/Errors.h"
#include "store/ZipContainer.h"

#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QXmlStreamReader>

#include <vector>

namespace {

// Any start element nested deeper than this ends the read as Damaged, with a message when error is
// given.
constexpr int kMaxDepth = 256;

// Matches attributes by local name only, so a prefixed w:val matches "val"; the first match wins,
// and a missing attribute gives an empty string.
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
    // A missing val reads as empty, which counts as on, so <w:b/> is bold; val="0", "False" or
    // "off" turns it off, and "1" or "true" leaves it on.
    const QString v = attr(r, u"val").toLower();
    return v != QLatin1String("0") && v != QLatin1String("false") && v != QLatin1String("off")
        && v != QLatin1String("none");
}

// The main document part named by the package's relationships; the usual
// name when they do not say.
QString mainPartName(const ZipContainer& zip, qint64 maxPartSize)
{
    // Takes the first Relationship whose Type ends in /officeDocument, dropping a leading slash:
    // "/word/document.xml" becomes "word/document.xml". Bad XML or no such relationship falls back
    // to the usual name; an oversized .rels throws out of Extract.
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

// The body as it is read: its paragraphs, each with its text and the
// formats of its runs. It goes into the document once the whole body is
// read and its text is known to be within the bounds, so that a document
// refused for its length costs no more than reading its XML; and each
// paragraph goes in at once, as a cursor outside an edit block lays its
// whole block out again at every insertion.
class PendingBody {
public:
    void startParagraph() { paragraphs_.push_back({}); }
    // Starts a paragraph if none exists yet, so an alignment read before any <p> is not lost.
    void setAlignment(Qt::Alignment a)
    {
        if (paragraphs_.empty())
            startParagraph();
        paragraphs_.back().format.setAlignment(a);
    }
    // A new run starts only when the format differs from the last run's, so adjacent runs with
    // equal formats merge into one; start is the run's offset into the paragraph text.
    void add(const QString& text, const QTextCharFormat& format)
    {
        if (text.isEmpty())
            return;
        if (paragraphs_.empty())
            startParagraph();
        Paragraph& p = paragraphs_.back();
        if (p.runs.empty() || p.runs.back().format != format)
            p.runs.push_back({p.text.size(), format});
        p.text += text;
    }
    // Into the document at the cursor, within one edit block.
    void write(QTextCursor& cursor)
    {
        // The first paragraph reuses the cursor's current block and only sets its format, so the
        // document does not begin with an empty block; each paragraph is reset once written, so
        // its memory is freed before the next one.
        cursor.beginEditBlock();
        bool first = true;
        for (Paragraph& p : paragraphs_) {
            if (first)
                cursor.setBlockFormat(p.format);
            else
                cursor.insertBlock(p.format, QTextCharFormat());
            first = false;
            for (size_t i = 0; i < p.runs.size(); ++i) {
                // A run ends where the next one starts, or at the text's end: with text "abcdef"
                // and runs at 0 and 4, the pieces are "abcd" and "ef".
                const qsizetype end = i + 1 < p.runs.size() ? p.runs[i + 1].start : p.text.size();
                cursor.insertText(p.text.mid(p.runs[i].start, end - p.runs[i].start), p.runs[i].format);
            }
            p = Paragraph();
        }
        cursor.endEditBlock();
        paragraphs_.clear();
    }

private:
    struct Run {
        qsizetype start;
        QTextCharFormat format;
    };
    struct Paragraph {
        QTextBlockFormat format;
        QString text;
        std::vector<Run> runs;
    };
    std::vector<Paragraph> paragraphs_;
};

// How many XML tokens are read between two looks at the caller's stop.
constexpr int kStopLookEvery = 4096;

// Reads the body of document.xml into the cursor, within the bounds; Damaged
// with error on bad XML.
WordRead readBody(const QByteArray& xml, QTextCursor& cursor, const PackageBounds& bounds, QString* error)
{
    QXmlStreamReader r(xml);
    // chars counts the plain text as it would come out, including one character per paragraph end.
    int depth = 0, untilLook = kStopLookEvery;
    qint64 chars = 0;
    bool inBody = false, inParaProps = false, inRunProps = false, inText = false, firstPara = true;
    QTextCharFormat format;
    PendingBody body;
    const auto add = [&](const QString& text) {
        body.add(text, format);
        chars += text.size();
    };
    while (!r.atEnd()) {
        // The stop flag is polled every 4096 tokens; the text bound is tested before every token,
        // so at most one token's text lands past it.
        if (--untilLook == 0) {
            if (bounds.stopped())
                return WordRead::Stopped;
            untilLook = kStopLookEvery;
        }
        if (bounds.textPasses(chars))
            return WordRead::TextTooLong;
        const auto t = r.readNext();
        if (t == QXmlStreamReader::StartElement) {
            if (++depth > kMaxDepth) {
                if (error)
                    *error = QStringLiteral("elements nested more than %1 deep").arg(kMaxDepth);
                return WordRead::Damaged;
            }
            const QStringView n = r.name();
            // Everything before <body> is skipped; elements are matched by local name, whatever
            // their prefix.
            if (n == u"body") {
                inBody = true;
            } else if (!inBody) {
                continue;
            } else if (n == u"p") {
                body.startParagraph();
                // The first paragraph has no earlier paragraph end, so only later paragraphs add
                // one character.
                if (!firstPara)
                    ++chars; // the previous paragraph's end in the plain text
                firstPara = false;
            } else if (n == u"pPr") {
                inParaProps = true;
            } else if (n == u"r") {
                // Each run starts from the default format; the rPr children that follow set
                // properties on it, and the run's text uses the result.
                format = QTextCharFormat();
            } else if (n == u"rPr") {
                inRunProps = true;
            } else if (inRunProps) {
                if (n == u"b")
                    format.setFontWeight(switchedOn(r) ? QFont::Bold : QFont::Normal);
                else if (n == u"i")
                    format.setFontItalic(switchedOn(r));
                else if (n == u"u")
                    format.setFontUnderline(switchedOn(r));
                else if (n == u"strike" || n == u"dstrike")
                    format.setFontStrikeOut(switchedOn(r));
                else if (n == u"color") {
                    // The value is hex without '#'; a value such as "auto" makes an invalid colour
                    // and leaves the foreground unchanged.
                    const QColor c = QColor(QLatin1Char('#') + attr(r, u"val"));
                    if (c.isValid())
                        format.setForeground(c);
                } else if (n == u"sz") {
                    bool ok = false;
                    // Sizes are in half points: 24 gives 12 pt, and values outside 1..3276 are
                    // ignored.
                    const int halfPoints = attr(r, u"val").toInt(&ok);
                    if (ok && halfPoints > 0 && halfPoints <= 3276)
                        format.setFontPointSize(halfPoints / 2.0);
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
                body.setAlignment(a);
            } else if (n == u"t") {
                inText = true;
            } else if (n == u"tab" && !inParaProps) {
                add(QStringLiteral("\t"));
            } else if (n == u"br" || n == u"cr") {
                add(QString(QChar::LineSeparator));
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
            // Only character data inside <t> counts as text; any other characters are ignored.
            add(r.text().toString());
        }
    }
    if (r.hasError()) {
        if (error)
            *error = r.errorString();
        return WordRead::Damaged;
    }
    // The checks are repeated here because the last token's text was not tested inside the loop.
    if (bounds.textPasses(chars))
        return WordRead::TextTooLong;
    if (bounds.stopped())
        return WordRead::Stopped;
    // Only here is the document written to; every earlier return leaves it as cleared.
    body.write(cursor);
    return WordRead::Ok;
}

} // namespace

WordRead ReadWordDocument(const QByteArray& bytes, QTextDocument& doc, QString* error, const PackageBounds& bounds)
{
    const qint64 maxPartSize = bounds.maxPartBytes;
    // Bytes with this signature are reported as OldBinary without being opened as a zip.
    if (bytes.startsWith("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"))
        return WordRead::OldBinary;
    try {
        const auto zip = ZipContainer::Open(bytes, QString());
        const QString part = mainPartName(*zip, maxPartSize);
        // The main part must exist and lie under word/, otherwise the package is reported as
        // NotWord.
        if (!zip->HasMember(part) || !part.startsWith(QLatin1String("word/")))
            return WordRead::NotWord;
        const QByteArray xml = zip->Extract(part, maxPartSize);
        // The document is cleared before reading, so a failed read leaves it empty; undo is turned
        // off so the inserted body does not build an undo history.
        doc.clear();
        doc.setUndoRedoEnabled(false);
        QTextCursor cursor(&doc);
        return readBody(xml, cursor, bounds, error);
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
