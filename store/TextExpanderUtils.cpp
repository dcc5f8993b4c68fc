#include "store/TextExpanderUtils.h"

#include <algorithm>
#include <initializer_list>

#include "foundation/ForeignKeyNames.h"
#include "foundation/RtfDocument.h"

#include <QDomElement>
#include <QTextDocument>
#include <QTimeZone>
#include <QTextStream>
#include <QUuid>
#include <QXmlStreamReader>

QString NewSnippetUUID()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

QString DateTimeToISO8601(const QDateTime& Value)
{
    return Value.toString(QStringLiteral("yyyy-MM-dd'T'hh:mm:ss'Z'"));
}

QString PlistNodeXML(const QDomNode& n)
{
    QString s;
    QTextStream ts(&s);
    n.save(ts, -1);
    return s.trimmed();
}

namespace {

// A date that does not read is taken as now.
QDateTime ParseDate(const QString& t)
{
    QDateTime d = QDateTime::fromString(t.trimmed(), Qt::ISODate);
    if (!d.isValid()) return QDateTime::currentDateTimeUtc();
    d.setTimeZone(QTimeZone::utc());
    return d;
}

// Plain text as the RTF of a rich snippet.
QString RtfOfPlain(const QString& plain)
{
    QTextDocument doc;
    QString text = plain;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    doc.setPlainText(text);
    return DocumentToRtf(doc);
}

} // namespace

PlistSources::PlistSources(const QString& text) : m_text(text)
{
    QXmlStreamReader r(text);
    r.setNamespaceProcessing(false); // as the document parser reads
    // Start offsets and keys of the open elements.
    QList<QPair<qsizetype, QPair<qint64, qint64>>> open;
    while (!r.atEnd()) {
        const QXmlStreamReader::TokenType t = r.readNext();
        if (t == QXmlStreamReader::DTD) {
            for (const QXmlStreamEntityDeclaration& e : r.entityDeclarations())
                m_ownEntities << QLatin1Char('&') + e.name().toString() + QLatin1Char(';');
        } else if (t == QXmlStreamReader::StartElement) {
            // A start tag holds no "<" but its first character.
            const qsizetype start = text.lastIndexOf(QLatin1Char('<'), r.characterOffset() - 1);
            open.append({start, {r.lineNumber(), r.columnNumber()}});
        } else if (t == QXmlStreamReader::EndElement && !open.isEmpty()) {
            const auto [start, key] = open.takeLast();
            if (start >= 0) m_spans.insert(key, {start, r.characterOffset()});
        }
    }
    // A text the reader refused gives no spans: the DOM's forms are used.
    if (r.hasError()) m_spans.clear();
}

QString PlistSources::Of(const QDomElement& from, const QDomElement& to) const
{
    const auto a = m_spans.constFind({from.lineNumber(), from.columnNumber()});
    const auto b = to.isNull() ? a : m_spans.constFind({to.lineNumber(), to.columnNumber()});
    if (a != m_spans.constEnd() && b != m_spans.constEnd() && a->first <= b->first) {
        const QString source = m_text.mid(a->first, b->second - a->first);
        // Predefined entities and character references mean the same in any
        // file; an entity of the document's own declaration would not.
        if (std::none_of(m_ownEntities.begin(), m_ownEntities.end(),
                         [&](const QString& e) { return source.contains(e); }))
            return source;
    }
    return PlistNodeXML(from) + (to.isNull() ? QString() : QLatin1Char('\r') + PlistNodeXML(to));
}

QString WalkPlistDict(const QDomElement& dict, const std::function<bool(const QString&, const QDomElement&)>& take,
                      const PlistSources* sources)
{
    const PlistSources none;
    const PlistSources& src = sources ? *sources : none;
    QStringList extra;
    for (QDomElement key = dict.firstChildElement(); !key.isNull();) {
        if (key.tagName() != QLatin1String("key")) {
            // A value that follows no key is kept as it is.
            extra << src.Of(key);
            key = key.nextSiblingElement();
            continue;
        }
        const QDomElement value = key.nextSiblingElement();
        if (!take(key.text(), value)) extra << src.Of(key, value);
        key = value.isNull() ? QDomElement() : value.nextSiblingElement();
    }
    return extra.join(QLatin1Char('\r'));
}

