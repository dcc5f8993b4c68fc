// The macro insert menu and the editor-dialog dispatch as data.
#include "engine/macro/MacroMenu.h"
#include "engine/macro/Macros.h"

#include <gtest/gtest.h>

using namespace macro;

namespace {

// "group(cmd,cmd,-,cmd)" shape of a menu: ids, "-" for separators.
QString shape(const QList<MacroMenuEntry>& menu)
{
    // A separator prints "-" whatever its id, and any other entry prints its id; an entry with
    // children appends their own shape in parentheses by recursion, so group 1198 holding 7, a
    // separator, 8 and 9 becomes "1198(7,-,8,9)".
    QStringList parts;
    for (const MacroMenuEntry& e : menu) {
        QString s = e.type == MacroMenuEntry::Separator ? QStringLiteral("-") : QString::number(e.id);
        if (!e.children.isEmpty())
            s += QLatin1Char('(') + shape(e.children) + QLatin1Char(')');
        parts << s;
    }
    // Only siblings are joined by commas, so a nesting level shows only through the parentheses
    // around it.
    return parts.join(QLatin1Char(','));
}

} // namespace

TEST(MacroMenu, LayoutAndKindFilter)
{
    // The full menu is the baseline for the value-only run below; only entry 9 under 1198 is
    // missing there.
    EXPECT_EQ(shape(BuildMacroMenu(QString::fromLatin1(kMacroMenuLayout), kAllMacroKinds)),
              QStringLiteral("1623(12,13,11,-,14),1198(7,-,8,9),3"));
    // Value commands only: no "setclipboard" (an action).
    EXPECT_EQ(shape(BuildMacroMenu(QString::fromLatin1(kMacroMenuLayout), 1u << KindValue)),
              QStringLiteral("1623(12,13,11,-,14),1198(7,-,8),3"));
    // A separator never opens a menu; groups that need a kind are left out.
    EXPECT_EQ(shape(BuildMacroMenu(QStringLiteral("-#3>1600[#41]>1624[#18]#5"), 1u << KindValue)),
              QStringLiteral("3,5(0,1,2,3,4,5,6,-,7)"));
    // The "#5" layout gives one top-level entry whose children carry attributes; the first child's
    // attribute is "name".
    QList<MacroMenuEntry> ldap = BuildMacroMenu(QStringLiteral("#5"), kAllMacroKinds);
    EXPECT_EQ(ldap[0].children[0].attribute, QStringLiteral("name"));
    EXPECT_TRUE(ldap[0].children.last().attribute.isEmpty()); // the last entry opens the dialog
    // ">1198" builds a single group, and its image is 6.
    EXPECT_EQ(BuildMacroMenu(QStringLiteral(">1198"), kAllMacroKinds)[0].image, 6);
}

TEST(MacroMenu, ComposeAndDispatch)
{
    struct Case {
        int index;
        std::optional<QString> answer;
        const char* text;
    } cases[] = {
        {12, std::nullopt, "{#date}"},
        {10, QStringLiteral("sig -random"), "{#insert sig -random}"},
        {40, QStringLiteral("TAB -count 2"), "{#TAB -count 2}"},
        {10, std::nullopt, ""},
        {87, QStringLiteral("x"), ""},
    };
    // An empty result is expected in two cases: index 10 with no answer, and index 87 even with an
    // answer. Index 12 composes its command without any answer.
    for (const Case& c : cases)
        EXPECT_EQ(ComposeMacroCommand(c.index, c.answer), QString::fromLatin1(c.text)) << c.index;
    EXPECT_EQ(MacroDialogFor(6).dialogClass, QStringLiteral("TMailFormMAPI"));
    // The same index 6 picks a different dialog class once the extra arguments (2, true) are
    // given.
    EXPECT_EQ(MacroDialogFor(6, 2, true).dialogClass, QStringLiteral("TMailFormOL"));
    EXPECT_EQ(MacroDialogFor(83).dataOption, QStringLiteral("-macro"));
    EXPECT_EQ(MacroDialogFor(31).captionId, 1455);
    auto tr = [](int id) { return QString::number(id); };
    // With an identity translator the filter shows the translated string ids joined by "|"; index
    // 5 has none and gives an empty string.
    EXPECT_EQ(DialogFilter(19, tr), QStringLiteral("2077|2070|2071|2072|2079|2073|2074"));
    EXPECT_EQ(DialogFilter(27, tr), QStringLiteral("2070|2077"));
    EXPECT_EQ(DialogFilter(5, tr), QString());
}
