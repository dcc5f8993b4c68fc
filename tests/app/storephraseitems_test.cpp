// The engine's items hear of the store's removals: which held items a
// removal takes along, compared by their handles only, and a hotkey's
// insertion that waits for its key while its phrase goes; the recogniser's
// index follows every change of the triggers in the store.
#include "app/StorePhraseItems.h"
#include "engine/AutotextRecognizer.h"
#include "engine/HotkeyEngine.h"
#include "foundation/HotkeyWord.h"
#include "hook/HookMessages.h"
#include "platform/sim/SimInput.h"
#include "store/ContainerNode.h"
#include "store/FileNode.h"
#include "store/Phrase.h"
#include "store/PhraseRoot.h"
#include "tests/support/EngineFakes.h"

#include <QCoreApplication>
#include <gtest/gtest.h>
#include <functional>
#include <memory>

namespace {

// Work { Letters { Sign-off }, Greeting }, Other { Elsewhere }.
struct ItemsFixture {
    // Each test builds its own store: main is the root, and items reports on it to the engine and
    // the recogniser under test.
    std::unique_ptr<PhraseRoot> main = std::make_unique<PhraseRoot>("tester", "", "");
    // Declared after main, so it is built over an existing root and destroyed before it.
    StorePhraseItems items{main.get()};
    FileNode* work = nullptr;
    FileNode* other = nullptr;
    ContainerNode* letters = nullptr;
    DataNode* signOff = nullptr;
    DataNode* greeting = nullptr;
    DataNode* elsewhere = nullptr;
    // What each announcement says of the held items, in order.
    std::vector<std::vector<bool>> heard;

    ItemsFixture()
    {
        work = static_cast<FileNode*>(main->Add(NodeType::File, "Work", QString(), false));
        other = static_cast<FileNode*>(main->Add(NodeType::File, "Other", QString(), false));
        letters = static_cast<ContainerNode*>(work->Add(NodeType::Folder, "Letters", QString(), true));
        signOff = letters->Add(NodeType::Phrase, "Sign-off", QString(), true);
        greeting = work->Add(NodeType::Phrase, "Greeting", QString(), true);
        elsewhere = other->Add(NodeType::Phrase, "Elsewhere", QString(), true);
        // On each announcement, asks the removal's predicate about Sign-off, Greeting, Elsewhere
        // and a null handle, in that order, matching the gone vectors of the cases, and keeps the
        // four answers as one entry.
        items.OnItemsGoing = [this](const std::function<bool(ItemHandle)>& gone) {
            heard.push_back({gone(StorePhraseItems::Handle(signOff)), gone(StorePhraseItems::Handle(greeting)),
                             gone(StorePhraseItems::Handle(elsewhere)), gone(nullptr)});
        };
    }
    // Letting go of the main file announces every item going, so a test that points OnItemsGoing
    // at something shorter-lived than the fixture must clear it first.
    ~ItemsFixture() { items.SetMainFile(nullptr); }
};

} // namespace

TEST(StorePhraseItems, ARemovalTakesAlongTheItemsOfItsSubtree)
{
    struct Case {
        const char* what;
        std::function<void(ItemsFixture&)> remove;
        std::vector<bool> gone; // Sign-off, Greeting, Elsewhere, no item
    } cases[] = {
        {"a phrase deleted", [](ItemsFixture& f) { f.signOff->Delete(true); }, {true, false, false, false}},
        {"its folder deleted", [](ItemsFixture& f) { f.letters->Delete(true); }, {true, false, false, false}},
        {"its file closed", [](ItemsFixture& f) { f.work->Delete(true); }, {true, true, false, false}},
        {"another main file", [](ItemsFixture& f) { f.items.SetMainFile(nullptr); }, {true, true, true, true}},
    };
    // A fresh fixture per case, so the removal is the only one heard and exactly one announcement
    // is expected. Deleting the folder takes Sign-off alone, closing Work takes both its phrases,
    // and only letting go of the main file also reports Elsewhere and the null handle.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ItemsFixture f;
        c.remove(f);
        ASSERT_EQ(f.heard.size(), 1u);
        EXPECT_EQ(f.heard.front(), c.gone);
    }
    // The same main file again takes nothing along; once let go, its removals are not heard.
    ItemsFixture f;
    f.items.SetMainFile(f.main.get());
    EXPECT_TRUE(f.heard.empty());
    f.items.SetMainFile(nullptr);
    // Letting go is itself announced, so heard is cleared after it; the deletion that follows must
    // then add nothing.
    f.heard.clear();
    f.greeting->Delete(true);
    EXPECT_TRUE(f.heard.empty());
}

