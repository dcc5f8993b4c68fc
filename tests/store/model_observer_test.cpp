// Observers of the phrase tree: what the store announces when nodes come,
// go and move, and that every announced row matches the tree at that moment
// (TreeMirror checks each call against the store and keeps its own copy).
#include "model_fakes.h"
#include "tests/support/TempDir.h"

#include "store/FileNode.h"
#include "store/PhraseRoot.h"
#include "store/Phrase.h"

#include <QFile>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

// root > f1 (A: a1 a2 a3, B: b1), f2 (C)
class ModelObserver : public ::testing::Test {
protected:
    FakeServices services;
    testsupport::TempDir tmp;
    std::unique_ptr<PhraseRoot> main = std::make_unique<PhraseRoot>(QStringLiteral("ann"), QString(), QString());
    TreeMirror mirror{main.get()};
    PhraseFile* f1 = nullptr;
    PhraseFile* f2 = nullptr;
    Folder *A = nullptr, *B = nullptr, *C = nullptr;
    DataNode *a1 = nullptr, *a2 = nullptr, *a3 = nullptr, *b1 = nullptr;

    void SetUp() override
    {
        main->PhraseFolder = tmp.path();
        f1 = file("f1");
        f2 = file("f2");
        A = folder(f1, "A");
        B = folder(f1, "B");
        C = folder(f2, "C");
        a1 = phrase(A, "a1");
        a2 = phrase(A, "a2");
        a3 = phrase(A, "a3");
        b1 = phrase(B, "b1");
        main->AddObserver(&mirror);
        mirror.log.clear();
    }
    void TearDown() override
    {
        for (FileNode* f : main->Files()) f->SetModified(false);
        main.reset();
        EXPECT_EQ(mirror.faults, QStringList());
    }
    PhraseFile* file(const char* name)
    {
        return static_cast<PhraseFile*>(main->Add(NodeType::File, QString::fromUtf8(name), QString(), false));
    }
    static Folder* folder(ContainerNode* in, const char* desc)
    {
        return static_cast<Folder*>(in->Add(NodeType::Folder, QString::fromUtf8(desc), QString(), false));
    }
    static DataNode* phrase(ContainerNode* in, const char* desc)
    {
        return in->Add(NodeType::Phrase, QString::fromUtf8(desc), QString(), false);
    }
    void expectInStep(const char* what)
    {
        EXPECT_EQ(mirror.faults, QStringList()) << what;
        EXPECT_TRUE(mirror.matchesStore()) << what;
        mirror.faults.clear();
    }
};

TEST_F(ModelObserver, AFirstObserverSeesTheTreeBuilt)
{
    EXPECT_TRUE(mirror.matchesStore());
    TreeMirror late(main.get());
    main->AddObserver(&late);
    main->RemoveObserver(&late);
    EXPECT_TRUE(late.log.isEmpty()) << "a second observer gets no replay";

    // The last observer leaving takes the tree with it; the next one gets it
    // built again.
    main->RemoveObserver(&mirror);
    EXPECT_EQ(a1->TreeNode(), nullptr);
    TreeMirror again(main.get());
    main->AddObserver(&again);
    EXPECT_NE(a1->TreeNode(), nullptr);
    EXPECT_TRUE(again.matchesStore());
    EXPECT_EQ(again.log.first(), "+root@0");
    EXPECT_EQ(again.faults, QStringList());
    main->RemoveObserver(&again);
}

