#include "engine/macro/Workbook.h"

#include "engine/macro/SheetNumberFormat.h"
#include "foundation/DelphiFormat.h"
#include "foundation/Errors.h"
#include "platform/DynamicLibrary.h"
#include "platform/LibrarySonames.h"
#include "store/ZipContainer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QXmlStreamReader>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <freexl.h>
#include <poll.h>
#include <string>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int kMaxSheetDepth = 256;
constexpr int kMaxColumns = 16384; // columns A to XFD
constexpr int kMaxRows = 1048576;

QString sheetAttr(const QXmlStreamReader& r, QStringView localName)
{
    for (const QXmlStreamAttribute& a : r.attributes())
        if (a.name() == localName)
            return a.value().toString();
    return QString();
}

bool tooDeep(int depth, QString* error)
{
    if (depth <= kMaxSheetDepth)
        return false;
    if (error)
        *error = QStringLiteral("elements nested more than %1 deep").arg(kMaxSheetDepth);
    return true;
}

bool xmlFailed(const QXmlStreamReader& r, QString* error)
{
    if (!r.hasError())
        return false;
    if (error)
        *error = r.errorString();
    return true;
}

// A part named from another part's folder ("xl/"): "worksheets/a.xml",
// "../x.xml" or an absolute "/xl/a.xml".
QString partName(const QString& folder, const QString& target)
{
    if (target.startsWith(QLatin1Char('/')))
        return QDir::cleanPath(target.mid(1));
    return QDir::cleanPath(folder + target);
}

struct Relation {
    QString type;
    QString target; // the part's full name
};

// The relationships of `part`, by id.
QHash<QString, Relation> relationsOf(const ZipContainer& zip, const QString& part, qint64 maxPartSize)
{
    QHash<QString, Relation> out;
    const QFileInfo fi(part);
    const QString folder = fi.path() == QLatin1String(".") ? QString() : fi.path() + QLatin1Char('/');
    const QString rels = folder + QStringLiteral("_rels/") + fi.fileName() + QStringLiteral(".rels");
    if (!zip.HasMember(rels))
        return out;
    QXmlStreamReader r(zip.Extract(rels, maxPartSize));
    while (!r.atEnd()) {
        if (r.readNext() != QXmlStreamReader::StartElement || r.name() != u"Relationship")
            continue;
        out.insert(sheetAttr(r, u"Id"), {sheetAttr(r, u"Type"), partName(folder, sheetAttr(r, u"Target"))});
    }
    return out;
}

// The workbook part the package's own relationships name.
QString workbookPart(const ZipContainer& zip, qint64 maxPartSize)
{
    for (const Relation& rel : relationsOf(zip, QString(), maxPartSize))
        if (rel.type.endsWith(u"/officeDocument"))
            return rel.target;
    return QStringLiteral("xl/workbook.xml");
}

// The part of the workbook's first worksheet (chart sheets are no worksheets).
bool firstWorksheet(const ZipContainer& zip, const QString& workbook, qint64 maxPartSize, QString& part,
                    QString* error)
{
    const QHash<QString, Relation> rels = relationsOf(zip, workbook, maxPartSize);
    QXmlStreamReader r(zip.Extract(workbook, maxPartSize));
    int depth = 0;
    while (!r.atEnd()) {
        const auto t = r.readNext();
        if (t == QXmlStreamReader::EndElement)
            --depth;
        if (t != QXmlStreamReader::StartElement)
            continue;
        if (tooDeep(++depth, error))
            return false;
        if (r.name() != u"sheet")
            continue;
        const auto rel = rels.constFind(sheetAttr(r, u"id"));
        if (rel != rels.constEnd() && rel->type.endsWith(u"/worksheet")) {
            part = rel->target;
            return true;
        }
    }
    if (xmlFailed(r, error))
        return false;
    // No list of sheets that names one: the usual name of the first.
    part = QStringLiteral("xl/worksheets/sheet1.xml");
    return true;
}

// The texts of a string item (<si> or <is>): its <t> runs, without the
// phonetic guides (<rPh>).
class StringItemText {
public:
    void start(QStringView name)
    {
        if (name == u"rPh")
            ++phonetic_;
        else if (name == u"t")
            inText_ = true;
    }
    void end(QStringView name)
    {
        if (name == u"rPh")
            --phonetic_;
        else if (name == u"t")
            inText_ = false;
    }
    void characters(QStringView text)
    {
        if (inText_ && phonetic_ == 0)
            text_ += text;
    }
    QString take() { return std::exchange(text_, QString()); }

private:
    QString text_;
    int phonetic_ = 0;
    bool inText_ = false;
};

// How many XML tokens are read between two looks at the caller's stop.
constexpr int kStopLookEvery = 4096;