// The engine wired to the items as the program wires them: a hotkey's phrase
// waits for the key's release, and one deleted meanwhile is never read.
TEST(StorePhraseItems, AHotkeyPhraseThatGoesWhileItsKeyIsHeldIsNotInserted)
{
    struct Case {
        const char* what;
        bool deleteTheHotkeysPhrase;
        QString typed;
    } cases[] = {
        {"its phrase deleted", true, ""},
        {"another phrase deleted", false, "Sign-off text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // SimDesktop records the input events the engine sends; events stays empty until the
        // engine types something.
        testsupport::SimDesktop desk;
        ItemsFixture f;
        // Sign-off's text is what the case expects typed when the hotkey's phrase survives.
        static_cast<Phrase*>(f.signOff)->SetData("Sign-off text", {}, {}, nullptr, nullptr, {}, {}, {});
        static_cast<Phrase*>(f.signOff)->SetPasteType(1); // typed
        testsupport::FakeExpansionHost host;
        HotkeyEngine hk;
        hk.SetEnabled(true);
        ExpansionEngine engine(&host, &f.items);
        engine.SetHotkeyRegistry(&hk);
        engine.SetHookPoster([](quint32, quintptr, qintptr) {});
        quint8 mods = 0;
        // The engine reads held modifiers from mods, so the test decides what is held at key-down
        // and at key-up.
        engine.SetModifierStateSource([&mods] { return mods; });
        engine.ClipboardSettleMs = 0;
        // Removals reach the engine as the program wires them: the store's predicate goes straight
        // to ForgetItems.
        f.items.OnItemsGoing = [&engine](const std::function<bool(ItemHandle)>& gone) { engine.ForgetItems(gone); };
        // Ctrl+Alt+S is bound to Sign-off's handle, which makes Sign-off the hotkey's phrase.
        hk.hke_RegisterHotkey(KeyStateToExShortcut('S', ksCtrl | ksAlt), StorePhraseItems::Handle(f.signOff));

        mods = ksCtrl | ksAlt;
        engine.HandleMessage({hookmsg::WM_HOOKKEYDOWN, 'S', 0});
        // Several rounds of queued events give any insertion the key-down might start its chance;
        // none may come before the release.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        ASSERT_TRUE(desk.sim.events.isEmpty()) << "nothing goes in while the key is held";
        (c.deleteTheHotkeysPhrase ? f.signOff : f.elsewhere)->Delete(true);
        engine.HandleMessage({hookmsg::WM_HOOKKEYUP, 'S', 0});
        mods = 0;
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        EXPECT_EQ(desk.sim.typedText(), c.typed);
        // f is declared before engine, so engine is destroyed first and f's destructor then lets
        // go of the main file; clearing the handler keeps that announcement from reaching the
        // destroyed engine.
        f.items.OnItemsGoing = nullptr;
    }
}

// A typed autotext under each preset of the phrase pages (their delimiter
// modes and "Paste automatically"), and what the user does when asked.
TEST(StorePhraseItems, AnAutotextAfterConfirmationGoesInOnlyWhenTheUserTakesIt)
{
    enum Answer { NotAsked, Takes, Declines };
    struct Case {
        const char* preset;
        int left, right;
        bool autoPaste;
        QString keys;
        Answer answer;
        QString typed;
        // Counted as key-down events with code 8. For " sig " the expected 4 erases the three
        // letters and the delimiter typed after them, and the expected text then ends with that
        // same delimiter again.
        int backspaces;
    } cases[] = {
        {"No confirmation", 1, 0, true, " sig ", NotAsked, "Best regards ", 4},
        {"After word-ending character", 2, 2, true, " sig.", NotAsked, "Best regards.", 4},
        {"After confirmation, taken", 1, 0, false, " sig ", Takes, "Best regards ", 4},
        {"After confirmation, Esc or typed on", 1, 0, false, " sig ", Declines, "", 0},
        {"After confirmation, not the whole autotext", 1, 0, false, " si ", NotAsked, "", 0},
        {"After word-ending character, Paste automatically ticked", 2, 2, false, " sig.", Takes, "Best regards.", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.preset);
        testsupport::SimDesktop desk;
        ItemsFixture f;
        // The fixture's recorder is not needed here, and with no handler the fixture's destructor
        // announces to nothing.
        f.items.OnItemsGoing = nullptr;
        auto* sig = static_cast<Phrase*>(f.greeting);
        sig->SetData("Best regards", {}, {}, nullptr, nullptr, {}, {}, {});
        sig->SetPasteType(1); // typed
        sig->SetAutotext("sig");
        sig->SetLeftAutoCharsMode(AutotextCharsMode(c.left));
        sig->SetRightAutoCharsMode(AutotextCharsMode(c.right));
        sig->SetAutoPaste(c.autoPaste);
        testsupport::FakeExpansionHost host;
        ExpansionEngine engine(&host, &f.items);
        engine.SetHookPoster([](quint32, quintptr, qintptr) {});
        // The items also serve as the catalog of autotexts the engine matches typed characters
        // against.
        engine.SetAutotextCatalog(&f.items);
        engine.ClipboardSettleMs = 0;

        // Keys arrive only as WM_HOOKCHAR messages; no key-down or key-up is sent in this test.
        for (QChar ch : c.keys)
            engine.HandleMessage({hookmsg::WM_HOOKCHAR, ch.unicode(), 0});
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        const bool asked = c.answer != NotAsked;
        // An offer is expected only in the confirmation cases; typing " si " reaches no whole
        // autotext and makes no offer at all.
        ASSERT_EQ(host.confirmOffers.size(), asked ? 1u : 0u);
        if (asked) {
            EXPECT_EQ(host.confirmOffers.front(), StorePhraseItems::Handle(sig));
            EXPECT_TRUE(desk.sim.events.isEmpty()) << "nothing goes in before the answer";
            // Only Takes confirms; a decline sends no answer, and the case then expects nothing
            // typed and nothing erased.
            if (c.answer == Takes)
                host.confirm(host.confirmOffers.front());
            for (int i = 0; i < 5; ++i)
                QCoreApplication::processEvents();
        }
        EXPECT_EQ(desk.sim.typedText(), c.typed);
        EXPECT_EQ(std::count_if(desk.sim.events.begin(), desk.sim.events.end(),
                                [](const platform::SimInput::Event& e) { return e.vk == 8 && e.down; }),
                  c.backspaces);
    }
}

// The recogniser's index was built by typing; then the store changes a
// trigger: the new one is recognised at once and the old one is dead. Several
// of these changes leave as many autotexts and expressions as before.
TEST(StorePhraseItems, TheAutotextIndexFollowsEveryChangeOfTheTriggers)
{
    const auto autotext = [](DataNode* d, const QString& text) {
        auto* t = static_cast<TriggerNode*>(d);
        t->SetLeftAutoCharsMode(1);   // any character before
        t->SetRightAutoCharsMode(12); // recognised on its last character
        t->SetAutotext(text);
    };
    // An expression is its pattern plus left mode 12; the right mode is left as it was.
    const auto expression = [](DataNode* d, const QString& pattern) {
        auto* t = static_cast<TriggerNode*>(d);
        t->SetRegEx(pattern);
        t->SetLeftAutoCharsMode(12);
    };
    using Node = DataNode* ItemsFixture::*;
    struct Case {
        const char* what;
        std::function<void(ItemsFixture&)> before, change;
        QString oldText;  // recognised before the change, not after ("": none)
        QString newText;  // recognised after the change ("": none)
        Node newItem;     // the (first) item the new text finds
    } cases[] = {
        {"autotext changed", [&](ItemsFixture& f) { autotext(f.greeting, "ky1"); },
         [&](ItemsFixture& f) { autotext(f.greeting, "ky2"); }, "ky1", "ky2", &ItemsFixture::greeting},
        {"expression changed", [&](ItemsFixture& f) { expression(f.greeting, "kx[0-9]"); },
         [&](ItemsFixture& f) { expression(f.greeting, "kz[0-9]"); }, "kx5", "kz5", &ItemsFixture::greeting},
        {"two phrases swap their autotexts",
         [&](ItemsFixture& f) { autotext(f.greeting, "ky1"); autotext(f.elsewhere, "ky2"); },
         [&](ItemsFixture& f) { autotext(f.greeting, "kyx"); autotext(f.elsewhere, "ky1"); autotext(f.greeting, "ky2"); },
         "", "ky1", &ItemsFixture::elsewhere},
        {"a phrase removed, another given its autotext", [&](ItemsFixture& f) { autotext(f.greeting, "ky1"); },
         [&](ItemsFixture& f) { f.greeting->Delete(true); f.greeting = nullptr; autotext(f.elsewhere, "ky1"); },
         "", "ky1", &ItemsFixture::elsewhere},
        {"a phrase moved ahead of another of the same autotext",
         [&](ItemsFixture& f) { autotext(f.greeting, "ky1"); autotext(f.elsewhere, "ky1"); },
         [](ItemsFixture& f) { ASSERT_TRUE(f.work->MoveAfter(nullptr, f.elsewhere)); }, "", "ky1",
         &ItemsFixture::elsewhere},
        {"a folder sorted, another phrase of the same autotext first",
         [&](ItemsFixture& f) { autotext(f.signOff, "ky1"); autotext(f.greeting, "ky1"); },
         [](ItemsFixture& f) { f.work->Sort(1, false, 0, 0); }, "", "ky1", &ItemsFixture::greeting},
        {"its folder's autotexts switched off", [&](ItemsFixture& f) { autotext(f.signOff, "ky1"); },
         [](ItemsFixture& f) { f.letters->SetAutotextActive(false); }, "ky1", "", nullptr},
        {"case made strict", [&](ItemsFixture& f) { autotext(f.greeting, "Ky1"); },
         [](ItemsFixture& f) { static_cast<TriggerNode*>(f.greeting)->SetCaseSensitive(true); }, "ky1", "Ky1",
         &ItemsFixture::greeting},
        {"the autotext's mode made an expression",
         [&](ItemsFixture& f) { static_cast<TriggerNode*>(f.signOff)->SetRegEx("q[0-9]q"); autotext(f.signOff, "ky1"); },
         [](ItemsFixture& f) { static_cast<TriggerNode*>(f.signOff)->SetLeftAutoCharsMode(12); }, "ky1", "q5q",
         &ItemsFixture::signOff},
        {"the folder's expression mode passed on to it",
         [&](ItemsFixture& f) { static_cast<TriggerNode*>(f.signOff)->SetRegEx("q[0-9]q"); autotext(f.signOff, "ky1"); },
         [](ItemsFixture& f) {
             // The modes are set on the folder Letters, not on Sign-off; the case expects
             // Sign-off's own pattern q[0-9]q to be recognised afterwards and its autotext ky1 no
             // longer.
             f.letters->SetLeftAutoCharsMode(12);
             f.letters->SetRightAutoCharsMode(12);
             f.letters->InheritAutotextOptions(false);
         },
         "ky1", "q5q", &ItemsFixture::signOff},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ItemsFixture f;
        f.items.OnItemsGoing = nullptr;
        AutotextRecognizer rec(&f.items);
        ItemHandle found = nullptr;
        rec.SetOnMatch([&found](const AutotextMatch& m) { found = m.Item; });
        // Resetting before and after makes each call a separate run from an empty buffer; the
        // result is the item of the last match reported while typing, or null.
        const auto type = [&](const QString& text) {
            rec.Reset();
            found = nullptr;
            for (QChar ch : text)
                rec.TypeChar(ch);
            rec.Reset();
            return found;
        };
        c.before(f);
        type(QStringLiteral("x")); // builds the index
        if (!c.oldText.isEmpty()) {
            ASSERT_NE(type(c.oldText), nullptr) << "recognised before the change";
        }
        // The change comes only after the index has been built by typing, so each case checks that
        // the built index follows the store. In the swap case greeting passes through kyx first,
        // so no two phrases ever hold the same autotext, and ky1 must then find Elsewhere.
        c.change(f);
        if (!c.oldText.isEmpty()) {
            EXPECT_EQ(type(c.oldText), nullptr) << "the old trigger is dead";
        }
        // newItem is null only for the switched-off folder, where nothing new is expected and only
        // the old text is checked.
        if (c.newItem) {
            // f.*c.newItem is read after the change, so the handle compared is the one the fixture
            // holds at that moment.
            EXPECT_EQ(type(c.newText), StorePhraseItems::Handle(f.*c.newItem)) << "the new trigger";
        }
    }
}
