// Value commands that work on text alone: character code, random number,
// repetition, length, substrings, trimming, replacing, searching, case
// changes, the condition and the small pass-through commands.
#include "engine/macro/Macros.h"

#include "foundation/DelphiFormat.h"
#include "foundation/PcreRegex.h"
#include "foundation/StringParsing.h"

#include <limits>
#include <memory>

namespace macro {

namespace {

bool isTrimmed(QChar c) { return c.unicode() <= 32; }

QString trimLeft(const QString& s)
{
    int i = 0;
    while (i < s.size() && isTrimmed(s.at(i)))
        ++i;
    return s.mid(i);
}

QString trimRight(const QString& s)
{
    int n = s.size();
    while (n > 0 && isTrimmed(s.at(n - 1)))
        --n;
    return s.left(n);
}

QString trimBoth(const QString& s) { return trimLeft(trimRight(s)); }

// Last occurrence of word (ignoring case) starting at 1-based position 3 or
// later; 0-based index or -1.
int lastWordFrom3(const QString& s, const QString& word)
{
    int p = s.lastIndexOf(word, -1, Qt::CaseInsensitive);
    return p >= 2 ? p : -1;
}

// Delphi's Copy with a 1-based start.
QString copyFrom(const QString& s, qint64 start, qint64 count)
{
    if (start < 1)
        start = 1;
    if (count <= 0 || start > s.size())
        return QString();
    qint64 avail = s.size() - (start - 1);
    return s.mid(int(start - 1), int(qMin(count, avail)));
}

} // namespace

bool MacroAsc(MacroUnit& u, const QString& options)
{
    if (options.isEmpty()) {
        u.setError(ErrEmptyOptions);
        return false;
    }
    qint64 code;
    if (!MacroStrToInt(options, code)) {
        u.setError(ErrNotANumber);
        return false;
    }
    u.setResult(Win1252ToString(QByteArray(1, char(code & 0xFF))));
    return true;
}

bool MacroRnd(MacroUnit& u, const QString& options)
{
    qint64 range;
    if (!MacroStrToInt(options, range))
        range = 100;
    u.setResult(QString::number(range > 0 ? u.random(quint64(range)) : 0));
    return true;
}

bool MacroLoop(MacroUnit& u, const QString& options)
{
    int p = lastWordFrom3(options, QStringLiteral("-count "));
    if (p < 0)
        return false;
    qint64 count;
    if (!MacroStrToInt(options.mid(p + 7), count))
        return false;
    // The blank before "-count" separates it from the body; any other
    // character belongs to the body.
    QString body = options.left(options.at(p - 1) == QLatin1Char(' ') ? p - 1 : p);
    if (count <= 0 || body.isEmpty())
        return true;
    // Would not fit in memory; divided, so that a huge count cannot
    // overflow the product and slip through.
    if (count > u.m_maxLoopResult / qint64(body.size()))
        return false;
    u.setResult(body.repeated(qsizetype(count)));
    return true;
}

bool MacroLength(MacroUnit& u, const QString& options)
{
    u.setResult(QString::number(options.size()));
    return true;
}

bool MacroSubstr(MacroUnit& u, const QString& options)
{
    MacroOptions o{"-from", "-count", "-tod", "-to"};
    QString text = o.scan(options, true, true);
    qint64 start = 1;
    qint64 count = std::numeric_limits<qint32>::max();
    qint64 v;
    if (o.has(0))
        start = MacroStrToInt(o.value(0), v) ? v : 1;
    if (o.has(1))
        count = MacroStrToInt(o.value(1), v) ? v : 0;
    if (o.has(3))
        count = (MacroStrToInt(o.value(3), v) ? v : start) - start;
    if (o.has(2))
        count = (MacroStrToInt(o.value(2), v) ? v : start) - start - 1;
    u.setResult(copyFrom(text, start, count));
    return true;
}

bool MacroTrim(MacroUnit& u, const QString& options)
{
    u.setResult(trimBoth(options));
    return true;
}

bool MacroTrimLeft(MacroUnit& u, const QString& options)
{
    u.setResult(trimLeft(options));
    return true;
}

bool MacroTrimRight(MacroUnit& u, const QString& options)
{
    u.setResult(trimRight(options));
    return true;
}

bool MacroReplace(MacroUnit& u, const QString& options)
{
    MacroOptions o{" -oldtext", " -newtext"};
    QString text = o.scan(options, false);
    QString oldText = o.value(0), newText = o.value(1);
    if (!oldText.isEmpty())
        text.replace(oldText, newText, Qt::CaseSensitive);
    u.setResult(text);
    return true;
}

bool MacroPos(MacroUnit& u, const QString& options)
{
    int p = lastWordFrom3(options, QStringLiteral("-substr "));
    QString text = options, sub;
    if (p >= 0) {
        text = options.left(p - 1);
        sub = options.mid(p + 8);
    }
    u.setResult(QString::number(sub.isEmpty() ? 0 : text.indexOf(sub, 0, Qt::CaseSensitive) + 1));
    return true;
}

bool MacroLowerCase(MacroUnit& u, const QString& options)
{
    u.setResult(options.toLower());
    return true;
}

bool MacroUpperCase(MacroUnit& u, const QString& options)
{
    u.setResult(options.toUpper());
    return true;
}

bool MacroLowerCaseFirst(MacroUnit& u, const QString& options)
{
    QString s = options;
    if (!s.isEmpty())
        s[0] = s.at(0).toLower();
    u.setResult(s);
    return true;
}

bool MacroUpperCaseFirst(MacroUnit& u, const QString& options)
{
    QString s = options;
    if (!s.isEmpty())
        s[0] = s.at(0).toUpper();
    u.setResult(s);
    return true;
}

static QString changeWordStarts(const QString& options, bool upper)
{
    QString s = options;
    bool prevLetter = false;
    for (int i = 0; i < s.size(); ++i) {
        bool letter = s.at(i).isLetter();
        if (letter && !prevLetter)
            s[i] = upper ? s.at(i).toUpper() : s.at(i).toLower();
        prevLetter = letter;
    }
    return s;
}

bool MacroLowerCaseWord(MacroUnit& u, const QString& options)
{
    u.setResult(changeWordStarts(options, false));
    return true;
}

bool MacroUpperCaseWord(MacroUnit& u, const QString& options)
{
    u.setResult(changeWordStarts(options, true));
    return true;
}

bool MacroCond(MacroUnit& u, const QString& options)
{
    // 1-based searches that skip escaped occurrences.
    auto find = [](const QString& s, const QString& what) { return PosTextEsc(s, what, 1, s.size(), kMacroEscape); };
    int p = find(options, QStringLiteral("-if"));
    if (p == 0)
        return false;
    QString rest = options.mid(p - 1 + 3);
    // The operator is looked for only in the test, before "-then", so that
    // a "<" or "=" in the texts after it cannot be taken for it.
    int t = find(rest, QStringLiteral("-then"));
    if (t == 0)
        return false;
    QString test = rest.left(t - 1);
    QString after = rest.mid(t - 1 + 5);
    static const char* const ops[] = {"<=", ">=", "!=", "<", ">", "="};
    QString op;
    int opPos = 0;
    for (const char* o : ops) {
        int q = find(test, QLatin1String(o));
        if (q > 0) {
            op = QLatin1String(o);
            opPos = q;
            break;
        }
    }
    if (op.isEmpty())
        return false;
    QString left = test.left(opPos - 1).trimmed();
    QString right = test.mid(opPos - 1 + op.size()).trimmed();
    QString thenText, elseText;
    int e = find(after, QStringLiteral("-else"));
    if (e > 0) {
        thenText = after.left(e - 1).trimmed();
        elseText = after.mid(e - 1 + 5).trimmed();
    } else {
        thenText = after.trimmed();
    }
    bool holds = false;
    try {
        if (op == QLatin1String("!=")) {
            holds = left != right;
        } else if (op == QLatin1String("=")) {
            holds = left == right || StrToFloatTolerantRaise(left) == StrToFloatTolerantRaise(right);
        } else {
            double a = StrToFloatTolerant(left), b = StrToFloatTolerant(right);
            if (op == QLatin1String("<="))
                holds = a <= b;
            else if (op == QLatin1String(">="))
                holds = a >= b;
            else if (op == QLatin1String("<"))
                holds = a < b;
            else
                holds = a > b;
        }
    } catch (...) {
        holds = false;
    }
    u.setResult(holds ? thenText : elseText);
    return true;
}

bool MacroOutputAll(MacroUnit& u, const QString& options)
{
    u.setResult(options);
    return true;
}

bool MacroDecStr(MacroUnit& u, const QString& options)
{
    u.setResult(options.left(qMax(0, int(options.size()) - 1)));
    return true;
}

bool MacroLastChars(MacroUnit& u, const QString& options)
{
    MacroOptions o{"-count"};
    QString text = o.scan(options, true, true);
    qint64 count = 1;
    if (o.has(0)) {
        qint64 v;
        count = MacroStrToInt(o.value(0), v) ? v : std::numeric_limits<qint32>::max();
    }
    if (count < 0)
        count = 0;
    u.setResult(count >= text.size() ? text : text.right(int(count)));
    return true;
}

// The regular-expression commands are in the table for their syntax; they
// give no result.
// ---- regular expressions (PCRE2, multi-line, case-sensitive, with the
// match limits of every expression from phrase files) ----

namespace {

// "-expr", "-repexpr" and "-text", read from the end; each value runs to the
// blank before the next option and keeps its own blanks.
struct RegexOptions {
    QString expr, replacement, text;
    bool hasReplacement = false;
};

RegexOptions regexOptions(const QString& options)
{
    MacroOptions o{" -expr", " -repexpr", " -text"};
    o.scan(QLatin1Char(' ') + options, false);
    return {o.value(0), o.value(1), o.value(2), o.has(1)};
}

// The expression compiled, or a failure of the command: no expression
// (1157), or one PCRE2 refuses (1164, its reason in the log).
std::unique_ptr<PcreRegex> compileRegex(MacroUnit& u, const QString& expr)
{
    if (expr.isEmpty()) {
        u.setError(ErrEmptyOptions);
        return nullptr;
    }
    auto re = std::make_unique<PcreRegex>(expr);
    if (!re->IsValid()) {
        u.host().log(QStringLiteral("Regular expression not valid: %1").arg(re->ErrorText()), 0);
        u.setError(ErrNotAvailable);
        return nullptr;
    }
    return re;
}

// A search that ran into the limits or failed otherwise fails the command.
bool regexSearch(MacroUnit& u, const QString& options, qsizetype& start, qsizetype& length, QString& text)
{
    const RegexOptions o = regexOptions(options);
    const auto re = compileRegex(u, o.expr);
    if (!re)
        return false;
    text = o.text;
    const PcreRegex::Result r = re->Search(text, start, length);
    if (r == PcreRegex::Result::Error || r == PcreRegex::Result::LimitExceeded) {
        u.setError(ErrNotAvailable);
        return false;
    }
    if (r == PcreRegex::Result::NoMatch)
        start = -1;
    return true;
}

} // namespace

// The first match of the expression in the text; empty when none.
bool MacroRegexGet(MacroUnit& u, const QString& options)
{
    qsizetype start = 0, length = 0;
    QString text;
    if (!regexSearch(u, options, start, length, text))
        return false;
    u.setResult(start < 0 ? QString() : text.mid(start, length));
    return true;
}

// The 1-based position of the first match; 0 when none.
bool MacroRegexPos(MacroUnit& u, const QString& options)
{
    qsizetype start = 0, length = 0;
    QString text;
    if (!regexSearch(u, options, start, length, text))
        return false;
    u.setResult(QString::number(start + 1));
    return true;
}

// The text with every match replaced ($1, ${name}, $$ in the replacement).
bool MacroRegexRep(MacroUnit& u, const QString& options)
{
    const RegexOptions o = regexOptions(options);
    const auto re = compileRegex(u, o.expr);
    if (!re)
        return false;
    QString out;
    const PcreRegex::Result r = re->Replace(o.text, o.replacement, out);
    if (r == PcreRegex::Result::Error || r == PcreRegex::Result::LimitExceeded) {
        u.setError(ErrNotAvailable);
        return false;
    }
    u.setResult(out);
    return true;
}

} // namespace macro
