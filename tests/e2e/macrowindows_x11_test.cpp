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
// closes a menu or a drop-down list inside it leaves the window with what
// was typed there, and OK then inserts the whole phrase. Escape on the
// window itself stops the phrase.
TEST_F(MacroWindowsOnDesktop, EscapeThatClosesAMenuOfTheWindowStopsNothing)
{
    ASSERT_NO_FATAL_FAILURE(start({{'I', "<{#input -head Row input -single}>"},
                                   {'F', "[{#form -text Row form}{#formeditbox -text Name}]"},
                                   {'D', "({#form -text Row list}{#formcombobox -text Size -items S|M|L -def M})"},
                                   {'C', "/{#calendar -head Row calendar}/"},
                                   {'E', "!{#input -head Row escape -single}?"}}));
    struct Row {
        const char* name;
        const char* hotkey;
        const char* title;
        const char* typed;           // typed into the window first
        QStringList opensMenu;       // keys that open the menu or list
        bool monthButton;            // the calendar's month list, opened by a click
        QStringList confirm;
        QString expected;            // what the field holds after the row
    };
    const Row rows[] = {
        {"the input field's context menu", "ctrl+alt+i", "^Row input$", "typed", {"Menu"}, false, {"Return"}, "<typed>"},
        {"a form field's context menu", "ctrl+alt+f", "^Row form$", "name", {"Menu"}, false, {"ctrl+Return"}, "[name]"},
        {"a form's drop-down list", "ctrl+alt+d", "^Row list$", "", {"alt+Down"}, false, {"ctrl+Return"}, "(M)"},
        {"the calendar's month list", "ctrl+alt+c", "^Row calendar$", "", {}, true, {"Return"}, ""},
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
        if (row.monthButton) {
            // The month's name sits left of the middle of the calendar's
            // navigation bar, at its top.
            const QRect g = x.settledGeometry(win);
            ASSERT_FALSE(g.isNull());
            ASSERT_TRUE(testsupport::waitFor([&] {
                x.click(win, g.width() / 2 - 25, 20);
                return testsupport::waitFor([&] { return newWindowAmong(withWindow, shownWindowIds()); }, 2000);
            }, 15000));
        } else {
            ASSERT_TRUE(keysThenNewWindow(row.opensMenu));
        }
        x.screenshot(QStringLiteral("menu-in-macro-window-%1").arg(row.hotkey));
        x.key({"Escape"});
        ASSERT_TRUE(testsupport::waitFor([&] { return !newWindowAmong(withWindow, shownWindowIds()); }));
        ASSERT_FALSE(windowNamed(row.title).isEmpty()) << "the window went with the menu";
        ASSERT_TRUE(focus(win));
        x.key(row.confirm);
        ASSERT_TRUE(testsupport::waitFor([&] { return debugLog().count("Paste finished in") > finished; }, 15000));
        ++finished;
        if (row.monthButton) {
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
    {
        SCOPED_TRACE("Escape on the window itself");
        x.key({"ctrl+alt+e"});
        QString win;
        ASSERT_TRUE(testsupport::waitFor([&] { return !(win = windowNamed("^Row escape$")).isEmpty(); }, 15000));
        ASSERT_TRUE(focus(win));
        x.type("lost");
        x.key({"Escape"});
        ASSERT_TRUE(testsupport::waitFor([&] { return debugLog().count("Paste finished in") > finished; }, 15000));
        // What came before the window may have gone in; nothing after it.
        const QString now = readFile(out);
        EXPECT_TRUE(now == expected || now == expected + "!") << qPrintable(now);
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
    for (const auto& [hotkey, words] : {std::pair{"ctrl+alt+r", "Rich words here"}, std::pair{"ctrl+alt+h", "Web words here"}}) {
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
