// Phrases with macros inserted by the expansion engine over a real phrase
// store: other phrases and variables by autotext, the user's clipboard,
// phrases changed and deleted by commands, and the depth limit of a phrase
// that inserts itself, rich phrases with their formats expanded, and the
// saving of what an insertion changed. Delivery goes to the simulated
// platform.
#include "engine/ExpansionEngine.h"
#include "engine/Keyboard.h"
#include "app/StoreMacroHost.h"
#include "app/StorePhraseItems.h"
#include "foundation/Translator.h"
#include "platform/Platform.h"
#include "platform/sim/SimInput.h"
#include "platform/sim/SimWindowSystem.h"
#include "store/FileNode.h"
#include "store/PhraseRoot.h"
#include "store/Phrase.h"
#include "tests/support/EngineFakes.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <functional>
#include <numeric>

namespace {

class StoreMacros : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::unique_ptr<PhraseRoot> main;
    PhraseFile* file = nullptr;
    testsupport::SimDesktop desk;
    platform::SimInput& sim = desk.sim;
    testsupport::FakeExpansionHost host;
    std::unique_ptr<StorePhraseItems> items;
    std::unique_ptr<ExpansionEngine> engine;
    std::unique_ptr<StoreMacroHost> macroHost;
    std::unique_ptr<StoreMacroRunner> runner;
    QList<int> sleeps;

    void SetUp() override
    {
        main = std::make_unique<PhraseRoot>(QStringLiteral("tester"), QString(), QString());
        main->PhraseFolder = dir.path();
        file = static_cast<PhraseFile*>(main->Add(NodeType::File, QStringLiteral("f"), QString(), false));
        items = std::make_unique<StorePhraseItems>(main.get());
        engine = std::make_unique<ExpansionEngine>(&host, items.get());
        engine->ClipboardSettleMs = 0;
        macroHost = std::make_unique<StoreMacroHost>(engine.get());
        macroHost->SetMainFile(main.get());
        runner = std::make_unique<StoreMacroRunner>(*macroHost);
        engine->SetMacroRunner(runner.get());
        items->OnItemsGoing = [this](const std::function<bool(ItemHandle)>& gone) { engine->ForgetItems(gone); };
        // The driver's pauses are recorded, not waited for.
        Keyboard::SetSleeper([this](int ms) { sleeps << ms; });
    }
    void TearDown() override
    {
        platform::setInjectedEventCounter(nullptr);
        Keyboard::SetSleeper({});
        macroHost->SetMainFile(nullptr);
        items->OnItemsGoing = nullptr;
        engine.reset();
        items.reset();
        for (FileNode* f : main->Files())
            f->SetModified(false);
        main->SetModified(false);
        main.reset();
    }
    // A phrase typed key by key.
    Phrase* phrase(const QString& text, const QString& autotext = {})
    {
        auto* p = static_cast<Phrase*>(
            file->InsertNew(file->LastChild(), NodeType::Phrase, QStringLiteral("p"), QString(), false));
        p->SetData(text, {}, {}, nullptr, nullptr, {}, {}, {});
        p->SetPasteType(1);
        if (!autotext.isEmpty())
            p->SetAutotext(autotext);
        return p;
    }
    Variable* variable(const QString& autotext, int value, int increment)
    {
        auto* v = static_cast<Variable*>(
            file->InsertNew(file->LastChild(), NodeType::Variable, QStringLiteral("v"), QString(), false));
        v->SetValue(value);
        v->SetIncrement(increment);
        v->SetAutotext(autotext);
        return v;
    }
    QString insert(DataNode* item)
    {
        sim.events.clear();
        engine->ExecPhraseInsert(StorePhraseItems::Handle(item), false);
        return sim.typedText();
    }
};

