// Macros that ask the user and wait, end to end: the input window answered
// by typing into it, a wait for a window that appears later, and Esc during
// a wait that cancels the insertion and leaves later hotkeys working.
#include "store/FileNode.h"
#include "store/PhraseRoot.h"
#include "store/Phrase.h"
#include "tests/e2e/ProgramOnDesktop.h"

namespace {

class MacroWindowsOnDesktop : public ProgramOnDesktop {
protected:
    // Phrases on Ctrl+Alt+<letter>; starts the program and the target.
    void start(const QList<QPair<char, QString>>& phrases)
    {
        {
            QDir().mkpath(home.path("data/Kestrova"));
            PhraseRoot main("tester", "", "");
            auto* f = static_cast<PhraseFile*>(main.Add(NodeType::File, "Kestrova", QString(), false));
            f->SetLocationText(0, home.path("data/Kestrova/Kestrova.wqx"));
            for (const auto& [key, text] : phrases) {
                auto* p = static_cast<Phrase*>(f->Add(NodeType::Phrase, QString(QChar(key)), QString(), true));
                p->SetData(text, {}, {}, nullptr, nullptr, {}, {}, {});
                p->SetHotkey(0x400 | 0x800 | key);
            }
            f->SetModified(true);
            ASSERT_TRUE(f->AcceptChanges(false, false));
        }
        ASSERT_TRUE(startProgram()) << qPrintable(debugLog());
        ASSERT_TRUE(home.write("target.py", kTarget));
        out = home.path("text.txt");
        x.spawn({"python3", home.path("target.py"), out, home.path("clip.txt")});
        ASSERT_TRUE(testsupport::waitFor([&] { return readFile(home.path("clip.txt")) == "the user's own clipboard"; }, 20000));
    }
    QString windowNamed(const QString& name)
    {
        QByteArray id;
        x.run({"xdotool", "search", "--name", name}, &id);
        return QString::fromUtf8(id).split('\n', Qt::SkipEmptyParts).value(0);
    }
    QString out;
};

} // namespace

TEST_F(MacroWindowsOnDesktop, InputWindowAnsweredByTheUser)
{
    ASSERT_NO_FATAL_FAILURE(start({{'I', "Hi {#input -head Your name -single}!"}}));
    type("> ");
    ASSERT_TRUE(testsupport::waitFor([&] { return readFile(out) == "> "; }));
    x.key({"ctrl+alt+i"});
    QString win;
    ASSERT_TRUE(testsupport::waitFor([&] { return !(win = windowNamed("^Your name$")).isEmpty(); }, 15000))
        << qPrintable(debugLog().right(3000));
    ASSERT_TRUE(testsupport::waitFor([&] {
        QByteArray active;
        x.run({"xdotool", "getactivewindow"}, &active);
        return QString::fromUtf8(active).trimmed() == win;
    }, 10000));
    x.screenshot("input-window");
    x.type("Ann");
    x.key({"Return"});
    EXPECT_TRUE(testsupport::waitFor([&] { return readFile(out) == "> Hi Ann!"; }, 15000)) << qPrintable(readFile(out));
}

