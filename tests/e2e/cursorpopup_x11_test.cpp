// The cursor popup end to end: two phrases share a hotkey; the menu opens
// without taking the focus, the keypad's 2 (the item keys by default)
// inserts the second phrase into the other program, which keeps the focus;
// Esc closes the menu and inserts nothing; typing searches the menu.
#include "store/QuvFile.h"
#include "store/QuvMainFile.h"
#include "store/QuvPhrase.h"
#include "tests/e2e/ProgramOnDesktop.h"

namespace {
struct CursorPopupOnDesktop : ProgramOnDesktop {
    // "First phrase" and "Second phrase", both on Ctrl+Alt+K.
    bool writeSharedHotkeyPhrases()
    {
        return writePhrases([](TQuvFile* f) {
            for (const char* name : {"First", "Second"}) {
                auto* p = static_cast<TQuvPhrase*>(f->Add(QuvDataType::Phrase, name, QString(), true));
                p->SetData(QString(name) + " phrase", {}, {}, nullptr, nullptr, {}, {}, {});
                p->SetHotkey(0x400 | 0x800 | 'K');
            }
        });
    }
};
} // namespace


TEST_F(CursorPopupOnDesktop, SharedHotkeyOffersAMenu)
{
    ASSERT_TRUE(writeSharedHotkeyPhrases());
    ASSERT_TRUE(startProgram()) << qPrintable(debugLog());

    ASSERT_TRUE(startTarget());
    auto activeName = [&] {
        QByteArray name;
        x.run({"xdotool", "getactivewindow", "getwindowname"}, &name);
        return QString::fromUtf8(name).trimmed();
    };

    type("a ");
    ASSERT_TRUE(testsupport::waitFor([&] { return readFile(out) == "a "; }));
    x.run({"xdotool", "key", "ctrl+alt+k"});
    ASSERT_TRUE(testsupport::waitFor([&] { return debugLog().contains("ShowPhrasePopup: 2 entries"); }))
        << qPrintable(debugLog().right(3000));
    EXPECT_EQ(activeName(), "kestrova-target"); // the menu took no focus
    x.run({"xdotool", "key", "KP_2"});
    EXPECT_TRUE(testsupport::waitFor([&] { return readFile(out) == "a Second phrase"; }, 15000))
        << qPrintable(readFile(out)) << qPrintable(debugLog().right(5000));
    EXPECT_EQ(activeName(), "kestrova-target");

    // Esc: the menu closes and nothing is inserted; typing goes on.
    ASSERT_TRUE(testsupport::waitFor([&] { return debugLog().contains("Paste finished in"); }));
    x.run({"xdotool", "key", "ctrl+alt+k"});
    ASSERT_TRUE(testsupport::waitFor([&] { return debugLog().count("ShowPhrasePopup: 2 entries") == 2; }));
    x.run({"xdotool", "key", "Escape"});
    ASSERT_TRUE(testsupport::waitFor([&] { return debugLog().contains("CursorPopupHide: 2"); }));
    type("z");
    EXPECT_TRUE(testsupport::waitFor([&] { return readFile(out) == "a Second phrasez"; })) << qPrintable(readFile(out));

    // Quick search: part of a description typed at the caret, then Enter;
    // what was typed for the menu never reaches the other program.
    x.run({"xdotool", "key", "ctrl+alt+k"});
    ASSERT_TRUE(testsupport::waitFor([&] { return debugLog().count("CursorPopup: keyboard blocked") == 3; }));
    type("sec");
    x.run({"xdotool", "key", "Return"});
    EXPECT_TRUE(testsupport::waitFor([&] { return readFile(out) == "a Second phrasezSecond phrase"; }, 15000))
        << qPrintable(readFile(out));
    EXPECT_TRUE(debugLog().count("CursorPopup: keyboard released") >= 3);
    if (HasFailure())
        fprintf(stderr, "%s\n", qPrintable(debugLog().right(6000)));
}

