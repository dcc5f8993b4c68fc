// Writing a QTextDocument as RTF that word processors open: 7-bit text with
// \uN for the rest, fonts and colours tables, lists with a list table and a
// plain-text fallback, pictures as PNG or JPEG, tables as \trowd rows.
#include "foundation/RtfDocument.h"

#include "foundation/DelphiFormat.h"

#include <QBuffer>
#include <QColor>
#include <QHash>
#include <QImage>
#include <QImageReader>
#include <QList>
#include <QMap>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextList>
#include <QTextTable>
#include <QUrl>
#include <QVariant>

#include <algorithm>

namespace {

// ---------------------------------------------------------------- writer

void appendEscaped(QString& out, QStringView text)
{
    // Each UTF-16 unit is handled on its own. RTF's three special characters get a backslash, tab,
    // line separator and no-break space become control words, and the cases are tested in order.
    // The tab test must come before the "c < 32" test, or tabs would be dropped along with the
    // other control characters.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c == '\\' || c == '{' || c == '}') {
            out += u'\\';
            out += QChar(c);
        } else if (c == '\t') {
            out += QLatin1String("\\tab ");
        } else if (c == QChar::LineSeparator) {
            out += QLatin1String("\\line ");
        } else if (c == 0xA0) {
            out += QLatin1String("\\~");
        } else if (c == QChar::ParagraphSeparator || c == QChar::ObjectReplacementCharacter || c == 0xFDD0
                   || c == 0xFDD1 || (c < 32)) {
            // Paragraph separators, object replacement characters, 0xFDD0, 0xFDD1 and the
            // remaining control characters are dropped. Paragraph breaks are written by writeBlock
            // and pictures by writePicture, not here.
            continue;
        } else if (c < 128) {
            out += QChar(c);
        } else {
            // \uN with the Windows-1252 byte as the fallback for old readers.
            out += QLatin1String("\\u");
            out += QString::number(qint16(c));
            const QByteArray b = StringToWin1252(QString(QChar(c)), '?');
            if (b.size() == 1 && uchar(b[0]) >= 128)
                out += QStringLiteral("\\'%1").arg(uchar(b[0]), 2, 16, QLatin1Char('0'));
            else
                out += u'?';
        }
    }
}

// The body is rendered first, and rendering it fills the font, colour and list tables. write()
// then emits those tables in the header ahead of the body. DocumentToRtf builds a fresh writer for
// each document.
class RtfWriter {
public:
    explicit RtfWriter(const QTextDocument& doc) : m_doc(doc) {}
    QString write();

private:
    // The position in m_fonts is the \fN number. Index 0 is the document's default family, put
    // there by write() before the body is rendered, which is why \deff0 and \f0 refer to it.
    int fontIndex(const QString& family)
    {
        const qsizetype i = m_fonts.indexOf(family);
        if (i >= 0) return int(i);
        m_fonts.append(family);
        return int(m_fonts.size() - 1);
    }
    // Alpha is masked off, so colours that differ only in transparency share one entry. The
    // returned index is one-based because \colortbl starts with an empty entry. For example, the
    // first colour added returns 1.
    int colorIndex(const QColor& c)
    {
        const QRgb rgb = c.rgb() & 0xffffff;
        const qsizetype i = m_colors.indexOf(rgb);
        if (i >= 0) return int(i) + 1;
        m_colors.append(rgb);
        return int(m_colors.size());
    }
    QString charProps(const QTextCharFormat& f);
    void writePicture(QString& out, const QTextImageFormat& f);
    // end: "\\par", or "\\cell" for a cell's last paragraph.
    void writeBlock(QString& body, const QTextBlock& block, bool inTable = false,
                    QLatin1String end = QLatin1String("\\par"));
    void writeFrame(QString& body, const QTextFrame* frame);
    void writeTable(QString& body, const QTextTable* table);

    const QTextDocument& m_doc;
    QStringList m_fonts;
    QList<QRgb> m_colors;
    // Lists in the order they are first met. Position i becomes \ls(i+1) in the body and
    // \listid(i+1) in the list table.
    QList<QTextList*> m_lists;
    // Maps each list to its position in m_lists, so every block of one list shares one \ls number.
    QHash<QTextList*, int> m_listNumbers;
    QString m_defaultFamily;
    // Half-points, RTF's font size unit; 24 is 12 pt. write() replaces it with the document's
    // default size when that size is known.
    int m_defaultHalfPoints = 24;
};

