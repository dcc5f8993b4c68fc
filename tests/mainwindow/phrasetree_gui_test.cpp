// The phrase tree panel over an in-memory store: the model stays in step with
// the store through every change (checked against the store at each
// notification), what nodes show, the node commands and their enabled state,
// renaming in place and the flat list view.
#include "foundation/HotkeyWord.h"
#include "mainwindow/tree/DuplicateCommand.h"
#include "mainwindow/tree/FolderSwitches.h"
#include "mainwindow/tree/NodeCommands.h"
#include "mainwindow/tree/PhraseListModel.h"
#include "mainwindow/tree/PhraseTreeModel.h"
#include "mainwindow/tree/PhraseTreePanel.h"
#include "mainwindow/tree/PhraseTreeView.h"
#include "store/FileNode.h"
#include "store/PhraseRoot.h"
#include "mainwindow/Texts.h"
#include "store/Phrase.h"
#include "tests/store/model_fakes.h"
#include "tests/support/TempDir.h"

#include <QAction>
#include <QApplication>
#include <QItemSelectionModel>
#include <QImage>
#include <QKeyEvent>
#include <QMenu>
#include <QLineEdit>
#include <QMouseEvent>
#include <QListView>
#include <QTreeView>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Walks the whole model at every notification and compares it with the store.
class ModelChecker {
public:
    // The checker subscribes to every structural signal of the model and re-walks the whole tree
    // on each one, so a wrong row count or a stale index is caught at the moment of the change
    // rather than at the end of a test. The connections have no receiver object, so they last as
    // long as the model does. The fixture's TearDown destroys the panel before the checker member
    // goes.
    explicit ModelChecker(PhraseTreeModel* m) : model(m)
    {
        auto check = [this] { verify(); };
        QObject::connect(m, &QAbstractItemModel::rowsInserted, check);
        QObject::connect(m, &QAbstractItemModel::rowsRemoved, check);
        QObject::connect(m, &QAbstractItemModel::rowsMoved, check);
        QObject::connect(m, &QAbstractItemModel::modelReset, check);
        QObject::connect(m, &QAbstractItemModel::layoutChanged, check);
        // dataChanged does not start a walk. It checks only that both corners belong to this model
        // and share one parent, and that the top-left index still maps to a node whose TreeRow
        // equals the index's row. An index kept from before a move or delete fails that last test.
        QObject::connect(m, &QAbstractItemModel::dataChanged, [this](const QModelIndex& a, const QModelIndex& b) {
            if (a.model() != model || b.model() != model || a.parent() != b.parent())
                faults << QStringLiteral("dataChanged with a bad range");
            else if (model->itemOf(a) == nullptr || a.row() != model->itemOf(a)->TreeRow())
                faults << QStringLiteral("dataChanged on a stale index");
        });
    }
    // The counter lets a test confirm that the notification path ran. The walk starts at the
    // invisible root with the main file as its node, so the top-level rows are compared with the
    // main file's tree children. Without a main file the model must have no rows at all.
    void verify()
    {
        ++checks;
        if (PhraseRoot* main = model->mainFile()) walk(QModelIndex(), main);
        else if (model->rowCount() != 0) faults << QStringLiteral("rows without a main file");
    }
    PhraseTreeModel* model;
    QStringList faults;
    int checks = 0;

private:
    // This is a depth-first comparison of one level. The row count must equal the store's
    // TreeChildCount, and a non-container must have zero rows. Each row must map back to the
    // store's child at the same position, have this parent, and round-trip through indexOf. It
    // then recurses into that child.
    void walk(const QModelIndex& parent, DataNode* node)
    {
        auto* f = node->IsContainer() ? static_cast<ContainerNode*>(node) : nullptr;
        const int n = f ? f->TreeChildCount() : 0;
        if (model->rowCount(parent) != n)
            return void(faults << QStringLiteral("%1: %2 rows, store %3").arg(node->Description()).arg(model->rowCount(parent)).arg(n));
        for (int r = 0; r < n; ++r) {
            const QModelIndex i = model->index(r, 0, parent);
            if (model->itemOf(i) != f->TreeChild(r)) faults << QStringLiteral("row %1 of %2 is another node").arg(r).arg(node->Description());
            if (i.parent() != parent) faults << QStringLiteral("parent of %1 wrong").arg(f->TreeChild(r)->Description());
            if (model->indexOf(f->TreeChild(r)) != i) faults << QStringLiteral("indexOf %1 wrong").arg(f->TreeChild(r)->Description());
            walk(i, f->TreeChild(r));
        }
    }
};

// root > f1 (A: a1 a2 a3, B: b1, p1), f2 (C)
class PhraseTree : public ::testing::Test {
protected:
    // Members are built in declaration order, so this exists before the temporary directory, the
    // store and the panel.
    FakeServices services;
    // The temporary directory serves as the main file's phrase folder and holds the files written
    // by single tests.
    testsupport::TempDir tmp;
    // The store the panel shows. It is reset last in TearDown, after the panel, so the model never
    // outlives the nodes it points to.
    std::unique_ptr<PhraseRoot> main = std::make_unique<PhraseRoot>(QStringLiteral("ann"), QString(), QString());
    // The panel is built in SetUp, after its store has been filled.
    std::unique_ptr<PhraseTreePanel> panel;
    // The checker is created before SetMainFile, so the reset caused by loading the main file is
    // already verified.
    std::unique_ptr<ModelChecker> checker;
    // These pointers are owned by the store. They are set in SetUp and become dangling once a test
    // deletes the node.
    PhraseFile *f1 = nullptr, *f2 = nullptr;
    Folder *A = nullptr, *B = nullptr, *C = nullptr;
    DataNode *a1 = nullptr, *a2 = nullptr, *a3 = nullptr, *b1 = nullptr, *p1 = nullptr;
    // These record the text passed to the panel's injected question and message callbacks, so
    // tests assert on wording and count without any dialog appearing.
    QStringList asked, messages;
    // Both askYesNo and confirmDelete return this value, so one switch answers either kind of
    // question.
    bool answer = true;
    // This is what ctrlHeld reports to the panel. It changes where NewItem places a node and how
    // far MoveSelected moves one. It is separate from the Ctrl modifier of a key event.
    bool ctrl = false;

    // The order of Add calls fixes the store order, so f1 lists A B p1 and A lists a1 a2 a3. The
    // callbacks are installed before the main file is set, so nothing the panel does can reach a
    // real dialog. The panel is shown and sized so that visualRect and the page keys have real
    // geometry.
    void SetUp() override
    {
        main->PhraseFolder = tmp.path();
        f1 = file("f1");
        f2 = file("f2");
        A = folder(f1, "A");
        B = folder(f1, "B");
        p1 = phrase(f1, "p1");
        C = folder(f2, "C");
        a1 = phrase(A, "a1");
        a2 = phrase(A, "a2");
        a3 = phrase(A, "a3");
        b1 = phrase(B, "b1");
        panel = std::make_unique<PhraseTreePanel>();
        panel->askYesNo = [this](const QString&, const QString& text) {
            asked << text;
            return answer;
        };
        panel->confirmDelete = [this] {
            asked << QStringLiteral("optional delete");
            return answer;
        };
        panel->showMessage = [this](const QString& t) { messages << t; };
        panel->ctrlHeld = [this] { return ctrl; };
        checker = std::make_unique<ModelChecker>(panel->Model());
        panel->SetMainFile(main.get());
        panel->resize(400, 600);
        panel->show();
    }
    // Faults that a test did not clear are checked here, after the last change of the test. Each
    // file is marked unmodified before the root is destroyed.
    void TearDown() override
    {
        EXPECT_EQ(checker->faults, QStringList());
        panel.reset();
        for (FileNode* f : main->Files()) f->SetModified(false);
        main.reset();
    }
    // Add returns the base node type, so the file is cast to the kind it was asked to create.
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
    // This reads the store directly through FirstChild and NextData, so ordering checks do not
    // depend on the model under test.
    static QStringList names(ContainerNode* f)
    {
        QStringList n;
        for (DataNode* c = f->FirstChild(); c; c = c->NextData()) n << c->Description();
        return n;
    }
    NodeCommands* cmd() { return panel->Commands(); }
    // This is the model's display text for the node, which can differ from its description (see
    // the hotkey test).
    QString text(DataNode* d) { return panel->Model()->indexOf(d).data().toString(); }
};

