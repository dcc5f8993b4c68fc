// The tour of the running program: one desktop (Xvfb, openbox, a tray host
// and another program's text field), the program started with a fresh
// profile and default settings, and what a user does with it, step by step,
// each step a test of its own in the order written here. A step needs only
// what the steps before it made through the program; the program is started
// once and again only where a step is about a restart. With
// KESTROVA_SCREENSHOT_DIR set, the windows met on the way are kept there as
// screenshots for a person to look at.
#include "store/FileNode.h"
#include "store/PhraseRoot.h"
#include "store/Phrase.h"
#include "tests/e2e/ProgramOnDesktop.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

namespace {

QString programPath() { return qEnvironmentVariable("KESTROVA_BUILD_DIR") + "/bin/kestrova"; }

// Everything the steps share: the desktop, the profile, the program, the target.
struct TourDesktop {
    testsupport::XvfbSession x;
    testsupport::TempDir home;
    QProcessEnvironment env;
    QProcess program;
    QString out, clip;
    QString window; // the main window, once it was seen

    QString log() const { return testsupport::debugLogText(home.path()); }
    // The log of the current start only: its file is named after the process id.
    QString startLog() const
    {
        QDir d(home.path("state/Kestrova/Debug_Kestrova"));
        const QStringList files = d.entryList({QStringLiteral("Debug_Kestrova_*_%1.txt").arg(program.processId())});
        QFile f(d.filePath(files.value(0)));
        return !files.isEmpty() && f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    void key(const QStringList& keys) { x.key(keys); }
    void type(const QString& text) { x.type(text); }
    QString activeId()
    {
        QByteArray id;
        x.run({"xdotool", "getactivewindow"}, &id);
        return QString::fromLatin1(id).trimmed();
    }
    QString visibleWindow(const QString& namePattern)
    {
        QByteArray id;
        x.run({"xdotool", "search", "--onlyvisible", "--name", namePattern}, &id);
        return QString::fromLatin1(id).split('\n', Qt::SkipEmptyParts).value(0);
    }
    // Starts the program (debug log on) and waits until its start-up is complete.
    bool start()
    {
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.start(programPath(), {"-debug"});
        return program.waitForStarted(10000)
               && testsupport::waitFor([&] { return startLog().contains("Start-up complete"); }, 40000);
    }
    // Ends the program the way a user can from a shell: a second start with -shutdown.
    bool stop()
    {
        QProcess second;
        second.setProcessEnvironment(env);
        second.start(programPath(), {"-shutdown"});
        second.waitForFinished(40000);
        const bool ended = program.waitForFinished(30000);
        if (!ended) {
            program.kill();
            program.waitForFinished();
        }
        window.clear();
        return ended && program.exitStatus() == QProcess::NormalExit;
    }
    // The program's tray icon: its one small visible window; empty while there is none.
    QString trayIcon()
    {
        QByteArray ids;
        x.run({"xdotool", "search", "--onlyvisible", "--class", "kestrova"}, &ids);
        for (const QByteArray& id : ids.trimmed().split('\n')) {
            if (id.isEmpty())
                continue;
            const QRect g = x.windowGeometry(QString::fromLatin1(id));
            const int w = g.width(), h = g.height();
            if (w > 0 && w <= 64 && h > 0 && h <= 64)
                return QString::fromLatin1(id);
        }
        return {};
    }
    // A click on the tray icon; the corner alternates, so two clicks never make a double click.
    void clickTrayIcon(const QString& icon)
    {
        const QString at = (corner = !corner) ? "4" : "16";
        x.run({"xdotool", "mousemove", "--window", icon, at, at, "click", "1"});
    }
    bool corner = false;
    // A click on the last entry of the menu that has the focus (the tray
    // menu's static new-phrase entry, which the keys do not reach).
    bool clickMenuBottom()
    {
        QString menu;
        if (!testsupport::waitFor([&] { return (menu = activeId()) != target && !menu.isEmpty(); }))
            return false;
        const int height = x.windowGeometry(menu).height();
        if (height <= 20)
            return false;
        x.run({"xdotool", "mousemove", "--window", menu, "30", QString::number(height - 12), "click", "1"});
        return true;
    }
    // Waits until a menu at the caret shown after `blocks` earlier keyboard
    // blocks holds the keyboard: its item keys typed before that still
    // reach the other program.
    bool menuHoldsTheKeyboard(qsizetype blocks)
    {
        return testsupport::waitFor([&] { return menuHeldTheKeyboard(log(), blocks + 1); });
    }
    // Waits until the window named by the pattern is the active one; its id, empty when it did not come.
    QString waitForActive(const QString& namePattern, int timeoutMs = 30000)
    {
        QString id;
        testsupport::waitFor([&] {
            id = visibleWindow(namePattern);
            return !id.isEmpty() && activeId() == id;
        }, timeoutMs);
        return !id.isEmpty() && activeId() == id ? id : QString();
    }
    // The main window, opened as the user does: a double click on the tray icon.
    bool openMainWindow()
    {
        if (window.isEmpty() || visibleWindow("^Kestrova v[0-9.]+").isEmpty()) {
            // The icon may not be shown yet: just after the start, or while
            // the tray host takes it back after a balloon. A host still
            // embedding it can put it under a new window: the icon is looked
            // for again before each double click, until a window shows.
            const bool shown = testsupport::waitFor([&] {
                const QString icon = trayIcon();
                if (icon.isEmpty() || !x.click(icon, 8, 8, 2))
                    return false;
                return testsupport::waitFor([&] { return !visibleWindow("^Kestrova v[0-9.]+").isEmpty(); }, 5000);
            }, 30000);
            if (!shown)
                return false;
        }
        // A tray balloon still showing over the icon takes the click: the
        // window then opens on the folder the balloon names, with a bubble
        // beside it that holds the focus until the window is activated.
        testsupport::waitFor([&] { return !visibleWindow("^Kestrova v[0-9.]+").isEmpty(); });
        window = waitForActive("^Kestrova v[0-9.]+", 5000);
        if (window.isEmpty() && !visibleWindow("^Kestrova v[0-9.]+").isEmpty()) {
            x.run({"xdotool", "windowactivate", "--sync", visibleWindow("^Kestrova v[0-9.]+")});
            window = waitForActive("^Kestrova v[0-9.]+");
        }
        return !window.isEmpty();
    }
    // The program's shown windows, its menus and bubbles among them.
    QStringList shownWindows() { return shownWindowsOf(x, program.processId()); }
    // A tray balloon: the program's visible window that is neither the tray
    // icon nor a main window; empty when none came within the time.
    QString balloonWindow(const QString& icon, int timeoutMs = 30000)
    {
        QString balloon;
        testsupport::waitFor([&] {
            QByteArray ids;
            x.run({"xdotool", "search", "--onlyvisible", "--class", "kestrova"}, &ids);
            for (const QByteArray& id : ids.trimmed().split('\n'))
                if (!id.isEmpty() && QString::fromLatin1(id) != icon && QString::fromLatin1(id) != target) {
                    QByteArray name;
                    x.run({"xdotool", "getwindowname", QString::fromLatin1(id)}, &name);
                    if (!name.startsWith("Kestrova v"))
                        balloon = QString::fromLatin1(id);
                }
            return !balloon.isEmpty();
        }, timeoutMs);
        return balloon;
    }
    // A command of the tree's context menu (the Menu key on the focused
    // entry), reached from the menu's end by `up` presses of Up. The keys
    // that choose go once the menu is shown: before, the tree takes them.
    bool contextCommand(int up)
    {
        const QStringList shown = shownWindows();
        key({"Menu"});
        if (!testsupport::waitFor([&] { return newWindowAmong(shown, shownWindows()); }))
            return false;
        QStringList keys;
        for (int i = 0; i < up; ++i)
            keys << "Up";
        key(keys << "Return");
        return true;
    }
    // Escape is the window's OK: it hides, the changes are kept. The key
    // goes once the window is the active one (not a window the program
    // showed and hid meanwhile).
    bool closeMainWindow()
    {
        const QString shown = visibleWindow("^Kestrova v[0-9.]+");
        if (shown.isEmpty())
            return false;
        x.run({"xdotool", "windowactivate", "--sync", shown});
        if (waitForActive("^Kestrova v[0-9.]+", 5000).isEmpty())
            return visibleWindow("^Kestrova v[0-9.]+").isEmpty();
        key({"Escape"});
        if (testsupport::waitFor([&] { return visibleWindow("^Kestrova v[0-9.]+").isEmpty(); }, 3000))
            return true;
        // A new phrase's guide bubble, while it is up, takes the first Escape.
        if (waitForActive("^Kestrova v[0-9.]+", 5000).isEmpty())
            return visibleWindow("^Kestrova v[0-9.]+").isEmpty();
        key({"Escape"});
        return testsupport::waitFor([&] { return visibleWindow("^Kestrova v[0-9.]+").isEmpty(); });
    }
    // A new entry (Ctrl+N phrase, Ctrl+O folder) after or inside the entry
    // that has the focus in the tree, its name typed in place.
    void newEntry(const char* keys, const QString& name)
    {
        key({keys});
        type(name);
        key({"Return"});
    }
    // The page of the phrase just made: its text, then its autotext and its
    // hotkey; Tab leaves the hotkey field, which would take any other key as
    // the hotkey.
    void fillPhrasePage(const QString& text, const QString& autotext, const QString& hotkey)
    {
        key({"alt+d", "Tab"});
        type(text);
        if (!autotext.isEmpty()) {
            key({"alt+a"});
            type(autotext);
        }
        if (!hotkey.isEmpty()) {
            // A hotkey the program already holds reaches the field through
            // the hook, on a connection of its own: it could overtake Alt+S,
            // so it is pressed once the field has the focus, and the program
            // hears it after the window's own keys: Tab waits for it.
            const int entered = log().count("Hotkey field entered");
            key({"alt+s"});
            EXPECT_TRUE(testsupport::waitFor([&] { return log().count("Hotkey field entered") > entered; }))
                << "the hotkey field has the focus";
            const int caught = log().count("Hotkey catched");
            key({hotkey});
            if (given.contains(hotkey))
                testsupport::waitFor([&] { return log().count("Hotkey catched") > caught; });
            given.insert(hotkey);
            key({"Tab"});
        }
    }
    // The other program's text field, started once; true once it has the focus.
    bool focusTarget()
    {
        if (target.isEmpty()) {
            if (!home.write("target.py", kTarget))
                return false;
            x.spawn({"python3", home.path("target.py"), out, clip});
            if (!testsupport::waitFor([&] { return readFile(clip) == QStringLiteral("the user's own clipboard"); }))
                return false;
            target = visibleWindow("^kestrova-target$");
        }
        x.run({"xdotool", "windowactivate", "--sync", target});
        return testsupport::waitFor([&] { return activeId() == target; });
    }
    QString target;
    QSet<QString> given; // the hotkeys given to phrases so far
    // Waits until the target's text is `expected`.
    bool targetShows(const QString& expected, int timeoutMs = 30000)
    {
        return testsupport::waitFor([&] { return readFile(out) == expected; }, timeoutMs);
    }
    void screenshot(const QString& name) { x.screenshot("tour-" + name); }
};

TourDesktop* desk = nullptr;

class Tour : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        desk = new TourDesktop;
        if (!desk->x.ok())
            return;
        desk->env = desk->x.programEnvironment(desk->home.path());
        desk->out = desk->home.path("text.txt");
        desk->clip = desk->home.path("clip.txt");
        desk->x.spawn({"trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "120",
                       "--height", "24", "--SetDockType", "true", "--transparent", "false"});
    }
    static void TearDownTestSuite()
    {
        if (desk->program.state() != QProcess::NotRunning) {
            desk->program.kill();
            desk->program.waitForFinished();
        }
        delete desk;
        desk = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(desk->x.ok()) << qPrintable(desk->x.error()); }
    void TearDown() override
    {
        if (!HasFailure())
            return;
        desk->screenshot(QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-failed");
        fprintf(stderr, "--- the program's log, last lines ---\n%s\n", qPrintable(desk->startLog().right(4000)));
    }
};

} // namespace