SheetRead readSharedStrings(const QByteArray& xml, QStringList& out, const PackageBounds& bounds, QString* error)
{
    QXmlStreamReader r(xml);
    StringItemText item;
    int depth = 0, untilLook = kStopLookEvery;
    bool inItem = false;
    while (!r.atEnd()) {
        if (--untilLook == 0) {
            if (bounds.stopped())
                return SheetRead::Stopped;
            untilLook = kStopLookEvery;
        }
        const auto t = r.readNext();
        if (t == QXmlStreamReader::StartElement) {
            if (tooDeep(++depth, error))
                return SheetRead::Damaged;
            if (r.name() == u"si")
                inItem = true;
            else if (inItem)
                item.start(r.name());
        } else if (t == QXmlStreamReader::EndElement) {
            --depth;
            if (r.name() == u"si") {
                out << item.take();
                inItem = false;
            } else if (inItem) {
                item.end(r.name());
            }
        } else if (t == QXmlStreamReader::Characters && inItem) {
            item.characters(r.text());
        }
    }
    return xmlFailed(r, error) ? SheetRead::Damaged : SheetRead::Ok;
}

// Whether the workbook's properties say its serial dates count from 1904.
bool countsFrom1904(const QByteArray& workbook)
{
    QXmlStreamReader r(workbook);
    while (!r.atEnd())
        if (r.readNext() == QXmlStreamReader::StartElement && r.name() == u"workbookPr") {
            const QString v = sheetAttr(r, u"date1904");
            return v == u"1" || v.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
        }
    return false;
}

// "BC12": column 54 and row 11 (counted from 0).
bool cellPosition(QStringView ref, int& row, int& col)
{
    qsizetype i = 0;
    int c = 0;
    while (i < ref.size() && ref[i].isLetter() && ref[i].unicode() < 128) {
        c = c * 26 + (ref[i].toUpper().unicode() - 'A' + 1);
        if (c > kMaxColumns)
            return false;
        ++i;
    }
    if (i == 0 || i == ref.size())
        return false;
    bool ok = false;
    const int rw = ref.mid(i).toInt(&ok);
    if (!ok || rw < 1 || rw > kMaxRows)
        return false;
    row = rw - 1;
    col = c - 1;
    return true;
}

// The number formats of the workbook's cell styles: for each style (the "s"
// of a cell) the format of a date, in the codes of FormatDateTimeDelphi, or
// empty for a style that shows no date, and the style's number format code.
struct CellStyles {
    QStringList formats;
    QStringList codes;
    bool from1904 = false; // the workbook counts its days from 1904
    FormatSettings settings = FormatSettings::FromLocale(QLocale()); // names of months and days
    SheetSeparators separators = SheetSeparators::FromLocale(QLocale());

    static QString of(const QStringList& list, const QString& style)
    {
        bool ok = false;
        const int i = style.toInt(&ok);
        return ok && i >= 0 && i < list.size() ? list.at(i) : QString();
    }
    QString formatOf(const QString& style) const { return of(formats, style); }
    QString codeOf(const QString& style) const { return of(codes, style); }
};

// What FormatDateTimeDelphi has no code for stands in a converted format as
// a quoted mark that dateText fills in for each value: an elapsed unit
// ("[h]", "[mm]": hours, minutes or seconds counted from zero, not the time
// of day) as kElapsedMark, the unit's letter and its least number of digits;
// the fraction of a second (".00") as kFractionMark and its number of
// digits. Neither character can stand in an XML text.
constexpr QChar kElapsedMark = QChar(0x1);
constexpr QChar kFractionMark = QChar(0x2);
constexpr int kMaxFractionDigits = 3; // what the spreadsheet shows: thousandths