// Only properties that differ from the document defaults are emitted, so plain runs get no group.
// When anything is written, a trailing space ends the last control word so it cannot run into the
// text that follows.
QString RtfWriter::charProps(const QTextCharFormat& f)
{
    QString s;
    // The first entry of the family list wins. The single FontFamily property is the fallback.
    const QStringList families = f.fontFamilies().toStringList();
    const QString family = !families.isEmpty() ? families.first()
                           : f.hasProperty(QTextFormat::FontFamily) ? f.stringProperty(QTextFormat::FontFamily)
                                                                    : QString();
    if (!family.isEmpty() && family != m_defaultFamily) s += QStringLiteral("\\f%1").arg(fontIndex(family));
    if (f.hasProperty(QTextFormat::FontPointSize)) {
        // Point size doubled and rounded to half-points: 10.5 pt gives \fs21.
        const int hp = qRound(f.fontPointSize() * 2);
        if (hp > 0 && hp != m_defaultHalfPoints) s += QStringLiteral("\\fs%1").arg(hp);
    }
    // DemiBold and every heavier weight are written as plain bold.
    if (f.fontWeight() >= QFont::DemiBold) s += QLatin1String("\\b");
    if (f.fontItalic()) s += QLatin1String("\\i");
    if (f.fontUnderline()) s += QLatin1String("\\ul");
    if (f.fontStrikeOut()) s += QLatin1String("\\strike");
    if (f.verticalAlignment() == QTextCharFormat::AlignSuperScript) s += QLatin1String("\\super");
    else if (f.verticalAlignment() == QTextCharFormat::AlignSubScript) s += QLatin1String("\\sub");
    // Only explicitly set brushes count. A visible brush's colour is added to the colour table on
    // first use.
    if (f.hasProperty(QTextFormat::ForegroundBrush) && f.foreground().style() != Qt::NoBrush)
        s += QStringLiteral("\\cf%1").arg(colorIndex(f.foreground().color()));
    if (f.hasProperty(QTextFormat::BackgroundBrush) && f.background().style() != Qt::NoBrush)
        s += QStringLiteral("\\highlight%1").arg(colorIndex(f.background().color()));
    if (!s.isEmpty()) s += u' ';
    return s;
}

// Byte-array resources that start with a PNG or JPEG signature are embedded as they are. Other
// byte arrays, and QImage or QPixmap resources, are re-encoded as PNG. The natural pixel size goes
// into \picw and \pich.
void RtfWriter::writePicture(QString& out, const QTextImageFormat& f)
{
    const QVariant res = m_doc.resource(QTextDocument::ImageResource, QUrl(f.name()));
    QByteArray bytes;
    QSize natural;
    bool jpeg = false;
    if (res.typeId() == QMetaType::QByteArray) {
        bytes = res.toByteArray();
        jpeg = bytes.startsWith("\xff\xd8");
        if (!bytes.startsWith("\x89PNG") && !jpeg) {
            // Any other picture file: as PNG.
            QImage img = QImage::fromData(bytes);
            bytes.clear();
            if (!img.isNull()) {
                QBuffer b(&bytes);
                b.open(QIODevice::WriteOnly);
                img.save(&b, "PNG");
            }
        }
        QBuffer b(&bytes);
        natural = QImageReader(&b).size();
    } else {
        QImage img = res.value<QImage>();
        if (img.isNull()) img = QImage(res.value<QPixmap>().toImage());
        if (!img.isNull()) {
            natural = img.size();
            QBuffer b(&bytes);
            b.open(QIODevice::WriteOnly);
            img.save(&b, "PNG");
        }
    }
    // An undecodable or missing image writes nothing, so its object character leaves no trace in
    // the output.
    if (bytes.isEmpty() || !natural.isValid()) return;
    // An explicit width or height in the format overrides the natural size. Goal sizes are in
    // twips at 15 per unit: a 200-wide image gets \picwgoal3000.
    const double w = f.width() > 0 ? f.width() : natural.width();
    const double h = f.height() > 0 ? f.height() : natural.height();
    out += QStringLiteral("{\\pict%1\\picw%2\\pich%3\\picwgoal%4\\pichgoal%5\n")
               .arg(jpeg ? QLatin1String("\\jpegblip") : QLatin1String("\\pngblip"))
               .arg(natural.width())
               .arg(natural.height())
               .arg(qRound(w * 15))
               .arg(qRound(h * 15));
    // The hex dump is split into lines of 128 characters, which is 64 bytes per line.
    const QByteArray hex = bytes.toHex();
    for (qsizetype i = 0; i < hex.size(); i += 128) {
        out += QLatin1String(hex.mid(i, 128));
        out += u'\n';
    }
    out += u'}';
}

