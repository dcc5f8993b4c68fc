/*
 * Evaluates a calculator expression given as text and returns its value as text, using the
 * caller's decimal separator. EvaluateExpression first normalizes the text: it drops a trailing
 * '=', removes spaces, replaces pi and e with their values and lowers the case. resolveParentheses
 * then turns each parenthesised group, innermost first, into a bracketed value. evaluateFlat
 * rewrites sign and operator pairs, tokenize splits the flat text, and reduceTerms joins the
 * tokens pass by pass in a fixed precedence. Intermediate values travel as text, converted with
 * ExprStrToFloat and ExprFloatToStr at every step, and any failure is thrown as ExprFailure and
 * turned into the returned code at the top.
 */
#include "engine/macro/MathExpression.h"

#include "foundation/StringParsing.h"

#include <QStringList>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

namespace macro {

namespace {

// Carries an Expr* code out of any depth of the evaluation, so the helpers can stop with fail()
// instead of passing codes back; EvaluateExpression catches it and returns the code.
struct ExprFailure {
    quint16 code;
};

[[noreturn]] void fail(quint16 code) { throw ExprFailure{code}; }

bool parenthesesBalanced(const QString& s)
{
    // Removing innermost "()" pairs until none are left is the same as a
    // running depth that never goes negative and ends at zero.
    int depth = 0;
    for (QChar c : s) {
        if (c == QLatin1Char('(')) {
            ++depth;
        } else if (c == QLatin1Char(')')) {
            if (--depth < 0)
                return false;
        }
    }
    return depth == 0;
}

// Operands are kept as text between steps; a token ExprStrToFloat does not accept stops the whole
// evaluation with ExprNotANumber.
long double toNumber(const QString& token, QChar sep)
{
    long double v;
    if (!ExprStrToFloat(token, sep, v))
        fail(ExprNotANumber);
    return v;
}

// An infinite or NaN result, from an overflowing product or a std::pow that has no real value,
// ends the evaluation instead of being written as text.
QString toText(long double v, QChar sep)
{
    if (!std::isfinite(v))
        fail(ExprNotANumber);
    return ExprFloatToStr(v, sep);
}

// Only the first character decides: a lone "+", "-" or "$" is not a number, while "-3", a negative
// result put back as a token, is.
bool isNumberToken(const QString& t)
{
    if (t.isEmpty())
        return false;
    QChar c = t.at(0);
    if (c == QLatin1Char('+') || c == QLatin1Char('-') || c == QLatin1Char('$'))
        return t.size() >= 2;
    return c == QLatin1Char(',') || c == QLatin1Char('.') || (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
}

// Any token starting with a lower-case letter counts as a function name; whether the name is known
// is decided by applyFunction.
bool isFunctionToken(const QString& t)
{
    return !t.isEmpty() && t.at(0) >= QLatin1Char('a') && t.at(0) <= QLatin1Char('z');
}

// Returns a code rather than throwing, and reduceTerms fails with it. Angles are in radians; tan
// and ctg are refused only where the computed cosine or sine equals zero.
quint16 applyFunction(const QString& name, long double x, long double& value)
{
    if (name == QLatin1String("ln")) {
        if (x <= 0)
            return ExprDomain;
        value = std::log(x);
    } else if (name == QLatin1String("sin")) {
        value = std::sin(x);
    } else if (name == QLatin1String("cos")) {
        value = std::cos(x);
    } else if (name == QLatin1String("tan")) {
        long double c = std::cos(x);
        if (c == 0)
            return ExprDomain;
        value = std::sin(x) / c;
    } else if (name == QLatin1String("ctg")) {
        long double s = std::sin(x);
        if (s == 0)
            return ExprDomain;
        value = std::cos(x) / s;
    } else if (name == QLatin1String("abs")) {
        value = std::fabs(x);
    } else if (name == QLatin1String("sqrt")) {
        if (x < 0)
            return ExprDomain;
        value = std::sqrt(x);
    } else {
        return ExprUnknownFunction;
    }
    return ExprOk;
}

// The argument is truncated, so 3.7! is 3! = 6, and zero gives 1. The product is built in 64-bit
// integers with an overflow check, so 20! (2432902008176640000) is the largest that succeeds and
// 21! fails with ExprNotANumber.
long double factorial(long double x)
{
    long double t = std::trunc(x);
    // The negated range test also rejects NaN, since every comparison with NaN is false, before
    // the cast to qint64.
    if (!(t >= -9.2e18L && t <= 9.2e18L))
        fail(ExprNotANumber);
    qint64 n = qint64(t);
    if (n <= 0)
        return 1;
    if (n > std::numeric_limits<qint32>::max())
        fail(ExprNotANumber);
    qint64 r = 1;
    for (qint64 i = 2; i <= n; ++i) {
        if (__builtin_mul_overflow(r, i, &r))
            fail(ExprNotANumber);
    }
    return (long double)r;
}

// ClsNone is the state before any classified character; ClsFunction marks a pending function name.
enum CharClass { ClsNone, ClsNumber, ClsPlus, ClsMinus, ClsMul, ClsDiv, ClsPow, ClsFact, ClsFunction };

// tokenize tests these at every position before the character classes. No name is a prefix of
// another, so the order of the list does not change which name is found.
const char* const kFunctionNames[] = {"ln", "cos", "sin", "ctg", "tan", "abs", "sqrt"};

// Adjacent characters of one class join into one token, so "12+3" gives "12", "+", "3". A
// character of no class, such as '.', takes the current class, which keeps "1.5" whole. Text
// inside "[...]" becomes one token unchanged, so a group's value such as "-3", or one in exponent
// form, stays a single operand.
std::vector<QString> tokenize(const QString& s)
{
    std::vector<QString> tokens;
    QString pending;
    CharClass cls = ClsNone;
    bool seenClassified = false;
    bool bracket = false;
    int i = 0;
    const int n = s.size();
    while (i < n) {
        QChar c = s.at(i);
        if (c.unicode() == 0)
            break;
        // Inside brackets every character goes into the pending token until ']', which closes it.
        if (bracket) {
            if (c == QLatin1Char(']')) {
                tokens.push_back(pending);
                pending.clear();
                bracket = false;
                cls = ClsNone;
            } else {
                pending += c;
            }
            ++i;
            continue;
        }
        // Function names are tested first because their letters, like the 'c' of "cos", would
        // otherwise be classed with the hex digits a to f.
        int fnLen = 0;
        for (const char* name : kFunctionNames) {
            QLatin1String nm(name);
            if (QStringView(s).mid(i).startsWith(nm)) {
                fnLen = nm.size();
                break;
            }
        }
        if (fnLen > 0) {
            if (cls != ClsFunction && !pending.isEmpty())
                tokens.push_back(pending);
            pending = s.mid(i, fnLen);
            cls = ClsFunction;
            seenClassified = true;
            i += fnLen;
            continue;
        }
        // now starts as the current class, so an unclassified character extends the pending token.
        CharClass now = cls;
        ushort u = c.unicode();
        if (u == '$' || u == ',' || (u >= '0' && u <= '9') || (u >= 'a' && u <= 'f'))
            now = ClsNumber;
        else if (u == '+')
            now = ClsPlus;
        else if (u == '-')
            now = ClsMinus;
        else if (u == '*')
            now = ClsMul;
        else if (u == '/')
            now = ClsDiv;
        else if (u == '^')
            now = ClsPow;
        else if (u == '!')
            now = ClsFact;
        else if (u == '[') {
            if (!pending.isEmpty())
                tokens.push_back(pending);
            pending.clear();
            bracket = true;
            seenClassified = true;
            ++i;
            continue;
        }
        // A sign before any operand or function gets a "0" in front, so "-5*2" becomes the tokens
        // 0, -, 5, *, 2, which evaluate to -10.
        if ((now == ClsPlus || now == ClsMinus) && !seenClassified)
            tokens.push_back(QStringLiteral("0"));
        if (now != ClsNone)
            seenClassified = true;
        // A change of class closes the pending token, so "3!" splits into "3" and "!" while runs
        // of digits stay together.
        if (now != cls && !pending.isEmpty()) {
            tokens.push_back(pending);
            pending.clear();
        }
        cls = now;
        pending += c;
        ++i;
    }
    if (!pending.isEmpty())
        tokens.push_back(pending);
    return tokens;
}

// Joins the tokens in precedence order: functions, then factorial, then ^, /, *, - and +, each
// operator in its own pass, repeated until nothing changes. Because '-' is done before '+',
// "1+2-3" computes 2-3 first and then 1+(-1), giving 0. "2^3^2" is read left to right as 8^2 = 64.
QString reduceTerms(std::vector<QString>& t, QChar sep)
{
    if (t.empty())
        return QString();
    // 1. functions
    for (bool applied = true; applied && t.size() > 1;) {
        // A function takes the token right after it, which must be a number. Functions come before
        // factorial, so "sqrt9!" gives sqrt 9 = 3 and then 3! = 6.
        applied = false;
        for (size_t i = 0; i + 1 < t.size(); ++i) {
            if (!isFunctionToken(t[i]))
                continue;
            if (!isNumberToken(t[i + 1]))
                fail(ExprNotANumber);
            long double v = 0;
            quint16 rc = applyFunction(t[i], toNumber(t[i + 1], sep), v);
            if (rc)
                fail(rc);
            t[i] = toText(v, sep);
            t.erase(t.begin() + i + 1);
            applied = true;
        }
    }
    // 2. factorial
    for (bool applied = true; applied && t.size() > 1;) {
        applied = false;
        for (size_t i = 0; i + 1 < t.size(); ++i) {
            if (t[i + 1] != QLatin1String("!"))
                continue;
            if (!isNumberToken(t[i]))
                fail(ExprNotANumber);
            long double x = toNumber(t[i], sep);
            // Negative operands are refused here, so factorial() only sees values of zero or more.
            if (x < 0)
                fail(ExprInvalidOperand);
            t[i] = toText(factorial(x), sep);
            t.erase(t.begin() + i + 1);
            applied = true;
        }
    }
    // 3..7 binary operators, each pass left to right.
    const QLatin1String ops[] = {QLatin1String("^"), QLatin1String("/"), QLatin1String("*"),
                                 QLatin1String("-"), QLatin1String("+")};
    for (QLatin1String op : ops) {
        for (bool applied = true; applied && t.size() > 1;) {
            applied = false;
            // After a join, --i makes the scan continue at the new value. So "2-3-4" folds left to
            // right: 2-3 = -1, then -1-4 = -5.
            for (size_t i = 0; i < t.size(); ++i) {
                if (t[i] != op)
                    continue;
                // An operator at either end is missing an operand, as in "5*".
                if (i == 0 || i + 1 >= t.size())
                    fail(ExprNotANumber);
                if (!isNumberToken(t[i - 1]) || !isNumberToken(t[i + 1]))
                    fail(ExprNotANumber);
                long double a = toNumber(t[i - 1], sep);
                long double b = toNumber(t[i + 1], sep);
                long double v = 0;
                switch (op.at(0).unicode()) {
                case '^':
                    // A negative base with an exponent strictly between 0 and 1 is refused as an
                    // invalid operand. With other exponents, a NaN from std::pow, as for -8^1.5,
                    // is rejected by toText.
                    if (b > 0 && b < 1 && a < 0)
                        fail(ExprInvalidOperand);
                    v = std::pow(a, b);
                    break;
                case '/':
                    if (b == 0)
                        fail(ExprDivByZero);
                    v = a / b;
                    break;
                case '*': v = a * b; break;
                case '-': v = a - b; break;
                default: v = a + b; break;
                }
                t[i - 1] = toText(v, sep);
                t.erase(t.begin() + i, t.begin() + i + 2);
                --i;
                applied = true;
            }
        }
    }
    // Tokens that no pass could join ("2(3)", "2//3") make the expression
    // invalid rather than giving its first number.
    if (t.size() > 1)
        fail(ExprNotANumber);
    return t.front();
}

// Rewrites until the text no longer changes. "--" and "++" become "+", mixed signs become "-", ":"
// divides, "**" is power, doubled brackets collapse and "[]" from an empty group disappears. One
// round can leave a new pair: "---" becomes "+-" and only the next round gives "-".
QString evaluateFlat(QString s, QChar sep)
{
    static const QLatin1String from[] = {QLatin1String("+-"), QLatin1String("-+"), QLatin1String("--"),
                                         QLatin1String("++"), QLatin1String("[["), QLatin1String("]]"),
                                         QLatin1String(":"),  QLatin1String("**"), QLatin1String("[]")};
    static const QLatin1String to[] = {QLatin1String("-"), QLatin1String("-"), QLatin1String("+"),
                                       QLatin1String("+"), QLatin1String("["), QLatin1String("]"),
                                       QLatin1String("/"), QLatin1String("^"), QLatin1String("")};
    for (;;) {
        QString before = s;
        for (size_t k = 0; k < std::size(from); ++k)
            s.replace(from[k], to[k]);
        if (s == before)
            break;
    }
    std::vector<QString> tokens = tokenize(s);
    return reduceTerms(tokens, sep);
}

// Computes every parenthesised group (innermost first) and puts its value
// back as "[value]". Iterative, so deep nesting cannot exhaust the stack.
QString resolveParentheses(const QString& s, QChar sep)
{
    // stack[0] collects the outermost text, and each '(' opens a level. On ')' the level's text is
    // evaluated and appended to the enclosing level. Example: "2*(3+(1+1))" gives "[2]" for "1+1",
    // then "[5]" for "3+[2]", leaving "2*[5]" for evaluateFlat.
    std::vector<QString> stack(1);
    for (QChar c : s) {
        if (c == QLatin1Char('(')) {
            stack.emplace_back();
        } else if (c == QLatin1Char(')')) {
            if (stack.size() == 1)
                continue; // cannot happen after the balance test
            QString inner = std::move(stack.back());
            stack.pop_back();
            stack.back() += QLatin1Char('[') + evaluateFlat(inner, sep) + QLatin1Char(']');
        } else {
            stack.back() += c;
        }
    }
    return stack.front();
}

} // namespace

// Formats with 15 significant digits, shows "-0" as "0" and writes the caller's separator for '.',
// so 2.5 with ',' becomes "2,5".
QString ExprFloatToStr(long double v, QChar sep)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.15Lg", v);
    QString s = ShortExponentForm(QString::fromLatin1(buf));
    if (s == QLatin1String("-0"))
        s = QStringLiteral("0");
    if (sep != QLatin1Char('.'))
        s.replace(QLatin1Char('.'), sep);
    return s;
}

// Accepts only an optional sign, digits with an optional separator and more digits, and an
// optional exponent. There must be at least one mantissa digit and nothing left over. With ',' as
// separator, "1,5" is 1.5, ",5" is 0.5 and "5," is 5. An ASCII copy with '.' is handed to strtold,
// and overflowing text fails the finiteness test.
bool ExprStrToFloat(const QString& text, QChar sep, long double& value)
{
    QString t = text.trimmed();
    if (t.isEmpty())
        return false;
    QByteArray a;
    a.reserve(t.size());
    int i = 0;
    const int n = t.size();
    if (t.at(i) == QLatin1Char('+') || t.at(i) == QLatin1Char('-'))
        a += char(t.at(i++).unicode());
    int digits = 0;
    while (i < n && t.at(i).unicode() >= '0' && t.at(i).unicode() <= '9') {
        a += char(t.at(i++).unicode());
        ++digits;
    }
    if (i < n && t.at(i) == sep) {
        a += '.';
        ++i;
        while (i < n && t.at(i).unicode() >= '0' && t.at(i).unicode() <= '9') {
            a += char(t.at(i++).unicode());
            ++digits;
        }
    }
    if (digits == 0)
        return false;
    if (i < n && (t.at(i) == QLatin1Char('e') || t.at(i) == QLatin1Char('E'))) {
        a += 'e';
        ++i;
        if (i < n && (t.at(i) == QLatin1Char('+') || t.at(i) == QLatin1Char('-')))
            a += char(t.at(i++).unicode());
        int ed = 0;
        while (i < n && t.at(i).unicode() >= '0' && t.at(i).unicode() <= '9') {
            a += char(t.at(i++).unicode());
            ++ed;
        }
        if (ed == 0)
            return false;
    }
    if (i != n)
        return false;
    char* end = nullptr;
    value = std::strtold(a.constData(), &end);
    return std::isfinite(value);
}

// Returns ExprOk with Result filled, or an Expr* code with Result left empty.
quint16 EvaluateExpression(const QString& Expr, QString& Result, QChar sep)
{
    Result.clear();
    if (Expr.isEmpty())
        return ExprEmpty;
    QString s = Expr;
    // "2+2=" is read as "2+2". Balance is checked before spaces are removed.
    if (s.endsWith(QLatin1Char('=')))
        s.chop(1);
    if (!parenthesesBalanced(s))
        return ExprUnbalanced;
    s.remove(QLatin1Char(' '));
    // Both constants are written with the caller's separator, so they parse like typed numbers.
    s.replace(QLatin1String("pi"), ExprFloatToStr(3.14159265358979323846264338327950288L, sep));
    s.replace(QLatin1String("e"), ExprFloatToStr(std::exp(1.0L), sep));
    if (s.isEmpty())
        return ExprEmpty;
    // Lower case lets tokenize match function names and the hex letters a to f typed in capitals.
    s = s.toLower();
    // ExprFailure carries the code of the step that failed; any other exception is reported as
    // ExprNotANumber.
    try {
        Result = evaluateFlat(resolveParentheses(s, sep), sep);
        if (Result.isEmpty())
            return ExprNotANumber;
    } catch (const ExprFailure& f) {
        return f.code;
    } catch (...) {
        return ExprNotANumber;
    }
    return ExprOk;
}

} // namespace macro