// A number format code of the workbook ("dd/mm/yyyy hh:mm", "[$-409]d-mmm;@",
// "[h]:mm:ss") in the codes of FormatDateTimeDelphi and the marks above;
// empty when it shows no date or time. Only its first section counts; texts
// in quotes and escaped characters stay as they are, colours and locales in
// brackets go, "m" after an hour or before a second is the minute, and a
// point and zeros after a second are its fraction.
QString dateFormatOf(const QString& code)
{
    struct Token {
        QChar letter; // 0 for a literal, 'f' the fraction of a second
        int count = 0;
        QString literal;
        bool elapsed = false;
    };
    if (code.contains(kElapsedMark) || code.contains(kFractionMark))
        return QString();
    std::vector<Token> tokens;
    const auto lastUnit = [&] {
        for (auto t = tokens.rbegin(); t != tokens.rend(); ++t)
            if (!t->letter.isNull())
                return t->letter;
        return QChar();
    };
    bool dated = false;
    for (qsizetype i = 0; i < code.size();) {
        const QChar c = code[i];
        if (c == u';')
            break;
        if (c == u'"') {
            const qsizetype close = code.indexOf(QLatin1Char('"'), i + 1);
            const qsizetype end = close < 0 ? code.size() : close;
            tokens.push_back({QChar(), 0, code.mid(i + 1, end - i - 1)});
            i = end + 1;
            continue;
        }
        if (c == u'\\' && i + 1 < code.size()) {
            tokens.push_back({QChar(), 0, QString(code[i + 1])});
            i += 2;
            continue;
        }
        if (c == u'[') {
            const qsizetype close = code.indexOf(QLatin1Char(']'), i);
            if (close < 0)
                break;
            // An elapsed hour, minute or second ("[h]") counts as that unit.
            const QString inner = code.mid(i + 1, close - i - 1).toLower();
            if (!inner.isEmpty() && (inner.count(inner[0]) == inner.size()) &&
                (inner[0] == u'h' || inner[0] == u'm' || inner[0] == u's')) {
                tokens.push_back({inner[0], int(inner.size()), QString(), true});
                dated = true;
            }
            i = close + 1;
            continue;
        }
        if (code.mid(i, 5).compare(QLatin1String("AM/PM"), Qt::CaseInsensitive) == 0 ||
            code.mid(i, 3).compare(QLatin1String("A/P"), Qt::CaseInsensitive) == 0) {
            const int len = code[i + 1] == u'/' ? 3 : 5;
            tokens.push_back({QLatin1Char('a'), len, code.mid(i, len)});
            i += len;
            continue;
        }
        const QChar l = c.toLower();
        if (l == u'y' || l == u'm' || l == u'd' || l == u'h' || l == u's') {
            qsizetype j = i;
            while (j < code.size() && code[j].toLower() == l)
                ++j;
            tokens.push_back({l, int(j - i), QString()});
            dated = true;
            i = j;
            continue;
        }
        if (c == u'.' && i + 1 < code.size() && code[i + 1] == u'0' && lastUnit() == u's') {
            qsizetype j = i + 1;
            while (j < code.size() && code[j] == u'0')
                ++j;
            tokens.push_back({QLatin1Char('f'), int(j - i - 1), QString()});
            i = j;
            continue;
        }
        if (l == u'_' || l == u'*') { // room for a character, a fill: nothing shown
            i += 2;
            continue;
        }
        if (l == u'@' || l == u'0' || l == u'#' || l == u'?' || l == u'e' || l == u'g')
            return QString(); // a number or text format
        tokens.push_back({QChar(), 0, QString(c)});
        ++i;
    }
    if (!dated)
        return QString();
    const auto previousUnit = [&](size_t at) {
        for (size_t k = at; k-- > 0;)
            if (!tokens[k].letter.isNull())
                return tokens[k].letter;
        return QChar();
    };
    const auto nextUnit = [&](size_t at) {
        for (size_t k = at + 1; k < tokens.size(); ++k)
            if (!tokens[k].letter.isNull())
                return tokens[k].letter;
        return QChar();
    };
    QString out;
    for (size_t k = 0; k < tokens.size(); ++k) {
        const Token& t = tokens[k];
        if (t.letter.isNull()) {
            // Quoted, so no letter of it is read as a code and "/" and ":"
            // stay as written.
            if (!t.literal.isEmpty()) {
                const QChar quote = t.literal.contains(QLatin1Char('"')) ? QLatin1Char('\'') : QLatin1Char('"');
                out += quote + t.literal + quote;
            }
            continue;
        }
        if (t.elapsed) {
            out += QLatin1Char('"') + QString(kElapsedMark) + t.letter + QChar(u'0' + std::min(t.count, 9)) +
                   QLatin1Char('"');
            continue;
        }
        switch (t.letter.unicode()) {
        case 'f':
            out += QLatin1Char('"') + QString(kFractionMark) + QChar(u'0' + std::min(t.count, kMaxFractionDigits)) +
                   QLatin1Char('"');
            break;
        case 'a': out += t.literal; break;
        case 'y': out += t.count <= 2 ? QStringLiteral("yy") : QStringLiteral("yyyy"); break;
        case 'd': out += QString(std::min(t.count, 4), QLatin1Char('d')); break;
        case 'h': out += t.count == 1 ? QStringLiteral("h") : QStringLiteral("hh"); break;
        case 's': out += t.count == 1 ? QStringLiteral("s") : QStringLiteral("ss"); break;
        case 'm':
            if (t.count <= 2 && (previousUnit(k) == u'h' || nextUnit(k) == u's'))
                out += t.count == 1 ? QStringLiteral("n") : QStringLiteral("nn");
            else
                out += QString(std::min(t.count, 4), QLatin1Char('m'));
            break;
        }
    }
    return out;
}

// The format of a built-in number format that shows a date or time.
QString builtInDateFormat(int id)
{
    switch (id) {
    case 14: return QStringLiteral("ddddd"); // the user's short date
    case 15: return QStringLiteral("d\"-\"mmm\"-\"yy");
    case 16: return QStringLiteral("d\"-\"mmm");
    case 17: return QStringLiteral("mmm\"-\"yy");
    case 18: return QStringLiteral("h\":\"nn AM/PM");
    case 19: return QStringLiteral("h\":\"nn\":\"ss AM/PM");
    case 20: return QStringLiteral("h\":\"nn");
    case 21: return QStringLiteral("h\":\"nn\":\"ss");
    case 22: return QStringLiteral("ddddd h\":\"nn");
    case 45: return dateFormatOf(QStringLiteral("mm:ss"));
    case 46: return dateFormatOf(QStringLiteral("[h]:mm:ss"));
    case 47: return dateFormatOf(QStringLiteral("mm:ss.0"));
    default: return QString();
    }
}

