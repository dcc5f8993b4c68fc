// Reading RTF into a QTextDocument: fonts and 8-bit text, character and
// paragraph formatting, lists, tables, links and pictures. The input is
// untrusted; see RtfDocument.h for what is kept and what is refused.
#include "foundation/RtfDocument.h"

#include "foundation/DelphiFormat.h"

#include <QBuffer>
#include <QColor>
#include <QHash>
#include <QImage>
#include <QImageReader>
#include <QList>
#include <QMap>
#include <QSet>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QPointer>
#include <QTextList>
#include <QTextTable>
#include <QUrl>
#include <QVariant>

#include <iconv.h>

#include <cctype>
#include <cerrno>
#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

namespace {

// ---------------------------------------------------------------- 8-bit text

// The Windows code page of a font's \fcharset (0 when it has none of its own).
int codePageOfCharset(int charset)
{
    switch (charset) {
    case 0: return 1252;
    case 128: return 932;
    case 129: return 949;
    case 134: return 936;
    case 136: return 950;
    case 161: return 1253;
    case 162: return 1254;
    case 163: return 1258;
    case 177: return 1255;
    case 178: return 1256;
    case 186: return 1257;
    case 204: return 1251;
    case 222: return 874;
    case 238: return 1250;
    default: return 0;
    }
}

QString decodeBytes(const QByteArray& bytes, int codePage)
{
    if (bytes.isEmpty()) return QString();
    if (codePage == 65001) return QString::fromUtf8(bytes);
    if (codePage == 1252 || codePage <= 0) return Win1252ToString(bytes);
    const QByteArray name = codePage == 950 ? QByteArrayLiteral("BIG5") : "CP" + QByteArray::number(codePage);
    iconv_t cd = iconv_open("UTF-16LE", name.constData());
    if (cd == iconv_t(-1)) return Win1252ToString(bytes);
    QByteArray out(bytes.size() * 4 + 8, Qt::Uninitialized);
    QByteArray in = bytes;
    char* inPtr = in.data();
    size_t inLeft = size_t(in.size());
    char* outPtr = out.data();
    size_t outLeft = size_t(out.size());
    while (inLeft > 0) {
        if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != size_t(-1)) break;
        if (errno == E2BIG) break;
        // A byte the code page does not know: "?" and on.
        ++inPtr;
        --inLeft;
        if (outLeft < 2) break;
        *outPtr++ = '?';
        *outPtr++ = 0;
        outLeft -= 2;
    }
    iconv_close(cd);
    const qsizetype written = out.size() - qsizetype(outLeft);
    return QString(reinterpret_cast<const QChar*>(out.constData()), written / 2);
}

// ---------------------------------------------------------------- reader

enum class Dest {
    Text,        // visible text
    Skip,        // ignored with everything inside
    FontTable,
    ColorTable,
    Picture,
    FieldInst,
    ListTable,
    List,
    ListLevel,
    ListOverrideTable,
    ListOverride,
    ParaNumbering, // \pn: the older paragraph numbering
};

struct CharState {
    bool bold = false, italic = false, underline = false, strike = false;
    int font = -1;     // number in the font table
    int halfPoints = 24;
    int color = 0;     // index in the colour table, 0 = automatic
    int background = 0;
    int valign = 0;    // 1 superscript, 2 subscript
    int link = -1;     // index of the field whose result this is
    bool operator==(const CharState&) const = default;
};

struct ParaState {
    int align = 0; // 0 left, 1 centre, 2 right, 3 justify
    int left = 0, right = 0, first = 0, before = 0, after = 0; // twips
    int listOverride = 0; // \ls
    int level = 0;        // \ilvl
    int numbering = 0;    // \pn: 0 none, else a QTextListFormat::Style
    int numberingLevel = 0;
    bool rule = false; // \brdrb: an empty paragraph with it is a horizontal line
    bool inTable = false; // \intbl: the paragraph belongs to a table cell
};

// A table row as \trowd ... \cellx describes it (twips).
struct CellDef {
    int right = 0;       // \cellx: the cell's right edge
    bool borders = false;
    int background = 0;  // \clcbpat: colour table index
    int vmerge = 0;      // 1 \clvmgf (first of a vertical merge), 2 \clvmrg (merged with the cell above)
    int hmerge = 0;      // 1 \clmgf, 2 \clmrg (merged with the cell to the left)
};

struct RowDef {
    int left = 0; // \trleft
    int gap = 0;  // \trgaph: half the space between cells
    int align = 0; // 0 left, 1 centre, 2 right
    bool borders = false;
    std::vector<CellDef> cells;
};

struct State {
    Dest dest = Dest::Text;
    CharState ch;
    ParaState para;
    int uc = 1;
    int field = -1; // the field whose instruction or result this group is
};

struct FontEntry {
    QString name;
    int codePage = 0;
};

struct Picture {
    enum Kind { None, Png, Jpeg, Dib, Other } kind = None;
    QByteArray hex; // hex digits as they came
    QByteArray binary;
    int width = 0, height = 0, goalWidth = 0, goalHeight = 0, scaleX = 100, scaleY = 100;
};

QTextListFormat::Style styleOfNfc(int nfc)
{
    switch (nfc) {
    case 0: return QTextListFormat::ListDecimal;
    case 1: return QTextListFormat::ListUpperRoman;
    case 2: return QTextListFormat::ListLowerRoman;
    case 3: return QTextListFormat::ListUpperAlpha;
    case 4: return QTextListFormat::ListLowerAlpha;
    default: return QTextListFormat::ListDisc;
    }
}

class RtfReader {
public:
    RtfReader(const QString& text, QTextDocument& doc, const RtfReadBounds& bounds = {})
        : m_text(text), m_doc(doc), m_cursor(&doc), m_bounds(bounds)
    {
    }

    RtfRead read(QString* error);
    int skipped() const { return m_skipped; }

private:
    // Parsing
    void controlWord(const QString& word, bool hasParam, int param);
    void controlSymbol(QChar c);
    void text(QChar c);
    void byteChar(uchar b);
    void groupStart();
    void groupEnd();
    bool skipping() { return m_skipCount > 0 && (--m_skipCount, true); }

    // Output
    void flushBytes();
    void flushRun();
    void endParagraph(bool last);
    QTextCharFormat charFormat(const CharState& c) const;
    void insertPicture(const Picture& p);
    int codePage() const;

    // Tables
    void tableWord(const QString& w, bool hasParam, int param);
    void syncTable();
    void startTable();
    void layoutRow();
    void refineGrid();
    int gridColumn(int cellIndex) const;
    void enterCell();
    void endCell();
    void endRow();
    void mergeTableCells();
    void leaveTable();

    State& st() { return m_stack.back(); }

