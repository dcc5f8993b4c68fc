// Drag and drop in the phrase tree: the drop rules as a table, the rules on
// a real tree, moves and copies of dragged nodes, text and files dropped
// from other programs, and a folder dragged out as a phrase file.
#include "mainwindow/Texts.h"
#include "mainwindow/tree/DropRules.h"
#include "mainwindow/tree/NodeCommands.h"
#include "mainwindow/tree/NodePackage.h"
#include "mainwindow/tree/PhraseTreePanel.h"
#include "components/TextPaste.h"
#include "tests/support/FormattedOffers.h"
#include "mainwindow/tree/PhraseTreeView.h"
#include "store/FileNode.h"
#include "store/PhraseRoot.h"
#include "store/Phrase.h"
#include "tests/mainwindow/TreeFixture.h"
#include "tests/store/model_fakes.h"
#include "tests/support/TempDir.h"
#include "tests/support/Wait.h"
#include "mainwindow/tree/PhraseTreeModel.h"

#include <QAction>
#include <QApplication>
#include <QDragMoveEvent>
#include <QFile>
#include <QMimeData>
#include <QDir>
#include <QFileInfo>
#include <QUrl>
#include <gtest/gtest.h>
#include <memory>

using droprules::Mode;

namespace {

// Each case starts from the base facts and changes only the fields it names, so every row reads as
// a difference from a plain tree move.
TEST(DropRules, Table)
{
    // A phrase dragged in the tree onto a changeable phrase in a folder.
    droprules::Facts base;
    base.fromTree = true;
    base.hasDragged = base.draggedChangeable = true;
    base.hasTarget = base.targetChangeable = base.targetFolderChangeable = true;
    struct Case {
        const char* what;
        std::function<void(droprules::Facts&)> set;
        bool allowed;
        bool copy;
    };
    const Case cases[] = {
        {"onto a phrase: move", [](auto&) {}, true, false},
        {"with Ctrl: copy", [](auto& f) { f.ctrl = true; }, true, true},
        {"a node that may not change is copied", [](auto& f) { f.draggedChangeable = false; }, true, true},
        {"a TextExpander node is copied", [](auto& f) { f.draggedTE = true; }, true, true},
        {"no node under the mouse", [](auto& f) { f.hasTarget = false; }, false, false},
        {"onto a locked node", [](auto& f) { f.targetChangeable = false; }, false, false},
        {"above a locked node of a changeable folder", [](auto& f) { f.targetChangeable = false; f.mode = Mode::Above; }, true, false},
        {"below a node of a locked folder", [](auto& f) { f.targetChangeable = f.targetFolderChangeable = false; f.mode = Mode::Below; }, false, false},
        {"onto a special file", [](auto& f) { f.targetSpecial = f.targetTopLevel = true; }, false, false},
        {"into a special file", [](auto& f) { f.targetFolderSpecial = true; }, false, false},
        {"a tree drag without a dragged node", [](auto& f) { f.hasDragged = false; }, false, true},
        {"a folder onto itself or below", [](auto& f) { f.targetWithinDragged = true; }, false, false},
        {"a phrase onto a phrase file", [](auto& f) { f.targetTopLevel = true; }, true, false},
        {"a phrase above a phrase file", [](auto& f) { f.targetTopLevel = true; f.mode = Mode::Above; }, false, false},
        {"a phrase below a phrase file", [](auto& f) { f.targetTopLevel = true; f.mode = Mode::Below; }, false, false},
        {"a phrase file above a phrase file", [](auto& f) { f.draggedIsFile = f.targetTopLevel = true; f.mode = Mode::Above; }, true, false},
        {"a phrase file onto a phrase file", [](auto& f) { f.draggedIsFile = f.targetTopLevel = true; }, false, false},
        {"a phrase file below a collapsed file", [](auto& f) { f.draggedIsFile = f.targetTopLevel = true; f.mode = Mode::Below; }, true, false},
        {"a phrase file below an open file", [](auto& f) { f.draggedIsFile = f.targetTopLevel = f.targetExpanded = true; f.mode = Mode::Below; }, false, false},
        {"a phrase file into a folder", [](auto& f) { f.draggedIsFile = true; f.mode = Mode::Above; }, false, false},
        {"text from elsewhere onto a phrase", [](auto& f) { f.fromTree = f.hasDragged = false; }, true, true},
        {"text from elsewhere above a phrase file", [](auto& f) { f.fromTree = f.hasDragged = false; f.targetTopLevel = true; f.mode = Mode::Above; }, false, true},
        {"text from elsewhere onto a phrase file", [](auto& f) { f.fromTree = f.hasDragged = false; f.targetTopLevel = true; }, true, true},
        {"text from elsewhere onto a special file", [](auto& f) { f.fromTree = f.hasDragged = false; f.targetSpecial = f.targetTopLevel = true; }, false, true},
        // Files go to the import into the phrase file instead.
        {"files from elsewhere onto a special file", [](auto& f) { f.fromTree = f.hasDragged = false; f.droppedFiles = f.targetSpecial = f.targetTopLevel = true; f.targetChangeable = false; }, true, true},
        {"files from elsewhere into a special file", [](auto& f) { f.fromTree = f.hasDragged = false; f.droppedFiles = f.targetFolderSpecial = true; f.mode = Mode::Below; }, true, true},
        {"tree nodes into a special file", [](auto& f) { f.droppedFiles = f.targetFolderSpecial = true; }, false, false},
    };
    // Each case gets its own copy of base, so facts set by one case never carry into the next.
    for (const Case& c : cases) {
        droprules::Facts f = base;
        c.set(f);
        const droprules::Verdict v = droprules::Check(f);
        EXPECT_EQ(v.allowed, c.allowed) << c.what;
        // The copy flag is checked only for allowed drops. A refused case's copy value, such as
        // the true of the tree drag without a dragged node, is never compared.
        if (v.allowed) {
            EXPECT_EQ(v.copy, c.copy) << c.what;
        }
    }
}

// The row spans y 100 to 119. y 101 near its top gives Above, y 110 in its middle gives On, and y
// 118 near its bottom gives Below.
TEST(DropRules, ModeByHeight)
{
    const QRect row(0, 100, 200, 20);
    EXPECT_EQ(PhraseTreeView::ModeAt(row, 101), Mode::Above);
    EXPECT_EQ(PhraseTreeView::ModeAt(row, 110), Mode::On);
    EXPECT_EQ(PhraseTreeView::ModeAt(row, 118), Mode::Below);
}

TEST(DropRules, SafeFileComponent)
{
    // Separators and characters such as colon, star, question mark and newline become underscores,
    // so no result keeps a slash. A name that is empty, blank or only dots falls back to
    // "phrases".
    const std::pair<const char*, const char*> cases[] = {
        {"Mail", "Mail"},          {"../../etc/passwd", "_.._etc_passwd"}, {"a:b*c?", "a_b_c_"},
        {"", "phrases"},           {"  ", "phrases"},                     {"...", "phrases"},
        {"Line\nbreak", "Line_break"},
    };
    // Results are compared as std::string so gtest can print them, and the input is streamed so a
    // failure names the case.
    for (const auto& [in, out] : cases) EXPECT_EQ(SafeFileComponent(QString::fromUtf8(in)).toStdString(), out) << in;
}

// root > f1 (A: a1 a2, B: b1), f2 (C)
class TreeDrop : public ::testing::Test {
protected:
    FakeServices services;
    testsupport::TempDir tmp;
    // The root has its PhraseFolder pointed at the temporary directory in SetUp, so files the
    // tests cause to be written land there.
    std::unique_ptr<PhraseRoot> main = std::make_unique<PhraseRoot>(QStringLiteral("ann"), QString(), QString());
    std::unique_ptr<PhraseTreePanel> panel;
    PhraseFile *f1 = nullptr, *f2 = nullptr;
    Folder *A = nullptr, *B = nullptr, *C = nullptr;
    DataNode *a1 = nullptr, *a2 = nullptr, *b1 = nullptr;
    QStringList messages;
    // Read by the panel's ctrlHeld callback, so a test switches a drag between move and copy by
    // setting this field.
    bool ctrl = false;

