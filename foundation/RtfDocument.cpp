// What a formatted document holds apart from its RTF form: its plain text
// and whether it has any formatting at all. The RTF reader and writer are
// RtfReader.cpp and RtfWriter.cpp.
#include "foundation/RtfDocument.h"

#include <QRegularExpression>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>

namespace {

// Qt keeps soft line breaks and paragraph separators inside a block's text; both become "\n".
// Image placeholders and the frame marks 0xFDD0 and 0xFDD1 are dropped.
QString blockPlainText(const QTextBlock& block)
{
    QString out;
    for (QChar c : block.text()) {
        if (c == QChar::LineSeparator || c == QChar::ParagraphSeparator) out += u'\n';
        else if (c != QChar::ObjectReplacementCharacter && c.unicode() != 0xFDD0 && c.unicode() != 0xFDD1) out += c;
    }
    return out;
}

// One line per paragraph; a table row is one line with its cells
// separated by tabs, a cell's paragraphs by spaces.
void framePlainText(const QTextFrame* frame, QStringList& lines)
{
    // root is true only for the document's top frame, and only there is a trailing empty paragraph
    // after a table dropped.
    const bool root = frame->parentFrame() == nullptr;
    for (auto it = frame->begin(); !it.atEnd(); ++it) {
        if (const QTextFrame* child = it.currentFrame()) {
            const auto* table = qobject_cast<const QTextTable*>(child);
            // A frame that is not a table adds its lines in place, as if its paragraphs were the
            // parent's.
            if (!table) {
                framePlainText(child, lines);
                continue;
            }
            for (int r = 0; r < table->rows(); ++r) {
                QStringList fields;
                for (int c = 0; c < table->columns(); ++c) {
                    const QTextTableCell cell = table->cellAt(r, c);
                    // For a cell spanning columns, cellAt returns the same cell for each column it
                    // covers; only its first column adds a field, so a span of three gives one
                    // field.
                    if (cell.column() != c) continue;
                    QStringList inCell;
                    // A cell merged down from a row above still adds a field, an empty one, so
                    // later cells keep their tab positions. Example: a 2x2 table with its left
                    // cells merged, A and B on top and D bottom right, gives "A\tB" and "\tD".
                    if (cell.row() == r)
                        for (auto ci = cell.begin(); !ci.atEnd(); ++ci) {
                            if (ci.currentFrame()) framePlainText(ci.currentFrame(), inCell);
                            else inCell.append(blockPlainText(ci.currentBlock()));
                        }
                    fields.append(inCell.join(u' '));
                }
                lines.append(fields.join(u'\t'));
            }
            continue;
        }
        const QTextBlock block = it.currentBlock();
        // length() counts the block's terminator, so 1 means an empty paragraph.
        if (block.length() <= 1) {
            // The empty paragraphs a document keeps around a table by itself.
            auto next = it;
            ++next;
            // beforeTable is the frame's first paragraph, empty and directly followed by a table;
            // afterTable is the root's last paragraph, empty and right after a table. Dropping
            // both makes a document that is only a table yield just its rows.
            const bool beforeTable = block == frame->firstCursorPosition().block() && !next.atEnd()
                                     && qobject_cast<const QTextTable*>(next.currentFrame());
            const bool afterTable = root && next.atEnd() && block.previous().isValid()
                                    && QTextCursor(block.previous()).currentTable();
            if (beforeTable || afterTable) continue;
        }
        lines.append(blockPlainText(block));
    }
}

} // namespace

// Lines are joined without a trailing "\n"; an empty document has one empty block and gives an
// empty string.
QString DocumentPlainText(const QTextDocument& doc)
{
    QStringList lines;
    framePlainText(doc.rootFrame(), lines);
    return lines.join(u'\n');
}