// A fast typist: the item key follows the hotkey at once, while the menu is
// being opened. It chooses from the menu and never reaches the other program.
TEST_F(CursorPopupOnDesktop, ADigitRightAfterTheHotkeyChoosesFromTheMenu)
{
    ASSERT_TRUE(writeSharedHotkeyPhrases());
    ASSERT_TRUE(startProgram()) << qPrintable(debugLog());
    ASSERT_TRUE(startTarget());
    type("a ");
    ASSERT_TRUE(testsupport::waitFor([&] { return readFile(out) == "a "; }));

    // The key follows as soon as the program has seen the hotkey: keys typed
    // before that moment can still reach the other program (the hook sees them
    // only after the X server delivered them).
    x.run({"xdotool", "key", "ctrl+alt+k"});
    ASSERT_TRUE(testsupport::waitFor([&] { return debugLog().contains("Hotkey catched"); }));
    x.run({"xdotool", "key", "KP_2"});
    EXPECT_TRUE(testsupport::waitFor([&] { return readFile(out) == "a Second phrase"; }, 15000))
        << qPrintable(readFile(out));
    ASSERT_TRUE(testsupport::waitFor([&] { return debugLog().contains("Paste finished in"); }));
    // The item keys are the program's only while the menu is open.
    x.run({"xdotool", "key", "KP_2"});
    EXPECT_TRUE(testsupport::waitFor([&] { return readFile(out) == "a Second phrase2"; })) << qPrintable(readFile(out));
    if (HasFailure())
        fprintf(stderr, "%s\n", qPrintable(debugLog().right(6000)));
}

// {#insert} with an autotext two phrases share and no item number: the same
// menu; the keypad's 2 puts the second phrase where the command stood, Esc cancels the
// rest of the insertion.
TEST_F(CursorPopupOnDesktop, InsertCommandWithSeveralPhrasesOffersTheMenu)
{
    ASSERT_TRUE(writePhrases([](TQuvFile* f) {
        for (const char* name : {"one", "two"}) {
            auto* p = static_cast<TQuvPhrase*>(f->Add(QuvDataType::Phrase, name, QString(), true));
            p->SetData(name, {}, {}, nullptr, nullptr, {}, {}, {});
            p->SetAutotext("shared");
        }
        auto* outer = static_cast<TQuvPhrase*>(f->Add(QuvDataType::Phrase, "Outer", QString(), true));
        outer->SetData("<{#insert shared}>", {}, {}, nullptr, nullptr, {}, {}, {});
        outer->SetHotkey(0x400 | 0x800 | 'J'); // Ctrl+Alt+J
    }));
    ASSERT_TRUE(startProgram()) << qPrintable(debugLog());
    ASSERT_TRUE(startTarget());

    x.run({"xdotool", "key", "ctrl+alt+j"});
    ASSERT_TRUE(testsupport::waitFor([&] { return debugLog().contains("Insert menu: waiting for a choice"); }))
        << qPrintable(debugLog().right(3000));
    x.run({"xdotool", "key", "KP_2"});
    EXPECT_TRUE(testsupport::waitFor([&] { return readFile(out) == "<two>"; }, 15000)) << qPrintable(readFile(out));
    ASSERT_TRUE(testsupport::waitFor([&] { return debugLog().contains("Paste finished in"); }));

    x.run({"xdotool", "key", "ctrl+alt+j"});
    ASSERT_TRUE(testsupport::waitFor([&] { return debugLog().count("Insert menu: waiting for a choice") == 2; }));
    x.run({"xdotool", "key", "Escape"});
    ASSERT_TRUE(testsupport::waitFor([&] { return debugLog().count("Paste finished in") == 2; }))
        << qPrintable(debugLog().right(3000));
    type("z");
    EXPECT_TRUE(testsupport::waitFor([&] { return readFile(out).endsWith("z"); })) << qPrintable(readFile(out));
    // Nothing of the menu and nothing after the command arrived.
    EXPECT_FALSE(readFile(out).mid(5).contains("one"));
    EXPECT_FALSE(readFile(out).mid(5).contains("two"));
    EXPECT_FALSE(readFile(out).mid(5).contains(">"));
    if (HasFailure())
        fprintf(stderr, "%s\n", qPrintable(debugLog().right(6000)));
}
