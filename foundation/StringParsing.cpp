/*
 * Implements the shared text helpers: case-insensitive comparison and search with 1-based results,
 * splitting and counting, display shortening, and float reading and writing that does not depend
 * on the decimal separator. Comparison and folding both walk text by code point, lower each code
 * point and order it by its UTF-16 units, with a fast path for pairs of ASCII units. The searches
 * build on one another: PosText and PosTextFrom call PosTextEsc with the macro escape,
 * FindClosingBracket calls FindTextEsc repeatedly, and ShortenText calls LastPosText. Float
 * reading first tries a digit parser that uses no locale, then the locale's separator, then the
 * other of point and comma.
 */
#include "foundation/StringParsing.h"

#include "foundation/DelphiFormat.h"
#include "foundation/Errors.h"

#include <QLocale>
#include <charconv>
#include <cmath>

namespace {

// Simple Unicode lower-case mapping of one code point.
inline char32_t lowerCp(char32_t c)
{
    // ASCII gets a fixed A..Z shift; every other code point goes through Qt's simple mapping,
    // which returns exactly one code point.
    if (c < 0x80)
        return (c >= 'A' && c <= 'Z') ? c + 32 : c;
    return QChar::toLower(c);
}

// Reads the code point at i (advancing i); lone surrogates stand for
// themselves.
inline char32_t nextCp(QStringView s, qsizetype& i)
{
    char16_t u = s[i].unicode();
    ++i;
    // A high surrogate combines only when a low surrogate follows inside the view. Otherwise the
    // single unit is returned and i advances by one, so reading never passes the end.
    if (QChar::isHighSurrogate(u) && i < s.size() && QChar::isLowSurrogate(s[i].unicode())) {
        char32_t c = QChar::surrogateToUcs4(u, s[i].unicode());
        ++i;
        return c;
    }
    return u;
}

// Ordering key of a lowered code point by its UTF-16 units.
inline uint64_t unitKey(char32_t c)
{
    // A BMP code point fills the high 16 bits with zero low bits, and a supplementary one packs
    // its high and low surrogates. Comparing keys therefore follows UTF-16 unit order: U+FFFF
    // gives 0xFFFF0000, which sorts above U+10000's 0xD800DC00.
    if (c < 0x10000)
        return uint64_t(c) << 16;
    return (uint64_t(QChar::highSurrogate(c)) << 16) | QChar::lowSurrogate(c);
}

// i and j advance separately, so a surrogate pair on one side and a single unit on the other stay
// aligned by code point. A pair of ASCII units is folded and compared directly; any other pair is
// decoded, lowered and compared by unitKey.
int compareNoCase(QStringView a, QStringView b)
{
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        char16_t ua = a[i].unicode(), ub = b[j].unicode();
        if (ua < 0x80 && ub < 0x80) {
            ++i; ++j;
            if (ua >= 'A' && ua <= 'Z') ua += 32;
            if (ub >= 'A' && ub <= 'Z') ub += 32;
            if (ua != ub)
                return ua < ub ? -1 : 1;
            continue;
        }
        uint64_t ka = unitKey(lowerCp(nextCp(a, i)));
        uint64_t kb = unitKey(lowerCp(nextCp(b, j)));
        if (ka != kb)
            return ka < kb ? -1 : 1;
    }
    // When one text is a prefix of the other, the longer one sorts after: "ab" against "AB c"
    // gives -1.
    if (i < a.size()) return 1;
    if (j < b.size()) return -1;
    return 0;
}

// The compared slice has exactly sub.size() units, so a match must have the same UTF-16 length as
// sub. A range outside s is rejected before mid is taken.
inline bool equalNoCaseAt(QStringView s, qsizetype at, QStringView sub)
{
    if (at < 0 || at + sub.size() > s.size())
        return false;
    return compareNoCase(s.mid(at, sub.size()), sub) == 0;
}