    const QString& m_text;
    QTextDocument& m_doc;
    QTextCursor m_cursor;
    const RtfReadBounds m_bounds;
    // Paragraphs, runs and pictures made: what the bound counts.
    qsizetype m_pieces = 0;
    void madePiece() { ++m_pieces; }
    bool overPieces() const { return m_bounds.maxPieces >= 0 && m_pieces > m_bounds.maxPieces; }
    // The characters of plain text made, at most the plain text's length:
    // each run's characters, and one for each place between two runs where
    // a paragraph, a cell or a row ended (the plain text holds a line feed,
    // a tab or a space there; the separators after the last run, and the
    // empty lines by a table, it may not hold).
    qsizetype m_chars = 0;
    bool m_separated = false;  // a paragraph, cell or row ended since the last run
    bool overChars() const { return m_bounds.maxChars >= 0 && m_chars > m_bounds.maxChars; }
    // Table cells entered.
    qsizetype m_cells = 0;
    bool overCells() const { return m_bounds.maxCells >= 0 && m_cells > m_bounds.maxCells; }
    std::vector<State> m_stack;

    QMap<int, FontEntry> m_fonts;
    int m_defaultFont = -1;
    int m_ansiCodePage = 1252;
    QList<QColor> m_colors; // index 0 is "automatic"
    int m_red = -1, m_green = -1, m_blue = -1;
    FontEntry m_fontBeingRead;
    int m_fontNumber = -1;
    QHash<int, QList<int>> m_listLevels; // \listid -> \levelnfc of each level
    QHash<int, int> m_overrides;         // \ls -> \listid
    int m_listId = 0, m_overrideLs = 0, m_overrideListId = 0;
    QList<int> m_levels;
    int m_levelNfc = 0;
    QStringList m_fieldInst;
    std::vector<Picture> m_pictures; // one per open \pict group
    int m_pictureCount = 0;
    // A list goes away with its last paragraph (a table taking that
    // paragraph's place): the pointers are guarded.
    std::map<std::pair<int, int>, QPointer<QTextList>> m_lists;

    QString m_run;
    CharState m_runFormat;
    // The formats made so far: a document uses few distinct ones.
    std::vector<std::pair<CharState, QTextCharFormat>> m_formats;
    const QTextCharFormat& cachedFormat(const CharState& c);
    QByteArray m_bytes;
    int m_skipCount = 0;
    int m_skipped = 0;
    bool m_blockHasContent = false;
    bool m_anyParagraph = false;

    RowDef m_rowDef;
    CellDef m_cellDef;
    int m_borderSide = 0; // what the next border style word applies to: 1 a cell, 2 the row
    QTextTable* m_table = nullptr;
    int m_row = 0;
    // Rows the table has, read or made ahead: QTextTable works out its grid
    // again after every change of its cells, so rows are added in doubling
    // batches (a row at a time cost the square of the rows) and the ones
    // left over go when the table ends.
    int m_rowsMade = 0;
    int m_cellIndex = 0;      // the cell of the row that the next content goes to
    bool m_inCell = false;    // the cursor stands in a cell of m_table
    bool m_rowEnded = false;  // \row came: the next cell content opens a new row
    bool m_tableBorders = false;
    int m_gridLeft = 0;                           // the table's left edge
    std::vector<int> m_gridEdges;                 // right edges of the table's columns
    std::vector<std::pair<int, int>> m_rowCells;  // the current row's cells: first column, columns spanned
    // The cells of the rows read so far. They are merged only when the
    // table ends: the grid may still gain columns, and QTextTable inserts
    // columns wrongly beside cells merged down several rows.
    struct RowCell {
        int start = 0, span = 1;
        bool mergeUp = false; // joins the cell above that starts in the same column
    };
    std::vector<std::vector<RowCell>> m_tableRows;
};

// More columns than this are no table anyone wrote; their text goes to the last.
constexpr int kMaxTableColumns = 63;
// The most rows a table is given ahead of its reading: QTextTable removes
// the ones left over a cell at a time, each at a cost of all its cells.
constexpr int kTableRowsAhead = 1024;

int RtfReader::codePage() const
{
    const CharState& c = m_stack.back().ch;
    const int f = c.font >= 0 ? c.font : m_defaultFont;
    auto it = m_fonts.find(f);
    if (it != m_fonts.end() && it->codePage) return it->codePage;
    return m_ansiCodePage;
}

void RtfReader::flushBytes()
{
    if (m_bytes.isEmpty()) return;
    const QString s = decodeBytes(m_bytes, codePage());
    m_bytes.clear();
    for (QChar c : s) text(c);
}

void RtfReader::text(QChar c)
{
    State& s = st();
    if (s.dest == Dest::FontTable) {
        if (c == u';') {
            if (m_fontNumber >= 0) m_fonts.insert(m_fontNumber, {m_fontBeingRead.name.trimmed(), m_fontBeingRead.codePage});
            m_formats.clear();
            m_fontBeingRead = {};
            m_fontNumber = -1;
        } else {
            m_fontBeingRead.name += c;
        }
        return;
    }
    if (s.dest == Dest::ColorTable) {
        if (c == u';') {
            m_colors.append(m_red < 0 && m_green < 0 && m_blue < 0
                                ? QColor()
                                : QColor(qBound(0, m_red, 255), qBound(0, m_green, 255), qBound(0, m_blue, 255)));
            m_red = m_green = m_blue = -1;
            m_formats.clear();
        }
        return;
    }
    if (s.dest == Dest::FieldInst) {
        if (s.field >= 0 && s.field < m_fieldInst.size() && m_fieldInst[s.field].size() < 4096)
            m_fieldInst[s.field] += c;
        return;
    }
    if (s.dest != Dest::Text) return;
    // Control characters and the document's own marks (paragraph separator,
    // object and frame marks) are no text of a paragraph.
    const char16_t u = c.unicode();
    if ((u < 32 && u != '\t') || u == QChar::ParagraphSeparator || u == QChar::ObjectReplacementCharacter
        || u == 0xFDD0 || u == 0xFDD1)
        return;
    if (s.para.inTable != m_inCell || (m_table && !s.para.inTable)) syncTable();
    if (s.ch != m_runFormat) {
        flushRun();
        m_runFormat = s.ch;
    }
    m_run += c;
}

void RtfReader::byteChar(uchar b)
{
    const Dest d = st().dest;
    if (d != Dest::Text && d != Dest::FontTable && d != Dest::FieldInst) return;
    m_bytes.append(char(b));
}

