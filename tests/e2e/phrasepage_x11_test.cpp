// A phrase made in the main window, the way a person does it: a new phrase by
// the window's own command, its text and autotext typed into its page, the
// window closed with Escape; the autotext typed in another program brings the
// phrase there.
#include "foundation/HotkeyWord.h"
#include "store/Phrase.h"
#include "tests/e2e/ProgramOnDesktop.h"

namespace {
using PhrasePageOnDesktop = ProgramOnDesktop;
} // namespace

TEST_F(PhrasePageOnDesktop, PhraseWrittenInItsPageIsInsertedByItsAutotext)
{
    ASSERT_TRUE(writePhrases([](PhraseFile* f) {
        auto* p = static_cast<Phrase*>(f->Add(NodeType::Phrase, "Existing", QString(), true));
        p->SetData("old", {}, {}, nullptr, nullptr, {}, {}, {});
    }));
    ASSERT_TRUE(startProgram()) << qPrintable(debugLog());

    // A second start with a command string opens the main window.
    const QString window = openMainWindow();
    ASSERT_FALSE(window.isEmpty());

    // New phrase (Ctrl+N) after the file's last phrase; its name typed in place.
    press(window, {"ctrl+n"});
    type("Greeting\n");
    // Its text: the description field (Alt+D), then the text field after it.
    x.key({"alt+d", "Tab"});
    type("Hello from the page");
    x.key({"alt+a"});
    type("hfp");
    // Escape: OK, the window hides and the changes are kept.
    ASSERT_TRUE(closeMainWindowWithEscape());

    ASSERT_TRUE(startTarget());
    type("Hi hfp ");
    EXPECT_TRUE(testsupport::waitFor([&] { return readFile(out) == QStringLiteral("Hi Hello from the page "); }, 20000))
        << qPrintable(readFile(out));

    if (HasFailure())
        fprintf(stderr, "%s\n", qPrintable(debugLog().right(6000)));
}

// Another phrase's hotkey pressed in a phrase's hotkey field: the field takes
// it (the window's Ctrl+N makes no new phrase; a word the hotkey registry
// holds is not lost to the modifiers), and leaving the field says which
// phrase holds it too; a word the field's rules reject is asked about.
class HotkeyFieldOnDesktop : public ProgramOnDesktop {
protected:
    void takeHotkeyOfAnotherPhrase(const char* keys, ExShortcut word, bool asked)
    {
        ASSERT_TRUE(writePhrases([&](PhraseFile* f) {
            auto* held = static_cast<Phrase*>(f->Add(NodeType::Phrase, "Holder", QString(), true));
            held->SetData("held", {}, {}, nullptr, nullptr, {}, {}, {});
            held->SetHotkey(word);
            auto* p = static_cast<Phrase*>(f->Add(NodeType::Phrase, "Taker", QString(), true));
            p->SetData("taker", {}, {}, nullptr, nullptr, {}, {}, {});
        }));
        ASSERT_TRUE(startProgram()) << qPrintable(debugLog());
        const QString window = openMainWindow();
        ASSERT_FALSE(window.isEmpty());

        // The file's last phrase; Alt+S: its hotkey field; the keys; Alt+D: out of it.
        // The hotkey comes through the hook, on a connection of its own, so
        // it can overtake Alt+S: it is pressed once the field has the focus.
        const int entered = debugLog().count("Hotkey field entered");
        press(window, {"ctrl+End", "alt+s"});
        ASSERT_TRUE(testsupport::waitFor([&] { return debugLog().count("Hotkey field entered") > entered; }))
            << "the hotkey field has the focus";
        // Another phrase's hotkey reaches the field through the hook, which
        // the program hears after the window's own keys: Alt+D waits for it.
        const int caught = debugLog().count("Hotkey catched");
        x.key({keys});
        ASSERT_TRUE(testsupport::waitFor([&] { return debugLog().count("Hotkey catched") > caught; }));
        x.key({"alt+d"});
        if (asked) {
            const QString question = waitForWindow("^Question$");
            ASSERT_FALSE(question.isEmpty()) << qPrintable(debugLog().right(4000));
            press(question, {"y"});
            // Alt+D is the window's only once the window is active again:
            // before that it is no shortcut, and the field with the focus
            // takes a plain "d".
            ASSERT_TRUE(waitGone("^Question$"));
            press(window, {"alt+d"});
        }
        ASSERT_TRUE(testsupport::waitFor([&] { return debugLog().contains("also held by"); }))
            << "the status bar tells which phrase holds it too";
        ASSERT_TRUE(closeMainWindowWithEscape());

        // Saved on hiding: the second phrase holds the word, and no phrase was added.
        PhraseRoot main("tester", "", "");
        PhraseFile* f = savedPhrases(main);
        EXPECT_EQ(f->Count(), 2);
        auto* taker = dynamic_cast<Phrase*>(f->LastChild());
        ASSERT_NE(taker, nullptr);
        EXPECT_EQ(taker->Description(), "Taker");
        EXPECT_EQ(taker->Hotkey(), word);
    }
    void TearDown() override
    {
        if (HasFailure())
            fprintf(stderr, "%s\n", qPrintable(debugLog().right(6000)));
        ProgramOnDesktop::TearDown();
    }
};

