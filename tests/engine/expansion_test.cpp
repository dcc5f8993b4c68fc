// The expansion engine on the simulated platform: hotkeys and typed
// autotexts from the hook's key messages to the events sent to the target.
#include "engine/EventMonitor.h"
#include "engine/ExpansionEngine.h"
#include "hook/HookMessages.h"
#include "engine/Keyboard.h"
#include "engine/macro/MacroRunner.h"
#include "foundation/HotkeyWord.h"
#include "platform/Platform.h"
#include "platform/sim/SimInput.h"
#include "platform/sim/SimWindowSystem.h"
#include "tests/support/EngineFakes.h"
#include "tests/support/MacroFakes.h"
#include "tests/support/Wait.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <gtest/gtest.h>
#include <deque>

namespace {

using Ev = platform::SimInput::Event;

using testsupport::FakeItem;

// The macro language on a scripted desktop, for the engine to run phrases with.
struct MacroRig {
    macrotest::FakeHost host;
    macrotest::ScriptedDesktop desktop{host};
    macro::MacroRunner runner{host};
    MacroRig() { host.desktopPtr = &desktop; }
};

struct Expansion : ::testing::Test {
    testsupport::SimDesktop desk{QStringLiteral("notes.txt - Editor")};
    platform::SimInput& sim = desk.sim;
    platform::SimWindowSystem& ws = desk.ws;
    testsupport::FakePhraseItems items;
    testsupport::FakeExpansionHost host;
    HotkeyEngine hk;
    std::vector<std::pair<quint32, quintptr>> hookPosts;
    std::unique_ptr<ExpansionEngine> engine;
    quint8 modState = 0;

    static ItemHandle h(FakeItem* item) { return testsupport::FakePhraseItems::handle(item); }