inline char16_t foldAZ(char16_t c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

// This folds only the ASCII letters, one unit at a time, so "É" does not match "é" here, unlike
// equalNoCaseAt.
inline bool equalAZAt(QStringView s, qsizetype at, QStringView sub)
{
    if (at < 0 || at + sub.size() > s.size())
        return false;
    for (qsizetype k = 0; k < sub.size(); ++k)
        if (foldAZ(s[at + k].unicode()) != foldAZ(sub[k].unicode()))
            return false;
    return true;
}

// True when the text right before 0-based index `at` is Esc (exactly).
inline bool escapedAt(QStringView s, qsizetype at, QStringView esc)
{
    // An empty Esc never escapes anything, and a match too close to the start for Esc to fit
    // cannot be escaped. The comparison is exact and case-sensitive.
    if (esc.isEmpty() || at < esc.size())
        return false;
    return s.mid(at - esc.size(), esc.size()) == esc;
}

// Delphi's Trim: removes characters <= ' ' at both ends.
QString trimCtl(const QString& s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && s[b].unicode() <= ' ') ++b;
    while (e > b && s[e - 1].unicode() <= ' ') --e;
    return s.mid(b, e - b);
}

} // namespace

int CompareTextInvariant(const QString& A, const QString& B)
{
    return compareNoCase(A, B);
}

// Finds the first unit that is non-ASCII or an upper-case letter and copies everything before it
// unchanged. The rest is lowered code point by code point and re-encoded, so a lone surrogate
// passes through as itself.
QString FoldTextInvariant(const QString& S)
{
    qsizetype k = 0;
    while (k < S.size()) {
        const char16_t u = S[k].unicode();
        if (u >= 0x80 || (u >= 'A' && u <= 'Z'))
            break;
        ++k;
    }
    if (k == S.size())
        return S; // plain lower ASCII: shared, no copy
    QString r;
    r.reserve(S.size());
    r.append(QStringView(S).left(k));
    for (qsizetype i = k; i < S.size();) {
        const char32_t c = lowerCp(nextCp(S, i));
        if (c < 0x10000) {
            r.append(QChar(char16_t(c)));
        } else {
            r.append(QChar(QChar::highSurrogate(c)));
            r.append(QChar(QChar::lowSurrogate(c)));
        }
    }
    return r;
}

int PosTextEsc(const QString& S, const QString& SubStr, int Offset, int Limit, const QString& Esc)
{
    // Offset and the returned p are 1-based, and p - 1 is the 0-based index the helpers take.
    // Limit bounds only the start of a match, so a match starting at Limit may run past it.
    // Example: S "xAbab", SubStr "ab", Offset 1 gives 2.
    if (Offset <= 0 || Limit < Offset || SubStr.isEmpty())
        return 0;
    // Starts too late for SubStr to fit fail the bounds check in equalNoCaseAt, so clamping to the
    // text length is enough.
    const qsizetype last = std::min<qsizetype>(S.size(), Limit);
    for (qsizetype p = Offset; p <= last; ++p) {
        if (equalNoCaseAt(S, p - 1, SubStr) && !escapedAt(S, p - 1, Esc))
            return int(p);
    }
    return 0;
}

// PosTextFrom and PosText take SubStr before S, the reverse of PosTextEsc, and search up to the
// end of S with the macro escape.
int PosTextFrom(const QString& SubStr, const QString& S, int Offset)
{
    return PosTextEsc(S, SubStr, Offset, int(S.size()), kMacroEscape);
}

int PosText(const QString& SubStr, const QString& S)
{
    return PosTextEsc(S, SubStr, 1, int(S.size()), kMacroEscape);
}

