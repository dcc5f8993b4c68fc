#include "engine/macro/SheetNumberFormat.h"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>
#include <vector>

namespace {

enum class Piece {
    Text,     // shown as it stands
    Digit,    // a digit place: '0', '#' or '?'
    Point,    // the decimal point
    Comma,    // the thousands separator, or a scaling by 1000
    Percent,  // "%": shown, and the value times 100
    Exponent, // "E+", "E-", "e+" or "e-" as written
    Slash,    // "/", between a fraction's numerator and denominator
    CellText, // "@"
    General,  // "General" inside a section
};

struct FormatPiece {
    Piece kind;
    QString text; // Text: what it shows; Digit: the place; Exponent: as written
};

struct FormatSection {
    std::vector<FormatPiece> pieces;
    bool conditional = false;
    bool bracketed = false; // holds a colour, a condition or a locale in brackets
    QString op; // "<", "<=", ">", ">=", "=" or "<>"
    double operand = 0;

    bool has(Piece kind) const
    {
        for (const FormatPiece& p : pieces)
            if (p.kind == kind)
                return true;
        return false;
    }
};

// A condition in brackets ("<100", ">=-2.5", "<>0") into its section.
bool readCondition(const QString& inner, FormatSection& section)
{
    qsizetype n = 0;
    while (n < inner.size() && n < 2 && (inner[n] == u'<' || inner[n] == u'>' || inner[n] == u'='))
        ++n;
    if (n == 0)
        return false;
    bool ok = false;
    const double operand = QLocale::c().toDouble(inner.mid(n).trimmed(), &ok);
    if (!ok)
        return true; // a condition that reads no number: no condition
    section.conditional = true;
    section.op = inner.left(n);
    section.operand = operand;
    return true;
}

std::vector<FormatSection> parseFormat(const QString& code)
{
    std::vector<FormatSection> sections(1);
    const auto add = [&](Piece kind, QString text = QString()) {
        sections.back().pieces.push_back({kind, std::move(text)});
    };
    for (qsizetype i = 0; i < code.size();) {
        const QChar c = code[i];
        switch (c.unicode()) {
        case ';':
            sections.emplace_back();
            ++i;
            continue;
        case '"': {
            const qsizetype close = code.indexOf(QLatin1Char('"'), i + 1);
            const qsizetype end = close < 0 ? code.size() : close;
            add(Piece::Text, code.mid(i + 1, end - i - 1));
            i = end + 1;
            continue;
        }
        case '\\':
            if (i + 1 < code.size())
                add(Piece::Text, QString(code[i + 1]));
            i += 2;
            continue;
        case '_': // room for the next character: a space
            add(Piece::Text, QStringLiteral(" "));
            i += 2;
            continue;
        case '*': // the next character fills the cell's width: nothing to fill here
            i += 2;
            continue;
        case '[': {
            const qsizetype close = code.indexOf(QLatin1Char(']'), i);
            if (close < 0) {
                i = code.size();
                continue;
            }
            const QString inner = code.mid(i + 1, close - i - 1);
            sections.back().bracketed = true;
            if (inner.startsWith(QLatin1Char('$'))) {
                // [$€-407]: the symbol before the locale's number
                const qsizetype dash = inner.indexOf(QLatin1Char('-'));
                const QString symbol = inner.mid(1, dash < 0 ? -1 : dash - 1);
                if (!symbol.isEmpty())
                    add(Piece::Text, symbol);
            } else {
                readCondition(inner, sections.back()); // colours and the rest show nothing
            }
            i = close + 1;
            continue;
        }
        case '0':
        case '#':
        case '?':
            add(Piece::Digit, QString(c));
            ++i;
            continue;
        case '.':
            add(Piece::Point);
            ++i;
            continue;
        case ',':
            add(Piece::Comma);
            ++i;
            continue;
        case '%':
            add(Piece::Percent);
            ++i;
            continue;
        case '/':
            add(Piece::Slash);
            ++i;
            continue;
        case '@':
            add(Piece::CellText);
            ++i;
            continue;
        case 'E':
        case 'e':
            if (i + 1 < code.size() && (code[i + 1] == u'+' || code[i + 1] == u'-')) {
                add(Piece::Exponent, code.mid(i, 2));
                i += 2;
                continue;
            }
            break;
        case 'G':
        case 'g':
            if (code.mid(i, 7).compare(QLatin1String("General"), Qt::CaseInsensitive) == 0) {
                add(Piece::General);
                i += 7;
                continue;
            }
            break;
        default:
            break;
        }
        add(Piece::Text, QString(c));
        ++i;
    }
    return sections;
}

bool meets(const FormatSection& s, double v)
{
    if (s.op == u"<")
        return v < s.operand;
    if (s.op == u"<=" || s.op == u"=<")
        return v <= s.operand;
    if (s.op == u">")
        return v > s.operand;
    if (s.op == u">=" || s.op == u"=>")
        return v >= s.operand;
    if (s.op == u"<>")
        return v != s.operand;
    return v == s.operand;
}

// A number's decimal digits, taken to fifteen significant ones as the
// spreadsheet keeps them: the value is 0.<digits> times 10 to <point>.
struct DecimalDigits {
    QString digits; // no leading or trailing zeros; empty for zero
    int point = 0;
};

DecimalDigits decimalOf(double x)
{
    x = std::fabs(x);
    if (x == 0 || !std::isfinite(x))
        return {};
    const QString e = QString::number(x, 'e', 14); // d.dddddddddddddde±XX
    const qsizetype ePos = e.indexOf(QLatin1Char('e'));
    QString digits = e.left(1) + e.mid(2, ePos - 2);
    while (digits.endsWith(QLatin1Char('0')))
        digits.chop(1);
    return {digits, e.mid(ePos + 1).toInt() + 1};
}

// The integer digits (no leading zeros, empty for none) and exactly `places`
// fraction digits of d, rounded half away from zero.
std::pair<QString, QString> roundedParts(const DecimalDigits& d, int places)
{
    QString whole, fraction;
    if (d.point <= 0)
        fraction = QString(-d.point, QLatin1Char('0')) + d.digits;
    else if (d.point >= d.digits.size())
        whole = d.digits + QString(d.point - d.digits.size(), QLatin1Char('0'));
    else {
        whole = d.digits.left(d.point);
        fraction = d.digits.mid(d.point);
    }
    const bool up = fraction.size() > places && fraction[places] >= u'5';
    fraction = fraction.left(places).leftJustified(places, QLatin1Char('0'));
    if (up) {
        QString n = whole + fraction;
        qsizetype i = n.size() - 1;
        while (i >= 0 && n[i] == u'9')
            n[i--] = QLatin1Char('0');
        if (i < 0)
            n.prepend(QLatin1Char('1'));
        else
            n[i] = QChar(n[i].unicode() + 1);
        whole = n.left(n.size() - places);
        fraction = n.right(places);
    }
    qsizetype lead = 0;
    while (lead < whole.size() && whole[lead] == u'0')
        ++lead;
    return {whole.mid(lead), fraction};
}

// What a digit place shows where the number has no digit.
QString padding(QChar place)
{
    if (place == u'0')
        return QStringLiteral("0");
    if (place == u'?')
        return QStringLiteral(" ");
    return QString();
}

// The integer digits laid over their places, right to left; digits beyond
// the places go before the first. With `group`, the thousands separator
// follows every digit whose place from the right is a positive multiple of
// three.
std::vector<QString> placeInteger(const QString& digits, const std::vector<QChar>& places, bool group,
                                  const QString& separator)
{
    const qsizetype n = qsizetype(places.size());
    const qsizetype len = digits.size();
    std::vector<QString> out;
    out.resize(size_t(n));
    const auto digitAt = [&](qsizetype fromRight) {
        QString s(digits[len - 1 - fromRight]);
        if (group && fromRight > 0 && fromRight % 3 == 0)
            s += separator;
        return s;
    };
    for (qsizetype j = n - 1; j >= 0; --j) {
        const qsizetype k = n - 1 - j;
        QString s = k < len ? digitAt(k) : padding(places[size_t(j)]);
        if (k >= len && group && k > 0 && k % 3 == 0 && s == u"0")
            s += separator;
        if (j == 0)
            for (qsizetype extra = n; extra < len; ++extra)
                s.prepend(digitAt(extra));
        out[size_t(j)] = s;
    }
    return out;
}

struct Layout {
    qsizetype point = -1;    // the Point piece, or -1
    qsizetype exponent = -1; // the Exponent piece, or -1
    qsizetype lastDigit = -1; // the last digit place before the exponent
    std::vector<QChar> wholePlaces, fractionPlaces, exponentPlaces;
    bool group = false;
    std::vector<bool> scaling; // per piece: a comma that scales by 1000
    int scale = 0;             // powers of ten the value is multiplied by
};

Layout layoutOf(const FormatSection& s)
{
    Layout l;
    const auto& p = s.pieces;
    const qsizetype n = qsizetype(p.size());
    l.scaling.assign(size_t(n), false);
    for (qsizetype i = 0; i < n; ++i) {
        if (p[size_t(i)].kind == Piece::Exponent && l.exponent < 0)
            l.exponent = i;
        if (p[size_t(i)].kind == Piece::Point && l.point < 0 && l.exponent < 0)
            l.point = i;
    }
    const qsizetype mantissaEnd = l.exponent < 0 ? n : l.exponent;
    const qsizetype wholeEnd = l.point < 0 ? mantissaEnd : l.point;
    qsizetype firstDigit = -1, lastWholeDigit = -1;
    for (qsizetype i = 0; i < n; ++i) {
        const FormatPiece& f = p[size_t(i)];
        if (f.kind == Piece::Percent)
            l.scale += 2;
        if (f.kind != Piece::Digit)
            continue;
        if (i < wholeEnd) {
            l.wholePlaces.push_back(f.text[0]);
            lastWholeDigit = i;
            if (firstDigit < 0)
                firstDigit = i;
        } else if (i < mantissaEnd) {
            l.fractionPlaces.push_back(f.text[0]);
        } else {
            l.exponentPlaces.push_back(f.text[0]);
        }
        if (i < mantissaEnd)
            l.lastDigit = i;
    }
    // Commas right after the last digit place of the whole part or of the
    // mantissa scale by 1000 each; one between digit places groups.
    const auto scaleAfter = [&](qsizetype at) {
        for (qsizetype i = at + 1; at >= 0 && i < n && p[size_t(i)].kind == Piece::Comma; ++i)
            if (!l.scaling[size_t(i)]) {
                l.scaling[size_t(i)] = true;
                l.scale -= 3;
            }
    };
    scaleAfter(lastWholeDigit);
    scaleAfter(l.lastDigit);
    for (qsizetype i = firstDigit + 1; firstDigit >= 0 && i < lastWholeDigit; ++i)
        if (p[size_t(i)].kind == Piece::Comma)
            l.group = true;
    return l;
}

// The best fraction for x with a denominator of at most maxDenominator (the
// continued fraction's convergents and the last one's neighbour).
std::pair<qint64, qint64> nearestFraction(double x, qint64 maxDenominator)
{
    qint64 p0 = 0, q0 = 1, p1 = 1, q1 = 0;
    double r = x;
    for (int step = 0; step < 64; ++step) {
        const double a = std::floor(r);
        if (a > 1e15)
            break;
        const qint64 ai = qint64(a);
        const qint64 q2 = ai * q1 + q0;
        if (q2 > maxDenominator) {
            const qint64 k = (maxDenominator - q0) / q1;
            const qint64 ps = p0 + k * p1, qs = q0 + k * q1;
            if (std::fabs(x - double(ps) / double(qs)) < std::fabs(x - double(p1) / double(q1)))
                return {ps, qs};
            return {p1, q1};
        }
        const qint64 p2 = ai * p1 + p0;
        p0 = p1;
        q0 = q1;
        p1 = p2;
        q1 = q2;
        if (r - a < 1e-12)
            break;
        r = 1.0 / (r - a);
    }
    return {p1, q1};
}

bool isDigitText(const FormatPiece& f)
{
    return f.kind == Piece::Text && f.text.size() == 1 && f.text[0].isDigit();
}

// A piece outside the digits, as shown.
QString literal(const FormatPiece& f)
{
    switch (f.kind) {
    case Piece::Text: return f.text;
    case Piece::Point: return QStringLiteral(".");
    case Piece::Comma: return QStringLiteral(",");
    case Piece::Percent: return QStringLiteral("%");
    case Piece::Slash: return QStringLiteral("/");
    case Piece::Exponent: return f.text;
    default: return QString();
    }
}

// The slash of a fraction ("# ?/?", "??/100"): a digit place before it and a
// digit place or digit after it; -1 when the section shows no fraction.
qsizetype fractionSlash(const FormatSection& s)
{
    const auto& p = s.pieces;
    for (size_t i = 1; i + 1 < p.size(); ++i)
        if (p[i].kind == Piece::Slash && p[i - 1].kind == Piece::Digit &&
            (p[i + 1].kind == Piece::Digit || isDigitText(p[i + 1])))
            return qsizetype(i);
    return -1;
}

QString renderFraction(const FormatSection& s, qsizetype slash, double x)
{
    const auto& p = s.pieces;
    const qsizetype n = qsizetype(p.size());
    // numerator [numStart, slash), denominator (slash, denEnd)
    qsizetype numStart = slash;
    while (numStart > 0 && p[size_t(numStart - 1)].kind == Piece::Digit)
        --numStart;
    qsizetype denEnd = slash + 1;
    QString denominatorCode;
    while (denEnd < n && (p[size_t(denEnd)].kind == Piece::Digit || isDigitText(p[size_t(denEnd)])))
        denominatorCode += p[size_t(denEnd++)].text;
    // the whole part: digit places before the numerator, apart from it
    qsizetype wholeEnd = numStart;
    while (wholeEnd > 0 && p[size_t(wholeEnd - 1)].kind == Piece::Text)
        --wholeEnd;
    qsizetype wholeStart = wholeEnd;
    while (wholeStart > 0 && p[size_t(wholeStart - 1)].kind == Piece::Digit)
        --wholeStart;
    const bool mixed = wholeStart < wholeEnd;
    const qsizetype prefixEnd = mixed ? wholeStart : numStart;

    int scale = 0;
    for (const FormatPiece& f : p)
        if (f.kind == Piece::Percent)
            scale += 2;
    x = QString::number(std::fabs(x) * std::pow(10.0, scale), 'g', 15).toDouble();
    double whole = mixed ? std::floor(x) : 0;
    const double part = x - whole;
    qint64 num = 0, den = 1;
    bool ok = false;
    const qint64 fixed = denominatorCode.toLongLong(&ok);
    const bool fixedDenominator = ok && fixed > 0;
    if (fixedDenominator) {
        den = fixed;
        num = qint64(std::round(part * double(fixed))); // half away from zero
    } else {
        const int places = std::min<int>(int(denominatorCode.size()), 9);
        qint64 maxDen = 1;
        for (int i = 0; i < places; ++i)
            maxDen *= 10;
        if (part >= 1e15) {
            num = qint64(std::round(part));
        } else {
            std::tie(num, den) = nearestFraction(part, std::max<qint64>(maxDen - 1, 1));
        }
    }
    if (mixed && num == den && num > 0) {
        whole += 1;
        num = 0;
    }

    QString out;
    for (qsizetype i = 0; i < prefixEnd; ++i)
        out += literal(p[size_t(i)]);
    const auto places = [&](qsizetype from, qsizetype to) {
        std::vector<QChar> v;
        for (qsizetype i = from; i < to; ++i)
            v.push_back(p[size_t(i)].text[0]);
        return v;
    };
    const QString wholeDigits = whole > 0 ? QString::number(whole, 'f', 0) : QString();
    QString wholeShown;
    if (mixed)
        for (const QString& d : placeInteger(wholeDigits, places(wholeStart, wholeEnd), false, QString()))
            wholeShown += d;
    if (mixed && num == 0) {
        out += wholeDigits.isEmpty() ? QStringLiteral("0") : wholeShown;
    } else {
        if (mixed && !wholeDigits.isEmpty()) {
            out += wholeShown;
            for (qsizetype i = wholeEnd; i < numStart; ++i)
                out += literal(p[size_t(i)]);
        }
        const QString numDigits = num > 0 ? QString::number(num) : QStringLiteral("0");
        for (const QString& d : placeInteger(numDigits, places(numStart, slash), false, QString()))
            out += d;
        out += QLatin1Char('/');
        if (fixedDenominator) {
            out += denominatorCode;
        } else {
            QString shown = QString::number(den);
            for (qsizetype i = slash + 1 + shown.size(); i < denEnd; ++i)
                shown += p[size_t(i)].text == u"?" ? QStringLiteral(" ") : QString();
            out += shown;
        }
    }
    for (qsizetype i = denEnd; i < n; ++i)
        out += literal(p[size_t(i)]);
    return out;
}

QString renderSection(const FormatSection& s, double value, const SheetSeparators& separators)
{
    const QString sign = value < 0 ? QStringLiteral("-") : QString();
    // A section of nothing but a colour or a condition shows the number in
    // the general form; one with nothing at all shows nothing.
    if (s.pieces.empty() && s.bracketed)
        return sign + GeneralNumberText(std::fabs(value), separators);
    const qsizetype slash = fractionSlash(s);
    if (slash >= 0)
        return sign + renderFraction(s, slash, value);

    const Layout l = layoutOf(s);
    DecimalDigits d = decimalOf(value);
    if (!d.digits.isEmpty())
        d.point += l.scale;
    const int wholeCount = int(l.wholePlaces.size());
    const int fractionCount = int(l.fractionPlaces.size());
    int exponent = 0;
    std::pair<QString, QString> parts;
    if (l.exponent >= 0 && !d.digits.isEmpty()) {
        // The exponent leaves as many whole digits as the format has places;
        // with "#" among them ("##0.0E+0") it is a multiple of their number.
        bool engineering = false;
        for (QChar c : l.wholePlaces)
            engineering = engineering || (c == u'#' && wholeCount > 1);
        int magnitude = d.point - 1;
        for (int tries = 0; tries < 2; ++tries) {
            if (engineering)
                exponent = int(std::floor(double(magnitude) / wholeCount)) * wholeCount;
            else
                exponent = magnitude - wholeCount + 1;
            DecimalDigits m = d;
            m.point -= exponent;
            parts = roundedParts(m, fractionCount);
            const int limit = engineering ? wholeCount : std::max(wholeCount, 1);
            if (parts.first.size() <= limit || (wholeCount == 0 && parts.first.isEmpty()))
                break;
            ++magnitude; // 9.996 shown as 10.00: one more power of ten
        }
    } else {
        parts = roundedParts(d, fractionCount);
    }
    const std::vector<QString> wholeShown =
        placeInteger(parts.first, l.wholePlaces, l.group, separators.thousands);
    // The fraction's places: a "#" or "?" after the last digit that is no
    // zero shows nothing or a space.
    qsizetype lastSignificant = parts.second.size() - 1;
    while (lastSignificant >= 0 && parts.second[lastSignificant] == u'0')
        --lastSignificant;

    QString out = sign;
    size_t whole = 0, fraction = 0;
    bool pointShown = false;
    const auto& p = s.pieces;
    for (size_t i = 0; i < p.size(); ++i) {
        const FormatPiece& f = p[i];
        const bool inExponent = l.exponent >= 0 && qsizetype(i) > l.exponent;
        switch (f.kind) {
        case Piece::Digit:
            if (inExponent)
                break; // shown with the exponent
            if (l.point >= 0 && qsizetype(i) > l.point) {
                const qsizetype at = qsizetype(fraction++);
                out += at <= lastSignificant ? QString(parts.second[at]) : padding(f.text[0]);
            } else {
                out += wholeShown[whole++];
            }
            break;
        case Piece::Point:
            if (qsizetype(i) == l.point) {
                if (wholeCount == 0)
                    out += parts.first; // ".00" still shows the whole digits
                out += separators.decimal;
                pointShown = true;
            } else {
                out += QLatin1Char('.');
            }
            break;
        case Piece::Comma:
            if (!l.scaling[i] && !(l.group && qsizetype(i) < l.lastDigit))
                out += QLatin1Char(',');
            break;
        case Piece::Exponent:
            if (qsizetype(i) == l.exponent) {
                if (wholeCount == 0 && !pointShown)
                    out += parts.first;
                int zeros = 0;
                for (QChar c : l.exponentPlaces)
                    zeros += c == u'0' ? 1 : 0;
                out += f.text[0];
                if (exponent < 0)
                    out += QLatin1Char('-');
                else if (f.text[1] == u'+')
                    out += QLatin1Char('+');
                out += QString::number(std::abs(exponent)).rightJustified(std::max(zeros, 1), QLatin1Char('0'));
            } else {
                out += f.text;
            }
            break;
        case Piece::General:
            out += GeneralNumberText(std::fabs(value), separators);
            break;
        case Piece::CellText:
            break;
        default:
            out += literal(f);
            break;
        }
    }
    return out;
}

} // namespace

