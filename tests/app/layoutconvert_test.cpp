// Text typed in the wrong keyboard layout, converted through the keymaps of
// the two layouts.
#include "app/LayoutConvert.h"

#include <gtest/gtest.h>

TEST(LayoutConvert, KeysOfOneLayoutReadThroughAnother)
{
    struct Case {
        const char* text;
        const char* keys;
        const char* target;
        const char* expected;
    };
    const Case cases[] = {
        {"привет", "ru", "us", "ghbdtn"},
        {"ghbdtn", "us", "ru", "привет"},
        // The shift level travels with the key.
        {"Привет, мир!", "ru", "us", "Ghbdtn? vbh!"},
        {"?", "us", "ru", ","},
        // Keys that differ between Latin layouts; a variant in parentheses.
        {"zeytung", "de", "us", "yeztung"},
        {"zz", "de(nodeadkeys)", "us", "yy"},
        // What the keys layout has no key for, and line breaks, stay.
        {"ok ✓\nda", "us", "ru", "щл ✓\nвф"},
        {"", "us", "ru", ""},
    };
    for (const Case& c : cases) {
        const QString got = ConvertLayoutText(QString::fromUtf8(c.text), QString::fromUtf8(c.keys),
                                              QString::fromUtf8(c.target));
        EXPECT_EQ(got, QString::fromUtf8(c.expected)) << c.text << " " << c.keys << "->" << c.target;
        EXPECT_FALSE(got.isNull()) << c.text;
    }
}

TEST(LayoutConvert, UnknownLayoutIsNull)
{
    for (const char* bad : {"no-such-layout", "", "()", "us+de", "de(x y)"}) {
        EXPECT_TRUE(ConvertLayoutText(QStringLiteral("abc"), QString::fromUtf8(bad), QStringLiteral("us")).isNull())
            << bad;
        EXPECT_TRUE(ConvertLayoutText(QStringLiteral("abc"), QStringLiteral("us"), QString::fromUtf8(bad)).isNull())
            << bad;
    }
}
