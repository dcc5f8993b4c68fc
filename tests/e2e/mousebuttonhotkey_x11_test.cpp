// A phrase on a mouse button with a modifier: the click is the program's
// alone. Ctrl+middle-click inserts the phrase and the other program never
// pastes the primary selection, as its own middle-click does. A click the
// program makes itself passes its own button hotkey.
#include "store/FileNode.h"
#include "store/Phrase.h"
#include "tests/e2e/ProgramOnDesktop.h"

namespace {


// Owns the primary selection from a window that never shows.
const char* const kPrimaryOwner = R"(import tkinter as tk
root = tk.Tk(); root.withdraw()
text = "PRIMARY-TEXT"
root.selection_handle(lambda offset, length: text[int(offset):int(offset) + int(length)])
root.selection_own()
root.after(200, lambda: open(__file__ + ".owned", "w").close())
root.mainloop()
)";

class MouseButtonHotkey : public ProgramOnDesktop {
protected:
    // The program and the other program started, another one owning the
    // primary selection (which a middle click there pastes), and the
    // pointer over the other program.
    void startWithPrimaryOwner()
    {
        ASSERT_TRUE(startProgram()) << qPrintable(debugLog());
        ASSERT_TRUE(startTarget());
        ASSERT_TRUE(home.write("primary.py", kPrimaryOwner));
        x.spawn({"python3", home.path("primary.py")});
        ASSERT_TRUE(testsupport::waitFor([&] { return QFile::exists(home.path("primary.py.owned")); }, 20000));
        x.run({"xdotool", "search", "--name", "kestrova-target", "mousemove", "--window", "%1", "30", "30"});
    }
};

} // namespace

TEST_F(MouseButtonHotkey, CtrlMiddleClickInsertsThePhraseAndPastesNoSelection)
{
    ASSERT_TRUE(writePhrases([](PhraseFile* f) {
        auto* p = static_cast<Phrase*>(f->Add(NodeType::Phrase, "Click", QString(), true));
        p->SetData("by a middle click", {}, {}, nullptr, nullptr, {}, {}, {});
        p->SetHotkey(0x400 | 4); // Ctrl+Middle Mouse Button
    }));
    ASSERT_NO_FATAL_FAILURE(startWithPrimaryOwner());
    // The middle button alone is the other program's: it pastes the selection.
    x.run({"xdotool", "click", "2"});
    ASSERT_TRUE(testsupport::waitFor([&] { return readFile(out).contains("PRIMARY-TEXT"); }))
        << qPrintable(readFile(out));

    x.run({"xdotool", "keydown", "ctrl", "click", "2", "keyup", "ctrl"});
    EXPECT_TRUE(testsupport::waitFor([&] { return readFile(out).contains("by a middle click"); }))
        << qPrintable(readFile(out) + "\n" + debugLog().right(4000));
    ASSERT_TRUE(testsupport::waitFor([&] { return debugLog().contains("Paste finished in"); }));
    // The target has shown what it got by now: one paste, the user's own.
    type("!");
    ASSERT_TRUE(testsupport::waitFor([&] { return readFile(out).contains("!"); }));
    EXPECT_EQ(readFile(out).count("PRIMARY-TEXT"), 1) << qPrintable(readFile(out));
}