SheetSeparators SheetSeparators::FromLocale(const QLocale& locale)
{
    SheetSeparators s;
    s.decimal = locale.decimalPoint();
    s.thousands = locale.groupSeparator();
    return s;
}

QString BuiltInNumberFormat(int id)
{
    switch (id) {
    case 0: return QStringLiteral("General");
    case 1: return QStringLiteral("0");
    case 2: return QStringLiteral("0.00");
    case 3: return QStringLiteral("#,##0");
    case 4: return QStringLiteral("#,##0.00");
    case 9: return QStringLiteral("0%");
    case 10: return QStringLiteral("0.00%");
    case 11: return QStringLiteral("0.00E+00");
    case 12: return QStringLiteral("# ?/?");
    case 13: return QStringLiteral("# ?\?/?\?");
    case 37: return QStringLiteral("#,##0 ;(#,##0)");
    case 38: return QStringLiteral("#,##0 ;[Red](#,##0)");
    case 39: return QStringLiteral("#,##0.00;(#,##0.00)");
    case 40: return QStringLiteral("#,##0.00;[Red](#,##0.00)");
    case 48: return QStringLiteral("##0.0E+0");
    case 49: return QStringLiteral("@");
    default: return QString();
    }
}

QString GeneralNumberText(double value, const SheetSeparators& separators)
{
    // The exponent with a capital E, as the spreadsheet writes it ("1E+20").
    QString text = QString::number(value, 'g', 15);
    text.replace(QLatin1Char('e'), QLatin1Char('E'));
    if (separators.decimal != QLatin1String("."))
        text.replace(QLatin1Char('.'), separators.decimal);
    return text;
}