namespace {

// A snippet dictionary's key is its name in any case; "Plain Text" and
// "UUID" are other names of "plainText" and "uuidString".
bool isSnippetKey(const QString& name, std::initializer_list<QLatin1StringView> names)
{
    return std::any_of(names.begin(), names.end(),
                       [&name](QLatin1StringView n) { return name.compare(n, Qt::CaseInsensitive) == 0; });
}

} // namespace

bool SetSnippetField(SnippetRecord& rec, QString& uuid, const QString& name, const QString& text,
                     const std::function<QString(const QString&)>& toMacros)
{
    if (isSnippetKey(name, {QLatin1StringView("label")})) {
        rec.Desc = text;
    } else if (isSnippetKey(name, {QLatin1StringView("plainText"), QLatin1StringView("Plain Text")})) {
        rec.Plain = toMacros ? toMacros(text) : TextExpanderToMacros(text);
    } else if (isSnippetKey(name, {QLatin1StringView("abbreviation")})) {
        rec.Autotext = text;
    } else if (isSnippetKey(name, {QLatin1StringView("abbreviationMode")})) {
        const int m = text.toInt();
        rec.CaseSense = m == 0;
        rec.AutoCase = m == 2;
    } else if (isSnippetKey(name, {QLatin1StringView("creationDate")})) {
        rec.CreateDate = ParseDate(text);
    } else if (isSnippetKey(name, {QLatin1StringView("modificationDate")})) {
        rec.ModDate = ParseDate(text);
    } else if (isSnippetKey(name, {QLatin1StringView("snippetType")})) {
        rec.ViewMode = text.toInt();
    } else if (isSnippetKey(name, {QLatin1StringView("uuidString"), QLatin1StringView("UUID")})) {
        uuid = text;
    } else {
        return false;
    }
    return true;
}

void ReadTextExpanderSnippet(const QDomElement& Dict, QList<SnippetEntry>& List, const PlistSources* sources)
{
    if (Dict.isNull() || Dict.tagName() != QLatin1String("dict")) return;
    auto* rec = new SnippetRecord;
    QString uuid;
    bool hasRTF = false;
    bool hasRichTextPair = false;
    rec->XML = WalkPlistDict(Dict, [&](const QString& name, const QDomElement& value) {
        const QString text = value.text();
        if (name.compare(QLatin1String("richText"), Qt::CaseInsensitive) == 0) {
            hasRichTextPair = true;
            return false; // kept as it stands
        }
        if (SetSnippetField(*rec, uuid, name, text)) return true;
        if (isSnippetKey(name, {QLatin1StringView("extraInfo")}) && value.tagName() == QLatin1String("dict")) {
            for (QDomElement k = value.firstChildElement(QStringLiteral("key")); !k.isNull();
                 k = k.nextSiblingElement(QStringLiteral("key")))
                if (k.text() == QLatin1String("RTF")) {
                    rec->Rich = k.nextSiblingElement().text();
                    hasRTF = true;
                }
            return hasRTF; // extra information without RTF is kept as it is
        }
        return false;
    }, sources);
    // A rich snippet whose formatted text came only in a form not read here
    // keeps that form; one without any formatted text takes its plain text.
    rec->RichNoRTF = rec->ViewMode == 1 && !hasRTF && hasRichTextPair;
    if (rec->ViewMode == 1 && !hasRTF && !hasRichTextPair) rec->Rich = RtfOfPlain(rec->Plain);
    List.append(SnippetEntry{uuid, rec});
}

// --- placeholder conversion -------------------------------------------------