int LastPosText(const QString& S, const QString& SubStr)
{
    // Start positions are scanned from the last one that fits down to 1, so the first hit is the
    // rightmost. Example: S "abAB", SubStr "ab" starts at p 3, matches "AB" and gives 3.
    if (S.isEmpty() || SubStr.isEmpty() || SubStr.size() > S.size())
        return 0;
    for (qsizetype p = S.size() - SubStr.size() + 1; p >= 1; --p)
        if (equalNoCaseAt(S, p - 1, SubStr))
            return int(p);
    return 0;
}

int FindTextEsc(const QString& S, const QString& SubStr, const QString& Esc, int From)
{
    if (SubStr.isEmpty())
        return 0;
    if (From < 1)
        From = 1;
    // The loop condition keeps all of SubStr inside S, so a text shorter than SubStr returns 0
    // without calling the helper.
    for (qsizetype p = From; p + SubStr.size() - 1 <= S.size(); ++p) {
        if (equalAZAt(S, p - 1, SubStr) && !escapedAt(S, p - 1, Esc))
            return int(p);
    }
    return 0;
}

int FindClosingBracket(const QString& S, int StartPos, const QString& Open, const QString& Esc,
                       const QString& Close)
{
    // p tracks the next Open and q the next Close, each searched after its own previous hit, and n
    // is the depth, starting at 1 for the Open at StartPos. Each round consumes one Close, and it
    // counts the next Open only when that Open comes before this Close. Example with "(" and ")"
    // in "((a))" at StartPos 1: round 1 has p 2, q 4 and n back at 1; round 2 has p 0, q 5 and n
    // 0, so it returns 5.
    int p = StartPos, q = StartPos, n = 1;
    for (;;) {
        p = FindTextEsc(S, Open, Esc, p + 1);
        q = FindTextEsc(S, Close, Esc, q + 1);
        if (q > 0)
            --n;
        if (p > 0 && p < q)
            ++n;
        if (q == 0 || n <= 0)
            return q;
    }
}

int FindInsertMacro(const QString& Text, const QString& Name)
{
    // Name is matched ignoring case as part of the key. The character after the key must be "}" or
    // a blank, so "{#insert ab" does not match inside "{#insert abc}". The loop bound leaves room
    // for that character, so a key at the very end of Text is not found.
    const QString key = QStringLiteral("{#insert ") + Name;
    const qsizetype n = key.size();
    for (qsizetype p = 1; p + n - 1 < Text.size(); ++p) {
        if (!equalNoCaseAt(Text, p - 1, key))
            continue;
        const QChar after = Text[p - 1 + n];
        if (after == QLatin1Char('}') || after == QLatin1Char(' '))
            return int(p);
    }
    return 0;
}

bool MatchWildcardText(const QString& Pattern, const QString& Text)
{
    // Only the pattern is trimmed. Both pattern and text are lowered with QString::toLower.
    const QString p = Pattern.trimmed().toLower();
    const QString t = Text.toLower();
    const QChar star = QLatin1Char('*');
    if (p == QStringLiteral("*"))
        return true;
    const bool lead = p.startsWith(star), trail = p.endsWith(star);
    // "**" leaves mid empty and matches nothing.
    if (lead && trail) {
        const QString mid = p.mid(1, p.size() - 2);
        return !mid.isEmpty() && t.contains(mid);
    }
    if (lead) {
        const QString rest = p.mid(1);
        // The text must be strictly longer than the rest of the pattern, so "*abc" does not match
        // "abc".
        return t.size() > rest.size() && t.endsWith(rest);
    }
    if (trail)
        return t.startsWith(p.left(p.size() - 1));
    return p == t;
}

// The text is scanned unit by unit. On a delimiter match the piece since start is appended and
// scanning resumes after the delimiter, so matches never overlap. Example: "a||b" with "|" gives
// "a", "", "b", while "a|" gives only "a" because start reaches the end.
int SplitStr(const QString& S, SplitResult& Pieces, const QString& Delim)
{
    Pieces.clear();
    if (S.isEmpty())
        return 0;
    if (Delim.isEmpty()) {
        Pieces.append(S);
        return 1;
    }
    qsizetype start = 0, i = 0;
    while (i + Delim.size() <= S.size()) {
        if (equalNoCaseAt(S, i, Delim)) {
            Pieces.append(S.mid(start, i - start));
            i += Delim.size();
            start = i;
        } else {
            ++i;
        }
    }
    if (start < S.size())
        Pieces.append(S.mid(start));
    return int(Pieces.size());
}