TEST_F(StoreMacros, OtherPhrasesVariablesAndValuesByAutotext)
{
    phrase(QStringLiteral("Anna {#uppercase b}"), QStringLiteral("nm"));
    Variable* counter = variable(QStringLiteral("cnt"), 5, 1);
    Phrase* letter = phrase(QStringLiteral("Dear {#insert nm}, {#calc 6*7 -round 0} No {#trim {#insert cnt}}"));

    // The inserted phrase's own macros run too.
    EXPECT_EQ(insert(letter), QStringLiteral("Dear Anna B, 42 No 5"));
    EXPECT_EQ(insert(letter), QStringLiteral("Dear Anna B, 42 No 6"));
    EXPECT_EQ(counter->Value(), 7);

    // setvar changes the store's variable for the rest of the text.
    Phrase* reset = phrase(QStringLiteral("{#setvar -var cnt -value 10 -inc 5}{#trim {#insert cnt}}-{#trim {#insert cnt}}"));
    EXPECT_EQ(insert(reset), QStringLiteral("10-15"));
    EXPECT_EQ(counter->Value(), 20);
    EXPECT_EQ(counter->Increment(), 5);

    // An unknown autotext inserts nothing; the rest of the text still comes.
    EXPECT_EQ(insert(phrase(QStringLiteral("a{#insert nothing-here}b"))), QStringLiteral("ab"));
}

TEST_F(StoreMacros, ClipboardIsTheUsersEvenAfterAPaste)
{
    QGuiApplication::clipboard()->setText(QStringLiteral("user text"));
    Phrase* pasted = phrase(QStringLiteral("pasted phrase"), QStringLiteral("big"));
    pasted->SetPasteType(0);
    // The inserted phrase goes through the clipboard first; the command
    // still reads what the user had copied.
    Phrase* p = phrase(QStringLiteral("[{#insertclipboard}]{#insert big}({#insertclipboard})"));
    EXPECT_EQ(insert(p), QStringLiteral("[user text]v(user text)")); // the "v" is the Ctrl+V
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("user text"));
}

TEST_F(StoreMacros, CommandsCreateChangeAndDeletePhrases)
{
    Phrase* old = phrase(QStringLiteral("old text"), QStringLiteral("old"));
    Q_UNUSED(old);
    // The choice kept with -inherit outlives the phrase it named: nothing
    // more is inserted from it after the phrase was deleted.
    Phrase* p = phrase(QStringLiteral("{#insert old -inherit}|{#setphrase -autotext old -content}"
                                          "{#insert old -inherit}|{#setphrase -autotext sig -description Greeting -content Hello}"
                                          "{#insert sig}"));
    EXPECT_EQ(insert(p), QStringLiteral("old text||Hello"));
    EXPECT_EQ(main->Find(QStringLiteral("old")), nullptr);
    auto* sig = dynamic_cast<Phrase*>(main->Find(QStringLiteral("sig")));
    ASSERT_NE(sig, nullptr);
    EXPECT_EQ(sig->GetPlainText(false), QStringLiteral("Hello"));
    EXPECT_EQ(sig->Description(), QStringLiteral("Greeting"));
    EXPECT_EQ(sig->ParentData(), file);
    EXPECT_EQ(file->FirstChild(), sig); // new phrases go to the front

    // A phrase may delete itself while it is being inserted: the rest of
    // it goes in. Deleted from elsewhere during one of its pauses (the event
    // loop runs there; here while its first keys are on their way), it ends
    // at once.
    Phrase* gone = phrase(QStringLiteral("bye{#setphrase -autotext gone -content}{#prefix}!"), QStringLiteral("gone"));
    EXPECT_EQ(insert(gone), QStringLiteral("bye!"));
    EXPECT_EQ(main->Find(QStringLiteral("gone")), nullptr);
    Phrase* waits = phrase(QStringLiteral("one{#sleep 100}two"), QStringLiteral("waits"));
    platform::setInjectedEventCounter([] { return 1; });
    Keyboard::SetSleeper([this, &waits](int) {
        if (std::exchange(waits, nullptr))
            main->Find(QStringLiteral("waits"))->Delete(true);
    });
    EXPECT_EQ(insert(waits), QStringLiteral("one"));
    platform::setInjectedEventCounter(nullptr);
    Keyboard::SetSleeper([this](int ms) { sleeps << ms; });
    EXPECT_EQ(main->Find(QStringLiteral("waits")), nullptr);

    // explode fills a new folder in the order of the text.
    insert(phrase(QStringLiteral("{#explode one,two -delim , -folder parts}")));
    auto* parts = dynamic_cast<ContainerNode*>(main->Find(QStringLiteral("parts")));
    ASSERT_NE(parts, nullptr);
    ASSERT_EQ(parts->Count(), 2);
    EXPECT_EQ(static_cast<Phrase*>(parts->FirstChild())->GetPlainText(false), QStringLiteral("one"));
    EXPECT_EQ(static_cast<Phrase*>(parts->LastChild())->GetPlainText(false), QStringLiteral("two"));
}

