// Folders on the desktop: the store's floating toolbars shown, kept where
// the user puts them, a chosen phrase handed on, closing asked, and a
// toolbar that follows the phrases it shows.
#include "engine/HotkeyEngine.h"
#include "mainwindow/FloatingToolbars.h"
#include "mainwindow/PhraseMenus.h"
#include "store/ContainerNode.h"
#include "store/PhraseRoot.h"
#include "store/XMLConfigFile.h"
#include "store/Phrase.h"
#include "store/FileStorage.h"
#include "store/StoreContext.h"
#include "tests/mainwindow/TreeFixture.h"
#include "tests/support/Screenshots.h"
#include "tests/support/Wait.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace treefixture;

namespace {

class DesktopToolbars : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        FileStorageSettings().SettingsFolder = dir.path();
        main = std::make_unique<PhraseRoot>(QStringLiteral("ann"), QString(), QString());
        PhraseFile* file = addFile(main.get(), "f");
        folder = addFolder(file, "Letters");
        for (const char* n : {"Greeting", "Signature"}) {
            auto* p = static_cast<Phrase*>(folder->Add(NodeType::Phrase, n, QString(), true));
            p->SetData(QString(n) + " text", {}, {}, nullptr, nullptr, {}, {}, {});
            phrases << p;
        }
        menus.AttachMainFile(main.get());
        menus.HeldModifiers = [] { return quint8(0); };
        menus.OnToolbarChosen = [this](DataNode* d, bool) { chosen << d->Description(); };
        bars.AttachMainFile(main.get());
    }
    void TearDown() override
    {
        bars.AttachMainFile(nullptr);
        menus.AttachMainFile(nullptr);
        release(main);
    }
    ExPopupMenu* bar() const { return bars.ToolbarOf(folder); }
    QWidget* form() const { return bar() ? bar()->Items()->Form() : nullptr; }
    // What the store has kept for the next start.
    QPoint stored(bool* visible)
    {
        folder->LoadToolbarSettings(*visible);
        return {folder->toolX, folder->toolY};
    }
    void clickTitleButton(int slot)
    {
        const QPoint at = popup::TitleButtonRect(bar()->Items()->TitleButtons(), slot, form()->width(),
                                                 bar()->Items()->TitleHeight(), bar()->Metrics.buttonSize)
                              .center();
        for (auto t : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent e(t, QPointF(at), QPointF(form()->mapToGlobal(at)), Qt::LeftButton,
                          t == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(form(), &e);
        }
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    QTemporaryDir dir;
    store::ScopedStoreContext context;
    std::unique_ptr<PhraseRoot> main;
    Folder* folder = nullptr;
    QList<DataNode*> phrases;
    HotkeyEngine hk;
    PhraseMenus menus{&hk};
    FloatingToolbars bars;
    QStringList chosen;
};

} // namespace