QTextCharFormat RtfReader::charFormat(const CharState& c) const
{
    QTextCharFormat f;
    if (c.bold) f.setFontWeight(QFont::Bold);
    if (c.italic) f.setFontItalic(true);
    if (c.underline) f.setFontUnderline(true);
    if (c.strike) f.setFontStrikeOut(true);
    const int font = c.font >= 0 ? c.font : m_defaultFont;
    auto it = m_fonts.find(font);
    if (it != m_fonts.end() && !it->name.isEmpty()) f.setFontFamilies({it->name});
    if (c.halfPoints > 0) f.setFontPointSize(c.halfPoints / 2.0);
    if (c.color > 0 && c.color < m_colors.size() && m_colors[c.color].isValid()) f.setForeground(m_colors[c.color]);
    if (c.background > 0 && c.background < m_colors.size() && m_colors[c.background].isValid())
        f.setBackground(m_colors[c.background]);
    if (c.valign == 1) f.setVerticalAlignment(QTextCharFormat::AlignSuperScript);
    else if (c.valign == 2) f.setVerticalAlignment(QTextCharFormat::AlignSubScript);
    if (c.link >= 0 && c.link < m_fieldInst.size()) {
        // HYPERLINK "target" with switches such as \l "anchor".
        const QString inst = m_fieldInst[c.link].trimmed();
        if (inst.startsWith(QLatin1String("HYPERLINK"), Qt::CaseInsensitive)) {
            const qsizetype q1 = inst.indexOf(u'"');
            const qsizetype q2 = q1 >= 0 ? inst.indexOf(u'"', q1 + 1) : -1;
            QString target = q2 > q1 ? inst.mid(q1 + 1, q2 - q1 - 1) : inst.mid(9).trimmed().section(u' ', 0, 0);
            if (!target.isEmpty()) {
                f.setAnchor(true);
                f.setAnchorHref(target);
            }
        }
    }
    return f;
}

const QTextCharFormat& RtfReader::cachedFormat(const CharState& c)
{
    for (auto& f : m_formats)
        if (f.first == c) return f.second;
    if (m_formats.size() > 256) m_formats.clear();
    m_formats.emplace_back(c, charFormat(c));
    return m_formats.back().second;
}

void RtfReader::flushRun()
{
    if (m_run.isEmpty()) return;
    m_cursor.insertText(m_run, cachedFormat(m_runFormat));
    madePiece();
    m_chars += m_run.size() + (std::exchange(m_separated, false) && m_chars > 0 ? 1 : 0);
    m_run.clear();
    m_blockHasContent = true;
}

void RtfReader::endParagraph(bool last)
{
    flushBytes();
    flushRun();
    const ParaState& p = st().para;
    QTextBlockFormat bf;
    bf.setAlignment(p.align == 1 ? Qt::AlignHCenter : p.align == 2 ? Qt::AlignRight
                    : p.align == 3 ? Qt::AlignJustify : Qt::AlignLeft);
    // Twips to pixels at 96 dpi.
    if (p.left) bf.setLeftMargin(p.left / 15.0);
    if (p.right) bf.setRightMargin(p.right / 15.0);
    if (p.first) bf.setTextIndent(p.first / 15.0);
    if (p.before) bf.setTopMargin(p.before / 15.0);
    if (p.after) bf.setBottomMargin(p.after / 15.0);
    if (p.rule && !m_blockHasContent)
        bf.setProperty(QTextFormat::BlockTrailingHorizontalRulerWidth,
                       QTextLength(QTextLength::PercentageLength, 100));
    QTextListFormat::Style style = QTextListFormat::ListStyleUndefined;
    int level = 0;
    std::pair<int, int> key;
    if (p.listOverride > 0) {
        level = qBound(0, p.level, 8);
        const QList<int> levels = m_listLevels.value(m_overrides.value(p.listOverride, -1));
        const int nfc = level < levels.size() ? levels[level] : 23;
        if (nfc != 255) style = styleOfNfc(nfc);
        key = {p.listOverride, level};
    } else if (p.numbering != 0) {
        style = QTextListFormat::Style(p.numbering);
        level = qBound(0, p.numberingLevel, 8);
        key = {-p.numbering, level};
    }
    if (style != QTextListFormat::ListStyleUndefined) {
        // A list's own indent replaces the paragraph's.
        bf.setLeftMargin(0);
        bf.setTextIndent(0);
    }
    m_cursor.setBlockFormat(bf);
    if (style != QTextListFormat::ListStyleUndefined) {
        auto it = m_lists.find(key);
        if (it == m_lists.end() || !it->second) {
            QTextListFormat lf;
            lf.setStyle(style);
            lf.setIndent(level + 1);
            m_lists[key] = m_cursor.createList(lf);
        } else {
            it->second->add(m_cursor.block());
        }
    }
    m_anyParagraph = true;
    madePiece();
    m_separated = true;
    if (!last) {
        m_cursor.insertBlock(QTextBlockFormat(), cachedFormat(st().ch));
        m_blockHasContent = false;
    }
}

void RtfReader::insertPicture(const Picture& p)
{
    QByteArray bytes = p.binary;
    if (bytes.isEmpty()) bytes = QByteArray::fromHex(p.hex);
    if (bytes.isEmpty()) return;
    madePiece();
    if (p.kind == Picture::Dib) {
        // A packed bitmap: the file header in front makes it a .bmp.
        if (bytes.size() < 40) return;
        const quint32 headerSize = quint32(uchar(bytes[0])) | quint32(uchar(bytes[1])) << 8;
        const quint32 bits = quint32(uchar(bytes[14])) | quint32(uchar(bytes[15])) << 8;
        quint32 colors = quint32(uchar(bytes[32])) | quint32(uchar(bytes[33])) << 8 | quint32(uchar(bytes[34])) << 16;
        if (colors == 0 && bits <= 8) colors = 1u << bits;
        const quint32 offset = 14 + headerSize + colors * 4;
        const quint32 size = quint32(bytes.size()) + 14;
        QByteArray file("BM", 2);
        for (quint32 v : {size, 0u, offset})
            for (int i = 0; i < 4; ++i) file.append(char((v >> (8 * i)) & 0xff));
        bytes = file + bytes;
    } else if (p.kind != Picture::Png && p.kind != Picture::Jpeg) {
        ++m_skipped; // metafiles and others: no reader for them here
        return;
    }
    QBuffer buffer(&bytes);
    QImageReader reader(&buffer);
    const QSize natural = reader.size();
    if (!natural.isValid() || !reader.canRead()) {
        ++m_skipped;
        return;
    }
    flushBytes();
    syncTable();
    flushRun();
    const QString name = QStringLiteral("rtfpict:%1").arg(++m_pictureCount);
    m_doc.addResource(QTextDocument::ImageResource, QUrl(name), bytes);
    QTextImageFormat f;
    f.setName(name);
    // The size the picture is shown at: its goal size in twips when given, scaled.
    double w = p.goalWidth > 0 ? p.goalWidth / 15.0 : natural.width();
    double h = p.goalHeight > 0 ? p.goalHeight / 15.0 : natural.height();
    if (p.scaleX > 0 && p.scaleX != 100) w = w * p.scaleX / 100.0;
    if (p.scaleY > 0 && p.scaleY != 100) h = h * p.scaleY / 100.0;
    if (qRound(w) != natural.width() || qRound(h) != natural.height()) {
        f.setWidth(w);
        f.setHeight(h);
    }
    m_cursor.insertImage(f);
    m_blockHasContent = true;
}