// The cases run in order on one store, and later ones rely on earlier ones. "move between folders"
// puts a2 first in B. "move a folder between files" moves B into f2 after C. "delete an open
// folder" therefore removes B from f2 while it is expanded, and "delete a file" then removes f2.
TEST_F(PhraseTree, ModelFollowsEveryChangeOfTheStore)
{
    // Open a few folders so the view asks for their children too.
    panel->Expand(A);
    // Expanding B as well means the model has handed out child indexes under it before B is moved
    // and deleted.
    panel->Expand(B);
    // Each case pairs a label, used in failure messages, with the change it applies to the store.
    struct Case {
        const char* what;
        std::function<void()> change;
    };
    const std::vector<Case> cases = {
        {"add at the end", [&] { phrase(A, "a4"); }},
        {"insert before", [&] { A->InsertNewBefore(a1, NodeType::Phrase, "a0", QString(), false); }},
        {"move inside a folder", [&] { A->MoveAfter(a3, a1); }},
        {"move between folders", [&] { B->MoveAfter(nullptr, a2); }},
        {"move a folder between files", [&] { f2->MoveAfter(C, B); }},
        {"sort", [&] { A->Sort(1, false, 0, 0); }},
        {"rename", [&] { a3->SetDescription(QStringLiteral("z")); }},
        {"delete an open folder", [&] { f2->DeleteChild(B); }},
        {"delete a file", [&] { main->DeleteChild(f2); }},
        {"a bulk change", [&] {
             // BeginUpdate and EndUpdate bracket two additions, so the model must still match the
             // store after a batched change.
             main->BeginUpdate();
             phrase(A, "x");
             phrase(A, "y");
             main->EndUpdate();
         }},
    };
    // The faults are cleared after each case, so a failure names only the case that caused it and
    // nothing leaks into the TearDown check.
    for (const Case& c : cases) {
        const int before = checker->checks;
        c.change();
        // This explicit walk compares the final state even if the change sent no structural
        // notification at all.
        checker->verify();
        EXPECT_GT(checker->checks, before) << c.what;
        EXPECT_EQ(checker->faults, QStringList()) << c.what;
        checker->faults.clear();
    }
    // A second main file replaces the first; none leaves nothing behind.
    panel->SetMainFile(nullptr);
    // Without a main file the model keeps no rows from the old tree.
    EXPECT_EQ(panel->Model()->rowCount(), 0);
    // f2 was deleted by a case above, so the restored main file yields exactly one top-level row,
    // f1.
    panel->SetMainFile(main.get());
    EXPECT_EQ(panel->Model()->rowCount(), 1);
}

// A large flat file opened into the shown tree, as a new phrase file and in
// place of an open file's phrases: the model shows every row of it, in step
// with the store, and what was open and selected stays so.
TEST_F(PhraseTree, AFileOpenedIntoTheShownTreeShowsEveryRow)
{
    // 300 phrases make the loaded file large enough that its rows are not all in view at once.
    constexpr int kPhrases = 300;
    // Each pass builds a separate root with one flat file, saves it under the temporary directory,
    // and then drops that root. Only the file on disk is used afterwards.
    for (const char* name : {"flat.wqx", "flat2.wqx"}) {
        PhraseRoot other(QStringLiteral("ann"), QString(), QString());
        auto* f = static_cast<PhraseFile*>(other.Add(NodeType::File, QStringLiteral("flat"), QString(), false));
        f->SetLocationText(0, tmp.path(name));
        // qPrintable gives a temporary char pointer. It is read at once by phrase, which copies it
        // into a QString.
        for (int i = 0; i < kPhrases; ++i) phrase(f, qPrintable(QStringLiteral("flat %1").arg(i)));
        // The file is marked modified so that AcceptChanges writes it out. The assert requires the
        // save to succeed.
        f->SetModified(true);
        ASSERT_TRUE(f->AcceptChanges(false, false));
    }
    panel->Expand(A);
    panel->Expand(f2);
    // The expanded A and the selected a2 must both survive each load below.
    panel->SelectOnly(a2);
    QTreeView* view = panel->Tree();
    PhraseTreeModel* model = panel->Model();
    // The check processes pending events first, so queued model updates are in place before the
    // walk. It samples rows 0, 150 and 299, so it covers the start, the middle and the end of the
    // loaded file.
    const auto shown = [&](FileNode* f) {
        QApplication::processEvents();
        checker->verify();
        EXPECT_EQ(checker->faults, QStringList());
        ASSERT_EQ(model->rowCount(model->indexOf(f)), kPhrases);
        for (int r : {0, kPhrases / 2, kPhrases - 1})
            EXPECT_EQ(model->index(r, 0, model->indexOf(f)).data().toString(), QStringLiteral("flat %1").arg(r));
        EXPECT_TRUE(view->isExpanded(model->indexOf(A)));
        EXPECT_EQ(panel->SelectedItems(), QList<DataNode*>{a2});
    };

    auto* added = file("added");
    // A return value of 1 is asserted as the result of a load that takes effect. The new file gets
    // every phrase of flat.wqx.
    ASSERT_EQ(added->SetLocation(tmp.path("flat.wqx"), 0), 1);
    shown(added);

    // Here an existing, expanded file swaps its content for the second flat file, in place.
    ASSERT_EQ(f2->SetLocation(tmp.path("flat2.wqx"), 0), 1);
    shown(f2);
    // f2 was expanded in the shown tree before the load and must still be expanded after it.
    EXPECT_TRUE(view->isExpanded(model->indexOf(f2)));
}

