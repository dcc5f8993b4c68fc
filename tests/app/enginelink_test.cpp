// The program's insertion of texts: macros are expanded, except in a text
// that came from outside (a wqx:// link), which arrives as it stands.
#include "engine/Keyboard.h"
#include "app/EngineLink.h"
#include "app/MacroBalloon.h"
#include "components/MacroCommandEditor.h"
#include "components/StandardDialogs.h"
#include "macrodialogs/MacroCommandDialogs.h"
#include "mainwindow/MainWindow.h"
#include "store/DataNode.h"
#include "store/FileNode.h"
#include "store/PhraseRoot.h"
#include "store/Phrase.h"
#include "platform/Platform.h"
#include "platform/sim/SimInput.h"
#include "platform/sim/SimWindowSystem.h"
#include "tests/support/EngineFakes.h"
#include "tests/support/ModalDialog.h"
#include "tests/support/Wait.h"

#include <QClipboard>
#include <QCheckBox>
#include <QComboBox>
#include <QTimer>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <memory>

#include <gtest/gtest.h>

TEST(EngineLink, MacrosRunInTheUsersTextsButNotInRestrictedOnes)
{
    testsupport::SimDesktop desk;
    platform::SimInput& sim = desk.sim;
    Keyboard::SetSleeper([](int) {});
    {
        EngineLink link;
        const QString text = QStringLiteral("a{#calc 2+3 -round 0}{#setphrase -autotext x -content y}b");
        struct Case {
            bool restricted;
            QString typed;
        } cases[] = {
            {false, QStringLiteral("a5b")},
            {true, text},
            {false, QStringLiteral("a5b")}, // the program's driver is back afterwards
        };
        for (const Case& c : cases) {
            sim.events.clear();
            link.InsertText(text, c.restricted);
            EXPECT_EQ(sim.typedText(), c.typed) << c.restricted;
        }
    }
    Keyboard::SetSleeper({});
}

// A pasted phrase gives back the clipboard it replaced, unless a macro
// command put something there after it: what the macro set, or what the
// target copied, stays and is what {#insertclipboard} reads.
TEST(EngineLink, ClipboardComesBackOnlyWhereTheInsertionReplacedIt)
{
    testsupport::SimDesktop desk;
    platform::SimInput& sim = desk.sim;
    QClipboard* cb = QGuiApplication::clipboard();
    QStringList pasted;
    // The target: takes the clipboard at Ctrl+V, copies its selection at Ctrl+C,
    // when the engine waits. Its keys are on their way until it has seen them.
    static int seen = 0;
    static platform::SimInput* target = nullptr;
    target = &sim;
    platform::setInjectedEventCounter([] { return int(target->events.size()) - seen; });
    Keyboard::SetSleeper([&](int) {
        for (; seen < sim.events.size(); ++seen) {
            const auto& e = sim.events[seen];
            if (e.kind == platform::SimInput::Event::Key && e.down && e.vk == 'V')
                pasted << cb->text();
            if (e.kind == platform::SimInput::Event::Key && e.down && e.vk == 'C')
                cb->setText(QStringLiteral("copied in the target"));
        }
    });
    {
        EngineLink link;
        const QString byClipboard = QStringLiteral("{#pasteoptions -method cb}");
        struct Case {
            const char* text;
            const char* pasted;    // what the target took, "|" between pastes
            const char* clipboard; // afterwards
        } cases[] = {
            {"pasted", "pasted", "the user's own"},
            {"A{#sleep 1}{#insertclipboard}", "A|the user's own", "the user's own"},
            {"A{#setclipboard set by the macro}", "A", "set by the macro"},
            {"A{#setclipboard set by the macro}B", "A|B", "set by the macro"},
            {"A{#setclipboard X}{#insertclipboard}", "A|X", "X"},
            {"A{#clipboard -copy}{#insertclipboard}", "A|copied in the target", "copied in the target"},
        };
        for (const Case& c : cases) {
            cb->setText(QStringLiteral("the user's own"));
            pasted.clear();
            sim.events.clear();
            seen = 0;
            link.InsertText(byClipboard + QString::fromUtf8(c.text), false);
            EXPECT_EQ(pasted.join(QLatin1Char('|')), QString::fromUtf8(c.pasted)) << c.text;
            EXPECT_EQ(cb->text(), QString::fromUtf8(c.clipboard)) << c.text;
        }
    }
    platform::setInjectedEventCounter(nullptr);
    Keyboard::SetSleeper({});
}