    void SetUp() override
    {
        engine = std::make_unique<ExpansionEngine>(&host, &items);
        engine->SetHotkeyRegistry(&hk);
        engine->SetHookPoster([this](quint32 m, quintptr w, qintptr) { hookPosts.push_back({m, w}); });
        engine->SetModifierStateSource([this] { return modState; });
        engine->SetAutotextCatalog(&items);
        engine->ClipboardSettleMs = 0;
        engine->PopupPasteDelay = 0;
        hk.SetEnabled(true);
    }
    void TearDown() override
    {
        engine.reset();
        Keyboard::SetCharCallback({});
    }
    // The user presses a key combination (hook key-down, key-up).
    void press(quint8 vk, quint8 mods)
    {
        modState = mods;
        engine->HandleMessage({hookmsg::WM_HOOKKEYDOWN, vk, 0});
        engine->HandleMessage({hookmsg::WM_HOOKKEYUP, vk, 0});
        modState = 0;
        settle(); // the posted WM_HOTKEY, then the insertion
    }
    static void settle()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
    void typeChars(const QString& s)
    {
        for (QChar c : s)
            engine->HandleMessage({hookmsg::WM_HOOKCHAR, c.unicode(), 0});
        settle();
    }
    int count(quint32 msg, quintptr w) const
    {
        return int(std::count(hookPosts.begin(), hookPosts.end(), std::make_pair(msg, w)));
    }
};

TEST_F(Expansion, PhraseHotkeyTypesThePhraseWithTheKeyboardBlocked)
{
    FakeItem* p = items.add(QStringLiteral("Grüße\nAnna"));
    const quint16 word = KeyStateToExShortcut('G', ksCtrl | ksAlt);
    hk.hke_RegisterHotkey(word, h(p));

    press('G', ksCtrl | ksAlt);
    EXPECT_EQ(sim.typedText(), QStringLiteral("Grüße\rAnna"));
    for (const Ev& e : sim.events)
        EXPECT_EQ(e.extraInfo, Keyboard::ExtraInfoMarker);
    EXPECT_EQ(count(hookmsg::WM_BLOCKKEYBORD, 1), 1);
    EXPECT_EQ(hookPosts.back(), std::make_pair(hookmsg::WM_BLOCKKEYBORD, quintptr(0)));
    EXPECT_FALSE(engine->IsPasting());

    // The phrase waits until the user lets go of the hotkey's key.
    sim.events.clear();
    modState = ksCtrl | ksAlt;
    engine->HandleMessage({hookmsg::WM_HOOKKEYDOWN, 'G', 0});
    settle();
    EXPECT_TRUE(sim.events.isEmpty());
    engine->HandleMessage({hookmsg::WM_HOOKKEYUP, 'G', 0});
    modState = 0;
    settle();
    EXPECT_EQ(sim.typedText(), QStringLiteral("Grüße\rAnna"));

    // Not a hotkey without the modifiers; while a window of the program has
    // the keyboard the word goes to its shown page and nothing is typed.
    sim.events.clear();
    press('G', 0);
    host.ownForeground = true;
    press('G', ksCtrl | ksAlt);
    EXPECT_TRUE(sim.events.isEmpty());
    EXPECT_EQ(host.passedToPage, std::vector<quint16>{word});

    // A key the hook says went to a window of the program's own was typed
    // there: it fires nothing, though another window is in front by the
    // time it is handled.
    host.ownForeground = false;
    host.passedToPage.clear();
    modState = ksCtrl | ksAlt;
    engine->HandleMessage({hookmsg::WM_HOOKKEYDOWN, 'G', hookmsg::kKeyInOwnWindow});
    engine->HandleMessage({hookmsg::WM_HOOKKEYUP, 'G', hookmsg::kKeyInOwnWindow});
    modState = 0;
    settle();
    EXPECT_TRUE(sim.events.isEmpty());
    EXPECT_EQ(host.passedToPage, std::vector<quint16>{word});

    // The hotkey's character, reported after its key-down, is no typing:
    // a menu the hotkey opened meanwhile must not search with it.
    host.ownForeground = false;
    modState = ksCtrl | ksAlt;
    engine->HandleMessage({hookmsg::WM_HOOKCHAR, 'g', 'G'});
    modState = 0;
    engine->HandleMessage({hookmsg::WM_HOOKCHAR, 'g', 'G'});
    EXPECT_EQ(host.popupChars, QStringLiteral("g"));
}

TEST_F(Expansion, ProgramHotkeyAndApplicationFilter)
{
    host.programHotkey = KeyStateToExShortcut('N', ksCtrl | ksShift);
    hk.hke_RegisterHotkey(host.programHotkey, nullptr);
    press('N', ksCtrl | ksShift);
    EXPECT_EQ(host.programHotkeysSeen.size(), 1u);
    EXPECT_TRUE(sim.events.isEmpty());

    // Two phrases under one word, one declined in this program: inserted directly.
    FakeItem* a = items.add(QStringLiteral("alpha"));
    FakeItem* b = items.add(QStringLiteral("beta"));
    a->declinedApp = QStringLiteral("editor");
    const quint16 word = KeyStateToExShortcut('B', ksAlt);
    hk.hke_RegisterHotkey(word, h(a));
    hk.hke_RegisterHotkey(word, h(b));
    press('B', ksAlt);
    EXPECT_TRUE(host.chooserSizes.empty());
    EXPECT_EQ(sim.typedText(), QStringLiteral("beta"));

    // Both allowed: offered in the chooser.
    a->declinedApp.clear();
    sim.events.clear();
    press('B', ksAlt);
    EXPECT_EQ(host.chooserSizes, std::vector<size_t>{2});
    EXPECT_EQ(sim.typedText(), QStringLiteral("beta"));
}

TEST_F(Expansion, HotkeyAndAutotextWaitForTheKeyReleaseWhateverTheNumberOfPhrases)
{
    // While the hotkey's key is held its grab takes every key, ours too.
    struct Case {
        quint8 vk;
        int phrases;
    } cases[] = {{'G', 1}, {'H', 2}};
    for (const Case& c : cases) {
        const quint16 word = KeyStateToExShortcut(c.vk, ksCtrl | ksAlt);
        for (int i = 0; i < c.phrases; ++i)
            hk.hke_RegisterHotkey(word, h(items.add(QStringLiteral("p%1").arg(i))));
        sim.events.clear();
        modState = ksCtrl | ksAlt;
        engine->HandleMessage({hookmsg::WM_HOOKKEYDOWN, c.vk, 0});
        settle();
        EXPECT_TRUE(sim.events.isEmpty()) << c.phrases << " phrases typed while the key is down";
        engine->HandleMessage({hookmsg::WM_HOOKKEYUP, c.vk, 0});
        modState = 0;
        settle();
        EXPECT_EQ(sim.typedText(), QStringLiteral("p%1").arg(c.phrases - 1)) << c.phrases << " phrases";
    }

    // An autotext two phrases share: the closing character's key goes up first.
    for (const char* text : {"one", "two"})
        items.add(QString::fromLatin1(text))->autotext = QStringLiteral("dup");
    sim.events.clear();
    typeChars(QStringLiteral(" dup"));
    engine->HandleMessage({hookmsg::WM_HOOKKEYDOWN, ' ', 0});
    engine->HandleMessage({hookmsg::WM_HOOKCHAR, ' ', ' '});
    settle();
    EXPECT_TRUE(sim.events.isEmpty());
    engine->HandleMessage({hookmsg::WM_HOOKKEYUP, ' ', 0});
    settle();
    EXPECT_EQ(sim.typedText(), QStringLiteral("two "));
}

TEST_F(Expansion, EscStopsTypingAndReleasesTheKeyboard)
{
    FakeItem* p = items.add(QString(40, QLatin1Char('x')));
    const quint16 word = KeyStateToExShortcut('L', ksCtrl);
    hk.hke_RegisterHotkey(word, h(p));
    int chars = 0;
    Keyboard::SetCharCallback([&] {
        if (++chars == 5)
            engine->HandleMessage({hookmsg::WM_HOOKKEYDOWN, 27, 0}); // the user presses Esc
    });
    press('L', ksCtrl);
    EXPECT_EQ(sim.typedText(), QStringLiteral("xxxx"));
    EXPECT_TRUE(engine->PasteCanceled());
    EXPECT_GE(count(hookmsg::WM_BLOCKKEYBORD, 0), 2); // on Esc and at the end
}

// A window the insertion waits on decides by its own answer: the Escape
// that closed one of its menus goes by; once it has gone, Esc stops again.
TEST_F(Expansion, EscOverAWindowTheInsertionWaitsOnCancelsNothing)
{
    engine->BeforeModalWindow();
    engine->HandleMessage({hookmsg::WM_HOOKKEYDOWN, 27, 0});
    engine->HandleMessage({hookmsg::WM_HOOKKEYUP, 27, 0});
    EXPECT_FALSE(engine->PasteCanceled());
    engine->AfterModalWindow();
    engine->HandleMessage({hookmsg::WM_HOOKKEYDOWN, 27, 0});
    EXPECT_TRUE(engine->PasteCanceled());
}

// Hotkeys the grabs took while an insertion ran, or while it waited for its
// key's release, fire once it has ended, in the order they came. Esc drops
// them with the insertion; a key the grabs stood aside for (it went to a
// window of the program's own) fires nothing.
TEST_F(Expansion, HotkeysTakenDuringAnInsertionFireAfterItInOrder)
{
    const quint16 shiftA = KeyStateToExShortcut('A', ksShift);
    const quint16 ctrlAltK = KeyStateToExShortcut('K', ksCtrl | ksAlt);
    const quint16 ctrlAltJ = KeyStateToExShortcut('J', ksCtrl | ksAlt);
    hk.hke_RegisterHotkey(shiftA, h(items.add(QStringLiteral("[a]"))));
    hk.hke_RegisterHotkey(ctrlAltK, h(items.add(QStringLiteral("[k]"))));
    hk.hke_RegisterHotkey(ctrlAltJ, h(items.add(QStringLiteral("[j]"))));
    const platform::Message k{hookmsg::WM_HOTKEY, ctrlAltK, 0}, j{hookmsg::WM_HOTKEY, ctrlAltJ, 0};
    const platform::Message esc{hookmsg::WM_HOOKKEYDOWN, 27, 0};
    const platform::Message kPassed{hookmsg::WM_HOTKEY, ctrlAltK, hookmsg::kKeyInOwnWindow};
    struct Case {
        const char* name;
        bool whileKeyHeld; // sent while the first waits for Shift+A's release, else while it types
        std::vector<platform::Message> sent;
        QString typed;
        bool ownWindowThen = false; // a window of the program's own is in front once the first has gone in
    } cases[] = {
        {"two while typing", false, {k, j}, QStringLiteral("[a][k][j]")},
        {"one while waiting for the key", true, {k}, QStringLiteral("[a][k]")},
        {"then Esc", false, {k, esc}, QStringLiteral("[a")},
        {"typed into a window of the program's own", false, {kPassed}, QStringLiteral("[a]")},
        // Dropped: neither typed into that window nor handed to its page.
        {"the program's window in front when it fires", false, {k, j}, QStringLiteral("[a]"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim.events.clear();
        host.passedToPage.clear();
        int chars = 0;
        Keyboard::SetCharCallback([&] {
            if (++chars == 3 && !c.whileKeyHeld)
                for (const platform::Message& m : c.sent)
                    engine->HandleMessage(m);
            if (chars == 3 && c.ownWindowThen)
                host.ownForeground = true;
        });
        modState = ksShift;
        engine->HandleMessage({hookmsg::WM_HOOKKEYDOWN, 'A', 0});
        settle();
        if (c.whileKeyHeld)
            for (const platform::Message& m : c.sent)
                engine->HandleMessage(m);
        engine->HandleMessage({hookmsg::WM_HOOKKEYUP, 'A', 0});
        modState = 0;
        ASSERT_TRUE(testsupport::waitFor([&] { return sim.typedText() == c.typed; }, 2000)) << qPrintable(sim.typedText());
        settle();
        settle();
        EXPECT_EQ(sim.typedText(), c.typed);
        EXPECT_TRUE(host.passedToPage.empty());
        EXPECT_FALSE(engine->IsPasting());
        Keyboard::SetCharCallback({});
        host.ownForeground = false;
    }
}

// Esc in a macro phrase, while the engine waits for the target to take a
// delivery (the keys stay on their way here): nothing more is delivered, no
// command runs, the caret stays where the text ended and the user's keyboard
// is not blocked again.
TEST_F(Expansion, EscStopsAMacroPhraseAtEveryLevel)
{
    MacroRig macros;
    macrotest::ScriptedDesktop& desktop = macros.desktop;
    engine->SetMacroRunner(&macros.runner);
    size_t escAt = 0;
    Keyboard::SetSleeper([&](int) {
        if (escAt == 0 && sim.typedText() == QStringLiteral("a")) {
            escAt = hookPosts.size();
            engine->HandleMessage({hookmsg::WM_HOOKKEYDOWN, 27, 0}); // the user presses Esc
        }
    });
    platform::setInjectedEventCounter([] { return 1; });
    engine->InsertText(QStringLiteral("{#cursor}a{#sleep 50}b{#ENTER}{#loop x -count 5}{#insert brb}"));
    platform::setInjectedEventCounter(nullptr);
    Keyboard::SetSleeper({});
    engine->SetMacroRunner(nullptr);
    ASSERT_NE(escAt, 0u);
    EXPECT_EQ(sim.typedText(), QStringLiteral("a"));
    EXPECT_EQ(std::count_if(sim.events.begin(), sim.events.end(), [](const Ev& e) { return e.vk == 13 || e.vk == 37; }),
              0); // neither Enter nor the way back to {#cursor}
    EXPECT_EQ(desktop.steps, 0); // the sleep command never ran
    for (size_t i = escAt; i < hookPosts.size(); ++i)
        EXPECT_NE(hookPosts[i], std::make_pair(hookmsg::WM_BLOCKKEYBORD, quintptr(1))) << i;
    EXPECT_FALSE(engine->IsPasting());
}

TEST_F(Expansion, InjectedKeysAreDroppedExceptNavigation)
{
    const quint16 word = KeyStateToExShortcut('A', 0);
    FakeItem* p = items.add(QStringLiteral("x"));
    hk.hke_RegisterHotkey(word, h(p));
    engine->HandleMessage({hookmsg::WM_HOOKKEYDOWN, 'A', 1});
    settle();
    EXPECT_TRUE(sim.events.isEmpty());
    EXPECT_FALSE(engine->processKey('A', false, true, true));
    EXPECT_TRUE(engine->processKey(37, false, false, true)); // injected Left key-up still handled
}

TEST_F(Expansion, PasteThresholdAndClipboardRestore)
{
    QClipboard* cb = QGuiApplication::clipboard();
    cb->setText(QStringLiteral("the user's clipboard"));
    engine->InsertText(QString(10, QLatin1Char('k')));
    EXPECT_EQ(sim.typedText(), QString(10, QLatin1Char('k')));

    sim.events.clear();
    const QString longText = QString(751, QLatin1Char('z'));
    QString pasted;
    // What the target reads while the engine waits after Ctrl+V.
    engine->ClipboardSettleMs = 1;
    Keyboard::SetSleeper([&](int) {
        if (!sim.events.isEmpty())
            pasted = cb->text();
    });
    engine->InsertText(longText);
    Keyboard::SetSleeper({});
    EXPECT_EQ(pasted, longText);
    auto isKey = [](const Ev& e) { return e.kind == Ev::Key; };
    QList<Ev> keys;
    std::copy_if(sim.events.begin(), sim.events.end(), std::back_inserter(keys), isKey);
    ASSERT_EQ(keys.size(), 4);
    EXPECT_EQ(keys[0].vk, 17);
    EXPECT_EQ(keys[1].vk, 'V');
    EXPECT_EQ(cb->text(), QStringLiteral("the user's clipboard"));
    EXPECT_EQ(host.skips, 2); // our paste and the restore stay out of the history
}

TEST_F(Expansion, TypedAutotextIsReplacedByThePhrase)
{
    FakeItem* sig = items.add(QStringLiteral("Best regards"));
    sig->autotext = QStringLiteral("sig");
    FakeItem* other = items.add(QStringLiteral("elsewhere only"));
    other->autotext = QStringLiteral("oo");
    other->declinedApp = QStringLiteral("editor");

    typeChars(QStringLiteral("hello sig"));
    EXPECT_TRUE(sim.events.isEmpty());
    typeChars(QStringLiteral("."));
    QList<Ev> expected;
    for (int i = 0; i < 4; ++i) { // "sig" and the closing "."
        Ev d{}; d.kind = Ev::Key; d.vk = 8; d.down = true; d.extraInfo = Keyboard::ExtraInfoMarker;
        Ev u = d; u.down = false;
        expected << d << u;
    }
    ASSERT_GE(sim.events.size(), expected.size());
    EXPECT_EQ(sim.events.mid(0, expected.size()), expected);
    EXPECT_EQ(sim.typedText(), QStringLiteral("Best regards."));

    // An autotext declined in this program is left alone; a focus change
    // ends the typed text.
    sim.events.clear();
    typeChars(QStringLiteral(" oo "));
    typeChars(QStringLiteral(" si"));
    const auto second = ws.addWindow(QStringLiteral("other"), QStringLiteral("/usr/bin/other"));
    engine->HandleMessage({hookmsg::WM_WINEVENT, second, 3});
    typeChars(QStringLiteral("g "));
    EXPECT_TRUE(sim.events.isEmpty());
}

// A phrase with timing on waits on the clock after its autotext: type 0 goes
// in when the interval has passed unless the user acts first, type 1 only
// when the user acts within it. The typed autotext (and what the user typed
// after it) is replaced; a key that moves the caret, or Esc, leaves it alone.
TEST_F(Expansion, TimedAutotextWaitsForTheClockOrTheUser)
{
    std::vector<std::pair<int, std::function<void()>>> later; // the virtual clock's timers
    engine->SetRunLater([&](int ms, std::function<void()> f) { later.push_back({ms, std::move(f)}); });
    FakeItem* sig = items.add(QStringLiteral("Best regards"), QStringLiteral("sig"));
    sig->timing = true;
    enum Act { None, TypeX, Esc, Click };
    struct Case {
        int type;
        Act act;
        const char* typed; // by the program
        int backspaces;
    } cases[] = {
        {0, None, "Best regards.", 4},   {0, TypeX, "", 0}, {0, Esc, "", 0},
        {1, None, "", 0},                {1, TypeX, "Best regards.x", 5},
        {1, Esc, "", 0},                 {1, Click, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << ", act " << c.act);
        sig->timingType = c.type;
        sim.events.clear();
        later.clear();
        typeChars(QStringLiteral(" sig."));
        ASSERT_EQ(later.size(), 1u);
        EXPECT_EQ(later.front().first, 750);
        EXPECT_TRUE(sim.events.isEmpty()); // nothing goes in before the clock or the user
        EXPECT_TRUE(engine->TimedPhraseWaiting());
        const quint16 key = c.act == TypeX ? 'X' : c.act == Esc ? 27 : 1;
        if (c.act != None) {
            engine->HandleMessage({hookmsg::WM_HOOKKEYDOWN, key, 0});
            if (c.act == TypeX)
                engine->HandleMessage({hookmsg::WM_HOOKCHAR, 'x', 'X'});
            engine->HandleMessage({hookmsg::WM_HOOKKEYUP, key, 0});
            settle();
        }
        later.front().second(); // the interval has passed
        settle();
        EXPECT_FALSE(engine->TimedPhraseWaiting());
        EXPECT_EQ(sim.typedText(), QString::fromUtf8(c.typed));
        EXPECT_EQ(std::count_if(sim.events.begin(), sim.events.end(), [](const Ev& e) { return e.vk == 8 && e.down; }),
                  c.backspaces);
    }

    // The message that executes an item: at once without timing, else on the clock.
    sig->timingType = 0;
    sim.events.clear();
    later.clear();
    engine->HandleMessage({hookmsg::WM_EXECPHRASE, 0, h(sig).toMessageParam()});
    settle();
    EXPECT_EQ(sim.typedText(), QStringLiteral("Best regards"));
    sim.events.clear();
    engine->HandleMessage({hookmsg::WM_EXECPHRASE, 1, h(sig).toMessageParam()});
    settle();
    EXPECT_TRUE(sim.events.isEmpty());
    ASSERT_EQ(later.size(), 1u);
    later.front().second();
    settle();
    EXPECT_EQ(sim.typedText(), QStringLiteral("Best regards"));
}

// An insertion waits for its key's release or a timed phrase's interval;
// an item that leaves the phrase files meanwhile is never inserted, another
// item going changes nothing.
TEST_F(Expansion, AWaitingInsertionIsDroppedWhenItsItemGoes)
{
    std::vector<std::function<void()>> later; // the virtual clock's timers
    engine->SetRunLater([&](int, std::function<void()> f) { later.push_back(std::move(f)); });
    FakeItem* hot = items.add(QStringLiteral("hot"));
    FakeItem* sig = items.add(QStringLiteral("Best regards"), QStringLiteral("sig"));
    FakeItem* unrelated = items.add(QStringLiteral("other"));
    sig->timing = true;
    const quint16 word = KeyStateToExShortcut('G', ksCtrl | ksAlt);
    hk.hke_RegisterHotkey(word, h(hot));
    struct Case {
        const char* what;
        bool timed; // the typed autotext of the timed phrase, else the hotkey
        FakeItem* going;
        QString typed;
    } cases[] = {
        {"the hotkey's phrase goes while its key is held", false, hot, ""},
        {"another item goes while the key is held", false, unrelated, "hot"},
        {"the timed phrase goes within its interval", true, sig, ""},
        {"another item goes within the interval", true, unrelated, "Best regards."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim.events.clear();
        later.clear();
        if (c.timed) {
            typeChars(QStringLiteral(" sig."));
            ASSERT_TRUE(engine->TimedPhraseWaiting());
        } else {
            modState = ksCtrl | ksAlt;
            engine->HandleMessage({hookmsg::WM_HOOKKEYDOWN, 'G', 0});
            settle();
        }
        ASSERT_TRUE(sim.events.isEmpty());
        engine->ForgetItems([&c](ItemHandle item) { return item == h(c.going); });
        if (c.timed) {
            ASSERT_EQ(later.size(), 1u);
            later.front()(); // the interval has passed
        } else {
            engine->HandleMessage({hookmsg::WM_HOOKKEYUP, 'G', 0});
            modState = 0;
        }
        settle();
        EXPECT_FALSE(engine->TimedPhraseWaiting());
        EXPECT_EQ(sim.typedText(), c.typed);
    }
}

// The pauses of an insertion run the event loop, where a reload or an import
// may free the phrase being inserted: the insertion ends there, types nothing
// more of it and never reads the freed item again (run under ASan, a read
// shows as a use after free).
TEST_F(Expansion, ARunningInsertionEndsWhenItsItemIsFreed)
{
    items.OnItemsGoing = [this](const std::function<bool(ItemHandle)>& gone) { engine->ForgetItems(gone); };
    engine->PopupPasteDelay = 150;
    engine->PasteDelay = 150;
    struct Case {
        const char* what;
        bool typedAutotext; // else chosen from the cursor popup
        bool counter;       // a variable, counted on after it went in
        bool itsOwnItemGoes;
        int goesInPause;    // the pause (1: the wait before delivery) in which the item goes
        QString typed;
        int backspaces;
    } cases[] = {
        {"chosen from the popup, it goes in the popup's pause", false, false, true, 1, "", 0},
        {"chosen from the popup, another item goes", false, false, false, 1, "Best regards", 0},
        {"its typed autotext stays when it goes before delivery", true, false, true, 1, "", 0},
        {"another item goes after the autotext was typed", true, false, false, 1, "Best regards.", 4},
        {"a counter goes while its digits are typed", false, true, true, 4, "12", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeItem* phrase = items.add(c.counter ? QStringLiteral("1234") : QStringLiteral("Best regards"),
                                     QStringLiteral("sig"));
        if (c.counter)
            phrase->kind = ItemKind::Variable;
        FakeItem* other = items.add(QStringLiteral("other"));
        engine->KeyDelay = c.counter ? 5 : 0;
        int pauses = 0;
        Keyboard::SetSleeper([&](int) {
            if (++pauses == c.goesInPause)
                items.remove(c.itsOwnItemGoes ? phrase : other);
        });
        sim.events.clear();
        if (c.typedAutotext) {
            typeChars(QStringLiteral(" sig."));
        } else {
            engine->lastPopup = 1;
            engine->ExecPhraseInsert(h(phrase), false);
        }
        Keyboard::SetSleeper({});
        EXPECT_GE(pauses, c.goesInPause);
        EXPECT_EQ(sim.typedText(), c.typed);
        EXPECT_EQ(std::count_if(sim.events.begin(), sim.events.end(), [](const Ev& e) { return e.vk == 8 && e.down; }),
                  c.backspaces);
        EXPECT_FALSE(engine->IsPasting());
        EXPECT_EQ(hookPosts.back(), std::make_pair(hookmsg::WM_BLOCKKEYBORD, quintptr(0)));
        if (c.itsOwnItemGoes) {
            EXPECT_FALSE(engine->LastInsertedItem()) << "an insertion cut short is no last insertion";
        }
        items.remove(c.itsOwnItemGoes ? other : phrase);
    }
    // The next insertion runs as usual, and is the last one until its item goes.
    FakeItem* next = items.add(QStringLiteral("next"));
    sim.events.clear();
    engine->ExecPhraseInsert(h(next), false);
    EXPECT_EQ(sim.typedText(), QStringLiteral("next"));
    EXPECT_TRUE(engine->LastInsertedItem() == h(next));
    items.remove(next);
    EXPECT_FALSE(engine->LastInsertedItem());
}

// The user goes to a window of the program's own (the phrase editor) while
// an insertion pauses: nothing more of it is typed there; it stops as Esc
// stops it, and the user's keyboard stays free. A window in front only
// during the pause, and gone before the next delivery, stops nothing.
TEST_F(Expansion, AnInsertionStopsWhenTheProgramsOwnWindowTakesTheFocus)
{
    MacroRig macros;
    macrotest::ScriptedDesktop& desktop = macros.desktop;
    engine->SetMacroRunner(&macros.runner);
    const quint16 shiftA = KeyStateToExShortcut('A', ksShift);
    struct Case {
        const char* name;
        QString phrase;
        bool backBeforeDelivery; // the target has the focus again when the pause ends
        QString typed;
    } cases[] = {
        {"text after the pause", QStringLiteral("T{#sleep 1500}S"), false, QStringLiteral("T")},
        {"a key after the pause", QStringLiteral("T{#sleep 1500}{#ENTER}S"), false, QStringLiteral("T")},
        {"back before the delivery", QStringLiteral("T{#sleep 1500}S"), true, QStringLiteral("TS")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeItem* p = items.add(c.phrase);
        hk.hke_RegisterHotkey(shiftA, h(p));
        sim.events.clear();
        hookPosts.clear();
        int pauses = 0;
        desktop.onStep = [&](qint64) { host.ownForeground = ++pauses == 1 || !c.backBeforeDelivery; };
        press('A', ksShift);
        ASSERT_TRUE(testsupport::waitFor([&] { return !engine->IsPasting(); }, 2000));
        desktop.onStep = nullptr;
        host.ownForeground = false;
        EXPECT_GT(pauses, 0);
        EXPECT_EQ(sim.typedText(), c.typed);
        EXPECT_EQ(std::count_if(sim.events.begin(), sim.events.end(), [](const Ev& e) { return e.vk == 13; }), 0);
        EXPECT_EQ(engine->PasteCanceled(), !c.backBeforeDelivery);
        EXPECT_EQ(hookPosts.back(), std::make_pair(hookmsg::WM_BLOCKKEYBORD, quintptr(0)));
        hk.hke_UnregisterHotkey(shiftA, h(p));
    }
    engine->SetMacroRunner(nullptr);
}

// Each look at the window in front is a question to the X server: one
// serves the deliveries that follow it while the insertion lets no event in,
// and the first delivery after a wait looks again.
TEST_F(Expansion, OneLookAtTheWindowInFrontServesTheDeliveriesUntilTheInsertionWaits)
{
    MacroRig macros;
    engine->SetMacroRunner(&macros.runner);
    const quint16 shiftA = KeyStateToExShortcut('A', ksShift);
    const auto looksFor = [&](const QString& phrase) {
        FakeItem* p = items.add(phrase);
        hk.hke_RegisterHotkey(shiftA, h(p));
        sim.events.clear();
        const int before = host.ownLooks;
        press('A', ksShift);
        EXPECT_TRUE(testsupport::waitFor([&] { return !engine->IsPasting(); }, 2000));
        hk.hke_UnregisterHotkey(shiftA, h(p));
        EXPECT_EQ(sim.typedText().right(1), phrase.right(1)) << "the whole phrase went in";
        return host.ownLooks - before;
    };
    const int oneDelivery = looksFor(QStringLiteral("T"));
    EXPECT_EQ(looksFor(QStringLiteral("T{#TAB}S")), oneDelivery);
    EXPECT_EQ(looksFor(QStringLiteral("T{#sleep 20}S")), oneDelivery + 1);
    EXPECT_EQ(looksFor(QStringLiteral("T{#sleep 20}{#TAB}S")), oneDelivery + 1);
    engine->SetMacroRunner(nullptr);
}

} // namespace

TEST_F(Expansion, CharactersTypedDuringAnInsertionReachAWaitForThem)
{
    EventHandle wait = EventMonitor::Global().WaitForChars(QStringLiteral("ok"), false);
    engine->SetPasting(true);
    typeChars(QStringLiteral("xo"));
    EXPECT_FALSE(wait->IsSet());
    typeChars(QStringLiteral("K"));
    EXPECT_TRUE(wait->IsSet());
    engine->SetPasting(false);
    EventMonitor::Global().DeleteEvent(wait);
}