// Maps numbered list styles to RTF number formats. Every other style, bullets included, shares the
// last code.
QString listLevelText(QTextListFormat::Style style)
{
    switch (style) {
    case QTextListFormat::ListDecimal: return QStringLiteral("\\levelnfc0\\levelnfcn0");
    case QTextListFormat::ListUpperRoman: return QStringLiteral("\\levelnfc1\\levelnfcn1");
    case QTextListFormat::ListLowerRoman: return QStringLiteral("\\levelnfc2\\levelnfcn2");
    case QTextListFormat::ListUpperAlpha: return QStringLiteral("\\levelnfc3\\levelnfcn3");
    case QTextListFormat::ListLowerAlpha: return QStringLiteral("\\levelnfc4\\levelnfcn4");
    default: return QStringLiteral("\\levelnfc23\\levelnfcn23");
    }
}

bool isBullet(QTextListFormat::Style s)
{
    return s == QTextListFormat::ListDisc || s == QTextListFormat::ListCircle || s == QTextListFormat::ListSquare;
}

// Every paragraph opens with \pard, which resets paragraph properties so indents and borders from
// the previous paragraph do not carry over.
void RtfWriter::writeBlock(QString& body, const QTextBlock& block, bool inTable, QLatin1String end)
{
    const QTextBlockFormat bf = block.blockFormat();
    body += QLatin1String("\\pard");
    if (inTable) body += QLatin1String("\\intbl");
    const Qt::Alignment a = bf.alignment() & Qt::AlignHorizontal_Mask;
    // Centre wins first. Right or trailing counts only when left is not also set. Justify is
    // checked last.
    if (a.testFlag(Qt::AlignHCenter)) body += QLatin1String("\\qc");
    else if ((a.testFlag(Qt::AlignRight) || a.testFlag(Qt::AlignTrailing)) && !a.testFlag(Qt::AlignLeft))
        body += QLatin1String("\\qr");
    else if (a.testFlag(Qt::AlignJustify)) body += QLatin1String("\\qj");
    QTextList* list = block.textList();
    if (list) {
        // A list seen for the first time gets the next index. The first list becomes \ls1, the
        // second \ls2.
        auto found = m_listNumbers.constFind(list);
        qsizetype ls = found == m_listNumbers.cend() ? -1 : *found;
        if (ls < 0) {
            m_lists.append(list);
            ls = m_lists.size() - 1;
            m_listNumbers.insert(list, int(ls));
        }
        // The marker as plain text for readers without list tables.
        const QTextListFormat::Style style = list->format().style();
        body += QLatin1String("{\\listtext ");
        if (isBullet(style))
            body += QLatin1String("\\u8226\\'95");
        else
            appendEscaped(body, list->itemText(block));
        body += QLatin1String("\\tab}");
        // Indent 1 to 9 maps to level 0 to 8, and an indent of 0 also gives level 0. Level 1 gets
        // \li1440 with a 360-twip hanging first line, matching the list table written by write().
        const int level = qBound(0, list->format().indent() - 1, 8);
        body += QStringLiteral("\\fi-360\\li%1\\ls%2\\ilvl%3").arg(720 * (level + 1)).arg(ls + 1).arg(level);
    } else {
        // Outside lists, Qt's margins are converted to twips at 15 per unit: a 20-unit left margin
        // gives \li300.
        if (bf.leftMargin() > 0) body += QStringLiteral("\\li%1").arg(qRound(bf.leftMargin() * 15));
        if (bf.textIndent() != 0) body += QStringLiteral("\\fi%1").arg(qRound(bf.textIndent() * 15));
    }
    if (bf.rightMargin() > 0) body += QStringLiteral("\\ri%1").arg(qRound(bf.rightMargin() * 15));
    if (bf.topMargin() > 0) body += QStringLiteral("\\sb%1").arg(qRound(bf.topMargin() * 15));
    if (bf.bottomMargin() > 0) body += QStringLiteral("\\sa%1").arg(qRound(bf.bottomMargin() * 15));
    // A horizontal line: word processors draw it as the bottom border of an
    // empty paragraph.
    if (bf.hasProperty(QTextFormat::BlockTrailingHorizontalRulerWidth))
        body += QLatin1String("\\brdrb\\brdrs\\brdrw10\\brsp20");
    body += u' ';
    // Runs are written fragment by fragment. Adjacent images with the same format can share one
    // fragment, so one picture is written for each object replacement character it holds.
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment frag = it.fragment();
        if (!frag.isValid()) continue;
        const QTextCharFormat f = frag.charFormat();
        if (f.isImageFormat()) {
            const QTextImageFormat img = f.toImageFormat();
            for (QChar ch : frag.text())
                if (ch == QChar::ObjectReplacementCharacter) writePicture(body, img);
            continue;
        }
        const QString props = charProps(f);
        const QString href = f.isAnchor() ? f.anchorHref() : QString();
        // A link becomes a HYPERLINK field. Quotes are removed from the target because a quote
        // would end the field's instruction string early. The run's formatting is applied inside
        // \fldrslt.
        if (!href.isEmpty()) {
            QString target = href;
            target.remove(u'"');
            body += QLatin1String("{\\field{\\*\\fldinst{HYPERLINK \"");
            appendEscaped(body, target);
            body += QLatin1String("\"}}{\\fldrslt{");
            body += props;
            appendEscaped(body, frag.text());
            body += QLatin1String("}}}");
        } else if (props.isEmpty()) {
            appendEscaped(body, frag.text());
        } else {
            body += u'{';
            body += props;
            appendEscaped(body, frag.text());
            body += u'}';
        }
    }
    // The terminator comes from the caller: \par normally, or \cell for the last paragraph of a
    // table cell.
    body += end;
    body += u'\n';
}