bool readCellStyles(const QByteArray& xml, CellStyles& out, QString* error)
{
    QXmlStreamReader r(xml);
    QHash<int, QString> custom;
    QList<int> styleFormats;
    int depth = 0;
    bool inCellStyles = false;
    while (!r.atEnd()) {
        const auto t = r.readNext();
        if (t == QXmlStreamReader::EndElement) {
            --depth;
            if (r.name() == u"cellXfs")
                inCellStyles = false;
            continue;
        }
        if (t != QXmlStreamReader::StartElement)
            continue;
        if (tooDeep(++depth, error))
            return false;
        if (r.name() == u"numFmt")
            custom.insert(sheetAttr(r, u"numFmtId").toInt(), sheetAttr(r, u"formatCode"));
        else if (r.name() == u"cellXfs")
            inCellStyles = true;
        else if (inCellStyles && r.name() == u"xf")
            styleFormats << sheetAttr(r, u"numFmtId").toInt();
    }
    if (xmlFailed(r, error))
        return false;
    for (int id : std::as_const(styleFormats)) {
        out.formats << (custom.contains(id) ? dateFormatOf(custom.value(id)) : builtInDateFormat(id));
        out.codes << (custom.contains(id) ? custom.value(id) : BuiltInNumberFormat(id));
    }
    return true;
}

// A serial date of the workbook (days, the fraction the time of day) as its
// style shows it; empty when it is no date the calendar has.
QString dateText(double serial, const QString& format, const CellStyles& styles)
{
    if (!std::isfinite(serial) || serial < 0 || serial >= 2958466)
        return QString();
    // Shown to the second or to the fraction of it the format shows:
    // 0.9999999 of a day is the next midnight.
    const qsizetype fraction = format.indexOf(kFractionMark);
    const int fractionDigits = fraction >= 0 ? format[fraction + 1].digitValue() : 0;
    qint64 perSecond = 1;
    for (int d = 0; d < fractionDigits; ++d)
        perSecond *= 10;
    const qint64 units = std::llround(serial * 86400.0 * double(perSecond));
    serial = double(units) / (86400.0 * double(perSecond));
    if (styles.from1904)
        serial += 1462;
    else if (serial < 61)
        serial += 1; // the 1900 system counts a 29 February 1900
    QString text = FormatDateTimeDelphi(format, DayNumberToDateTime(serial), styles.settings);
    // Elapsed units count from the serial's zero, whatever day the workbook
    // counts from.
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == kElapsedMark && i + 2 < text.size()) {
            const qint64 seconds = units / perSecond;
            const qint64 value = text[i + 1] == u'h' ? seconds / 3600 : text[i + 1] == u'm' ? seconds / 60 : seconds;
            const QString shown = QString::number(value).rightJustified(text[i + 2].digitValue(), QLatin1Char('0'));
            text.replace(i, 3, shown);
            i += shown.size() - 1;
        } else if (text[i] == kFractionMark && i + 1 < text.size()) {
            const QString shown = styles.settings.DecimalSeparator +
                                  QString::number(units % perSecond).rightJustified(fractionDigits, QLatin1Char('0'));
            text.replace(i, 2, shown);
            i += shown.size() - 1;
        }
    }
    return text;
}

QString cellText(const QString& type, const QString& value, const QString& inlineText, const QStringList& shared,
                 const CellStyles& styles, const QString& style)
{
    if (type == u"s") {
        bool ok = false;
        const int i = value.trimmed().toInt(&ok);
        return ok && i >= 0 && i < shared.size() ? FormatSheetText(styles.codeOf(style), shared.at(i)) : QString();
    }
    if (type == u"inlineStr")
        return FormatSheetText(styles.codeOf(style), inlineText);
    if (type == u"str")
        return FormatSheetText(styles.codeOf(style), value);
    if (type == u"b")
        return value.trimmed() == u"1" ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    if (type == u"e")
        return value;
    if (value.isEmpty())
        return QString();
    bool ok = false;
    const double number = value.trimmed().toDouble(&ok);
    if (!ok)
        return value.trimmed();
    // A date format shows a date; a number it cannot show as one (before
    // the first day, a negative duration) stays a number.
    const QString dateFormat = styles.formatOf(style);
    if (!dateFormat.isEmpty()) {
        const QString date = dateText(number, dateFormat, styles);
        return date.isEmpty() ? GeneralNumberText(number, styles.separators) : date;
    }
    return FormatSheetNumber(styles.codeOf(style), number, styles.separators);
}

// The length of a cell in the tab-separated form (textCell below).
qsizetype textCellLength(const QString& cell)
{
    qsizetype quotes = 0;
    bool quoted = false;
    for (const QChar c : cell) {
        if (c == u'"')
            ++quotes;
        quoted = quoted || c == u'"' || c == u'\t' || c == u'\n' || c == u'\r';
    }
    return cell.size() + (quoted ? 2 + quotes : 0);
}

