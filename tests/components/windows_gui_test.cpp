// Balloons, hints, the hotkey edit, the wait window and the typing-speed
// meter under the offscreen platform.
#include "components/Balloons.h"
#include "components/CaretMarker.h"
#include "components/DPIAwareIcons.h"
#include "components/BubbleForms.h"
#include "components/HintWindows.h"
#include "components/HtmlView.h"
#include "components/StandardDialogs.h"
#include "components/TypeSpeedometer.h"
#include "components/VisualHotkeyEdit.h"
#include "components/WaitWindow.h"
#include "components/WebLinks.h"
#include "tests/components/UiEvents.h"
#include "tests/support/Wait.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <gtest/gtest.h>

TEST(Balloons, NextStepOpensTheNextBalloonFromInsideTheClick)
{
    OptionalDialogFlags().ResetAll();
    BalloonWorkArea() = [](QPoint) { return QRect(0, 0, 1200, 800); };
    QWidget host;
    host.setGeometry(100, 300, 200, 30);
    host.show();
    QPointer<BalloonForm> first;
    int steps = 0;
    // The wizard's step handler closes the balloon whose button is being handled.
    WizardStepProc onStep = [&](BubbleWizForm*, int step) {
        ++steps;
        ShowWizardBubble(&host, &host, QString("Step %1").arg(step), step, 2, nullptr);
    };
    ASSERT_TRUE(ShowWizardBubble(&host, &host, "Step 0", 0, 2, onStep));
    first = CurrentBubble();
    auto* wiz = qobject_cast<BubbleWizForm*>(first.data());
    ASSERT_NE(wiz, nullptr);
    EXPECT_EQ(steps, 0); // the first step is not reported
    EXPECT_TRUE(wiz->BackBtn()->isHidden());
    wiz->NextBtn()->click();
    EXPECT_EQ(steps, 1);
    EXPECT_NE(CurrentBubble(), first.data());
    ASSERT_FALSE(first.isNull()); // not freed inside its own click handler
    EXPECT_TRUE(first->isHidden());
    testsupport::waitFor([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return first.isNull();
    }, 2000);
    EXPECT_TRUE(first.isNull()); // freed later, not inside its own click
    ASSERT_TRUE(CloseBubble());
    EXPECT_EQ(CurrentBubble(), nullptr);
}

TEST(Balloons, SwitchesAndCheckBoxes)
{
    OptionalDialogFlags().ResetAll();
    BalloonWorkArea() = [](QPoint) { return QRect(0, 0, 1200, 800); };
    const QRect anchor(1100, 10, 50, 20); // top right of the work area
    ASSERT_TRUE(ShowHelpBubble(anchor, "Tip", true, odLastUsedBubble));
    auto* help = qobject_cast<BubbleHelpDialog*>(CurrentBubble());
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->BalloonPosition(), bpTopRight);
    EXPECT_GT(help->y(), anchor.bottom());
    help->CheckBox()->setChecked(true);
    ASSERT_TRUE(CloseBubble());
    EXPECT_FALSE(CanShowDialog(odLastUsedBubble));
    EXPECT_FALSE(ShowHelpBubble(anchor, "Tip", true, odLastUsedBubble));
    EXPECT_TRUE(ShowHelpBubble(anchor, "Tip", false, -1));
    EXPECT_TRUE(CloseBubble());

    // Ticking the wizard balloon's box switches wizard balloons off.
    QWidget host;
    host.setGeometry(100, 300, 200, 30);
    ASSERT_TRUE(ShowWizardBubble(&host, &host, "Hi", 0, 1, nullptr));
    qobject_cast<BubbleWizForm*>(CurrentBubble())->CheckBox()->setChecked(true);
    ASSERT_TRUE(CloseBubble());
    EXPECT_FALSE(ShowWizardBubble(&host, &host, "Hi", 0, 1, nullptr));
    OptionalDialogFlags().ResetAll();

    // Next on the last step hides the balloon without a report.
    int reports = 0;
    ASSERT_TRUE(ShowWizardBubble(&host, &host, "Last", 1, 1, [&](BubbleWizForm*, int) { ++reports; }));
    auto* wiz = qobject_cast<BubbleWizForm*>(CurrentBubble());
    wiz->NextBtn()->click();
    EXPECT_EQ(reports, 0);
    EXPECT_TRUE(wiz->isHidden());
    CloseBubble();
}