    void SetUp() override
    {
        main->PhraseFolder = tmp.path();
        f1 = treefixture::addFile(main.get(), "f1");
        f2 = treefixture::addFile(main.get(), "f2");
        A = folder(f1, "A");
        B = folder(f1, "B");
        C = folder(f2, "C");
        a1 = A->Add(NodeType::Phrase, QStringLiteral("a1"), QString(), false);
        a2 = A->Add(NodeType::Phrase, QStringLiteral("a2"), QString(), false);
        b1 = B->Add(NodeType::Phrase, QStringLiteral("b1"), QString(), false);
        panel = std::make_unique<PhraseTreePanel>();
        // Messages the panel shows are collected here instead of popping up, so tests can count
        // and compare them.
        panel->showMessage = [this](const QString& t) { messages << t; };
        panel->ctrlHeld = [this] { return ctrl; };
        panel->SetMainFile(main.get());
        // The panel is shown so the view has a real layout for the tests that measure rows.
        panel->show();
    }
    void TearDown() override
    {
        // The panel goes before the tree is released, so the view never outlives the nodes it
        // shows.
        panel.reset();
        treefixture::release(main);
    }
    static Folder* folder(ContainerNode* in, const char* desc) { return treefixture::addFolder(in, desc); }
    static QStringList names(ContainerNode* f) { return treefixture::names(f); }
    PhraseTreeView* view() { return panel->TreeView(); }
    // A drag of the tree's own nodes, dropped on target.
    QList<DataNode*> dragTo(const QList<DataNode*>& items, DataNode* target, Mode mode)
    {
        // DragData is built before BeginTreeDrag, and Begin and End bracket the Drop. That bracket
        // is what marks the data as the tree's own drag rather than one from elsewhere. The
        // returned list holds the nodes that landed; it is empty when nothing changed.
        std::unique_ptr<QMimeData> data(view()->DragData(items, items.first(), QString()));
        view()->BeginTreeDrag(items, items.first());
        const QList<DataNode*> landed = view()->Drop(data.get(), target, mode);
        view()->EndTreeDrag();
        return landed;
    }
    bool allowed(DataNode* dragged, DataNode* target, Mode mode)
    {
        // The same bracketing as dragTo, but only CanDrop is asked, so the tree is never changed.
        std::unique_ptr<QMimeData> data(view()->DragData({dragged}, dragged, QString()));
        view()->BeginTreeDrag({dragged}, dragged);
        const bool ok = view()->CanDrop(data.get(), target, mode).allowed;
        view()->EndTreeDrag();
        return ok;
    }
};

TEST_F(TreeDrop, RulesOnTheTree)
{
    // The folder inner is a child of A, so dropping A onto inner would put A below itself.
    Folder* inner = folder(A, "inner");
    EXPECT_FALSE(allowed(A, inner, Mode::On)) << "a folder onto its own child";
    EXPECT_FALSE(allowed(A, A, Mode::On)) << "a folder onto itself";
    EXPECT_TRUE(allowed(f2, f1, Mode::Above)) << "a phrase file above another";
    EXPECT_FALSE(allowed(f2, f1, Mode::On)) << "a phrase file onto another";
    EXPECT_FALSE(allowed(a1, f2, Mode::Above)) << "a phrase above a phrase file";
    EXPECT_FALSE(allowed(a1, f2, Mode::Below)) << "a phrase below a phrase file";
    EXPECT_TRUE(allowed(a1, f2, Mode::On)) << "a phrase onto a phrase file";
    // With f2 read-only, its folder C no longer takes drops.
    f2->SetReadOnly(true);
    EXPECT_FALSE(allowed(a1, C, Mode::On)) << "into a read-only file";
}

TEST_F(TreeDrop, MovesAndCopies)
{
    // Right below its own previous sibling: nothing changes.
    EXPECT_TRUE(dragTo({a2}, a1, Mode::Below).isEmpty());
    EXPECT_EQ(names(A), (QStringList{"a1", "a2"}));

    // Moved onto folder B, a1 leaves A, and the selection follows it.
    EXPECT_EQ(dragTo({a1}, B, Mode::On), QList<DataNode*>{a1});
    EXPECT_EQ(names(A), QStringList{"a2"});
    EXPECT_EQ(names(B), (QStringList{"a1", "b1"})) << "on a folder: at its front";
    EXPECT_EQ(panel->SelectedItems(), QList<DataNode*>{a1});

    ctrl = true;
    // With ctrl set, a1 and b1 are copied into C while the originals stay in B. The returned nodes
    // are the new copies.
    const QList<DataNode*> copies = dragTo({a1, b1}, C, Mode::On);
    ASSERT_EQ(copies.size(), 2);
    EXPECT_EQ(names(B), (QStringList{"a1", "b1"}));
    EXPECT_EQ(names(C), (QStringList{"a1", "b1"}));
    EXPECT_EQ(copies[0]->ParentData(), C);
    ctrl = false;

    // A phrase file is reordered among the files.
    dragTo({f2}, f1, Mode::Above);
    // Dropped above f1, f2 becomes the root's first file.
    EXPECT_EQ(main->FirstChild(), f2);
    // A folder is never dropped into itself.
    EXPECT_TRUE(dragTo({A}, A, Mode::On).isEmpty());
    EXPECT_EQ(A->ParentData(), f1);
}

TEST_F(TreeDrop, TextAndFilesFromOtherPrograms)
{
    QMimeData text;
    text.setText(QStringLiteral("  Dear Sir,\tthanks\nfor the long letter that came on Monday morning"));
    // Plain text from another program becomes one new phrase in the folder it was dropped on.
    const QList<DataNode*> made = view()->Drop(&text, C, Mode::On);
    ASSERT_EQ(made.size(), 1);
    EXPECT_EQ(made[0]->ParentData(), C);
    // The description collapses leading spaces, tab and newline, and is cut to 48 characters. The
    // phrase text itself keeps the dropped text unchanged.
    EXPECT_EQ(made[0]->Description(), QStringLiteral("Dear Sir, thanks for the long letter that came o"));
    EXPECT_EQ(static_cast<Phrase*>(made[0])->GetPlainText(false), text.text());

    QList<QStringList> opened;
    QObject::connect(panel.get(), &PhraseTreePanel::openFiles, [&](const QStringList& p) { opened << p; });
    QList<QPair<QStringList, ContainerNode*>> imports;
    QObject::connect(panel.get(), &PhraseTreePanel::importFiles,
                     [&](const QStringList& p, ContainerNode* f) { imports.append({p, f}); });
    QMimeData files;
    // The .wqx file is opened as a phrase file, while the .csv goes to the import into folder C,
    // as the two checks below show.
    files.setUrls({QUrl::fromLocalFile(QStringLiteral("/home/u/My.wqx")), QUrl::fromLocalFile(QStringLiteral("/home/u/notes.csv"))});
    EXPECT_TRUE(view()->Drop(&files, C, Mode::On).isEmpty());
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0], QStringList{"/home/u/My.wqx"});
    ASSERT_EQ(imports.size(), 1) << "other files go to the import, into the folder they fell on";
    EXPECT_EQ(imports[0].first, QStringList{"/home/u/notes.csv"});
    EXPECT_EQ(imports[0].second, C);
    EXPECT_TRUE(messages.isEmpty());

    // On the clipboard history, which takes no import, a file goes to the
    // import into the phrase file (no folder); text lands nowhere.
    SpecialPhraseFile* history = main->CreateSpecialFile(0);
    ASSERT_NE(history, nullptr);
    const int before = history->Count();
    QMimeData list;
    list.setUrls({QUrl::fromLocalFile(QStringLiteral("/home/u/list.ahk"))});
    // A file dropped on the history file is allowed; the import gets a null folder.
    EXPECT_TRUE(view()->CanDrop(&list, history, Mode::On).allowed);
    EXPECT_TRUE(view()->Drop(&list, history, Mode::On).isEmpty());
    ASSERT_EQ(imports.size(), 2);
    EXPECT_EQ(imports[1].first, QStringList{"/home/u/list.ahk"});
    EXPECT_EQ(imports[1].second, nullptr);
    // Text is refused there, and the history keeps its count.
    EXPECT_FALSE(view()->CanDrop(&text, history, Mode::On).allowed);
    EXPECT_TRUE(view()->Drop(&text, history, Mode::On).isEmpty());
    EXPECT_EQ(history->Count(), before);

    // Nodes dragged from another running copy come as a package.
    QMimeData other;
    // The package is dropped without BeginTreeDrag, so it arrives as data from outside the tree.
    // Dropped above a1, its copy of b1 goes to the front of A.
    other.setData(QStringLiteral("application/x-kestrova-xml"), nodepackage::Build({b1}, QString()));
    const QList<DataNode*> got = view()->Drop(&other, a1, Mode::Above);
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(names(A), (QStringList{"b1", "a1", "a2"}));
}

