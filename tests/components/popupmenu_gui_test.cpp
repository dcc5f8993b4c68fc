// The phrase popup driven by a scripted key stream with a virtual clock:
// moves, submenus, Esc, execute-on-release, static hotkeys, the quick search;
// and what a painted entry looks like.
#include "components/ExPopupMenu.h"
#include "components/HintWindows.h"
#include "components/HtmlView.h"
#include "tests/support/Wait.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

class PopupKeys : public ::testing::Test {
protected:
    void SetUp() override
    {
        pm.Clock = [this] { return now; };
        pm.OnHide = [this](ExPopupMenu*, int r) { hides.push_back(r); };
        for (const char* c : {"Alpha", "Beta", "Ärger"})
            add(pm.Items(), c);
        mail = add(pm.Items(), "Mail");
        add(mail, "Mail signature");
        add(mail, "Mail reply");
    }
    ExMenuItem* add(ExMenuItem* menu, const QString& caption)
    {
        auto* m = new ExMenuItem();
        m->SetCaption(0, caption);
        m->OnClick = [this, caption](ExCustomMenuItem*) { clicked << caption; };
        menu->Add(m);
        return m;
    }
    // Keys as the hook reports them: down and up, posted keys handled.
    void key(quint8 vk, ShiftState s = 0)
    {
        pm.DoKey(vk, s, true);
        QCoreApplication::processEvents();
        pm.DoKey(vk, s, false);
        QCoreApplication::processEvents();
    }
    void type(const QString& text, int gapMs)
    {
        for (QChar c : text) {
            now += gapMs;
            pm.DoChar(c);
        }
    }
    QString selected() const
    {
        auto* m = dynamic_cast<ExMenuItem*>(pm.SelectedItem());
        return m ? m->MenuText() : QString();
    }
    QStringList shown(ExMenuItem* menu) const
    {
        QStringList out;
        for (int i = 0; i < menu->ChildCount(); ++i)
            if (menu->Child(i)->ItemVisible)
                out << static_cast<ExMenuItem*>(menu->Child(i))->MenuText();
        return out;
    }

    qint64 now = 100000;
    ExPopupMenu pm;
    ExMenuItem* mail = nullptr;
    QStringList clicked;
    std::vector<int> hides;
};

} // namespace

TEST_F(PopupKeys, MovesSubmenusAndEsc)
{
    pm.Popup({100, 100}, 0, psmPassive);
    ASSERT_TRUE(pm.PopupVisible());
    EXPECT_FALSE(pm.Items()->Form()->isActiveWindow());
    key(40);
    EXPECT_EQ(selected(), "Alpha");
    key(38); // up from the first wraps to the last
    EXPECT_EQ(selected(), "Mail");
    key(39); // Right opens the folder and selects its first entry
    ASSERT_TRUE(mail->MenuVisible());
    EXPECT_EQ(pm.CurrentMenu(), mail);
    EXPECT_EQ(selected(), "Mail signature");
    EXPECT_GE(mail->Form()->x(), pm.Items()->Form()->geometry().right() - 4);
    key(37); // Left closes only the submenu
    EXPECT_FALSE(mail->MenuVisible());
    EXPECT_TRUE(pm.PopupVisible());
    key(39);
    key(27); // Esc in a submenu closes the whole popup
    EXPECT_FALSE(pm.PopupVisible());
    EXPECT_EQ(hides, std::vector<int>{hrClosed});
    EXPECT_TRUE(clicked.isEmpty());
}

TEST_F(PopupKeys, ExecuteByEnterDigitAndRelease)
{
    pm.AddStaticHotkey('1');
    pm.AddStaticHotkey('2');
    pm.StaticHotkeyPosition = 1;
    pm.Popup({100, 100}, 0, psmPassive);
    EXPECT_EQ(static_cast<ExMenuItem*>(pm.Items()->Child(1))->GetCaption(1), "2");
    key('2');
    EXPECT_EQ(clicked, QStringList{"Beta"});
    EXPECT_EQ(hides, std::vector<int>{hrSelected});

    // A folder chosen by Enter only toggles Sticky; the popup stays.
    pm.Popup({100, 100}, 0, psmPassive);
    key(35); // End
    EXPECT_EQ(selected(), "Mail");
    key(13);
    EXPECT_TRUE(mail->Sticky);
    EXPECT_TRUE(pm.PopupVisible());

    // Ctrl alone as the execute key: executes on release.
    pm.ExecuteKey = 17;
    key(36); // Home
    pm.DoKey(17, ssCtrl, true);
    pm.DoKey(17, ssCtrl, false);
    QCoreApplication::processEvents();
    EXPECT_EQ(clicked, (QStringList{"Beta", "Alpha"}));
}

TEST_F(PopupKeys, ReleaseAfterATypedCharacterDoesNotExecuteWhenActive)
{
    pm.ExecuteKey = 17;
    pm.Popup({100, 100}, 0, psmNormal);
    key(40);
    pm.DoKey(17, ssCtrl, true);
    pm.DoChar('x');
    pm.DoKey(17, ssCtrl, false);
    QCoreApplication::processEvents();
    EXPECT_TRUE(clicked.isEmpty());
    pm.DoKey(17, ssCtrl, true);
    pm.DoKey(17, ssCtrl, false);
    QCoreApplication::processEvents();
    EXPECT_EQ(clicked, QStringList{"Alpha"});
}

TEST_F(PopupKeys, QuickSearchAndFirstLetterJump)
{
    // Without search: a letter jumps to the next entry starting with it.
    pm.Popup({100, 100}, 0, psmPassive);
    type("m", 10);
    EXPECT_EQ(selected(), "Mail");
    type(QString::fromUtf8("ä"), 10); // folded by Unicode rules
    EXPECT_EQ(selected(), QString::fromUtf8("Ärger"));
    pm.Hide(hrClosed);

    pm.QuickSearchCount = 0;
    pm.QuickSearchMenuText = true;
    pm.Popup({100, 100}, 0, psmPassive);
    type("a", 50);
    EXPECT_EQ(shown(pm.Items()).size(), 4); // the search waits for its delay
    pm.Items()->FlushSearch();
    EXPECT_EQ(shown(pm.Items()), QStringList{"Alpha"});
    EXPECT_EQ(pm.Items()->SearchText(), "a");
    key(8); // backspace: all entries again, at once
    pm.DoChar(QChar(8));
    EXPECT_EQ(shown(pm.Items()).size(), 4);
    type(QString::fromUtf8("ÄR"), 50);
    pm.Items()->FlushSearch();
    EXPECT_EQ(shown(pm.Items()), QStringList{QString::fromUtf8("Ärger")});
    EXPECT_EQ(selected(), QString::fromUtf8("Ärger"));
    auto* hit = static_cast<ExMenuItem*>(pm.Items()->Child(2));
    EXPECT_EQ(hit->MatchEnd, 2);
    // Esc ends the search first, then closes.
    key(27);
    EXPECT_EQ(shown(pm.Items()).size(), 4);
    EXPECT_TRUE(pm.PopupVisible());
    key(27);
    EXPECT_FALSE(pm.PopupVisible());
}

// A hint shows beside the menu for the entry the keys select, and goes with
// the selection; a caption that shows whole gets none.
TEST_F(PopupKeys, HintsFollowTheKeyboardSelection)
{
    pm.ShowItemHints = true;
    pm.HintLength = 10;
    static_cast<ExMenuItem*>(pm.Items()->Child(1))->Hint = QString(30, 'b');
    pm.Popup({10, 10}, 0, psmPassive);
    key(40); // "Alpha": its hint would only repeat the caption
    EXPECT_EQ(pm.HintWindow(), nullptr);
    key(40); // "Beta"
    ASSERT_EQ(selected(), "Beta");
    auto* label = qobject_cast<QLabel*>(pm.HintWindow());
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), QString(9, 'b') + QChar(0x2026));
    EXPECT_FALSE(label->isActiveWindow());
    const QRect menu = pm.Items()->Form()->frameGeometry();
    EXPECT_GE(label->x(), menu.right()); // beside the menu, not over it
    key(40); // "Ärger"
    EXPECT_EQ(pm.HintWindow(), nullptr);
    key(38);
    EXPECT_TRUE(pm.HintWindow());
    pm.Hide(hrClosed);
    EXPECT_EQ(pm.HintWindow(), nullptr);

    pm.HintLength = 0; // no length: no hint at all
    pm.Popup({10, 10}, 0, psmPassive);
    key(40);
    EXPECT_EQ(pm.HintWindow(), nullptr);
}