TEST_F(PhraseTree, NodesShowDescriptionsHotkeysIconsAndHints)
{
    // a1 was created as a phrase, which the test treats as a TriggerNode in order to give it a
    // hotkey.
    auto* q = static_cast<TriggerNode*>(a1);
    q->SetHotkey(0x0241);
    // The expected text is built with the same conversion the store uses, so the test does not
    // depend on the keyboard layout. It only requires the conversion to yield some text.
    const QString hk = ExShortcutToText(0x0241);
    ASSERT_FALSE(hk.isEmpty());
    // An unfocused node shows its hotkey in brackets after its description.
    EXPECT_EQ(text(a1), QStringLiteral("a1 (%1)").arg(hk));
    panel->SelectOnly(a1);
    EXPECT_EQ(text(a1), QStringLiteral("a1")) << "the focused node shows its bare description";
    panel->SelectOnly(a2);
    EXPECT_EQ(text(a1), QStringLiteral("a1 (%1)").arg(hk));

    PhraseTreeModel* m = panel->Model();
    // The icon index role is compared as a plain integer per kind and state. The test pins each
    // value without relying on what the image is.
    auto icon = [&](DataNode* d) { return m->indexOf(d).data(PhraseTreeModel::IconIndexRole).toInt(); };
    // The separator and the variable are both inserted relative to a3 in A.
    auto* sep = A->InsertNew(a3, NodeType::Separator, QStringLiteral("-"), QString(), false);
    auto* var = A->InsertNew(a3, NodeType::Variable, QStringLiteral("v"), QString(), false);
    EXPECT_EQ(icon(a2), 76);
    EXPECT_EQ(icon(var), 91);
    EXPECT_EQ(icon(sep), 94);
    EXPECT_EQ(icon(f1), 0);
    EXPECT_EQ(icon(B), 52);
    // Expanding B changes its icon, and making B read-only changes it again. Both states are
    // visible through the same role.
    panel->Expand(B);
    EXPECT_EQ(icon(B), 64);
    B->SetForceReadOnly(true);
    EXPECT_EQ(icon(B), 68) << "a folder that may not be changed";
    EXPECT_EQ(icon(b1), 78) << "a phrase that may not be changed";
    f2->SetReadOnly(true);
    EXPECT_EQ(icon(f2), 5);

    // Paths in hints only from 50 items on.
    auto hint = [&](DataNode* d) { return m->indexOf(d).data(Qt::ToolTipRole).toString(); };
    EXPECT_EQ(hint(a2), QString());
    while (main->TotalCount() < PhraseTreeModel::HintPathThreshold - 1) phrase(C, "c");
    EXPECT_EQ(hint(a2), QString()) << main->TotalCount();
    // This one phrase brings the total exactly to HintPathThreshold, and from then on the hint
    // starts with the node's path from its file.
    phrase(C, "c");
    EXPECT_TRUE(hint(a2).startsWith(QStringLiteral("f1 \u00bb A \u00bb a2"))) << qPrintable(hint(a2));
    // A read-only phrase adds a state line after the path, so its hint contains a newline.
    EXPECT_TRUE(hint(b1).contains(QStringLiteral("\n"))) << "state line of a read-only phrase";
}

TEST_F(PhraseTree, EnabledCommandsFollowKindAndRights)
{
    // The new folder is appended after p1, so it is f1's last child and has no children.
    auto* empty = folder(f1, "empty");
    auto* sep = f1->InsertNew(p1, NodeType::Separator, QStringLiteral("-"), QString(), false);
    auto* lockedFolder = folder(f2, "locked");
    auto* locked = phrase(lockedFolder, "lp");
    phrase(lockedFolder, "lp2");
    // The lock is set after both phrases are added, because adding to the folder happens through
    // the store and not through the commands.
    lockedFolder->SetForceReadOnly(true);
    auto* roFile = file("ro");
    auto* roPhrase = phrase(roFile, "rp");
    phrase(roFile, "rp2");
    roFile->SetReadOnly(true);

    // Each case pairs a node with the expected enabled state of the eight main actions.
    struct Case {
        const char* what;
        DataNode* node;
        const char* enabled; // one letter per enabled action, '.' for a disabled one
    };
    // Position i of this string is the letter written when acts[i] is enabled, and a dot is
    // written otherwise. The two lists must therefore stay in the same order.
    const char letters[] = "FPSRDUVs"; // new Folder, Phrase, Separator, Rename, Delete, Up, down, sort
    // A worked case: A gives "FPSRD.Vs". Everything is on except Up, because A is f1's first
    // child. a1, the first phrase in A, gives the same pattern for the same reason.
    const Case cases[] = {
        {"the default phrase file stays", f1, "FPS....s"},
        {"another phrase file (its description is its kind's)", f2, "FPS.DUVs"},
        {"folder with children", A, "FPSRD.Vs"},
        {"empty folder", empty, "FP.RDU.."},
        {"phrase", a2, "FPSRDUVs"},
        {"first phrase", a1, "FPSRD.Vs"},
        {"separator", sep, "FPS.DUVs"},
        {"locked folder", lockedFolder, "........"},
        {"phrase in a locked folder", locked, "........"},
        {"read-only file (it can still be closed)", roFile, "....DU.."},
        {"phrase in a read-only file", roPhrase, "........"},
    };
    NodeCommands* c = cmd();
    const QList<QAction*> acts = {c->NewFolderAct, c->NewPhraseAct, c->NewSepAct, c->RenameAct,
                                  c->DelAct,       c->UpAct,        c->DownAct,   c->SortAscAct};
    // Selecting a node has to update the actions by itself, because no explicit state update is
    // called here.
    for (const Case& k : cases) {
        panel->SelectOnly(k.node);
        QString got;
        for (int i = 0; i < acts.size(); ++i) got += acts[i]->isEnabled() ? QChar::fromLatin1(letters[i]) : QChar('.');
        EXPECT_EQ(got, QString::fromLatin1(k.enabled)) << k.what;
        // These pairs are not in the pattern. New variable must follow new phrase, and descending
        // sort must follow ascending sort.
        EXPECT_EQ(c->NewVarAct->isEnabled(), c->NewPhraseAct->isEnabled()) << k.what;
        EXPECT_EQ(c->SortDescAct->isEnabled(), c->SortAscAct->isEnabled()) << k.what;
        // Editing in place (F2, a second click) follows the command.
        const bool editable = panel->Model()->flags(panel->Model()->indexOf(k.node)) & Qt::ItemIsEditable;
        EXPECT_EQ(editable, c->RenameAct->isEnabled()) << k.what;
    }
}

TEST_F(PhraseTree, NewItemsGoAfterTheNodeOrIntoTheFolder)
{
    panel->SelectOnly(a1);
    // With a phrase selected, the new phrase goes directly after it and takes the focus.
    DataNode* n = cmd()->NewItem(NodeType::Phrase);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(names(A), (QStringList{"a1", "New Phrase", "a2", "a3"}));
    EXPECT_EQ(panel->FocusedItem(), n);

    panel->SelectOnly(B);
    // With a folder selected, the new folder goes into it, at its end.
    cmd()->NewFolderAct->trigger();
    EXPECT_EQ(names(B), (QStringList{"b1", "New Folder"}));
    // With Ctrl held, the new folder becomes a sibling of the selected folder instead, at the end
    // of f1.
    ctrl = true; // Ctrl: a sibling at the end of the folder's parent
    panel->SelectOnly(B);
    cmd()->NewFolderAct->trigger();
    EXPECT_EQ(names(f1).last(), QStringLiteral("New Folder"));
    ctrl = false;
    panel->SelectOnly(b1);
    // The separator is placed after b1, so it becomes B's second child.
    cmd()->NewSepAct->trigger();
    EXPECT_EQ(B->FirstChild()->NextData()->DataType(), NodeType::Separator);

    // A folder that may not be changed takes nothing, and says so.
    B->SetForceReadOnly(true);
    panel->SelectOnly(B);
    // The count is taken first so the refused insert can be shown to add nothing.
    const int before = B->Count();
    EXPECT_EQ(cmd()->NewItem(NodeType::Phrase), nullptr);
    EXPECT_EQ(B->Count(), before);
    // The refusal is reported through showMessage exactly once.
    EXPECT_EQ(messages.size(), 1);
}

