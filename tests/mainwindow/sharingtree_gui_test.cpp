// The sharing commands on a shown tree: a run of them, each on folders whose
// sub-folders hold lists of their own, keeps the tree's model in step with
// the store and leaves the lists where the commands put them.
#include "mainwindow/files/FolderSharing.h"
#include "mainwindow/tree/PhraseTreeModel.h"
#include "mainwindow/tree/PhraseTreePanel.h"
#include "store/AccessLists.h"
#include "store/ContainerNode.h"
#include "store/FileNode.h"
#include "store/Phrase.h"
#include "store/PhraseRoot.h"
#include "tests/mainwindow/TreeFixture.h"
#include "tests/store/model_fakes.h"

#include <QApplication>
#include <QTreeView>
#include <gtest/gtest.h>

namespace {

// Answers every question with yes, so each sharing command goes ahead and also reaches the folders
// below. Only ConfirmOkCancel and AskYesNo add to questions. ConfirmMultiple returns true without
// touching its flag, and Warn shows nothing.
class YesUI : public IPermissionsUI {
public:
    int questions = 0;
    bool ConfirmMultiple(bool&) override { return true; }
    bool ConfirmOkCancel(const QString&) override
    {
        ++questions;
        return true;
    }
    bool AskYesNo(const QString&) override
    {
        ++questions;
        return true;
    }
    void Warn(const QString&) override {}
};

// Every shown row of the model is the store's shown child at that row.
QStringList modelFaults(PhraseTreeModel* model, const QModelIndex& parent, ContainerNode* f)
{
    QStringList faults;
    // Row counts are compared first. On a mismatch one fault is returned at once, because a
    // row-by-row check would then pair rows with the wrong store children.
    const int n = f->TreeChildCount();
    if (model->rowCount(parent) != n)
        return {QStringLiteral("%1: %2 rows, store %3").arg(f->Description()).arg(model->rowCount(parent)).arg(n)};
    for (int r = 0; r < n; ++r) {
        DataNode* c = f->TreeChild(r);
        // The model's item at row r must be the very pointer the store gives as TreeChild(r), not
        // merely an equal node.
        const QModelIndex i = model->index(r, 0, parent);
        if (model->itemOf(i) != c) faults << QStringLiteral("row %1 of %2").arg(r).arg(f->Description());
        // Only containers are descended into, with this row's index as the parent, so every shown
        // level is checked and faults from deeper levels are appended to this level's.
        if (c->IsContainer()) faults << modelFaults(model, i, static_cast<ContainerNode*>(c));
    }
    return faults;
}

} // namespace

