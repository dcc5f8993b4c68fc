// The ribbon and the program's icons: groups collapse to fit the window,
// the first window is wide enough for the open ribbon, every icon the
// ribbon and the tree use has the program's own drawing behind it, and the
// tree's icon numbers read as a picture with state badges.
#include "components/DPIAwareIcons.h"
#include "mainwindow/RibbonBar.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/WindowPlacement.h"
#include "mainwindow/tree/TreeIcons.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include "tests/support/TempDir.h"

namespace {

// Pixels that are not fully transparent.
int inkOf(const QPixmap& pm)
{
    const QImage img = pm.toImage().convertToFormat(QImage::Format_ARGB32);
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) n += qAlpha(img.pixel(x, y)) > 0 ? 1 : 0;
    return n;
}

} // namespace

TEST(Ribbon, GroupsCollapseFromTheLastUntilTheTabFits)
{
    struct Case {
        const char* what;
        int available;
        QList<bool> collapsed;
    };
    // Three groups 100, 80 and 120 wide, 30 when collapsed, 6 apart: 312 open.
    const QList<int> full = {100, 80, 120}, folded = {30, 30, 30};
    for (const Case& c : {Case{"room for all", 312, {false, false, false}},
                          Case{"one short", 311, {false, false, true}},
                          Case{"last two", 221, {false, true, true}},
                          Case{"just all collapsed", 102, {true, true, true}},
                          Case{"not even collapsed", 20, {true, true, true}}}) {
        EXPECT_EQ(RibbonCollapsedGroups(full, folded, 6, c.available), c.collapsed) << c.what;
    }
    EXPECT_TRUE(RibbonCollapsedGroups({}, {}, 6, 0).isEmpty());
}

TEST(Ribbon, FirstWindowShowsTheOpenRibbonWithinTheScreen)
{
    const WindowLimits limits; // 750 x 570 default, 760 x 550 minimum
    struct Case {
        const char* what;
        int content;
        QSize available, expected;
    };
    for (const Case& c : {Case{"small content: the minimum width", 500, {1600, 1000}, {760, 570}},
                          Case{"the ribbon widens it", 990, {1600, 1000}, {990, 570}},
                          Case{"never beyond the screen", 990, {800, 500}, {800, 500}},
                          Case{"no screen known", 990, {}, {990, 570}}}) {
        EXPECT_EQ(DefaultWindowSize(limits, c.content, c.available), c.expected) << c.what;
    }
}

TEST(Ribbon, ButtonsShowIconsAndGroupsCollapseIntoMenusWhenNarrow)
{
    QWidget window;
    // Every command's action, as the main window has them; Export has a menu.
    for (const RibbonCommand& c : RibbonCommands()) {
        auto* a = new QAction(QString::fromLatin1(c.name).mid(3), &window);
        a->setObjectName(QLatin1String(c.action));
        if (QLatin1String(c.name) == QLatin1String("CmdExport")) a->setMenu(new QMenu(&window));
    }
    auto* lay = new QVBoxLayout(&window);
    auto* ribbon = new RibbonBar(&window);
    ribbon->Build(&window);
    lay->addWidget(ribbon);
    lay->addStretch(1);

    const QList<QToolButton*> buttons = ribbon->findChildren<QToolButton*>();
    int commandButtons = 0;
    for (QToolButton* b : buttons) {
        if (!b->objectName().startsWith(QLatin1String("Cmd"))) continue;
        ++commandButtons;
        EXPECT_FALSE(b->icon().isNull()) << b->objectName().toStdString();
    }
    EXPECT_EQ(commandButtons, RibbonCommands().size() - 3) << "the clipboard macro's three parts have no button";

    // A hidden command hides its button, and shows it again with it.
    QToolButton* first = nullptr;
    for (QToolButton* b : buttons)
        if (b->objectName().startsWith(QLatin1String("Cmd")) && b->defaultAction()) { first = b; break; }
    ASSERT_NE(first, nullptr);
    first->defaultAction()->setVisible(false);
    EXPECT_TRUE(first->isHidden());
    first->defaultAction()->setVisible(true);
    EXPECT_FALSE(first->isHidden());

    window.resize(ribbon->FullWidth() + 40, 300);
    window.show();
    QApplication::processEvents();
    EXPECT_EQ(ribbon->CollapsedCount(), 0);

    window.resize(360, 300);
    QApplication::processEvents();
    EXPECT_GT(ribbon->CollapsedCount(), 0);
    int shown = 0;
    for (QToolButton* b : ribbon->widget(0)->findChildren<QToolButton*>(QStringLiteral("RibbonGroupButton"))) {
        if (!b->isVisible()) continue;
        ++shown;
        ASSERT_NE(b->menu(), nullptr);
        EXPECT_FALSE(b->menu()->actions().isEmpty());
        EXPECT_FALSE(b->text().isEmpty() && b->icon().isNull());
    }
    EXPECT_GT(shown, 0);
    EXPECT_LE(ribbon->widget(0)->minimumSizeHint().width(), 360) << "the tab lets the window get narrow";
    // The macro group is the last on the first tab: it collapses first and
    // its menu runs the same actions.
    auto* date = window.findChild<QAction*>(QStringLiteral("MacroDateAct"));
    bool inMenu = false;
    for (QToolButton* b : ribbon->findChildren<QToolButton*>(QStringLiteral("RibbonGroupButton")))
        if (b->isVisible() && b->menu()->actions().contains(date)) inMenu = true;
    EXPECT_TRUE(inMenu);

    window.resize(ribbon->FullWidth() + 40, 300);
    QApplication::processEvents();
    EXPECT_EQ(ribbon->CollapsedCount(), 0) << "groups open again when there is room";
}