TEST_F(PhraseTree, DeleteAsksOnceSkipsWhatItMayNotChangeAndSelectsANeighbour)
{
    // Folders with children: one Yes/No question; No deletes nothing.
    panel->SelectItems({A, B});
    answer = false;
    EXPECT_EQ(cmd()->DeleteSelected(), 0);
    EXPECT_EQ(asked.size(), 1);
    EXPECT_EQ(names(f1), (QStringList{"A", "B", "p1"}));
    // The question text is compared with the same text id the panel uses, not with a literal
    // string.
    EXPECT_EQ(asked, QStringList{MwText(821)});

    // A phrase file only leaves the list: the question says its file stays.
    asked.clear();
    // A phrase file gets its own question. With answer still false, the file list keeps both
    // files.
    panel->SelectOnly(f2);
    EXPECT_EQ(cmd()->DeleteSelected(), 0);
    EXPECT_EQ(asked, QStringList{MwText(8480)});
    EXPECT_EQ(main->Files().size(), 2);

    // A plain phrase goes through the optional confirmation.
    asked.clear();
    answer = true;
    // A single phrase without children goes through confirmDelete and not through askYesNo.
    panel->SelectOnly(a2);
    EXPECT_EQ(cmd()->DeleteSelected(), 1);
    EXPECT_EQ(asked, QStringList{"optional delete"});
    EXPECT_EQ(names(A), (QStringList{"a1", "a3"}));
    // After the delete, the focus moves to the following sibling.
    EXPECT_EQ(panel->FocusedItem(), a3) << "the next sibling is selected";

    // Refused items are skipped and counted; the others go.
    B->SetForceReadOnly(true);
    // A can be deleted, while the read-only B is refused. The return value counts only the one
    // removed folder.
    panel->SelectItems({A, B});
    EXPECT_EQ(cmd()->DeleteSelected(), 1);
    EXPECT_EQ(names(f1), (QStringList{"B", "p1"}));
    ASSERT_EQ(messages.size(), 1);
    // The message begins with the number of refused items, here 1.
    EXPECT_TRUE(messages[0].startsWith(QStringLiteral("1 "))) << qPrintable(messages[0]);
    // The page's last selected node follows the new focus.
    EXPECT_EQ(panel->LastSelected(), panel->FocusedItem());
}

// A selection stays on one level: Shift+Down neither enters an open folder
// nor leaves the last sibling, and a Shift+click on another level keeps
// that level only. A selection that still holds a folder and a node below
// it deletes the folder with its contents, the node once.
TEST_F(PhraseTree, SelectionsStayOnOneLevelAndAFolderTakesWhatLiesBelowIt)
{
    QTreeView* tree = panel->Tree();
    // The key goes to the tree widget itself, as a key press with Shift held.
    const auto shiftKey = [tree](Qt::Key key) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::ShiftModifier);
        QApplication::sendEvent(tree, &press);
    };
    // The mouse press and release go to the viewport at the centre of the node's row. The release
    // carries no held buttons, so the pair behaves like a real click.
    const auto shiftClick = [&](DataNode* d) {
        const QPoint at = tree->visualRect(panel->Model()->indexOf(d)).center();
        const QPointF global = tree->viewport()->mapToGlobal(QPointF(at));
        for (QEvent::Type t : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent e(t, QPointF(at), global, Qt::LeftButton,
                          t == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::ShiftModifier);
            QApplication::sendEvent(tree->viewport(), &e);
        }
    };
    using Items = QList<DataNode*>;
    panel->Expand(A);
    panel->SelectOnly(A);
    // Shift+Down from an expanded folder would enter its children in a plain tree view. Here the
    // selection stays on A.
    shiftKey(Qt::Key_Down);
    EXPECT_EQ(panel->SelectedItems(), Items{A}) << "not into the open folder";
    EXPECT_EQ(panel->FocusedItem(), A);
    panel->SelectOnly(B);
    shiftKey(Qt::Key_Down);
    EXPECT_EQ(panel->SelectedItems(), (Items{B, p1}));
    shiftKey(Qt::Key_Down);
    // p1 is f1's last child, so a further Shift+Down changes nothing.
    EXPECT_EQ(panel->SelectedItems(), (Items{B, p1})) << "not past the last sibling";
    // The first Shift+Up shrinks the range back to B. The second extends it to A and skips the
    // open folder's children on the way.
    shiftKey(Qt::Key_Up);
    shiftKey(Qt::Key_Up);
    EXPECT_EQ(panel->SelectedItems(), (Items{A, B})) << "over the open folder, not into it";
    panel->SelectOnly(a2);
    shiftClick(p1);
    EXPECT_EQ(panel->FocusedItem(), p1);
    const Items clicked = panel->SelectedItems();
    EXPECT_TRUE(clicked.contains(p1));
    // a2 lies inside A and p1 lies in f1. Every node kept after the click must be on p1's level.
    for (DataNode* d : clicked) EXPECT_EQ(d->ParentData(), f1) << "the clicked node's level only";

    // Made without the view's rules: the folder and its own child.
    panel->SelectOnly(A);
    {
        // The blocker stops the selection signal, so the panel's level rule does not run when a1
        // is added next to its own folder.
        QSignalBlocker quiet(tree->selectionModel());
        tree->selectionModel()->select(panel->Model()->indexOf(a1), QItemSelectionModel::Select);
    }
    // SelectedItems drops a node whose folder is also selected, so only A is reported.
    EXPECT_EQ(panel->SelectedItems(), Items{A});
    // Deleting A takes a1 with it, and the count is 1 because a1 is not deleted again.
    EXPECT_EQ(cmd()->DeleteSelected(), 1);
    EXPECT_EQ(names(f1), (QStringList{"B", "p1"}));
}