TEST(SharingTree, ARunOfSharingCommandsKeepsTheTreeAndTheLists)
{
    FakeServices services;
    auto main = std::make_unique<PhraseRoot>(QStringLiteral("ann"), QStringLiteral("staff"), QString());
    PhraseFile* file = treefixture::addFile(main.get(), "f");
    Folder* first = treefixture::addFolder(file, "First");
    Folder* second = treefixture::addFolder(file, "Second");
    // Each top folder gets Sub and Deeper, and each of the three levels gets two phrases. A
    // command therefore meets six phrases under one top folder, and a sub-folder whose lists
    // differ from its parent's.
    for (Folder* top : {first, second}) {
        Folder* sub = treefixture::addFolder(top, "Sub");
        Folder* deeper = treefixture::addFolder(sub, "Deeper");
        for (ContainerNode* in : {static_cast<ContainerNode*>(top), static_cast<ContainerNode*>(sub),
                                  static_cast<ContainerNode*>(deeper)})
            for (const char* name : {"p1", "p2"})
                static_cast<Phrase*>(in->Add(NodeType::Phrase, QString::fromUtf8(name), QString(), false))
                    ->SetData(QStringLiteral("text"), {}, {}, nullptr, nullptr, {}, {}, {});
        // Lists of the sub-folder's own that let another member in.
        ASSERT_EQ(sub->SetPermissions(QStringLiteral("ann"), QString(), QString(), QString(), QString(), QString(),
                                      QString(), QStringLiteral("bob"), QStringLiteral("ann,bob")),
                  ruOK);
    }
    // The tree is expanded and the events processed so every level has shown rows before the first
    // command changes the store.
    PhraseTreePanel panel;
    panel.SetMainFile(main.get());
    panel.resize(400, 600);
    panel.show();
    panel.Tree()->expandAll();
    QApplication::processEvents();

    YesUI ui;
    FolderSharing sharing(&ui);
    // Five rounds of the same four commands switch the same folders back and forth. SCOPED_TRACE
    // tags any failure with its round, and the model is compared with the store after each round's
    // last command.
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(sharing.ShareWithMe({first}, first));
        // Re-expanding after each command keeps all levels shown for the next command.
        panel.Tree()->expandAll();
        ASSERT_TRUE(sharing.ShareWithGroup({second}, second));
        panel.Tree()->expandAll();
        ASSERT_TRUE(sharing.ShareWithGroup({first}, first));
        panel.Tree()->expandAll();
        // The last command of a round takes both folders at once, so its result is what the checks
        // after the loop see.
        ASSERT_TRUE(sharing.ShareWithAll({first, second}, nullptr));
        QApplication::processEvents();
        EXPECT_EQ(modelFaults(panel.Model(), QModelIndex(), main.get()), QStringList());
    }
    // The last command reached the folders and, on Yes, every folder below.
    for (Folder* top : {first, second}) {
        // Sub is the first child of each top folder, because it was added before the phrases.
        auto* sub = static_cast<ContainerNode*>(top->FirstChild());
        EXPECT_EQ(top->Permissions()->WriteUsers(), QStringLiteral("*"));
        EXPECT_EQ(sub->Permissions()->WriteUsers(), QStringLiteral("*"));
    }
    // The panel lets go of the main file before the tree is released, so its model is left holding
    // no node that gets freed.
    panel.SetMainFile(nullptr);
    treefixture::release(main);
}

// A folder taken away while a question is open (a reload, a merge) is not
// touched when the answer comes.
TEST(SharingTree, AFolderGoneDuringTheQuestionIsLeftAlone)
{
    FakeServices services;
    auto main = std::make_unique<PhraseRoot>(QStringLiteral("ann"), QStringLiteral("staff"), QString());
    PhraseFile* file = treefixture::addFile(main.get(), "f");
    Folder* kept = treefixture::addFolder(file, "Kept");
    Folder* gone = treefixture::addFolder(file, "Gone");
    treefixture::addFolder(gone, "Below");
    // Deletes its node from inside ConfirmMultiple and then answers yes, so the folder vanishes
    // between the command's question and its work.
    struct TakingUI : YesUI {
        DataNode* take = nullptr;
        bool ConfirmMultiple(bool&) override
        {
            take->Delete(false);
            return true;
        }
    } ui;
    ui.take = gone;
    FolderSharing sharing(&ui);
    // FolderSharing is given a check that scans only the file's direct children. Once the folder
    // is deleted it is no longer found there, so the check answers false for it.
    sharing.stillThere = [file](DataNode* d) {
        for (DataNode* c = file->FirstChild(); c; c = c->NextData())
            if (c == d) return true;
        return false;
    };
    // Of the two folders only the kept one is changed: Applied() counts 1, its write list becomes
    // the first name given to the root alone, and the file's children show the deleted folder
    // stayed gone.
    ASSERT_TRUE(sharing.ShareWithMe({kept, gone}, kept));
    EXPECT_EQ(sharing.Applied(), 1);
    EXPECT_EQ(kept->Permissions()->WriteUsers(), QStringLiteral("ann"));
    EXPECT_EQ(treefixture::names(file), QStringList{QStringLiteral("Kept")});
    treefixture::release(main);
}