// The program starts with a fresh profile into the tray host.
TEST_F(Tour, ProgramStartsIntoTheTray)
{
    ASSERT_TRUE(desk->start()) << "the program did not start up to its keyboard hook";
    EXPECT_TRUE(testsupport::waitFor([&] { return !desk->trayIcon().isEmpty(); }, 20000))
        << "no tray icon appeared in the tray host";
    EXPECT_TRUE(QFile::exists(desk->home.path("data/Kestrova/Kestrova.wqx"))) << "no default phrase file";
}

// A double click on the tray icon opens the main window.
TEST_F(Tour, MainWindowOpensFromTheTrayIcon)
{
    ASSERT_TRUE(desk->openMainWindow()) << "the main window did not open from a double click on the tray icon";
    desk->screenshot("main-window");
}

// A folder and a phrase made with the window's keys; the phrase's autotext
// and hotkey bring it into the other program.
TEST_F(Tour, FolderAndPhraseMadeInTheWindowAreUsedElsewhere)
{
    ASSERT_TRUE(desk->openMainWindow());
    // The window opens on the phrase file; Ctrl+O makes a folder in it, Ctrl+N a phrase in that.
    desk->newEntry("ctrl+o", "Tour");
    desk->newEntry("ctrl+n", "Greeting");
    desk->fillPhrasePage("Hello from the tour", "tgr", "ctrl+alt+g");
    desk->screenshot("phrase-page");
    ASSERT_TRUE(desk->closeMainWindow()) << "Escape did not hide the main window";

    ASSERT_TRUE(desk->focusTarget()) << "the other program did not get the focus";
    desk->type("a tgr ");
    EXPECT_TRUE(desk->targetShows("a Hello from the tour ")) << "autotext: " << qPrintable(readFile(desk->out));
    desk->key({"ctrl+alt+g"});
    EXPECT_TRUE(desk->targetShows("a Hello from the tour Hello from the tour"))
        << "hotkey: " << qPrintable(readFile(desk->out));
}