// The ribbon's second mode: the macro commands beyond date, time,
// clipboard and the macro menu show, on their buttons and in the collapsed
// group's menu, once a macro was put in through the ribbon.
TEST(Ribbon, MoreMacroCommandsShowOnceAMacroWasUsed)
{
    struct Case {
        const char* command;
        bool used, shown;
    };
    for (const Case& c : {Case{"CmdCalendar", false, false}, Case{"CmdCalendar", true, true},
                          Case{"CmdCustom", false, false}, Case{"CmdRandom", false, false},
                          Case{"CmdDate", false, true}, Case{"CmdInsertMacro", false, true},
                          Case{"CmdRemoveMetadata", false, true}}) {
        EXPECT_EQ(RibbonCommandShown(QLatin1String(c.command), c.used), c.shown) << c.command << " " << c.used;
    }

    QWidget window;
    for (const RibbonCommand& c : RibbonCommands()) {
        auto* a = new QAction(QString::fromLatin1(c.name).mid(3), &window);
        a->setObjectName(QLatin1String(c.action));
    }
    auto* ribbon = new RibbonBar(&window);
    ribbon->Build(&window);
    auto* calendar = ribbon->findChild<QToolButton*>(QStringLiteral("CmdCalendar"));
    auto* date = ribbon->findChild<QToolButton*>(QStringLiteral("CmdDate"));
    ASSERT_TRUE(calendar && date);
    QAction* calendarAct = calendar->defaultAction();
    const auto inGroupMenu = [&](QAction* a) {
        for (QToolButton* b : ribbon->findChildren<QToolButton*>(QStringLiteral("RibbonGroupButton")))
            if (b->menu()->actions().contains(a)) return true;
        return false;
    };
    EXPECT_TRUE(calendar->isHidden());
    EXPECT_FALSE(date->isHidden());
    EXPECT_FALSE(inGroupMenu(calendarAct));
    EXPECT_TRUE(inGroupMenu(date->defaultAction()));

    ribbon->SetMacroUsed(true);
    EXPECT_FALSE(calendar->isHidden());
    EXPECT_TRUE(inGroupMenu(calendarAct));
    // A command the window hides stays hidden in the second mode.
    calendarAct->setVisible(false);
    EXPECT_TRUE(calendar->isHidden());
    calendarAct->setVisible(true);
    EXPECT_FALSE(calendar->isHidden());
    // A ribbon built again keeps its mode.
    ribbon->Build(&window);
    EXPECT_FALSE(ribbon->findChild<QToolButton*>(QStringLiteral("CmdCalendar"))->isHidden());
}

// "Open config.xml" opens the user's own settings file, else the
// installation's common one; nothing when neither is there.
TEST(Ribbon, OpenConfigXmlPrefersTheUsersOwnFile)
{
    testsupport::TempDir dir;
    ASSERT_TRUE(QDir().mkpath(dir.path(QStringLiteral("own"))) && QDir().mkpath(dir.path(QStringLiteral("common"))));
    ASSERT_TRUE(dir.write(QStringLiteral("own/config.xml"), "[Misc]\n"));
    ASSERT_TRUE(dir.write(QStringLiteral("common/config.xml"), "[Misc]\n"));
    const QString own = dir.path(QStringLiteral("own/config.xml")), common = dir.path(QStringLiteral("common/config.xml"));
    const QString missing = dir.path(QStringLiteral("none/config.xml"));
    EXPECT_EQ(ConfigFileToShow(own, common), own);
    EXPECT_EQ(ConfigFileToShow(missing, common), common);
    EXPECT_EQ(ConfigFileToShow(missing, QString()), QString());
    EXPECT_EQ(ConfigFileToShow(missing, dir.path(QStringLiteral("common"))), QString()) << "a folder is no file";
}

