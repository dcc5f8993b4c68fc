#pragma once
// Arithmetic expressions of the {#calc} command. The evaluator works on
// text: parenthesised groups are computed first and put back as bracketed
// values, the flat rest is cut into tokens and reduced operator by operator.
#include <QChar>
#include <QString>
#include <QtGlobal>

namespace macro {

enum ExprError : quint16 {
    ExprOk = 0,
    ExprUnbalanced = 1,
    ExprEmpty = 2,
    ExprUnknownFunction = 3,
    ExprDomain = 4,
    ExprDivByZero = 5,
    ExprInvalidOperand = 6,
    ExprNotANumber = 7,
};

// Evaluates Expr; Result is the value as text (general format, 15
// significant digits, DecimalSeparator as decimal mark) on success.
quint16 EvaluateExpression(const QString& Expr, QString& Result, QChar DecimalSeparator = QLatin1Char('.'));

// Number <-> text the way the evaluator writes and reads them.
QString ExprFloatToStr(long double Value, QChar DecimalSeparator);
bool ExprStrToFloat(const QString& Text, QChar DecimalSeparator, long double& Value);

} // namespace macro
