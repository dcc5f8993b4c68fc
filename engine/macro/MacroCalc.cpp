// {#calc}: finds out which of "." and "," the expression uses as decimal
// mark, checks the digit grouping, lets the evaluator compute and formats
// the value.
#include "engine/macro/Macros.h"

#include "engine/macro/MathExpression.h"

#include <QRegularExpression>
#include <cmath>
#include <cstdio>

namespace macro {

namespace {

// QChar::isNumber counts every Unicode number character, not only 0 to 9.
bool isNum(QChar c) { return c.isNumber(); }
const QChar kDot = QLatin1Char('.');
const QChar kComma = QLatin1Char(',');
// Any character other than '.' gives '.', so opposite(',') is '.'.
QChar opposite(QChar c) { return c == kDot ? kComma : kDot; }

// The process's separators as one pair: setting one to the other's value
// moves the other to the opposite mark.
void setDecimal(QChar& dec, QChar& thou, QChar c)
{
    // With dec ',' and thou '.', setDecimal('.') gives dec '.' and thou ','; a character other
    // than '.' or ',' is stored as it is and moves nothing.
    dec = c;
    if (thou == c && (c == kDot || c == kComma))
        thou = opposite(c);
}

void setThousand(QChar& dec, QChar& thou, QChar c)
{
    thou = c;
    if (dec == c && (c == kDot || c == kComma))
        dec = opposite(c);
}

} // namespace

// Skips to the first number character, then takes digits and marks: "12+3,5" from 0 gives "12"
// with position 2, and the next call gives "3,5". With no number left the token becomes the rest
// of the text and position the end, so callers check its first character; a token may end in a
// mark, as in "5.".
void NextNumberToken(const QString& text, int& position, QString& token)
{
    int i = position;
    while (i < text.size() && !isNum(text.at(i)))
        ++i;
    if (i >= text.size()) {
        token = position < text.size() ? text.mid(position) : QString();
        position = text.size();
        return;
    }
    int start = i;
    while (i < text.size() && (isNum(text.at(i)) || text.at(i) == kDot || text.at(i) == kComma))
        ++i;
    token = text.mid(start, i - start);
    position = i;
}

int DecimalsAfterMark(const QString& token, QChar mark)
{
    // Counts the digits after the first occurrence of the mark: "3,25" with ',' gives 2. 999 when
    // the mark is missing or opens the token, so "1234" gives 999.
    int p = token.indexOf(mark);
    if (p <= 0)
        return 999;
    int n = 0;
    for (int i = p + 1; i < token.size() && isNum(token.at(i)); ++i)
        ++n;
    return n;
}

bool DetectMarks(const QString& token, QChar& decimalMark, QChar& thousandsMark)
{
    // "0.5" or "0,5": the mark after a leading zero is the decimal mark (only
    // when it is a mark at all: "05" decides nothing).
    if (token.size() >= 2 && token.at(0) == QLatin1Char('0') && (token.at(1) == kDot || token.at(1) == kComma)) {
        decimalMark = token.at(1);
        thousandsMark = opposite(decimalMark);
        return true;
    }
    // afterDot counts only up to the next comma, afterComma up to the end of the token.
    int dots = token.count(kDot), commas = token.count(kComma);
    int lastDot = token.lastIndexOf(kDot), lastComma = token.lastIndexOf(kComma);
    int afterDot = -1, afterComma = -1;
    if (lastDot >= 0) {
        int end = token.indexOf(kComma, lastDot + 1);
        afterDot = (end < 0 ? token.size() : end) - lastDot - 1;
    }
    if (lastComma >= 0)
        afterComma = token.size() - lastComma - 1;
    bool decided = false;
    // Two of the same mark make it the thousands mark: "1.234.567" sets ',' as decimal mark.
    if (dots >= 2) {
        decimalMark = kComma, thousandsMark = kDot, decided = true;
    } else if (commas >= 2) {
        decimalMark = kDot, thousandsMark = kComma, decided = true;
    } else if (dots == 1 && commas == 1) {
        decimalMark = lastDot > lastComma ? kDot : kComma;
        thousandsMark = opposite(decimalMark);
        decided = true;
    }
    // A single mark not followed by exactly three digits decides last, over the counts above: in
    // "1,5" the comma is the decimal mark, in "1.5,2" the dot is. "1,234" alone decides nothing.
    if (dots == 1 && afterDot != 3) {
        decimalMark = kDot, thousandsMark = kComma, decided = true;
    } else if (commas == 1 && afterComma != 3) {
        decimalMark = kComma, thousandsMark = kDot, decided = true;
    }
    return decided;
}

void DetectNumberFormat(const QString& text, QChar& decimalMark, QChar& thousandsMark, int& fractionDigits)
{
    // The first token that decides wins; with none the process separators passed in remain.
    int pos = 0;
    QString token;
    while (pos < text.size()) {
        NextNumberToken(text, pos, token);
        if (DetectMarks(token, decimalMark, thousandsMark))
            break;
    }
    // Only for -round auto: the largest decimal count among number tokens. A token without the
    // decimal mark counts as 999, so "2,5*4" gives 999, which FormatCalcNumber prints in shortest
    // form.
    if (fractionDigits < 0) {
        int best = 0;
        pos = 0;
        while (pos < text.size()) {
            NextNumberToken(text, pos, token);
            if (!token.isEmpty() && isNum(token.at(0)))
                best = qMax(best, DecimalsAfterMark(token, decimalMark));
        }
        fractionDigits = best;
    }
}

// A token with a thousands mark fails when one comes after the decimal mark or when fewer than
// three characters follow its first one: "1.23" with '.' as thousands mark fails, "1.234,5"
// passes.
bool IsValidNumberText(const QString& text, QChar decimalMark, QChar thousandsMark)
{
    int pos = 0;
    QString token;
    while (pos < text.size()) {
        NextNumberToken(text, pos, token);
        int t = token.indexOf(thousandsMark);
        if (t < 0)
            continue;
        int d = token.indexOf(decimalMark);
        if (d >= 0 && token.lastIndexOf(thousandsMark) > d)
            return false;
        if (token.size() - t - 1 < 3)
            return false;
    }
    return true;
}

QString FormatCalcNumber(int minIntDigits, int fractionDigits, bool automatic, bool grouping, long double value,
                         QChar decimalMark, QChar thousandsMark)
{
    if (fractionDigits < 0)
        fractionDigits = 0;
    // With automatic rounding a whole value prints without decimals: 3.0 gives "3".
    if (automatic && value == std::trunc(value))
        fractionDigits = 0;
    QString s;
    // 999 selects the shortest round-trip form; "e+" becomes "E" and "e-" becomes "E-".
    if (fractionDigits >= 999) {
        s = QString::number(double(value), 'g', QLocale::FloatingPointShortest);
        if (s.contains(QLatin1Char('e'))) {
            // Only very large or small values; keep a plain exponent form.
            s.replace(QLatin1String("e+"), QLatin1String("E"));
            s.replace(QLatin1Char('e'), QLatin1Char('E'));
        }
    } else {
        // At most 60 decimals; snprintf first measures, then writes into a buffer of that length
        // plus the terminator.
        const int digits = qMin(fractionDigits, 60);
        const int n = std::snprintf(nullptr, 0, "%.*Lf", digits, value);
        QByteArray buf(qMax(n, 0) + 1, '\0');
        std::snprintf(buf.data(), buf.size(), "%.*Lf", digits, value);
        s = QString::fromLatin1(buf.constData());
    }
    // A value that rounds to zero carries no sign ("-0.00" is "0.00").
    if (s.startsWith(QLatin1Char('-')) && !s.contains(QRegularExpression(QStringLiteral("[1-9]"))))
        s.remove(0, 1);
    // Number formatting gives at most one '.', which becomes the output decimal mark.
    s.replace(kDot, decimalMark);
    bool neg = s.startsWith(QLatin1Char('-'));
    int signLen = neg ? 1 : 0;
    int intEnd = s.indexOf(decimalMark);
    if (intEnd < 0)
        intEnd = s.size();
    if (grouping && !s.contains(QLatin1Char('E'))) {
        // Marks go every three digits leftwards from the integer end, never right after the sign:
        // -1234567 with ',' gives "-1,234,567", and "-123" stays as it is.
        for (int p = intEnd - 3; p > signLen; p -= 3)
            s.insert(p, thousandsMark);
        // The inserted marks moved the decimal mark, so its position is taken again.
        intEnd = s.indexOf(decimalMark);
        if (intEnd < 0)
            intEnd = s.size();
    }
    if (minIntDigits > 0) {
        // Zeros go after the sign: -7 with 3 digits is -007.
        int have = intEnd - signLen;
        if (have < minIntDigits)
            s.insert(signLen, QString(minIntDigits - have, QLatin1Char('0')));
    }
    return s;
}

bool MacroCalc(MacroUnit& u, const QString& options)
{
    if (options.isEmpty()) {
        u.setResult(QString());
        return true;
    }
    QChar procDec = u.m_formatSettings.DecimalSeparator;
    QChar procThou = u.m_thousandSeparator;
    int digits = u.m_fractionDigits;
    bool autoDigits = false, autoDec = false, autoThou = false, grouping = false;
    int minInt = -1;
    QChar outDec = procDec, outThou = procThou;

    MacroOptions o{" -digits", " -round", " -decimalmark", " -thousands", " -auto"};
    // The options are upper-cased before the scan, so the expression reaches detection and the
    // evaluator in upper case.
    QString expr = o.scan(options.toUpper());
    enum { DIGITS, ROUND, DECMARK, THOUSANDS, AUTO };
    qint64 n;
    // Clamped to -1..400; -1 means no padding.
    if (o.has(DIGITS) && MacroStrToInt(o.value(DIGITS), n))
        minInt = int(qBound<qint64>(qint64(-1), n, qint64(400)));
    if (o.has(ROUND)) {
        if (o.value(ROUND).compare(QLatin1String("auto"), Qt::CaseInsensitive) == 0)
            autoDigits = true;
        else if (MacroStrToInt(o.value(ROUND), n))
            digits = int(qBound<qint64>(qint64(0), n, qint64(999)));
    }
    if (o.has(DECMARK)) {
        QString v = o.value(DECMARK);
        if (v.compare(QLatin1String("auto"), Qt::CaseInsensitive) == 0)
            autoDec = true;
        else if (v.size() == 1)
            outDec = v.at(0);
    }
    if (o.has(THOUSANDS)) {
        QString v = o.value(THOUSANDS);
        // Anything but "none" turns grouping on; "auto" or one character chooses the mark, any
        // other value keeps the process mark.
        if (v.compare(QLatin1String("none"), Qt::CaseInsensitive) != 0) {
            grouping = true;
            if (v.compare(QLatin1String("auto"), Qt::CaseInsensitive) == 0)
                autoThou = true;
            else if (v.size() == 1)
                outThou = v.at(0);
        }
    }
    if (o.has(AUTO))
        autoDigits = autoDec = autoThou = grouping = true;
    if (autoDigits)
        digits = -1;

    // Detection starts from the process separators and only changes them when a token decides.
    QChar dec = procDec, thou = procThou;
    DetectNumberFormat(expr, dec, thou, digits);
    QChar evalDec = procDec, evalThou = procThou;
    // Thousands first, then decimal, so the decimal mark wins a clash: detected ',' with process
    // '.' gives evalDec ',' and evalThou '.'.
    setThousand(evalDec, evalThou, thou);
    setDecimal(evalDec, evalThou, dec);
    if (autoDec)
        outDec = evalDec;
    if (autoThou)
        outThou = evalThou;

    if (!IsValidNumberText(expr, evalDec, evalThou)) {
        u.setResult(u.host().translate(ErrCalc));
        return true;
    }
    QString stripped = expr;
    // Thousands marks are dropped before evaluation; the evaluator only sees the decimal mark.
    stripped.remove(evalThou);
    QString valueText;
    if (EvaluateExpression(stripped, valueText, evalDec) != ExprOk) {
        u.setResult(u.host().translate(ErrCalc));
        return true;
    }
    long double value;
    if (!ExprStrToFloat(valueText, evalDec, value)) {
        u.setResult(u.host().translate(ErrCalc));
        return true;
    }
    // The output pair is built the same way, so a chosen decimal mark equal to the process
    // thousands mark pushes that one to the other mark.
    QChar fmtDec = procDec, fmtThou = procThou;
    setThousand(fmtDec, fmtThou, outThou);
    setDecimal(fmtDec, fmtThou, outDec);
    u.setResult(FormatCalcNumber(minInt, digits, autoDigits, grouping, value, fmtDec, fmtThou));
    return true;
}

} // namespace macro
