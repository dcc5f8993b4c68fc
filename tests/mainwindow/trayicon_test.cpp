// The tray icon component and the program's tray through a recording backend.
#include "components/TrayIconEx.h"
#include "mainwindow/TrayIcon.h"
#include "tests/support/Wait.h"

#include <QAction>
#include <QGuiApplication>
#include <QImage>
#include <QStyleHints>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

struct RecordingTray : ITrayBackend {
    bool available = true;
    bool shown = false;
    QString tip;
    int iconChanges = 0;
    QIcon icon;
    QMenu* menu = nullptr;
    struct Message { QString title, text; BalloonKind kind; bool ownIcon; int timeout; };
    QList<Message> messages;
    bool IsAvailable() const override { return available; }
    bool Show() override { return shown = available; }
    void Hide() override { shown = false; }
    bool IsShown() const override { return shown; }
    void SetIcon(const QIcon& i) override { icon = i; ++iconChanges; }
    void SetToolTip(const QString& t) override { tip = t; }
    void SetMenu(QMenu* m) override { menu = m; }
    void ShowMessage(const QString& t, const QString& x, BalloonKind k, const QIcon& i, int ms) override
    {
        messages.append({t, x, k, !i.isNull(), ms});
    }
};

QIcon Colour(Qt::GlobalColor c)
{
    QPixmap p(16, 16);
    p.fill(c);
    return QIcon(p);
}

} // namespace

// Hint, balloon title and balloon text are each cut to a fixed length before they reach the
// backend: 127, 63 and 255 characters in the checks below. A balloon shown without a timeout
// reaches the backend with 10000 ms.
TEST(TrayIconEx, TextsAreCutAndBalloonsCarryTheirKind)
{
    auto owned = std::make_unique<RecordingTray>();
    RecordingTray* rec = owned.get();
    TrayIconEx tray(std::move(owned));
    tray.SetIcon(Colour(Qt::blue));
    ASSERT_TRUE(tray.SetVisible(true));
    tray.SetHint(QString(200, 'h'));
    // 200 characters go in and 127 reach the backend.
    EXPECT_EQ(rec->tip.size(), 127);
    tray.SetHint("");
    EXPECT_TRUE(rec->tip.isEmpty());
    tray.SetBalloonTitle(QString(100, 't'));
    tray.SetBalloonHint(QString(300, 'x'));
    // With bfUser and no own icon set, the recorded message has no icon.
    tray.BalloonFlags = bfUser; // without an own icon: shown without one
    tray.ShowBalloonHint();
    ASSERT_EQ(rec->messages.size(), 1);
    // The 100-character title arrives as 63 characters and the 300-character text as 255.
    EXPECT_EQ(rec->messages[0].title.size(), 63);
    EXPECT_EQ(rec->messages[0].text.size(), 255);
    EXPECT_FALSE(rec->messages[0].ownIcon);
    EXPECT_EQ(rec->messages[0].timeout, 10000);
    tray.HideBalloonHint();
    // Hiding a balloon that is up reaches the backend as a second ShowMessage call, so it is
    // recorded as a second message.
    EXPECT_EQ(rec->messages.size(), 2);
    tray.HideBalloonHint(); // nothing up any more
    // The second hide finds no balloon up and records nothing.
    EXPECT_EQ(rec->messages.size(), 2);

    // A click counts once the double-click time is over without a second one.
    int clicks = 0;
    tray.OnClick = [&] { ++clicks; };
    // The backend's click does not reach OnClick at once, because the component first waits to see
    // whether a second click follows.
    rec->OnClick();
    EXPECT_EQ(clicks, 0);
    // waitFor polls the condition for up to 5000 ms, which lets the double-click time pass.
    EXPECT_TRUE(testsupport::waitFor([&] { return clicks == 1; }, 5000));
}

// Three icons at a 10 ms interval. OnAnimate records IconIndex after each step, which shows the
// order the icons are shown in.
TEST(TrayIconEx, AnimationCyclesThroughTheIcons)
{
    auto owned = std::make_unique<RecordingTray>();
    TrayIconEx tray(std::move(owned));
    tray.SetIcons({Colour(Qt::red), Colour(Qt::green), Colour(Qt::blue)});
    tray.SetAnimateInterval(10);
    tray.SetVisible(true);
    QList<int> seen;
    tray.OnAnimate = [&] { seen << tray.IconIndex(); };
    tray.SetAnimate(true);
    ASSERT_TRUE(testsupport::waitFor([&] { return seen.size() >= 4; }, 5000));
    // After the last icon (index 2), the next step returns to index 0.
    EXPECT_EQ(seen.mid(0, 4), (QList<int>{0, 1, 2, 0}));
    tray.SetAnimate(false);
}