// A second phrase on the same hotkey: the hotkey offers both in a menu at
// the caret, the second chosen by its item key.
TEST_F(Tour, TwoPhrasesOnOneHotkeyOfferAMenu)
{
    ASSERT_TRUE(desk->openMainWindow());
    // The window comes back on the last phrase; the new one goes after it.
    desk->newEntry("ctrl+n", "Farewell");
    desk->fillPhrasePage("Goodbye from the tour", "", "ctrl+alt+g");
    desk->screenshot("second-phrase");
    ASSERT_TRUE(desk->closeMainWindow()) << "Escape did not hide the main window";

    ASSERT_TRUE(desk->focusTarget());
    const QString before = readFile(desk->out);
    const int menus = desk->log().count("ShowPhrasePopup: 2 entries");
    const qsizetype blocks = desk->log().count("CursorPopup: keyboard blocked");
    desk->key({"ctrl+alt+g"});
    ASSERT_TRUE(testsupport::waitFor([&] { return desk->log().count("ShowPhrasePopup: 2 entries") > menus; }))
        << "no menu of two phrases opened";
    ASSERT_TRUE(desk->menuHoldsTheKeyboard(blocks)) << "the menu did not take the keyboard";
    desk->screenshot("cursor-popup");
    desk->key({"KP_2"});
    EXPECT_TRUE(desk->targetShows(before + "Goodbye from the tour")) << qPrintable(readFile(desk->out));
}