namespace {

struct Pair {
    const char* te;
    const char* program;
};

// Whole placeholders and their macros, in the order they are replaced.
const Pair kWhole[] = {
    {"%|", "{#cursor}"}, {"%clipboard", "{#insertclipboard}"}, {"%H:%M", "{#time}"}, {"%m/%d/%Y", "{#date}"}};

// Date and time codes and the program's date formats, in the order they are tried.
const Pair kDateCodes[] = {
    {"%Y", "yyyy"},  {"%y", "yy"},   {"%B", "mmmm"},       {"%b", "mmm"},     {"%m", "mm"},
    {"%1m", "m"},    {"%A, %m/%d/%Y", "ddddd"},            {"%A", "dddd"},    {"%a", "ddd"},
    {"%d", "dd"},    {"%e", "d"},    {"%H", "hh"},         {"%1H", "h"},      {"%I", "hh am/pm"},
    {"%1I", "h am/pm"}, {"%M", "nn"}, {"%1M", "n"},        {"%S", "ss"},      {"%1S", "s"},
    {"%H:%M", "t"},  {"%H:%M:%S", "tt"}, {"%m/%d/%Y %H:%M:%S", "c"}};

QStringList& knownKeyNames()
{
    static QStringList names;
    return names;
}

bool startsWithAt(const QString& text, int pos, QLatin1StringView prefix)
{
    return QStringView(text).mid(pos).startsWith(prefix, Qt::CaseInsensitive);
}

// The next `close` after `from`, skipping one escaped by three backslashes; -1 when none.
int findClosing(const QString& text, int from, QChar close)
{
    for (int i = text.indexOf(close, from); i >= 0; i = text.indexOf(close, i + 1))
        if (i < 3 || text.mid(i - 3, 3) != QLatin1String("\\\\\\"))
            return i;
    return -1;
}

} // namespace

void SetTextExpanderKeyNames(const QStringList& names)
{
    knownKeyNames() = names;
}