bool DocumentHasFormatting(const QTextDocument& doc)
{
    // Any child frame of the root, whether a table or not, counts as formatting.
    if (doc.rootFrame()->childFrames().size() > 0) return true;
    static const int charProps[] = {QTextFormat::FontWeight, QTextFormat::FontItalic, QTextFormat::FontUnderline,
                                    QTextFormat::TextUnderlineStyle, QTextFormat::FontStrikeOut,
                                    QTextFormat::ForegroundBrush, QTextFormat::BackgroundBrush,
                                    QTextFormat::FontFamilies, QTextFormat::FontFamily, QTextFormat::FontPointSize,
                                    QTextFormat::IsAnchor, QTextFormat::TextVerticalAlignment};
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        if (b.textList()) return true;
        const QTextBlockFormat bf = b.blockFormat();
        // Only the horizontal part counts; left, leading and absolute read as no alignment, so a
        // block explicitly set to left is still plain.
        const Qt::Alignment a = bf.alignment() & Qt::AlignHorizontal_Mask;
        if (bf.hasProperty(QTextFormat::BlockAlignment) && a != Qt::AlignLeft && a != Qt::AlignLeading
            && a != Qt::AlignAbsolute)
            return true;
        // Positive side margins count, and so does any first-line indent, negative ones included;
        // top and bottom margins are not looked at.
        if (bf.leftMargin() > 0 || bf.textIndent() != 0 || bf.rightMargin() > 0) return true;
        if (bf.hasProperty(QTextFormat::BlockTrailingHorizontalRulerWidth)) return true;
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat f = it.fragment().charFormat();
            if (f.isImageFormat()) return true;
            for (int p : charProps) {
                // FontFamilies, FontFamily and FontPointSize have no default case below, so merely
                // being set counts.
                if (!f.hasProperty(p)) continue;
                // A property set back to its default is no formatting.
                if (p == QTextFormat::FontWeight && f.fontWeight() == QFont::Normal) continue;
                if ((p == QTextFormat::FontItalic || p == QTextFormat::FontStrikeOut || p == QTextFormat::IsAnchor)
                    && !f.boolProperty(p))
                    continue;
                if (p == QTextFormat::FontUnderline && !f.fontUnderline()) continue;
                if (p == QTextFormat::TextUnderlineStyle && f.underlineStyle() == QTextCharFormat::NoUnderline)
                    continue;
                if (p == QTextFormat::TextVerticalAlignment && f.verticalAlignment() == QTextCharFormat::AlignNormal)
                    continue;
                if ((p == QTextFormat::ForegroundBrush || p == QTextFormat::BackgroundBrush)
                    && f.brushProperty(p).style() == Qt::NoBrush)
                    continue;
                return true;
            }
        }
    }
    return false;
}

QString RtfToHtml(const QString& rtf)
{
    // Text that is not RTF gives an empty string without a document being built.
    if (!IsRtfText(rtf))
        return QString();
    QTextDocument doc;
    RtfToDocument(rtf, doc);
    // toHtml names each picture by its resource name rtfpict:N, which only this document can
    // resolve.
    QString html = doc.toHtml();
    // The reader's pictures are resources of the document only; a page
    // elsewhere needs their bytes in place.
    static const QRegularExpression picture(QStringLiteral("src=\"(rtfpict:\\d+)\""));
    QString out;
    qsizetype from = 0;
    for (auto it = picture.globalMatch(html); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QByteArray bytes = doc.resource(QTextDocument::ImageResource, QUrl(m.captured(1))).toByteArray();
        // The type is picked from the picture's leading bytes, with GIF for anything not
        // recognised.
        const char* type = bytes.startsWith("\x89PNG") ? "image/png"
            : bytes.startsWith("\xff\xd8")             ? "image/jpeg"
            : bytes.startsWith("BM")                     ? "image/bmp"
                                                         : "image/gif";
        // Copies the HTML between the previous match and this one, then writes the src attribute
        // with the picture's bytes inline.
        out += QStringView(html).mid(from, m.capturedStart() - from);
        out += QStringLiteral("src=\"data:") + QLatin1String(type) + QStringLiteral(";base64,")
            + QString::fromLatin1(bytes.toBase64()) + QLatin1Char('"');
        from = m.capturedEnd();
    }
    // The rest of the page after the last picture, or the whole page when it has none.
    out += QStringView(html).mid(from);
    return out;
}