// A window the phrase waits on is ended by its own answer: the Escape that
// closes a menu, a drop-down list, an open year field or a drop-down's inline
// completion inside it leaves the window with what was typed there, and OK
// then inserts the whole phrase; the buttons of a message box and of the file
// choice answer as they say. Escape on the window itself stops the phrase.
TEST_F(MacroWindowsOnDesktop, EscapeThatClosesAMenuOfTheWindowStopsNothing)
{
    ASSERT_NO_FATAL_FAILURE(start({{'I', "<{#input -head Row input -single}>"},
                                   {'F', "[{#form -text Row form}{#formeditbox -text Name}]"},
                                   {'D', "({#form -text Row list}{#formcombobox -text Size -items S|M|L -def M})"},
                                   {'W', "({#form -text Row word}{#formcombobox -text Size -items Small|Medium|Large})"},
                                   {'C', "/{#calendar -head Row calendar}/"},
                                   {'Y', "/{#calendar -head Row year}/"},
                                   {'B', "AA{#msgbox -head Row box -text Go on? -ok ok1}BB"},
                                   {'O', "<{#opendlg -title Row file}>"},
                                   {'E', "!{#input -head Row escape -single}?"}}));
    // How the part inside the window opens: keys, a click on the calendar's
    // month, the year field opened by a click and its context menu, or none
    // (the completion shows as the user types).
    enum class Opens { Keys, MonthList, YearFieldMenu, Nothing };
    struct Row {
        const char* name;
        const char* hotkey;
        const char* title;
        const char* typed;           // typed into the window first
        Opens opens;
        QStringList keys;            // keys that open the menu or list
        QStringList afterMenu;       // pressed once the menu has gone
        QStringList confirm;         // none: a click on the button in the bottom right corner
        QString expected;            // what the field holds after the row; a date: empty
    };
    const Row rows[] = {
        {"the input field's context menu", "ctrl+alt+i", "^Row input$", "typed", Opens::Keys, {"Menu"}, {}, {"Return"}, "<typed>"},
        {"a form field's context menu", "ctrl+alt+f", "^Row form$", "name", Opens::Keys, {"Menu"}, {}, {"ctrl+Return"}, "[name]"},
        {"a form's drop-down list", "ctrl+alt+d", "^Row list$", "", Opens::Keys, {"alt+Down"}, {}, {"ctrl+Return"}, "(M)"},
        {"a drop-down's inline completion", "ctrl+alt+w", "^Row word$", "Me", Opens::Nothing, {}, {}, {"ctrl+Return"}, "(Me)"},
        {"the calendar's month list", "ctrl+alt+c", "^Row calendar$", "", Opens::MonthList, {}, {}, {"Return"}, ""},
        {"the year field after its menu", "ctrl+alt+y", "^Row year$", "", Opens::YearFieldMenu, {}, {"Escape"}, {"Return"}, ""},
        {"the message box's button", "ctrl+alt+b", "^Row box$", "", Opens::Nothing, {}, {}, {"Return"}, "AABB"},
        {"the file choice's Cancel", "ctrl+alt+o", "^Row file$", "", Opens::Nothing, {}, {}, {}, "<>"},
    };
    QString expected;
    int finished = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        x.key({row.hotkey});
        QString win;
        ASSERT_TRUE(testsupport::waitFor([&] { return !(win = windowNamed(row.title)).isEmpty(); }, 15000))
            << qPrintable(debugLog().right(3000));
        ASSERT_TRUE(focus(win));
        if (*row.typed)
            x.type(row.typed);
        const QStringList withWindow = shownWindowIds();
        if (row.opens == Opens::MonthList || row.opens == Opens::YearFieldMenu) {
            // The month's name sits left of the middle of the calendar's
            // navigation bar, at its top, the year right of it.
            const QRect g = x.settledGeometry(win);
            ASSERT_FALSE(g.isNull());
            const int at = row.opens == Opens::MonthList ? g.width() / 2 - 25 : g.width() / 2 + 30;
            if (row.opens == Opens::YearFieldMenu)
                ASSERT_TRUE(x.click(win, at, 20));
            ASSERT_TRUE(testsupport::waitFor([&] {
                x.click(win, at, 20, 1, row.opens == Opens::MonthList ? 1 : 3);
                return testsupport::waitFor([&] { return newWindowAmong(withWindow, shownWindowIds()); }, 2000);
            }, 15000));
        } else if (row.opens == Opens::Keys) {
            ASSERT_TRUE(keysThenNewWindow(row.keys));
        }
        x.screenshot(QStringLiteral("menu-in-macro-window-%1").arg(row.hotkey));
        if (row.opens != Opens::Nothing || *row.typed) {
            x.key({"Escape"});
            ASSERT_TRUE(testsupport::waitFor([&] { return !newWindowAmong(withWindow, shownWindowIds()); }));
            ASSERT_FALSE(windowNamed(row.title).isEmpty()) << "the window went with the menu";
        }
        if (!row.afterMenu.isEmpty()) {
            ASSERT_TRUE(focus(win));
            x.key(row.afterMenu);
            // The window has taken the keys when it answers the next ones.
            ASSERT_TRUE(focus(win));
            ASSERT_FALSE(windowNamed(row.title).isEmpty()) << "the window went with its part";
            x.screenshot(QStringLiteral("after-menu-in-macro-window-%1").arg(row.hotkey));
        }
        ASSERT_TRUE(focus(win));
        if (row.confirm.isEmpty()) {
            // The file choice's Cancel sits in its bottom right corner.
            const QRect g = x.settledGeometry(win);
            ASSERT_FALSE(g.isNull());
            ASSERT_TRUE(x.click(win, g.width() - 50, g.height() - 22));
        } else {
            x.key(row.confirm);
        }
        ASSERT_TRUE(testsupport::waitFor([&] { return debugLog().count("Paste finished in") > finished; }, 15000));
        ++finished;
        if (row.expected.isEmpty()) {
            // The day chosen is today, in the date format the calendar gives.
            EXPECT_TRUE(testsupport::waitFor([&] {
                const QString now = readFile(out);
                return now.startsWith(expected + "/") && now.endsWith("/") && now.size() > expected.size() + 2;
            })) << qPrintable(readFile(out));
            expected = readFile(out);
        } else {
            expected += row.expected;
            EXPECT_TRUE(testsupport::waitFor([&] { return readFile(out) == expected; })) << qPrintable(readFile(out));
        }
    }
    // Escape on the window itself: the input window, the message box (its
    // single button is no answer to it), the file choice.
    const std::tuple<const char*, const char*, QString> stops[] = {
        {"ctrl+alt+e", "^Row escape$", "!"}, {"ctrl+alt+b", "^Row box$", "AA"}, {"ctrl+alt+o", "^Row file$", "<"}};
    for (const auto& stop : stops) {
        const char* hotkey = std::get<0>(stop);
        const char* title = std::get<1>(stop);
        const QString before = std::get<2>(stop);
        SCOPED_TRACE(title);
        x.key({hotkey});
        QString win;
        ASSERT_TRUE(testsupport::waitFor([&] { return !(win = windowNamed(title)).isEmpty(); }, 15000));
        ASSERT_TRUE(focus(win));
        x.key({"Escape"});
        ASSERT_TRUE(testsupport::waitFor([&] { return debugLog().count("Paste finished in") > finished; }, 15000));
        ++finished;
        // What came before the window may have gone in; nothing after it.
        const QString now = readFile(out);
        EXPECT_TRUE(now == expected || now == expected + before) << qPrintable(now);
        expected = now;
    }
    if (HasFailure())
        fprintf(stderr, "%s\n", qPrintable(debugLog().right(6000)));
}