namespace {

// Placeholders that end with a "%" of their own.
const QLatin1StringView kClosedPlaceholders[] = {QLatin1StringView("%key:"),      QLatin1StringView("%snippet:"),
                                                 QLatin1StringView("%fill:"),     QLatin1StringView("%filltext:"),
                                                 QLatin1StringView("%fillarea:"), QLatin1StringView("%fillpopup:")};

// The date code of TextExpander at `pos`, first in table order; null when none.
const Pair* dateCodeAt(const QString& s, int pos)
{
    for (const Pair& d : kDateCodes)
        if (QStringView(s).mid(pos).startsWith(QLatin1StringView(d.te)))
            return &d;
    return nullptr;
}

// A fill-in of the newer forms ("name=Name:default=Sir:width=20",
// "name=Choice:default=Yes:No") as the options of the program's input field:
// its name as the heading, its default (for a popup its first choice when
// none is marked) as the value.
QString fillOptions(const QString& fields, bool popup)
{
    QString head, def;
    QStringList choices;
    for (const QString& f : fields.split(QLatin1Char(':'))) {
        if (f.startsWith(QLatin1String("name="), Qt::CaseInsensitive))
            head = f.mid(5);
        else if (f.startsWith(QLatin1String("default="), Qt::CaseInsensitive))
            def = f.mid(8);
        else if (popup && !f.contains(QLatin1Char('=')))
            choices << f;
    }
    if (popup && def.isEmpty() && !choices.isEmpty())
        def = choices.first();
    QString out;
    if (!head.isEmpty())
        out += QStringLiteral(" -head ") + head;
    if (!def.isEmpty())
        out += QStringLiteral(" -def ") + def;
    return out;
}

// The conversion; `rtf`: the text is RTF, whose braces are its own, so the
// macros are written with escaped braces and line ends stay as they are.
QString toMacros(const QString& Text, bool rtf)
{
    const QString open = rtf ? QStringLiteral("\\{#") : QStringLiteral("{#");
    const QString close = rtf ? QStringLiteral("\\}") : QStringLiteral("}");
    const auto macro = [&](const QString& inner) { return open + inner + close; };
    // "%%" is a percent sign: held as a character the text does not hold
    // while the placeholders are read.
    QChar percent(0xE000);
    while (Text.contains(percent) && percent.unicode() < 0xF8FF)
        percent = QChar(percent.unicode() + 1);
    // A placeholder's closing "%" before another's start is no "%%": those
    // placeholders are passed over whole.
    const auto placeholderEnd = [&Text](int i) {
        for (const QLatin1StringView prefix : kClosedPlaceholders)
            if (startsWithAt(Text, i, prefix))
                return findClosing(Text, i + int(prefix.size()), QLatin1Char('%'));
        return -1;
    };
    QString s;
    s.reserve(Text.size() + 16);
    for (int i = 0; i < Text.size(); ++i) {
        if (Text[i] == QLatin1Char('%')) {
            if (const int end = placeholderEnd(i); end > i) {
                s += QStringView(Text).mid(i, end - i + 1);
                i = end;
                continue;
            }
            if (i + 1 < Text.size() && Text[i + 1] == QLatin1Char('%')) {
                s += percent;
                ++i;
                continue;
            }
        }
        // Lone line feeds become CR LF (pairs already there stay pairs).
        if (!rtf && Text[i] == QLatin1Char('\n') && (i == 0 || Text[i - 1] != QLatin1Char('\r')))
            s += QLatin1Char('\r');
        s += Text[i];
    }
    // Backwards, so the positions still to visit stay where they are.
    for (int i = s.size() - 1; i >= 0; --i) {
        if (s[i] != QLatin1Char('%'))
            continue;
        if (startsWithAt(s, i, QLatin1StringView("%@"))) {
            // Date arithmetic: the shift runs to the next blank, line end or
            // "%" (or the end of the text); the date codes right after it
            // (with "-", "/", ".", "," or ":" between them) show the shifted date.
            int end = i + 2;
            while (end < s.size() && !QStringLiteral(" \r\n%").contains(s[end]))
                ++end;
            QString shift = s.mid(i + 2, end - i - 2);
            if (shift.isEmpty())
                continue;
            shift.replace(QLatin1Char('m'), QLatin1Char('n'));
            QString replacement;
            int pos = end;
            for (;;) {
                int at = pos;
                QString between;
                if (at + 1 < s.size() && QStringLiteral("-/.,:").contains(s[at]) && !replacement.isEmpty()) {
                    between = s[at];
                    ++at;
                }
                const Pair* code = at < s.size() ? dateCodeAt(s, at) : nullptr;
                if (!code)
                    break;
                replacement += between + macro(QStringLiteral("datetime -f ") + QLatin1String(code->program) +
                                               QStringLiteral(" -s ") + shift);
                pos = at + int(qstrlen(code->te));
            }
            if (replacement.isEmpty())
                replacement = macro(QStringLiteral("datetime -f c -s ") + shift);
            s.replace(i, pos - i, replacement);
            continue;
        }
        const QLatin1StringView* prefixes = kClosedPlaceholders;
        for (int p = 0; p < 6; ++p) {
            if (!startsWithAt(s, i, prefixes[p]))
                continue;
            const int close = findClosing(s, i + int(prefixes[p].size()), QLatin1Char('%'));
            if (close < 0)
                break; // unclosed: left as typed
            const QString name = s.mid(i + int(prefixes[p].size()), close - i - int(prefixes[p].size()));
            QString replacement;
            if (p == 0) {
                replacement = name;
                if (const ForeignKeyName* k = ForeignKeyByName(name))
                    replacement = macro(QLatin1String(k->key));
                else
                    for (const QString& key : knownKeyNames())
                        if (name.compare(key, Qt::CaseInsensitive) == 0) {
                            replacement = macro(key);
                            break;
                        }
            } else if (p == 1) {
                replacement = macro(QStringLiteral("insert ") + name);
            } else if (p == 2) {
                replacement = macro(QStringLiteral("input -def ") + name);
            } else {
                // A single-line field, a field of several lines, a choice.
                replacement = macro(QStringLiteral("input") + fillOptions(name, p == 5) +
                                    (p == 4 ? QString() : QStringLiteral(" -single")));
            }
            s.replace(i, close - i + 1, replacement);
            break;
        }
    }
    for (const Pair& w : kWhole)
        s.replace(QLatin1String(w.te), macro(QLatin1String(w.program).mid(2).chopped(1).toString()));
    for (const Pair& d : kDateCodes)
        s.replace(QLatin1String(d.te), macro(QStringLiteral("datetime -f ") + QLatin1String(d.program)));
    s.replace(percent, QLatin1Char('%'));
    return s;
}

} // namespace