TEST_F(HotkeyFieldOnDesktop, CtrlNOfAnotherPhraseIsTakenNotRunAndAskedAbout)
{
    takeHotkeyOfAnotherPhrase("ctrl+n", ExShortcut(hkCtrl | 'N'), true);
}

TEST_F(HotkeyFieldOnDesktop, RegisteredCombinationOfAnotherPhraseKeepsItsKey)
{
    takeHotkeyOfAnotherPhrase("ctrl+alt+k", ExShortcut(hkCtrl | hkAlt | 'K'), false);
}

// A combination pressed in the hotkey field is taken under the key pressed,
// whatever character it types on the layout in use: Shift+1 ("!") is Shift+1,
// a German Shift+7 ("/") Shift+7, and AltGr adds nothing.
TEST_F(HotkeyFieldOnDesktop, PressedCombinationIsTakenUnderItsKeyOnAnyLayout)
{
    struct Case {
        const char* layout;
        const char* keys;
        ExShortcut word;
        bool asked;  // a word the field's rules reject: kept once the user says so
    };
    const Case cases[] = {
        {"us", "shift+1", ExShortcut(hkShift | '1'), true},
        {"de", "shift+7", ExShortcut(hkShift | '7'), true},
        {"de", "ctrl+shift+comma", ExShortcut(hkCtrl | hkShift | 188), false},
        {"de", "ctrl+shift+ISO_Level3_Shift+e", ExShortcut(hkCtrl | hkShift | 'E'), false},
    };
    ASSERT_TRUE(writePhrases([](PhraseFile* f) {
        auto* p = static_cast<Phrase*>(f->Add(NodeType::Phrase, "Taker", QString(), true));
        p->SetData("taker", {}, {}, nullptr, nullptr, {}, {}, {});
    }));
    ASSERT_TRUE(startProgram()) << qPrintable(debugLog());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        ASSERT_EQ(x.run({"setxkbmap", "-layout", c.layout}), 0);
        const QString window = openMainWindow();
        ASSERT_FALSE(window.isEmpty());
        const int entered = debugLog().count("Hotkey field entered");
        press(window, {"ctrl+End", "alt+s"});
        ASSERT_TRUE(testsupport::waitFor([&] { return debugLog().count("Hotkey field entered") > entered; }));
        x.key({c.keys});
        x.key({"alt+d"});
        if (c.asked) {
            const QString question = waitForWindow("^Question$");
            ASSERT_FALSE(question.isEmpty()) << "the word is asked about";
            press(question, {"y"});
            ASSERT_TRUE(waitGone("^Question$"));
        }
        ASSERT_TRUE(closeMainWindowWithEscape());

        PhraseRoot main("tester", "", "");
        auto* f = savedPhrases(main);
        auto* taker = dynamic_cast<Phrase*>(f->LastChild());
        ASSERT_NE(taker, nullptr);
        EXPECT_EQ(taker->Hotkey(), c.word) << ExShortcutToText(taker->Hotkey()).toStdString();
    }
}