// The commands that change phrases keep to the folders' rights: in another
// user's locked folder each is refused, changes nothing and stops the
// insertion with the words the program says for it elsewhere, as a failed
// command does (nothing of the phrase goes in); in an open folder each is
// done.
TEST_F(StoreMacros, CommandsRefuseWhatTheUserMayNotChangeAndSaySo)
{
    struct Case {
        const char* command;
        std::function<bool(ContainerNode*)> unchanged;
    };
    const auto text = [](ContainerNode* f, const char* description) {
        for (DataNode* c = f->FirstChild(); c; c = c->NextData())
            if (auto* p = dynamic_cast<Phrase*>(c); p && p->Description() == QLatin1String(description))
                return p->GetPlainText(false);
        return QStringLiteral("(none)");
    };
    const Case cases[] = {
        {"{#setphrase -autotext %1p -content New}", [&](ContainerNode* f) { return text(f, "p") == "Old"; }},
        {"{#setphrase -autotext %1p -content}", [&](ContainerNode* f) { return text(f, "p") == "Old"; }},
        {"{#setphrase -folder %1 -autotext %1n -content New}", [](ContainerNode* f) { return f->Count() == 2; }},
        {"{#setvar -var %1v -value 9}",
         [](ContainerNode* f) { return static_cast<Variable*>(f->LastChild())->Value() == 1; }},
        {"{#explode a,b -delim , -folder %1}", [](ContainerNode* f) { return f->Count() == 2; }},
    };
    QStringList shown;
    macroHost->OnDialogText = [&](int, const QString& t) { shown << t; };
    // The program's own words, from its language file.
    struct Texts {
        QString before = AppTranslator().Source();
        Texts() { AppTranslator().SetSource(qEnvironmentVariable("KESTROVA_SOURCE_DIR") + "/lang/english.lng"); }
        ~Texts() { AppTranslator().SetSource(before); }
    } texts;
    const QString refusal = QStringLiteral("You may not change this item.");
    int n = 0;
    for (const Case& c : cases) {
        for (const bool locked : {true, false}) {
            SCOPED_TRACE(std::string(c.command) + (locked ? ", locked" : ", open"));
            const QString name = QStringLiteral("f%1").arg(++n);
            auto* folder = static_cast<ContainerNode*>(file->Add(NodeType::Folder, name, QString(), true));
            folder->SetAutotext(name);
            auto* p = static_cast<Phrase*>(folder->Add(NodeType::Phrase, QStringLiteral("p"), QString(), true));
            p->SetData(QStringLiteral("Old"), {}, {}, nullptr, nullptr, {}, {}, {});
            p->SetAutotext(name + QLatin1Char('p'));
            auto* v = static_cast<Variable*>(folder->Add(NodeType::Variable, QStringLiteral("v"), QString(), true));
            v->SetValue(1);
            v->SetAutotext(name + QLatin1Char('v'));
            if (locked) {
                folder->Permissions()->SetOwner(QStringLiteral("anna"));
                ASSERT_EQ(folder->Permissions()->SetPermissions(QStringLiteral("anna"), {}, {}, {}, {}, {}, {},
                                                                QStringLiteral("*"), QStringLiteral("anna")),
                          ruOK);
            }
            shown.clear();
            const QString typed =
                insert(phrase(QStringLiteral("a") + QString::fromUtf8(c.command).arg(name) + QStringLiteral("b")));
            EXPECT_EQ(c.unchanged(folder), locked);
            // Stopped, nothing of the phrase goes in.
            EXPECT_EQ(typed, locked ? QString() : QStringLiteral("ab"));
            EXPECT_EQ(shown, locked ? QStringList{refusal} : QStringList{});
        }
    }
}

TEST_F(StoreMacros, APhraseThatInsertsItselfStopsAtTheDepthLimit)
{
    Phrase* self = phrase(QStringLiteral("x{#insert me}"), QStringLiteral("me"));
    // Levels 0 to 20 each type their "x"; the 21st insertion does not run.
    EXPECT_EQ(insert(self), QString(21, QLatin1Char('x')));
    EXPECT_FALSE(engine->IsPasting());
}