TEST(HintWindows, SizesLinksAndClicks)
{
    // Nothing to show: no height, the width of the right spacer.
    std::unique_ptr<RichHintWindow> empty(NewRichHintWnd(nullptr, {}, {}, nullptr, nullptr, {}, {}));
    EXPECT_EQ(empty->height(), 0);
    EXPECT_EQ(empty->width(), empty->RightBevel()->width());

    // A tall text is cut at 350 + 8 pixels (plus the title bar) and scrolls.
    int clicks = 0;
    const void* entry = &clicks;
    QList<QUrl> links;
    std::unique_ptr<RichHintWindow> tall(NewRichHintWnd(
        entry, "Title", {}, [&](RichHintWindow*, const void* e) { clicks += e == entry; },
        [&](RichHintWindow*, const QUrl& u) { links << u; }, {}, QString("line\n").repeated(300)));
    EXPECT_EQ(tall->height(), tall->S(32) + tall->S(350) + tall->S(8));
    EXPECT_LE(tall->width(), tall->S(400));

    // A click on the text reaches the owner once, after the view is done with it.
    tall->show();
    uievents::click(tall->RichMemo()->viewport(), QPoint(20, 10));
    EXPECT_EQ(clicks, 0);
    testsupport::waitFor([&] { return clicks > 0; }, 2000);
    EXPECT_EQ(clicks, 1);

    // Only http and https links of the footer reach the owner.
    std::unique_ptr<RichHintWindow> footer(NewRichHintWnd(nullptr, {}, "<a href='x'>x</a>", nullptr,
                                                         [&](RichHintWindow*, const QUrl& u) { links << u; }, {}, "text"));
    for (const char* link : {"file:///etc/passwd", "javascript:alert(1)", "https://example.org/a", "wqx://open"})
        Q_EMIT footer->BottomLbl()->linkActivated(link);
    ASSERT_EQ(links.size(), 1);
    EXPECT_EQ(links[0].toString(), "https://example.org/a");
}