TEST(Icons, OwnDrawingsCoverEveryIconTheRibbonAndTreeUse)
{
    QStringList names;
    for (const RibbonIcon& i : RibbonIcons()) {
        names << QLatin1String(i.own);
        bool bound = false;
        for (const RibbonCommand& c : RibbonCommands()) bound = bound || qstrcmp(c.name, i.command) == 0;
        EXPECT_TRUE(bound) << i.command;
    }
    for (const RibbonCommand& c : RibbonCommands()) {
        bool drawn = false;
        for (const RibbonIcon& i : RibbonIcons()) drawn = drawn || qstrcmp(c.name, i.command) == 0;
        // The clipboard macro's parts live in its menu only.
        if (!QByteArray(c.name).startsWith("CmdClb")) {
            EXPECT_TRUE(drawn) << c.name;
        }
    }
    for (int i = 0; i <= 94; ++i) {
        const TreeIconLook l = TreeIconLookFor(i);
        if (l.own.isEmpty()) continue;
        names << l.own;
        if (!l.location.isEmpty()) names << l.location;
    }
    names << QStringLiteral("macro"); // the phrase editor's Insert Macro
    names << QStringLiteral("badge-cache") << QStringLiteral("badge-shared") << QStringLiteral("badge-lock")
          << QStringLiteral("badge-key") << QStringLiteral("badge-blocked");
    names.removeDuplicates();
    for (const QString& n : names) {
        SCOPED_TRACE(n.toStdString());
        ASSERT_TRUE(HasOwnIcon(n));
        // Each drawing renders (the picture reads) at both scales.
        EXPECT_GT(inkOf(OwnIcon(n).pixmap(16, 16)), 8);
        EXPECT_GT(inkOf(OwnIcon(n).pixmap(32, 32)), 32);
    }
}

TEST(Icons, TreeIconNumbersReadAsPictureAndStateBadges)
{
    using B = TreeBadge;
    struct Case {
        int index;
        const char* own;
        const char* location;
        QList<TreeBadge> badges;
        bool faded;
    };
    const Case cases[] = {
        {0, "phrase-file", "", {}, false},
        {1, "phrase-file", "", {B::Cache}, false},
        {2, "phrase-file", "", {B::Shared}, false},
        {3, "phrase-file", "", {}, true},
        {5, "phrase-file", "", {B::Locked}, false},
        {6, "phrase-file", "", {B::Password}, false},
        {7, "phrase-file", "", {B::Blocked}, false},
        {8 * 2 + 5, "phrase-file", "badge-web", {B::Location, B::Locked}, false},
        {8 * 3 + 1, "phrase-file", "badge-server", {B::Location, B::Cache}, false},
        {8 * 5, "phrase-file", "badge-cloud", {B::Location}, false},
        {48, "clipboard", "", {}, false},
        {51, "autocorrect", "", {}, false},
        {52, "folder", "", {}, false},
        {53, "folder", "", {B::Shared}, false},
        {54, "folder", "", {}, true},
        {68, "folder-open", "", {B::Locked}, false},
        {76, "phrase", "", {}, false},
        {78, "phrase", "", {B::Locked}, false},
        {79, "phrase-rich", "", {}, false},
        {82, "phrase-html", "", {}, false},
        {87, "picture", "", {B::Locked}, false},
        {88, "document", "", {}, false},
        {93, "variable", "", {B::Locked}, false},
        {94, "separator", "", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        const TreeIconLook l = TreeIconLookFor(c.index);
        EXPECT_EQ(l.own, QLatin1String(c.own));
        EXPECT_EQ(l.location, QLatin1String(c.location));
        EXPECT_EQ(l.badges, c.badges);
        EXPECT_EQ(l.faded, c.faded);
        EXPECT_FALSE(TreeIcon(c.index).isNull());
    }
    for (int unused : {-1, 57, 77, 92, 95}) EXPECT_TRUE(TreeIcon(unused).isNull()) << unused;

    // The badge and the greying change the picture at every size, and a
    // doubled scale draws at device pixels.
    for (int px : {16, 32}) {
        const QImage plain = TreeIcon(0).pixmap(px, px).toImage();
        EXPECT_NE(TreeIcon(5).pixmap(px, px).toImage(), plain) << px;
        EXPECT_NE(TreeIcon(3).pixmap(px, px).toImage(), plain) << px;
        EXPECT_NE(TreeIcon(5).pixmap(px, px).toImage(), TreeIcon(6).pixmap(px, px).toImage()) << px;
    }
    const QPixmap doubled = TreeIcon(5).pixmap(QSize(16, 16), 2.0);
    EXPECT_EQ(doubled.size(), QSize(32, 32));
}