QString TextExpanderToMacros(const QString& Text)
{
    return toMacros(Text, false);
}

QString TextExpanderRtfToMacros(const QString& Rtf)
{
    return toMacros(Rtf, true);
}

namespace {

// A date format of the program in TextExpander's codes, left to right.
QString formatToCodes(const QString& format)
{
    QString out;
    for (int i = 0; i < format.size();) {
        bool matched = false;
        for (const Pair& d : kDateCodes) {
            const QLatin1StringView f(d.program);
            if (startsWithAt(format, i, f)) {
                out += QLatin1String(d.te);
                i += int(f.size());
                matched = true;
                break;
            }
        }
        if (!matched)
            out += format[i++];
    }
    return out;
}

} // namespace

QString MacrosToTextExpander(const QString& Text, QStringList* kept)
{
    QString s = Text;
    s.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    // A percent sign of the text is "%%" in TextExpander's, which reads a
    // lone one as the start of a placeholder.
    s.replace(QLatin1String("%"), QLatin1String("%%"));
    for (const Pair& w : kWhole)
        s.replace(QLatin1String(w.program), QLatin1String(w.te), Qt::CaseInsensitive);
    for (const Pair& d : kDateCodes)
        s.replace(QStringLiteral("{#datetime -f ") + QLatin1String(d.program) + QLatin1Char('}'), QLatin1String(d.te),
                  Qt::CaseInsensitive);
    QStringList keptMacros;
    for (int i = s.size() - 1; i >= 0; --i) {
        if (!startsWithAt(s, i, QLatin1StringView("{#")))
            continue;
        const int end = findClosing(s, i + 1, QLatin1Char('}'));
        if (end < 0)
            continue;
        const QString macro = s.mid(i, end - i + 1);
        const QString inner = s.mid(i + 2, end - i - 2);
        QString replacement;
        bool keep = false;
        if (startsWithAt(s, i, QLatin1StringView("{#input "))) {
            const int def = inner.indexOf(QLatin1String("-def"), 0, Qt::CaseInsensitive);
            if (def < 0) {
                keep = true;
            } else {
                const int start = i + 2 + def + 5;
                int stop = start;
                while (stop < s.size() && !QStringLiteral(" \r\n}").contains(s[stop]))
                    ++stop;
                if (stop >= s.size())
                    replacement.clear(); // nothing ends the value: the macro goes
                else
                    replacement = QStringLiteral("%fill:") + s.mid(start, stop - start) + QLatin1Char('%');
            }
        } else if (startsWithAt(s, i, QLatin1StringView("{#datetime "))) {
            const int shiftAt = inner.indexOf(QLatin1String("-s "), 9, Qt::CaseInsensitive);
            const int formatAt = inner.indexOf(QLatin1String("-f "), 9, Qt::CaseInsensitive);
            if (shiftAt >= 0) {
                QString shift = inner.mid(shiftAt + 3);
                if (!shift.startsWith(QLatin1Char('-')) && !shift.startsWith(QLatin1Char('+')))
                    shift.prepend(QLatin1Char('+'));
                shift.replace(QLatin1Char('n'), QLatin1Char('m'));
                replacement = QStringLiteral("%@") + shift;
            } else if (formatAt >= 0) {
                replacement = formatToCodes(inner.mid(formatAt + 3));
            } else {
                keep = true;
            }
        } else if (startsWithAt(s, i, QLatin1StringView("{#insert "))) {
            replacement = QStringLiteral("%snippet:") + inner.mid(7) + QLatin1Char('%');
        } else {
            keep = true;
            if (const ForeignKeyName* k = TextExpanderKeyOf(inner)) {
                replacement = QStringLiteral("%key:") + QLatin1String(k->name) + QLatin1Char('%');
                keep = false;
            }
        }
        if (keep) {
            // TextExpander has no form for it: it stays a macro, and the user is told.
            keptMacros.prepend(macro);
            continue;
        }
        s.replace(i, end - i + 1, replacement);
    }
    if (kept)
        *kept = keptMacros;
    return s;
}