TEST(PopupLayoutOnScreen, MaxItemsAndScrolling)
{
    ExPopupMenu pm;
    pm.MaxItems = 5;
    for (int i = 0; i < 20; ++i) {
        auto* m = new ExMenuItem();
        m->SetCaption(0, QStringLiteral("Entry %1").arg(i));
        pm.Items()->Add(m);
    }
    pm.Popup({10, 10}, 0, psmPassive);
    ExMenuItem* root = pm.Items();
    EXPECT_EQ(root->VisStart(), 0);
    EXPECT_EQ(root->VisEnd(), 4);
    EXPECT_TRUE(root->DrawDown());
    // Selecting past the end scrolls; one wheel notch down scrolls as far as one up.
    for (int i = 0; i < 7; ++i)
        pm.DoKey(40, 0, true);
    EXPECT_EQ(root->VisEnd(), 6);
    const int end = root->VisEnd();
    root->Wheel(-120, {-1, -1});
    const int down = root->VisEnd() - end;
    const int start = root->VisStart();
    root->Wheel(120, {-1, -1});
    EXPECT_EQ(start - root->VisStart(), down);
    EXPECT_GT(down, 0);
}

TEST(PopupPainting, SelectedEntryAndTitleBar)
{
    ExPopupMenu pm;
    pm.QuickSearchCount = 0;
    pm.QuickSearchMenuText = true;
    for (const char* c : {"Tom & Jerry", "Other"}) {
        auto* m = new ExMenuItem();
        m->SetCaption(0, c);
        pm.Items()->Add(m);
    }
    pm.Popup({10, 10}, 0, psmPassive);
    pm.DoKey(40, 0, true);
    ExMenuItem* root = pm.Items();
    QImage img = root->Form()->grab().toImage();
    const QRect sel = root->ItemRect(root->Child(0));
    const QRect other = root->ItemRect(root->Child(1));
    // Selection: a light blue fill inside a darker frame; the other entry on white.
    const QColor fill = img.pixelColor(sel.left() + 4, sel.top() + 3);
    EXPECT_GT(fill.blue(), fill.red());
    EXPECT_LT(fill.red(), 240);
    EXPECT_EQ(img.pixelColor(other.left() + 4, other.top() + 3), QColor(Qt::white));
    // The title bar carries the blue of the menus.
    EXPECT_EQ(img.pixelColor(4, 2), QColor(8, 115, 189));
}

TEST(PopupPainting, TitleBarHoldsTheSearchHint)
{
    // Short entries: the menu still grows to show its whole search hint
    // beside the search button.
    ExPopupMenu pm;
    pm.QuickSearchCount = 0;
    pm.QuickSearchMenuText = true;
    pm.ShowTitleBar = 2;
    for (const char* c : {"A", "B"}) {
        auto* m = new ExMenuItem();
        m->SetCaption(0, c);
        pm.Items()->Add(m);
    }
    pm.Popup({10, 10}, 0, psmPassive);
    QWidget* form = pm.Items()->Form();
    ASSERT_TRUE(form);
    const int hint = QFontMetrics(form->font()).horizontalAdvance(pm.SearchHint);
    EXPECT_GE(form->width(), hint + pm.Metrics.buttonSize + 8);
}