// The keys among siblings: Shift with Home/End extends the selection to the
// first/last sibling, plain Home/End go there alone, Ctrl+Home/End to the
// first/last node of the tree, Right on a leaf to the next folder.
TEST_F(PhraseTree, KeysMoveAndExtendAmongSiblings)
{
    QTreeView* tree = panel->Tree();
    // Moving p1 to the front gives f1 a leaf followed by two folders, which the Right-key cases
    // use.
    f1->MoveAfter(nullptr, p1); // f1: p1 A B
    using Items = QList<DataNode*>;
    struct Case {
        const char* what;
        // The last node of the start list becomes the current index, and a Shift range grows from
        // the first.
        Items start; // selected, the last one focused
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        Items selected;
        DataNode* focused;
    };
    const Case cases[] = {
        {"shift+end", {a1}, Qt::Key_End, Qt::ShiftModifier, {a1, a2, a3}, a3},
        {"shift+home", {a3}, Qt::Key_Home, Qt::ShiftModifier, {a1, a2, a3}, a1},
        {"shift+home shrinks to the anchor", {a1, a2}, Qt::Key_Home, Qt::ShiftModifier, {a1}, a1},
        {"shift+end on the last sibling", {a3}, Qt::Key_End, Qt::ShiftModifier, {a3}, a3},
        {"home", {a2, a3}, Qt::Key_Home, Qt::NoModifier, {a1}, a1},
        {"end", {a1}, Qt::Key_End, Qt::NoModifier, {a3}, a3},
        {"ctrl+home", {a2}, Qt::Key_Home, Qt::ControlModifier, {f1}, f1},
        {"ctrl+end: the very last node", {a2}, Qt::Key_End, Qt::ControlModifier, {C}, C},
        {"right on a leaf: the next folder", {p1}, Qt::Key_Right, Qt::NoModifier, {A}, A},
        {"right on the last leaf stays", {a3}, Qt::Key_Right, Qt::NoModifier, {a3}, a3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a collapsed tree, and A is expanded only when the start lies
        // inside it.
        tree->collapseAll();
        if (c.start.first()->ParentData() == A) panel->Expand(A);
        panel->SelectItems(c.start);
        // NoUpdate moves the current index without touching the selection, so the focus sits on
        // the last start node.
        tree->selectionModel()->setCurrentIndex(panel->Model()->indexOf(c.start.last()), QItemSelectionModel::NoUpdate);
        QKeyEvent press(QEvent::KeyPress, c.key, c.mods);
        QApplication::sendEvent(tree, &press);
        EXPECT_EQ(panel->SelectedItems(), c.selected);
        EXPECT_EQ(panel->FocusedItem(), c.focused);
        // The page shown for the node must follow the focus after each key.
        EXPECT_EQ(panel->LastSelected(), c.focused) << "the page follows";
    }
    EXPECT_TRUE(tree->isExpanded(panel->Model()->indexOf(A))) << "Right opens the folder it reached";
}

// Shift+PgDn extends to the last sibling in view, then a page further, never
// past the last sibling; Shift+PgUp back the same way.
TEST_F(PhraseTree, ShiftPageKeysExtendAmongSiblingsOnly)
{
    // After this, B holds 61 phrases, more than the 600-pixel panel shows at once.
    for (int i = 0; i < 60; ++i) phrase(B, "many");
    QTreeView* tree = panel->Tree();
    panel->Expand(B);
    panel->SelectOnly(B->FirstChild());
    tree->scrollToTop();
    const auto press = [tree](Qt::Key key) {
        QKeyEvent e(QEvent::KeyPress, key, Qt::ShiftModifier);
        QApplication::sendEvent(tree, &e);
        return tree->currentIndex();
    };
    const auto allUnderB = [&] {
        for (DataNode* d : panel->SelectedItems())
            if (d->ParentData() != B) return false;
        return true;
    };
    // This is the row of B's first child, where the Shift range begins.
    const int first = tree->currentIndex().row();
    // The first Shift+PgDn stops on the last row that is fully visible. The next checks confirm
    // its bottom is inside the viewport and the row after it ends past the viewport.
    const QModelIndex inView = press(Qt::Key_PageDown);
    EXPECT_GT(inView.row(), first);
    EXPECT_LE(tree->visualRect(inView).bottom(), tree->viewport()->height()) << "still in view";
    EXPECT_GT(tree->visualRect(inView.sibling(inView.row() + 1, 0)).bottom(), tree->viewport()->height() - 1);
    // Rows first through inView, inclusive, are selected.
    EXPECT_EQ(panel->SelectedItems().size(), inView.row() - first + 1);
    EXPECT_TRUE(allUnderB());
    // This is the number of rows of that height that fit into the viewport. It is used to bound
    // how far one more press may go.
    const int page = tree->viewport()->height() / tree->visualRect(inView).height();
    QModelIndex further = press(Qt::Key_PageDown);
    // Scrolled into view, it is the bottom row now: the next press goes a page on.
    EXPECT_GT(further.row(), inView.row());
    EXPECT_LE(further.row(), inView.row() + page);
    // Five more pages are enough to reach the end of B. The focus must stop on B's last child with
    // all of B's phrases selected.
    for (int i = 0; i < 5; ++i) further = press(Qt::Key_PageDown);
    EXPECT_EQ(panel->FocusedItem(), B->LastChild()) << "not past the last sibling";
    EXPECT_EQ(panel->SelectedItems().size(), B->Count());
    EXPECT_TRUE(allUnderB());
    // PgUp shrinks the range from its far end, so the first child stays selected and the range
    // stays inside B.
    press(Qt::Key_PageUp);
    EXPECT_TRUE(allUnderB());
    EXPECT_LT(panel->SelectedItems().size(), B->Count());
    EXPECT_EQ(panel->SelectedItems().first(), B->FirstChild()) << "shrinks from the far end";
}

// A selected node deleted by the store itself (a macro that empties a
// phrase, a merge that removes one): the selection and the focus move to
// nodes that still exist.
TEST_F(PhraseTree, ASelectedNodeDeletedElsewhereLeavesTheSelection)
{
    panel->Expand(A);
    // The first pass deletes a1, so in the second pass A holds a2 and a3.
    for (DataNode* gone : {a1, a3}) {
        SCOPED_TRACE(qPrintable(gone->Description()));
        panel->SelectItems({gone, a2});
        // The focus starts on the node that is about to be deleted.
        ASSERT_EQ(panel->FocusedItem(), gone);
        // The node is deleted through the store and not through the commands, so the panel learns
        // of it only through the model.
        gone->Delete(false);
        ASSERT_EQ(panel->FocusedItem(), a2);
        EXPECT_EQ(panel->SelectedItems(), QList<DataNode*>{a2});
        // This confirms the selection still works normally after the repair.
        panel->SelectOnly(C);
        EXPECT_EQ(panel->SelectedItems(), QList<DataNode*>{C});
    }
}

TEST_F(PhraseTree, DuplicateCopiesEachSelectedNodeRightAfterItself)
{
    // The command works on the panel's current selection.
    DuplicateCommand dup(panel.get());
    // The autotext is set so the copy can be shown to carry it over.
    static_cast<Phrase*>(p1)->SetAutotext(QStringLiteral("ay"));
    panel->SelectItems({B, p1});
    // B and p1 each get one copy right after themselves, so f1 reads A B B p1 p1.
    EXPECT_EQ(dup.DuplicateSelected(), 2);
    EXPECT_EQ(names(f1), (QStringList{"A", "B", "B", "p1", "p1"}));
    auto* copyOfB = static_cast<ContainerNode*>(B->NextData());
    EXPECT_EQ(names(copyOfB), QStringList{"b1"}) << "a folder is copied with what is below it";
    EXPECT_EQ(static_cast<Phrase*>(p1->NextData())->Autotext(), QStringLiteral("ay"));
    // A separate ID shows the copy is a new node, not a second reference to p1.
    EXPECT_NE(p1->NextData()->RawID(), p1->RawID()) << "the copy is a node of its own";

    // A phrase file is never duplicated; a locked folder's phrase is skipped and counted.
    panel->SelectOnly(f2);
    // The state is updated by hand here, after each selection change.
    dup.UpdateState();
    EXPECT_FALSE(dup.DuplicateAct->isEnabled());
    panel->SelectOnly(a1);
    dup.UpdateState();
    EXPECT_TRUE(dup.DuplicateAct->isEnabled());
    C->SetForceReadOnly(true);
    // The phrase is added through the store after the lock is set, so the locked folder has a
    // child for the command to refuse.
    phrase(C, "c1");
    messages.clear();
    panel->SelectItems({C->FirstChild()});
    // The one selected phrase is refused. DuplicateSelected returns 0, and the message starts with
    // the refused count, 1.
    EXPECT_EQ(dup.DuplicateSelected(), 0);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith(QStringLiteral("1 "))) << qPrintable(messages[0]);
}