// A folder's hotkey offers the folder's phrases in a menu at the caret.
TEST_F(Tour, FolderHotkeyOffersItsPhrases)
{
    ASSERT_TRUE(desk->openMainWindow());
    // Up from the last phrase to the folder; its page takes the hotkey.
    desk->key({"Up", "Up"});
    desk->key({"alt+s"});
    desk->key({"ctrl+alt+f"});
    desk->key({"Tab"});
    ASSERT_TRUE(desk->closeMainWindow()) << "Escape did not hide the main window";

    ASSERT_TRUE(desk->focusTarget());
    const QString before = readFile(desk->out);
    const int menus = desk->log().count("ShowPhrasePopup: 2 entries");
    const qsizetype blocks = desk->log().count("CursorPopup: keyboard blocked");
    desk->key({"ctrl+alt+f"});
    ASSERT_TRUE(testsupport::waitFor([&] { return desk->log().count("ShowPhrasePopup: 2 entries") > menus; }))
        << "the folder's hotkey opened no menu of its two phrases";
    ASSERT_TRUE(desk->menuHoldsTheKeyboard(blocks)) << "the menu did not take the keyboard";
    desk->key({"KP_1"});
    EXPECT_TRUE(desk->targetShows(before + "Hello from the tour")) << qPrintable(readFile(desk->out));
}

// A click on the tray icon opens the phrase menu; the chosen phrase goes
// into the window that had the focus.
TEST_F(Tour, TrayMenuInsertsTheChosenPhrase)
{
    ASSERT_TRUE(desk->focusTarget());
    const QString before = readFile(desk->out);
    const QString icon = desk->trayIcon();
    ASSERT_FALSE(icon.isEmpty()) << "no tray icon";
    const int menus = desk->log().count("ShowTrayPopup:");
    desk->clickTrayIcon(icon);
    ASSERT_TRUE(testsupport::waitFor([&] { return desk->log().count("ShowTrayPopup:") > menus; }))
        << "a click on the tray icon opened no menu";
    // The menu has the focus: the folder "Tour", its submenu, its first phrase.
    ASSERT_TRUE(testsupport::waitFor([&] { return desk->activeId() != desk->target; }));
    desk->key({"Down"});
    desk->key({"Right"});
    desk->screenshot("tray-menu");
    desk->key({"Return"});
    EXPECT_TRUE(desk->targetShows(before + "Hello from the tour")) << qPrintable(readFile(desk->out));
    EXPECT_EQ(desk->activeId(), desk->target) << "the focus did not go back to the other program";
}

// A macro that asks: its input window takes the user's answer, which goes
// into the phrase where the macro stood.
TEST_F(Tour, InputMacroIsAnsweredInItsWindow)
{
    ASSERT_TRUE(desk->openMainWindow());
    desk->newEntry("ctrl+n", "Ask");
    desk->fillPhrasePage("Hi {#input -head Your name -single}!", "", "ctrl+alt+i");
    ASSERT_TRUE(desk->closeMainWindow()) << "Escape did not hide the main window";

    ASSERT_TRUE(desk->focusTarget());
    const QString before = readFile(desk->out);
    desk->key({"ctrl+alt+i"});
    ASSERT_FALSE(desk->waitForActive("^Your name$").isEmpty()) << "the input window did not come to the front";
    desk->screenshot("input-window");
    desk->type("Ann");
    desk->key({"Return"});
    EXPECT_TRUE(desk->targetShows(before + "Hi Ann!")) << qPrintable(readFile(desk->out));
}