TEST_F(DesktopToolbars, PlacedShownMovedAndRemembered)
{
    bars.PlaceOnDesktop(folder, {150, 120});
    QCoreApplication::processEvents();
    ASSERT_TRUE(bar() && form());
    EXPECT_TRUE(bar()->ToolbarMode());
    EXPECT_EQ(form()->pos(), QPoint(150, 120));
    EXPECT_EQ(bar()->Items()->MenuText(), QStringLiteral("Letters"));
    EXPECT_EQ(bar()->Items()->ChildCount(), 2);
    bool visible = false;
    EXPECT_EQ(stored(&visible), QPoint(150, 120));
    EXPECT_TRUE(visible);

    // Moved by its title bar: the new place is kept.
    const QPoint at(8, bar()->Items()->TitleHeight() / 2), g = form()->mapToGlobal(at);
    for (auto [t, d] : {std::pair{QEvent::MouseButtonPress, QPoint()}, {QEvent::MouseMove, QPoint(40, 25)},
                        {QEvent::MouseButtonRelease, QPoint(40, 25)}}) {
        QMouseEvent e(t, QPointF(at + d), QPointF(g + d), Qt::LeftButton,
                      t == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(form(), &e);
    }
    EXPECT_EQ(stored(&visible), QPoint(190, 145));

    // Loaded again (a new start): the toolbar comes back at that place.
    bars.AttachMainFile(nullptr);
    EXPECT_FALSE(bar());
    bars.AttachMainFile(main.get());
    ASSERT_TRUE(form());
    EXPECT_EQ(form()->pos(), QPoint(190, 145));

    // The data menu's command again: the toolbar goes, and from the layout.
    bars.ToggleOnDesktop(folder);
    QCoreApplication::processEvents();
    EXPECT_FALSE(bar());
    EXPECT_FALSE(folder->showToolbar);
    stored(&visible);
    EXPECT_FALSE(visible);
}

TEST_F(DesktopToolbars, ChoosingAPhraseHandsItOnAndKeepsTheToolbar)
{
    bars.PlaceOnDesktop(folder, {150, 120});
    QCoreApplication::processEvents();
    ASSERT_TRUE(form());
    ExMenuItem* root = bar()->Items();
    root->Select(root->Child(1), false);
    root->ExecuteSelected();
    QCoreApplication::processEvents();
    EXPECT_EQ(chosen, QStringList{"Signature"});
    EXPECT_TRUE(bar()->PopupVisible());
}

// A folder inside a toolbar pinned from its submenu: a toolbar of its own
// where the submenu stood; the toolbar itself keeps its close button.
TEST_F(DesktopToolbars, PinningASubmenuPlacesItsFolderWhereItStood)
{
    Folder* more = addFolder(folder, "More");
    more->Add(NodeType::Phrase, "Inner", QString(), true);
    bars.PlaceOnDesktop(folder, {150, 120});
    QCoreApplication::processEvents();
    ASSERT_TRUE(form());
    ExMenuItem* root = bar()->Items();
    EXPECT_EQ(root->TitleButtons().buttons[0], popup::tbtClose);
    ExMenuItem* sub = nullptr;
    for (int i = 0; i < root->ChildCount(); ++i)
        if (root->Child(i)->Data == more)
            sub = static_cast<ExMenuItem*>(root->Child(i));
    ASSERT_TRUE(sub && root->Select(sub, true));
    ASSERT_TRUE(sub->MenuVisible());
    ASSERT_EQ(sub->TitleButtons().buttons[0], popup::tbtPin);
    const QPoint at = sub->Form()->pos();
    sub->TitleButtonClick(0, 1, at);
    EXPECT_TRUE(testsupport::waitFor([&] { return bars.IsShown(more); }));
    ASSERT_TRUE(bars.ToolbarOf(more)->Items()->Form());
    EXPECT_EQ(bars.ToolbarOf(more)->Items()->Form()->pos(), at);
    EXPECT_TRUE(bars.IsShown(folder));
}

TEST_F(DesktopToolbars, CloseButtonAsksWhetherToKeepIt)
{
    bool keep = true;
    int asked = 0;
    bars.AskKeepOpen = [&](QWidget* toolbar) {
        EXPECT_EQ(toolbar, form());
        ++asked;
        return keep;
    };
    bars.PlaceOnDesktop(folder, {150, 120});
    QCoreApplication::processEvents();
    ASSERT_TRUE(form());
    ASSERT_EQ(bar()->Items()->TitleButtons().buttons[0], popup::tbtClose);
    clickTitleButton(0);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(bars.IsShown(folder));
    EXPECT_TRUE(bar()->PopupVisible());
    keep = false;
    clickTitleButton(0);
    EXPECT_EQ(asked, 2);
    EXPECT_FALSE(bars.IsShown(folder));
    bool visible = true;
    stored(&visible);
    EXPECT_FALSE(visible);
}

TEST_F(DesktopToolbars, FollowsThePhrasesOfItsFolder)
{
    bars.PlaceOnDesktop(folder, {150, 120});
    QCoreApplication::processEvents();
    ASSERT_TRUE(form());
    // A phrase that goes never stays behind as an entry.
    phrases[0]->Delete(true);
    EXPECT_EQ(bar()->Items()->ChildCount(), 0);
    QCoreApplication::processEvents();
    ASSERT_EQ(bar()->Items()->ChildCount(), 1);
    EXPECT_EQ(static_cast<ExMenuItem*>(bar()->Items()->Child(0))->MenuText(), QStringLiteral("Signature"));
    EXPECT_TRUE(bars.IsShown(folder));
    // The folder itself goes: so does its toolbar.
    folder->Delete(true);
    QCoreApplication::processEvents();
    EXPECT_FALSE(bars.IsShown(folder));
}

// The height the user gives a toolbar is its entry count, and a toolbar
// folded to its title bar stays folded: both come back at the next start.
TEST_F(DesktopToolbars, EntryCountAndCollapsedStateComeBack)
{
    for (const char* n : {"Third", "Fourth", "Fifth", "Sixth"})
        folder->Add(NodeType::Phrase, n, QString(), true);
    bars.PlaceOnDesktop(folder, {150, 120});
    QCoreApplication::processEvents();
    ASSERT_TRUE(form());
    ExMenuItem* root = bar()->Items();
    ASSERT_EQ(root->VisEnd() - root->VisStart() + 1, 6);

    // The bottom edge pulled up to three entries.
    const int entry = root->ItemRect(root->Child(0)).height();
    const QPoint edge(form()->width() / 2, form()->height() - 1), g = form()->mapToGlobal(edge);
    for (auto [t, d] : {std::pair{QEvent::MouseButtonPress, QPoint()}, {QEvent::MouseMove, QPoint(0, -3 * entry)},
                        {QEvent::MouseButtonRelease, QPoint(0, -3 * entry)}}) {
        QMouseEvent e(t, QPointF(edge + d), QPointF(g + d), Qt::LeftButton,
                      t == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(form(), &e);
    }
    ASSERT_EQ(bar()->MaxItems, 3);
    bool visible = false;
    stored(&visible);
    EXPECT_EQ(folder->toolH, 3);
    EXPECT_FALSE(folder->toolCollapsed);

    // Folded by a title double click: kept at once.
    const QPoint title(8, root->TitleHeight() / 2);
    auto doubleClick = [&] {
        QMouseEvent e(QEvent::MouseButtonDblClick, QPointF(title), QPointF(form()->mapToGlobal(title)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(form(), &e);
    };
    doubleClick();
    ASSERT_TRUE(root->Collapsed());
    stored(&visible);
    EXPECT_TRUE(folder->toolCollapsed);
    EXPECT_EQ(folder->toolH, 3);

    // The next start: folded, and three entries once unfolded.
    bars.AttachMainFile(nullptr);
    bars.AttachMainFile(main.get());
    ASSERT_TRUE(form());
    root = bar()->Items();
    EXPECT_EQ(bar()->MaxItems, 3);
    EXPECT_TRUE(root->Collapsed());
    EXPECT_EQ(form()->height(), root->TitleHeight() + 2 * popup::kBevel);
    doubleClick();
    EXPECT_FALSE(root->Collapsed());
    EXPECT_EQ(root->VisEnd() - root->VisStart() + 1, 3);
    stored(&visible);
    EXPECT_FALSE(folder->toolCollapsed);
    EXPECT_FALSE(main->DesktopLayout()->PathExists(folder->GetDesktopPath() + "/collapsed"))
        << "an unfolded toolbar's entry reads as before";
}

// The width the user gives a toolbar is its width when it comes back (a
// new start, the toolbars back after the main window), not only a limit;
// an entry an older version wrote on a mere move keeps its meaning.
TEST_F(DesktopToolbars, AWidenedToolbarComesBackAtItsWidth)
{
    bars.PlaceOnDesktop(folder, {150, 120});
    QCoreApplication::processEvents();
    ASSERT_TRUE(form());
    const int fitted = form()->width();
    const QPoint edge(form()->width() - 1, form()->height() / 2), g = form()->mapToGlobal(edge);
    for (auto [t, d] : {std::pair{QEvent::MouseButtonPress, QPoint()}, {QEvent::MouseMove, QPoint(120, 0)},
                        {QEvent::MouseButtonRelease, QPoint(120, 0)}}) {
        QMouseEvent e(t, QPointF(edge + d), QPointF(g + d), Qt::LeftButton,
                      t == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(form(), &e);
    }
    const int widened = form()->width();
    ASSERT_GT(widened, fitted + 100);
    bool visible = false;
    stored(&visible);
    EXPECT_EQ(folder->toolW, widened);

    for (const char* road : {"a new start", "back after the main window"}) {
        SCOPED_TRACE(road);
        if (QByteArray(road) == "a new start") {
            bars.AttachMainFile(nullptr);
            bars.AttachMainFile(main.get());
        } else {
            bars.SetAllHidden(true);
            bars.SetAllHidden(false);
        }
        ASSERT_TRUE(form());
        testsupport::screenshot(form(), QStringLiteral("toolbar-widened"));
        EXPECT_EQ(form()->width(), widened);
        EXPECT_EQ(form()->pos(), QPoint(150, 120));
    }

    // As an older version kept it after a move: the default limit, no width given.
    folder->toolW = 800;
    folder->toolWidthSet = false;
    folder->SaveToolbarSettings();
    bars.AttachMainFile(nullptr);
    bars.AttachMainFile(main.get());
    ASSERT_TRUE(form());
    EXPECT_EQ(form()->width(), fitted);
}

// Toolbars kept at places the screen no longer shows come into it, each by
// its own distance, and do not land on one another; the kept places stay
// for a screen that shows them again.
TEST_F(DesktopToolbars, OffScreenToolbarsComeIntoTheScreenApart)
{
    Folder* other = addFolder(static_cast<ContainerNode*>(folder->ParentData()), "Other");
    other->Add(NodeType::Phrase, "Third", QString(), true);
    const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
    const QPoint far1(work.right() + 4000, work.top() + 40), far2(work.right() + 9000, work.top() + 40);
    bars.PlaceOnDesktop(folder, far1);
    bars.PlaceOnDesktop(other, far2);
    QCoreApplication::processEvents();
    for (const char* road : {"placed", "a new start"}) {
        SCOPED_TRACE(road);
        if (QByteArray(road) == "a new start") {
            bars.AttachMainFile(nullptr);
            bars.AttachMainFile(main.get());
            QCoreApplication::processEvents();
        }
        QWidget* a = form();
        QWidget* b = bars.ToolbarOf(other) ? bars.ToolbarOf(other)->Items()->Form() : nullptr;
        ASSERT_TRUE(a && b);
        EXPECT_TRUE(work.contains(a->geometry())) << a->x() << "," << a->y();
        EXPECT_TRUE(work.contains(b->geometry())) << b->x() << "," << b->y();
        EXPECT_GE((a->pos() - b->pos()).manhattanLength(), 24) << "on top of each other";
        // Moved in sideways only: they stood out to the right.
        EXPECT_EQ(a->geometry().right(), work.right());
        EXPECT_EQ(a->y(), far1.y());
        bool visible = false;
        EXPECT_EQ(stored(&visible), far1);
    }
}

// Where a kept place shows: a place a work area holds stays; one beyond the
// screens comes into the work area it is most on, else the nearest, by as
// far as it stood out; two that would meet are cascaded.
TEST(ToolbarPlaces, KeptPlacesComeOntoTheScreens)
{
    const QList<QRect> work{QRect(0, 0, 1280, 1000), QRect(1280, 0, 1024, 768)};
    struct Row {
        const char* name;
        QRect saved;
        QList<QPoint> taken;
        QPoint at;
    };
    const Row rows[] = {
        {"on the first screen", QRect(100, 100, 200, 300), {}, QPoint(100, 100)},
        {"on the first screen where another stands", QRect(100, 100, 200, 300), {QPoint(100, 100)}, QPoint(100, 100)},
        {"on the second screen", QRect(1400, 50, 200, 300), {}, QPoint(1400, 50)},
        {"beyond the right", QRect(3000, 100, 200, 300), {}, QPoint(2104, 100)},
        {"left of everything", QRect(-500, 200, 200, 300), {}, QPoint(0, 200)},
        {"below the first", QRect(100, 1500, 200, 300), {}, QPoint(100, 700)},
        {"size not known yet", QRect(5000, 100, 0, 0), {}, QPoint(2303, 100)},
        {"where another came in", QRect(4000, 100, 200, 300), {QPoint(2104, 100)}, QPoint(2074, 130)},
        {"far away", QRect(1 << 24, 1 << 24, 200, 300), {}, QPoint(2104, 468)},
    };
    for (const Row& row : rows)
        EXPECT_EQ(FloatingToolbars::PlaceOnScreen(row.saved, work, row.taken), row.at) << row.name;
    EXPECT_EQ(FloatingToolbars::PlaceOnScreen(QRect(-9000, 5, 10, 10), {}, {}), QPoint(-9000, 5)) << "no screens";
}

// A folder placed on the desktop while the main window is open, for a
// program other than the one in front: nothing shows once the window
// closes, and the store reports it (once); a placement while the toolbars
// show is no first showing to report.
TEST_F(DesktopToolbars, PlacedWhileAwayForAnotherProgramIsReportedWhenTheyReturn)
{
    QList<DataNode*> reported;
    main->OnToolRestricted = [&](DataNode* d) { reported << d; };
    folder->SetAllowedApps(QStringLiteral("xmessage"));
    bars.SetForegroundProgram(QStringLiteral("python3"), QStringLiteral("kestrova-target"));
    QCoreApplication::processEvents();

    bars.SetAllHidden(true);
    bars.PlaceOnDesktop(folder, {150, 120});
    QCoreApplication::processEvents();
    EXPECT_TRUE(folder->toolFirstShow);
    bars.SetAllHidden(false);
    QCoreApplication::processEvents();
    EXPECT_EQ(reported, QList<DataNode*>{folder});
    EXPECT_FALSE(folder->toolFirstShow);
    bars.SetAllHidden(true);
    bars.SetAllHidden(false);
    EXPECT_EQ(reported.size(), 1) << "reported again";

    // Placed while the toolbars show: the user sees at once what shows.
    bars.CloseToolbar(folder);
    bars.PlaceOnDesktop(folder, {150, 120});
    QCoreApplication::processEvents();
    EXPECT_FALSE(folder->toolFirstShow);
}
