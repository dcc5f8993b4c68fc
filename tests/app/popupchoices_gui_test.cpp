// A phrase chosen with Ctrl goes to the clipboard: what the clipboard holds
// for each kind of item and which text tells the user; the look-up by which
// a kept item is found in the tree again before it is used; a toolbar's
// phrase that waits for its window.
#include "app/PopupChoices.h"
#include "app/StorePhraseItems.h"
#include "mainwindow/PhraseMenus.h"
#include "store/FileNode.h"
#include "store/ContainerNode.h"
#include "store/PhraseRoot.h"
#include "store/Phrase.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QMimeData>
#include <QTimer>
#include <gtest/gtest.h>
#include <functional>

namespace {

struct CopyFixture {
    PhraseRoot main{"tester", "", ""};
    PhraseFile* file = nullptr;
    StorePhraseItems items{&main};
    CopyFixture() { file = static_cast<PhraseFile*>(main.Add(NodeType::File, "f", QString(), false)); }
    DataNode* add(int type, const char* desc, ContainerNode* in = nullptr)
    {
        in = in ? in : file;
        return in->InsertNew(in->LastChild(), NodeTypeId(type), desc, QString(), false);
    }
};

} // namespace

TEST(CopyPhraseToClipboard, EachKindGoesWithItsFormatsOrAsPlainText)
{
    CopyFixture f;
    auto* plain = static_cast<Phrase*>(f.add(NodeType::Phrase, "Plain"));
    plain->SetData("hello", {}, {}, nullptr, nullptr, {}, {}, {});
    auto* rich = static_cast<Phrase*>(f.add(NodeType::Phrase, "Rich"));
    rich->SetData("bold", "{\\rtf1 {\\b bold}\\par}", {}, nullptr, nullptr, {}, {}, {});
    ASSERT_TRUE(rich->IsRichPhrase());
    auto* counter = static_cast<Variable*>(f.add(NodeType::Variable, "Counter"));
    counter->SetValue(41);
    DataNode* folder = f.add(NodeType::Folder, "Letters");

    struct Case {
        DataNode* item;
        bool allFormats;
        int text; // 0: nothing copied
        QString plainText;
        bool rtf;
    } cases[] = {
        {plain, true, 2856, "hello", false},
        {plain, false, 2857, "hello", false},
        {rich, true, 2856, "bold", true},
        {rich, false, 2857, "bold", false},
        {counter, false, 2856, "41", false},
        {folder, true, 0, "before", false},
    };
    QClipboard* cb = QGuiApplication::clipboard();
    for (const Case& c : cases) {
        cb->setText("before");
        EXPECT_EQ(CopyPhraseToClipboard(f.items, StorePhraseItems::Handle(c.item), c.allFormats), c.text)
            << qPrintable(c.item->Description());
        const QMimeData* md = cb->mimeData();
        ASSERT_TRUE(md);
        EXPECT_EQ(md->text(), c.plainText) << qPrintable(c.item->Description());
        EXPECT_EQ(md->hasFormat("text/rtf"), c.rtf) << qPrintable(c.item->Description());
        EXPECT_EQ(md->hasHtml(), c.rtf) << qPrintable(c.item->Description());
    }
    // Copying a variable does not count it on.
    EXPECT_EQ(counter->Value(), 41);
}

TEST(TreeHoldsNode, FindsNodesAtAnyDepthAndNothingElse)
{
    CopyFixture f;
    auto* folder = static_cast<ContainerNode*>(f.add(NodeType::Folder, "Letters"));
    DataNode* deep = f.add(NodeType::Phrase, "Deep", folder);
    DataNode* top = f.add(NodeType::Phrase, "Top");
    EXPECT_TRUE(TreeHoldsNode(&f.main, f.file));
    EXPECT_TRUE(TreeHoldsNode(&f.main, top));
    EXPECT_TRUE(TreeHoldsNode(&f.main, deep));
    EXPECT_FALSE(TreeHoldsNode(folder, top));
    EXPECT_FALSE(TreeHoldsNode(&f.main, nullptr));
    EXPECT_FALSE(TreeHoldsNode(nullptr, top));
    // A node that went is not found, its old address only compared.
    const DataNode* gone = deep;
    deep->Delete(false);
    EXPECT_FALSE(TreeHoldsNode(&f.main, gone));
}

namespace {

// A phrase on a floating toolbar waits for its window: Work { Letters { Sign-off } }, Other.
struct ToolbarFixture {
    PhraseRoot main{"tester", "", ""};
    PhraseFile* work = nullptr;
    ContainerNode* letters = nullptr;
    Phrase* signOff = nullptr;
    PhraseMenus menus{nullptr};
    QStringList inserted;
    QStringList log;
    int looks = 0;
    int frontFrom = 3; // the window is in front from the third look on

    ToolbarFixture()
    {
        work = static_cast<PhraseFile*>(main.Add(NodeType::File, "Work", QString(), false));
        main.Add(NodeType::File, "Other", QString(), false);
        letters = static_cast<ContainerNode*>(work->Add(NodeType::Folder, "Letters", QString(), true));
        signOff = static_cast<Phrase*>(letters->Add(NodeType::Phrase, "Sign-off", QString(), true));
        signOff->SetData("Yours", {}, {}, nullptr, nullptr, {}, {}, {});
        menus.AttachMainFile(&main);
        menus.Log = [this](const QString& text) { log << text; };
    }
    ~ToolbarFixture() { menus.AttachMainFile(nullptr); }
    // Chooses Sign-off; the insertion reads the phrase's text, as the engine does.
    void choose()
    {
        ToolbarTarget target;
        target.InFront = [this] { return ++looks >= frontFrom; };
        InsertFromToolbar(menus, signOff, std::move(target),
                          [this](DataNode* d) { inserted << static_cast<Phrase*>(d)->GetPlainText(true); });
    }
    // Until the wait is over (it lasts a second at most).
    void waitForTheWindow()
    {
        QDeadlineTimer deadline(3000);
        while (!deadline.hasExpired() && menus.findChildren<QTimer*>().size() > 0)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::processEvents();
    }
};

} // namespace

// The phrase goes once its window is in front; a phrase that leaves the tree
// while its window comes to front (deleted, its folder or file gone, the
// phrase files closed) goes nowhere.
TEST(ToolbarInsertion, OnlyAPhraseThatStaysIsInserted)
{
    struct Case {
        const char* what;
        std::function<void(ToolbarFixture&)> meanwhile;
        QStringList inserted;
    } cases[] = {
        {"nothing removed", [](ToolbarFixture&) {}, {"Yours"}},
        {"another file closed", [](ToolbarFixture& f) { f.main.Files().back()->Delete(true); }, {"Yours"}},
        {"the phrase deleted", [](ToolbarFixture& f) { f.signOff->Delete(true); }, {}},
        {"its folder deleted", [](ToolbarFixture& f) { f.letters->Delete(true); }, {}},
        {"its file closed", [](ToolbarFixture& f) { f.work->Delete(true); }, {}},
        {"the phrase files closed",
         [](ToolbarFixture& f) {
             f.menus.AttachMainFile(nullptr);
             f.work->Delete(true);
         },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ToolbarFixture f;
        f.choose();
        c.meanwhile(f);
        f.waitForTheWindow();
        EXPECT_EQ(f.inserted, c.inserted);
        EXPECT_GE(f.looks, 4) << "the window stayed in front for two looks";
        EXPECT_EQ(f.log.filter("dropped").size(), c.inserted.isEmpty() ? 1 : 0) << f.log.join(", ").toStdString();
    }
}