// A phrase clicks the middle button that another phrase holds as its hotkey:
// the click reaches the other program (which pastes the primary selection)
// and fires no hotkey; the user's own middle click still does.
TEST_F(MouseButtonHotkey, OwnClickPassesTheButtonHotkey)
{
    ASSERT_TRUE(writePhrases([](PhraseFile* f) {
        auto* clicker = static_cast<Phrase*>(f->Add(NodeType::Phrase, "Clicker", QString(), true));
        clicker->SetData("{#middlemousebutton}", {}, {}, nullptr, nullptr, {}, {}, {});
        clicker->SetHotkey(0x400 | 0x800 | 'K'); // Ctrl+Alt+K
        auto* p = static_cast<Phrase*>(f->Add(NodeType::Phrase, "Middle", QString(), true));
        p->SetData("by the middle button", {}, {}, nullptr, nullptr, {}, {}, {});
        p->SetHotkey(4); // Middle Mouse Button
    }));
    ASSERT_NO_FATAL_FAILURE(startWithPrimaryOwner());
    ASSERT_TRUE(testsupport::waitFor([&] { return debugLog().contains("Key grabs: "); }));

    x.key({"ctrl+alt+k"});
    EXPECT_TRUE(testsupport::waitFor([&] { return readFile(out).contains("PRIMARY-TEXT"); }, 20000))
        << "the program's click reached the other program: " << qPrintable(readFile(out));
    ASSERT_TRUE(testsupport::waitFor([&] { return debugLog().contains("Paste finished in"); }, 20000));
    EXPECT_EQ(debugLog().count("Hotkey catched"), 1) << "only the user's Ctrl+Alt+K fired";

    x.run({"xdotool", "click", "2"});
    EXPECT_TRUE(testsupport::waitFor([&] { return readFile(out).contains("by the middle button"); }))
        << qPrintable(readFile(out));
    EXPECT_EQ(debugLog().count("Hotkey catched"), 2);
    EXPECT_LE(readFile(out).count("PRIMARY-TEXT"), 1) << "the user's click was the hotkey's alone";
    if (HasFailure())
        fprintf(stderr, "%s\n", qPrintable(debugLog().right(6000)));
}

// A phrase on the middle button: a middle click in the program's own phrase
// editor is the editor's, as its keys are. It pastes the selection there
// and fires nothing.
TEST_F(MouseButtonHotkey, MiddleClickInThePhraseEditorPastesThere)
{
    ASSERT_TRUE(writePhrases([](PhraseFile* f) {
        auto* p = static_cast<Phrase*>(f->Add(NodeType::Phrase, "Middle", QString(), true));
        p->SetData("by the middle button", {}, {}, nullptr, nullptr, {}, {}, {});
        p->SetHotkey(4); // Middle Mouse Button
    }));
    startTrayHost();  // no box saying there is none
    ASSERT_TRUE(startProgram()) << qPrintable(debugLog());
    ASSERT_TRUE(startTarget());
    const QString window = openMainWindow();
    ASSERT_FALSE(window.isEmpty());
    // A new phrase, its text field focused; then another program owns the
    // primary selection.
    press(window, {"ctrl+End", "ctrl+n"});
    type("notes\n");
    x.key({"alt+d", "Tab"});
    ASSERT_TRUE(home.write("primary.py", kPrimaryOwner));
    x.spawn({"python3", home.path("primary.py")});
    ASSERT_TRUE(testsupport::waitFor([&] { return QFile::exists(home.path("primary.py.owned")); }, 20000));
    ASSERT_TRUE(focus(window));
    ASSERT_TRUE(testsupport::waitFor([&] { return grabsAsideIn(debugLog()) == 1; }));

    // The text field fills the middle of the page.
    const QRect g = x.windowGeometry(window);
    ASSERT_TRUE(x.click(window, g.width() * 2 / 3, g.height() * 11 / 20, 1, 2));
    ASSERT_TRUE(closeMainWindowWithEscape());
    PhraseRoot main("tester", "", "");
    PhraseFile* f = savedPhrases(main);
    auto* notes = dynamic_cast<Phrase*>(f->LastChild());
    ASSERT_NE(notes, nullptr);
    EXPECT_EQ(notes->PlainText().toStdString(), "PRIMARY-TEXT");
    EXPECT_FALSE(debugLog().contains("Paste finished in")) << "the hotkey fired";
    EXPECT_FALSE(readFile(out).contains("by the middle button"));
    if (HasFailure())
        fprintf(stderr, "%s\n", qPrintable(debugLog().right(6000)));
}