void RtfReader::groupStart()
{
    flushBytes();
    m_skipCount = 0;
    State s = st();
    // A new group inherits everything except the special destinations,
    // whose sub-groups are entries of their own.
    m_stack.push_back(s);
}

void RtfReader::groupEnd()
{
    flushBytes();
    m_skipCount = 0;
    const State closed = st();
    if (closed.dest == Dest::Picture && !m_pictures.empty()) {
        Picture p = std::move(m_pictures.back());
        m_pictures.pop_back();
        // Only the group that opened the picture ends it.
        if (m_stack.size() < 2 || m_stack[m_stack.size() - 2].dest != Dest::Picture) {
            m_stack.pop_back();
            insertPicture(p);
            return;
        }
        m_pictures.push_back(std::move(p));
    }
    if (closed.dest == Dest::FontTable && m_fontNumber >= 0 && m_stack.size() >= 2
        && m_stack[m_stack.size() - 2].dest == Dest::FontTable) {
        // An entry whose name lacks the closing ";".
        if (!m_fontBeingRead.name.trimmed().isEmpty())
            m_fonts.insert(m_fontNumber, {m_fontBeingRead.name.trimmed(), m_fontBeingRead.codePage});
        m_formats.clear();
        m_fontBeingRead = {};
        m_fontNumber = -1;
    }
    if (closed.dest == Dest::ListLevel && m_stack.size() >= 2 && m_stack[m_stack.size() - 2].dest == Dest::List)
        m_levels.append(m_levelNfc);
    if (closed.dest == Dest::List && m_stack.size() >= 2 && m_stack[m_stack.size() - 2].dest == Dest::ListTable) {
        m_listLevels.insert(m_listId, m_levels);
        m_levels.clear();
    }
    if (closed.dest == Dest::ListOverride && m_stack.size() >= 2
        && m_stack[m_stack.size() - 2].dest == Dest::ListOverrideTable)
        m_overrides.insert(m_overrideLs, m_overrideListId);
    if (closed.dest == Dest::ParaNumbering && m_stack.size() >= 2) {
        ParaState& parent = m_stack[m_stack.size() - 2].para;
        parent.numbering = closed.para.numbering;
        parent.numberingLevel = closed.para.numberingLevel;
    }
    if (m_stack.size() > 1) m_stack.pop_back();
}

void RtfReader::controlSymbol(QChar c)
{
    switch (c.unicode()) {
    case '\\': case '{': case '}':
        if (!skipping()) text(c);
        break;
    case '~':
        if (!skipping()) text(QChar(0xA0));
        break;
    case '_':
        if (!skipping()) text(QChar(0x2011));
        break;
    case '\n': case '\r':
        if (!skipping()) endParagraph(false);
        break;
    case '\t':
        if (!skipping()) text(u'\t');
        break;
    default: // \- (optional hyphen), \: and the rest
        skipping();
        break;
    }
}

// Destinations whose content is never visible text.
bool isSkippedDestination(const QString& w)
{
    static const QSet<QString> skipped = {
        QStringLiteral("stylesheet"), QStringLiteral("info"),       QStringLiteral("header"),
        QStringLiteral("headerl"),    QStringLiteral("headerr"),    QStringLiteral("headerf"),
        QStringLiteral("footer"),     QStringLiteral("footerl"),    QStringLiteral("footerr"),
        QStringLiteral("footerf"),    QStringLiteral("pntext"),     QStringLiteral("listtext"),
        QStringLiteral("footnote"),   QStringLiteral("annotation"), QStringLiteral("nonshppict"),
        QStringLiteral("falt"),       QStringLiteral("leveltext"),  QStringLiteral("levelnumbers"),
        QStringLiteral("listname"),   QStringLiteral("objdata"),    QStringLiteral("objclass"),
        QStringLiteral("template"),   QStringLiteral("shpinst"),    QStringLiteral("pnseclvl"),
        QStringLiteral("pntxta"),     QStringLiteral("pntxtb"),     QStringLiteral("revtbl"),
        QStringLiteral("xe"),         QStringLiteral("tc"),         QStringLiteral("author"),
        QStringLiteral("title"),      QStringLiteral("subject"),    QStringLiteral("operator"),
        QStringLiteral("comment"),    QStringLiteral("doccomm"),    QStringLiteral("keywords"),
        QStringLiteral("datafield"),  QStringLiteral("bkmkstart"),  QStringLiteral("bkmkend"),
        QStringLiteral("txe"),        QStringLiteral("rxe"),        QStringLiteral("ftnsep"),
        QStringLiteral("ftnsepc"),    QStringLiteral("aftnsep"),    QStringLiteral("aftnsepc")};
    return skipped.contains(w);
}

