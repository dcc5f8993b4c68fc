/*
 * Checks EvaluateExpression against a table of input strings, each paired with the expected return
 * code and, when that code is 0, the exact result text. Two further tests pass a comma as the
 * third argument for the decimal mark, and nest 100,000 parentheses around 1, which must still
 * evaluate to 1.
 */
#include "engine/macro/MathExpression.h"

#include <gtest/gtest.h>

using namespace macro;

namespace {

// One table row: code 0 means success, and a nonzero code is compared as a plain integer whose
// result text is never looked at.
struct Case {
    const char* expr;
    int code;
    const char* result; // checked when code is 0
};

const Case kCases[] = {
    {"2+3=", 0, "5"},
    {"", 2, ""},
    {"   ", 2, ""},
    {"(2+3", 1, ""},
    {")(", 1, ""},
    {"2*(3+4)", 0, "14"},
    {"2*(-3)", 0, "-6"},
    {"2*-3", 7, ""},
    {"5--3", 0, "8"},
    {"-5+2", 0, "-3"},
    {"8/0", 5, ""},
    {"ln(0)", 4, ""},
    {"sqrt(-1)", 4, ""},
    {"foo(2)", 3, ""},
    {"(-8)^(1/3)", 6, ""},
    {"2^(-1)", 0, "0.5"},
    {"3!", 0, "6"},
    {"0!", 0, "1"},
    {"(-3)!", 6, ""},
    {"20!", 0, "2.43290200817664E18"},
    {"21!", 7, ""},
    {"2^3^2", 0, "64"},
    {"2E3+1", 0, "2001"},
    {"2e", 0, "22.71828182845905"},
    {"abc", 0, "abc"},
    {"sqrt(16)+abs(-2)", 0, "6"},
    {"sin(sqrt(0))", 0, "0"},
    {"10:4", 0, "2.5"},
    {"2**3", 0, "8"},
    {"1/3", 0, "0.333333333333333"},
    {"pi", 0, "3.14159265358979"},
    {"10-4-3", 0, "3"},
    {"10^4000*10^4000", 7, ""},
    {"1,5+1", 7, ""},            // the other decimal mark
    // Tokens left over are an error, not the first number.
    {"2(3)", 7, ""},
    {"2//3", 7, ""},
    {"2+", 7, ""},
    {"()", 7, ""},
};

} // namespace

TEST(MathExpression, Table)
{
    for (const Case& c : kCases) {
        QString result;
        int code = EvaluateExpression(QString::fromLatin1(c.expr), result);
        EXPECT_EQ(code, c.code) << c.expr << " -> " << result.toStdString();
        // The text is compared only when both the expected and the actual codes are 0, so a wrong
        // code is reported once, without a second and meaningless text mismatch.
        if (c.code == 0 && code == 0) {
            EXPECT_EQ(result, QString::fromLatin1(c.result)) << c.expr;
        }
    }
}

TEST(MathExpression, CommaAsDecimalSeparator)
{
    QString r;
    EXPECT_EQ(EvaluateExpression(QStringLiteral("1,5*2+0,25"), r, QLatin1Char(',')), 0);
    EXPECT_EQ(r, QStringLiteral("3,25"));
    EXPECT_EQ(EvaluateExpression(QStringLiteral("1.5*2"), r, QLatin1Char(',')), 7);
}

TEST(MathExpression, DeepNestingDoesNotExhaustTheStack)
{
    QString e = QString(100000, QLatin1Char('(')) + QStringLiteral("1") + QString(100000, QLatin1Char(')'));
    QString r;
    EXPECT_EQ(EvaluateExpression(e, r), 0);
    EXPECT_EQ(r, QStringLiteral("1"));
}