TEST_F(StoreMacros, InsertionStateAndIdentity)
{
    Phrase* p = phrase(QStringLiteral("{#autotext}/{#env %KESTROVA_MACRO_TEST%}"));
    p->SetAutotext(QStringLiteral("sg"));
    qputenv("KESTROVA_MACRO_TEST", "val");
    AutotextMatch match;
    match.Item = StorePhraseItems::Handle(p);
    match.TypedText = QStringLiteral("sg");
    sim.events.clear();
    engine->ExecAutotextInsert(match.Item, match);
    EXPECT_EQ(sim.typedText(), QStringLiteral("sg/val"));
    qunsetenv("KESTROVA_MACRO_TEST");
    EXPECT_EQ(macroHost->insertionAutotext(), QString()); // only while it runs
    EXPECT_FALSE(macroHost->userName().isEmpty());
}

TEST_F(StoreMacros, RichPhraseGoesWithValueMacrosExpandedInEachFormat)
{
    variable(QStringLiteral("cnt"), 7, 1);
    phrase(QStringLiteral("Anna"), QStringLiteral("nm"));
    auto* rich = phrase(QString());
    rich->SetData(QStringLiteral("Total {#calc 2+3 -round 0} for {#insert nm} #{#insert cnt}"),
                  QStringLiteral("{\\rtf1 {\\b Total} \\{#calc 2+3 -round 0\\} for \\{#run x\\}\\par}"),
                  QStringLiteral("<p><b>Total</b> {#calc 2+3 -round 0} &amp; {#insertclipboard}</p>"), nullptr, nullptr,
                  {}, {}, {});
    ASSERT_TRUE(rich->IsRichPhrase());

    // What the target gets is what is on the clipboard at the Ctrl+V.
    QString text, rtf, html;
    QClipboard* cb = QGuiApplication::clipboard();
    QObject::connect(cb, &QClipboard::dataChanged, engine.get(), [&] {
        const QMimeData* m = cb->mimeData();
        if (m && m->hasFormat(QStringLiteral("text/rtf"))) {
            text = m->text();
            rtf = QString::fromUtf8(m->data(QStringLiteral("text/rtf")));
            html = m->html();
        }
    });
    cb->setText(QStringLiteral("<user>"));
    EXPECT_EQ(insert(rich), QStringLiteral("v"));
    EXPECT_EQ(text, QStringLiteral("Total 5 for Anna #7"));
    // Markup intact; a result cannot break it; other commands are dropped.
    EXPECT_EQ(rtf, QStringLiteral("{\\rtf1 {\\b Total} 5 for \\par}"));
    EXPECT_EQ(html, QStringLiteral("<p><b>Total</b> 5 &amp; &lt;user&gt;</p>"));
    EXPECT_EQ(static_cast<Variable*>(main->Find(QStringLiteral("cnt")))->Value(), 8);
    EXPECT_EQ(cb->text(), QStringLiteral("<user>"));

    // Pasted without format it goes through the driver as plain text.
    engine->PasteWithoutFormat = true;
    rich->SetPasteType(1);
    EXPECT_EQ(insert(rich), QStringLiteral("Total 5 for Anna #8"));
    EXPECT_FALSE(engine->PasteWithoutFormat);
}

TEST_F(StoreMacros, RichPhraseInsertedByAMacroExpandsBelowTheDepthLimit)
{
    // A rich phrase inserting itself through its plain text: the copy
    // expansion shares the driver's limit of nesting levels.
    auto* self = phrase(QString(), QStringLiteral("me"));
    self->SetData(QStringLiteral("y{#insert me}"), QStringLiteral("{\\rtf1 y}"), {}, nullptr, nullptr, {}, {}, {});
    QString text;
    QClipboard* cb = QGuiApplication::clipboard();
    QObject::connect(cb, &QClipboard::dataChanged, engine.get(), [&] {
        if (cb->mimeData() && cb->mimeData()->hasFormat(QStringLiteral("text/rtf")))
            text = cb->mimeData()->text();
    });
    Phrase* outer = phrase(QStringLiteral("{#insert me}"));
    insert(outer); // level 1: the expander adds levels 2 to 20
    EXPECT_EQ(text, QString(20, QLatin1Char('y')));
    EXPECT_FALSE(engine->IsPasting());
}

