// The phrase menus beyond plain insertion: Ctrl and Shift while choosing,
// Delete on an entry, the sort exceptions and the static entries.
#include "engine/HotkeyEngine.h"
#include "mainwindow/OptionProperties.h"
#include "mainwindow/PhraseMenus.h"
#include "mainwindow/Texts.h"
#include "store/FileNode.h"
#include "store/ContainerNode.h"
#include "store/PhraseRoot.h"
#include "store/Phrase.h"
#include "tests/components/UiEvents.h"
#include "tests/support/MacroFakes.h"
#include "tests/support/Wait.h"
#include "engine/macro/MacroRunner.h"

#include <QApplication>
#include <QDrag>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QTextEdit>
#include <gtest/gtest.h>
#include <algorithm>
#include <functional>
#include <memory>

namespace {

const char* name(MenuChoice a)
{
    switch (a) {
    case MenuChoice::Insert: return "insert";
    case MenuChoice::InsertWithoutFormat: return "insert plain";
    case MenuChoice::CopyAllFormats: return "copy all";
    case MenuChoice::CopyPlainText: return "copy plain";
    }
    return "?";
}

TEST(PhraseChoice, ModifiersHeldDecideWhatAChoiceDoes)
{
    struct Case {
        quint8 mods;
        int popupModifier;
        ExShortcut execKey;
        MenuChoice want;
    } cases[] = {
        {0, 0, 13, MenuChoice::Insert},
        {ksShift, 0, 13, MenuChoice::InsertWithoutFormat},
        {ksCtrl, 0, 13, MenuChoice::CopyAllFormats},
        {ksCtrl | ksShift, 0, 13, MenuChoice::CopyPlainText},
        {ksAlt, 0, 13, MenuChoice::Insert},
        // The item keys' own modifier never counts ...
        {ksCtrl, 3, 13, MenuChoice::Insert},
        {ksCtrl | ksShift, 1, 13, MenuChoice::CopyAllFormats},
        // ... nor one that is part of the execute key, as a bit or as the key.
        {ksShift, 0, ExShortcut(hkShift | 13), MenuChoice::Insert},
        {ksCtrl | ksShift, 0, 163, MenuChoice::InsertWithoutFormat},
        {ksCtrl | ksShift, 0, 16, MenuChoice::CopyAllFormats},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(name(PhraseMenus::ChoiceAction(c.mods, c.popupModifier, c.execKey)), name(c.want))
            << "mods " << int(c.mods) << " modifier " << c.popupModifier << " exec " << c.execKey;
}

// Two phrases offered at the caret; keys as the hook reports them.
class CursorChoice : public ::testing::Test {
protected:
    void SetUp() override
    {
        hk.SetEnabled(true);
        file = static_cast<PhraseFile*>(main.Add(NodeType::File, "f", QString(), false));
        for (const char* n : {"First", "Second"}) {
            auto* p = static_cast<Phrase*>(file->Add(NodeType::Phrase, n, QString(), true));
            p->SetData(QString(n) + " text", {}, {}, nullptr, nullptr, {}, {}, {});
            phrases << p;
        }
        menus.AttachMainFile(&main);
        // The digit keys 1-9 choose (the program's default is the keypad's).
        menus.PopupShortcutType = 1;
        open();
        ASSERT_TRUE(menus.CursorPopup.PopupVisible());
    }
    void open()
    {
        menus.OnCopy = [this](DataNode* d, bool all) { log << QStringLiteral("copy %1 %2").arg(d->Description(), all ? "all" : "plain"); };
        menus.HeldModifiers = [] { return quint8(0); };
        menus.ShowPhrasePopup(QRect(300, 300, 1, 16), phrases, "app", "title",
                              [this](DataNode* d, bool plain) {
                                  log << QStringLiteral("insert %1%2").arg(d->Description(), plain ? " plain" : "");
                              },
                              [this] { log << "cancelled"; });
    }
    void TearDown() override { menus.AttachMainFile(nullptr); }
    // A key down (with the modifiers held) and what the menu did with it.
    bool down(quint16 vk, quint8 mods = 0)
    {
        bool handled = false;
        const bool passed = menus.ProcessPopupKey(vk, mods, handled);
        QCoreApplication::processEvents();
        return handled && !passed;
    }
    void up(quint16 vk)
    {
        menus.ProcessPopupKeyUp(vk);
        QCoreApplication::processEvents();
    }

    // What the menus do with the keyboard (on: kept from the other
    // program), in order, from now on.
    void recordBlocks()
    {
        menus.OnBlockKeyboard = [this](bool on) { blocks.push_back(on); };
    }

    HotkeyEngine hk;
    PhraseRoot main{"tester", "", ""};
    PhraseFile* file = nullptr;
    QList<DataNode*> phrases;
    // Before the menus: a menu still open when they go gives the keyboard
    // back, and that is recorded too.
    std::vector<bool> blocks;
    PhraseMenus menus{&hk};
    QStringList log;
};

// Enter too: while it is held, the hook's grab of it would take the keys the
// insertion types.
TEST_F(CursorChoice, ItemKeysAndEnterRunOnceEverythingIsUp)
{
    struct Case {
        const char* what;
        std::vector<std::pair<quint16, bool>> keys; // vk, down
        QString want;
    } cases[] = {
        {"2", {{50, true}, {50, false}}, "insert Second"},
        {"Shift+2", {{160, true}, {50, true}, {50, false}, {160, false}}, "insert Second plain"},
        {"Ctrl+1", {{162, true}, {49, true}, {49, false}, {162, false}}, "copy First all"},
        {"Ctrl+Shift+2, Shift let go first",
         {{162, true}, {160, true}, {50, true}, {50, false}, {160, false}, {162, false}},
         "copy Second plain"},
        {"Enter", {{13, true}, {13, false}}, "insert First"},
        {"Ctrl+Enter, Ctrl let go first", {{162, true}, {13, true}, {162, false}, {13, false}}, "copy First all"},
    };
    for (const Case& c : cases) {
        open();
        log.clear(); // the menu of SetUp, replaced
        quint8 mods = 0;
        for (auto [vk, isDown] : c.keys) {
            const quint8 bit = vk == 160 ? ksShift : vk == 162 ? ksCtrl : 0;
            if (isDown) {
                const bool consumed = down(vk, mods);
                if (!bit) {
                    EXPECT_TRUE(consumed) << c.what;
                }
                mods |= bit;
            } else {
                mods &= quint8(~bit);
                // Nothing runs while a key of the choice is still held.
                if (mods != 0 || !bit) {
                    EXPECT_TRUE(log.isEmpty()) << c.what << ": " << log.join("|").toStdString();
                }
                up(vk);
            }
        }
        QCoreApplication::processEvents();
        // A copy inserts nothing and ends the wait for a choice.
        QStringList want{c.want};
        if (c.want.startsWith("copy"))
            want << "cancelled";
        EXPECT_EQ(log, want) << c.what;
        EXPECT_FALSE(menus.CursorPopup.PopupVisible()) << c.what;
        log.clear();
    }
}

TEST_F(CursorChoice, DeleteAsksAndRemovesTheEntryWithItsPhrase)
{
    QStringList asked;
    int fronted = 0;
    bool answer = false;
    std::vector<DataNode*> deleted;
    menus.OnTargetToFront = [&] { ++fronted; };
    menus.OnDeleteItem = [&](DataNode* d) {
        deleted.push_back(d);
        return true;
    };
    menus.AskYesNo = [&](const QString& caption, const QString& text) {
        asked << caption << text;
        // While the question is open the menu lets keys through to it.
        EXPECT_FALSE(down(13));
        return answer;
    };
    ExMenuItem* root = menus.CursorPopup.Items();
    ASSERT_TRUE(down(40)); // Down: the second entry

    EXPECT_TRUE(down(46));
    EXPECT_EQ(asked, (QStringList{MwText(824), PhraseMenus::DeleteQuestion(phrases[1])}));
    EXPECT_TRUE(asked.value(1).contains("Second")) << "the question names the phrase";
    EXPECT_TRUE(deleted.empty());
    EXPECT_EQ(root->ChildCount(), 2);
    EXPECT_EQ(fronted, 1);

    answer = true;
    EXPECT_TRUE(down(46));
    ASSERT_EQ(deleted.size(), 1u);
    EXPECT_EQ(deleted[0], phrases[1]);
    ASSERT_EQ(root->ChildCount(), 1);
    EXPECT_EQ(root->Child(0)->Data, phrases[0]);
    EXPECT_EQ(fronted, 2);
    EXPECT_TRUE(menus.CursorPopup.PopupVisible());

    // A phrase that may not go keeps its entry.
    menus.OnDeleteItem = [](DataNode*) { return false; };
    EXPECT_TRUE(down(46));
    EXPECT_EQ(root->ChildCount(), 1);
    // Delete with a modifier is not the menu's.
    EXPECT_FALSE(down(46, ksShift));
    EXPECT_TRUE(log.isEmpty());
}

// Delete on an entry while a search shows what the folders hold: the entry
// goes, and with it every copy the search made of it or of what it held; the
// search runs again over what is left, and no choice reaches a deleted phrase.
// The question names what goes, and while it is open the menu steps aside:
// the keyboard and the menu's keys are free for it, and the menu's again after.
TEST_F(CursorChoice, DeletingAFoundFolderLeavesNoCopyOfItBehind)
{
    auto* top = static_cast<ContainerNode*>(file->Add(NodeType::Folder, "Top", QString(), true));
    auto phrase = [](ContainerNode* in, const char* n) {
        auto* p = static_cast<Phrase*>(in->Add(NodeType::Phrase, n, QString(), true));
        p->SetData(QString(n) + " text", {}, {}, nullptr, nullptr, {}, {}, {});
        return p;
    };
    phrase(top, "Alpha");
    auto* sub = static_cast<ContainerNode*>(top->Add(NodeType::Folder, "Sub", QString(), true));
    phrase(sub, "Summary");
    phrase(sub, "Beta");
    Phrase* surely = phrase(top, "Surely");

    recordBlocks();
    QStringList asked;
    menus.AskYesNo = [&](const QString&, const QString& text) {
        asked << text;
        EXPECT_FALSE(blocks.empty() || blocks.back()) << "the keyboard is free for the question";
        EXPECT_FALSE(hk.IsActiveHotkey(13, HotkeyDataState::hdsAny)) << "Return is the question's";
        return true;
    };
    menus.OnDeleteItem = [](DataNode* d) { return d->Delete(false); };
    menus.ShowPhrasePopup(QRect(300, 300, 1, 16), {top}, "app", "title",
                          [this](DataNode* d, bool) { log << QStringLiteral("insert %1").arg(d->Description()); });
    ASSERT_TRUE(menus.CursorPopup.PopupVisible());
    log.clear(); // the menu of SetUp, replaced
    const QString question = PhraseMenus::DeleteQuestion(sub);
    ExMenuItem* root = menus.CursorPopup.Items();
    for (QChar c : QStringLiteral("su"))
        menus.ProcessPopupChar(c, c.toUpper().unicode(), 0);
    // Del at once: it acts on what the search typed a moment ago selects.
    EXPECT_TRUE(down(46));
    EXPECT_EQ(asked, QStringList{question});
    EXPECT_TRUE(question.contains("\"Sub\""));
    EXPECT_EQ(top->FirstChild()->NextData(), surely) << "Sub left its file";
    ASSERT_FALSE(blocks.empty());
    EXPECT_TRUE(blocks.back()) << "the keyboard is the menu's again";
    EXPECT_TRUE(hk.IsActiveHotkey(13, HotkeyDataState::hdsAny));

    // Every entry the menus show stands for an entry that is still there
    // (compared by address: the entries that went are never read).
    std::vector<const ExCustomMenuItem*> own;
    std::function<void(const ExMenuItem*)> collect = [&](const ExMenuItem* m) {
        for (int i = 0; i < m->OwnChildCount(); ++i) {
            own.push_back(m->Child(i));
            if (auto* s = dynamic_cast<const ExMenuItem*>(m->Child(i)))
                collect(s);
        }
    };
    collect(root);
    for (int i = root->OwnChildCount(); i < root->ChildCount(); ++i)
        EXPECT_NE(std::find(own.begin(), own.end(), root->Child(i)->fRealMenu), own.end()) << "copy " << i;
    for (int i = 0; i < root->ChildCount(); ++i)
        EXPECT_NE(root->Child(i)->Data, sub);
    // The search still stands and finds what is left.
    EXPECT_EQ(root->SearchText(), QStringLiteral("su"));

    // Down through all that is shown, then Return: only Surely is there.
    down(40);
    down(40);
    down(13);
    up(13);
    EXPECT_EQ(log, QStringList{"insert Surely"});
}

// The user's options reach the menu at every show: which keys choose, the
// execute key, sorting, the width and entry count; a menu the user sized
// leaves its width and entry count in the options.
TEST_F(CursorChoice, OptionsDecideTheKeysAndTheMenusShape)
{
    OptionProperties options;
    menus.SetOptions(&options);
    struct Case {
        const char* what;
        quint8 type;
        quint16 key;
        QString want;
    } cases[] = {
        {"default: keypad 2", options.PopupShortcutType, 98, "insert Second"},
        {"default: the digit 2 is no item key", options.PopupShortcutType, '2', QString()},
        {"letters: B", 3, 'B', "insert Second"},
        {"function keys: F1", 4, 112, "insert First"},
        {"none: the digit 2", 0, '2', QString()},
    };
    for (const Case& c : cases) {
        options.PopupShortcutType = c.type;
        open();
        log.clear();
        down(c.key);
        up(c.key);
        EXPECT_EQ(log.join("|"), c.want) << c.what;
    }
    menus.ClosePopups();
    QCoreApplication::processEvents();

    options.PopupShortcutType = 2;
    options.ExecKey = 9; // Tab
    options.SortPopupMode = 1;
    options.SortPopupDir = 1;
    options.MaxPopupItems = 1;
    options.maxPopupDescLength = 300;
    open();
    log.clear();
    ExPopupMenu& pm = menus.CursorPopup;
    EXPECT_EQ(pm.ExecuteKey, 9);
    EXPECT_EQ(pm.MaxItems, 1);
    EXPECT_EQ(pm.MaxPopupWidth(), 300);
    ASSERT_EQ(pm.Items()->ChildCount(), 2);
    EXPECT_EQ(pm.Items()->Child(0)->Data, phrases[1]) << "sorted by description, descending";
    EXPECT_TRUE(down(9));
    up(9);
    EXPECT_EQ(log, QStringList{"insert Second"});

    // The user sized the menu: the options keep it for the next one.
    open();
    pm.MaxItems = 7;
    pm.SetMaxPopupWidth(444);
    menus.ClosePopups();
    EXPECT_EQ(options.MaxPopupItems, 7);
    EXPECT_EQ(options.maxPopupDescLength, 444);
    open();
    EXPECT_EQ(pm.MaxItems, 7);
    menus.SetOptions(nullptr);
}

// The two popups never wait for a choice at the same time: the tray popup
// cancels an open cursor popup (a waiting {#insert} hears of it), and the
// cursor popup closes the tray popup; each choice goes its own way.
TEST_F(CursorChoice, EachPopupAnswersItsOwnChooser)
{
    auto tray = [this](DataNode* d, bool) { log << QStringLiteral("tray %1").arg(d->Description()); };
    menus.ShowTrayPopup(QPoint(40, 40), phrases, tray);
    EXPECT_EQ(log, QStringList{"cancelled"});
    EXPECT_FALSE(menus.CursorPopup.PopupVisible());
    ASSERT_TRUE(menus.TrayPopup.PopupVisible());
    log.clear();
    menus.TrayPopup.Items()->Select(menus.TrayPopup.Items()->Child(1), false);
    menus.TrayPopup.Items()->ExecuteSelected();
    QCoreApplication::processEvents();
    EXPECT_EQ(log, QStringList{"tray Second"});

    menus.ShowTrayPopup(QPoint(40, 40), phrases, tray);
    open();
    EXPECT_FALSE(menus.TrayPopup.PopupVisible());
    ASSERT_TRUE(menus.CursorPopup.PopupVisible());
    log.clear();
    EXPECT_TRUE(down(50));
    up(50);
    EXPECT_EQ(log, QStringList{"insert Second"});
}

// Typing at the caret searches the open menu: the characters go to its
// search and nowhere else, an item key's character is only its key, and the
// keyboard is the menu's alone until the menu closes, however it closes.
TEST_F(CursorChoice, TypingSearchesTheMenuWhileTheKeyboardIsItsAlone)
{
    recordBlocks();
    open();
    ASSERT_FALSE(blocks.empty());
    EXPECT_TRUE(blocks.back());
    log.clear();
    ExMenuItem* root = menus.CursorPopup.Items();
    for (QChar c : QStringLiteral("sec"))
        EXPECT_TRUE(menus.ProcessPopupChar(c, c.toUpper().unicode(), 0));
    EXPECT_TRUE(menus.ProcessPopupChar(QLatin1Char('1'), '1', 0)); // the item key's character
    root->FlushSearch();
    EXPECT_EQ(root->SearchText(), QStringLiteral("sec"));
    EXPECT_FALSE(root->Child(0)->ItemVisible);
    EXPECT_TRUE(down(13));
    up(13);
    EXPECT_EQ(log, QStringList{"insert Second"});
    EXPECT_FALSE(blocks.back());
    EXPECT_FALSE(menus.ProcessPopupChar(QLatin1Char('x'), 'X', 0)) << "no menu: the character is the program's";

    // Esc, Shift+Up: closed without a choice, the keyboard given back.
    for (quint8 mods : {quint8(0), quint8(ksShift)}) {
        open();
        EXPECT_TRUE(blocks.back());
        down(mods ? 38 : 27, mods);
        EXPECT_FALSE(menus.CursorPopup.PopupVisible());
        EXPECT_FALSE(blocks.back()) << int(mods);
    }
}

// One phrase to confirm: Enter takes it, Esc closes the menu, and any other
// key closes it too and goes on to the other program, whose keyboard the
// menu never holds; what is typed searches nothing.
TEST_F(CursorChoice, AConfirmationTakesEnterAndLetsTheUserTypeOn)
{
    recordBlocks();
    struct Case {
        const char* what;
        quint16 key;
        bool taken;
        bool reachesTheProgram;
    } cases[] = {
        {"Enter", 13, true, false},
        {"Esc", 27, false, false},
        {"a letter", 'X', false, true},
        {"an item key of the chooser", '1', false, true},
        {"an arrow", 40, false, true},
        {"Delete", 46, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        menus.ShowConfirmPopup(QRect(300, 300, 1, 16), phrases[1], "app", "title",
                               [this](DataNode* d, bool) { log << QStringLiteral("insert %1").arg(d->Description()); });
        log.clear(); // the chooser the fixture opened was cancelled
        ASSERT_TRUE(menus.CursorPopup.PopupVisible());
        EXPECT_FALSE(down(16, ksShift)) << "a modifier alone keeps the menu";
        up(16);
        // The hook reports a click's button as a key: a click chooses on the
        // menu or closes it elsewhere, and is no typing either way.
        EXPECT_FALSE(down(1));
        up(1);
        EXPECT_FALSE(menus.ProcessPopupChar(QLatin1Char('s'), 'S', 0));
        EXPECT_TRUE(menus.CursorPopup.PopupVisible());
        bool handled = false;
        const bool passed = menus.ProcessPopupKey(c.key, 0, handled);
        QCoreApplication::processEvents();
        EXPECT_TRUE(log.isEmpty()) << "nothing goes in while the key is held";
        up(c.key);
        EXPECT_EQ(passed && !handled, c.reachesTheProgram);
        EXPECT_FALSE(menus.CursorPopup.PopupVisible());
        EXPECT_EQ(log, c.taken ? QStringList{"insert Second"} : QStringList{});
    }
    EXPECT_TRUE(std::none_of(blocks.begin(), blocks.end(), [](bool on) { return on; }));
    // The chooser that follows has its keys again.
    open();
    EXPECT_TRUE(blocks.back());
    EXPECT_TRUE(down('1'));
}

// Turning elsewhere cancels the menu and frees its keys: a click outside it,
// or another window in front; a click on the menu itself does not.
TEST_F(CursorChoice, TurningElsewhereCancelsTheMenu)
{
    quint64 front = 7;
    menus.ForegroundWindow = [&] { return front; };
    menus.ForegroundWatchMs = 10;
    open();
    log.clear();
    QWidget* form = menus.CursorPopup.Items()->Form();
    ASSERT_TRUE(form);
    menus.MouseDownAt(form->geometry().center());
    EXPECT_TRUE(menus.CursorPopup.PopupVisible());
    menus.MouseDownAt(form->geometry().bottomRight() + QPoint(150, 150));
    EXPECT_FALSE(menus.CursorPopup.PopupVisible());
    EXPECT_EQ(log, QStringList{"cancelled"});
    EXPECT_FALSE(hk.IsActiveHotkey(13, HotkeyDataState::hdsAny));

    open();
    log.clear();
    front = 8;
    EXPECT_TRUE(testsupport::waitFor([&] { return !menus.CursorPopup.PopupVisible(); }));
    EXPECT_EQ(log, QStringList{"cancelled"});
}

// A shared hotkey: the keys that follow it before its menu shows are kept
// for the menu, or given back when no menu comes.
TEST_F(CursorChoice, KeysBetweenASharedHotkeyAndItsMenuGoToTheMenu)
{
    const quint16 hotkey = 'K' | hkCtrl | hkAlt;
    hk.hke_RegisterHotkey(hotkey, ItemHandle::of(phrases[0]));
    hk.hke_RegisterHotkey(hotkey, ItemHandle::of(phrases[1]));
    std::vector<std::pair<quint16, bool>> returned;
    menus.OnReturnKey = [&](quint16 vk, bool isDown) { returned.push_back({vk, isDown}); };
    menus.ClosePopups();
    QCoreApplication::processEvents();
    log.clear();

    EXPECT_FALSE(down('K', ksCtrl | ksAlt)); // the hotkey goes on to its own processing
    menus.ProcessPopupKeyUp('K');
    EXPECT_TRUE(down('2'));                  // kept: it never reaches the other program
    up('2');
    EXPECT_TRUE(log.isEmpty());
    open();
    QCoreApplication::processEvents();
    EXPECT_EQ(log, QStringList{"insert Second"});
    EXPECT_TRUE(returned.empty());

    // No menu comes: the kept key goes on, and the item keys are free again.
    menus.ChooserWaitMs = 100;
    log.clear();
    EXPECT_FALSE(down('K', ksCtrl | ksAlt));
    EXPECT_TRUE(down('2'));
    up('2');
    EXPECT_TRUE(testsupport::waitFor([&] { return returned.size() == 2; }));
    EXPECT_EQ(returned, (std::vector<std::pair<quint16, bool>>{{'2', true}, {'2', false}}));
    EXPECT_FALSE(hk.IsActiveHotkey('2', HotkeyDataState::hdsAny));
    EXPECT_FALSE(down('2'));
    EXPECT_TRUE(log.isEmpty());
}

// The data menu: Shift with the right button (as the hook saw it, since the
// menu at the caret holds the keyboard) opens it; each entry closes the
// menus and acts on its phrase; the Open entries wait for a link; a phrase
// that went meanwhile is left alone.
TEST_F(CursorChoice, TheDataMenuActsOnItsPhrase)
{
    quint8 hookMods = 0;
    menus.HookModifiers = [&] { return hookMods; };
    menus.OnDataPaste = [this](DataNode* d, bool plain) { log << QStringLiteral("paste %1%2").arg(d->Description(), plain ? " plain" : ""); };
    menus.OnToggleOnDesktop = [this](ContainerNode* f) { log << "desktop " + f->Description(); };
    menus.OnOpenLink = [this](const QString& link) { log << "open " + link; };

    EXPECT_FALSE(menus.EntryMenu(phrases[1], 0, QPoint(10, 10))) << "a right click alone is the position menu's";
    hookMods = ksShift;
    ASSERT_TRUE(menus.EntryMenu(phrases[1], 0, QPoint(10, 10)));
    QCoreApplication::processEvents();
    EXPECT_EQ(menus.DataMenuPhrase(), phrases[1]);
    QMenu* m = menus.ShowDataMenu(phrases[1], QPoint(10, 10));
    ASSERT_TRUE(m);
    QList<QAction*> entries;
    for (QAction* a : m->actions())
        if (!a->isSeparator())
            entries << a;
    ASSERT_EQ(entries.size(), 8);
    const QString want[] = {"paste Second", "paste Second plain", "desktop f", "copy Second all", "copy Second plain"};
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(want[i].toStdString());
        open();
        log.clear();
        ASSERT_TRUE(entries[i]->isEnabled());
        entries[i]->trigger();
        EXPECT_FALSE(menus.CursorPopup.PopupVisible());
        EXPECT_EQ(log, (QStringList{"cancelled", want[i]}));
    }
    for (int i = 5; i < 8; ++i)
        EXPECT_FALSE(entries[i]->isEnabled()) << "no link in the phrase: " << entries[i]->text().toStdString();

    // The phrase goes while its menu is open: the entries do nothing.
    QMenu* again = menus.ShowDataMenu(phrases[0], QPoint(10, 10));
    ASSERT_TRUE(again);
    ASSERT_TRUE(phrases[0]->Delete(true));
    EXPECT_EQ(menus.DataMenuPhrase(), nullptr);
    log.clear();
    again->actions().front()->trigger();
    EXPECT_TRUE(log.isEmpty()) << log.join("|").toStdString();
}

TEST(DataMenuLinks, EachOpenEntryOpensItsPartOfTheLink)
{
    using T = PhraseMenus::LinkTarget;
    struct Case {
        int kind;
        const char* link;
        T what;
        const char* want;
    } cases[] = {
        {0, "ann@example.org", T::Link, "mailto:ann@example.org"},
        {1, "example.org/a", T::Link, "http://example.org/a"},
        {1, "HTTPS://example.org", T::Link, "HTTPS://example.org"},
        {1, "ftp://files.example.org", T::Link, "ftp://files.example.org"},
        {2, "news:group", T::Link, "news:group"},
        {3, "/home/ann/notes.txt", T::Link, "file:///home/ann"},
        {0, "ann@example.org", T::Domain, "http://www.example.org"},
        {1, "example.org", T::Domain, "http://www.example.org"},
        {3, "/home/ann/notes.txt", T::Folder, "file:///home/ann"},
        {1, "", T::Link, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PhraseMenus::LinkToOpen(c.kind, c.link, c.what).toStdString(), c.want) << c.link;
}

TEST(PhraseMenuSort, SpecialListsKeepTheirOrder)
{
    PhraseRoot main("tester", "", "");
    auto* file = main.Add(NodeType::File, "f", QString(), false);
    EXPECT_TRUE(PhraseMenus::SortsMenuOf(nullptr));
    EXPECT_TRUE(PhraseMenus::SortsMenuOf(file));
    // 0 clipboard history, 1 last used, 2 autocorrect, 3 last sentence
    const bool want[] = {false, false, false, true};
    for (int t = 0; t < 4; ++t) {
        DataNode* special = main.CreateSpecialFile(ExtendedType(t));
        ASSERT_NE(special, nullptr) << t;
        EXPECT_EQ(PhraseMenus::SortsMenuOf(special), want[t]) << t;
    }
}

TEST(TrayNewPhraseEntry, PlacedAmongTheStaticEntriesAndRemovedWhenOff)
{
    auto entry = [](const QString& caption, bool sub) {
        auto* m = new ExMenuItem();
        m->SetCaption(0, caption);
        if (sub) {
            auto* c = new ExMenuItem();
            c->SetCaption(0, "child");
            m->Add(c);
        }
        return m;
    };
    struct Case {
        std::vector<std::pair<const char*, bool>> before; // caption, sub-menu
        QStringList want;
    } cases[] = {
        {{}, {"new"}},
        {{{"a", false}}, {"a", "new"}},
        {{{"sub", true}}, {"new", "sub"}},
        {{{"a", false}, {"b", false}}, {"a", "new", "b"}},
        {{{"sub", true}, {"b", false}}, {"new", "sub", "b"}},
    };
    for (const Case& c : cases) {
        PhraseMenus menus(nullptr);
        ExMenuItem* root = menus.TrayPopup.Items();
        for (auto [caption, sub] : c.before)
            root->StaticAdd(entry(caption, sub));
        menus.ShowNewPhraseMenu(true);
        menus.ShowNewPhraseMenu(true); // once only
        QStringList got;
        for (int i = 0; i < root->StaticCount(); ++i)
            got << (root->StaticItem(i) == menus.NewPhraseMenu()
                        ? QStringLiteral("new")
                        : static_cast<ExMenuItem*>(root->StaticItem(i))->MenuText());
        EXPECT_EQ(got, c.want);
        EXPECT_EQ(static_cast<ExMenuItem*>(menus.NewPhraseMenu())->MenuText(), MwText(713));
        menus.ShowNewPhraseMenu(false);
        EXPECT_EQ(root->StaticCount(), 0);
        EXPECT_EQ(menus.NewPhraseMenu(), nullptr);
    }
}

TEST(TrayNewPhraseEntry, AFolderOpenedInTheTrayMenuOffersItsInsertEntry)
{
    PhraseRoot main("tester", "", "");
    main.Add(NodeType::File, "Default", QString(), false);
    auto* file = static_cast<PhraseFile*>(main.Add(NodeType::File, "Work", QString(), false));
    auto* p = static_cast<Phrase*>(file->Add(NodeType::Phrase, "Hello", QString(), true));
    p->SetData("hello", {}, {}, nullptr, nullptr, {}, {}, {});
    file->Add(NodeType::Phrase, "Bye", QString(), true);
    PhraseMenus menus(nullptr);
    menus.AttachMainFile(&main);
    menus.ShowTrayPopup(QPoint(100, 100), {file}, [](DataNode*, bool) {});
    ExMenuItem* root = menus.TrayPopup.Items();
    ASSERT_EQ(root->ChildCount(), 1);
    auto* folder = static_cast<ExMenuItem*>(root->Child(0));
    ASSERT_TRUE(folder->StaticCount() > 0) << "a writable folder offers a new phrase";
    ASSERT_TRUE(root->Select(folder, true));
    ASSERT_TRUE(folder->MenuVisible());
    EXPECT_EQ(static_cast<ExMenuItem*>(folder->StaticItem(folder->StaticCount() - 1))->MenuText(), MwText(712));
    menus.ClosePopups();
    menus.AttachMainFile(nullptr);
}

// Everything a hint window says, whichever kind it is.
QString hintText(QWidget* w)
{
    QStringList parts;
    if (auto* l = qobject_cast<QLabel*>(w))
        parts << l->text();
    for (QLabel* l : w->findChildren<QLabel*>())
        parts << l->text();
    for (QTextEdit* t : w->findChildren<QTextEdit*>())
        parts << t->toPlainText();
    return parts.join('\n');
}

struct TrayFixture {
    PhraseRoot main{"tester", "", ""};
    PhraseFile* file = nullptr;
    ContainerNode* sub = nullptr;
    PhraseMenus menus{nullptr};
    TrayFixture()
    {
        main.Add(NodeType::File, "Default", QString(), false);
        file = static_cast<PhraseFile*>(main.Add(NodeType::File, "Work", QString(), false));
        auto phrase = [](ContainerNode* f, const char* desc, const char* text) {
            auto* p = static_cast<Phrase*>(f->Add(NodeType::Phrase, desc, QString(), true));
            p->SetData(text, {}, {}, nullptr, nullptr, {}, {}, {});
        };
        phrase(file, "Greeting", "Good morning, everyone");
        phrase(file, "Bye", "BYE");
        sub = static_cast<ContainerNode*>(file->Add(NodeType::Folder, "Letters", QString(), true));
        phrase(sub, "Sign-off", "Kind regards");
        menus.AttachMainFile(&main);
    }
    ~TrayFixture()
    {
        menus.ClosePopups();
        menus.AttachMainFile(nullptr);
    }
    // The tray menu with the file opened; its entry of that caption.
    ExMenuItem* open(ExMenuItem*& folder)
    {
        menus.ShowTrayPopup(QPoint(100, 100), {file}, [](DataNode*, bool) {});
        folder = static_cast<ExMenuItem*>(menus.TrayPopup.Items()->Child(0));
        return menus.TrayPopup.Items()->Select(folder, true) ? folder : nullptr;
    }
    ExCustomMenuItem* entry(ExMenuItem* menu, const QString& caption)
    {
        for (int i = 0; i < menu->ChildCount(); ++i)
            if (auto* m = dynamic_cast<ExMenuItem*>(menu->Child(i)); m && m->MenuText() == caption)
                return m;
        return nullptr;
    }
};

// A folder's entries are made when the menu first needs them; the search
// finds a phrase in a folder never opened, and choosing it reaches the
// chooser with that phrase.
TEST(TrayMenuEntries, AFolderIsMadeWhenFirstNeededAndSearchedBeforeItOpens)
{
    TrayFixture t;
    DataNode* chosen = nullptr;
    t.menus.ShowTrayPopup(QPoint(100, 100), {t.file}, [&](DataNode* d, bool) { chosen = d; });
    auto* fileMenu = static_cast<ExMenuItem*>(t.menus.TrayPopup.Items()->Child(0));
    EXPECT_EQ(fileMenu->ChildCount(), 3);
    auto* letters = dynamic_cast<ExMenuItem*>(t.entry(fileMenu, "Letters"));
    ASSERT_TRUE(letters);
    EXPECT_TRUE(letters->FillPending());
    EXPECT_TRUE(letters->IsFolder());
    ASSERT_TRUE(t.menus.TrayPopup.Items()->Select(fileMenu, true));
    EXPECT_TRUE(letters->FillPending()) << "opening the file's menu leaves its folders waiting";

    for (QChar c : QStringLiteral("sign"))
        fileMenu->DoChar(c);
    fileMenu->FlushSearch();
    EXPECT_FALSE(letters->FillPending());
    ASSERT_EQ(letters->ChildCount(), 1);
    auto* found = dynamic_cast<ExMenuItem*>(fileMenu->SelectedItem());
    ASSERT_TRUE(found);
    EXPECT_EQ(found->MenuText(), "Sign-off");
    fileMenu->ExecuteSelected();
    ASSERT_TRUE(testsupport::waitFor([&] { return chosen != nullptr; }, 2000));
    EXPECT_EQ(chosen, t.sub->FirstChild());
}

// The tray menu's new-phrase entry: the left button takes the selection,
// the right button opens the main window instead; either closes the menu.
TEST(TrayNewPhraseEntry, TheRightButtonOpensTheWindowTheLeftMakesAPhrase)
{
    for (Qt::MouseButton button : {Qt::RightButton, Qt::LeftButton}) {
        TrayFixture t;
        QStringList got;
        t.menus.OnNewPhrase = [&] { got << "new phrase"; };
        t.menus.OnNewPhraseRightClick = [&] { got << "open window"; };
        t.menus.ShowNewPhraseMenu(true);
        t.menus.ShowTrayPopup(QPoint(100, 100), {t.file}, [](DataNode*, bool) {});
        ExMenuItem* root = t.menus.TrayPopup.Items();
        ASSERT_TRUE(root->Form() && t.menus.NewPhraseMenu());
        uievents::click(root->Form(), root->ItemRect(t.menus.NewPhraseMenu()).center(), button);
        ASSERT_TRUE(testsupport::waitFor([&] { return !got.isEmpty(); }, 2000));
        EXPECT_EQ(got, QStringList{button == Qt::RightButton ? "open window" : "new phrase"});
        EXPECT_FALSE(t.menus.TrayPopup.PopupVisible());
    }
}

// Pinning: a folder's menu of the cursor popup goes on the desktop where it
// stood and the popup closes without a choice; the tray popup offers none.
TEST(PhraseMenuPin, ACursorPopupFolderGoesOnTheDesktopTheTrayOffersNoPin)
{
    TrayFixture t;
    std::vector<std::pair<ContainerNode*, QPoint>> placed;
    t.menus.OnPlaceFolder = [&](ContainerNode* f, QPoint at) { placed.push_back({f, at}); };
    ExMenuItem* fileMenu = nullptr;
    ASSERT_TRUE(t.open(fileMenu));
    auto* letters = static_cast<ExMenuItem*>(t.entry(fileMenu, "Letters"));
    ASSERT_TRUE(letters && fileMenu->Select(letters, true));
    ASSERT_TRUE(letters->MenuVisible());
    EXPECT_NE(letters->TitleButtons().buttons[0], popup::tbtPin);
    EXPECT_NE(fileMenu->TitleButtons().buttons[0], popup::tbtPin);
    t.menus.ClosePopups();

    int cancelled = 0;
    t.menus.ShowPhrasePopup(QRect(300, 300, 1, 16), {t.sub, t.file->FirstChild()}, "app", "title",
                            [](DataNode*, bool) {}, [&] { ++cancelled; });
    ExMenuItem* root = t.menus.CursorPopup.Items();
    auto* menu = static_cast<ExMenuItem*>(t.entry(root, "Letters"));
    ASSERT_TRUE(menu && root->Select(menu, true));
    ASSERT_TRUE(menu->MenuVisible());
    ASSERT_EQ(menu->TitleButtons().buttons[0], popup::tbtPin);
    const QPoint at = menu->Form()->pos();
    menu->TitleButtonClick(0, 1, at);
    QCoreApplication::processEvents();
    ASSERT_EQ(placed.size(), 1u);
    EXPECT_EQ(placed[0].first, t.sub);
    EXPECT_EQ(placed[0].second, at);
    EXPECT_FALSE(t.menus.CursorPopup.PopupVisible());
    EXPECT_EQ(cancelled, 1);
}

// With floating hints on, a phrase's entry shows the phrase's text beside the
// menu unless the text only repeats the caption; off, nothing shows.
TEST(PhraseMenuHints, APhraseEntryShowsItsTextWhenFloatingHintsAreOn)
{
    struct Case {
        bool on;
        const char* entry;
        const char* want; // nullptr: no hint
    } cases[] = {
        {true, "Greeting", "Good morning, everyone"},
        {true, "Bye", nullptr},
        {false, "Greeting", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        TrayFixture f;
        f.menus.SetFloatingHints(c.on);
        ExMenuItem* folder = nullptr;
        ASSERT_TRUE(f.open(folder));
        ExCustomMenuItem* e = f.entry(folder, c.entry);
        ASSERT_TRUE(e);
        ASSERT_TRUE(folder->Select(e, false));
        QWidget* hint = f.menus.TrayPopup.HintWindow();
        if (!c.want) {
            EXPECT_EQ(hint, nullptr);
            continue;
        }
        ASSERT_TRUE(hint);
        EXPECT_TRUE(hintText(hint).contains(c.want)) << hintText(hint).toStdString();
        f.menus.SetFloatingHints(false);
        EXPECT_EQ(f.menus.TrayPopup.HintWindow(), nullptr);
    }
}

// A phrase's hint shows its macros as a preview: local commands with their
// result now, anything that asks, runs, changes or goes to the network as
// its keyword in brackets, and nothing of it runs. Without a preview the
// text stands as it is.
TEST(PhraseMenuHints, AHintPreviewsThePhrasesMacrosWithoutRunningThem)
{
    macrotest::FakeHost host;
    macrotest::ScriptedUser user;
    macrotest::ScriptedDesktop desktop(host);
    host.userPtr = &user;
    host.desktopPtr = &desktop;
    macro::MacroRunner runner(host);
    struct Case {
        const char* text;
        bool preview;
        const char* want;
    } cases[] = {
        {"Year {#date -f yyyy} ends", false, "Year {#date -f yyyy} ends"},
        {"Year {#date -f yyyy} ends", true, "Year 2024 ends"},
        {"Hi {#input -head Name}, {#uppercase abc}{#run /bin/true}{#setvar -var n -value 1}{#translate -text a}",
         true, "Hi [input], ABC[run][setvar][translate]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TrayFixture f;
        auto* p = static_cast<Phrase*>(f.file->Add(NodeType::Phrase, "Macro", QString(), true));
        p->SetData(c.text, {}, {}, nullptr, nullptr, {}, {}, {});
        if (c.preview)
            f.menus.PreviewHint = [&](DataNode*, const QString& text) { return runner.PreviewText(text, nullptr); };
        f.menus.SetFloatingHints(true);
        ExMenuItem* folder = nullptr;
        ASSERT_TRUE(f.open(folder));
        ExCustomMenuItem* e = f.entry(folder, "Macro");
        ASSERT_TRUE(e);
        ASSERT_TRUE(folder->Select(e, false));
        QWidget* hint = f.menus.TrayPopup.HintWindow();
        ASSERT_TRUE(hint);
        EXPECT_EQ(hintText(hint).trimmed(), c.want);
    }
    EXPECT_TRUE(user.asked.isEmpty()) << user.asked.join(' ').toStdString();
    EXPECT_TRUE(desktop.calls.isEmpty()) << desktop.calls.join(' ').toStdString();
}

// A folder's "insert new phrase here" entry hands that folder on once the
// menu is done; a folder deleted meanwhile is not handed on.
TEST(PhraseMenuInsertEntry, HandsOnItsFolderWhileItStillExists)
{
    for (bool deleteFirst : {false, true}) {
        SCOPED_TRACE(deleteFirst ? "deleted" : "kept");
        TrayFixture f;
        ContainerNode* got = nullptr;
        int calls = 0;
        f.menus.OnInsertNewPhrase = [&](ContainerNode* folder) {
            got = folder;
            ++calls;
        };
        ExMenuItem* folder = nullptr;
        ASSERT_TRUE(f.open(folder));
        auto* letters = dynamic_cast<ExMenuItem*>(f.entry(folder, "Letters"));
        ASSERT_TRUE(letters);
        ASSERT_TRUE(folder->Select(letters, true));
        ASSERT_GT(letters->StaticCount(), 0);
        ExCustomMenuItem* insert = letters->StaticItem(letters->StaticCount() - 1);
        ASSERT_TRUE(insert->OnClick);
        insert->OnClick(insert);
        EXPECT_EQ(calls, 0) << "not while the menu is still running";
        if (deleteFirst) {
            f.menus.ClosePopups();
            f.file->DeleteChild(f.sub);
        }
        QApplication::processEvents();
        QApplication::processEvents();
        EXPECT_EQ(calls, deleteFirst ? 0 : 1);
        if (!deleteFirst) {
            EXPECT_EQ(got, f.sub);
        }
    }
}

// A phrase dragged out of a menu carries its text, and a formatted phrase
// its HTML too; a folder carries nothing.
TEST(PhraseMenuDrag, APhraseCarriesItsTextAndItsFormattedText)
{
    TrayFixture f;
    auto* rich = static_cast<Phrase*>(f.file->Add(NodeType::Phrase, "Rich", QString(), true));
    rich->SetData("Bold words", {}, "<b>Bold</b> words", nullptr, nullptr, {}, {}, {});
    auto* plain = static_cast<Phrase*>(f.file->FirstChild());
    std::unique_ptr<QMimeData> a(PhraseMenus::PhraseDragData(plain));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->text(), "Good morning, everyone");
    EXPECT_FALSE(a->hasHtml());
    std::unique_ptr<QMimeData> b(PhraseMenus::PhraseDragData(rich));
    ASSERT_TRUE(b);
    EXPECT_EQ(b->text(), "Bold words");
    EXPECT_TRUE(b->html().contains("<b>Bold</b>"));
    EXPECT_EQ(PhraseMenus::PhraseDragData(f.sub), nullptr);
}


// Dragging entries out: a phrase goes as its text (and HTML when it is
// formatted), a cursor popup closes once a program took it and nothing is
// chosen; a folder of the tray menu is dragged by the menu itself and
// placed where it is let go; the cursor popup drags no folders.
TEST(PhraseMenuDrag, PhrasesGoAsTextAndFoldersArePlacedWhereLetGo)
{
    struct Case {
        const char* name;
        bool cursor;
        const char* entry;
        Qt::DropAction drop; // what the program under the pointer did
        ExPopupDragType type;
        const char* text; // nullptr: no drag data
        bool html;
        bool closes;
    } cases[] = {
        {"tray phrase", false, "Greeting", Qt::CopyAction, pdtItem, "Good morning, everyone", false, false},
        {"tray folder", false, "Letters", Qt::CopyAction, pdtFolder, nullptr, false, false},
        {"cursor formatted phrase taken", true, "Rich", Qt::CopyAction, pdtItem, "Bold words", true, true},
        {"cursor phrase not taken", true, "Greeting", Qt::IgnoreAction, pdtItem, "Good morning, everyone", false,
         false},
        {"cursor folder", true, "Letters", Qt::CopyAction, pdtNone, nullptr, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList events; // outlives the menus, which may still report on closing
        TrayFixture f;
        auto* rich = static_cast<Phrase*>(f.file->Add(NodeType::Phrase, "Rich", QString(), true));
        rich->SetData("Bold words", {}, "<b>Bold</b> words", nullptr, nullptr, {}, {}, {});
        f.menus.OnPlaceFolder = [&](ContainerNode* folder, QPoint at) {
            events << QStringLiteral("placed %1 at %2,%3").arg(folder->Description()).arg(at.x()).arg(at.y());
        };
        std::unique_ptr<QMimeData> carried;
        f.menus.RunDrag = [&](QDrag* d) {
            carried = std::make_unique<QMimeData>();
            for (const QString& format : d->mimeData()->formats())
                carried->setData(format, d->mimeData()->data(format));
            return c.drop;
        };
        ExPopupMenu* popup = nullptr;
        ExMenuItem* menu = nullptr;
        if (c.cursor) {
            QList<DataNode*> items;
            for (DataNode* d = f.file->FirstChild(); d; d = d->NextData())
                items << d;
            f.menus.ShowPhrasePopup(QRect(300, 300, 1, 16), items, QString(), QString(),
                                    [&](DataNode* d, bool) { events << "chosen " + d->Description(); },
                                    [&] { events << "cancelled"; });
            popup = &f.menus.CursorPopup;
            menu = popup->Items();
        } else {
            ASSERT_TRUE(f.open(menu));
            popup = &f.menus.TrayPopup;
        }
        ASSERT_TRUE(popup->PopupVisible());
        ExCustomMenuItem* entry = f.entry(menu, c.entry);
        ASSERT_TRUE(entry);
        ExPopupDragType type = pdtNone;
        f.menus.DragStart(popup, entry, QPoint(5, 5), type);
        EXPECT_EQ(type, c.type);
        if (c.text) {
            ASSERT_TRUE(carried);
            EXPECT_EQ(carried->text(), c.text);
            EXPECT_EQ(carried->hasHtml(), c.html);
            if (c.html) {
                EXPECT_TRUE(carried->html().contains("<b>Bold</b>"));
            }
        } else {
            EXPECT_FALSE(carried);
        }
        QCoreApplication::processEvents();
        EXPECT_EQ(popup->PopupVisible(), !c.closes);
        if (type == pdtFolder)
            f.menus.DragEnd(popup, entry, QPoint(700, 500), type);
        QStringList want;
        if (type == pdtFolder)
            want << "placed Letters at 700,500";
        if (c.closes)
            want << "cancelled";
        EXPECT_EQ(events, want);
    }
}

} // namespace

// Sizing a menu by its side edge tells its width, by its bottom edge the
// entries it shows.
TEST_F(CursorChoice, SizingHintsTellWidthAtTheSideAndEntriesAtTheBottom)
{
    menus.SetResizeHints("Width %d", "Widest %d", "Entries %d", "All entries");
    for (ExPopupMenu* pm : {&menus.CursorPopup, &menus.TrayPopup}) {
        if (pm == &menus.TrayPopup)
            menus.ShowTrayPopup(QPoint(40, 40), phrases, [](DataNode*, bool) {});
        ASSERT_TRUE(pm->PopupVisible());
        ExMenuItem* root = pm->Items();
        const QRect g = root->Form()->geometry();
        root->ResizeTo(popup::seRight, g.adjusted(0, 0, 10, 0), false);
        EXPECT_TRUE(pm->ToolTipText().startsWith("Width")) << qPrintable(pm->ToolTipText());
        root->ResizeTo(popup::seBottom, g.adjusted(0, 0, 0, -1), false);
        EXPECT_TRUE(pm->ToolTipText().startsWith("Entries") || pm->ToolTipText().startsWith("All"))
            << qPrintable(pm->ToolTipText());
        root->ResizeTo(popup::seBottom, g, true);
    }
}
