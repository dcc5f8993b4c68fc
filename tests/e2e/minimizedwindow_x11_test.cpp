// The main window minimised under openbox, by its title bar's button and by
// the window manager's iconify request: it goes away as a whole (hidden to
// the tray), the focus goes where the window manager sends it, and what the
// user types next reaches the other program, where a hotkey fires; the shown
// phrase takes none of it.
#include "store/Phrase.h"
#include "tests/e2e/ProgramOnDesktop.h"

namespace {

// How the window is minimised: by its title bar's button, or by the
// window manager's iconify request (as a taskbar or a pager sends it).
enum class Minimize { Button, IconifyRequest };

class MinimizedWindowOnDesktop : public ProgramOnDesktop, public ::testing::WithParamInterface<Minimize> {
protected:
    // xwininfo's "Map State" of a window ("IsViewable", "IsUnMapped").
    QString mapState(const QString& window)
    {
        QByteArray info;
        x.run({"xwininfo", "-id", window}, &info);
        const qsizetype at = info.indexOf("Map State:");
        return at < 0 ? QString() : QString::fromLatin1(info.mid(at + 10).split('\n').front().trimmed());
    }
    // The window's ICCCM state ("Normal", "Iconic"; empty once withdrawn).
    QString wmState(const QString& window)
    {
        QByteArray out;
        x.run({"xprop", "-id", window, "WM_STATE"}, &out);
        const qsizetype at = out.indexOf("window state:");
        return at < 0 ? QString() : QString::fromLatin1(out.mid(at + 13).split('\n').front().trimmed());
    }
    QString activeWindow()
    {
        QByteArray active;
        x.run({"xdotool", "getactivewindow"}, &active);
        return QString::fromLatin1(active.trimmed());
    }
    // A click on the iconify button of the window's frame: openbox's
    // default title bar ends in iconify, maximise and close, 16 pixels
    // apart, the iconify button's middle 43 pixels left of the frame's
    // right edge and half the title bar down. The frame is read once it
    // holds still: shown again from the minimised state, it may still be
    // sliding in.
    bool clickIconifyButton(const QString& window)
    {
        const QRect frame = x.settledFrame(window);
        QByteArray out;
        x.run({"xprop", "-id", window, "_NET_FRAME_EXTENTS"}, &out);
        const QStringList parts = QString::fromLatin1(out).section('=', 1).split(',', Qt::SkipEmptyParts);
        if (frame.isNull() || parts.size() != 4)
            return false;
        const int top = parts[2].trimmed().toInt();
        return x.run({"xdotool", "mousemove", QString::number(frame.right() + 1 - 43),
                      QString::number(frame.top() + top / 2), "click", "1"}) == 0;
    }
    void TearDown() override
    {
        if (HasFailure())
            fprintf(stderr, "%s\n", qPrintable(debugLog().right(4000)));
        ProgramOnDesktop::TearDown();
    }
};

} // namespace

TEST_P(MinimizedWindowOnDesktop, MinimizingHidesTheWindowAndTheKeysReachTheOtherProgram)
{
    ASSERT_TRUE(writePhrases([](PhraseFile* f) {
        auto* p = static_cast<Phrase*>(f->Add(NodeType::Phrase, "Mail", QString(), true));
        p->SetData("anna@example.org", {}, {}, nullptr, nullptr, {}, {}, {});
        p->SetHotkey(0x400 | 0x800 | 'K'); // Ctrl+Alt+K
    }));
    startTrayHost();
    ASSERT_TRUE(startProgram()) << qPrintable(debugLog());
    ASSERT_TRUE(startTarget());
    const QString target = waitForWindow("^kestrova-target$");
    ASSERT_FALSE(target.isEmpty());

    const bool byButton = GetParam() == Minimize::Button;
    QString typed;
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        // The other program had the focus before the window came.
        ASSERT_TRUE(focus(target));
        const QString window = openMainWindow();
        ASSERT_FALSE(window.isEmpty());
        // The phrase's page shows, the window in front.
        press(window, {"ctrl+End"});
        ASSERT_TRUE(testsupport::waitFor([&] { return activeWindow() == window; }));
        if (byButton)
            ASSERT_TRUE(clickIconifyButton(window));
        else
            x.run({"xdotool", "windowminimize", window});
        // Gone, the focus back with the other program, the hotkeys held again.
        ASSERT_TRUE(testsupport::waitFor([&] {
            return mapState(window) == QLatin1String("IsUnMapped") && activeWindow() == target
                   && grabsAsideIn(debugLog()) == 0;
        })) << qPrintable(mapState(window) + " " + wmState(window) + " active " + activeWindow());

        // The user types on, in the other program, and presses the hotkey.
        const QString word = QStringLiteral("w%1").arg(round);
        x.type(word);
        x.key({"ctrl+alt+k"});
        typed += word + "anna@example.org";
        EXPECT_TRUE(testsupport::waitFor([&] { return readFile(out) == typed; }, 20000))
            << qPrintable(readFile(out));
        // Still away: no frame came back to take the keys.
        EXPECT_EQ(mapState(window), QStringLiteral("IsUnMapped")) << qPrintable(wmState(window));
        EXPECT_NE(wmState(window), QStringLiteral("Normal"));
        typed = readFile(out);
    }

    // The window shows again as it was, and the phrase took none of the keys.
    const QString window = openMainWindow();
    ASSERT_FALSE(window.isEmpty());
    EXPECT_EQ(wmState(window), QStringLiteral("Normal"));
    EXPECT_EQ(runSecond({"-shutdown"}), 0);
    ASSERT_TRUE(program.waitForFinished(30000));
    PhraseRoot main("tester", "", "");
    auto* mail = dynamic_cast<Phrase*>(savedPhrases(main)->LastChild());
    ASSERT_NE(mail, nullptr);
    EXPECT_EQ(mail->Description(), QStringLiteral("Mail"));
    EXPECT_EQ(mail->PlainText(), QStringLiteral("anna@example.org"));
}

INSTANTIATE_TEST_SUITE_P(ByButtonAndRequest, MinimizedWindowOnDesktop,
                         ::testing::Values(Minimize::Button, Minimize::IconifyRequest),
                         [](const ::testing::TestParamInfo<Minimize>& info) {
                             return info.param == Minimize::Button ? "TitleBarButton" : "IconifyRequest";
                         });