TEST_F(ModelObserver, StructuralChangesAnnounceRowsOfTheTreeAsItIs)
{
    struct Case {
        const char* what;
        std::function<void()> change;
        QStringList log;
    };
    const std::vector<Case> cases = {
        {"move down in a folder", [&] { A->MoveAfter(a3, a1); }, {"~A@0>A@3"}},
        {"move up in a folder", [&] { A->MoveAfter(nullptr, a1); }, {"~A@2>A@0"}},
        {"move onto its own place is no move", [&] { A->MoveAfter(a1, a2); }, {}},
        {"move between folders", [&] { B->MoveAfter(nullptr, a2); }, {"~A@1>B@0"}},
        {"move a folder between files", [&] { f2->MoveAfter(C, B); }, {"~f1@1>f2@1"}},
        {"insert before", [&] { A->InsertNewBefore(a3, NodeType::Phrase, "n", QString(), false); },
         {"+A@1"}},
        {"delete a folder: one removal for its subtree", [&] { f2->DeleteChild(B); }, {"-f2@1"}},
        {"delete a file", [&] { main->DeleteChild(f2); }, {"-root@1"}},
    };
    for (const Case& c : cases) {
        mirror.log.clear();
        c.change();
        EXPECT_EQ(mirror.log, c.log) << c.what;
        expectInStep(c.what);
    }
}

TEST_F(ModelObserver, NodesThatCannotStayShownLeaveAndComeBack)
{
    // Sorting takes the folder out and puts it back in its new order.
    A->Sort(1, false, 0, 0);
    EXPECT_EQ(mirror.log, QStringList({"-f1@0", "+f1@0", "+A@0", "+A@1", "+A@2"}));
    expectInStep("sort");

    // Out of a folder and back in by hand: out of the tree and in again.
    mirror.log.clear();
    ASSERT_EQ(A->Remove(a2), a2);
    EXPECT_EQ(a2->TreeNode(), nullptr);
    ASSERT_TRUE(C->InsertAfter(nullptr, a2, false));
    EXPECT_EQ(mirror.log, QStringList({"-A@1", "+C@0"}));
    expectInStep("remove and insert");

    // A folder the user may no longer read leaves with its subtree and
    // comes back when the user may again.
    EXPECT_EQ(C->SetPermissions("ann", "", "", "", "", "", "", "", ""), ruOK);
    main->SetUserName(QStringLiteral("bob"));
    mirror.log.clear();
    C->UpdateReadVisibility();
    EXPECT_EQ(C->TreeNode(), nullptr);
    EXPECT_EQ(mirror.log, QStringList({"-f2@0"}));
    expectInStep("hidden");
    main->SetUserName(QStringLiteral("ann"));
    mirror.log.clear();
    C->UpdateReadVisibility();
    EXPECT_EQ(mirror.log, QStringList({"+f2@0", "+C@0"}));
    expectInStep("shown again");
}

// A node keeps its row between look-ups: after each change of its folder,
// made with every row known, every shown child has the row of its place,
// however the rows are asked for.
TEST_F(ModelObserver, RowsStayRightThroughEveryChangeOfTheirFolder)
{
    for (const char* name : {"a4", "a5", "a6", "a7"}) phrase(A, name);
    const auto rowsRight = [&](const char* what) {
        for (ContainerNode* f : {static_cast<ContainerNode*>(A), static_cast<ContainerNode*>(B)}) {
            std::vector<DataNode*> shown;
            for (DataNode* c = f->FirstChild(); c; c = c->NextData())
                if (c->TreeNode()) shown.push_back(c);
            EXPECT_EQ(int(shown.size()), f->TreeChildCount()) << what;
            const int n = int(shown.size());
            QList<int> order = {n / 2, n - 1};
            for (int r = 0; r < n; ++r) order << r;
            for (int r : order)
                if (r >= 0 && r < n) EXPECT_EQ(shown[r]->TreeRow(), r) << what << ", " << qPrintable(shown[r]->Description());
        }
    };
    const auto nth = [&](int i) {
        DataNode* c = A->FirstChild();
        while (c && i-- > 0) c = c->NextData();
        return c;
    };
    struct Case {
        const char* what;
        std::function<void()> change;
    };
    const std::vector<Case> cases = {
        {"append", [&] { phrase(A, "last"); }},
        {"insert first", [&] { A->InsertNewBefore(A->FirstChild(), NodeType::Phrase, "first", QString(), false); }},
        {"insert in the middle", [&] { A->InsertNewBefore(nth(3), NodeType::Phrase, "middle", QString(), false); }},
        {"delete the first", [&] { A->DeleteChild(A->FirstChild()); }},
        {"delete the last", [&] { A->DeleteChild(A->LastChild()); }},
        {"append after a deleted last", [&] { phrase(A, "new last"); }},
        {"delete in the middle", [&] { A->DeleteChild(nth(2)); }},
        {"move down", [&] { A->MoveAfter(nth(4), nth(1)); }},
        {"move up", [&] { A->MoveAfter(nullptr, A->LastChild()); }},
        {"move to the end", [&] { A->MoveAfter(A->LastChild(), A->FirstChild()); }},
        {"move into another folder", [&] { B->MoveAfter(nullptr, nth(2)); }},
        {"move back to the end", [&] { A->MoveAfter(A->LastChild(), B->FirstChild()); }},
        {"taken out and put back by hand", [&] {
             DataNode* d = A->Remove(nth(1));
             A->InsertAfter(nth(3), d, false);
         }},
        {"sort", [&] { A->Sort(1, false, 0, 0); }},
    };
    rowsRight("built");
    for (const Case& c : cases) {
        c.change();
        rowsRight(c.what);
        expectInStep(c.what);
    }
    // The tree taken down with the last observer and built again for the next.
    main->RemoveObserver(&mirror);
    TreeMirror again(main.get());
    main->AddObserver(&again);
    rowsRight("built again");
    EXPECT_TRUE(again.matchesStore());
    EXPECT_EQ(again.faults, QStringList());
    main->RemoveObserver(&again);
}