TEST_F(MacroWindowsOnDesktop, WaitForAWindowAndEscCancelsAWait)
{
    ASSERT_NO_FATAL_FAILURE(start({{'W', "A{#waitfor -window Marker*}{#focus kestrova-target}B"},
                                   {'E', "C{#waitfor -chars neverever}D"},
                                   {'K', "K"}}));
    x.key({"ctrl+alt+w"});
    ASSERT_TRUE(testsupport::waitFor([&] { return readFile(out) == "A"; }, 15000)) << qPrintable(readFile(out));
    ASSERT_TRUE(home.write("marker.py", "import tkinter\nr = tkinter.Tk()\nr.title('Marker window')\nr.mainloop()\n"));
    x.spawn({"python3", home.path("marker.py")});
    EXPECT_TRUE(testsupport::waitFor([&] { return readFile(out) == "AB"; }, 15000)) << qPrintable(readFile(out));
    ASSERT_TRUE(testsupport::waitFor([&] { return debugLog().count("Paste finished in") >= 1; }));

    x.key({"ctrl+alt+e"});
    ASSERT_TRUE(testsupport::waitFor([&] { return readFile(out) == "ABC"; }, 15000)) << qPrintable(readFile(out));
    x.key({"Escape"});
    ASSERT_TRUE(testsupport::waitFor([&] { return debugLog().count("Paste finished in") >= 2; }, 10000))
        << qPrintable(debugLog().right(3000));
    x.key({"ctrl+alt+k"});
    EXPECT_TRUE(testsupport::waitFor([&] { return readFile(out) == "ABCK"; }, 15000)) << qPrintable(readFile(out));
    if (HasFailure())
        fprintf(stderr, "%s\n", qPrintable(debugLog().right(6000)));
}