SplitResult SplitStr(const QString& S, const QString& Delim)
{
    SplitResult r;
    SplitStr(S, r, Delim);
    return r;
}

int SplitWords(const QString& S, WordList& Words, const QString& Delims)
{
    Words.clear();
    qsizetype start = 0;
    // i runs one past the end so the last word is flushed. prepend reverses the order: "a b,c"
    // with " ," gives c, b, a.
    for (qsizetype i = 0; i <= S.size(); ++i) {
        if (i == S.size() || Delims.contains(S[i])) {
            if (i > start)
                Words.prepend(S.mid(start, i - start));
            start = i + 1;
        }
    }
    return int(Words.size());
}

WordList SplitWords(const QString& S, const QString& Delims)
{
    WordList r;
    SplitWords(S, r, Delims);
    return r;
}

QString JoinStrings(const SplitResult& Pieces, const QString& Sep, int Start)
{
    QString r;
    // Sep is added only once r holds text, so leading empty pieces add nothing while later empty
    // ones still add Sep. Example: ["", "a", "", "b"] with "," gives "a,,b".
    for (qsizetype i = std::max(0, Start); i < Pieces.size(); ++i) {
        if (!r.isEmpty())
            r += Sep;
        r += Pieces[i];
    }
    return r;
}

int CountNonBlanks(const QString& S)
{
    int n = 0;
    for (QChar c : S)
        if (c != QLatin1Char(' '))
            ++n;
    return n;
}

int CountCharsExcept(const QString& S, QChar Ch)
{
    int n = 0;
    for (QChar c : S)
        if (c != Ch)
            ++n;
    return n;
}

int CountWords(const QString& S, const QString& Delims)
{
    // The count starts at 1 for any text with a character above ' '. It then adds one for each
    // delimiter followed by a non-delimiter after the first non-delimiter. Example: " a b" with "
    // " starts at 1, first is 1, and index 2 is a blank followed by 'b', giving 2.
    int n = trimCtl(S).isEmpty() ? 0 : 1;
    qsizetype first = -1;
    for (qsizetype i = 0; i < S.size(); ++i)
        if (!Delims.contains(S[i])) {
            first = i;
            break;
        }
    if (first < 0)
        return n;
    for (qsizetype i = first + 1; i + 1 < S.size(); ++i)
        if (Delims.contains(S[i]) && !Delims.contains(S[i + 1]))
            ++n;
    return n;
}

QString StripTrailingCrLf(const QString& S)
{
    if (S.size() > 1 && S.endsWith(QStringLiteral("\r\n")))
        return S.left(S.size() - 2);
    return S;
}

QString CleanControlChars(const QString& S)
{
    // Control characters at both ends are trimmed first, then inner characters below 32 become
    // blanks: "\tA\tB\n" becomes "A B".
    QString r = trimCtl(S);
    for (QChar& c : r)
        if (c.unicode() < 32)
            c = QLatin1Char(' ');
    return r;
}

QString RemoveChars(const QString& S, const QString& Chars)
{
    QString r;
    r.reserve(S.size());
    for (QChar c : S)
        if (!Chars.contains(c))
            r += c;
    return r;
}

QString TrimQuotes(const QString& S)
{
    QString r = trimCtl(S);
    const QChar q = QLatin1Char('"');
    // A lone '"' both starts and ends r, so the size check turns it into an empty string. Only one
    // pair of quotes is removed.
    if (!r.isEmpty() && r.startsWith(q) && r.endsWith(q))
        return r.size() >= 2 ? r.mid(1, r.size() - 2) : QString();
    return r;
}