// Keys count for expansion unless one of the program's own windows is the
// desktop's foreground window. Qt's application state is no guide: it stays
// "active" after the program's focused window (an error box) has gone and
// another program has the focus.
TEST(EngineLink, OwnWindowInFrontIsTheDesktopsForegroundWindow)
{
    platform::SimWindowSystem ws;
    platform::setWindowSystem(&ws);
    const platform::WindowId editor = ws.addWindow(QStringLiteral("notes"), QStringLiteral("/usr/bin/editor"), 4242);
    {
        EngineLink link;
        auto box = std::make_unique<QWidget>();
        box->show();
        box->activateWindow();
        ASSERT_TRUE(testsupport::waitFor([] { return QGuiApplication::applicationState() == Qt::ApplicationActive; }));
        const platform::WindowId own = box->windowHandle()->winId();

        struct Case {
            platform::WindowId foreground;
            bool own;
        } cases[] = {{own, true}, {editor, false}, {0, false}};
        for (const Case& c : cases) {
            ws.foreground = c.foreground;
            EXPECT_EQ(link.IsOwnProcessForeground(), c.own) << c.foreground;
        }

        // The box is answered and goes away; the editor has the focus again.
        box.reset();
        ws.foreground = editor;
        EXPECT_FALSE(link.IsOwnProcessForeground());
    }
    platform::setWindowSystem(nullptr);
}

// The options of {#balloon}: each value up to the next key, whatever the
// order; what is missing falls back to the text or the program's title.
TEST(MacroBalloon, OptionsAreSplitAtTheirKeys)
{
    struct Case {
        const char* options;
        const char* title;
        const char* text;
        const char* onClick;
    };
    const Case cases[] = {
        {"-title Note -text Hello there -onclick {#date}", "Note", "Hello there", "{#date}"},
        {"-ONCLICK done -Text  spaced  ", "App", "spaced", "done"},
        {"just a message", "App", "just a message", "just a message"},
        {"-text a-title b", "b", "a", "a"},
        {"-title T -text", "T -text", "-title T -text", "-title T -text"},
    };
    for (const Case& c : cases) {
        const MacroBalloon b = ParseMacroBalloon(QString::fromUtf8(c.options), QStringLiteral("App"));
        EXPECT_EQ(b.title, QString::fromUtf8(c.title)) << c.options;
        EXPECT_EQ(b.text, QString::fromUtf8(c.text)) << c.options;
        EXPECT_EQ(b.onClick, QString::fromUtf8(c.onClick)) << c.options;
    }
}

// The insert dialog of the macro editor offers the multiple-items choices
// ("random" among them) only for an autotext that names several items or
// one folder, as the loaded phrase files say.
TEST(EngineLink, InsertDialogOffersRandomOnlyForAnAutotextWithAChoice)
{
    PhraseRoot main("test", "", "");
    auto* file = static_cast<PhraseFile*>(main.Add(NodeType::File, QStringLiteral("f"), QString(), false));
    const auto add = [&](NodeTypeId type, const char* autotext) {
        auto* d = static_cast<TriggerNode*>(file->Add(type, QString::fromLatin1(autotext), QString(), true));
        d->SetAutotext(QString::fromLatin1(autotext));
    };
    add(NodeType::Phrase, "one");
    add(NodeType::Phrase, "two");
    add(NodeType::Phrase, "two");
    add(NodeType::Folder, "fold");
    add(NodeType::Folder, "mixed");
    add(NodeType::Phrase, "mixed");

    EngineLink link;
    link.SetPhraseStore(&main);
    auto* editor = dynamic_cast<macrodialogs::MacroCommandDialogs*>(MacroCommandEditor());
    ASSERT_NE(editor, nullptr);
    std::unique_ptr<macrodialogs::MacroInsertDialog> dialog = editor->CreateDialog(10, nullptr);
    auto* insert = qobject_cast<macrodialogs::InsertForm*>(dialog.get());
    ASSERT_NE(insert, nullptr);
    const struct {
        const char* autotext;
        bool choice, folder;
    } rows[] = {
        {"one", false, false}, {"two", true, false}, {"fold", true, true}, {"mixed", true, false}, {"none", false, false},
    };
    for (const auto& r : rows) {
        const QString a = QString::fromLatin1(r.autotext);
        bool folder = !r.folder;
        EXPECT_EQ(MainWindow::IsRandomInsertAutotext(&main, a, &folder), r.choice) << r.autotext;
        EXPECT_EQ(folder, r.folder) << r.autotext;
        // The dialog lists the loaded autotexts; one it does not list may name anything.
        const bool listed = insert->AbbrevCombo->findText(a) >= 0;
        insert->AbbrevCombo->setEditText(a);
        EXPECT_EQ(insert->MultiPanel->isEnabled(), r.choice || !listed) << r.autotext;
    }
    link.SetPhraseStore(nullptr);
}