// A formatted file a phrase inserts goes in through the clipboard: a program
// that takes only plain text gets its words, and the user's clipboard is
// given back once the program has taken the paste.
TEST_F(MacroWindowsOnDesktop, AFormattedFileReachesAPlainFieldAndTheClipboardComesBack)
{
    ASSERT_TRUE(home.write("small.rtf", "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 Rich \\b words\\b0  here}"));
    ASSERT_TRUE(home.write("small.html", "<html><body><p>Web <b>words</b> here</p></body></html>"));
    ASSERT_NO_FATAL_FAILURE(start({{'R', "SR-{#insertfile " + home.path("small.rtf") + "}-END"},
                                   {'H', "SH-{#htmlfile " + home.path("small.html") + "}-END"}}));
    QString expected;
    int finished = 0;
    for (const auto& row : {std::pair{"ctrl+alt+r", "Rich words here"}, std::pair{"ctrl+alt+h", "Web words here"}}) {
        const char* hotkey = row.first;
        const char* words = row.second;
        SCOPED_TRACE(hotkey);
        x.key({hotkey});
        ASSERT_TRUE(testsupport::waitFor([&] { return debugLog().count("Paste finished in") > finished; }, 15000));
        ++finished;
        const QString prefix = expected + (hotkey[9] == 'r' ? "SR-" : "SH-");
        EXPECT_TRUE(testsupport::waitFor([&] {
            const QString now = readFile(out);
            return now.startsWith(prefix) && now.endsWith("-END") && now.contains(words);
        })) << qPrintable(readFile(out));
        expected = readFile(out);
        QByteArray clipboard;
        EXPECT_TRUE(testsupport::waitFor([&] {
            clipboard.clear();
            x.run({"xclip", "-o", "-selection", "clipboard"}, &clipboard);
            return clipboard == "the user's own clipboard";
        }, 5000)) << clipboard.constData();
    }
    if (HasFailure())
        fprintf(stderr, "%s\n", qPrintable(debugLog().right(6000)));
}

namespace {

// The main window's phrase page, used by keyboard as a person does it.
class MacroMenuOnDesktop : public ProgramOnDesktop {};

} // namespace

// A command chosen from the phrase editor's macro menu opens its dialog; what
// the dialog composes goes into the phrase, and the phrase then writes the
// command's result.
TEST_F(MacroMenuOnDesktop, CommandChosenFromThePhraseMenuGoesIntoThePhrase)
{
    ASSERT_TRUE(writePhrases([](PhraseFile*) {}));
    ASSERT_TRUE(startProgram()) << qPrintable(debugLog());
    const QString window = openMainWindow();
    ASSERT_FALSE(window.isEmpty());
    const QStringList base = shownWindowIds();

    press(window, {"ctrl+n"});
    type("Shout\n");
    x.key({"alt+d", "Tab"});
    type("Hi ");
    // The editor's menu; Insert Macro, its fifth group (Text), its ninth
    // command (Upper case).
    ASSERT_TRUE(keysThenNewWindow({"Menu"}));
    ASSERT_TRUE(keysThenNewWindow({"Down", "Right"}));
    ASSERT_TRUE(keysThenNewWindow({"Down", "Down", "Down", "Down", "Right"}));
    x.key({"Down", "Down", "Down", "Down", "Down", "Down", "Down", "Down", "Return"});
    QByteArray dialog;
    ASSERT_TRUE(testsupport::waitFor([&] {
        dialog.clear();
        return x.run({"xdotool", "search", "--onlyvisible", "--name", "^Upper case$"}, &dialog) == 0
               && !dialog.trimmed().isEmpty();
    }, 15000)) << qPrintable(debugLog().right(3000));
    // Typing starts in the text field; then OK.
    type("hello");
    x.key({"Tab", "Return"});
    ASSERT_TRUE(testsupport::waitFor([&] { return !newWindowAmong(base, shownWindowIds()); }, 10000));
    x.key({"alt+a"});
    type("shh");
    ASSERT_TRUE(closeMainWindowWithEscape());

    ASSERT_TRUE(startTarget());
    type("x shh ");
    EXPECT_TRUE(testsupport::waitFor([&] { return readFile(out) == QStringLiteral("x Hi HELLO "); }, 20000))
        << qPrintable(readFile(out));
    if (HasFailure())
        fprintf(stderr, "%s\n", qPrintable(debugLog().right(6000)));
}