// The paragraphs of a cell in order, those of tables inside it included
// (RTF readers know tables in tables poorly: their cells become paragraphs).
void cellBlocks(const QTextFrame* frame, QList<QTextBlock>& out)
{
    // Recurses depth first, so paragraphs keep document order across nested frames and tables.
    for (auto it = frame->begin(); !it.atEnd(); ++it) {
        if (const QTextFrame* child = it.currentFrame()) {
            if (const auto* table = qobject_cast<const QTextTable*>(child)) {
                for (int r = 0; r < table->rows(); ++r)
                    for (int c = 0; c < table->columns(); ++c) {
                        const QTextTableCell cell = table->cellAt(r, c);
                        // Grid positions covered by a spanned cell return that cell again.
                        // Skipping them keeps each cell's content from being listed more than
                        // once.
                        if (cell.row() != r || cell.column() != c) continue;
                        for (auto ci = cell.begin(); !ci.atEnd(); ++ci) {
                            if (ci.currentFrame()) cellBlocks(ci.currentFrame(), out);
                            else out.append(ci.currentBlock());
                        }
                    }
            } else {
                cellBlocks(child, out);
            }
        } else {
            out.append(it.currentBlock());
        }
    }
}

bool isTableFrame(const QTextFrame* f)
{
    return qobject_cast<const QTextTable*>(f) != nullptr;
}

// Walks the frame's children in order. Tables are handed to writeTable, other subframes are
// flattened recursively, and plain blocks become paragraphs.
void RtfWriter::writeFrame(QString& body, const QTextFrame* frame)
{
    for (auto it = frame->begin(); !it.atEnd(); ++it) {
        if (const QTextFrame* child = it.currentFrame()) {
            if (const auto* table = qobject_cast<const QTextTable*>(child)) writeTable(body, table);
            else writeFrame(body, child);
            continue;
        }
        const QTextBlock block = it.currentBlock();
        // The empty paragraph a document keeps in front of a table at its
        // start is no paragraph of the text.
        auto next = it;
        ++next;
        // The empty paragraph in front of a leading table is skipped only when it is the frame's
        // first block, holds just its terminator (length 1), and is followed directly by a table
        // frame.
        if (block == frame->firstCursorPosition().block() && block.length() <= 1 && !next.atEnd()
            && isTableFrame(next.currentFrame()))
            continue;
        writeBlock(body, block);
    }
}