// A failed action command stops the phrase with its message, whose box
// switches the message off; from then on the phrase goes on past such a
// failure and nothing is shown.
TEST(EngineLink, FailedActionStopsThePhraseUntilItsMessageIsSwitchedOff)
{
    testsupport::SimDesktop desk;
    Keyboard::SetSleeper([](int) {});
    const bool before = OptionalDialogFlags().Get(odMacroError);
    OptionalDialogFlags().Set(odMacroError, true);
    {
        EngineLink link;
        const QString text = QStringLiteral("a{#ddemacro x}b"); // no DDE here: the command fails
        bool asked = false;
        testsupport::onNextModal([&](QDialog* d) {
            asked = true;
            d->findChild<QCheckBox*>()->setChecked(true); // "don't show again"
            d->accept();
        });
        link.InsertText(text, false);
        EXPECT_TRUE(asked);
        EXPECT_EQ(desk.sim.typedText(), QStringLiteral("a"));
        EXPECT_FALSE(OptionalDialogFlags().Get(odMacroError));

        int shown = 0; // a box that shows now is closed at once and counted
        QTimer closer;
        QObject::connect(&closer, &QTimer::timeout, [&] {
            if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                ++shown;
                d->reject();
            }
        });
        closer.start(20);
        desk.sim.events.clear();
        link.InsertText(text, false);
        EXPECT_EQ(shown, 0);
        EXPECT_EQ(desk.sim.typedText(), QStringLiteral("ab"));
    }
    OptionalDialogFlags().Set(odMacroError, before);
    Keyboard::SetSleeper({});
}

// {#insert} of an autotext several phrases share offers them with the sound
// of a menu at the caret.
TEST(EngineLink, InsertWithAChoicePlaysTheMenuSound)
{
    testsupport::SimDesktop desk;
    Keyboard::SetSleeper([](int) {});
    PhraseRoot main("test", "", "");
    auto* file = static_cast<PhraseFile*>(main.Add(NodeType::File, QStringLiteral("f"), QString(), false));
    for (const char* text : {"one", "two"}) {
        auto* p = static_cast<Phrase*>(file->Add(NodeType::Phrase, QString::fromLatin1(text), QString(), true));
        p->SetData(QString::fromLatin1(text), {}, {}, nullptr, nullptr, {}, {}, {});
        p->SetAutotext(QStringLiteral("dup"));
    }
    {
        EngineLink link;
        link.SetPhraseStore(&main);
        QList<int> sounds;
        link.OnPlayEventSound = [&](int index) { sounds << index; };
        link.MacroHost().OnChoosePhrase = [](const std::vector<ItemHandle>& items,
                                             std::function<void(ItemHandle)> onChosen, std::function<void()>) {
            onChosen(items.back());
        };
        link.InsertText(QStringLiteral("[{#insert dup}]"), false);
        EXPECT_EQ(sounds, QList<int>{1});
        link.SetPhraseStore(nullptr);
    }
    Keyboard::SetSleeper({});
}