TEST_F(ModelObserver, BulkChangesAreBracketed)
{
    // Structure changes inside a bulk change come between its begin and end.
    struct Bracket : store::IStoreObserver {
        int depth = 0, maxDepth = 0, changes = 0, removalsInside = 0;
        void beginUpdate() override { maxDepth = std::max(maxDepth, ++depth); }
        void endUpdate() override { --depth; }
        void nodeChanged(DataNode*, store::NodeChange) override { ++changes; }
        void nodeRemoved(DataNode*, int) override { removalsInside += depth > 0; }
    } b;
    main->AddObserver(&b);
    A->SetActive(false);
    EXPECT_EQ(b.maxDepth, 1);
    EXPECT_GT(b.changes, 0) << "the folder and its phrases are redrawn";
    f1->Clear();
    EXPECT_EQ(b.depth, 0);
    EXPECT_EQ(b.removalsInside, 2);
    EXPECT_EQ(mirror.log, QStringList({"-f1@0", "-f1@0"}));
    main->RemoveObserver(&b);
    expectInStep("clear");
}

TEST_F(ModelObserver, LoadingAFileAnnouncesItsNodesInOrder)
{
    f1->SetLocationText(0, tmp.path("f1.wqx"));
    f1->SetModified(true);
    ASSERT_TRUE(f1->AcceptChanges(false, false));
    auto* g = file("g");
    g->SetLocationText(0, tmp.path("f1.wqx"));
    mirror.log.clear();
    g->LoadByLocation();
    ASSERT_EQ(g->TotalCount(), f1->TotalCount());
    EXPECT_EQ(mirror.log, QStringList({"+f1@0", "+A@0", "+A@1", "+A@2", "+f1@1", "+B@0"}));
    expectInStep("load");
}

// Whoever shows the counts of the tree (the window's root label) hears of a
// file read into it once, not once for each of its items, and counts them all.
TEST_F(ModelObserver, AFileReadIntoTheTreeTellsItsCountsOnce)
{
    for (int i = 0; i < 50; ++i) phrase(f1, "more");
    f1->SetLocationText(0, tmp.path("f1.wqx"));
    f1->SetModified(true);
    ASSERT_TRUE(f1->AcceptChanges(false, false));
    int told = 0, counted = 0;
    main->OnCountChange = [&](DataNode*) {
        ++told;
        counted = main->TotalCount();
    };
    auto* g = file("g");
    EXPECT_EQ(told, 1) << "the file added";
    g->SetLocationText(0, tmp.path("f1.wqx"));
    g->LoadByLocation();
    EXPECT_EQ(told, 2);
    EXPECT_EQ(counted, main->TotalCount());
    EXPECT_EQ(g->TotalCount(), f1->TotalCount());
}

} // namespace