// A macro's balloon appears at the tray; a click on it inserts its click
// text into the window the phrase went to.
TEST_F(Tour, MacroBalloonClickInsertsItsText)
{
    ASSERT_TRUE(desk->openMainWindow());
    desk->newEntry("ctrl+n", "Note");
    desk->fillPhrasePage("{#balloon -title Tour note -text Click me -onclick Clicked!}", "", "ctrl+alt+b");
    ASSERT_TRUE(desk->closeMainWindow()) << "Escape did not hide the main window";

    ASSERT_TRUE(desk->focusTarget());
    const QString before = readFile(desk->out);
    const QString icon = desk->trayIcon();
    desk->key({"ctrl+alt+b"});
    ASSERT_TRUE(testsupport::waitFor([&] { return desk->log().contains("Macro balloon: Tour note"); }))
        << "the phrase showed no balloon";
    const QString balloon = desk->balloonWindow(icon);
    ASSERT_FALSE(balloon.isEmpty()) << "no balloon window";
    desk->screenshot("macro-balloon");
    desk->x.run({"xdotool", "mousemove", "--window", balloon, "20", "20", "click", "1"});
    EXPECT_TRUE(desk->targetShows(before + "Clicked!")) << qPrintable(readFile(desk->out));
}

// Text the user copies elsewhere is kept in the clipboard history, which
// the tray menu offers.
TEST_F(Tour, CopiedTextIsOfferedByTheClipboardHistory)
{
    // The user switches the history on in the window: the tree menu's
    // "Clipboard history", just above the file commands (tenth from the end).
    ASSERT_TRUE(desk->openMainWindow());
    const int watches = desk->log().count("Clipboard watch on");
    desk->key({"ctrl+Home"});
    ASSERT_TRUE(desk->contextCommand(10)) << "no context menu";
    ASSERT_TRUE(testsupport::waitFor([&] { return desk->log().count("Clipboard watch on") > watches; }))
        << "the window's switch did not start the clipboard history";
    desk->screenshot("clipboard-history-on");
    ASSERT_TRUE(desk->closeMainWindow());
    ASSERT_TRUE(desk->focusTarget());
    // In the other program (a Tk text field): select everything, copy it,
    // back to the end (which ends the selection). Tk copies its last newline too.
    const QString text = readFile(desk->out);
    desk->key({"ctrl+slash"});
    desk->key({"ctrl+c"});
    desk->key({"ctrl+End"});
    ASSERT_TRUE(testsupport::waitFor([&] { return readFile(desk->clip).trimmed() == text.trimmed(); }))
        << "the other program's copy did not reach the clipboard: " << qPrintable(readFile(desk->clip));
    ASSERT_TRUE(testsupport::waitFor([&] { return desk->log().contains("Clipboard history: entry added"); }))
        << "the copy did not reach the clipboard history";
    const QString icon = desk->trayIcon();
    const int menus = desk->log().count("ShowTrayPopup:");
    desk->clickTrayIcon(icon);
    ASSERT_TRUE(testsupport::waitFor([&] { return desk->log().count("ShowTrayPopup:") > menus; }));
    // The menu has the focus once it is shown (the log comes before it).
    ASSERT_TRUE(testsupport::waitFor([&] { return desk->activeId() != desk->target; }));
    // The history is the menu's first entry, its newest item first.
    desk->key({"Down", "Right", "Return"});
    EXPECT_TRUE(testsupport::waitFor([&] {
        const QString now = readFile(desk->out);
        return now == text + readFile(desk->clip) || now == text + text.trimmed();
    }, 15000)) << qPrintable(readFile(desk->out));
    // Off again, from the history's own menu (it heads the tree now; the
    // switch is its menu's last entry): the steps below expect the phrase
    // files alone in the tree.
    ASSERT_TRUE(desk->openMainWindow());
    desk->key({"ctrl+Home"});
    ASSERT_TRUE(desk->contextCommand(1)) << "no context menu";
    ASSERT_TRUE(testsupport::waitFor([&] { return desk->log().contains("Clipboard watch off"); }))
        << "the switch in the history's menu did not end it";
    ASSERT_TRUE(desk->closeMainWindow());
}

