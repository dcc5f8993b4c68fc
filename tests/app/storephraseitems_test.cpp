// The engine's items hear of the store's removals: which held items a
// removal takes along, compared by their handles only.
#include "app/StorePhraseItems.h"
#include "store/ContainerNode.h"
#include "store/FileNode.h"
#include "store/Phrase.h"
#include "store/PhraseRoot.h"

#include <gtest/gtest.h>
#include <functional>
#include <memory>

namespace {

// Work { Letters { Sign-off }, Greeting }, Other { Elsewhere }.
struct ItemsFixture {
    std::unique_ptr<PhraseRoot> main = std::make_unique<PhraseRoot>("tester", "", "");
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
        items.OnItemsGoing = [this](const std::function<bool(ItemHandle)>& gone) {
            heard.push_back({gone(StorePhraseItems::Handle(signOff)), gone(StorePhraseItems::Handle(greeting)),
                             gone(StorePhraseItems::Handle(elsewhere)), gone(nullptr)});
        };
    }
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
    f.heard.clear();
    f.greeting->Delete(true);
    EXPECT_TRUE(f.heard.empty());
}
