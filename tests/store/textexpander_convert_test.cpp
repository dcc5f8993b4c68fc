// TextExpander placeholders to the program's macros and back, as tables.
#include "store/TextExpanderUtils.h"

#include <gtest/gtest.h>

TEST(TextExpanderConvert, PlaceholdersBecomeMacros)
{
    SetTextExpanderKeyNames({"F5", "HOME"});
    struct Case {
        const char* te;
        const char* program;
    };
    const Case cases[] = {
        {"Dear %fill:name%,%|", "Dear {#input -def name},{#cursor}"},
        {"%key:Tab%", "{#TAB}"},
        {"%key:return%x", "{#ENTER}x"},
        {"%key:F5%", "{#F5}"},          // a key the program knows
        {"%key:bogus%", "bogus"},       // one it does not: the name as text
        {"%Y-%m-%d", "{#datetime -f yyyy}-{#datetime -f mm}-{#datetime -f dd}"},
        {"%H:%M now", "{#time} now"},
        {"%clipboard and %snippet:sig%", "{#insertclipboard} and {#insert sig}"},
        {"in %@+1d days", "in {#datetime -f c -s +1d} days"},
        {"soon %@+2m\n", "soon {#datetime -f c -s +2n}\r\n"},
        {"ends %@+1D", "ends {#datetime -f c -s +1D}"}, // the end of the text ends it too
        {"%@+1D%Y", "{#datetime -f yyyy -s +1D}"},       // the date codes after it show the shifted date
        {"due %@+2d%d.%m.", "due {#datetime -f dd -s +2d}.{#datetime -f mm -s +2d}."},
        {"50%% off, %%Y", "50% off, %Y"},                  // "%%" is a percent sign
        {"%key:tab%%key:tab%", "{#TAB}{#TAB}"},           // a closing "%" before an opening one is no "%%"
        {"%filltext:name=Name:default=Sir%", "{#input -head Name -def Sir -single}"},
        {"%filltext:name=City%", "{#input -head City -single}"},
        {"%fillarea:name=Notes:default=none%", "{#input -head Notes -def none}"},
        {"%fillpopup:name=Choice:Yes:default=No:Maybe%", "{#input -head Choice -def No -single}"},
        {"%fillpopup:name=Answer:Yes:No%", "{#input -head Answer -def Yes -single}"},
        {"%fill:open", "%fill:open"},   // unclosed: kept
        {"a\nb\r\nc", "a\r\nb\r\nc"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TextExpanderToMacros(QString::fromUtf8(c.te)), QString::fromUtf8(c.program)) << c.te;
    SetTextExpanderKeyNames({});
}

TEST(TextExpanderConvert, MacrosBecomePlaceholdersAndTheRestIsKeptAndListed)
{
    struct Case {
        const char* program;
        const char* te;
        const char* kept;
    };
    const Case cases[] = {
        {"Dear {#input -def name},{#cursor}", "Dear %fill:name%,%|", ""},
        {"{#datetime -f dd.mm.yyyy}", "%d.%m.%Y", ""},
        {"{#datetime -s 1d}", "%@+1d", ""},
        {"{#datetime -f c -s -2n}", "%@-2m", ""},
        {"{#ENTER}{#tab}", "%key:enter%%key:tab%", ""},
        {"{#insert sig} {#DATE}", "%snippet:sig% %m/%d/%Y", ""},
        {"wait {#sleep 100} then {#F5}", "wait {#sleep 100} then {#F5}", "{#sleep 100}|{#F5}"},
        {"a\r\nb", "a\nb", ""},
        {"50% off {#date}", "50%% off %m/%d/%Y", ""}, // a percent sign of the text is TextExpander's "%%"
    };
    for (const Case& c : cases) {
        QStringList kept;
        EXPECT_EQ(MacrosToTextExpander(QString::fromUtf8(c.program), &kept), QString::fromUtf8(c.te)) << c.program;
        EXPECT_EQ(kept.join('|'), QString::fromUtf8(c.kept)) << c.program;
    }
}

TEST(TextExpanderConvert, RoundTripOfConvertibleTexts)
{
    for (const char* te : {"Dear %fill:name%,%|", "%d.%m.%Y at %H:%M", "%snippet:sig%%key:tab%", "100%% sure"})
        EXPECT_EQ(MacrosToTextExpander(TextExpanderToMacros(QString::fromUtf8(te))), QString::fromUtf8(te)) << te;
}