// A phrase's execution options set on its page: "Case sensitive" ticked there
// (Details, then the box, both by their access keys) and the window closed;
// the autotext typed in another letter case stays as typed, in its own case
// it brings the phrase.
TEST_F(PhrasePageOnDesktop, CaseSensitiveTickedOnThePageDecidesTheAutotext)
{
    ASSERT_TRUE(writePhrases([](PhraseFile* f) {
        auto* p = static_cast<Phrase*>(f->Add(NodeType::Phrase, "Signature", QString(), true));
        p->SetData("Best regards", {}, {}, nullptr, nullptr, {}, {}, {});
        p->SetAutotext("Sig");
        p->SetLeftAutoCharsMode(2);
        p->SetRightAutoCharsMode(2);
        p->SetCaseSensitive(false);
    }));
    ASSERT_TRUE(startProgram()) << qPrintable(debugLog());
    const QString window = openMainWindow();
    ASSERT_FALSE(window.isEmpty());

    // The file's last phrase; Details (Alt+T) opens the switches; Alt+C ticks the box.
    x.run({"xdotool", "key", "--window", window, "--delay", "150", "ctrl+End", "alt+t", "alt+c", "shift"});
    ASSERT_TRUE(closeMainWindowWithEscape());

    // Stored in the phrase file.
    PhraseRoot main("tester", "", "");
    PhraseFile* f = savedPhrases(main);
    auto* stored = dynamic_cast<Phrase*>(f->LastChild());
    ASSERT_NE(stored, nullptr);
    EXPECT_TRUE(stored->CaseSensitive());

    ASSERT_TRUE(startTarget());
    type("sig Sig ");
    EXPECT_TRUE(testsupport::waitFor([&] { return readFile(out) == QStringLiteral("sig Best regards "); }, 20000))
        << qPrintable(readFile(out));

    if (HasFailure())
        fprintf(stderr, "%s\n", qPrintable(debugLog().right(6000)));
}

// Keys that phrases and the program hold as hotkeys, typed into a phrase's
// text in the main window: no hotkey fires in the program's own window, and
// each key reaches the field (the grabs took them, and nothing got them).
TEST_F(PhrasePageOnDesktop, HotkeyKeysTypedIntoThePageReachTheText)
{
    ASSERT_TRUE(writePhrases([](PhraseFile* f) {
        const std::pair<const char*, ExShortcut> holders[] = {{"On A", ExShortcut(hkShift | 'A')},
                                                              {"On 1", ExShortcut(hkShift | '1')}};
        for (const auto& [name, word] : holders) {
            auto* p = static_cast<Phrase*>(f->Add(NodeType::Phrase, name, QString(), true));
            p->SetData("[held]", {}, {}, nullptr, nullptr, {}, {}, {});
            p->SetHotkey(word);
        }
    }));
    // The program's switch on/off on Shift+N.
    QDir().mkpath(home.path("config/Kestrova"));
    ASSERT_TRUE(home.write("config/Kestrova/config.xml",
                           QStringLiteral("[Hotkeys]\nEnDisHotkey=%1\n").arg(hkShift | 'N').toUtf8()));
    ASSERT_TRUE(startProgram()) << qPrintable(debugLog());
    ASSERT_TRUE(testsupport::waitFor([&] { return debugLog().contains("Key grabs: "); }));
    const QString window = openMainWindow();
    ASSERT_FALSE(window.isEmpty());

    // A new phrase; its text: the description field (Alt+D), then the text field.
    press(window, {"ctrl+End", "ctrl+n"});
    type("notes\n");
    x.key({"alt+d", "Tab"});
    type("And! Now");
    ASSERT_TRUE(closeMainWindowWithEscape());

    PhraseRoot main("tester", "", "");
    PhraseFile* f = savedPhrases(main);
    auto* notes = dynamic_cast<Phrase*>(f->LastChild());
    ASSERT_NE(notes, nullptr);
    EXPECT_EQ(notes->Description(), "notes");
    EXPECT_EQ(notes->PlainText().toStdString(), "And! Now");

    if (HasFailure())
        fprintf(stderr, "%s\n", qPrintable(debugLog().right(6000)));
}

