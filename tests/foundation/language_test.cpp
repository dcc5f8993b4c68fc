// The one reader of the language file and of the program title, as the
// store, the main window and the program's start-up see them.
#include "foundation/Translator.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

TEST(ProgramTitle, FirstLineOfTheLabelFile)
{
    struct Case {
        const char* name;
        const char* content; // nullptr: no file
        const char* title;
    };
    const Case cases[] = {
        {"missing file", nullptr, "Kestrova"},
        {"first line only", "My Texts\r\nsecond line\r\n", "My Texts"},
        {"no line end", "Texts", "Texts"},
        {"empty file", "", ""},
    };
    const QString saved = ProgramTitle();
    for (const Case& c : cases) {
        testsupport::TempDir tmp;
        if (c.content) {
            ASSERT_TRUE(tmp.write("prglabel.txt", c.content));
        }
        LoadProgramTitle(tmp.path(""));
        EXPECT_EQ(ProgramTitle(), QString::fromUtf8(c.title)) << c.name;
    }
    ProgramTitle() = saved;
}

TEST(DefaultLanguage, ShippedFileFoundAndReadAsWritten)
{
    ASSERT_FALSE(DefaultLanguageFile().isEmpty());
    EXPECT_EQ(DefaultLanguageText(0), "English|0:9;");
    EXPECT_EQ(DefaultLanguageText(831), "%appname% is already running."); // markers stay
    EXPECT_EQ(DefaultLanguageText(-5), "");
}