// The tray menu's new-phrase entry makes a phrase of what the user selected
// in the other program, and says so when nothing is selected.
TEST_F(Tour, NewPhraseTakesTheSelection)
{
    ASSERT_TRUE(desk->focusTarget());
    desk->key({"ctrl+End"}); // nothing selected
    const QString icon = desk->trayIcon();
    int menus = desk->log().count("ShowTrayPopup:");
    desk->clickTrayIcon(icon);
    ASSERT_TRUE(testsupport::waitFor([&] { return desk->log().count("ShowTrayPopup:") > menus; }));
    desk->screenshot("tray-menu-new-phrase");
    ASSERT_TRUE(desk->clickMenuBottom());
    ASSERT_TRUE(testsupport::waitFor([&] { return desk->log().contains("New phrase from the selection: 0 characters"); }))
        << "the empty selection was not reported";
    EXPECT_TRUE(desk->visibleWindow("^Kestrova v[0-9.]+").isEmpty()) << "a phrase was made of nothing";
    // The balloon that says so goes by itself (a click on it would start an empty phrase).
    ASSERT_TRUE(testsupport::waitFor([&] {
        QByteArray ids;
        desk->x.run({"xdotool", "search", "--onlyvisible", "--class", "kestrova"}, &ids);
        return ids.trimmed().split('\n').size() <= 1;
    }, 10000)) << "the balloon stayed";

    ASSERT_TRUE(desk->focusTarget());
    const QString text = readFile(desk->out).trimmed();
    desk->key({"ctrl+slash"}); // select everything
    menus = desk->log().count("ShowTrayPopup:");
    desk->clickTrayIcon(icon);
    ASSERT_TRUE(testsupport::waitFor([&] { return desk->log().count("ShowTrayPopup:") > menus; }));
    ASSERT_TRUE(desk->clickMenuBottom());
    // Tk copies what is selected, its last line end too.
    static const QRegularExpression taken(QStringLiteral("New phrase from the selection: ([0-9]+) characters"));
    ASSERT_TRUE(testsupport::waitFor([&] {
        auto m = taken.globalMatch(desk->log());
        int last = 0;
        while (m.hasNext())
            last = m.next().captured(1).toInt();
        return last >= text.size();
    })) << "the selection was not taken";
    const QString window = desk->waitForActive("^Kestrova v[0-9.]+");
    ASSERT_FALSE(window.isEmpty()) << "the new phrase was not opened";
    desk->screenshot("new-phrase-from-selection");
    // The guide's bubble does not always stay (it goes when the program
    // loses the focus); while it is up it takes the first Escape.
    ASSERT_TRUE(desk->closeMainWindow());
    ASSERT_TRUE(desk->focusTarget());
    desk->key({"ctrl+End"}); // the selection ends
}

// A hotkey that takes a key every program needs (Ctrl+A) is questioned when
// the field is left; No, the default, clears it, so Ctrl+A stays select-all.
TEST_F(Tour, HotkeyOtherProgramsNeedIsQuestioned)
{
    ASSERT_TRUE(desk->openMainWindow());
    desk->newEntry("ctrl+n", "Select all");
    desk->fillPhrasePage("Taken over", "", "ctrl+a");
    ASSERT_FALSE(desk->waitForActive("^Question$").isEmpty()) << "no question about the hotkey";
    desk->screenshot("bad-hotkey-question");
    desk->key({"Return"});
    ASSERT_TRUE(testsupport::waitFor([&] { return desk->visibleWindow("^Question$").isEmpty(); }));
    ASSERT_TRUE(desk->closeMainWindow()) << "Escape did not hide the main window";

    ASSERT_TRUE(desk->focusTarget());
    const QString before = readFile(desk->out);
    desk->key({"ctrl+a"}); // the text field's own use of the key (Tk: line start)
    desk->type("x");
    EXPECT_TRUE(testsupport::waitFor([&] { return readFile(desk->out).size() == before.size() + 1; }))
        << qPrintable(readFile(desk->out));
    EXPECT_FALSE(readFile(desk->out).contains("Taken over")) << "the hotkey was kept";
    desk->key({"ctrl+End"});
}

// An AutoHotkey script handed to the running program (-import=) becomes
// phrases; its hotstring works as an autotext.
TEST_F(Tour, ImportedAutoHotkeyHotstringWorks)
{
    const QString script =
        QFileInfo(qEnvironmentVariable("KESTROVA_SOURCE_DIR") + "/tests/fixtures/import/hotstrings.ahk").canonicalFilePath();
    QProcess second;
    second.setProcessEnvironment(desk->env);
    second.start(programPath(), {"-import=" + script});
    ASSERT_TRUE(second.waitForFinished(40000));
    ASSERT_TRUE(testsupport::waitFor([&] { return desk->log().contains("Import request: " + script); }))
        << "the running program did not take the import";
    EXPECT_FALSE(desk->log().contains("Import failed"));
    // The import asks whether phrases the user already has are to go: No.
    ASSERT_FALSE(desk->waitForActive("^Question$").isEmpty()) << "no question after the import";
    desk->key({"alt+n"});
    ASSERT_TRUE(testsupport::waitFor([&] { return desk->visibleWindow("^Question$").isEmpty(); }));

    ASSERT_TRUE(desk->focusTarget());
    const QString before = readFile(desk->out);
    // The script also holds ":*?:x::y", so later steps type no "x".
    desk->type(" btw ");
    EXPECT_TRUE(desk->targetShows(before + " by the way ")) << qPrintable(readFile(desk->out));
}