// The cells that hold a value, and the used range they span.
class UsedCells {
public:
    explicit UsedCells(const PackageBounds& bounds = {}) : m_bounds(bounds) {}
    // False once the cells' text is longer than the bounds take.
    bool add(int row, int col, const QString& text)
    {
        if (text.isEmpty())
            return true;
        const qint64 key = qint64(row) * kMaxColumns + col;
        const auto old = m_cells.constFind(key);
        m_chars += textCellLength(text) + 1 - (old == m_cells.constEnd() ? 0 : textCellLength(*old) + 1);
        m_cells.insert(key, text);
        m_minRow = std::min(m_minRow, row);
        m_maxRow = std::max(m_maxRow, row);
        m_minCol = std::min(m_minCol, col);
        m_maxCol = std::max(m_maxCol, col);
        return !m_bounds.textPasses(m_chars);
    }
    // The range from the first to the last row and column that hold a
    // value: Damaged, with *error, when it is larger than kMaxSheetCells;
    // TextTooLong when its text is longer than the bounds take (every cell
    // of it, empty or not, gives a tab or a line end).
    SheetRead takeRange(SheetRange& range, QString* error) const
    {
        range.rows.clear();
        if (m_cells.isEmpty())
            return SheetRead::Ok;
        const qint64 cells = qint64(m_maxRow - m_minRow + 1) * (m_maxCol - m_minCol + 1);
        if (m_bounds.textPasses(m_chars) || m_bounds.textPasses(cells))
            return SheetRead::TextTooLong;
        if (cells > kMaxSheetCells) {
            if (error)
                *error = QStringLiteral("the used range is larger than %1 cells").arg(kMaxSheetCells);
            return SheetRead::Damaged;
        }
        for (int rw = m_minRow; rw <= m_maxRow; ++rw) {
            QStringList line;
            for (int c = m_minCol; c <= m_maxCol; ++c)
                line << m_cells.value(qint64(rw) * kMaxColumns + c);
            range.rows << line;
        }
        return SheetRead::Ok;
    }

private:
    PackageBounds m_bounds;
    qint64 m_chars = 0; // the cells' text, each with its tab or line end
    QMap<qint64, QString> m_cells; // by row * kMaxColumns + column
    int m_minRow = kMaxRows, m_maxRow = -1, m_minCol = kMaxColumns, m_maxCol = -1;
};

SheetRead readSheet(const QByteArray& xml, const QStringList& shared, const CellStyles& styles, SheetRange& range,
                    const PackageBounds& bounds, QString* error)
{
    QXmlStreamReader r(xml);
    UsedCells cells(bounds);
    int row = -1, col = -1, depth = 0, untilLook = kStopLookEvery;
    QString type, value, style;
    StringItemText inlineText;
    bool inValue = false, inInline = false;
    while (!r.atEnd()) {
        if (--untilLook == 0) {
            if (bounds.stopped())
                return SheetRead::Stopped;
            untilLook = kStopLookEvery;
        }
        const auto t = r.readNext();
        if (t == QXmlStreamReader::StartElement) {
            if (tooDeep(++depth, error))
                return SheetRead::Damaged;
            const QStringView n = r.name();
            if (n == u"row") {
                bool ok = false;
                const int given = sheetAttr(r, u"r").toInt(&ok);
                row = ok && given >= 1 && given <= kMaxRows ? given - 1 : row + 1;
                col = -1;
            } else if (n == u"c") {
                int cr = 0, cc = 0;
                if (cellPosition(sheetAttr(r, u"r"), cr, cc)) {
                    row = cr;
                    col = cc;
                } else {
                    row = std::max(row, 0);
                    ++col;
                }
                type = sheetAttr(r, u"t");
                style = sheetAttr(r, u"s");
                value.clear();
                inlineText.take();
            } else if (n == u"v") {
                inValue = true;
            } else if (n == u"is") {
                inInline = true;
            } else if (inInline) {
                inlineText.start(n);
            }
        } else if (t == QXmlStreamReader::EndElement) {
            --depth;
            const QStringView n = r.name();
            if (n == u"v") {
                inValue = false;
            } else if (n == u"is") {
                inInline = false;
            } else if (inInline) {
                inlineText.end(n);
            } else if (n == u"c" && row >= 0 && row < kMaxRows && col >= 0 && col < kMaxColumns) {
                if (!cells.add(row, col, cellText(type, value, inlineText.take(), shared, styles, style)))
                    return SheetRead::TextTooLong;
            }
        } else if (t == QXmlStreamReader::Characters) {
            if (inValue)
                value += r.text();
            else if (inInline)
                inlineText.characters(r.text());
        }
    }
    if (xmlFailed(r, error))
        return SheetRead::Damaged;
    return cells.takeRange(range, error);
}