TEST_F(PhraseTree, FolderSwitchesInvertEachSelectedFolderAndSkipLockedOnes)
{
    FolderSwitches sw(panel.get());
    QStringList around;
    // The callback records the folder's description with "<" before a change and ">" after it.
    sw.aroundChange = [&](DataNode* f, bool before) { around << f->Description() + (before ? "<" : ">"); };
    panel->SelectOnly(a1);
    // A phrase is selected, so the folder switch actions are off.
    EXPECT_FALSE(sw.ActiveAct->isEnabled()) << "phrases have no switches";
    panel->SelectItems({A, B});
    // With both folders selected, A holds the focus.
    ASSERT_EQ(panel->FocusedItem(), A);
    sw.UpdateState();
    EXPECT_TRUE(sw.ActiveAct->isEnabled());
    // The check mark shows the state of the focused folder A.
    EXPECT_TRUE(sw.ActiveAct->isChecked());

    // The return value counts refused folders, which is none here. Each selected folder's switch
    // is inverted.
    EXPECT_EQ(sw.ToggleActive(), 0);
    EXPECT_FALSE(A->Active());
    EXPECT_FALSE(B->Active());
    // Only A, the focused and shown folder, is wrapped by the before and after callbacks, although
    // both folders changed.
    EXPECT_EQ(around, (QStringList{"A<", "A>"})) << "only the shown folder's page stores and reloads";
    EXPECT_FALSE(sw.ActiveAct->isChecked());

    // A folder that may not change keeps its switch and is counted.
    B->SetForceReadOnly(true);
    messages.clear();
    // B now refuses the change, so the return value is 1. A is inverted and B keeps its switch.
    EXPECT_EQ(sw.ToggleShowInPopup(), 1);
    EXPECT_FALSE(A->ShowInPopup());
    EXPECT_TRUE(B->ShowInPopup());
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith(QStringLiteral("1 "))) << qPrintable(messages[0]);
}

TEST_F(PhraseTree, DeletingManyNodesReloadsTheViewOnceAndKeepsFoldersOpen)
{
    QList<DataNode*> many;
    // After this, C holds 300 phrases.
    for (int i = 0; i < 300; ++i) many << phrase(C, "c");
    panel->Expand(A);
    panel->Expand(C);
    int resets = 0, removals = 0;
    // The counters live on this stack: the connections end with the test,
    // before the tear-down resets the model.
    QObject scope;
    QObject::connect(panel->Model(), &QAbstractItemModel::modelReset, &scope, [&] { ++resets; });
    QObject::connect(panel->Model(), &QAbstractItemModel::rowsRemoved, &scope, [&] { ++removals; });
    panel->SelectItems(many.mid(0, 250));
    // Deleting 250 of 300 nodes makes the model send one reset instead of 250 separate removals.
    EXPECT_EQ(cmd()->DeleteSelected(), 250);
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(removals, 0);
    // 300 - 250 leaves 50 phrases in C.
    EXPECT_EQ(C->Count(), 50);
    EXPECT_TRUE(panel->Tree()->isExpanded(panel->Model()->indexOf(A)));
    EXPECT_TRUE(panel->Tree()->isExpanded(panel->Model()->indexOf(C)));
    // many[250] is the first phrase that survives, right after the deleted block, and it takes the
    // focus.
    EXPECT_EQ(panel->FocusedItem(), many[250]);
    // The walk confirms that the model matches the store after the reset.
    checker->verify();
}

TEST_F(PhraseTree, UpAndDownWrapAroundAndCtrlGoesToTheEnds)
{
    struct Case {
        const char* what;
        QList<DataNode*> sel;
        bool up;
        bool ctrl;
        QStringList order;
    };
    // Each case starts from a1 a2 a3.
    const Case cases[] = {
        {"up", {a2}, true, false, {"a2", "a1", "a3"}},
        {"down", {a2}, false, false, {"a1", "a3", "a2"}},
        {"first up goes to the end", {a1}, true, false, {"a2", "a3", "a1"}},
        {"last down goes to the front", {a3}, false, false, {"a3", "a1", "a2"}},
        {"two up", {a2, a3}, true, false, {"a2", "a3", "a1"}},
        {"two down", {a1, a2}, false, false, {"a3", "a1", "a2"}},
        {"ctrl up to the top", {a3}, true, true, {"a3", "a1", "a2"}},
        {"ctrl down to the bottom", {a1}, false, true, {"a2", "a3", "a1"}},
        {"ctrl up on the first stays", {a1}, true, true, {"a1", "a2", "a3"}},
    };
    for (const Case& c : cases) {
        // MoveAfter with nullptr moves a node to the front. The three moves restore the order a1
        // a2 a3 whatever the last case left.
        A->MoveAfter(nullptr, a1);
        A->MoveAfter(a1, a2);
        A->MoveAfter(a2, a3);
        ASSERT_EQ(names(A), (QStringList{"a1", "a2", "a3"}));
        // Ctrl is read through ctrlHeld and selects the move to the end instead of one step.
        ctrl = c.ctrl;
        panel->SelectItems(c.sel);
        // A worked case is "two down" with a1 and a2: a3 comes before the block, giving a3 a1 a2.
        // "first up goes to the end": a1 at the top wraps to give a2 a3 a1.
        cmd()->MoveSelected(c.up);
        EXPECT_EQ(names(A), c.order) << c.what;
        // The moved nodes stay selected, and in their original order.
        EXPECT_EQ(panel->SelectedItems(), c.sel) << c.what << ": the moved items stay selected";
    }
}