// Dragging an entry out: the left button goes down on the selected entry and
// the mouse moves more than 3 pixels sideways or 4 up or down; the release
// that ends the owner's drag chooses nothing, a shorter move still clicks.
TEST_F(PopupKeys, DraggingAnEntryOutStartsPastTheThreshold)
{
    std::vector<QString> dragged;
    pm.OnDragStart = [&](ExPopupMenu*, ExCustomMenuItem* item, QPoint, ExPopupDragType& type) {
        dragged.push_back(static_cast<ExMenuItem*>(item)->MenuText());
        type = pdtItem;
    };
    auto send = [](QWidget* w, QEvent::Type t, QPoint at, Qt::MouseButton b, Qt::MouseButtons held) {
        QMouseEvent e(t, QPointF(at), QPointF(w->mapToGlobal(at)), b, held, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    };
    struct Case {
        QPoint delta;
        bool drags;
    } cases[] = {{{3, 0}, false}, {{4, 0}, true}, {{0, 3}, false}, {{0, 4}, true}, {{-4, -2}, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.delta.x() << "," << c.delta.y());
        dragged.clear();
        clicked.clear();
        pm.Popup({100, 100}, 0, psmNormal);
        ExCustomMenuItem* beta = pm.Items()->Child(1);
        ASSERT_TRUE(pm.Items()->Select(beta, false));
        QWidget* form = pm.Items()->Form();
        const QPoint at = pm.Items()->ItemRect(beta).center();
        send(form, QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton); // the first move only records
        send(form, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
        send(form, QEvent::MouseMove, at + c.delta, Qt::NoButton, Qt::LeftButton);
        send(form, QEvent::MouseButtonRelease, at + c.delta, Qt::LeftButton, Qt::NoButton);
        QCoreApplication::processEvents();
        EXPECT_EQ(dragged, c.drags ? std::vector<QString>{"Beta"} : std::vector<QString>{});
        EXPECT_EQ(clicked, c.drags ? QStringList{} : QStringList{"Beta"});
        EXPECT_FALSE(pm.OLEDragStarted);
        pm.Hide(hrClosed);
    }
    // A press on an entry that is not the selected one drags nothing.
    dragged.clear();
    pm.Popup({100, 100}, 0, psmNormal);
    ASSERT_TRUE(pm.Items()->Select(pm.Items()->Child(0), false));
    QWidget* form = pm.Items()->Form();
    const QPoint at = pm.Items()->ItemRect(pm.Items()->Child(1)).center();
    send(form, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    send(form, QEvent::MouseMove, at + QPoint(10, 0), Qt::NoButton, Qt::LeftButton);
    EXPECT_TRUE(dragged.empty());
    pm.Hide(hrClosed);
}

// ---- title bar, toolbar mode, moving, sizing, dropping files

namespace {

void mouse(QWidget* w, QEvent::Type t, QPoint at, Qt::MouseButton b = Qt::LeftButton,
           Qt::MouseButtons held = Qt::NoButton, QPoint global = QPoint(-1, -1))
{
    if (global == QPoint(-1, -1))
        global = w->mapToGlobal(at);
    QMouseEvent e(t, QPointF(at), QPointF(global), b, held, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// Presses in the window at `at` and drags by `by` (screen), then releases.
void drag(QWidget* w, QPoint at, QPoint by)
{
    const QPoint g = w->mapToGlobal(at);
    mouse(w, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton, g);
    mouse(w, QEvent::MouseMove, at + by, Qt::NoButton, Qt::LeftButton, g + by);
    mouse(w, QEvent::MouseButtonRelease, at + by, Qt::LeftButton, Qt::NoButton, g + by);
}

class Toolbar : public ::testing::Test {
protected:
    void SetUp() override
    {
        pm.SetToolbarMode(true);
        pm.HideOnSelect = false;
        pm.HideOnDeactivate = false;
        pm.ShowTitleBar = 0; // a toolbar has its title bar all the same
        pm.Items()->SetCaption(0, QStringLiteral("Letters"));
        pm.OnHide = [this](ExPopupMenu*, int r) { hides.push_back(r); };
        pm.OnToolbarMove = [this](ExMenuItem*) { ++moves; };
        pm.OnPinClick = [this](ExMenuItem* m) { pins << m->MenuText(); };
        for (const char* c : {"Greeting", "Signature", "Address"}) {
            auto* m = new ExMenuItem();
            m->SetCaption(0, c);
            m->OnClick = [this, c](ExCustomMenuItem*) { clicked << c; };
            pm.Items()->Add(m);
        }
        sub = new ExMenuItem();
        sub->SetCaption(0, QStringLiteral("More"));
        for (const char* c : {"One", "Two"}) {
            auto* m = new ExMenuItem();
            m->SetCaption(0, c);
            sub->Add(m);
        }
        pm.Items()->Add(sub);
        pm.Popup({200, 150}, 0, psmNormal);
    }
    QWidget* form() const { return pm.Items()->Form(); }
    // A point in the title bar's drag area.
    QPoint titlePoint() const { return {10, pm.Items()->TitleHeight() / 2}; }
    QPoint buttonPoint(int slot) const
    {
        return popup::TitleButtonRect(pm.Items()->TitleButtons(), slot, form()->width(), pm.Items()->TitleHeight(),
                                      pm.Metrics.buttonSize)
            .center();
    }
    void click(QPoint at)
    {
        mouse(form(), QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
        mouse(form(), QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
        QCoreApplication::processEvents();
    }
    ExPopupMenu pm;
    ExMenuItem* sub = nullptr;
    std::vector<int> hides;
    int moves = 0;
    QStringList pins, clicked;
};

} // namespace

TEST_F(Toolbar, PlacedExactlyWithCloseButtonAndChoosingKeepsItOpen)
{
    ASSERT_TRUE(form());
    EXPECT_EQ(form()->pos(), QPoint(200, 150));
    EXPECT_TRUE(form()->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_GT(pm.Items()->TitleHeight(), 0);
    EXPECT_EQ(pm.Items()->TitleButtons().buttons[0], popup::tbtClose);
    // Placed beyond the right edge of the screen, a toolbar stays where it was put.
    const QRect screen = pm.MonitorAt({0, 0});
    pm.Hide(hrClosed);
    pm.Popup({screen.right() - 20, 150}, 0, psmNormal);
    EXPECT_EQ(form()->pos(), QPoint(screen.right() - 20, 150));
    // Off every screen it goes to the work area's corner.
    pm.Hide(hrClosed);
    pm.Popup({-5000, -5000}, 0, psmNormal);
    EXPECT_EQ(form()->pos(), QGuiApplication::primaryScreen()->availableGeometry().topLeft());

    pm.Items()->Select(pm.Items()->Child(1), false);
    pm.Items()->ExecuteSelected();
    EXPECT_EQ(clicked, QStringList{"Signature"});
    EXPECT_TRUE(pm.PopupVisible());
}

TEST_F(Toolbar, MovingByTheTitleAndPinningAMovedSubmenu)
{
    drag(form(), titlePoint(), {30, 40});
    EXPECT_EQ(form()->pos(), QPoint(230, 190));
    EXPECT_EQ(pm.PopupPosition, QPoint(230, 190));
    EXPECT_EQ(moves, 1);
    // A press on a button is no move.
    drag(form(), buttonPoint(0) , {0, 0});
    EXPECT_EQ(moves, 1);

    // The submenu dragged away by its title: one pin request, when the move ends.
    pm.ShowTitleBar = 2;
    pm.Items()->Select(sub, false);
    pm.Items()->ShowSubitemsFromCurrent();
    ASSERT_TRUE(sub->Form());
    ASSERT_GT(sub->TitleHeight(), 0);
    const QPoint before = sub->Form()->pos();
    const QPoint g = sub->Form()->mapToGlobal(QPoint(8, 4));
    mouse(sub->Form(), QEvent::MouseButtonPress, {8, 4}, Qt::LeftButton, Qt::LeftButton, g);
    mouse(sub->Form(), QEvent::MouseMove, {28, 4}, Qt::NoButton, Qt::LeftButton, g + QPoint(20, 0));
    mouse(sub->Form(), QEvent::MouseMove, {58, 14}, Qt::NoButton, Qt::LeftButton, g + QPoint(50, 10));
    EXPECT_TRUE(pins.isEmpty());
    mouse(sub->Form(), QEvent::MouseButtonRelease, {58, 14}, Qt::LeftButton, Qt::NoButton, g + QPoint(50, 10));
    EXPECT_EQ(pins, QStringList{"More"});
    EXPECT_EQ(sub->Form()->pos(), before + QPoint(50, 10));
    EXPECT_EQ(moves, 1);
}

TEST_F(Toolbar, DoubleClickOnTheTitleCollapsesAndExpands)
{
    const int full = form()->height();
    QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(titlePoint()), QPointF(form()->mapToGlobal(titlePoint())),
                    Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form(), &dbl);
    EXPECT_TRUE(pm.Items()->Collapsed());
    EXPECT_EQ(form()->height(), pm.Items()->TitleHeight() + 2 * popup::kBevel);
    // Collapsed: the entries take no mouse, no top or bottom sizing.
    EXPECT_EQ(pm.Items()->ItemAt({20, form()->height() - 1}), nullptr);
    QApplication::sendEvent(form(), &dbl);
    EXPECT_FALSE(pm.Items()->Collapsed());
    EXPECT_EQ(form()->height(), full);
}

// A title press acts as a single click (closing the open submenu) only when
// 500 ms pass without a double click; the timer runs on a virtual clock.
TEST_F(Toolbar, TitleSingleClickWaitsOutTheDoubleClick)
{
    qint64 now = 5000;
    std::vector<std::function<void()>> later;
    pm.Clock = [&] { return now; };
    pm.RunLater = [&](int, std::function<void()> a) { later.push_back(std::move(a)); };
    auto runDue = [&] {
        for (auto& a : std::exchange(later, {}))
            a();
    };
    auto openSub = [&] {
        pm.Items()->Select(sub, false);
        pm.Items()->ShowSubitemsFromCurrent();
        ASSERT_EQ(pm.Items()->OpenChild(), sub);
    };
    openSub();
    click(titlePoint());
    now += 499;
    runDue();
    EXPECT_EQ(pm.Items()->OpenChild(), sub) << "closed before its time";
    now += 1;
    runDue();
    EXPECT_EQ(pm.Items()->OpenChild(), nullptr);

    // A double click is no single click (a menu that is no toolbar neither
    // collapses, so its submenu stays).
    pm.ShowTitleBar = 2;
    pm.SetToolbarMode(false);
    openSub();
    ASSERT_GT(pm.Items()->TitleHeight(), 0);
    click(titlePoint());
    now += 200;
    mouse(form(), QEvent::MouseButtonDblClick, titlePoint(), Qt::LeftButton, Qt::LeftButton);
    mouse(form(), QEvent::MouseButtonRelease, titlePoint(), Qt::LeftButton, Qt::NoButton);
    now += 1000;
    runDue();
    runDue();
    EXPECT_EQ(pm.Items()->OpenChild(), sub);
    EXPECT_FALSE(pm.Items()->Collapsed());
}

// Shown without the focus, a toolbar takes the foreground by mouse moves
// alone: a jump of more than 2 pixels or the third small move; never while
// another popup of the program is open.
TEST_F(Toolbar, MouseMovesBringItToTheForeground)
{
    auto moveTo = [&](QPoint p) { mouse(form(), QEvent::MouseMove, p, Qt::NoButton, Qt::NoButton); };
    ASSERT_NE(QApplication::activeWindow(), form());
    ExPopupMenu other;
    auto* entry = new ExMenuItem();
    entry->SetCaption(0, QStringLiteral("Other"));
    other.Items()->Add(entry);
    other.Popup({600, 400}, 0, psmPassive);
    ASSERT_EQ(ExPopupMenu::OpenPopupCount(), 1);
    const QPoint at(30, form()->height() - 10);
    for (int dx : {0, 5, 10, 15})
        moveTo(at + QPoint(dx, 0));
    QCoreApplication::processEvents();
    EXPECT_NE(QApplication::activeWindow(), form());

    other.Hide(hrClosed);
    EXPECT_EQ(ExPopupMenu::OpenPopupCount(), 0);
    moveTo(at);
    moveTo(at + QPoint(1, 0));
    moveTo(at + QPoint(2, 0));
    QCoreApplication::processEvents();
    EXPECT_NE(QApplication::activeWindow(), form()) << "two small moves are not enough";
    moveTo(at + QPoint(3, 1));
    EXPECT_TRUE(testsupport::waitFor([&] { return QApplication::activeWindow() == form(); }, 5000));
}

// Collapsed to its title bar, a toolbar chooses nothing by keys it cannot
// show; its search box still takes a search, whose entries then show.
TEST_F(Toolbar, CollapsedTakesNoKeysButEscAndItsSearch)
{
    pm.QuickSearchCount = 0;
    pm.QuickSearchMenuText = true;
    pm.Hide(hrClosed);
    pm.Popup({200, 150}, 0, psmNormal);
    pm.Items()->Select(pm.Items()->Child(0), false);
    pm.Items()->SetCollapsed(true);
    auto key = [&](int qtKey, const QString& text) {
        QKeyEvent press(QEvent::KeyPress, qtKey, Qt::NoModifier, text);
        QApplication::sendEvent(form(), &press);
        QKeyEvent release(QEvent::KeyRelease, qtKey, Qt::NoModifier, text);
        QApplication::sendEvent(form(), &release);
        QCoreApplication::processEvents();
    };
    key(Qt::Key_Down, QString());
    key(Qt::Key_Return, QStringLiteral("\r"));
    key(Qt::Key_S, QStringLiteral("s"));
    EXPECT_TRUE(clicked.isEmpty());
    EXPECT_EQ(pm.Items()->SelectedItem(), pm.Items()->Child(0));
    EXPECT_TRUE(pm.Items()->SearchText().isEmpty());

    pm.Items()->SetSearchBoxShown(true);
    key(Qt::Key_S, QStringLiteral("s"));
    pm.Items()->FlushSearch();
    EXPECT_EQ(pm.Items()->SearchText(), QStringLiteral("s"));
    key(Qt::Key_Return, QStringLiteral("\r"));
    EXPECT_EQ(clicked, QStringList{"Signature"});
    // Esc switches the box off and the toolbar stays, collapsed.
    key(Qt::Key_Escape, QString());
    EXPECT_FALSE(pm.Items()->SearchBoxShown());
    EXPECT_TRUE(pm.Items()->Collapsed());
    EXPECT_TRUE(pm.PopupVisible());
}

TEST_F(Toolbar, CloseAsksTheOwnerAndEscOnlyEndsTheSearch)
{
    bool allow = false;
    int asked = 0;
    pm.OnToolbarCanClose = [&](ExMenuItem* root, bool& can) {
        EXPECT_EQ(root, pm.Items());
        ++asked;
        can = allow;
    };
    click(buttonPoint(0));
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(pm.PopupVisible());
    EXPECT_TRUE(hides.empty());

    // Esc with a search typed ends the search; Esc again leaves the toolbar open.
    pm.QuickSearchCount = 0;
    pm.QuickSearchMenuText = true;
    pm.Hide(hrClosed);
    hides.clear();
    pm.Popup({200, 150}, 0, psmNormal);
    pm.DoChar(QLatin1Char('s'));
    EXPECT_TRUE(pm.Items()->SearchBoxShown());
    EXPECT_EQ(pm.Items()->TitleButtons().buttons[0], popup::tbtNone); // no close while the box shows
    pm.DoKey(27, 0, true);
    QCoreApplication::processEvents();
    EXPECT_FALSE(pm.Items()->SearchBoxShown());
    pm.DoKey(27, 0, true);
    QCoreApplication::processEvents();
    EXPECT_TRUE(pm.PopupVisible());

    // The window manager's close asks too; allowed, the popup hides as closed.
    allow = true;
    form()->close();
    QCoreApplication::processEvents();
    EXPECT_EQ(asked, 2);
    EXPECT_FALSE(pm.PopupVisible());
    EXPECT_EQ(hides, std::vector<int>{hrClosed});
}

TEST_F(Toolbar, SizingChangesWidthLimitAndEntryCount)
{
    pm.CanResizeWidth = true;
    pm.CanResizeHeight = true;
    pm.ResizeHintV = QStringLiteral("Width %d");
    pm.ResizeHintVmax = QStringLiteral("Width %d (largest)");
    pm.ResizeHintH = QStringLiteral("%d entries");
    pm.ResizeHintHmax = QStringLiteral("All entries");
    const QRect g = form()->geometry();
    // From the right edge, far wider than the largest menu: stops there.
    const QPoint edge(form()->width() - 1, form()->height() / 2);
    const QPoint ge = form()->mapToGlobal(edge);
    mouse(form(), QEvent::MouseButtonPress, edge, Qt::LeftButton, Qt::LeftButton, ge);
    mouse(form(), QEvent::MouseMove, edge, Qt::NoButton, Qt::LeftButton, ge + QPoint(2000, 0));
    EXPECT_EQ(pm.ToolTipText(), QStringLiteral("Width %1 (largest)").arg(pm.Metrics.maxMenuWidth));
    mouse(form(), QEvent::MouseButtonRelease, edge, Qt::LeftButton, Qt::NoButton, ge + QPoint(2000, 0));
    EXPECT_EQ(pm.MaxPopupWidth(), pm.Metrics.maxMenuWidth);
    EXPECT_EQ(form()->width(), pm.Metrics.maxMenuWidth);
    EXPECT_EQ(form()->pos(), g.topLeft());
    EXPECT_TRUE(pm.WasResized);
    EXPECT_TRUE(pm.ToolTipText().isEmpty());
    EXPECT_EQ(moves, 1); // the owner hears of the new size

    // From the top edge down to three entries: the bottom edge stays.
    const int bottom = form()->geometry().bottom();
    const QPoint top(form()->width() / 2, 1);
    const QPoint gt = form()->mapToGlobal(top);
    const int entry = pm.Items()->ItemRect(pm.Items()->Child(0)).height();
    mouse(form(), QEvent::MouseButtonPress, top, Qt::LeftButton, Qt::LeftButton, gt);
    mouse(form(), QEvent::MouseMove, top, Qt::NoButton, Qt::LeftButton, gt + QPoint(0, entry + entry / 2));
    EXPECT_EQ(pm.ToolTipText(), QStringLiteral("3 entries"));
    mouse(form(), QEvent::MouseButtonRelease, top, Qt::LeftButton, Qt::NoButton, gt + QPoint(0, entry + entry / 2));
    EXPECT_EQ(pm.MaxItems, 3);
    EXPECT_EQ(form()->geometry().bottom(), bottom);
    EXPECT_EQ(pm.Items()->VisEnd() - pm.Items()->VisStart() + 1, 3);
}

TEST_F(Toolbar, DroppedFilesReachTheOwnerWithTheEntryUnderThem)
{
    pm.DragDropEnabled = true;
    pm.Hide(hrClosed);
    pm.Popup({200, 150}, 0, psmNormal);
    EXPECT_TRUE(form()->acceptDrops());
    ExCustomMenuItem* target = nullptr;
    QStringList files;
    pm.OnDrop = [&](ExPopupMenu*, ExCustomMenuItem* item, const QStringList& f, ShiftState, QPoint,
                    Qt::DropAction& action) {
        target = item;
        files = f;
        action = Qt::CopyAction;
    };
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a.txt")), QUrl::fromLocalFile(QStringLiteral("/tmp/b.csv"))});
    const QPoint at = pm.Items()->ItemRect(pm.Items()->Child(2)).center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(form(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(form(), &move);
    EXPECT_EQ(pm.Items()->SelectedItem(), pm.Items()->Child(2));
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(form(), &drop);
    EXPECT_EQ(target, pm.Items()->Child(2));
    EXPECT_EQ(files, (QStringList{"/tmp/a.txt", "/tmp/b.csv"}));
}

TEST(PopupTitleBarButtons, PinOnlyWithCaptionOrOwnerConsent)
{
    ExPopupMenu pm;
    auto* m = new ExMenuItem();
    m->SetCaption(0, QStringLiteral("x"));
    pm.Items()->Add(m);
    pm.Popup({10, 10}, 0, psmNormal);
    EXPECT_EQ(pm.Items()->TitleHeight(), 0); // no caption, no search: no title bar
    pm.Hide(hrClosed);
    pm.OnGetCanPin = [](ExPopupMenu*, ExMenuItem*, bool& can) { can = true; };
    int pinned = 0;
    pm.OnPinClick = [&](ExMenuItem*) { ++pinned; };
    pm.Popup({10, 10}, 0, psmNormal);
    ASSERT_EQ(pm.Items()->TitleButtons().buttons[0], popup::tbtPin);
    QWidget* f = pm.Items()->Form();
    const QPoint b = popup::TitleButtonRect(pm.Items()->TitleButtons(), 0, f->width(), pm.Items()->TitleHeight(),
                                            pm.Metrics.buttonSize)
                         .center();
    mouse(f, QEvent::MouseMove, b, Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(pm.ToolTipText(), pm.PinBtnHint);
    mouse(f, QEvent::MouseButtonPress, b, Qt::LeftButton, Qt::LeftButton);
    mouse(f, QEvent::MouseButtonRelease, b, Qt::LeftButton, Qt::NoButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(pinned, 1);
}

// ---- dragging a folder entry, hint formats

// A folder entry the owner drags as a folder: the menu keeps it selected
// with the drag cursor and closes its submenu; let go away from the popup,
// the owner hears where; let go over the menu, nothing happens. Neither
// release chooses anything.
TEST_F(PopupKeys, AFolderDraggedAwayFromTheMenuEndsWhereItIsLetGo)
{
    struct End {
        ExCustomMenuItem* item;
        QPoint at;
        ExPopupDragType type;
    };
    std::vector<End> ends;
    pm.OnDragStart = [](ExPopupMenu*, ExCustomMenuItem* item, QPoint, ExPopupDragType& type) {
        if (item->IsFolder())
            type = pdtFolder;
    };
    pm.OnDragEnd = [&](ExPopupMenu*, ExCustomMenuItem* item, QPoint at, ExPopupDragType type) {
        ends.push_back({item, at, type});
    };
    for (bool away : {true, false}) {
        SCOPED_TRACE(away ? "let go away from the menu" : "let go over the menu");
        ends.clear();
        clicked.clear();
        pm.Popup({100, 100}, 0, psmNormal);
        ExMenuItem* root = pm.Items();
        ASSERT_TRUE(root->Select(mail, true)); // its submenu opens
        ASSERT_EQ(root->OpenChild(), mail);
        QWidget* form = root->Form();
        const QPoint at = root->ItemRect(mail).center();
        mouse(form, QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton); // the first move only records
        mouse(form, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
        mouse(form, QEvent::MouseMove, at + QPoint(0, 6), Qt::NoButton, Qt::LeftButton);
        EXPECT_EQ(form->cursor().shape(), Qt::DragMoveCursor);
        EXPECT_EQ(root->OpenChild(), nullptr);
        // Passing over another entry keeps the folder selected.
        mouse(form, QEvent::MouseMove, root->ItemRect(root->Child(0)).center(), Qt::NoButton, Qt::LeftButton);
        EXPECT_EQ(root->SelectedItem(), mail);
        const QPoint release = away ? form->frameGeometry().topRight() + QPoint(300, 40)
                                    : form->mapToGlobal(root->ItemRect(root->Child(1)).center());
        mouse(form, QEvent::MouseButtonRelease, form->mapFromGlobal(release), Qt::LeftButton, Qt::NoButton, release);
        QCoreApplication::processEvents();
        EXPECT_NE(form->cursor().shape(), Qt::DragMoveCursor);
        if (away) {
            ASSERT_EQ(ends.size(), 1u);
            EXPECT_EQ(ends[0].item, mail);
            EXPECT_EQ(ends[0].at, release);
            EXPECT_EQ(ends[0].type, pdtFolder);
        } else {
            EXPECT_TRUE(ends.empty());
        }
        EXPECT_TRUE(clicked.isEmpty());
        EXPECT_TRUE(pm.PopupVisible());
        pm.Hide(hrClosed);
    }
}

// What the owner's hint handler gives back decides the window: a plain text
// in the small hint, with a title in the rich hint, formatted content (HTML)
// in the rich hint, a control lent to the control hint and given back.
TEST(PopupHints, EachFormatShowsItsWindow)
{
    QWidget holder;
    auto* lent = new QLabel(QStringLiteral("lent control"), &holder);
    enum Window { NoHint, Label, Rich, Control };
    struct Case {
        const char* name;
        HintFormat format;
        const char* title;
        bool toolbar;
        bool withControl;
        Window window;
        const char* shown; // the hint's text; the rich hint's title after "|"
    } cases[] = {
        {"none", hfNone, "", false, false, NoHint, ""},
        {"plain", hfPlain, "", false, false, Label, "Some <b>words</b>"},
        {"plain with title", hfPlain, "Heading", false, false, Rich, "Some <b>words</b>|Heading"},
        {"execute key as title", hfPlain, "", false, false, Rich, "Some <b>words</b>|Enter to run"},
        {"toolbar: no execute key", hfPlain, "", true, false, Label, "Some <b>words</b>"},
        {"formatted", hfRV, "", true, false, Rich, "Some words|"},
        {"control", hfCtrl, "Lent", false, true, Control, ""},
        {"control missing", hfCtrl, "", false, false, NoHint, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExPopupMenu pm;
        pm.ShowItemHints = true;
        pm.HintLength = 100;
        if (QLatin1String(c.name) == QLatin1String("execute key as title") || c.toolbar)
            pm.ExecuteKeyText = QStringLiteral("to run");
        pm.SetToolbarMode(c.toolbar);
        auto* entry = new ExMenuItem();
        entry->SetCaption(0, QStringLiteral("Entry"));
        entry->OnItemHintEx = [&c, lent](ExPopupMenu*, ExCustomMenuItem*, ItemHint& hint) {
            hint.Format = c.format;
            hint.Text = QStringLiteral("Some <b>words</b>");
            hint.Title = QLatin1String(c.title);
            hint.Control = c.withControl ? lent : nullptr;
        };
        pm.Items()->Add(entry);
        pm.Popup({10, 10}, 0, psmPassive);
        ASSERT_TRUE(pm.Items()->Select(entry, false));
        QWidget* w = pm.HintWindow();
        const QStringList want = QString::fromUtf8(c.shown).split(QLatin1Char('|'));
        switch (c.window) {
        case NoHint:
            EXPECT_EQ(w, nullptr);
            break;
        case Label: {
            auto* label = qobject_cast<QLabel*>(w);
            ASSERT_TRUE(label);
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
            EXPECT_EQ(label->text(), want[0]);
            // A short text stays on one line.
            EXPECT_LT(label->height(), 2 * QFontMetrics(label->font()).height());
            break;
        }
        case Rich: {
            auto* rich = qobject_cast<RichHintWindow*>(w);
            ASSERT_TRUE(rich);
            EXPECT_EQ(rich->RichMemo()->toPlainText(), want[0]);
            EXPECT_EQ(rich->TitleLbl()->text(), want[1]);
            // Formatted content keeps its formatting; plain text shows its markup as text.
            const bool bold = rich->RichMemo()->toHtml().contains(QLatin1String("font-weight:700"));
            EXPECT_EQ(bold, c.format == hfRV);
            break;
        }
        case Control: {
            auto* hint = qobject_cast<ControlHintWindow*>(w);
            ASSERT_TRUE(hint);
            EXPECT_EQ(lent->window(), hint);
            break;
        }
        }
        EXPECT_FALSE(w && w->isActiveWindow());
        pm.Hide(hrClosed);
        EXPECT_EQ(pm.HintWindow(), nullptr);
        EXPECT_EQ(lent->parentWidget(), &holder); // the control is back where it was
    }
}

// The rich hint's close button hides the hint, and the owner hears of it
// a moment later.
TEST(PopupHints, TheCloseButtonHidesTheHintAndTellsTheOwner)
{
    ExPopupMenu pm;
    pm.ShowItemHints = true;
    pm.HintLength = 100;
    int closes = 0;
    pm.OnHintCloseClick = [&](ExPopupMenu*) { ++closes; };
    auto* entry = new ExMenuItem();
    entry->SetCaption(0, QStringLiteral("Entry"));
    entry->OnItemHintEx = [](ExPopupMenu*, ExCustomMenuItem*, ItemHint& hint) {
        hint.Text = QStringLiteral("Body");
        hint.Title = QStringLiteral("Title");
    };
    pm.Items()->Add(entry);
    pm.Popup({10, 10}, 0, psmPassive);
    ASSERT_TRUE(pm.Items()->Select(entry, false));
    auto* rich = qobject_cast<RichHintWindow*>(pm.HintWindow());
    ASSERT_TRUE(rich);
    rich->CloseBtn()->click();
    EXPECT_TRUE(testsupport::waitFor([&] { return closes == 1; }, 2000));
    EXPECT_EQ(pm.HintWindow(), nullptr);
    EXPECT_TRUE(pm.PopupVisible());
}

// A click into the search box of a passive popup makes it active: its window
// takes the focus and the keys from then on, and the owner hears of it.
TEST(PopupPassive, AClickIntoTheSearchBoxActivatesThePopup)
{
    ExPopupMenu pm;
    pm.QuickSearchCount = 0;
    pm.QuickSearchMenuText = true;
    for (const char* c : {"Greeting", "Signature"}) {
        auto* m = new ExMenuItem();
        m->SetCaption(0, c);
        pm.Items()->Add(m);
    }
    int activated = 0;
    pm.OnActivate = [&](ExPopupMenu*) { ++activated; };
    pm.Popup({100, 100}, 0, psmPassive);
    QWidget* f = pm.Items()->Form();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->focusPolicy(), Qt::NoFocus);
    pm.DoChar(QLatin1Char('s'));
    ASSERT_TRUE(pm.Items()->SearchBoxShown());
    const QPoint inBox(12, pm.Items()->TitleHeight() / 2);
    mouse(f, QEvent::MouseButtonPress, inBox, Qt::LeftButton, Qt::LeftButton);
    mouse(f, QEvent::MouseButtonRelease, inBox, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(pm.PopupShowMode(), psmPassiveActivated);
    EXPECT_EQ(activated, 1);
    EXPECT_FALSE(f->windowFlags() & Qt::WindowDoesNotAcceptFocus);
    EXPECT_EQ(f->focusPolicy(), Qt::StrongFocus);
    EXPECT_TRUE(f->isVisible());
    QKeyEvent key(QEvent::KeyPress, Qt::Key_I, Qt::NoModifier, QStringLiteral("i"));
    QApplication::sendEvent(f, &key);
    pm.Items()->FlushSearch();
    EXPECT_EQ(pm.Items()->SearchText(), QStringLiteral("si"));
}

// A menu refilled or changed in place (renamed, sorted, its entries built
// anew in the same number) is searched by its captions of now, not by those
// it had when it opened.
TEST_F(PopupKeys, SearchFollowsEntriesChangedWhileOpen)
{
    pm.QuickSearchCount = 0;
    pm.QuickSearchMenuText = true;
    struct Case {
        const char* name;
        std::function<void()> change;
        QString typed;
        QStringList expected;
    };
    const std::vector<Case> cases = {
        {"renamed", [&] { static_cast<ExMenuItem*>(pm.Items()->Child(1))->SetCaption(0, "Gamma"); }, "ga",
         {"Gamma"}},
        {"refilled with as many entries",
         [&] { // as a toolbar is refilled after a change of its folder
             pm.Items()->BeginUpdate();
             pm.Items()->Clear();
             for (const char* c : {"One", "Two", "Three", "Four"})
                 add(pm.Items(), c);
             pm.Items()->EndUpdate(true);
         },
         "th", {"Three"}},
        {"sorted", [&] { pm.Sort(pm.Items(), 1, 0, 1, false); }, "o", {"One"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pm.Popup({100, 100}, 0, psmNormal);
        type("a", 50); // the captions are folded by a first search
        pm.Items()->FlushSearch();
        pm.Items()->EndSearch();
        c.change();
        type(c.typed, 50);
        pm.Items()->FlushSearch();
        EXPECT_EQ(shown(pm.Items()), c.expected);
        pm.Hide(hrClosed);
    }
}

// An item key pressed in the popup's own focused window chooses after the
// key's event has returned: the window the key came to is still there while
// its handler runs.
TEST_F(PopupKeys, AnItemKeyInTheFocusedWindowChoosesAfterItsEvent)
{
    pm.AddStaticHotkey('1');
    pm.AddStaticHotkey('2');
    pm.Popup({100, 100}, 0, psmNormal);
    QPointer<QWidget> form = pm.Items()->Form();
    ASSERT_TRUE(form);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_2, Qt::NoModifier, QStringLiteral("2"));
    QApplication::sendEvent(form, &press);
    EXPECT_TRUE(form);
    EXPECT_TRUE(clicked.isEmpty());
    QCoreApplication::processEvents();
    EXPECT_EQ(clicked, QStringList{"Beta"});
    EXPECT_FALSE(pm.PopupVisible());
    EXPECT_FALSE(form);
}

// With the recursive search, what matches in a submenu shows as a copy after
// the menu's own matches; choosing the copy chooses the entry it stands for;
// ending the search removes the copies, and an entry added during the search
// lands before them.
TEST_F(PopupKeys, RecursiveSearchShowsCopiesOfSubmenuEntries)
{
    pm.QuickSearchCount = 0;
    pm.QuickSearchMenuText = true;
    pm.QuickSearchMustStart = false;
    pm.QuickSearchRecursive = true;
    ExMenuItem* deep = add(mail, "Archive");
    add(deep, "Old reply");
    pm.Popup({100, 100}, 0, psmNormal);
    const int own = pm.Items()->ChildCount();
    struct Case {
        QString typed;
        QStringList expected;
    };
    // "+": typed after the text before, else instead of it.
    const std::vector<Case> cases = {
        {"reply", {"Mail reply", "Old reply"}},  // only in the submenus: the folder itself hides
        {"mail", {"Mail", "Mail signature", "Mail reply"}},
        {"+x", {"Mail", "Mail signature", "Mail reply"}}, // nothing found: the last result stays
        {"arch", {"Archive"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        if (!c.typed.startsWith('+'))
            pm.DoChar(QChar(127));
        type(c.typed.startsWith('+') ? c.typed.mid(1) : c.typed, 20);
        pm.Items()->FlushSearch();
        EXPECT_EQ(shown(pm.Items()), c.expected);
    }
    // A copied folder opens with copies of its entries.
    auto* copy = static_cast<ExMenuItem*>(pm.Items()->Child(own));
    EXPECT_EQ(copy->fRealMenu, deep);
    EXPECT_EQ(copy->ChildCount(), 1);
    EXPECT_EQ(pm.Items()->QuickSearchInitCount(), own);
    add(pm.Items(), "Zeta");
    EXPECT_EQ(static_cast<ExMenuItem*>(pm.Items()->Child(own))->MenuText(), "Zeta");
    EXPECT_EQ(pm.Items()->QuickSearchInitCount(), own + 1);

    pm.DoChar(QChar(127));
    type("old", 20);
    pm.Items()->FlushSearch();
    EXPECT_EQ(selected(), "Old reply");
    key(13);
    EXPECT_EQ(clicked, QStringList{"Old reply"});

    pm.Popup({100, 100}, 0, psmNormal);
    type("sig", 20);
    pm.Items()->FlushSearch();
    ASSERT_EQ(shown(pm.Items()), QStringList{"Mail signature"});
    key(27); // ends the search: the copies go
    EXPECT_EQ(pm.Items()->ChildCount(), own + 1);
    EXPECT_EQ(pm.Items()->QuickSearchInitCount(), -1);
}

// A submenu whose entries are made when first needed: it shows as a folder
// before, is made once, by opening it or by a search that looks into it,
// and a recursive sort of the menu above reaches it once it is made.
TEST_F(PopupKeys, ASubmenuMadeLaterIsMadeOnceWhenFirstNeeded)
{
    pm.QuickSearchCount = 0;
    pm.QuickSearchMenuText = true;
    pm.QuickSearchMustStart = false;
    pm.QuickSearchRecursive = true;
    int made = 0;
    ExMenuItem* later = add(pm.Items(), "Later");
    ExMenuItem* inner = nullptr;
    later->setFiller([&](store::IPopupItem*) {
        ++made;
        add(later, "Zulu");
        inner = add(later, "Inner");
        inner->setFiller([&](store::IPopupItem*) {
            ++made;
            add(inner, "Deep phrase");
        });
        add(later, "Kilo");
    });
    pm.Popup({100, 100}, 0, psmNormal);
    EXPECT_EQ(made, 0);
    EXPECT_TRUE(later->IsFolder());

    // The search looks into both waiting menus and finds what they hold.
    type("deep", 20);
    pm.Items()->FlushSearch();
    EXPECT_EQ(made, 2);
    EXPECT_EQ(shown(pm.Items()), QStringList{"Deep phrase"});
    key(13);
    EXPECT_EQ(clicked, QStringList{"Deep phrase"});

    // Opened by the keys: made already, so not again.
    pm.Sort(pm.Items(), 1, 0, 0, true);
    pm.Popup({100, 100}, 0, psmNormal);
    pm.Items()->Select(later, false);
    key(39);
    ASSERT_TRUE(later->MenuVisible());
    EXPECT_EQ(shown(later), (QStringList{"Inner", "Kilo", "Zulu"}));
    EXPECT_EQ(made, 2);

    // A waiting menu sorted from above is sorted once made; one cleared
    // before it was needed is never made.
    pm.Hide(hrClosed);
    ExMenuItem* sorted = add(pm.Items(), "Sorted");
    sorted->setFiller([&](store::IPopupItem*) {
        ++made;
        add(sorted, "b");
        add(sorted, "a");
    });
    ExMenuItem* dropped = add(pm.Items(), "Dropped");
    dropped->setFiller([&](store::IPopupItem*) { ++made; });
    pm.Sort(pm.Items(), 1, 0, 0, true);
    dropped->Clear();
    EXPECT_FALSE(dropped->IsFolder());
    pm.Popup({100, 100}, 0, psmNormal);
    pm.Items()->Select(sorted, false);
    key(39);
    EXPECT_EQ(shown(sorted), (QStringList{"a", "b"}));
    EXPECT_EQ(made, 3);
}

// The Apps key and a left click on the context-menu button both reach the
// owner as a right click on the entry; a folder has no such button.
TEST_F(PopupKeys, ContextMenuButtonAndAppsKeyActAsARightClick)
{
    std::vector<std::pair<QString, int>> mice;
    pm.OnMouse = [&](ExCustomMenuItem* e, int button, ShiftState, QPoint, bool& handled) {
        mice.emplace_back(static_cast<ExMenuItem*>(e)->MenuText(), button);
        handled = true;
    };
    pm.ShowContextMenuButton = true;
    pm.Popup({100, 100}, 0, psmNormal);
    ExMenuItem* root = pm.Items();
    root->Select(root->Child(1), false);
    key(93);
    const QRect cell = root->CtxButtonRect(root->Child(1));
    ASSERT_FALSE(cell.isEmpty());
    EXPECT_TRUE(root->CtxButtonRect(mail).isEmpty());
    QWidget* f = root->Form();
    mouse(f, QEvent::MouseButtonPress, cell.center(), Qt::LeftButton, Qt::LeftButton);
    mouse(f, QEvent::MouseButtonRelease, cell.center(), Qt::LeftButton, Qt::NoButton);
    const QPoint text = root->ItemRect(root->Child(1)).topLeft() + QPoint(12, 8);
    mouse(f, QEvent::MouseButtonPress, text, Qt::LeftButton, Qt::LeftButton);
    mouse(f, QEvent::MouseButtonRelease, text, Qt::LeftButton, Qt::NoButton);
    const std::vector<std::pair<QString, int>> expected{{"Beta", 2}, {"Beta", 2}, {"Beta", 1}};
    EXPECT_EQ(mice, expected);
}

// Entry icons sit left of the captions behind a divider; a submenu opens 4
// pixels below its folder entry's top.
TEST(PopupPainting, IconsAndTheSubmenuOffset)
{
    ExPopupMenu pm;
    QPixmap red(16, 16);
    red.fill(Qt::red);
    pm.Images << QIcon(red);
    auto* phrase = new ExMenuItem();
    phrase->SetCaption(0, "Phrase");
    phrase->ImageIndex = 0;
    pm.Items()->Add(phrase);
    auto* folder = new ExMenuItem();
    folder->SetCaption(0, "Folder");
    auto* inner = new ExMenuItem();
    inner->SetCaption(0, "Inner");
    folder->Add(inner);
    pm.Items()->Add(folder);
    pm.ShowTitleBar = 0;
    pm.Popup({100, 100}, 0, psmNormal);
    QWidget* f = pm.Items()->Form();
    const QImage img = f->grab().toImage();
    const QRect r = pm.Items()->ItemRect(phrase);
    EXPECT_EQ(img.pixelColor(r.left() + 3 + 8, r.center().y()), QColor(Qt::red));
    // The divider, and no icon on an entry without one.
    EXPECT_NE(img.pixelColor(r.left() + 3 + 16 + 4, r.center().y()), img.pixelColor(r.left() + 30, r.top() + 2));
    const QRect fr = pm.Items()->ItemRect(folder);
    EXPECT_NE(img.pixelColor(fr.left() + 3 + 8, fr.center().y()), QColor(Qt::red));

    pm.Items()->Select(folder, true);
    ASSERT_TRUE(folder->MenuVisible());
    EXPECT_EQ(folder->Form()->y(), f->mapToGlobal(fr.topLeft()).y() - popup::kBevel + 4);
}
// A hint the mouse asked for is looked at every 500 ms on the popup's clock:
// it goes once the mouse is neither over its menu nor over the hint, unless
// it is controllable; a hint asked for by the keys is never looked at.
TEST_F(PopupKeys, TheHintsHideCheckOnAVirtualClock)
{
    using namespace hinttiming;
    struct Due {
        qint64 at;
        std::function<void()> action;
    };
    struct Case {
        const char* what;
        bool controllable, byKeys;
        qint64 leavesAt; // from then on the mouse is at `after`
        PointerPlace after;
        bool shownAt[4]; // 500, 1000, 1500, 2000 ms after the hint showed
    } cases[] = {
        {"the mouse stays on the menu", false, false, 0, mpMenu, {true, true, true, true}},
        {"the mouse leaves after 600 ms", false, false, 600, mpElsewhere, {true, false, false, false}},
        {"the mouse leaves at once", false, false, 0, mpElsewhere, {false, false, false, false}},
        {"the mouse rests on the hint", false, false, 0, mpHint, {true, true, true, true}},
        {"controllable: the mouse goes away", true, false, 0, mpElsewhere, {true, true, true, true}},
        {"asked by the keys: the mouse goes away", false, true, 0, mpElsewhere, {true, true, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Due> later;
        qint64 start = now;
        PointerPlace place = mpMenu;
        pm.RunLater = [&](int ms, std::function<void()> a) { later.push_back({now + ms, std::move(a)}); };
        pm.MousePlace = [&] { return place; };
        pm.ShowItemHints = true;
        pm.HintLength = 40;
        pm.HintDelay = 0;
        pm.ControllableHint = c.controllable;
        static_cast<ExMenuItem*>(pm.Items()->Child(1))->Hint = QStringLiteral("The hint of Beta");
        pm.Popup({10, 10}, 0, psmPassive);
        if (c.byKeys) {
            key(40);
            key(40);
        } else {
            ASSERT_TRUE(pm.Items()->Select(pm.Items()->Child(1), false, true));
            ASSERT_TRUE(testsupport::waitFor([&] { return pm.HintWindow() != nullptr; }));
        }
        ASSERT_EQ(selected(), "Beta");
        start = now;
        for (int step = 0; step < 4; ++step) {
            const qint64 until = start + 500 * (step + 1);
            while (true) {
                auto next = std::min_element(later.begin(), later.end(),
                                             [](const Due& a, const Due& b) { return a.at < b.at; });
                if (next == later.end() || next->at > until)
                    break;
                now = next->at;
                place = now - start >= c.leavesAt ? c.after : mpMenu;
                auto action = std::move(next->action);
                later.erase(next);
                action();
            }
            now = until;
            EXPECT_EQ(pm.HintWindow() != nullptr, c.shownAt[step]) << "at " << 500 * (step + 1) << " ms";
        }
        pm.Hide(hrClosed);
        pm.RunLater = nullptr;
    }
}

// On its way to the hint the mouse may cross other entries: when the
// submenu delay ends with the mouse on the hint, the hint's entry is
// selected again and the hint stays; on the menu, the new entry keeps the
// selection and the old hint goes.
TEST_F(PopupKeys, TheWayToTheHintKeepsItsEntry)
{
    for (hinttiming::PointerPlace place : {hinttiming::mpHint, hinttiming::mpMenu}) {
        SCOPED_TRACE(place == hinttiming::mpHint ? "on the hint" : "on the menu");
        hinttiming::PointerPlace now_ = hinttiming::mpMenu;
        pm.MousePlace = [&] { return now_; };
        pm.ShowItemHints = true;
        pm.HintLength = 40;
        pm.HintDelay = 0;
        pm.SubPopupDelay = 1;
        static_cast<ExMenuItem*>(pm.Items()->Child(1))->Hint = QStringLiteral("The hint of Beta");
        pm.Popup({10, 10}, 0, psmPassive);
        ASSERT_TRUE(pm.Items()->Select(pm.Items()->Child(1), false, true));
        ASSERT_TRUE(testsupport::waitFor([&] { return pm.HintWindow() != nullptr; }));
        now_ = place;
        ASSERT_TRUE(pm.Items()->Select(pm.Items()->Child(2), false, true)); // crossing "Ärger"
        EXPECT_TRUE(pm.HintWindow()) << "the hint went at once";
        if (place == hinttiming::mpHint) {
            EXPECT_TRUE(testsupport::waitFor([&] { return selected() == "Beta"; }));
            EXPECT_TRUE(pm.HintWindow());
        } else {
            EXPECT_TRUE(testsupport::waitFor([&] { return pm.HintWindow() == nullptr; }));
            EXPECT_EQ(selected(), QStringLiteral("Ärger"));
        }
        pm.Hide(hrClosed);
    }
}

namespace {

// A key pressed and let go in a widget (the search box).
void keyIn(QWidget* w, int qtKey, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = QString())
{
    QKeyEvent press(QEvent::KeyPress, qtKey, mods, text);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, qtKey, mods, text);
    QApplication::sendEvent(w, &release);
    QCoreApplication::processEvents();
}

void typeIn(QWidget* w, const QString& text)
{
    for (QChar c : text)
        keyIn(w, Qt::Key_A + (c.toUpper().unicode() - 'A'), Qt::NoModifier, QString(c));
}

// Whether some column of the image, between x0 and x1, is dark from top to
// bottom of its middle rows: a caret (glyphs cover only parts of a column).
bool hasCaretBetween(const QImage& img, int x0, int x1)
{
    // The image has the screen's pixels; the range is in the widget's.
    x0 = int(x0 * img.devicePixelRatio());
    x1 = int(x1 * img.devicePixelRatio());
    for (int x = std::max(0, x0); x <= std::min(img.width() - 1, x1); ++x) {
        int dark = 0, rows = 0;
        for (int y = img.height() / 3; y < img.height() * 2 / 3; ++y, ++rows)
            dark += img.pixelColor(x, y).lightness() < 80 ? 1 : 0;
        if (rows > 0 && dark == rows)
            return true;
    }
    return false;
}

} // namespace

// What the hook types into a passive popup shows in the title bar's search
// box: an edit with the text, bold, its caret at the end, red while nothing
// matches; a selection in it is replaced by the next character.
TEST_F(PopupKeys, TheSearchBoxIsAnEditThatShowsWhatIsTyped)
{
    pm.QuickSearchCount = 0;
    pm.QuickSearchMenuText = true;
    pm.Popup({100, 100}, 0, psmPassive);
    ExForm* form = pm.Items()->Form();
    ASSERT_TRUE(form);
    EXPECT_EQ(form->SearchEdit(), nullptr); // no box before a search
    type("ma", 20);
    QLineEdit* edit = form->SearchEdit();
    ASSERT_TRUE(edit);
    ASSERT_TRUE(edit->isVisible());
    EXPECT_EQ(edit->text(), "ma");
    EXPECT_EQ(edit->cursorPosition(), 2);
    EXPECT_TRUE(edit->font().bold());
    EXPECT_LE(edit->geometry().bottom(), pm.Items()->TitleHeight());
    EXPECT_EQ(edit->focusPolicy(), Qt::NoFocus); // the popup never takes the focus
    EXPECT_FALSE(form->isActiveWindow());
    // The caret stands after the text although the box has no focus.
    const int textEnd = edit->textMargins().left() + QFontMetrics(edit->font()).horizontalAdvance("ma");
    EXPECT_TRUE(hasCaretBetween(edit->grab().toImage(), textEnd - 2, textEnd + 6));
    pm.Items()->FlushSearch();
    EXPECT_EQ(shown(pm.Items()), QStringList{"Mail"});
    EXPECT_EQ(edit->palette().color(QPalette::Text), QColor(0, 0, 0));

    type("x", 20); // nothing matches "max": the filter stays, the text turns red
    pm.Items()->FlushSearch();
    EXPECT_EQ(edit->text(), "max");
    EXPECT_EQ(shown(pm.Items()), QStringList{"Mail"});
    EXPECT_EQ(edit->palette().color(QPalette::Text), QColor(204, 76, 51));

    edit->selectAll();
    type("b", 20); // replaces the selected text
    pm.Items()->FlushSearch();
    EXPECT_EQ(edit->text(), "b");
    EXPECT_EQ(shown(pm.Items()), QStringList{"Beta"});
    edit->selectAll();
    pm.DoChar(QChar(8)); // empties it: the search ends at once
    EXPECT_TRUE(pm.Items()->SearchText().isEmpty());
    EXPECT_EQ(shown(pm.Items()).size(), 4);

    // A click into the box itself makes the popup active, the box focused.
    type("a", 20);
    mouse(edit, QEvent::MouseButtonPress, {4, edit->height() / 2}, Qt::LeftButton, Qt::LeftButton);
    mouse(edit, QEvent::MouseButtonRelease, {4, edit->height() / 2}, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(pm.PopupShowMode(), psmPassiveActivated);
    EXPECT_EQ(edit->focusPolicy(), Qt::StrongFocus);
    EXPECT_EQ(pm.Items()->SearchText(), "a");
}

// The box focused in an active popup: characters search (by the quick jump
// or by the edit's own typing), the moving keys go to the menu, a part of the
// text selected by the keys becomes all of it, Ctrl+Backspace ends the
// search and keeps the box, and editing in place searches for the new text.
TEST_F(PopupKeys, TheFocusedSearchBoxEditsAndSearches)
{
    pm.QuickSearchCount = 0;
    pm.QuickSearchMenuText = true;
    for (bool quickJump : {true, false}) {
        SCOPED_TRACE(quickJump ? "quick jump" : "typed by the edit");
        pm.QuickJumpActive = quickJump;
        pm.Popup({100, 100}, 0, psmNormal);
        ExMenuItem* root = pm.Items();
        root->SetSearchBoxShown(true);
        QLineEdit* edit = root->Form()->SearchEdit();
        ASSERT_TRUE(edit && edit->isVisible());
        EXPECT_EQ(edit->focusPolicy(), Qt::StrongFocus);
        EXPECT_TRUE(edit->text().isEmpty());
        EXPECT_EQ(edit->placeholderText(), pm.SearchHint);

        typeIn(edit, "ma");
        root->FlushSearch();
        EXPECT_EQ(edit->text(), "ma");
        EXPECT_EQ(root->SearchText(), "ma");
        EXPECT_EQ(shown(root), QStringList{"Mail"});
        keyIn(edit, Qt::Key_Down); // to the menu
        EXPECT_EQ(selected(), "Mail");
        EXPECT_EQ(edit->text(), "ma");

        // Shift+Left selects a part; letting go selects the whole text.
        keyIn(edit, Qt::Key_Left, Qt::ShiftModifier);
        EXPECT_EQ(edit->selectedText(), "ma");

        keyIn(edit, Qt::Key_Backspace, Qt::ControlModifier);
        EXPECT_TRUE(root->SearchText().isEmpty());
        EXPECT_TRUE(root->SearchBoxShown());
        EXPECT_TRUE(edit->isVisible() && edit->text().isEmpty());
        EXPECT_EQ(shown(root).size(), 4);

        // Pasted and deleted in place: the search follows the box.
        QApplication::clipboard()->setText(QStringLiteral("be"));
        edit->paste();
        root->FlushSearch();
        EXPECT_EQ(root->SearchText(), "be");
        EXPECT_EQ(shown(root), QStringList{"Beta"});
        edit->setSelection(1, 1);
        keyIn(edit, Qt::Key_Delete);
        root->FlushSearch();
        EXPECT_EQ(root->SearchText(), "b");
        keyIn(edit, Qt::Key_Escape); // ends the search, the popup stays
        EXPECT_TRUE(root->SearchText().isEmpty());
        EXPECT_TRUE(pm.PopupVisible());
        pm.Hide(hrClosed);
    }
}

// The box's context menu holds the edit commands in the program's language
// and leaves the popup open; an owner that asks for the request gets it
// instead.
TEST_F(PopupKeys, TheSearchBoxHasTheEditCommandsInItsContextMenu)
{
    pm.QuickSearchCount = 0;
    pm.QuickSearchMenuText = true;
    pm.Popup({100, 100}, 0, psmNormal);
    type("ma", 20);
    QLineEdit* edit = pm.Items()->Form()->SearchEdit();
    ASSERT_TRUE(edit);
    edit->setSelection(0, 2);
    struct Entry {
        QString name, text;
        bool enabled;
        bool operator==(const Entry&) const = default;
    };
    std::vector<Entry> entries;
    QTimer::singleShot(0, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        for (QAction* a : menu->actions())
            if (!a->isSeparator())
                entries.push_back({a->objectName(), a->text(), a->isEnabled()});
        menu->close();
    });
    const QPoint at = edit->mapToGlobal(QPoint(4, 4));
    QContextMenuEvent request(QContextMenuEvent::Mouse, QPoint(4, 4), at);
    // Paste is there for what a paste takes: text, and HTML for its text.
    auto* offer = new QMimeData;
    offer->setHtml(QStringLiteral("<b>ma</b>"));
    QGuiApplication::clipboard()->setMimeData(offer);
    QApplication::sendEvent(edit, &request);
    const std::vector<Entry> expected{{"EditUndo", "&Undo", false},  {"EditCut", "Cu&t", true},
                                      {"EditCopy", "&Copy", true},   {"EditPaste", "&Paste", true},
                                      {"EditDelete", "&Delete", true}, {"EditSelectAll", "Select &All", true}};
    EXPECT_EQ(entries, expected);
    QCoreApplication::processEvents();
    EXPECT_TRUE(pm.PopupVisible());
    // Nothing a paste takes: no Paste.
    QGuiApplication::clipboard()->clear();
    entries.clear();
    QTimer::singleShot(0, [&] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            for (QAction* a : menu->actions())
                if (a->objectName() == QLatin1String("EditPaste")) entries.push_back({a->objectName(), a->text(), a->isEnabled()});
            menu->close();
        }
    });
    QApplication::sendEvent(edit, &request);
    EXPECT_EQ(entries, (std::vector<Entry>{{"EditPaste", "&Paste", false}}));
    QCoreApplication::processEvents();

    QPoint asked;
    pm.OnQsBtnClick = [&](ExMenuItem*, QPoint p) { asked = p; };
    entries.clear();
    QApplication::sendEvent(edit, &request);
    EXPECT_EQ(asked, at);
    EXPECT_TRUE(entries.empty());
}