TEST(HtmlView, LoadsOnlyEmbeddedPicturesAndShowsOnlyTheOwnersMenu)
{
    HintTextView view;
    QImage pic(4, 4, QImage::Format_ARGB32);
    pic.fill(Qt::red);
    view.SetEmbeddedImages({{"img1.png", pic}});
    EXPECT_FALSE(view.loadResource(QTextDocument::ImageResource, QUrl("img1.png")).isNull());
    EXPECT_TRUE(view.loadResource(QTextDocument::ImageResource, QUrl("file:///etc/hostname")).isNull());
    EXPECT_TRUE(view.loadResource(QTextDocument::StyleSheetResource, QUrl("file:///tmp/x.css")).isNull());
    EXPECT_TRUE(view.loadResource(QTextDocument::ImageResource, QUrl("http://127.0.0.1/x.png")).isNull());
    EXPECT_FALSE(view.openLinks());
    EXPECT_FALSE(view.openExternalLinks());

    view.resize(200, 100);
    view.show();
    auto contextMenu = [&] {
        QContextMenuEvent e(QContextMenuEvent::Mouse, QPoint(5, 5), view.mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(view.viewport(), &e);
    };
    contextMenu(); // no menu set: nothing shows
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    QMenu menu;
    menu.addAction("Own entry");
    view.SetPopupMenu(&menu);
    contextMenu();
    EXPECT_TRUE(testsupport::waitFor([&] { return menu.isVisible(); }, 2000));
    menu.hide();
}

TEST(CtrlHint, LendsAndReturnsTheControl)
{
    QWidget owner;
    auto* ctrl = new QLabel("lent", &owner);
    ctrl->resize(120, 40);
    {
        std::unique_ptr<ControlHintWindow> hint(NewCtrlHintWnd("Title", nullptr, ctrl));
        EXPECT_EQ(ctrl->parentWidget(), hint->CtrlPanel());
        EXPECT_EQ(hint->width(), 122);
        EXPECT_EQ(hint->height(), 40 + 2 + 29);
    }
    EXPECT_EQ(ctrl->parentWidget(), &owner);
    std::unique_ptr<ControlHintWindow> bare(NewCtrlHintWnd({}, nullptr, ctrl));
    EXPECT_EQ(bare->height(), 42);
}

TEST(HotkeyEdit, CapturesKeysAndListsTheRightKeys)
{
    VisualHotkeyEdit e;
    e.show();
    struct Case { Qt::Key key; Qt::KeyboardModifiers mods; ExShortcut word; bool bad; } cases[] = {
        {Qt::Key_A, Qt::ControlModifier, ExShortcut(hkCtrl | 'A'), true},
        {Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier, ExShortcut(hkCtrl | hkShift | 'A'), false},
        {Qt::Key_F5, Qt::ControlModifier, ExShortcut(hkCtrl | 116), false},
        {Qt::Key_Backspace, Qt::ShiftModifier, ExShortcut(hkShift | 8), false},
        {Qt::Key_Backspace, Qt::NoModifier, 0, false},
    };
    int changes = 0;
    QObject::connect(&e, &VisualHotkeyEdit::changed, [&] { ++changes; });
    for (const Case& c : cases) {
        uievents::key(e.KeyCombo(), c.key, c.mods);
        EXPECT_EQ(e.Hotkey(), c.word) << c.key;
        EXPECT_EQ(e.IsBadHotkey(), c.bad) << c.key;
    }
    EXPECT_EQ(changes, 5);
    // The word round trip: set, shown on the buttons and the list, read back.
    e.SetHotkey(ExShortcut(hkCtrl | hkAlt | 'K'));
    EXPECT_TRUE(e.ModButton(1)->isChecked());
    EXPECT_TRUE(e.ModButton(2)->isChecked());
    EXPECT_FALSE(e.ModButton(0)->isChecked());
    EXPECT_EQ(e.KeyCombo()->currentText(), ExShortcutToText('K'));
    EXPECT_EQ(e.Hotkey(), ExShortcut(hkCtrl | hkAlt | 'K'));

    e.SetIncludeKeys("112,113");
    ASSERT_EQ(e.KeyList().size(), 3);
    EXPECT_EQ(e.KeyList()[0].Key, 0);
    EXPECT_EQ(e.KeyList()[1].Key, 112);
    EXPECT_EQ(e.KeyList()[2].Key, 113);
    e.SetIncludeKeys("");
    e.SetKeyViewMode(kvmOneKey);
    auto listed = [&](int key) {
        return std::any_of(e.KeyList().begin(), e.KeyList().end(), [&](const auto& i) { return i.Key == key; });
    };
    EXPECT_TRUE(listed(162));
    EXPECT_FALSE(listed(17));
    EXPECT_TRUE(e.ModButton(0)->isHidden());
}

// A hotkey the program holds, pressed in the field: the program hands the
// field its word, and the same press arrives as the field's own key (before
// or after). Either way it is one press of an allowed word, nothing to ask
// about; the same word pressed again afterwards is a second press.
TEST(HotkeyEdit, AHandedWordAndItsOwnKeyAreOnePress)
{
    const ExShortcut word = ExShortcut(hkCtrl | hkAlt | 'G');
    for (const bool handedFirst : {true, false}) {
        SCOPED_TRACE(handedFirst ? "word first" : "key first");
        VisualHotkeyEdit e;
        e.show();
        if (handedFirst)
            e.TakeHotkeyWord(word);
        uievents::key(e.KeyCombo(), Qt::Key_G, Qt::ControlModifier | Qt::AltModifier);
        if (!handedFirst)
            e.TakeHotkeyWord(word);
        EXPECT_EQ(e.Hotkey(), word);
        EXPECT_FALSE(e.IsBadHotkey());
        uievents::key(e.KeyCombo(), Qt::Key_G, Qt::ControlModifier | Qt::AltModifier);
        EXPECT_TRUE(e.IsBadHotkey()) << "pressed again";
    }
}

// The modifiers view lists the three modifiers by name; choosing one, setting
// its word or pressing its key shows and gives the same entry.
TEST(HotkeyEdit, ModifiersViewListsShiftCtrlAndAlt)
{
    VisualHotkeyEdit e;
    e.SetKeyViewMode(kvmModifiers);
    e.show();
    QStringList names;
    for (const auto& i : e.KeyList()) names << i.Name;
    EXPECT_EQ(names, (QStringList{"None", "Ctrl", "Alt", "Shift"}));
    struct Case { const char* name; Qt::Key key; ExShortcut word; } cases[] = {
        {"Shift", Qt::Key_Shift, hkShift}, {"Ctrl", Qt::Key_Control, hkCtrl}, {"Alt", Qt::Key_Alt, hkAlt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Chosen from the list.
        const int row = e.KeyCombo()->findText(QString::fromLatin1(c.name));
        ASSERT_GE(row, 0);
        e.KeyCombo()->setCurrentIndex(row);
        Q_EMIT e.KeyCombo()->activated(row);
        EXPECT_EQ(e.Hotkey(), c.word);
        EXPECT_FALSE(e.IsBadHotkey());
        // Set from outside, then pressed: the list shows the modifier's entry.
        e.SetHotkey(0);
        e.SetHotkey(c.word);
        EXPECT_EQ(e.KeyCombo()->currentText(), QString::fromLatin1(c.name));
        e.SetHotkey(0);
        uievents::key(e.KeyCombo(), c.key, {});
        EXPECT_EQ(e.Hotkey(), c.word);
        EXPECT_EQ(e.KeyCombo()->currentText(), QString::fromLatin1(c.name));
    }
}

// Key events in, word out: what the user presses is what the field holds.
TEST(HotkeyEdit, CapturesExactlyWhatIsPressed)
{
    struct Step {
        QEvent::Type type;
        Qt::Key key;
        Qt::KeyboardModifiers mods;
    };
    const auto press = [](Qt::Key k, Qt::KeyboardModifiers m = {}) { return Step{QEvent::KeyPress, k, m}; };
    const auto release = [](Qt::Key k, Qt::KeyboardModifiers m = {}) { return Step{QEvent::KeyRelease, k, m}; };
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier, shift = Qt::ShiftModifier, alt = Qt::AltModifier;
    struct Case {
        const char* name;
        ExShortcut before;
        std::vector<Step> steps;
        ExShortcut word;
        ExShortcut shown; // the buttons afterwards
    } cases[] = {
        // A letter after a word with Shift is the letter (the buttons of the
        // word shown before are not held).
        {"letter after shift word", ExShortcut(hkShift | hkCtrl | 'K'), {press(Qt::Key_A), release(Qt::Key_A)},
         ExShortcut('A'), ExShortcut(0)},
        // Modifiers pressed and let go without a key leave the word (Alt on
        // the way to a mnemonic).
        {"modifiers alone", ExShortcut(hkCtrl | hkShift | 116),
         {press(Qt::Key_Control, ctrl), press(Qt::Key_Alt, ctrl | alt), release(Qt::Key_Alt, ctrl | alt),
          release(Qt::Key_Control, ctrl)},
         ExShortcut(hkCtrl | hkShift | 116), ExShortcut(hkCtrl | hkShift)},
        // The combination held when the key comes, whatever was shown before.
        {"combination", ExShortcut('A'),
         {press(Qt::Key_Control, ctrl), press(Qt::Key_Alt, ctrl | alt), press(Qt::Key_K, ctrl | alt),
          release(Qt::Key_K, ctrl | alt), release(Qt::Key_Alt, ctrl | alt), release(Qt::Key_Control, ctrl)},
         ExShortcut(hkCtrl | hkAlt | 'K'), ExShortcut(hkCtrl | hkAlt)},
        {"ctrl+n", 0, {press(Qt::Key_N, ctrl)}, ExShortcut(hkCtrl | 'N'), ExShortcut(hkCtrl)},
        {"shift+f2 after shift", 0, {press(Qt::Key_Shift, shift), press(Qt::Key_F2, shift)},
         ExShortcut(hkShift | 113), ExShortcut(hkShift)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VisualHotkeyEdit e;
        e.show();
        e.SetHotkey(c.before);
        for (const Step& s : c.steps) {
            QKeyEvent ev(s.type, s.key, s.mods);
            QApplication::sendEvent(e.KeyCombo(), &ev);
        }
        EXPECT_EQ(e.Hotkey(), c.word);
        const ExShortcut bits[4] = {hkShift, hkCtrl, hkAlt, hkWin};
        for (int i = 0; i < 4; ++i) EXPECT_EQ(e.ModButton(i)->isChecked(), bool(c.shown & bits[i])) << i;
    }
    // Buttons the user clicks give their modifiers to a key pressed alone.
    VisualHotkeyEdit e;
    e.show();
    uievents::click(e.ModButton(1));
    uievents::click(e.ModButton(2));
    uievents::key(e.KeyCombo(), Qt::Key_F7);
    EXPECT_EQ(e.Hotkey(), ExShortcut(hkCtrl | hkAlt | 118));

    // The window's shortcuts stay off while a key is being chosen; Alt with
    // a letter or digit and Tab remain the dialog's.
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        bool wantTab, taken;
    } overrides[] = {
        {Qt::Key_N, ctrl, false, true},        {Qt::Key_S, ctrl, false, true},
        {Qt::Key_Delete, {}, false, true},     {Qt::Key_F5, alt, false, true},
        {Qt::Key_O, alt, false, false},        {Qt::Key_1, alt, false, false},
        {Qt::Key_O, alt | ctrl, false, true},  {Qt::Key_Tab, {}, false, false},
        {Qt::Key_Backtab, shift, false, false}, {Qt::Key_Tab, {}, true, true},
    };
    for (const auto& o : overrides) {
        e.SetWantTab(o.wantTab);
        QKeyEvent ev(QEvent::ShortcutOverride, o.key, o.mods);
        ev.ignore();
        QApplication::sendEvent(e.KeyCombo(), &ev);
        EXPECT_EQ(ev.isAccepted(), o.taken) << o.key << " " << int(o.mods);
    }
}

TEST(WaitForm, LayoutAndProgress)
{
    WaitWindow w;
    w.ProgressBar()->setRange(0, 2);
    w.ProgressBar()->setValue(2);
    w.IncProgress();
    EXPECT_EQ(w.ProgressBar()->value(), 2);
    w.CancelBtn()->show();
    w.SetWaitString("Importing phrases");
    // Label and button side by side, both centred vertically.
    EXPECT_EQ(w.width(), 2 * w.S(15) + w.WaitLbl()->width() + w.S(75) + w.S(6));
    EXPECT_EQ(w.CancelBtn()->x(), w.WaitLbl()->geometry().right() + 1 + w.S(6));
    EXPECT_LE(std::abs(w.CancelBtn()->geometry().center().y() - w.WaitLbl()->geometry().center().y()), 1);
    EXPECT_TRUE(w.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(w.parentWidget(), nullptr);
}

TEST(Speedometer, BurstsMeasuresAndLog)
{
    Speedometer m;
    qint64 now = 0;
    m.Now = [&] { return now; };
    int updates = 0, finished = 0;
    m.OnMeasureUpdated = [&] { ++updates; };
    m.OnMeasureFinished = [&] { ++finished; };
    auto burst = [&](int chars, int msEach) {
        for (int i = 0; i < chars; ++i) {
            m.CountChar();
            now += msEach;
        }
        m.Skip();
    };
    burst(49, 100);
    EXPECT_EQ(updates, 0);
    EXPECT_EQ(m.TypingSpeed(), 0);
    burst(60, 100); // 60 chars from 0 to 5.9 s (+1 ms)
    EXPECT_EQ(updates, 1);
    const QStringList lines = m.MeasureLog().split('\r');
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith("V1: "));
    EXPECT_EQ(lines[0].mid(4), lines[1].mid(9)); // the average equals the one measure
    burst(60, 100);
    burst(60, 100);
    EXPECT_EQ(finished, 1);
    EXPECT_TRUE(m.MeasureFinished());
    burst(60, 100); // ignored until Reset
    EXPECT_EQ(updates, 3);
    m.Reset();
    EXPECT_FALSE(m.MeasureFinished());
}

// The caret marker frames the caret with its thickness, lets clicks through,
// never takes the focus, and goes when there is no caret.
TEST(CaretMarker, FramesTheCaretAndLetsClicksThrough)
{
    CaretMarker marker(3);
    marker.MarkCaret(QRect(100, 200, 2, 16));
    EXPECT_TRUE(marker.isVisible());
    EXPECT_EQ(marker.geometry(), QRect(97, 197, 8, 22));
    EXPECT_TRUE(marker.windowFlags() & Qt::WindowTransparentForInput);
    EXPECT_TRUE(marker.windowFlags() & Qt::WindowDoesNotAcceptFocus);
    EXPECT_FALSE(marker.isActiveWindow());
    const QImage shot = marker.grab().toImage();
    EXPECT_EQ(shot.pixelColor(0, 0).rgb(), CaretMarker::Colour().rgb());
    EXPECT_EQ(shot.pixelColor(4, 11).alpha(), 0); // the caret itself stays visible
    marker.MarkCaret(QRect());
    EXPECT_FALSE(marker.isVisible());
}

// A link from outside (a form's link label, a phrase's text) opens only as
// an address for a browser or a mail program; anything else is refused
// before it reaches the desktop.
TEST(WebLinks, OnlyBrowserAndMailAddressesOpen)
{
    const struct {
        const char* link;
        bool web;
    } cases[] = {
        {"https://example.org/a?b=c", true}, {"HTTP://example.org", true}, {"mailto:ann@example.org", true},
        {"example.org", true},               {"file:///bin/sh", false},    {"/usr/bin/xterm", false},
        {"javascript:alert(1)", false},      {"ftp://example.org/x", false}, {"smb://server/share", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsWebLink(QUrl::fromUserInput(QString::fromLatin1(c.link))), c.web) << c.link;
        if (!c.web) {
            EXPECT_FALSE(OpenWebLink(QString::fromLatin1(c.link))) << c.link;
        }
    }
}

// The dialogs follow the screen they are on without Qt refusing the
// connection (a lambda can be no unique connection), however often shown.
TEST(DpiForm, FollowsItsScreenWithoutARefusedConnection)
{
    static QStringList warnings;
    warnings.clear();
    const QtMessageHandler old = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) {
        warnings << m;
    });
    {
        ScaledForm form;
        for (int i = 0; i < 3; ++i) {
            form.show();
            QCoreApplication::processEvents();
            form.hide();
        }
    }
    qInstallMessageHandler(old);
    for (const QString& w : warnings)
        EXPECT_FALSE(w.contains("connect", Qt::CaseInsensitive)) << qPrintable(w);
}