// What the user typed and ticked on a page stays when the program ends while
// the page still shows, whichever way it ends: the main window's close box,
// Exit (the tray icon's menu), a "-shutdown" start, a termination signal.
namespace {
enum class WayOut { CloseBox, Exit, ShutdownStart, Terminate };

class PageOnTheWayOut : public ProgramOnDesktop, public ::testing::WithParamInterface<WayOut> {};
} // namespace

TEST_P(PageOnTheWayOut, ThePageIsStoredBeforeTheFilesAreSaved)
{
    ASSERT_TRUE(writePhrases([](PhraseFile* f) {
        auto* p = static_cast<Phrase*>(f->Add(NodeType::Phrase, "Note", QString(), true));
        p->SetData("old text", {}, {}, nullptr, nullptr, {}, {}, {});
        p->SetAutotext("nt");
        p->SetCaseSensitive(false);
    }));
    // With a tray host the close box, as by default, ends the program.
    startTrayHost();
    ASSERT_TRUE(startProgram()) << qPrintable(debugLog());
    const QString window = openMainWindow();
    ASSERT_FALSE(window.isEmpty());

    // The phrase; its text (Alt+D, Tab), typed at its end; Details (Alt+T)
    // and "Case sensitive" (Alt+C). Alt+S last: once the hotkey field has
    // the focus, the keys before it have reached the page.
    press(window, {"ctrl+End", "alt+d", "Tab", "ctrl+End"});
    type(" and new");
    const int entered = debugLog().count("Hotkey field entered");
    x.run({"xdotool", "key", "--window", window, "--delay", "150", "alt+t", "alt+c", "alt+s"});
    ASSERT_TRUE(testsupport::waitFor([&] { return debugLog().count("Hotkey field entered") > entered; }));

    switch (GetParam()) {
    case WayOut::CloseBox:
        press(window, {"alt+F4"}); // the window manager's close
        break;
    case WayOut::Exit: {
        QString icon;
        ASSERT_TRUE(testsupport::waitFor([&] { return !(icon = trayIconWindow(x)).isEmpty(); }));
        // The icon's menu (right button); its last entry is Exit.
        QString menu;
        ASSERT_TRUE(testsupport::waitFor([&] {
            findIconAgain(x, icon);
            x.run({"xdotool", "mousemove", "--window", icon, "8", "8", "click", "3"});
            return testsupport::waitFor([&] {
                for (const auto& [id, g] : programWindows(x))
                    if (id != icon && id != window && g.height() > 40 && g.height() < 300)
                        menu = id;
                return !menu.isEmpty();
            }, 3000);
        }));
        const int height = x.windowGeometry(menu).height();
        x.run({"xdotool", "mousemove", "--window", menu, "20", QString::number(height - 10), "click", "1"});
        break;
    }
    case WayOut::ShutdownStart:
        EXPECT_EQ(runSecond({"-shutdown"}), 0);
        break;
    case WayOut::Terminate:
        program.terminate();
        break;
    }
    ASSERT_TRUE(program.waitForFinished(30000)) << qPrintable(debugLog().right(3000));

    PhraseRoot main("tester", "", "");
    PhraseFile* f = savedPhrases(main);
    auto* stored = dynamic_cast<Phrase*>(f->LastChild());
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->PlainText().toStdString(), "old text and new");
    EXPECT_TRUE(stored->CaseSensitive());
    if (HasFailure())
        fprintf(stderr, "%s\n", qPrintable(debugLog().right(6000)));
}

