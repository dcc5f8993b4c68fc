// Phrases and folders that leave the store while a phrase menu shows them:
// no entry, submenu filler, search or pending choice may reach them after.
#include "engine/HotkeyEngine.h"
#include "mainwindow/PhraseMenus.h"
#include "store/FileNode.h"
#include "store/ContainerNode.h"
#include "store/PhraseRoot.h"
#include "store/Phrase.h"

#include <QApplication>
#include <gtest/gtest.h>
#include <functional>

namespace {

// Work: Greeting, Bye, Letters { Sign-off, Old { Yours truly } };
// Other: Misc { Elsewhere }.
struct RemovalFixture {
    PhraseRoot main{"tester", "", ""};
    PhraseFile* work = nullptr;
    PhraseFile* other = nullptr;
    ContainerNode* letters = nullptr;
    ContainerNode* misc = nullptr;
    Phrase* bye = nullptr;
    HotkeyEngine hk; // lends the cursor popup its keys
    PhraseMenus menus{&hk};
    QStringList log;

    RemovalFixture()
    {
        hk.SetEnabled(true);
        work = static_cast<PhraseFile*>(main.Add(NodeType::File, "Work", QString(), false));
        other = static_cast<PhraseFile*>(main.Add(NodeType::File, "Other", QString(), false));
        phrase(work, "Greeting");
        bye = phrase(work, "Bye");
        letters = folder(work, "Letters");
        phrase(letters, "Sign-off");
        phrase(folder(letters, "Old"), "Yours truly");
        misc = folder(other, "Misc");
        phrase(misc, "Elsewhere");
        menus.AttachMainFile(&main);
        menus.PopupShortcutType = 1; // the digits choose
        menus.HeldModifiers = [] { return quint8(0); };
    }
    ~RemovalFixture()
    {
        menus.ClosePopups();
        menus.AttachMainFile(nullptr);
    }
    static Phrase* phrase(ContainerNode* in, const char* name)
    {
        auto* p = static_cast<Phrase*>(in->Add(NodeType::Phrase, name, QString(), true));
        p->SetData(QString(name) + " text", {}, {}, nullptr, nullptr, {}, {}, {});
        return p;
    }
    static ContainerNode* folder(ContainerNode* in, const char* name)
    {
        return static_cast<ContainerNode*>(in->Add(NodeType::Folder, name, QString(), true));
    }
    // The chosen phrase's text is read, as an insertion would.
    PhraseMenus::ChosenFn chooser()
    {
        return [this](DataNode* d, bool) { log << "chosen " + static_cast<Phrase*>(d)->GetPlainText(true); };
    }
    void showCursorPopup(const QList<DataNode*>& items)
    {
        menus.ShowPhrasePopup(QRect(300, 300, 1, 16), items, "app", "title", chooser(), [this] { log << "cancelled"; });
        settle(); // laid out: the item keys find their entries
    }
    void key(quint16 vk)
    {
        bool handled = false;
        menus.ProcessPopupKey(vk, 0, handled);
        menus.ProcessPopupKeyUp(vk);
    }
    static ExMenuItem* entry(ExMenuItem* menu, const QString& caption)
    {
        for (int i = 0; menu && i < menu->ChildCount(); ++i)
            if (auto* m = dynamic_cast<ExMenuItem*>(menu->Child(i)); m && m->MenuText() == caption)
                return m;
        return nullptr;
    }
    static void settle()
    {
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
    }
};

// The tray menu with Work's menu open, Letters not made yet (or made, for a
// choice), then Letters goes the way the main window deletes it; the user
// then does what the menu on screen still seemed to offer.
TEST(PopupRemoval, TheTrayMenuLetsGoOfAFolderThatWent)
{
    struct Case {
        const char* what;
        bool lettersMade;
        std::function<void(RemovalFixture&, ExMenuItem* workMenu)> act;
    } cases[] = {
        {"its submenu opened", false,
         [](RemovalFixture&, ExMenuItem* workMenu) {
             if (ExMenuItem* l = RemovalFixture::entry(workMenu, "Letters"))
                 workMenu->Select(l, true);
         }},
        {"a search into it", false,
         [](RemovalFixture&, ExMenuItem* workMenu) {
             if (!workMenu)
                 return;
             for (QChar c : QStringLiteral("yours"))
                 workMenu->DoChar(c);
             workMenu->FlushSearch();
             workMenu->ExecuteSelected();
         }},
        {"one of its phrases chosen", true,
         [](RemovalFixture& f, ExMenuItem*) {
             if (ExMenuItem* current = f.menus.TrayPopup.CurrentMenu())
                 current->ExecuteSelected();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RemovalFixture f;
        f.menus.ShowTrayPopup(QPoint(100, 100), {f.work, f.other}, f.chooser());
        ExMenuItem* root = f.menus.TrayPopup.Items();
        ExMenuItem* workMenu = RemovalFixture::entry(root, "Work");
        ASSERT_TRUE(workMenu && root->Select(workMenu, true));
        ExMenuItem* letters = RemovalFixture::entry(workMenu, "Letters");
        ASSERT_TRUE(letters);
        ASSERT_TRUE(letters->FillPending());
        if (c.lettersMade) {
            ASSERT_TRUE(workMenu->Select(letters, true));
            ASSERT_TRUE(letters->Select(RemovalFixture::entry(letters, "Sign-off"), false));
        }

        ASSERT_TRUE(f.letters->Delete(true));
        EXPECT_FALSE(f.menus.TrayPopup.PopupVisible()) << "the menu closes";
        c.act(f, RemovalFixture::entry(f.menus.TrayPopup.Items(), "Work"));
        RemovalFixture::settle();
        EXPECT_TRUE(f.log.isEmpty()) << f.log.join(", ").toStdString();

        // The next menu shows the tree as it is now.
        f.menus.ShowTrayPopup(QPoint(100, 100), {f.work}, f.chooser());
        workMenu = RemovalFixture::entry(f.menus.TrayPopup.Items(), "Work");
        ASSERT_TRUE(workMenu);
        EXPECT_EQ(workMenu->ChildCount(), 2);
        EXPECT_FALSE(RemovalFixture::entry(workMenu, "Letters"));
    }
}

// The cursor popup offering a folder's menu: its subfolder, or the whole
// file the menu stands for, closed beneath it. The menu closes as cancelled
// and the keys that followed reach nothing that went.
TEST(PopupRemoval, TheCursorPopupClosesWhenWhatItOffersGoes)
{
    struct Case {
        const char* what;
        std::function<void(RemovalFixture&)> remove;
        quint16 key; // then pressed: 3 opens Letters, 1 chooses Greeting
    } cases[] = {
        {"a subfolder deleted", [](RemovalFixture& f) { f.letters->Delete(true); }, 51},
        {"its file closed", [](RemovalFixture& f) { f.work->Delete(true); }, 49},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RemovalFixture f;
        f.showCursorPopup({f.work});
        ASSERT_TRUE(f.menus.CursorPopup.PopupVisible());
        ASSERT_TRUE(RemovalFixture::entry(f.menus.CursorPopup.Items(), "Letters"));

        c.remove(f);
        EXPECT_FALSE(f.menus.CursorPopup.PopupVisible());
        f.key(c.key);
        f.key(39); // Right: into the selected folder
        f.key(13);
        RemovalFixture::settle();
        EXPECT_EQ(f.log, QStringList{"cancelled"});
        EXPECT_EQ(f.menus.CursorPopup.Items()->ChildCount(), 0);
    }
}

// A choice runs after the menu's own event: a phrase that goes in between
// is never inserted, and the chooser hears the menu was cancelled. A removal
// elsewhere leaves the menu as it is.
TEST(PopupRemoval, AChoiceReachesOnlyAPhraseThatStays)
{
    RemovalFixture f;
    f.showCursorPopup({f.work});
    f.key(50); // 2: Bye, chosen once the key is up
    ASSERT_FALSE(f.menus.CursorPopup.PopupVisible());
    ASSERT_TRUE(f.bye->Delete(true));
    RemovalFixture::settle();
    EXPECT_EQ(f.log, QStringList{"cancelled"});
    f.log.clear();

    f.showCursorPopup({f.work});
    ASSERT_EQ(f.menus.CursorPopup.Items()->ChildCount(), 2);
    ASSERT_TRUE(f.misc->Delete(true));
    EXPECT_TRUE(f.menus.CursorPopup.PopupVisible());
    EXPECT_EQ(f.menus.CursorPopup.Items()->ChildCount(), 2);
    f.key(49);
    RemovalFixture::settle();
    EXPECT_EQ(f.log, QStringList{"chosen Greeting text"});
}

} // namespace