void RtfReader::controlWord(const QString& w, bool hasParam, int param)
{
    State& s = st();
    // The control words that make a new group a destination.
    if (w == u"*") return;
    const int on = hasParam ? param : 1;
    if (s.dest == Dest::Skip) return;
    if (w == u"u") {
        flushBytes();
        if (s.dest == Dest::Text || s.dest == Dest::FieldInst || s.dest == Dest::FontTable) {
            const int code = param < 0 ? param + 65536 : param;
            if (code > 0 && code < 65536) text(QChar(char16_t(code)));
        }
        m_skipCount = s.uc;
        return;
    }
    if (skipping()) return;
    if (w == u"uc") { s.uc = qBound(0, param, 8); return; }

    switch (s.dest) {
    case Dest::FontTable:
        if (w == u"f") { flushBytes(); m_fontNumber = param; m_fontBeingRead = {}; }
        else if (w == u"fcharset") m_fontBeingRead.codePage = codePageOfCharset(param);
        else if (w == u"cpg") m_fontBeingRead.codePage = param;
        else if (isSkippedDestination(w) || w == u"panose") s.dest = Dest::Skip;
        return;
    case Dest::ColorTable:
        if (w == u"red") m_red = param;
        else if (w == u"green") m_green = param;
        else if (w == u"blue") m_blue = param;
        return;
    case Dest::Picture: {
        if (m_pictures.empty()) return;
        Picture& p = m_pictures.back();
        if (w == u"pngblip") p.kind = Picture::Png;
        else if (w == u"jpegblip") p.kind = Picture::Jpeg;
        else if (w == u"dibitmap") p.kind = Picture::Dib;
        else if (w == u"wmetafile" || w == u"emfblip" || w == u"macpict" || w == u"wbitmap") p.kind = Picture::Other;
        else if (w == u"picw") p.width = param;
        else if (w == u"pich") p.height = param;
        else if (w == u"picwgoal") p.goalWidth = qBound(0, param, 200000);
        else if (w == u"pichgoal") p.goalHeight = qBound(0, param, 200000);
        else if (w == u"picscalex") p.scaleX = qBound(1, param, 1000);
        else if (w == u"picscaley") p.scaleY = qBound(1, param, 1000);
        else if (w == u"bin") m_skipCount = 0; // handled by the scanner
        else if (w == u"blipuid" || isSkippedDestination(w)) s.dest = Dest::Skip;
        return;
    }
    case Dest::ListTable:
        if (w == u"list") { s.dest = Dest::List; m_levels.clear(); m_listId = 0; }
        return;
    case Dest::List:
        if (w == u"listlevel") { s.dest = Dest::ListLevel; m_levelNfc = 23; }
        else if (w == u"listid") m_listId = param;
        else if (w == u"listname") s.dest = Dest::Skip;
        return;
    case Dest::ListLevel:
        if (w == u"levelnfc" || w == u"levelnfcn") m_levelNfc = param;
        else if (w == u"leveltext" || w == u"levelnumbers") s.dest = Dest::Skip;
        return;
    case Dest::ListOverrideTable:
        if (w == u"listoverride") { s.dest = Dest::ListOverride; m_overrideLs = 0; m_overrideListId = 0; }
        return;
    case Dest::ListOverride:
        if (w == u"listid") m_overrideListId = param;
        else if (w == u"ls") m_overrideLs = param;
        else if (w == u"lfolevel") s.dest = Dest::Skip;
        return;
    case Dest::ParaNumbering:
        if (w == u"pnlvlblt") s.para.numbering = QTextListFormat::ListDisc;
        else if (w == u"pnlvlbody" && s.para.numbering == 0) s.para.numbering = QTextListFormat::ListDecimal;
        else if (w == u"pnlvl") s.para.numberingLevel = param - 1;
        else if (w == u"pndec") s.para.numbering = QTextListFormat::ListDecimal;
        else if (w == u"pnucltr") s.para.numbering = QTextListFormat::ListUpperAlpha;
        else if (w == u"pnlcltr") s.para.numbering = QTextListFormat::ListLowerAlpha;
        else if (w == u"pnucrm") s.para.numbering = QTextListFormat::ListUpperRoman;
        else if (w == u"pnlcrm") s.para.numbering = QTextListFormat::ListLowerRoman;
        else if (w == u"pntxta" || w == u"pntxtb") s.dest = Dest::Skip;
        return;
    case Dest::FieldInst:
        return;
    case Dest::Skip:
    case Dest::Text:
        break;
    }

    // Destinations.
    if (w == u"fonttbl") { s.dest = Dest::FontTable; return; }
    if (w == u"colortbl") { s.dest = Dest::ColorTable; m_colors.clear(); m_red = m_green = m_blue = -1; return; }
    if (w == u"listtable") { s.dest = Dest::ListTable; return; }
    if (w == u"listoverridetable") { s.dest = Dest::ListOverrideTable; return; }
    if (w == u"pn") { s.dest = Dest::ParaNumbering; s.para.numbering = 0; s.para.numberingLevel = 0; return; }
    if (w == u"pict") {
        flushBytes();
        s.dest = Dest::Picture;
        m_pictures.emplace_back();
        return;
    }
    if (w == u"field") {
        if (m_fieldInst.size() < 100000) {
            m_fieldInst.append(QString());
            s.field = int(m_fieldInst.size() - 1);
        }
        return;
    }
    if (w == u"fldinst") { flushBytes(); s.dest = Dest::FieldInst; return; }
    if (w == u"fldrslt") { s.ch.link = s.field; return; }
    if (w == u"object") { ++m_skipped; return; }
    if (isSkippedDestination(w)) { flushBytes(); s.dest = Dest::Skip; return; }

    // Document.
    if (w == u"ansicpg") { m_ansiCodePage = param; return; }
    if (w == u"deff") { m_defaultFont = param; return; }

    // Characters.
    if (w == u"par") { flushBytes(); syncTable(); endParagraph(false); return; }
    if (w == u"cell") {
        flushBytes();
        if (s.para.inTable || m_table) endCell();
        else text(u'\t');
        return;
    }
    if (w == u"row") {
        flushBytes();
        if (m_table) endRow();
        else endParagraph(false);
        return;
    }
    if (w == u"line") { flushBytes(); text(QChar(QChar::LineSeparator)); return; }
    // Cells of tables inside tables: their text stays, separated.
    if (w == u"tab" || w == u"nestcell") { flushBytes(); text(u'\t'); return; }
    struct Named { const char16_t* word; char16_t c; };
    static const Named named[] = {{u"emdash", 0x2014}, {u"endash", 0x2013}, {u"bullet", 0x2022},
                                  {u"lquote", 0x2018}, {u"rquote", 0x2019}, {u"ldblquote", 0x201C},
                                  {u"rdblquote", 0x201D}, {u"emspace", 0x2003}, {u"enspace", 0x2002},
                                  {u"qmspace", 0x2005}};
    for (const Named& n : named)
        if (w == QStringView(n.word)) { flushBytes(); text(QChar(n.c)); return; }

    flushBytes();
    CharState& c = s.ch;
    if (w == u"plain") { const int link = c.link; c = CharState(); c.link = link; }
    else if (w == u"b") c.bold = on != 0;
    else if (w == u"i") c.italic = on != 0;
    else if (w == u"strike" || w == u"striked") c.strike = on != 0;
    else if (w == u"ulnone") c.underline = false;
    else if (w == u"ul" || w == u"uld" || w == u"uldb" || w == u"uldash" || w == u"ulw" || w == u"ulth"
             || w == u"ulwave")
        c.underline = on != 0;
    else if (w == u"f") c.font = param;
    else if (w == u"fs") c.halfPoints = hasParam && param > 0 ? qMin(param, 3276) : 24;
    else if (w == u"cf") c.color = param;
    else if (w == u"highlight" || w == u"cb" || w == u"chcbpat") c.background = param;
    else if (w == u"super") c.valign = 1;
    else if (w == u"sub") c.valign = 2;
    else if (w == u"nosupersub") c.valign = 0;
    // Paragraphs.
    else if (w == u"pard") { s.para = ParaState(); }
    else if (w == u"ql") s.para.align = 0;
    else if (w == u"qc") s.para.align = 1;
    else if (w == u"qr") s.para.align = 2;
    else if (w == u"qj") s.para.align = 3;
    else if (w == u"li") s.para.left = qBound(-31680, param, 31680);
    else if (w == u"ri") s.para.right = qBound(-31680, param, 31680);
    else if (w == u"fi") s.para.first = qBound(-31680, param, 31680);
    else if (w == u"sb") s.para.before = qBound(0, param, 31680);
    else if (w == u"sa") s.para.after = qBound(0, param, 31680);
    else if (w == u"brdrb") s.para.rule = true;
    else if (w == u"ls") s.para.listOverride = param;
    else if (w == u"ilvl") s.para.level = param;
    else if (w == u"intbl") s.para.inTable = true;
    else if (w == u"itap") s.para.inTable = param > 0;
    else tableWord(w, hasParam, param);
}