namespace {
std::string wayOutName(const ::testing::TestParamInfo<WayOut>& info)
{
    static const char* const names[] = {"CloseBox", "Exit", "ShutdownStart", "Terminate"};
    return names[int(info.param)];
}
} // namespace

INSTANTIATE_TEST_SUITE_P(EveryWay, PageOnTheWayOut,
                         ::testing::Values(WayOut::CloseBox, WayOut::Exit, WayOut::ShutdownStart, WayOut::Terminate),
                         wayOutName);

// A trigger changed on a phrase's page works at once and the old one is dead,
// whether the page is left by OK (Escape) or by another row of the tree (the
// window stays open): the new trigger brings the phrase into another
// program, the old one stays what it types there.
namespace {
// An expression has no row: the page shows no field for it (regExAllowed is
// never set), so it cannot be changed there; the store-level test covers it.
enum class TriggerChange { AutotextChanged, AutotextAdded, AutotextRemoved, HotkeyChanged };
enum class PageLeft { Ok, AnotherRow };

class TriggerChangedOnThePage : public ProgramOnDesktop,
                                public ::testing::WithParamInterface<std::tuple<TriggerChange, PageLeft>> {
protected:
    void TearDown() override
    {
        if (HasFailure())
            fprintf(stderr, "%s\n", qPrintable(debugLog().right(6000)));
        ProgramOnDesktop::TearDown();
    }
};
} // namespace