// The sort menu: by name, autotext or text, alphabetically or by length,
// folders first; with sub-folders the folders below are sorted too.
TEST_F(PhraseTree, SortKindsFromTheSortMenu)
{
    // The helper sets a node's description, autotext and text in one call, so each sort key has
    // its own distinct values.
    const auto set = [](DataNode* d, const char* name, const char* autotext, const char* text) {
        d->SetDescription(QString::fromUtf8(name));
        static_cast<TriggerNode*>(d)->SetAutotext(QString::fromUtf8(autotext));
        static_cast<Phrase*>(d)->SetData(QString::fromUtf8(text), QString(), QString(), nullptr, nullptr,
                                             QString(), QString(), QString());
    };
    set(a1, "mm", "zz", "bbbbbb");
    set(a2, "zzz", "a", "c");
    set(a3, "bbbb", "mmmm", "aa");
    // D is a folder among the phrases, and its children y and x are sorted only when sub-folders
    // are included.
    Folder* D = folder(A, "D");
    phrase(D, "y");
    phrase(D, "x");
    QMenu menu;
    // The sort actions are looked up by object name in the filled menu.
    cmd()->FillSortMenu(&menu);
    struct Case {
        const char* action;
        bool subfolders;
        QStringList order;
        QStringList inD;
    };
    // Traced through the data: Sort0_2 puts D first, then mm, zzz and bbbb, which are names of
    // length 2, 3 and 4. Sort2_2 gives zzz, bbbb and mm, whose texts have length 1, 2 and 6.
    const Case cases[] = {
        {"Sort0_0", false, {"D", "bbbb", "mm", "zzz"}, {"y", "x"}},
        {"Sort0_1", false, {"zzz", "mm", "bbbb", "D"}, {"y", "x"}},
        {"Sort0_2", false, {"D", "mm", "zzz", "bbbb"}, {"y", "x"}},
        {"Sort1_0", false, {"D", "zzz", "bbbb", "mm"}, {"y", "x"}},
        {"Sort1_3", false, {"bbbb", "mm", "zzz", "D"}, {"y", "x"}},
        {"Sort2_0", false, {"D", "bbbb", "mm", "zzz"}, {"y", "x"}},
        {"Sort2_2", false, {"D", "zzz", "bbbb", "mm"}, {"y", "x"}},
        {"Sort0_0", true, {"D", "bbbb", "mm", "zzz"}, {"x", "y"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        // D: y x again after a recursive sort.
        if (names(D).first() == QStringLiteral("x")) D->MoveAfter(nullptr, D->LastChild());
        cmd()->SortSubfoldersAct->setChecked(c.subfolders);
        // A phrase in A is selected, so the sort applies to A.
        panel->SelectOnly(a2);
        auto* a = menu.findChild<QAction*>(QLatin1String(c.action));
        ASSERT_NE(a, nullptr);
        a->trigger();
        EXPECT_EQ(names(A), c.order);
        EXPECT_EQ(names(D), c.inD);
    }
}

// A formatted phrase starts in the formatted view; a picture phrase takes
// the file's picture, and a file that is no picture makes nothing.
TEST_F(PhraseTree, FormattedAndPicturePhrases)
{
    panel->SelectOnly(a1);
    // The formatted phrase is placed after a1, its stored view mode is 1, and it gets a text-id
    // description.
    cmd()->NewRTFPhraseAct->trigger();
    auto* rich = dynamic_cast<Phrase*>(panel->FocusedItem());
    ASSERT_NE(rich, nullptr);
    EXPECT_EQ(rich->PrevData(), a1);
    EXPECT_EQ(rich->StoredViewMode(), 1);
    EXPECT_EQ(rich->Description(), MwText(1002));

    // A 4 by 3 picture is saved as a real PNG, and a file named like a PNG but holding plain text
    // is written next to it.
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(Qt::red);
    const QString png = tmp.path("red.png");
    ASSERT_TRUE(image.save(png));
    ASSERT_TRUE(tmp.write("fake.png", "not a picture"));
    QString chosen = png;
    // The picker is replaced by a callback that returns whatever path the test puts in the
    // variable.
    cmd()->choosePicture = [&] { return chosen; };
    cmd()->NewBmpPhraseAct->trigger();
    auto* pic = dynamic_cast<Phrase*>(panel->FocusedItem());
    ASSERT_NE(pic, nullptr);
    // The picture phrase follows the formatted one, because that phrase held the focus.
    EXPECT_EQ(pic->PrevData(), rich);
    EXPECT_EQ(pic->GraphicExt(), QStringLiteral(".png"));
    QImage back;
    ASSERT_TRUE(pic->GetGraphic(back));
    EXPECT_EQ(back.size(), QSize(4, 3));

    const int before = A->Count();
    // A file that is not a picture, a missing file and an empty path each add nothing. The empty
    // path stands for a cancelled picker and must show no message.
    for (const QString& bad : {tmp.path("fake.png"), tmp.path("missing.png"), QString()}) {
        SCOPED_TRACE(qPrintable(bad));
        chosen = bad;
        messages.clear();
        cmd()->NewBmpPhraseAct->trigger();
        EXPECT_EQ(A->Count(), before);
        EXPECT_EQ(messages.size(), bad.isEmpty() ? 0 : 1) << "cancelled says nothing, a bad file says why";
    }
}

// Ctrl+Up and Ctrl+Down in the tree move the selected nodes one place.
TEST_F(PhraseTree, CtrlArrowKeysMoveTheSelectedNodes)
{
    QTreeView* tree = panel->Tree();
    const auto ctrlKey = [tree](Qt::Key key) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::ControlModifier);
        QApplication::sendEvent(tree, &press);
    };
    panel->SelectOnly(a1);
    // The ctrl member stays false, so the Ctrl modifier of the key alone makes each press move a1
    // one place.
    ctrlKey(Qt::Key_Down);
    EXPECT_EQ(names(A), (QStringList{"a2", "a1", "a3"}));
    ctrlKey(Qt::Key_Down);
    EXPECT_EQ(names(A), (QStringList{"a2", "a3", "a1"}));
    // Ctrl+Up moves a1 back one place, from the end into the middle.
    ctrlKey(Qt::Key_Up);
    EXPECT_EQ(names(A), (QStringList{"a2", "a1", "a3"}));
    EXPECT_EQ(panel->FocusedItem(), a1) << "the moved node stays selected";
    EXPECT_EQ(panel->SelectedItems(), QList<DataNode*>{a1});
}

TEST_F(PhraseTree, SortSeparatorAndCounterFromTheTypedDescription)
{
    a1->SetDescription(QStringLiteral("m"));
    a2->SetDescription(QStringLiteral("z"));
    a3->SetDescription(QStringLiteral("b"));
    panel->SelectOnly(a2);
    // With a phrase selected, its folder A is sorted ascending by description.
    cmd()->SortAscAct->trigger();
    EXPECT_EQ(names(A), (QStringList{"b", "m", "z"}));
    panel->SelectOnly(A);
    // With the folder itself selected, A is sorted descending, giving z m b.
    cmd()->SortDescAct->trigger();
    EXPECT_EQ(names(A), (QStringList{"z", "m", "b"}));

    // Typed in place: dashes and underscores make a separator after the node before.
    panel->SelectOnly(a1); // "m"
    // After the descending sort, "m" is A's second child, so the new phrase becomes the third.
    DataNode* n = cmd()->NewItem(NodeType::Phrase);
    // The typed dashes and underscores turn the new node into a separator. The count rises by one
    // and the separator takes the focus.
    ASSERT_TRUE(panel->Model()->setData(panel->Model()->indexOf(n), QStringLiteral("-_-")));
    ASSERT_EQ(A->Count(), 4);
    EXPECT_EQ(A->FirstChild()->NextData()->NextData()->DataType(), NodeType::Separator);
    EXPECT_EQ(panel->FocusedItem()->DataType(), NodeType::Separator);

    // A number asks, and on Yes makes a counter starting there.
    panel->SelectOnly(a3);
    // "b" is last in A, so the new node lands at the end.
    n = cmd()->NewItem(NodeType::Phrase);
    answer = true;
    // A number triggers a question, and with answer true the node becomes a variable with value 12
    // and increment 1.
    ASSERT_TRUE(panel->Model()->setData(panel->Model()->indexOf(n), QStringLiteral("12")));
    EXPECT_EQ(asked.size(), 1);
    DataNode* last = A->LastChild();
    ASSERT_EQ(last->DataType(), NodeType::Variable);
    EXPECT_EQ(static_cast<Variable*>(last)->Value(), 12);
    EXPECT_EQ(static_cast<Variable*>(last)->Increment(), 1);
    EXPECT_EQ(A->Count(), 5);

    // On No it stays a phrase called 12; ordinary text stays as typed.
    answer = false;
    n = cmd()->NewItem(NodeType::Phrase);
    // With answer false the node stays a phrase described as "7".
    panel->Model()->setData(panel->Model()->indexOf(n), QStringLiteral("7"));
    EXPECT_EQ(n->Description(), QStringLiteral("7"));
    panel->Model()->setData(panel->Model()->indexOf(n), QStringLiteral("hello"));
    EXPECT_EQ(n->Description(), QStringLiteral("hello"));
}

TEST_F(PhraseTree, RenameInPlaceOnlyWhereTheNodeMayChange)
{
    panel->SelectOnly(a1);
    // This opens the view's editor on a1. The test then finds it as the tree's QLineEdit child.
    panel->Tree()->edit(panel->Model()->indexOf(a1));
    auto* editor = panel->Tree()->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    editor->setText(QStringLiteral("renamed"));
    // commitData is the view's slot that writes the editor's text back through the model.
    QMetaObject::invokeMethod(panel->Tree(), "commitData", Q_ARG(QWidget*, editor));
    EXPECT_EQ(a1->Description(), QStringLiteral("renamed"));

    B->SetForceReadOnly(true);
    // B is read-only, so its phrase is not editable and a direct setData is refused.
    EXPECT_FALSE(panel->Model()->flags(panel->Model()->indexOf(b1)) & Qt::ItemIsEditable);
    EXPECT_FALSE(panel->Model()->setData(panel->Model()->indexOf(b1), QStringLiteral("x")));
    EXPECT_EQ(b1->Description(), QStringLiteral("b1"));
    // A phrase file's description is its kind's: F2 opens no editor on it.
    panel->SelectOnly(f2);
    // The editors that exist before are recorded, so any new one opened by F2 or Rename would show
    // up in the comparison.
    const QList<QLineEdit*> editors = panel->Tree()->findChildren<QLineEdit*>();
    QKeyEvent f2Key(QEvent::KeyPress, Qt::Key_F2, Qt::NoModifier);
    QApplication::sendEvent(panel->Tree(), &f2Key);
    cmd()->RenameAct->trigger();
    EXPECT_EQ(panel->Tree()->findChildren<QLineEdit*>(), editors);
    // A phrase file also refuses a direct setData, so its description does not change.
    EXPECT_FALSE(panel->Model()->setData(panel->Model()->indexOf(f2), QStringLiteral("Mine")));
    EXPECT_NE(f2->Description(), QStringLiteral("Mine"));
}