// A cell of the tab-separated form: quoted when it holds a tab, a line
// break or a quote, as spreadsheets copy it.
QString textCell(const QString& cell)
{
    if (!cell.contains(QLatin1Char('\t')) && !cell.contains(QLatin1Char('\n')) && !cell.contains(QLatin1Char('\r')) &&
        !cell.contains(QLatin1Char('"')))
        return cell;
    QString q = cell;
    q.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

// ---- the old binary form (.xls), through libfreexl ----

// libfreexl, opened when the first such workbook is read
// (platform/DynamicLibrary.h).
struct FreeXLApi {
    decltype(&freexl_open) open;
    decltype(&freexl_close) close;
    decltype(&freexl_get_info) get_info;
    decltype(&freexl_select_active_worksheet) select_active_worksheet;
    decltype(&freexl_worksheet_dimensions) worksheet_dimensions;
    decltype(&freexl_get_cell_value) get_cell_value;
};

const FreeXLApi* freeXL(QString* error)
{
    static platform::LibraryTable<FreeXLApi> table(QStringLiteral("libfreexl"), KESTROVA_SONAME_FREEXL, [](FreeXLApi& a) {
        return platform::Symbols{
            {"freexl_open", a.open},
            {"freexl_close", a.close},
            {"freexl_get_info", a.get_info},
            {"freexl_select_active_worksheet", a.select_active_worksheet},
            {"freexl_worksheet_dimensions", a.worksheet_dimensions},
            {"freexl_get_cell_value", a.get_cell_value},
        };
    });
    return table.get(error);
}

// The most cells a worksheet of the old form has: 65536 rows of 256 columns.
constexpr qint64 kMaxOldFormCells = qint64(65536) * 256;

// A date, time or date-time the library gives as text ("2024-03-15",
// "13:30:15", "2024-03-15 13:30:15") as the .xlsx road shows a cell with the
// built-in format `builtInId`; the text as it is when it reads otherwise.
QString oldFormDateText(const QString& text, int builtInId, const CellStyles& styles)
{
    const QDate epoch(1899, 12, 30);
    QDate date = epoch;
    QTime time(0, 0);
    if (builtInId == 21) {
        time = QTime::fromString(text, QStringLiteral("HH:mm:ss"));
    } else if (builtInId == 14) {
        date = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
    } else { // apart, so that no hour the clocks skip makes it invalid
        date = QDate::fromString(text.section(QLatin1Char(' '), 0, 0), QStringLiteral("yyyy-MM-dd"));
        time = QTime::fromString(text.section(QLatin1Char(' '), 1), QStringLiteral("HH:mm:ss"));
    }
    if (!date.isValid() || !time.isValid())
        return text;
    // The serial of the 1900 count, which has a 29 February 1900.
    double serial = double(epoch.daysTo(date)) + time.msecsSinceStartOfDay() / 86400000.0;
    if (serial >= 1 && serial < 61)
        serial -= 1;
    const QString shown = dateText(serial, builtInDateFormat(builtInId), styles);
    return shown.isEmpty() ? text : shown;
}

// Writes all of data to fd; false when a write fails (errno says why).
bool writeAll(int fd, const char* data, size_t size)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, data + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

// The bytes as a file the library can open by its name: an anonymous file
// in memory, named through /proc. -1 with *error when it cannot be made.
int memoryFile(const QByteArray& bytes, QString* error)
{
    const int fd = memfd_create("kestrova-sheet", MFD_CLOEXEC);
    if (fd >= 0 && writeAll(fd, bytes.constData(), size_t(bytes.size())))
        return fd;
    if (error)
        *error = QString::fromLocal8Bit(std::strerror(errno));
    if (fd >= 0)
        ::close(fd);
    return -1;
}

// What the reading process hands back: a status byte, then for each cell
// that holds a value its row (4 bytes), column (2), the library's type (1)
// and its value: an int (4), a double (8) or a UTF-8 text (length, 4, and
// its bytes), all in the machine's order.
enum OldFormStatus : char { osOk, osNotOpened, osPassword, osNoWorksheet, osTooLarge };

template <typename T>
void appendRaw(std::string& out, T value)
{
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

// In the reading process: the library reads the file named `path`; no Qt
// here, only the library and the C library.
std::string readOldFormCells(const FreeXLApi& xl, const char* path)
{
    std::string out(1, osOk);
    const void* handle = nullptr;
    const int opened = xl.open(path, &handle);
    unsigned int info = 0, rows = 0;
    unsigned short columns = 0;
    if (opened != FREEXL_OK) {
        out[0] = osNotOpened;
        appendRaw(out, qint32(opened));
    } else if (xl.get_info(handle, FREEXL_BIFF_PASSWORD, &info) == FREEXL_OK && info == FREEXL_BIFF_OBFUSCATED) {
        out[0] = osPassword;
    } else if (xl.select_active_worksheet(handle, 0) != FREEXL_OK ||
               xl.worksheet_dimensions(handle, &rows, &columns) != FREEXL_OK) {
        out[0] = osNoWorksheet;
    } else if (qint64(rows) * columns > kMaxOldFormCells) {
        out[0] = osTooLarge;
    } else {
        for (unsigned int r = 0; r < rows; ++r)
            for (unsigned short c = 0; c < columns; ++c) {
                FreeXL_CellValue v;
                if (xl.get_cell_value(handle, r, c, &v) != FREEXL_OK || v.type == FREEXL_CELL_NULL)
                    continue;
                appendRaw(out, quint32(r));
                appendRaw(out, quint16(c));
                appendRaw(out, quint8(v.type));
                if (v.type == FREEXL_CELL_INT) {
                    appendRaw(out, qint32(v.value.int_value));
                } else if (v.type == FREEXL_CELL_DOUBLE) {
                    appendRaw(out, v.value.double_value);
                } else {
                    const char* text = v.value.text_value ? v.value.text_value : "";
                    appendRaw(out, quint32(std::strlen(text)));
                    out.append(text);
                }
            }
    }
    if (handle)
        xl.close(handle);
    return out;
}

// How long the reading process may take.
constexpr int kOldFormReadMs = 30000;
// How often the wait of a reading process hands over to the caller's wait
// (events, the user's Esc), also while the answer streams in.
constexpr int kOldFormWaitStepMs = 10;

// Closes the descriptors from `from` to `to`, both included.
void closeDescriptors(unsigned int from, unsigned int to)
{
    if (from > to)
        return;
    if (::syscall(SYS_close_range, from, to, 0) == 0)
        return;
    // A kernel without close_range: one by one, up to the highest one the
    // process may have open.
    rlimit limit{};
    const rlim_t most = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                            ? std::min<rlim_t>(limit.rlim_cur, 1 << 20)
                            : 1 << 16;
    for (rlim_t d = from; d <= to && d < most; ++d)
        ::close(int(d));
}

// In the reading process, before the library runs: it ends with the program
// (the parent that forked it, `parent`), holds none of the program's
// descriptors (the single-instance lock, the listening socket, the X
// connection) but `keepA` and `keepB`, with 0 to 2 on /dev/null, and leaves no
// core dump when the library crashes. False when the program already ended.
bool detachReadingProcess(pid_t parent, int keepA, int keepB)
{
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent)
        return false;
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    ::prctl(PR_SET_DUMPABLE, 0);
    const int null = ::open("/dev/null", O_RDWR);
    for (int d = 0; d <= 2; ++d)
        if (null >= 0 && d != null && d != keepA && d != keepB)
            ::dup2(null, d);
    unsigned int from = 3;
    for (int keep : {std::min(keepA, keepB), std::max(keepA, keepB)})
        if (keep >= 0 && unsigned(keep) >= from) {
            closeDescriptors(from, unsigned(keep) - 1);
            from = unsigned(keep) + 1;
        }
    closeDescriptors(from, ~0u);
    return true;
}

// The reading process's answer, or empty when it ended without one (with
// *cancelled when `wait` stopped it).
QByteArray readInChildProcess(const FreeXLApi& xl, int fd, const SheetReadWait& wait, bool& cancelled,
                              QString* error)
{
    cancelled = false;
    int channel[2];
    if (pipe2(channel, O_CLOEXEC) != 0) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        return QByteArray();
    }
    const QByteArray path = "/proc/self/fd/" + QByteArray::number(fd);
    const pid_t parent = ::getpid();
    const pid_t child = fork();
    if (child == 0) {
        // A fault ends this process alone, with no handler of the program's
        // (or of a sanitizer) running in it; the program's session-end
        // handling stays the parent's.
        for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTERM, SIGHUP})
            std::signal(sig, SIG_DFL);
        if (!detachReadingProcess(parent, fd, channel[1]))
            _exit(1);
        const std::string answer = readOldFormCells(xl, path.constData());
        _exit(writeAll(channel[1], answer.data(), answer.size()) ? 0 : 1);
    }
    ::close(channel[1]);
    QByteArray answer;
    bool timedOut = false;
    if (child > 0) {
        QDeadlineTimer deadline(kOldFormReadMs);
        QElapsedTimer sinceWait;
        sinceWait.start();
        char buffer[65536];
        for (;;) {
            const qint64 left = std::max<qint64>(deadline.remainingTime(), 0);
            pollfd p{channel[0], POLLIN, 0};
            const int ready = ::poll(&p, 1, int(wait ? std::min<qint64>(left, kOldFormWaitStepMs) : left));
            if (ready < 0 && errno == EINTR)
                continue;
            if (wait && (ready == 0 || sinceWait.elapsed() >= kOldFormWaitStepMs)) {
                if (!wait(1)) {
                    cancelled = true;
                    ::kill(child, SIGKILL);
                    break;
                }
                sinceWait.restart();
            }
            if (ready == 0 && !deadline.hasExpired())
                continue;
            if (ready <= 0) {
                timedOut = true;
                ::kill(child, SIGKILL);
                break;
            }
            const ssize_t n = ::read(channel[0], buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            answer.append(buffer, n);
        }
    }
    ::close(channel[0]);
    int status = 0;
    if (child > 0)
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
    if (child < 0 || cancelled || timedOut || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        if (error)
            *error = child < 0  ? QString::fromLocal8Bit(std::strerror(errno))
                     : cancelled ? QStringLiteral("the read was cancelled")
                     : timedOut  ? QStringLiteral("libfreexl took longer than %1 s").arg(kOldFormReadMs / 1000)
                                 : QStringLiteral("libfreexl stopped on it");
        return QByteArray();
    }
    return answer;
}