TEST_P(TriggerChangedOnThePage, TheNewTriggerInsertsAndTheOldOneTypesItself)
{
    // Named apart, not bound: the lambdas below capture them.
    const TriggerChange change = std::get<0>(GetParam());
    const PageLeft left = std::get<1>(GetParam());
    const ExShortcut oldKey = ExShortcut(hkCtrl | hkAlt | 'J'), newKey = ExShortcut(hkCtrl | hkAlt | 'K');
    // Beta, a sentinel: once its autotext came, what was typed before it was
    // handled. Alpha, the file's last phrase, is the one changed.
    ASSERT_TRUE(writePhrases([&](PhraseFile* f) {
        auto* beta = static_cast<Phrase*>(f->Add(NodeType::Phrase, "Beta", QString(), true));
        beta->SetData("[beta]", {}, {}, nullptr, nullptr, {}, {}, {});
        beta->SetAutotext("zz9");
        auto* alpha = static_cast<Phrase*>(f->Add(NodeType::Phrase, "Alpha", QString(), true));
        alpha->SetData("[alpha]", {}, {}, nullptr, nullptr, {}, {}, {});
        for (Phrase* p : {beta, alpha}) {
            p->SetLeftAutoCharsMode(2);
            p->SetRightAutoCharsMode(2);
            p->SetCaseSensitive(false);
        }
        switch (change) {
        case TriggerChange::AutotextChanged:
        case TriggerChange::AutotextRemoved: alpha->SetAutotext("ky1"); break;
        case TriggerChange::AutotextAdded: break;
        case TriggerChange::HotkeyChanged: alpha->SetHotkey(oldKey); break;
        }
    }));
    ASSERT_TRUE(startProgram()) << qPrintable(debugLog());
    ASSERT_TRUE(startTarget());
    const QString target = visibleWindow("^kestrova-target$");
    ASSERT_FALSE(target.isEmpty());
    // Typed autotexts are recognised before the change (the index is built).
    ASSERT_TRUE(focus(target));
    type("zz9 ");
    ASSERT_TRUE(testsupport::waitFor([&] { return readFile(out) == "[beta] "; }, 20000)) << qPrintable(readFile(out));
    const QString window = openMainWindow();
    ASSERT_FALSE(window.isEmpty());

    // The change, on Alpha's page.
    const qsizetype before = debugLog().size();
    switch (change) {
    case TriggerChange::AutotextChanged:
    case TriggerChange::AutotextAdded:
        press(window, {"ctrl+End", "alt+a", "ctrl+a"});
        type("ky2");
        break;
    case TriggerChange::AutotextRemoved: press(window, {"ctrl+End", "alt+a", "ctrl+a", "BackSpace"}); break;
    case TriggerChange::HotkeyChanged: {
        const int entered = debugLog().count("Hotkey field entered");
        press(window, {"ctrl+End", "alt+s"});
        ASSERT_TRUE(testsupport::waitFor([&] { return debugLog().count("Hotkey field entered") > entered; }));
        // Alt+D: out of the field, which takes Escape as a key too.
        x.key({"ctrl+alt+k", "alt+d"});
        break;
    }
    }
    x.screenshot("trigger-page");
    if (left == PageLeft::Ok) {
        ASSERT_TRUE(closeMainWindowWithEscape());
    } else {
        // The tree (Alt+N, its label's key), up a row; the hotkey field of
        // the row's page, entered once the window has handled the keys before.
        const int entered = debugLog().count("Hotkey field entered");
        x.key({"alt+n", "Up", "alt+s"});
        ASSERT_TRUE(testsupport::waitFor([&] { return debugLog().count("Hotkey field entered") > entered; }));
        ASSERT_FALSE(visibleWindow("^Kestrova v[0-9.]+").isEmpty()) << "the window stays open";
    }

    ASSERT_TRUE(focus(target));
    ASSERT_TRUE(grabsHeldAgain());
    // Each step typed once the one before has shown its result: text typed
    // while an insertion goes on would follow it.
    const auto steps = [&](std::initializer_list<std::pair<const char*, const char*>> list) {
        for (const auto& step : list) {
            const char* typed = step.first;
            const char* shown = step.second;
            type(QString::fromLatin1(typed));
            ASSERT_TRUE(testsupport::waitFor([&] { return readFile(out) == QLatin1String(shown); }, 20000))
                << typed << " -> " << qPrintable(readFile(out));
        }
    };
    // The old trigger first, then Beta's autotext: plain text before it.
    switch (change) {
    case TriggerChange::AutotextChanged: steps({{"ky1 zz9 ", "[beta] ky1 [beta] "}, {"ky2 ", "[beta] ky1 [beta] [alpha] "}}); break;
    case TriggerChange::AutotextAdded: steps({{"ky2 ", "[beta] [alpha] "}}); break;
    case TriggerChange::AutotextRemoved: steps({{"ky1 zz9 ", "[beta] ky1 [beta] "}}); break;
    case TriggerChange::HotkeyChanged: {
        // The new word is grabbed once the change is stored.
        ASSERT_TRUE(testsupport::waitFor([&] { return wordGrabbedAfter(debugLog(), before, newKey); }));
        x.key({"ctrl+alt+j"});
        type(" zz9 ");
        ASSERT_TRUE(testsupport::waitFor([&] { return readFile(out).count("[beta]") == 2; }, 20000));
        EXPECT_FALSE(readFile(out).contains("[alpha]")) << "the old hotkey still inserts";
        x.key({"ctrl+alt+k"});
        EXPECT_TRUE(testsupport::waitFor([&] { return readFile(out).endsWith(" [beta] [alpha]"); }, 20000))
            << qPrintable(readFile(out));
        break;
    }
    }
    x.screenshot("trigger-changed");
}

namespace {
std::string triggerChangeName(const ::testing::TestParamInfo<std::tuple<TriggerChange, PageLeft>>& info)
{
    static const char* const changes[] = {"AutotextChanged", "AutotextAdded", "AutotextRemoved", "HotkeyChanged"};
    return std::string(changes[int(std::get<0>(info.param))])
           + (std::get<1>(info.param) == PageLeft::Ok ? "_Ok" : "_AnotherRow");
}
} // namespace

INSTANTIATE_TEST_SUITE_P(EveryTrigger, TriggerChangedOnThePage,
                         ::testing::Combine(::testing::Values(TriggerChange::AutotextChanged,
                                                              TriggerChange::AutotextAdded,
                                                              TriggerChange::AutotextRemoved,
                                                              TriggerChange::HotkeyChanged),
                                            ::testing::Values(PageLeft::Ok, PageLeft::AnotherRow)),
                         triggerChangeName);