QString StripWildcardStars(const QString& S)
{
    QString r = S;
    // At most one star goes from each end; "*" is emptied by the first removal and "**" becomes
    // empty.
    if (r.startsWith(QLatin1Char('*')))
        r.remove(0, 1);
    if (r.endsWith(QLatin1Char('*')))
        r.chop(1);
    return r;
}

bool IsSingleCase(const QString& S)
{
    bool hasUpper = false, hasLower = false;
    for (QChar c : S) {
        const char16_t u = c.unicode();
        if (u >= 'A' && u <= 'Z') hasUpper = true;
        else if (u >= 'a' && u <= 'z') hasLower = true;
    }
    // True when the ASCII letters are all one case or there are none; non-ASCII letters are not
    // looked at.
    return !hasUpper || !hasLower;
}

QString StrToUtf8Chars(const QString& S)
{
    if (S.isEmpty())
        return QString();
    return Win1252ToString(S.toUtf8());
}

QString ShortenText(const QString& S, int MaxLen, int MinHead, int MinTail, const QString& BreakChars)
{
    const int len = int(S.size());
    if (len <= MaxLen)
        return S;
    // M is the room left after the one-character ellipsis. Example: "abc/defgh/ijk" (13
    // characters), MaxLen 10, MinHead 2, MinTail 3, BreakChars "/": best is 10 and t is 3, and the
    // head grows to 5 with the last break at 4, giving "abc/…/ijk".
    const int M = MaxLen - 1;
    if (MinHead + MinTail > M)
        throw KestrovaException(QStringLiteral("Wrong minimum values!"));
    int best = 0;
    for (QChar b : BreakChars) {
        const int p = LastPosText(S, QString(b));
        // A break is usable when the tail after it keeps MinTail characters and, together with
        // MinHead, fits M. The largest usable position gives the shortest tail.
        if (p > 0 && len - p >= MinTail && (len - p) + MinHead <= M && p > best)
            best = p;
    }
    const int t = best > 0 ? len - best : MinTail;
    int h = MinHead, cut = 0;
    // The head grows until head, tail and ellipsis fill M, and the last break character seen
    // inside the head becomes the cut. Without any break, the full head length is kept, which
    // makes the result exactly MaxLen long.
    while (h + t + 1 < M) {
        ++h;
        if (h <= len && BreakChars.contains(S[h - 1]))
            cut = h;
    }
    if (cut == 0)
        cut = h;
    // right(t + 1) keeps the break character too, so a tail chosen at a break starts with it.
    return S.left(cut) + QChar(0x2026) + S.right(t + 1);
}

QChar CurrentDecimalSeparator()
{
    const QString d = QLocale().decimalPoint();
    // Only the first unit of the locale's decimal point is used, and '.' is used when it is empty.
    return d.isEmpty() ? QLatin1Char('.') : d[0];
}

QString FloatToStrSep(QChar Sep, double Value)
{
    if (std::isnan(Value))
        return QStringLiteral("NAN");
    if (std::isinf(Value))
        return Value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    // %g with 15 digits switches to an exponent only for large or very small values: 1e20 becomes
    // "1E20", and 2.5e-5 with ',' becomes "2,5E-5".
    QString s = ShortExponentForm(QString::number(Value, 'g', 15));
    s.replace(QLatin1Char('.'), Sep);
    return s;
}

QString ShortExponentForm(const QString& S)
{
    // Only a lower-case 'e' is searched for, and the mantissa is kept as it is. The sign is
    // removed and leading zeros are dropped while keeping one digit: "1e+00" becomes "1E0".
    const qsizetype e = S.indexOf(QLatin1Char('e'));
    if (e < 0)
        return S;
    const QString mant = S.left(e);
    QString exp = S.mid(e + 1);
    const bool neg = exp.startsWith(QLatin1Char('-'));
    if (exp.startsWith(QLatin1Char('+')) || neg)
        exp.remove(0, 1);
    while (exp.size() > 1 && exp.startsWith(QLatin1Char('0')))
        exp.remove(0, 1);
    return mant + QLatin1Char('E') + (neg ? QStringLiteral("-") : QString()) + exp;
}