// Column widths in twips; those the table leaves open share what a page
// with 1-inch margins has.
QList<int> columnTwips(const QTextTable* table)
{
    // 9360 twips is 6.5 inches: a letter-width page minus two 1-inch margins. Percentage widths
    // are taken of this value.
    constexpr int pageTwips = 9360;
    const int columns = table->columns();
    const QList<QTextLength> constraints = table->format().columnWidthConstraints();
    QList<int> twips(columns, 0);
    qint64 used = 0;
    int open = 0;
    for (int c = 0; c < columns; ++c) {
        const QTextLength l = c < constraints.size() ? constraints[c] : QTextLength();
        double t = 0;
        if (l.type() == QTextLength::FixedLength) t = l.rawValue() * 15;
        else if (l.type() == QTextLength::PercentageLength) t = l.rawValue() * pageTwips / 100;
        // Fixed widths are multiplied by 15 and percentages are taken of the page width, then both
        // are clamped to kRtfMaxCellEdge. Columns with no usable constraint stay 0 and count as
        // open.
        twips[c] = qRound(qBound(0.0, t, double(kRtfMaxCellEdge)));
        if (twips[c] > 0) used += twips[c];
        else ++open;
    }
    // Open columns split what remains, with at least 360 twips each. For example, one fixed
    // 100-unit column (1500 twips) and two open columns give (9360 - 1500) / 2 = 3930 each.
    const int share = open ? int(qMax<qint64>(360, (pageTwips - used) / open)) : 0;
    // A column narrower than the reader's edge tolerance (20 twips) would
    // read back as no column at all.
    constexpr int narrowest = 45;
    qint64 total = 0;
    for (int& t : twips) {
        t = t <= 0 ? share : qMax(t, narrowest);
        total += t;
    }
    // A table wider than the reader takes is narrowed: past that edge its
    // columns would all end at the same place.
    const qint64 least = qint64(narrowest) * columns;
    // Each column keeps 45 twips, and the part above that is scaled in proportion so the total
    // fits the limit. Integer division truncates, so the total never ends up above the limit.
    if (total > kRtfMaxCellEdge && kRtfMaxCellEdge > least)
        for (int& t : twips)
            t = narrowest + int((t - narrowest) * (kRtfMaxCellEdge - least) / (total - least));
    return twips;
}

// Each row writes its cell definitions (\trowd … \cellx) first, then the cells' paragraphs in the
// same order, then \row. Readers pair definitions with cell contents by position.
void RtfWriter::writeTable(QString& body, const QTextTable* table)
{
    const QTextTableFormat tf = table->format();
    const QList<int> widths = columnTwips(table);
    const bool borders = tf.border() > 0 && tf.borderStyle() != QTextFrameFormat::BorderStyle_None;
    // The border width is converted to twips and kept between 1 and 75.
    const QString border = QStringLiteral("\\brdrs\\brdrw%1").arg(qBound(1, qRound(tf.border() * 15), 75));
    const int gap = qRound(tf.cellPadding() * 15);
    const Qt::Alignment align = tf.alignment() & Qt::AlignHorizontal_Mask;
    for (int r = 0; r < table->rows(); ++r) {
        body += QStringLiteral("\\trowd\\trgaph%1\\trleft0").arg(gap);
        if (align.testFlag(Qt::AlignHCenter)) body += QLatin1String("\\trqc");
        else if (align.testFlag(Qt::AlignRight)) body += QLatin1String("\\trqr");
        // The row's cells: one per cell starting in this column, a merge
        // continuation for a cell coming down from a row above.
        QList<QTextTableCell> cells;
        int right = 0;
        // Walks the row by cell, not by column. A cell spanning two columns adds both widths to
        // its right edge and emits one \cellx, because \cellx takes cumulative right edges.
        for (int c = 0; c < table->columns();) {
            const QTextTableCell cell = table->cellAt(r, c);
            const int span = qMax(1, cell.columnSpan());
            for (int k = 0; k < span && c + k < widths.size(); ++k) right += widths[c + k];
            // A vertically merged cell is written as its first part (\clvmgf) in its own row and
            // as a continuation (\clvmrg) in each row it covers.
            if (cell.rowSpan() > 1) body += cell.row() == r ? QLatin1String("\\clvmgf") : QLatin1String("\\clvmrg");
            if (borders)
                for (const char* side : {"t", "l", "b", "r"})
                    body += QLatin1String("\\clbrdr") + QLatin1String(side) + border;
            const QTextTableCellFormat cf = cell.format().toTableCellFormat();
            if (cf.hasProperty(QTextFormat::BackgroundBrush) && cf.background().style() != Qt::NoBrush)
                body += QStringLiteral("\\clcbpat%1").arg(colorIndex(cf.background().color()));
            body += QStringLiteral("\\cellx%1").arg(right);
            cells.append(cell);
            c += span;
        }
        body += u'\n';
        for (const QTextTableCell& cell : cells) {
            // Continuation cells still need their own \cell so the definitions and contents stay
            // paired. Their text was already written in the row where the cell starts.
            if (cell.row() != r) {
                body += QLatin1String("\\pard\\intbl\\cell\n");
                continue;
            }
            QList<QTextBlock> blocks;
            for (auto ci = cell.begin(); !ci.atEnd(); ++ci) {
                if (ci.currentFrame()) cellBlocks(ci.currentFrame(), blocks);
                else blocks.append(ci.currentBlock());
            }
            // Nested frames and tables inside the cell are flattened to paragraphs. Only the last
            // paragraph ends with \cell.
            for (qsizetype i = 0; i < blocks.size(); ++i)
                writeBlock(body, blocks[i], true,
                           i + 1 == blocks.size() ? QLatin1String("\\cell") : QLatin1String("\\par"));
        }
        body += QLatin1String("\\row\n");
    }
}

