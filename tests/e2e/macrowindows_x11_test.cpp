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