// Here the backend reports no tray, so Show fails and SetVisible returns false. OnNoTray fires on
// the first failure only, and a later SetVisible asks the backend again.
TEST(ProgramTray, NoTrayIsReportedOnceAndRetried)
{
    auto owned = std::make_unique<RecordingTray>();
    RecordingTray* rec = owned.get();
    rec->available = false;
    TrayIcon tray(nullptr, std::move(owned));
    int reports = 0;
    tray.OnNoTray = [&] { ++reports; };
    EXPECT_FALSE(tray.SetVisible(true));
    EXPECT_FALSE(tray.SetVisible(true));
    // The second failure in a row is not reported again.
    EXPECT_EQ(reports, 1);
    rec->available = true; // a tray appears later
    // The retry succeeds once the backend reports a tray, and the menu is handed over with it.
    EXPECT_TRUE(tray.SetVisible(true));
    EXPECT_TRUE(tray.IsVisible());
    EXPECT_NE(rec->menu, nullptr);
    // A double click reaches the window as that alone: its first click
    // opens nothing. A single click follows after the double-click time.
    int clicks = 0, doubles = 0;
    // Only clicks without Ctrl or Shift are counted here.
    tray.OnClick = [&](bool ctrl, bool shift) { clicks += !ctrl && !shift; };
    tray.OnDoubleClick = [&] { ++doubles; };
    rec->OnClick();
    rec->OnDoubleClick();
    EXPECT_EQ(doubles, 1);
    bool over = false;
    // The wait is twice the platform's double-click interval, long enough that a single click
    // still pending would have fired by then.
    QTimer::singleShot(2 * QGuiApplication::styleHints()->mouseDoubleClickInterval(), [&] { over = true; });
    ASSERT_TRUE(testsupport::waitFor([&] { return over; }, 5000));
    // No click arrived during the wait, so the first click of the double click was dropped for
    // good.
    EXPECT_EQ(clicks, 0);
    rec->OnClick();
    ASSERT_TRUE(testsupport::waitFor([&] { return clicks > 0; }, 5000));
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(doubles, 1);
}

// The kind and timeout passed to ShowBalloonOfKind reach the backend and the click handler. A
// click on the balloon also clears it.
TEST(ProgramTray, ABalloonClickReportsTheKindOfThatBalloon)
{
    auto owned = std::make_unique<RecordingTray>();
    RecordingTray* rec = owned.get();
    TrayIcon tray(nullptr, std::move(owned));
    ASSERT_TRUE(tray.SetVisible(true));
    QList<std::pair<int, QString>> clicks;
    tray.OnBalloonClick = [&](int kind, const QString& text, bool) { clicks.append({kind, text}); };

    tray.ShowBalloonOfKind("Kestrova", "some text", 4, 2000);
    ASSERT_EQ(rec->messages.size(), 1);
    EXPECT_EQ(rec->messages[0].timeout, 2000);
    rec->OnMessageClick();
    ASSERT_EQ(clicks.size(), 1);
    EXPECT_EQ(clicks[0], std::make_pair(4, QString("some text")));
    // The balloon is cleared by the click.
    EXPECT_TRUE(tray.Icon()->BalloonHint().isEmpty());
    EXPECT_FALSE(tray.Icon()->BalloonShown());

    // A plain balloon after it leads nowhere: the kind is that balloon's own.
    tray.ShowBalloon("Kestrova", "plain", 2000);
    rec->OnMessageClick();
    ASSERT_EQ(clicks.size(), 2);
    // A plain ShowBalloon reports kind 0, not the 4 of the balloon before it.
    EXPECT_EQ(clicks[1].first, 0);
}

// Switched off, the program shows an icon of its own, and the right-click
// menu's entry switches it back on; on again, the first icon returns.
TEST(ProgramTray, TheOffStateHasItsOwnIconAndMenuEntry)
{
    auto owned = std::make_unique<RecordingTray>();
    RecordingTray* rec = owned.get();
    TrayIcon tray(nullptr, std::move(owned));
    ASSERT_TRUE(tray.SetVisible(true));
    // Icons are compared through a 22x22 image of what the backend was given, because QIcon itself
    // cannot be compared for equality.
    auto image = [&] { return rec->icon.pixmap(22, 22).toImage(); };
    const QImage on = image();
    int switches = 0;
    tray.OnSwitchOnOff = [&] { ++switches; };
    ASSERT_TRUE(rec->menu);
    // This is the menu entry's text while the program is on; the off state must change it.
    const QString offText = tray.OnOffEntry()->text();

    tray.SetProgramOff(true);
    EXPECT_NE(image(), on);
    EXPECT_NE(tray.OnOffEntry()->text(), offText);
    // Triggering the entry in the off state is what reaches OnSwitchOnOff.
    tray.OnOffEntry()->trigger();
    EXPECT_EQ(switches, 1);

    tray.SetProgramOff(false);
    // Switching back on restores the first icon pixel for pixel and the entry's first text.
    EXPECT_EQ(image(), on);
    EXPECT_EQ(tray.OnOffEntry()->text(), offText);
}
