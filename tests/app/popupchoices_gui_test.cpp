// A phrase chosen with Ctrl goes to the clipboard: what the clipboard holds
// for each kind of item and which text tells the user; and the look-up by
// which a kept item is found in the tree again before it is used.
#include "app/PopupChoices.h"
#include "app/StorePhraseItems.h"
#include "store/FileNode.h"
#include "store/ContainerNode.h"
#include "store/PhraseRoot.h"
#include "store/Phrase.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <gtest/gtest.h>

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