// The old binary form. libfreexl stops at most damaged files with an error,
// but some crash it, so it reads in a process of its own, which hands the
// cells back: a file that ends that process is damaged like the others.
SheetRead readOldBinary(const QByteArray& bytes, SheetRange& range, const SheetReadWait& wait,
                        const PackageBounds& bounds, QString* error)
{
    const FreeXLApi* xl = freeXL(error);
    if (!xl)
        return SheetRead::OldBinaryNoLibrary;
    const int fd = memoryFile(bytes, error);
    if (fd < 0)
        return SheetRead::OldBinaryDamaged;
    bool cancelled = false;
    const QByteArray answer = readInChildProcess(*xl, fd, wait, cancelled, error);
    ::close(fd);
    if (cancelled)
        return SheetRead::Cancelled;
    const auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return SheetRead::OldBinaryDamaged;
    };
    if (answer.isEmpty())
        return SheetRead::OldBinaryDamaged;
    switch (answer[0]) {
    case osOk: break;
    case osPassword: return fail(QStringLiteral("it is protected by a password"));
    case osNoWorksheet: return fail(QStringLiteral("it holds no worksheet"));
    case osTooLarge: return fail(QStringLiteral("its worksheet is larger than the form allows"));
    default: return fail(QStringLiteral("libfreexl cannot read it"));
    }
    qsizetype at = 1;
    const auto take = [&](auto& value) {
        if (at + qsizetype(sizeof value) > answer.size())
            return false;
        std::memcpy(&value, answer.constData() + at, sizeof value);
        at += qsizetype(sizeof value);
        return true;
    };
    CellStyles styles;
    UsedCells cells(bounds);
    while (at < answer.size()) {
        quint32 row = 0, length = 0;
        quint16 col = 0;
        quint8 type = 0;
        qint32 integer = 0;
        double number = 0;
        if (!take(row) || !take(col) || !take(type))
            return fail(QStringLiteral("the reading process's answer is cut short"));
        QString text;
        if (type == FREEXL_CELL_INT) {
            if (!take(integer))
                return fail(QStringLiteral("the reading process's answer is cut short"));
            text = QString::number(integer);
        } else if (type == FREEXL_CELL_DOUBLE) {
            if (!take(number))
                return fail(QStringLiteral("the reading process's answer is cut short"));
            text = GeneralNumberText(number, styles.separators);
        } else {
            if (!take(length) || at + qint64(length) > answer.size())
                return fail(QStringLiteral("the reading process's answer is cut short"));
            text = QString::fromUtf8(answer.constData() + at, qsizetype(length));
            at += qsizetype(length);
            if (type == FREEXL_CELL_DATE)
                text = oldFormDateText(text, 14, styles);
            else if (type == FREEXL_CELL_TIME)
                text = oldFormDateText(text, 21, styles);
            else if (type == FREEXL_CELL_DATETIME)
                text = oldFormDateText(text, 22, styles);
        }
        if (row < quint32(kMaxRows) && col < kMaxColumns && !cells.add(int(row), int(col), text))
            return SheetRead::TextTooLong;
    }
    const SheetRead read = cells.takeRange(range, error);
    return read == SheetRead::Damaged ? SheetRead::OldBinaryDamaged : read;
}

} // namespace