QString FormatSheetNumber(const QString& code, double value, const SheetSeparators& separators)
{
    if (code.trimmed().isEmpty() || code.compare(QLatin1String("General"), Qt::CaseInsensitive) == 0 ||
        !std::isfinite(value))
        return GeneralNumberText(value, separators);
    std::vector<FormatSection> sections = parseFormat(code);
    // The text section: the fourth, or a last one that shows the text.
    if (sections.size() >= 4)
        sections.resize(3);
    else if (sections.back().has(Piece::CellText))
        sections.pop_back();
    if (sections.empty())
        return GeneralNumberText(value, separators);

    const bool conditional = sections[0].conditional || (sections.size() > 1 && sections[1].conditional);
    if (conditional) {
        // The first section whose condition the value meets, else the first
        // without a condition; the value keeps its sign.
        for (size_t i = 0; i < std::min<size_t>(sections.size(), 2); ++i)
            if (sections[i].conditional && meets(sections[i], value))
                return renderSection(sections[i], value, separators);
        for (const FormatSection& s : sections)
            if (!s.conditional)
                return renderSection(s, value, separators);
        return GeneralNumberText(value, separators);
    }
    // Positive; negative (shown without its sign); zero. With two sections
    // the first shows zero too.
    if (value < 0 && sections.size() >= 2)
        return renderSection(sections[1], -value, separators);
    if (value == 0 && sections.size() >= 3)
        return renderSection(sections[2], 0, separators);
    return renderSection(sections[0], value == 0 ? 0.0 : value, separators);
}

QString FormatSheetText(const QString& code, const QString& text)
{
    const std::vector<FormatSection> sections = parseFormat(code);
    const FormatSection* section = nullptr;
    if (sections.size() >= 4)
        section = &sections[3];
    else if (sections.back().has(Piece::CellText))
        section = &sections.back();
    if (!section)
        return text;
    QString out;
    for (const FormatPiece& f : section->pieces)
        out += f.kind == Piece::CellText ? text : literal(f);
    return out;
}