QString RtfWriter::write()
{
    // The default font is registered before the body is written, so it is always \f0. Its size,
    // when known, replaces the 12 pt default used by charProps.
    const QFont df = m_doc.defaultFont();
    m_defaultFamily = df.family();
    m_fonts.append(m_defaultFamily);
    if (df.pointSizeF() > 0) m_defaultHalfPoints = qRound(df.pointSizeF() * 2);
    QString body;
    // The body goes into its own string first because rendering it fills m_fonts, m_colors and
    // m_lists, which the header must list.
    writeFrame(body, m_doc.rootFrame());

    QString out;
    out += QLatin1String("{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1\n{\\fonttbl");
    for (int i = 0; i < m_fonts.size(); ++i) {
        out += QStringLiteral("{\\f%1\\fnil\\fcharset0 ").arg(i);
        QString name = m_fonts[i];
        // Semicolons end font table entries, so they are removed from names.
        name.remove(u';');
        appendEscaped(out, name);
        out += QLatin1String(";}");
    }
    // The lone semicolon is the empty entry zero, which is why colorIndex counts from 1.
    out += QLatin1String("}\n{\\colortbl;");
    for (QRgb c : m_colors) out += QStringLiteral("\\red%1\\green%2\\blue%3;").arg(qRed(c)).arg(qGreen(c)).arg(qBlue(c));
    out += QLatin1String("}\n");
    if (!m_lists.isEmpty()) {
        out += QLatin1String("{\\*\\listtable");
        for (int i = 0; i < m_lists.size(); ++i) {
            const QTextListFormat lf = m_lists[i]->format();
            // Levels follow the list's indent, clamped to 1 to 9, so every \ilvl that writeBlock
            // emits (at most 8) exists in the table.
            const int levels = qBound(1, lf.indent(), 9);
            out += QLatin1String("{\\list\\listtemplateid") + QString::number(1000 + i);
            for (int l = 0; l < levels; ++l) {
                out += QLatin1String("{\\listlevel") + listLevelText(lf.style())
                       + QLatin1String("\\leveljc0\\leveljcn0\\levelfollow0\\levelstartat1");
                if (isBullet(lf.style()))
                    out += QLatin1String("{\\leveltext\\'01\\u8226\\'95;}{\\levelnumbers;}");
                else
                    out += QStringLiteral("{\\leveltext\\'02\\'%1.;}{\\levelnumbers\\'01;}")
                               .arg(l, 2, 16, QLatin1Char('0'));
                out += QStringLiteral("\\fi-360\\li%1}").arg(720 * (l + 1));
            }
            out += QStringLiteral("\\listid%1}").arg(i + 1);
        }
        out += QLatin1String("}\n{\\*\\listoverridetable");
        for (int i = 0; i < m_lists.size(); ++i)
            out += QStringLiteral("{\\listoverride\\listid%1\\listoverridecount0\\ls%1}").arg(i + 1);
        out += QLatin1String("}\n");
    }
    // Sets the default font and size before the first paragraph, so runs without \fN or \fs
    // inherit them.
    out += QStringLiteral("\\f0\\fs%1\n").arg(m_defaultHalfPoints);
    out.reserve(out.size() + body.size() + 1);
    out += body;
    out += QLatin1String("}");
    return out;
}

} // namespace

// Builds a new writer for each call, so no tables carry over between documents.
QString DocumentToRtf(const QTextDocument& doc)
{
    return RtfWriter(doc).write();
}