SheetRead ReadFirstSheet(const QByteArray& bytes, SheetRange& range, QString* error, const SheetReadWait& wait,
                         const PackageBounds& bounds)
{
    // The old binary form: a compound file.
    if (bytes.startsWith("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"))
        return readOldBinary(bytes, range, wait, bounds, error);
    const qint64 maxPartSize = bounds.maxPartBytes;
    try {
        const auto zip = ZipContainer::Open(bytes, QString());
        const QString workbook = workbookPart(*zip, maxPartSize);
        if (!zip->HasMember(workbook) || !workbook.startsWith(QLatin1String("xl/")))
            return SheetRead::NotSheet;
        QString sheet;
        if (!firstWorksheet(*zip, workbook, maxPartSize, sheet, error))
            return SheetRead::Damaged;
        if (!zip->HasMember(sheet)) {
            if (error)
                *error = QStringLiteral("the worksheet %1 is missing").arg(sheet);
            return SheetRead::Damaged;
        }
        QStringList shared;
        CellStyles styles;
        styles.from1904 = countsFrom1904(zip->Extract(workbook, maxPartSize));
        const QHash<QString, Relation> rels = relationsOf(*zip, workbook, maxPartSize);
        for (const Relation& rel : rels) {
            if (!zip->HasMember(rel.target))
                continue;
            if (rel.type.endsWith(u"/sharedStrings")) {
                const SheetRead read = readSharedStrings(zip->Extract(rel.target, maxPartSize), shared, bounds, error);
                if (read != SheetRead::Ok)
                    return read;
            }
            if (rel.type.endsWith(u"/styles") && !readCellStyles(zip->Extract(rel.target, maxPartSize), styles, error))
                return SheetRead::Damaged;
        }
        if (bounds.stopped())
            return SheetRead::Stopped;
        return readSheet(zip->Extract(sheet, maxPartSize), shared, styles, range, bounds, error);
    } catch (const MemberTooLargeException& e) {
        if (error)
            *error = e.Message();
        return SheetRead::TooLarge;
    } catch (const KestrovaException& e) {
        if (error)
            *error = e.Message();
        return SheetRead::Damaged;
    }
}

QString SheetText(const SheetRange& range)
{
    QString out;
    for (const QStringList& row : range.rows) {
        QStringList cells;
        for (const QString& c : row)
            cells << textCell(c);
        out += cells.join(QLatin1Char('\t')) + QLatin1Char('\n');
    }
    return out;
}

QString SheetHtml(const SheetRange& range)
{
    QString out = QStringLiteral("<table>\r\n");
    for (const QStringList& row : range.rows) {
        out += QStringLiteral("<tr>");
        for (const QString& c : row) {
            QString cell = c.toHtmlEscaped();
            cell.replace(QLatin1String("\r\n"), QLatin1String("<br>"));
            cell.replace(QLatin1Char('\n'), QLatin1String("<br>"));
            out += QStringLiteral("<td>") + cell + QStringLiteral("</td>");
        }
        out += QStringLiteral("</tr>\r\n");
    }
    return out + QStringLiteral("</table>\r\n");
}
