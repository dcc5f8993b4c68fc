// The phrase popup driven by a scripted key stream with a virtual clock:
// moves, submenus, Esc, execute-on-release, static hotkeys, the quick search;
// and what a painted entry looks like.
#include "components/ExPopupMenu.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <gtest/gtest.h>

namespace {

class PopupKeys : public ::testing::Test {
protected:
    void SetUp() override
    {
        pm.Clock = [this] { return now; };
        pm.OnHide = [this](TExPopupMenu*, int r) { hides.push_back(r); };
        for (const char* c : {"Alpha", "Beta", "Ärger"})
            add(pm.Items(), c);
        mail = add(pm.Items(), "Mail");
        add(mail, "Mail signature");
        add(mail, "Mail reply");
    }
    TExMenuItem* add(TExMenuItem* menu, const QString& caption)
    {
        auto* m = new TExMenuItem();
        m->SetCaption(0, caption);
        m->OnClick = [this, caption](TExCustomMenuItem*) { clicked << caption; };
        menu->Add(m);
        return m;
    }
    // Keys as the hook reports them: down and up, posted keys handled.
    void key(quint8 vk, TShiftState s = 0)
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
        auto* m = dynamic_cast<TExMenuItem*>(pm.SelectedItem());
        return m ? m->MenuText() : QString();
    }
    QStringList shown(TExMenuItem* menu) const
    {
        QStringList out;
        for (int i = 0; i < menu->ChildCount(); ++i)
            if (menu->Child(i)->ItemVisible)
                out << static_cast<TExMenuItem*>(menu->Child(i))->MenuText();
        return out;
    }

    qint64 now = 100000;
    TExPopupMenu pm;
    TExMenuItem* mail = nullptr;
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
    EXPECT_EQ(static_cast<TExMenuItem*>(pm.Items()->Child(1))->GetCaption(1), "2");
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
    auto* hit = static_cast<TExMenuItem*>(pm.Items()->Child(2));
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
    static_cast<TExMenuItem*>(pm.Items()->Child(1))->Hint = QString(30, 'b');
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
    TExPopupMenu pm;
    pm.MaxItems = 5;
    for (int i = 0; i < 20; ++i) {
        auto* m = new TExMenuItem();
        m->SetCaption(0, QStringLiteral("Entry %1").arg(i));
        pm.Items()->Add(m);
    }
    pm.Popup({10, 10}, 0, psmPassive);
    TExMenuItem* root = pm.Items();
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
    TExPopupMenu pm;
    pm.QuickSearchCount = 0;
    pm.QuickSearchMenuText = true;
    for (const char* c : {"Tom & Jerry", "Other"}) {
        auto* m = new TExMenuItem();
        m->SetCaption(0, c);
        pm.Items()->Add(m);
    }
    pm.Popup({10, 10}, 0, psmPassive);
    pm.DoKey(40, 0, true);
    TExMenuItem* root = pm.Items();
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
    TExPopupMenu pm;
    pm.QuickSearchCount = 0;
    pm.QuickSearchMenuText = true;
    pm.ShowTitleBar = 2;
    for (const char* c : {"A", "B"}) {
        auto* m = new TExMenuItem();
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
    pm.OnDragStart = [&](TExPopupMenu*, TExCustomMenuItem* item, QPoint, TExPopupDragType& type) {
        dragged.push_back(static_cast<TExMenuItem*>(item)->MenuText());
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
        TExCustomMenuItem* beta = pm.Items()->Child(1);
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