// ---------------------------------------------------------------- reader: tables
//
// A table is read row by row into a QTextTable. The row definition
// (\trowd ... \cellx) comes before the row's cells; the first row's cell
// edges make the table's columns, and a later cell that covers several of
// them spans them. Paragraphs with \intbl go into the current cell, \cell
// moves on, \row closes the row, and the first paragraph without \intbl
// leaves the table.

void RtfReader::tableWord(const QString& w, bool hasParam, int param)
{
    (void)hasParam;
    static const QSet<QString> borderStyles = {
        QStringLiteral("brdrs"),     QStringLiteral("brdrth"),     QStringLiteral("brdrsh"),
        QStringLiteral("brdrdb"),    QStringLiteral("brdrdot"),    QStringLiteral("brdrdash"),
        QStringLiteral("brdrdashsm"), QStringLiteral("brdrdashd"), QStringLiteral("brdrdashdd"),
        QStringLiteral("brdrhair"),  QStringLiteral("brdrtriple"), QStringLiteral("brdrinset"),
        QStringLiteral("brdroutset"), QStringLiteral("brdrengrave"), QStringLiteral("brdremboss"),
        QStringLiteral("brdrwavy"),  QStringLiteral("brdrframe"),  QStringLiteral("brdrdashdot"),
        QStringLiteral("brdrdashdotdot"), QStringLiteral("brdrthtnsg"), QStringLiteral("brdrtnthsg")};
    if (w == u"trowd") {
        m_rowDef = RowDef();
        m_cellDef = CellDef();
        m_borderSide = 0;
    } else if (w == u"trgaph") m_rowDef.gap = qBound(0, param, 2000);
    else if (w == u"trleft") m_rowDef.left = qBound(-31680, param, 31680);
    else if (w == u"trqc") m_rowDef.align = 1;
    else if (w == u"trqr") m_rowDef.align = 2;
    else if (w == u"trql") m_rowDef.align = 0;
    else if (w == u"clbrdrt" || w == u"clbrdrl" || w == u"clbrdrb" || w == u"clbrdrr") m_borderSide = 1;
    else if (w == u"trbrdrt" || w == u"trbrdrl" || w == u"trbrdrb" || w == u"trbrdrr" || w == u"trbrdrh"
             || w == u"trbrdrv")
        m_borderSide = 2;
    else if (w == u"brdrnone" || w == u"brdrnil" || w == u"brdrtbl") m_borderSide = 0;
    else if (borderStyles.contains(w)) {
        if (m_borderSide == 1) m_cellDef.borders = true;
        else if (m_borderSide == 2) m_rowDef.borders = true;
        m_borderSide = 0;
    } else if (w == u"clcbpat") m_cellDef.background = param;
    else if (w == u"clvmgf") m_cellDef.vmerge = 1;
    else if (w == u"clvmrg") m_cellDef.vmerge = 2;
    else if (w == u"clmgf") m_cellDef.hmerge = 1;
    else if (w == u"clmrg") m_cellDef.hmerge = 2;
    else if (w == u"cellx") {
        m_cellDef.right = qBound(-31680, param, kRtfMaxCellEdge);
        if (m_rowDef.cells.size() < size_t(kMaxTableColumns)) m_rowDef.cells.push_back(m_cellDef);
        m_cellDef = CellDef();
        m_borderSide = 0;
    }
}

// Brings the cursor where the paragraph being read belongs: into the current
// cell, or out of the table.
void RtfReader::syncTable()
{
    const bool want = st().para.inTable;
    if (want && !m_inCell) {
        flushRun();
        enterCell();
    } else if (!want && m_table) {
        flushRun();
        leaveTable();
    }
}

void RtfReader::startTable()
{
    // The empty paragraph the last \par opened is where the table goes;
    // the document keeps a paragraph in front of a table by itself.
    const QTextBlock here = m_cursor.block();
    if (here.length() <= 1 && here.previous().isValid() && !QTextCursor(here.previous()).currentTable()
        && m_cursor.currentFrame() == m_doc.rootFrame())
        m_cursor.deletePreviousChar();
    m_gridEdges.clear();
    m_gridLeft = m_rowDef.left;
    int last = m_rowDef.left;
    QList<QTextLength> widths;
    for (const CellDef& c : m_rowDef.cells) {
        if (c.right <= last) break; // edges that do not grow are no grid
        widths.append(QTextLength(QTextLength::FixedLength, (c.right - last) / 15.0));
        m_gridEdges.push_back(c.right);
        last = c.right;
    }
    QTextTableFormat tf;
    tf.setBorder(0);
    tf.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
    tf.setBorderCollapse(true);
    tf.setCellSpacing(0);
    tf.setCellPadding(m_rowDef.gap / 15.0);
    tf.setAlignment(m_rowDef.align == 1 ? Qt::AlignHCenter : m_rowDef.align == 2 ? Qt::AlignRight : Qt::AlignLeft);
    if (!widths.isEmpty()) tf.setColumnWidthConstraints(widths);
    m_table = m_cursor.insertTable(1, qMax<int>(1, int(m_gridEdges.size())), tf);
    m_row = 0;
    m_rowsMade = 1;
    m_cellIndex = 0;
    m_rowEnded = false;
    m_tableBorders = false;
    layoutRow();
}

// A row whose cells have edges inside the table's columns splits those
// columns (a first row with merged cells gave too coarse a grid): the
// cells of the rows above span both halves.
void RtfReader::refineGrid()
{
    constexpr int tolerance = 20;
    if (m_gridEdges.empty()) return;
    int last = m_rowDef.left;
    for (const CellDef& c : m_rowDef.cells) {
        if (c.right <= last) continue;
        last = c.right;
        if (m_table->columns() >= kMaxTableColumns) return;
        if (c.right <= m_gridLeft + tolerance || c.right >= m_gridEdges.back() - tolerance) continue;
        auto at = std::lower_bound(m_gridEdges.begin(), m_gridEdges.end(), c.right - tolerance);
        if (*at <= c.right + tolerance) continue; // an edge the grid has
        const int split = int(at - m_gridEdges.begin());
        m_gridEdges.insert(at, c.right);
        QTextTableFormat tf = m_table->format();
        QList<QTextLength> widths = tf.columnWidthConstraints();
        m_table->insertColumns(split + 1, 1);
        if (split < widths.size()) {
            const int left = split > 0 ? m_gridEdges[size_t(split - 1)] : m_gridLeft;
            const int right = m_gridEdges[size_t(split + 1)];
            widths[split] = QTextLength(QTextLength::FixedLength, (c.right - left) / 15.0);
            widths.insert(split + 1, QTextLength(QTextLength::FixedLength, (right - c.right) / 15.0));
            tf.setColumnWidthConstraints(widths);
            m_table->setFormat(tf);
        }
        for (auto& row : m_tableRows)
            for (RowCell& cell : row) {
                if (cell.start > split) ++cell.start;
                else if (cell.start + cell.span > split) ++cell.span;
            }
    }
}