TEST_F(StoreMacros, WhatAnInsertionChangedIsOnDiskAfterIt)
{
    const QString path = dir.filePath(QStringLiteral("f.wqx"));
    file->SetLocationText(0, path);
    Variable* counter = variable(QStringLiteral("cnt"), 5, 2);
    ASSERT_TRUE(main->AcceptChanges(false, false));
    ASSERT_FALSE(main->AnyFileModified());

    EXPECT_EQ(insert(counter), QStringLiteral("5"));
    EXPECT_EQ(insert(phrase(QStringLiteral("n{#insert cnt}"))), QStringLiteral("n7"));
    EXPECT_FALSE(main->AnyFileModified());

    // As the program finds the file after a crash.
    PhraseRoot fresh(QStringLiteral("tester"), QString(), QString());
    auto* g = static_cast<PhraseFile*>(fresh.Add(NodeType::File, QStringLiteral("g"), QString(), false));
    g->SetLocationText(0, path);
    g->LoadByLocation();
    auto* onDisk = dynamic_cast<Variable*>(fresh.Find(QStringLiteral("cnt")));
    ASSERT_NE(onDisk, nullptr);
    EXPECT_EQ(onDisk->Value(), 9);
    EXPECT_EQ(counter->Value(), 9);
}

// The keys of the hook's injected-event FIFO not yet seen passing the server.
int gPendingKeys = 0;

TEST_F(StoreMacros, AMacroPhraseEndsAsSoonAsTheTargetHasItsKeys)
{
    platform::setInjectedEventCounter([] { return gPendingKeys; });
    // Each pause the hook sees one more key pass.
    Keyboard::SetSleeper([this](int ms) {
        sleeps << ms;
        if (gPendingKeys > 0)
            --gPendingKeys;
    });
    gPendingKeys = 3;
    EXPECT_EQ(insert(phrase(QStringLiteral("a {#uppercase b}"))), QStringLiteral("a B"));
    EXPECT_EQ(gPendingKeys, 0);
    EXPECT_FALSE(sleeps.contains(1000)) << "a fixed pause after the last delivery";
    EXPECT_LT(std::accumulate(sleeps.begin(), sleeps.end(), 0), 100);

    // So does the wait before an acting command, and with nothing on its
    // way there is none.
    sleeps.clear();
    gPendingKeys = 3;
    EXPECT_EQ(insert(phrase(QStringLiteral("a{#TAB}b"))), QStringLiteral("ab"));
    EXPECT_EQ(gPendingKeys, 0);
    EXPECT_FALSE(sleeps.contains(1000)) << "a fixed pause before the command";
    EXPECT_LT(std::accumulate(sleeps.begin(), sleeps.end(), 0), 100);
    sleeps.clear();
    EXPECT_EQ(insert(phrase(QStringLiteral("{#TAB}b"))), QStringLiteral("b"));
    EXPECT_TRUE(sleeps.isEmpty()) << sleeps.size();

    // Keys the hook never sees (it stopped): the wait gives up at its deadline.
    gPendingKeys = 1;
    Keyboard::SetSleeper([](int ms) { QThread::msleep(ulong(ms)); });
    EXPECT_EQ(insert(phrase(QStringLiteral("{#uppercase c}"))), QStringLiteral("C"));
    EXPECT_FALSE(engine->IsPasting());
}

TEST_F(StoreMacros, KeyCommandsNestedInOptionsArePressedInsideTheOuterKey)
{
    using Ev = platform::SimInput::Event;
    auto key = [](quint8 vk, bool down) {
        Ev e{};
        e.kind = Ev::Key;
        e.vk = vk;
        e.down = down;
        e.extraInfo = Keyboard::ExtraInfoMarker;
        return e;
    };
    insert(phrase(QStringLiteral("{#SHIFT {#TAB}}{#CTRL -chars {#lowercase V}}{#ENTER -count {#length ab}}")));
    EXPECT_EQ(sim.events, (QList<Ev>{key(16, true), key(9, true), key(9, false), key(16, false),
                                      key(17, true), key('V', true), key('V', false), key(17, false),
                                      key(13, true), key(13, false), key(13, true), key(13, false)}));
}

} // namespace