// A file imported from outside while the window is hidden is told by a
// balloon; a click on it opens the window on the imported folder.
TEST_F(Tour, ImportBalloonLeadsToTheImportedFolder)
{
    ASSERT_TRUE(desk->home.write("balloon.ahk", "::kqb::Balloon import\n"));
    const QString script = desk->home.path("balloon.ahk");
    const QString icon = desk->trayIcon();
    const int landings = desk->log().count("Import landed in: ");
    QProcess second;
    second.setProcessEnvironment(desk->env);
    second.start(programPath(), {"-import=" + script});
    ASSERT_TRUE(second.waitForFinished(40000));
    // The user has other phrases: the import asks about duplicates first. No.
    ASSERT_FALSE(desk->waitForActive("^Question$").isEmpty()) << "no question after the import";
    desk->key({"alt+n"});
    ASSERT_TRUE(testsupport::waitFor([&] { return desk->visibleWindow("^Question$").isEmpty(); }));
    ASSERT_TRUE(testsupport::waitFor([&] { return desk->log().count("Import landed in: ") > landings; }))
        << "the running program did not import the file";
    const QString log = desk->log();
    const qsizetype at = log.lastIndexOf("Import landed in: ") + qsizetype(strlen("Import landed in: "));
    const QString folder = log.mid(at, log.indexOf('\n', at) - at).trimmed();
    ASSERT_FALSE(folder.isEmpty());
    const QString balloon = desk->balloonWindow(icon, 10000);
    ASSERT_FALSE(balloon.isEmpty()) << "no balloon after the import";
    desk->screenshot("import-balloon");
    desk->x.run({"xdotool", "mousemove", "--window", balloon, "20", "20", "click", "1"});
    EXPECT_TRUE(testsupport::waitFor([&] { return !desk->visibleWindow("^Kestrova v[0-9.]+").isEmpty(); }))
        << "the click did not open the window";
    EXPECT_TRUE(testsupport::waitFor([&] { return desk->log().contains("Window opened on: " + folder); }))
        << "the window did not open on " << qPrintable(folder);
    // A bubble beside the folder says the phrases are there; as a help
    // bubble it holds the focus (leaving it closes it), and Escape closes it.
    EXPECT_TRUE(testsupport::waitFor([&] {
        const QString active = desk->activeId();
        QByteArray name;
        desk->x.run({"xdotool", "getwindowname", active}, &name);
        return !active.isEmpty() && active != desk->target && !name.startsWith("Kestrova v")
               && !desk->visibleWindow("^Kestrova v[0-9.]+").isEmpty();
    })) << "no bubble beside the imported folder";
    desk->screenshot("import-balloon-clicked");
    desk->key({"Escape"});
    ASSERT_FALSE(desk->waitForActive("^Kestrova v[0-9.]+").isEmpty()) << "the window did not get the focus back";
    ASSERT_TRUE(desk->closeMainWindow());
}

// A script whose hotstring runs code: the import leaves it out and says
// so, in a notice that holds nothing up; typing its abbreviation types
// nothing of its code, and the script's text hotstring works.
TEST_F(Tour, ImportNamesTheHotstringsItLeftOut)
{
    ASSERT_TRUE(desk->home.write("code.ahk", "::kqt::Typed text\n:X:kqm::MsgBox hello\n::kqy::\n{\nFormatTime, Now,, yyyy\nSend %Now%\n}\n"));
    const QString script = desk->home.path("code.ahk");
    QProcess second;
    second.setProcessEnvironment(desk->env);
    second.start(programPath(), {"-import=" + script});
    ASSERT_TRUE(second.waitForFinished(40000));
    // With other phrases loaded the import first asks about duplicates: No.
    bool answered = false;
    ASSERT_TRUE(testsupport::waitFor([&] {
        const QString question = desk->visibleWindow("^Question$");
        if (!answered && !question.isEmpty() && desk->activeId() == question) {
            desk->key({"alt+n"});
            answered = true;
        }
        return !desk->visibleWindow("^What the import left out$").isEmpty();
    }, 40000)) << "no notice of what the import left out";
    EXPECT_TRUE(desk->log().contains("Import left out: 2, not carried over: 0"));
    EXPECT_TRUE(desk->log().contains("Import left out: :X:kqm::"));
    EXPECT_TRUE(desk->log().contains("Import left out: ::kqy::"));
    ASSERT_FALSE(desk->waitForActive("^What the import left out$").isEmpty());
    desk->screenshot("import-left-out");
    desk->key({"Return"});
    ASSERT_TRUE(testsupport::waitFor([&] { return desk->visibleWindow("^What the import left out$").isEmpty(); }));

    ASSERT_TRUE(desk->focusTarget());
    const QString before = readFile(desk->out);
    desk->type(" kqt ");
    ASSERT_TRUE(desk->targetShows(before + " Typed text ")) << qPrintable(readFile(desk->out));
    desk->type("kqm kqy ");
    EXPECT_TRUE(desk->targetShows(before + " Typed text kqm kqy ")) << qPrintable(readFile(desk->out));
}