// Which columns of the table each cell of the current row definition covers.
void RtfReader::layoutRow()
{
    m_rowCells.clear();
    constexpr int tolerance = 20; // twips: edges this close are the same
    int left = m_rowDef.left;
    int next = 0;
    for (const CellDef& c : m_rowDef.cells) {
        int start = next, span = 1;
        if (!m_gridEdges.empty()) {
            int s = 0;
            while (s < int(m_gridEdges.size()) && m_gridEdges[s] <= left + tolerance) ++s;
            int e = s;
            while (e < int(m_gridEdges.size()) && m_gridEdges[e] < c.right - tolerance) ++e;
            if (s >= next && e < int(m_gridEdges.size())) {
                start = s;
                span = e - s + 1;
            } else if (s < next && !m_rowCells.empty() && next <= int(m_gridEdges.size())
                       && c.right <= m_gridEdges[size_t(next - 1)] + tolerance) {
                // Narrower than the column it lies in: shares the cell before it.
                m_rowCells.push_back(m_rowCells.back());
                left = c.right;
                continue;
            }
        }
        m_rowCells.emplace_back(start, span);
        next = start + span;
        left = c.right;
    }
}

int RtfReader::gridColumn(int cellIndex) const
{
    if (cellIndex < int(m_rowCells.size())) return m_rowCells[size_t(cellIndex)].first;
    const int end = m_rowCells.empty() ? 0 : m_rowCells.back().first + m_rowCells.back().second;
    return end + cellIndex - int(m_rowCells.size());
}

void RtfReader::enterCell()
{
    if (!m_table) {
        startTable();
    } else if (m_rowEnded) {
        refineGrid();
        if (m_row + 1 >= m_rowsMade) {
            const int more = qMin(m_rowsMade, kTableRowsAhead);
            m_table->appendRows(more);
            m_rowsMade += more;
        }
        ++m_row;
        m_cellIndex = 0;
        m_rowEnded = false;
        layoutRow();
    }
    int column = gridColumn(m_cellIndex);
    if (column >= m_table->columns()) {
        if (column < kMaxTableColumns) m_table->appendColumns(column - m_table->columns() + 1);
        else column = m_table->columns() - 1;
    }
    const QTextTableCell cell = m_table->cellAt(m_row, column);
    m_pieces += m_bounds.cellPieces;
    ++m_cells;
    m_cursor = cell.lastCursorPosition();
    // A cell reached again (too many cells in a row) gets a paragraph of its own.
    if (m_cursor.block().length() > 1) m_cursor.insertBlock(QTextBlockFormat(), cachedFormat(st().ch));
    m_inCell = true;
    m_blockHasContent = false;
}

void RtfReader::endCell()
{
    if (!m_inCell) {
        flushRun();
        enterCell();
    }
    endParagraph(true);
    ++m_cellIndex;
    m_inCell = false;
}

void RtfReader::endRow()
{
    if (m_inCell) endCell();
    if (m_rowEnded) return; // a second \row with no cell between
    const int columns = m_table->columns();
    std::vector<RowCell> row;
    for (int k = 0; k < int(m_rowDef.cells.size()); ++k) {
        const CellDef& def = m_rowDef.cells[size_t(k)];
        const int column = gridColumn(k);
        if (column >= columns) break;
        const int span = qMin(k < int(m_rowCells.size()) ? m_rowCells[size_t(k)].second : 1, columns - column);
        if (def.borders) m_tableBorders = true;
        if (def.background > 0 && def.background < m_colors.size() && m_colors[def.background].isValid()) {
            QTextTableCell cell = m_table->cellAt(m_row, column);
            QTextTableCellFormat cf = cell.format().toTableCellFormat();
            cf.setBackground(m_colors[def.background]);
            cell.setFormat(cf);
        }
        // A cell narrower than its column shares the cell before it.
        if (!row.empty() && row.back().start == column) continue;
        if (def.hmerge == 2 && !row.empty() && row.back().start + row.back().span == column) {
            row.back().span += span;
            continue;
        }
        row.push_back({column, span, def.vmerge == 2});
    }
    m_tableRows.push_back(std::move(row));
    if (m_rowDef.borders) m_tableBorders = true;
    if (m_tableBorders && m_table->format().border() == 0) {
        QTextTableFormat tf = m_table->format();
        tf.setBorder(1);
        tf.setBorderBrush(QColor(Qt::black));
        m_table->setFormat(tf);
    }
    m_rowEnded = true;
}

// Merges what the rows asked for: cells spanning columns, and cells joined
// to the cell above them.
void RtfReader::mergeTableCells()
{
    struct Area {
        int row, start, rows, span;
    };
    std::vector<Area> areas;
    // For each column, the area whose bottom cell starts there in the row before.
    std::map<int, size_t> open;
    for (int r = 0; r < int(m_tableRows.size()) && r < m_table->rows(); ++r) {
        std::map<int, size_t> next;
        for (const RowCell& c : m_tableRows[size_t(r)]) {
            auto above = open.find(c.start);
            if (c.mergeUp && above != open.end()) {
                Area& a = areas[above->second];
                ++a.rows;
                a.span = qMax(a.span, c.span);
                next[c.start] = above->second;
            } else {
                areas.push_back({r, c.start, 1, c.span});
                next[c.start] = areas.size() - 1;
            }
        }
        open = std::move(next);
    }
    for (const Area& a : areas)
        if (a.rows > 1 || a.span > 1) m_table->mergeCells(a.row, a.start, a.rows, a.span);
    m_tableRows.clear();
}

void RtfReader::leaveTable()
{
    if (m_rowsMade > m_row + 1) m_table->removeRows(m_row + 1, m_rowsMade - m_row - 1);
    mergeTableCells();
    m_cursor = m_table->lastCursorPosition();
    m_cursor.movePosition(QTextCursor::NextBlock);
    m_table = nullptr;
    m_inCell = false;
    m_rowEnded = false;
    m_blockHasContent = m_cursor.block().length() > 1;
}