// A drop from elsewhere is read as a paste is: one format, the richest
// offered, formatted text making a phrase of its text and formatting; what
// is beyond a paste's bounds is refused in words, and nothing lands.
TEST_F(TreeDrop, DroppedTextIsReadAsAPasteIs)
{
    // An RTF table of 12,000 rows, beyond what a paste accepts.
    const QByteArray table = testsupport::rtfTable(12000);
    const struct {
        const char* name;
        QString text;
        QByteArray rtf;
        QString phrase; // the new phrase's text; empty: refused
    } cases[] = {
        {"RTF alone", {}, "{\\rtf1\\ansi {\\b Bold} words}", QStringLiteral("Bold words")},
        {"RTF beside text", QStringLiteral("plain"), "{\\rtf1\\ansi {\\b Bold} words}", QStringLiteral("Bold words")},
        {"text beyond a paste", QString(kPasteCharsLimit + 1, QLatin1Char('x')), {}, {}},
        {"an RTF table of 12,000 rows", {}, table, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        messages.clear();
        QMimeData data;
        // Only the parts a case fills are offered, so "RTF alone" carries no plain text.
        if (!c.text.isEmpty()) data.setText(c.text);
        if (!c.rtf.isEmpty()) data.setData(QStringLiteral("text/rtf"), c.rtf);
        const QList<DataNode*> made = view()->Drop(&data, C, Mode::On);
        if (c.phrase.isEmpty()) {
            EXPECT_TRUE(made.isEmpty());
            // Said once the drop has returned.
            EXPECT_TRUE(messages.isEmpty());
            // The refusal message arrives only after Drop has returned, so the test waits for it
            // and then expects exactly one.
            ASSERT_TRUE(testsupport::waitFor([this] { return !messages.isEmpty(); }));
            ASSERT_EQ(messages.size(), 1);
            // Only the first 40 characters of MwText(8524) are compared with the message's start.
            EXPECT_TRUE(messages[0].startsWith(MwText(8524).left(40))) << messages[0].toStdString();
            continue;
        }
        ASSERT_EQ(made.size(), 1);
        auto* phrase = static_cast<Phrase*>(made[0]);
        EXPECT_EQ(phrase->GetPlainText(false), c.phrase);
        // The bold control word in the phrase's rich text shows the RTF formatting was kept, not
        // just its text.
        EXPECT_TRUE(phrase->RichText().contains(QLatin1String("\\b"))) << "its formatting kept";
        EXPECT_TRUE(messages.isEmpty());
    }
    // Only the two RTF cases added a phrase to C; both refused cases left it as it was.
    EXPECT_EQ(names(C).size(), 2);
}

// A drop on the empty part of the tree lands nowhere, whatever it carries:
// no node, no rights to check.
TEST_F(TreeDrop, NothingLandsOutsideTheNodes)
{
    f1->SetReadOnly(true);
    QMimeData other;
    other.setData(QStringLiteral("application/x-kestrova-xml"), nodepackage::Build({b1}, QString()));
    QMimeData text;
    text.setText(QStringLiteral("dropped text"));
    // Both a package and plain text are offered below no node at all; each is refused by CanDrop
    // and lands nowhere in Drop.
    for (const QMimeData* data : {static_cast<const QMimeData*>(&other), static_cast<const QMimeData*>(&text)}) {
        EXPECT_FALSE(view()->CanDrop(data, nullptr, Mode::Below).allowed);
        EXPECT_TRUE(view()->Drop(data, nullptr, Mode::Below).isEmpty());
    }
    // A tree drag to no node leaves f1 and A exactly as they were, and shows no message.
    EXPECT_TRUE(dragTo({a1}, nullptr, Mode::Below).isEmpty());
    EXPECT_EQ(names(f1), (QStringList{"A", "B"}));
    EXPECT_EQ(names(A), (QStringList{"a1", "a2"}));
    EXPECT_TRUE(messages.isEmpty());
}

// A TextExpander file keeps folders and phrases of text only: a variable or
// a separator, alone or inside a folder, is refused with a message instead
// of being dropped at the file's next save, and the commands that make them
// are hidden there.
TEST_F(TreeDrop, ATextExpanderFileTakesOnlyWhatItCanKeep)
{
    // f2 is made a TextExpander file, so its folder C is the target. A holds a variable, and B
    // holds a separator, which makes B a folder that cannot be taken.
    f2->SetIsTE(true);
    DataNode* var = A->Add(NodeType::Variable, QStringLiteral("counter"), QString(), false);
    B->Add(NodeType::Separator, QStringLiteral("-"), QString(), false);
    for (DataNode* d : {var, static_cast<DataNode*>(B)}) {
        messages.clear();
        EXPECT_TRUE(dragTo({d}, C, Mode::On).isEmpty());
        ASSERT_EQ(messages.size(), 1);
        // MwText(7320) with its %s filled in by the refused node's description: "counter" for the
        // variable, "-" for the separator inside B.
        EXPECT_EQ(messages[0], MwText(7320).replace(QLatin1String("%s"), d == B ? QStringLiteral("-") : QStringLiteral("counter")));
    }
    messages.clear();
    QMimeData other;
    // A package holding a phrase and a variable is refused as a whole: one message, and not even
    // the phrase lands.
    other.setData(QStringLiteral("application/x-kestrova-xml"), nodepackage::Build({a1, var}, QString()));
    EXPECT_TRUE(view()->Drop(&other, C, Mode::On).isEmpty());
    EXPECT_EQ(messages.size(), 1);
    EXPECT_TRUE(names(C).isEmpty()) << "nothing of a refused package stays";
    EXPECT_EQ(dragTo({a1}, C, Mode::On), QList<DataNode*>{a1}) << "a phrase is welcome";
    EXPECT_EQ(names(C), QStringList{"a1"});

    NodeCommands* commands = panel->Commands();
    panel->SelectOnly(C);
    // With the TextExpander folder C selected, the new-variable and new-separator commands are
    // hidden and disabled.
    for (QAction* a : {commands->NewVarAct, commands->NewSepAct}) {
        EXPECT_FALSE(a->isVisible()) << qPrintable(a->objectName());
        EXPECT_FALSE(a->isEnabled()) << qPrintable(a->objectName());
    }
    // Asking for a new variable there directly gives nullptr, and C is left unchanged.
    EXPECT_EQ(commands->NewItem(NodeType::Variable), nullptr);
    EXPECT_EQ(names(C), QStringList{"a1"});
    panel->SelectOnly(A);
    // Selecting A, in the ordinary file f1, shows the command again.
    EXPECT_TRUE(commands->NewVarAct->isVisible());
}

TEST_F(TreeDrop, FolderDraggedOutAsPhraseFile)
{
    const QString temp = tmp.path(QStringLiteral("t/"));
    ASSERT_TRUE(QDir().mkpath(temp + QStringLiteral("drag")));
    // The description "../Mail/Work" becomes the file name "_Mail_Work.wqx" under the drag
    // directory inside the given temporary path.
    A->SetDescription(QStringLiteral("../Mail/Work"));
    // A link planted at the file's place is replaced, never written through.
    ASSERT_TRUE(tmp.write(QStringLiteral("victim"), "keep"));
    ASSERT_TRUE(QFile::link(tmp.path(QStringLiteral("victim")), temp + QStringLiteral("drag/_Mail_Work.wqx")));
    // DragData writes the folder as a package file at that path and offers it as a single URL.
    std::unique_ptr<QMimeData> data(view()->DragData({A}, A, temp));
    ASSERT_EQ(data->urls().size(), 1);
    const QString path = data->urls()[0].toLocalFile();
    EXPECT_EQ(path, temp + QStringLiteral("drag/_Mail_Work.wqx"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The file read back is a regular file, not the planted link, and parses as a package. The
    // link's target still holds "keep".
    EXPECT_FALSE(QFileInfo(path).isSymLink());
    EXPECT_NO_THROW(nodepackage::Read(f.readAll()));
    QFile victim(tmp.path(QStringLiteral("victim")));
    ASSERT_TRUE(victim.open(QIODevice::ReadOnly));
    EXPECT_EQ(victim.readAll(), QByteArray("keep"));
    // Phrases are not offered as files.
    std::unique_ptr<QMimeData> phrase(view()->DragData({a1}, a1, temp));
    // A phrase is dragged without any URL.
    EXPECT_FALSE(phrase->hasUrls());
}

TEST_F(TreeDrop, DragRestTimerStepsAndWhenAPageShows)
{
    // DragRestStepFor compares the node now hit with the previous one. A new node restarts the
    // wait, the same node keeps it going, and no node stops it.
    EXPECT_EQ(DragRestStepFor(a1, nullptr), DragRestStep::Restart);
    EXPECT_EQ(DragRestStepFor(a2, a1), DragRestStep::Restart);
    EXPECT_EQ(DragRestStepFor(a1, a1), DragRestStep::Keep);
    EXPECT_EQ(DragRestStepFor(nullptr, a1), DragRestStep::Stop);

    struct Case {
        const char* what;
        bool treeDrag;
        DataNode* shown;
        DataNode* hit;
        bool shows;
    };
    for (const Case& c : {Case{"another phrase", true, a1, a2, true},
                          Case{"the shown phrase itself", true, a1, a1, false},
                          Case{"a folder", true, a1, B, false},
                          Case{"a phrase file", true, a1, f2, false},
                          Case{"nothing shown", true, nullptr, a2, false},
                          Case{"a drag from another program", false, a1, a2, false}}) {
        // A page shows only during a tree drag, only over a phrase, and only when that phrase
        // differs from the one already shown while one is shown.
        EXPECT_EQ(DragRestShowsPage(c.treeDrag, c.shown, c.hit), c.shows) << c.what;
    }
}

// Every kind of node offers itself to a mouse drag: without that, pressing
// on a selected node and moving selects rows instead of dragging it.
TEST_F(TreeDrop, EveryNodeCanBeDraggedWithTheMouse)
{
    PhraseTreeModel* m = view()->treeModel();
    for (DataNode* d : {static_cast<DataNode*>(f1), static_cast<DataNode*>(A),
                              static_cast<DataNode*>(a1)})
        EXPECT_TRUE(m->flags(m->indexOf(d)).testFlag(Qt::ItemIsDragEnabled)) << qPrintable(d->Description());
}

// A drag resting on a node's label for a second announces that node; the
// empty part of its row to the right of the label stops the wait.
TEST_F(TreeDrop, DragRestingOnALabelAnnouncesItsNode)
{
    // Expanding, resizing and processing events make sure the rows are laid out before visualRect
    // is read.
    view()->expandAll();
    panel->resize(400, 400);
    QApplication::processEvents();
    PhraseTreeModel* m = view()->treeModel();
    const QRect row1 = view()->visualRect(m->indexOf(a1));
    const QRect row2 = view()->visualRect(m->indexOf(a2));
    ASSERT_FALSE(row1.isEmpty());
    // The row must be wide enough that a point 5 px from its right end lies past the label text.
    ASSERT_GT(row1.width(), 250) << "the row runs to the view's edge";
    // A point 20 px into a row lands on its label.
    const QPoint label1(row1.left() + 20, row1.center().y()), label2(row2.left() + 20, row2.center().y());
    const QPoint pastLabel(row1.right() - 5, row1.center().y());
    EXPECT_EQ(view()->LabelItemAt(label1), a1);
    EXPECT_EQ(view()->LabelItemAt(pastLabel), nullptr);

    std::unique_ptr<QMimeData> data(view()->DragData({b1}, b1, QString()));
    view()->BeginTreeDrag({b1}, b1);
    QList<DataNode*> rested;
    // Only rests during a tree drag are recorded.
    QObject::connect(view(), &PhraseTreeView::dragRested, view(),
                     [&](DataNode* item, bool treeDrag) { if (treeDrag) rested << item; });
    const auto moveTo = [&](QPoint at) {
        QDragMoveEvent e(at, Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view()->viewport(), &e);
    };
    // The moves go where the drag entered.
    QDragEnterEvent enter(label1, Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view()->viewport(), &enter);
    moveTo(label1);
    // Over a1's label, a1 becomes the node the wait runs for.
    EXPECT_EQ(view()->DragRestNode(), a1);
    moveTo(pastLabel);
    EXPECT_EQ(view()->DragRestNode(), nullptr) << "off the label the wait ends";
    moveTo(label2);
    moveTo(label2 + QPoint(3, 0)); // still on the same label: the wait goes on
    // The rest signal takes about a second, and waitFor allows up to 15 s.
    ASSERT_TRUE(testsupport::waitFor([&] { return !rested.isEmpty(); }, 15000));
    // Only a2 is announced, because the wait over a1 was ended by the move past its label.
    EXPECT_EQ(rested, QList<DataNode*>{a2});
    QDragLeaveEvent leave;
    QApplication::sendEvent(view()->viewport(), &leave);
    view()->EndTreeDrag();
    // Once the drag has left and ended, no node is waiting any more.
    EXPECT_EQ(view()->DragRestNode(), nullptr);
}

} // namespace