// Export of a folder (Ctrl+E on it) to a phrase file the user names.
TEST_F(Tour, FolderExportedToAFile)
{
    ASSERT_TRUE(desk->openMainWindow());
    // From the phrase file (Ctrl+Home) one down to the folder "Tour".
    desk->key({"ctrl+Home", "Down"});
    desk->key({"ctrl+e"});
    ASSERT_FALSE(desk->waitForActive("Export").isEmpty()) << "no file dialog for the export";
    const QString file = desk->home.path("Tour export.wqx");
    desk->key({"ctrl+a"});
    desk->type(file);
    desk->key({"Return"});
    EXPECT_TRUE(testsupport::waitFor([&] { return QFileInfo(file).size() > 0; })) << "no export file";
    ASSERT_FALSE(desk->waitForActive("^Kestrova v[0-9.]+").isEmpty());
    ASSERT_TRUE(desk->closeMainWindow());
}

// A phrase file the user was given, added as a second phrase file ("Add
// phrase file..." in the tree's context menu); its phrase works at once.
TEST_F(Tour, AddedPhraseFileGivesItsPhrases)
{
    const QString file = desk->home.path("given.wqx");
    {
        PhraseRoot main("someone", "", "");
        auto* f = static_cast<PhraseFile*>(main.Add(NodeType::File, "Given", QString(), false));
        f->SetLocationText(0, file);
        auto* p = static_cast<Phrase*>(f->Add(NodeType::Phrase, "Elsewhere", QString(), true));
        p->SetData("From the second file", {}, {}, nullptr, nullptr, {}, {}, {});
        p->SetAutotext("sfz");
        f->SetModified(true);
        ASSERT_TRUE(f->AcceptChanges(false, false));
    }
    ASSERT_TRUE(desk->openMainWindow());
    // The context menu's file commands, counted from its end: Sharing, Place
    // on Desktop, Password protection..., Save as..., Reload, Open from
    // Dropbox..., Open URL..., Open local file..., Add phrase file...
    desk->key({"ctrl+Home"});
    ASSERT_TRUE(desk->contextCommand(9)) << "no context menu";
    ASSERT_FALSE(desk->waitForActive("^Open phrase file$").isEmpty()) << "no file dialog to add a phrase file";
    desk->type(file);
    desk->key({"Return"});
    ASSERT_FALSE(desk->waitForActive("^Kestrova v[0-9.]+").isEmpty()) << "the file dialog did not close";
    ASSERT_TRUE(testsupport::waitFor([&] { return desk->log().contains("Loading Local file: " + file); }))
        << "the added file was not loaded";
    desk->screenshot("second-file");
    ASSERT_TRUE(desk->closeMainWindow()) << "Escape did not hide the main window";

    ASSERT_TRUE(desk->focusTarget());
    const QString before = readFile(desk->out);
    desk->type(" sfz ");
    EXPECT_TRUE(desk->targetShows(before + " From the second file ")) << qPrintable(readFile(desk->out));
}

// After a restart the added phrase file is loaded again and its phrase works.
TEST_F(Tour, AddedPhraseFileIsThereAfterARestart)
{
    ASSERT_TRUE(desk->stop()) << "the program did not end on -shutdown";
    ASSERT_TRUE(desk->start()) << "the program did not start again";
    ASSERT_TRUE(desk->focusTarget());
    const QString before = readFile(desk->out);
    desk->type(" sfz ");
    EXPECT_TRUE(desk->targetShows(before + " From the second file ")) << qPrintable(readFile(desk->out));
}

// A password set on the phrase file with "Check password on program start"
// (on by default) is asked for at the next start.
TEST_F(Tour, PasswordProtectedFileAsksAtStart)
{
    ASSERT_TRUE(desk->openMainWindow());
    // "Password protection...", third from the context menu's end, on the default file.
    desk->key({"ctrl+Home"});
    ASSERT_TRUE(desk->contextCommand(3)) << "no context menu";
    ASSERT_FALSE(desk->waitForActive("^Set/Change Password$").isEmpty()) << "no password dialog";
    desk->type("tour-secret");
    desk->key({"Tab"});
    desk->type("tour-secret");
    desk->key({"Return"});
    ASSERT_FALSE(desk->waitForActive("^Information$").isEmpty()) << "the password was not confirmed as set";
    desk->key({"Return"});
    ASSERT_FALSE(desk->waitForActive("^Kestrova v[0-9.]+").isEmpty()) << "the password dialog did not close";
    ASSERT_TRUE(desk->closeMainWindow());
    ASSERT_TRUE(desk->stop()) << "the program did not end on -shutdown";

    desk->program.start(programPath(), {"-debug"});
    ASSERT_TRUE(desk->program.waitForStarted(10000));
    ASSERT_FALSE(desk->waitForActive("^Password$", 30000).isEmpty()) << "no password asked at start";
    desk->type("tour-secret");
    desk->key({"Return"});
    ASSERT_TRUE(testsupport::waitFor([&] { return desk->startLog().contains("Start-up complete"); }, 30000));
    ASSERT_TRUE(desk->focusTarget());
    const QString before = readFile(desk->out);
    desk->type(" tgr ");
    EXPECT_TRUE(desk->targetShows(before + " Hello from the tour ")) << qPrintable(readFile(desk->out));
}