RtfRead RtfReader::read(QString* error)
{
    m_doc.clear();
    m_cursor = QTextCursor(&m_doc);
    // One edit for the whole text: the document's listeners hear of it once.
    m_cursor.beginEditBlock();
    struct EndEdit {
        QTextCursor& c;
        ~EndEdit() { c.endEditBlock(); }
    } endEdit{m_cursor};
    m_stack.reserve(64);
    m_stack.push_back(State());
    const QChar* p = m_text.constData();
    const qsizetype n = m_text.size();
    qsizetype i = 0;
    while (i < n && p[i].isSpace()) ++i;
    if (!m_text.mid(i, 5).startsWith(QLatin1String("{\\rtf"))) {
        if (error) *error = QStringLiteral("not RTF");
        return RtfRead::Damaged;
    }
    QString fail;
    RtfRead outcome = RtfRead::Read;
    QString word;
    int depth = 0;
    // The stop is looked at every few thousand characters.
    qsizetype nextStopLook = i;
    while (i < n) {
        if (overPieces()) {
            outcome = RtfRead::TooManyPieces;
            break;
        }
        if (overChars()) {
            outcome = RtfRead::TooManyChars;
            break;
        }
        if (overCells()) {
            outcome = RtfRead::TooManyCells;
            break;
        }
        if (i >= nextStopLook) {
            if (m_bounds.stop && m_bounds.stop->load(std::memory_order_relaxed)) {
                outcome = RtfRead::Stopped;
                break;
            }
            nextStopLook = i + 4096;
        }
        const QChar c = p[i];
        if (c == u'{') {
            ++i;
            if (++depth > kRtfMaxGroupDepth) {
                fail = QStringLiteral("groups nested more than %1 deep").arg(kRtfMaxGroupDepth);
                break;
            }
            groupStart();
        } else if (c == u'}') {
            ++i;
            if (depth == 0) break; // text after the document's end
            --depth;
            groupEnd();
            if (depth == 0) break;
        } else if (c == u'\\') {
            ++i;
            if (i >= n) break;
            const QChar d = p[i];
            if (d.unicode() < 128 && d.isLetter()) {
                word.clear();
                while (i < n && p[i].unicode() < 128 && p[i].isLetter() && word.size() < 32) word += p[i++];
                bool neg = false, hasParam = false;
                qint64 value = 0;
                if (i < n && p[i] == u'-' && i + 1 < n && p[i + 1].isDigit()) { neg = true; ++i; }
                int digits = 0;
                while (i < n && p[i].unicode() < 128 && p[i].isDigit()) {
                    if (digits++ < 10) value = value * 10 + p[i].digitValue();
                    hasParam = true;
                    ++i;
                }
                if (i < n && p[i] == u' ') ++i;
                value = qBound<qint64>(-2147483647LL, neg ? -value : value, 2147483647LL);
                if (word == u"bin" && hasParam) {
                    // Raw bytes: taken by a picture, skipped elsewhere.
                    const qsizetype len = qBound<qsizetype>(0, value, n - i);
                    if (st().dest == Dest::Picture && !m_pictures.empty()) {
                        QByteArray& b = m_pictures.back().binary;
                        b.reserve(b.size() + len);
                        for (qsizetype k = 0; k < len; ++k) b.append(char(p[i + k].unicode() & 0xff));
                    }
                    i += len;
                    continue;
                }
                controlWord(word, hasParam, int(value));
            } else if (d == u'\'') {
                ++i;
                int v = 0, k = 0;
                for (; k < 2 && i < n; ++k, ++i) {
                    const char16_t x = p[i].unicode();
                    const int h = x >= '0' && x <= '9' ? x - '0' : x >= 'a' && x <= 'f' ? x - 'a' + 10
                                                                 : x >= 'A' && x <= 'F' ? x - 'A' + 10 : -1;
                    if (h < 0) break;
                    v = v * 16 + h;
                }
                if (k == 2 && !skipping()) byteChar(uchar(v));
            } else {
                ++i;
                if (d == u'*') {
                    // An ignorable destination: skipped unless a known word follows.
                    qsizetype j = i;
                    while (j < n && (p[j] == u'\r' || p[j] == u'\n')) ++j;
                    QString next;
                    if (j + 1 < n && p[j] == u'\\') {
                        qsizetype k = j + 1;
                        while (k < n && p[k].unicode() < 128 && p[k].isLetter() && next.size() < 32) next += p[k++];
                    }
                    static const QStringList known = {QStringLiteral("fldinst"), QStringLiteral("listtable"),
                                                      QStringLiteral("listoverridetable"), QStringLiteral("pn"),
                                                      QStringLiteral("shppict")};
                    if (!known.contains(next)) {
                        flushBytes();
                        st().dest = Dest::Skip;
                    }
                    continue;
                }
                controlSymbol(d);
            }
        } else if (c == u'\r' || c == u'\n') {
            ++i;
        } else {
            ++i;
            const Dest dst = st().dest;
            if (dst == Dest::Picture) {
                if (!m_pictures.empty() && c.unicode() < 128 && isxdigit(c.unicode()))
                    m_pictures.back().hex.append(char(c.unicode()));
                continue;
            }
            if (skipping()) continue;
            if (dst == Dest::Skip) continue;
            flushBytes();
            if (c.unicode() < 32 && c != u'\t') continue;
            text(c);
        }
    }
    // Given up: what was read so far stays as it is.
    if (outcome != RtfRead::Read) {
        if (m_table) leaveTable();
        return outcome;
    }
    // A text cut short ends like one that closed every group.
    while (m_stack.size() > 1 && fail.isEmpty()) groupEnd();
    flushBytes();
    flushRun();
    if (m_table) {
        if (m_inCell) endParagraph(true);
        leaveTable();
    }
    // The text after the last look.
    if (overChars()) return RtfRead::TooManyChars;
    // The empty paragraph after the document's last \par is no paragraph
    // (unless it is the one the document keeps after a table).
    const QTextBlock previous = m_cursor.block().previous();
    if (m_anyParagraph && !m_blockHasContent && m_cursor.block().length() <= 1
        && m_cursor.block() == m_doc.lastBlock() && m_doc.blockCount() > 1 && previous.isValid()
        && !QTextCursor(previous).currentTable()) {
        m_cursor.deletePreviousChar();
    } else {
        endParagraph(true);
    }
    if (!fail.isEmpty()) {
        if (error) *error = fail;
        return RtfRead::Damaged;
    }
    return RtfRead::Read;
}

} // namespace

bool IsRtfText(const QString& text)
{
    qsizetype i = 0;
    while (i < text.size() && text[i].isSpace()) ++i;
    return QStringView(text).mid(i, 5) == QLatin1String("{\\rtf");
}

namespace {

RtfRead readInto(const QString& rtf, QTextDocument& doc, const RtfReadBounds& bounds, QString* error, int* skipped)
{
    const bool undo = doc.isUndoRedoEnabled();
    doc.setUndoRedoEnabled(false);
    RtfReader reader(rtf, doc, bounds);
    const RtfRead outcome = reader.read(error);
    if (skipped) *skipped = reader.skipped();
    doc.setUndoRedoEnabled(undo);
    return outcome;
}

} // namespace

bool RtfToDocument(const QString& rtf, QTextDocument& doc, QString* error, int* skipped)
{
    return readInto(rtf, doc, {}, error, skipped) == RtfRead::Read;
}

RtfRead RtfToDocumentWithin(const QString& rtf, QTextDocument& doc, const RtfReadBounds& bounds, QString* error)
{
    return readInto(rtf, doc, bounds, error, nullptr);
}
