// The macro insert menu as a menu: which command text each entry gives, and
// finding the "{#...}" command under the caret.
#include "components/MacroCommandEditor.h"
#include "macrodialogs/MacroInsertMenu.h"

#include <gtest/gtest.h>

using namespace macrodialogs;
using macro::MacroMenuEntry;

namespace {

struct Dialogs : IMacroCommandEditor {
    QList<int> asked;
    std::optional<QString> NewCommand(QWidget*, int index) override
    {
        asked << index;
        return QStringLiteral("{#from-dialog %1}").arg(index);
    }
    std::optional<QString> EditCommand(QWidget*, const QString&) override { return std::nullopt; }
    bool CanEdit(const QString&) const override { return false; }
};

TEST(MacroInsertMenu, EntriesGiveTheirCommandText)
{
    Dialogs dialogs;
    SetMacroCommandEditor(&dialogs);
    TMacroInsertMenu menu([](int id) { return QStringLiteral("t%1").arg(id); });
    MacroMenuEntry date{MacroMenuEntry::Command, 12, -1, -1, {}, {}};
    MacroMenuEntry rnd{MacroMenuEntry::Command, 3, -1, -1, {}, {}};
    MacroMenuEntry mail{MacroMenuEntry::Attribute, 1, -1, -1, QStringLiteral("mail"), {}};
    MacroMenuEntry directory{MacroMenuEntry::Attribute, 7, -1, -1, QString(), {}};
    EXPECT_EQ(menu.CommandFor(date), QStringLiteral("{#date}"));
    EXPECT_EQ(menu.CommandFor(rnd), QStringLiteral("{#from-dialog 3}"));
    EXPECT_EQ(menu.CommandFor(mail), QStringLiteral("{#adldap mail}"));
    EXPECT_EQ(menu.CommandFor(directory), QStringLiteral("{#from-dialog 5}"));
    EXPECT_EQ(dialogs.asked, (QList<int>{3, 5}));
    // Captions come from the texts by number.
    EXPECT_EQ(menu.actions().value(0)->text(), QStringLiteral("t1623"));
    SetMacroCommandEditor(nullptr);
    EXPECT_EQ(menu.CommandFor(rnd), QString());
}

TEST(MacroInsertMenu, CommandUnderTheCaret)
{
    const QString text = QStringLiteral("a {#x {#y} z} b {#w}");
    struct Case {
        int pos;
        int start, length; // -1: none
    } cases[] = {
        {0, -1, 0}, {1, -1, 0}, {2, 2, 11}, {4, 2, 11}, {7, 6, 4}, {9, 6, 4}, {10, 2, 11},
        {12, 2, 11}, {13, -1, 0}, {16, 16, 4}, {19, 16, 4}, {20, -1, 0},
    };
    for (const Case& c : cases) {
        int start = -1, length = 0;
        const bool found = MacroCommandAt(text, c.pos, start, length);
        EXPECT_EQ(found, c.start >= 0) << c.pos;
        if (found) {
            EXPECT_EQ(start, c.start) << c.pos;
            EXPECT_EQ(length, c.length) << c.pos;
        }
    }
    int s = 0, l = 0;
    EXPECT_FALSE(MacroCommandAt(QStringLiteral("{#open"), 3, s, l)) << "an unclosed command";
    EXPECT_FALSE(MacroCommandAt(QString(), 0, s, l));
}

} // namespace