TEST_F(PhraseTree, ListViewShowsTheLeavesOfTheFileAndFollowsDeletions)
{
    panel->SelectOnly(a2);
    // The list shows the leaves of the focused node's file in store order, depth-first: a1 a2 a3
    // from A, then b1 and p1.
    panel->SetMode(PhraseTreePanel::tvmList);
    EXPECT_TRUE(panel->List()->isVisible());
    EXPECT_FALSE(panel->Tree()->isVisible());
    PhraseListModel* l = panel->ListModel();
    ASSERT_EQ(l->rowCount(), 5);
    QStringList shown;
    for (int r = 0; r < l->rowCount(); ++r) shown << l->index(r, 0).data().toString();
    EXPECT_EQ(shown, (QStringList{"a1", "a2", "a3", "b1", "p1"}));
    EXPECT_EQ(panel->FocusedItem(), a2);
    // The list shows the full path as its tooltip even though the store is below the hint
    // threshold.
    EXPECT_EQ(l->index(1, 0).data(Qt::ToolTipRole).toString(), QStringLiteral("f1 \u00bb A \u00bb a2"));

    // A folder freed elsewhere takes its entries with it.
    f1->DeleteChild(A);
    EXPECT_EQ(l->rowCount(), 2);
    EXPECT_EQ(l->itemAt(0), b1);

    // Row 1 is p1, which becomes the list's current node.
    panel->List()->selectionModel()->setCurrentIndex(l->index(1, 0), QItemSelectionModel::ClearAndSelect);
    panel->SetMode(PhraseTreePanel::tvmNormal);
    EXPECT_TRUE(panel->Tree()->isVisible());
    // Going back to the tree mode carries the list's node over as the tree's focus.
    EXPECT_EQ(panel->FocusedItem(), p1) << "the tree selects the list's node";
    // The list model is emptied once the list is no longer shown.
    EXPECT_EQ(l->rowCount(), 0);
}

} // namespace

// Del, F2 and Ctrl+X on what the user may not change (another user's locked
// folder, a read-only folder, a phrase in such a folder) say so in the
// page's words; their commands are off there. On an open folder nothing
// is said.
TEST_F(PhraseTree, KeysOfCommandsTheUserMayNotUseSaySo)
{
    // The folder gets another user as its owner and is locked through its permissions, and the
    // assert requires the store to accept them.
    A->Permissions()->SetOwner(QStringLiteral("olga"));
    ASSERT_EQ(A->Permissions()->SetPermissions(QStringLiteral("olga"), {}, {}, {}, {}, {}, {}, QStringLiteral("*"),
                                               QStringLiteral("olga")),
              ruOK);
    // B is made read-only with a different mechanism from A.
    B->SetForceReadOnly(true);
    struct Key {
        const char* name;
        int key;
        Qt::KeyboardModifiers mods;
    };
    const Key keys[] = {{"Del", Qt::Key_Delete, Qt::NoModifier},
                        {"F2", Qt::Key_F2, Qt::NoModifier},
                        {"Ctrl+X", Qt::Key_X, Qt::ControlModifier}};
    struct Target {
        const char* name;
        DataNode* node;
        bool refused;
    };
    const Target targets[] = {{"locked folder", A, true},
                              {"phrase in it", a1, true},
                              {"read-only folder", B, true},
                              {"open folder", C, false}};
    // The assert fixes the refusal text, so the expected messages below are that exact sentence.
    const QString words = MwText(2733);
    ASSERT_EQ(words, QStringLiteral("You may not change this item."));
    for (const Target& t : targets) {
        panel->SelectOnly(t.node);
        // Only the three refused targets lack the delete or change right.
        NodeRights rights = RightsOf(t.node);
        EXPECT_EQ(rights.canDelete && rights.canChange, !t.refused) << t.name;
        for (const Key& k : keys) {
            SCOPED_TRACE(std::string(t.name) + ", " + k.name);
            messages.clear();
            QKeyEvent press(QEvent::KeyPress, k.key, k.mods);
            // The keys go to the panel's tree view.
            QApplication::sendEvent(panel->TreeView(), &press);
            // A refused target must produce exactly one message per key, and the open folder C
            // none.
            EXPECT_EQ(messages, t.refused ? QStringList{words} : QStringList{});
            // F2 on the open folder opens an editor. It is closed so that the next key goes to the
            // tree and not to the editor.
            if (QWidget* editor = panel->TreeView()->findChild<QLineEdit*>()) editor->close();
        }
    }
    // No key changed f1, so none of Del, F2 or Ctrl+X took effect on the refused nodes.
    EXPECT_EQ(names(f1), (QStringList{"A", "B", "p1"}));
}

// A sort with sub-folders leaves a folder the user may not change (another
// user's locked folder, and what lies in it) in its order and says so; the
// other folders are sorted.
TEST_F(PhraseTree, SortWithSubFoldersKeepsALockedFolderAndSaysSo)
{
    // Each folder holds y and x, in that order.
    const auto yx = [](Folder* f) {
        // The helper adds y before x, so a sort that reaches a folder reverses its two phrases.
        for (const char* name : {"y", "x"}) phrase(f, name);
        return f;
    };
    // Inside lies in Locked, so the lock covers both folders.
    Folder* locked = yx(folder(A, "Locked"));
    Folder* inside = yx(folder(locked, "Inside"));
    Folder* open = yx(folder(A, "Open"));
    // The locked folder gets another user as its owner, and SetPermissions must return ruOK.
    locked->Permissions()->SetOwner(QStringLiteral("boss"));
    ASSERT_EQ(locked->Permissions()->SetPermissions(QStringLiteral("boss"), {}, {}, {}, {}, {}, {}, QStringLiteral("*"),
                                                    QStringLiteral("boss")),
              ruOK);
    QMenu menu;
    cmd()->FillSortMenu(&menu);
    // Sub-folders are included, so the sort descends into each folder below A.
    cmd()->SortSubfoldersAct->setChecked(true);
    panel->SelectOnly(a2);
    // The sort runs on A because a2, a phrase in A, is selected.
    menu.findChild<QAction*>(QStringLiteral("Sort0_0"))->trigger();
    // A itself is sorted with folders first: Locked, Open, a1 a2 a3.
    EXPECT_EQ(names(A), (QStringList{"Locked", "Open", "a1", "a2", "a3"}));
    EXPECT_EQ(names(open), (QStringList{"x", "y"}));
    // The locked folder keeps y x Inside, and Inside keeps y x as well.
    EXPECT_EQ(names(locked), (QStringList{"y", "x", "Inside"}));
    EXPECT_EQ(names(inside), (QStringList{"y", "x"}));
    ASSERT_EQ(messages.size(), 1);
    // The message's %d is replaced by 1: only Locked is counted, not Inside within it.
    EXPECT_EQ(messages[0], MwText(8750).replace(QLatin1String("%d"), QLatin1String("1")));
}