bool TryStrToFloatSep(const QString& S, QChar Sep, double& Value)
{
    QString s = trimCtl(S);
    if (s.isEmpty())
        return false;
    // With a separator other than '.', any '.' in the text rejects it before Sep becomes '.'. Any
    // ',' left after that also rejects it, so with Sep '.' the text "1,5" fails. Value is left
    // untouched on failure.
    if (Sep != QLatin1Char('.')) {
        if (s.contains(QLatin1Char('.')))
            return false;
        s.replace(Sep, QLatin1Char('.'));
    }
    if (s.contains(QLatin1Char(',')))
        return false;
    bool ok = false;
    // The C locale parses the result, so no locale grouping or separator applies.
    const double v = QLocale::c().toDouble(s, &ok);
    if (!ok)
        return false;
    Value = v;
    return true;
}

namespace {
// Digits with an optional minus and at most one separator, point or comma
// (day numbers of stored dates, written with a comma), read the same
// whichever separator the locale has, so they are parsed here without a
// locale, a trimmed copy or a Latin-1 copy. This also reads stored dates
// under a locale whose separator is neither.
bool plainDecimal(const QString& S, double& v)
{
    // Trims by index without copying and requires digits before the separator, and after it when
    // there is one: "-3,25" reads as -3.25, while ",5" and "3," fail. A '+' sign or any other
    // character fails.
    const QChar* p = S.constData();
    qsizetype b = 0, e = S.size();
    while (b < e && p[b].unicode() <= ' ') ++b;
    while (e > b && p[e - 1].unicode() <= ' ') --e;
    char buf[64];
    // Longer text goes to the locale-based readers; with this bound every byte written fits in
    // buf.
    if (e - b > qsizetype(sizeof buf)) return false;
    int n = 0, before = 0, after = 0;
    bool point = false;
    qsizetype i = b;
    if (i < e && p[i] == QLatin1Char('-')) buf[n++] = '-', ++i;
    for (; i < e; ++i) {
        const char16_t c = p[i].unicode();
        if (c >= '0' && c <= '9') {
            buf[n++] = static_cast<char>(c);
            ++(point ? after : before);
        } else if ((c == '.' || c == ',') && !point) {
            buf[n++] = '.';
            point = true;
        } else {
            return false;
        }
    }
    if (before == 0 || (point && after == 0)) return false;
    // from_chars must consume the whole buffer, and a value out of range sets ec, so it fails too.
    const auto r = std::from_chars(buf, buf + n, v);
    return r.ec == std::errc() && r.ptr == buf + n;
}

bool tolerant(const QString& S, double& v)
{
    if (plainDecimal(S, v))
        return true;
    const QChar cur = CurrentDecimalSeparator();
    if (TryStrToFloatSep(S, cur, v))
        return true;
    // other is ',' for a locale using '.', and '.' otherwise, so a locale with a third separator
    // tries '.' second.
    const QChar other = cur == QLatin1Char('.') ? QLatin1Char(',') : QLatin1Char('.');
    return TryStrToFloatSep(S, other, v);
}
} // namespace

double StrToFloatTolerant(const QString& S)
{
    double v = 0;
    return tolerant(S, v) ? v : 0.0;
}

double StrToFloatTolerantRaise(const QString& S)
{
    double v = 0;
    if (!tolerant(S, v))
        throw EConvertError(QStringLiteral("'%1' is not a valid floating point value").arg(S));
    return v;
}

double StrToFloatTolerantDef(const QString& S, double Default)
{
    double v = 0;
    return tolerant(S, v) ? v : Default;
}
