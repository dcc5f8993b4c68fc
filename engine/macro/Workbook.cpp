#include "engine/macro/Workbook.h"

#include "foundation/Errors.h"
#include "store/ZipContainer.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QXmlStreamReader>

#include <algorithm>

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
QHash<QString, Relation> relationsOf(const ZipContainer& zip, const QString& part)
{
    QHash<QString, Relation> out;
    const QFileInfo fi(part);
    const QString folder = fi.path() == QLatin1String(".") ? QString() : fi.path() + QLatin1Char('/');
    const QString rels = folder + QStringLiteral("_rels/") + fi.fileName() + QStringLiteral(".rels");
    if (!zip.HasMember(rels))
        return out;
    QXmlStreamReader r(zip.Extract(rels));
    while (!r.atEnd()) {
        if (r.readNext() != QXmlStreamReader::StartElement || r.name() != u"Relationship")
            continue;
        out.insert(sheetAttr(r, u"Id"), {sheetAttr(r, u"Type"), partName(folder, sheetAttr(r, u"Target"))});
    }
    return out;
}

// The workbook part the package's own relationships name.
QString workbookPart(const ZipContainer& zip)
{
    for (const Relation& rel : relationsOf(zip, QString()))
        if (rel.type.endsWith(u"/officeDocument"))
            return rel.target;
    return QStringLiteral("xl/workbook.xml");
}

// The part of the workbook's first worksheet (chart sheets are no worksheets).
bool firstWorksheet(const ZipContainer& zip, const QString& workbook, QString& part, QString* error)
{
    const QHash<QString, Relation> rels = relationsOf(zip, workbook);
    QXmlStreamReader r(zip.Extract(workbook));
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

bool readSharedStrings(const QByteArray& xml, QStringList& out, QString* error)
{
    QXmlStreamReader r(xml);
    StringItemText item;
    int depth = 0;
    bool inItem = false;
    while (!r.atEnd()) {
        const auto t = r.readNext();
        if (t == QXmlStreamReader::StartElement) {
            if (tooDeep(++depth, error))
                return false;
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
    return !xmlFailed(r, error);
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

// A number as the spreadsheet shows it in its general form: fifteen
// significant digits, so "0.10000000000000001" reads "0.1".
QString numberText(const QString& stored)
{
    bool ok = false;
    const double v = stored.toDouble(&ok);
    return ok ? QString::number(v, 'g', 15) : stored;
}

QString cellText(const QString& type, const QString& value, const QString& inlineText, const QStringList& shared)
{
    if (type == u"s") {
        bool ok = false;
        const int i = value.trimmed().toInt(&ok);
        return ok && i >= 0 && i < shared.size() ? shared.at(i) : QString();
    }
    if (type == u"inlineStr")
        return inlineText;
    if (type == u"b")
        return value.trimmed() == u"1" ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    if (type == u"str" || type == u"e")
        return value;
    return value.isEmpty() ? QString() : numberText(value.trimmed());
}

bool readSheet(const QByteArray& xml, const QStringList& shared, SheetRange& range, QString* error)
{
    QXmlStreamReader r(xml);
    QMap<qint64, QString> cells; // by row * kMaxColumns + column
    int minRow = kMaxRows, maxRow = -1, minCol = kMaxColumns, maxCol = -1;
    int row = -1, col = -1, depth = 0;
    QString type, value;
    StringItemText inlineText;
    bool inValue = false, inInline = false;
    while (!r.atEnd()) {
        const auto t = r.readNext();
        if (t == QXmlStreamReader::StartElement) {
            if (tooDeep(++depth, error))
                return false;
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
                const QString text = cellText(type, value, inlineText.take(), shared);
                if (!text.isEmpty()) {
                    cells.insert(qint64(row) * kMaxColumns + col, text);
                    minRow = std::min(minRow, row);
                    maxRow = std::max(maxRow, row);
                    minCol = std::min(minCol, col);
                    maxCol = std::max(maxCol, col);
                }
            }
        } else if (t == QXmlStreamReader::Characters) {
            if (inValue)
                value += r.text();
            else if (inInline)
                inlineText.characters(r.text());
        }
    }
    if (xmlFailed(r, error))
        return false;
    range.rows.clear();
    if (cells.isEmpty())
        return true;
    if (qint64(maxRow - minRow + 1) * (maxCol - minCol + 1) > kMaxSheetCells) {
        if (error)
            *error = QStringLiteral("the used range is larger than %1 cells").arg(kMaxSheetCells);
        return false;
    }
    for (int rw = minRow; rw <= maxRow; ++rw) {
        QStringList line;
        for (int c = minCol; c <= maxCol; ++c)
            line << cells.value(qint64(rw) * kMaxColumns + c);
        range.rows << line;
    }
    return true;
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

} // namespace

SheetRead ReadFirstSheet(const QByteArray& bytes, SheetRange& range, QString* error)
{
    if (bytes.startsWith("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"))
        return SheetRead::OldBinary;
    try {
        const auto zip = ZipContainer::Open(bytes, QString());
        const QString workbook = workbookPart(*zip);
        if (!zip->HasMember(workbook) || !workbook.startsWith(QLatin1String("xl/")))
            return SheetRead::NotSheet;
        QString sheet;
        if (!firstWorksheet(*zip, workbook, sheet, error))
            return SheetRead::Damaged;
        if (!zip->HasMember(sheet)) {
            if (error)
                *error = QStringLiteral("the worksheet %1 is missing").arg(sheet);
            return SheetRead::Damaged;
        }
        QStringList shared;
        for (const Relation& rel : relationsOf(*zip, workbook))
            if (rel.type.endsWith(u"/sharedStrings") && zip->HasMember(rel.target) &&
                !readSharedStrings(zip->Extract(rel.target), shared, error))
                return SheetRead::Damaged;
        if (!readSheet(zip->Extract(sheet), shared, range, error))
            return SheetRead::Damaged;
        return SheetRead::Ok;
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
        out += cells.join(QLatin1Char('\t')) + QStringLiteral("\r\n");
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
