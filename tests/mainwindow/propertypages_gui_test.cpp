// The folder, file, variable and special-file pages behind the phrase tree,
// and the application dialog: what the user edits reaches the node when the
// selection moves, looking at a node changes nothing, and the page follows a
// rename made in the tree.
#include "components/CharacterSelectDialog.h"
#include "components/StdSpinEdit.h"
#include "components/VisualHotkeyEdit.h"
#include "foundation/HotkeyWord.h"
#include "mainwindow/OptionProperties.h"
#include "mainwindow/Texts.h"
#include "mainwindow/dialogs/SpecialFileSwitchesDialog.h"
#include "mainwindow/pages/AppGridDialog.h"
#include "mainwindow/pages/ExecOptionsBlock.h"
#include "mainwindow/pages/ExtendedFrame.h"
#include "mainwindow/pages/FileFrame.h"
#include "mainwindow/pages/FolderFrame.h"
#include "mainwindow/pages/PagePane.h"
#include "mainwindow/pages/PhraseFrame.h"
#include "mainwindow/pages/VariableFrame.h"
#include "mainwindow/tree/PhraseTreeModel.h"
#include "mainwindow/tree/PhraseTreePanel.h"
#include "platform/Platform.h"
#include "platform/sim/SimWindowSystem.h"
#include "store/FileNode.h"
#include "store/PhraseRoot.h"
#include "store/Phrase.h"
#include "tests/store/model_fakes.h"
#include "tests/support/KeyClicks.h"
#include "tests/support/Screenshots.h"
#include "tests/support/TempDir.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>
#include <memory>

namespace {

using testsupport::keyClicks;

// Runs `answer` on the next modal dialog of type D once it is shown.
template <class D> void answerNextDialog(std::function<void(D*)> answer)
{
    // The lambda is only queued; it runs once an event loop turns, which is the loop of the modal
    // dialog the caller's next click opens. The answer must therefore be arranged before that
    // click, and the dialog must be the active modal widget when the timer fires, or the cast
    // yields null and the assertion fails.
    QTimer::singleShot(0, [answer] {
        auto* d = qobject_cast<D*>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        answer(d);
    });
}

// main > clipboard history, f1 > A (a1, v)
class PropertyPages : public ::testing::Test {
protected:
    FakeServices services;
    testsupport::TempDir tmp;
    OptionProperties options;
    // Built with the fixture, before SetUp adds to it; held by pointer so a test can drop it and
    // build a fresh root, as the save-and-reload test does.
    std::unique_ptr<PhraseRoot> main = std::make_unique<PhraseRoot>(QStringLiteral("ann"), QString(), QString());
    // Panel and host are owned separately so TearDown can destroy them before the root whose nodes
    // they show.
    std::unique_ptr<PhraseTreePanel> panel;
    std::unique_ptr<PagePane> host;
    PhraseFile* f1 = nullptr;
    ContainerNode* A = nullptr;
    Phrase* a1 = nullptr;
    Variable* v = nullptr;
    SpecialPhraseFile* clip = nullptr;

    // Order matters: the tree is built and then marked unmodified, so only what a test does
    // afterwards counts as an edit; the signals are connected before the panel gets the root.
    void SetUp() override
    {
        // Files of this root point into the temporary directory, which is removed with the
        // fixture.
        main->PhraseFolder = tmp.path();
        f1 = static_cast<PhraseFile*>(main->Add(NodeType::File, QStringLiteral("f1"), QString(), false));
        A = static_cast<ContainerNode*>(f1->Add(NodeType::Folder, QStringLiteral("A"), QString(), false));
        // A hotkey word is a modifier flag joined with a character; several tests check later that
        // this value survives viewing and storing.
        A->SetHotkey(hkCtrl | 'F');
        a1 = static_cast<Phrase*>(A->Add(NodeType::Phrase, QStringLiteral("a1"), QString(), false));
        v = static_cast<Variable*>(A->Add(NodeType::Variable, QStringLiteral("v"), QString(), false));
        // Value 5, increment 2 and autotext "vv" are the starting values the variable tests
        // compare against; for example, one advance gives 5 + 2 = 7.
        v->SetValue(5);
        v->SetIncrement(2);
        v->SetAutotext(QStringLiteral("vv"));
        // The clipboard history file exists only once activated; its node is fetched after that.
        main->SetClipboardCacheActive(true);
        clip = main->ClipboardCache();
        // Everything added above would otherwise count as a change and hide the edits the tests
        // look for.
        unmodify();
        panel = std::make_unique<PhraseTreePanel>();
        host = std::make_unique<PagePane>();
        // The special-file page reads and writes the clipboard switches ClipPlain and ClipTrim on
        // this object.
        host->SetOptions(&options);
        // Wired as the main window wires them.
        QObject::connect(panel.get(), &PhraseTreePanel::selectionChanged, host.get(),
                         [this](DataNode* item) { host->ShowNode(item); });
        // A change in the tree model, such as a rename, reaches the page through NodeChanged with
        // the node behind the changed index.
        QObject::connect(panel->Model(), &PhraseTreeModel::dataChanged, host.get(),
                         [this](const QModelIndex& i) { host->NodeChanged(panel->Model()->itemOf(i)); });
        panel->SetMainFile(main.get());
        panel->show();
        host->resize(600, 600);
        host->show();
    }
    // Host and panel go first because they still point at nodes of the root; the files are marked
    // unmodified before the root itself is destroyed.
    void TearDown() override
    {
        host.reset();
        panel.reset();
        unmodify();
        main.reset();
    }
    void unmodify()
    {
        for (FileNode* f : main->Files()) f->SetModified(false);
    }
    bool anyModified() const
    {
        for (FileNode* f : main->Files())
            if (f->Modified()) return true;
        return false;
    }
    // The cast is unchecked: the page class named must be the one the host keeps for that node
    // type.
    template <class P> P* page(NodeTypeId t) const { return static_cast<P*>(host->Page(t)); }
    // Selecting emits selectionChanged and so calls ShowNode; moving the selection is how every
    // test gets the shown page stored.
    void select(DataNode* item) { panel->SelectOnly(item); }
    // Renames through the model's edit role, as an in-place edit in the tree would, so the model
    // emits dataChanged.
    void rename(DataNode* item, const QString& to)
    {
        panel->Model()->setData(panel->Model()->indexOf(item), to, Qt::EditRole);
    }
};

// Every page kind is loaded, and v and f1 are loaded twice, so a page that showed one node is
// stored and reloaded for another; the checks then prove that loading and storing unedited pages
// writes nothing.
TEST_F(PropertyPages, ViewingEveryKindLeavesNodesUnmodified)
{
    for (DataNode* item : {static_cast<DataNode*>(f1), static_cast<DataNode*>(A),
                                 static_cast<DataNode*>(v), static_cast<DataNode*>(clip),
                                 static_cast<DataNode*>(a1), static_cast<DataNode*>(v),
                                 static_cast<DataNode*>(f1)})
        select(item);
    // The last page shown, for f1, is stored explicitly, since no later selection stores it.
    host->SaveFrameData(false);
    EXPECT_FALSE(anyModified());
    EXPECT_EQ(v->Value(), 5);
    EXPECT_EQ(v->Autotext(), QStringLiteral("vv"));
    EXPECT_EQ(A->Hotkey(), ExShortcut(hkCtrl | 'F'));
    // Clear on exit on and a maximum of 20 are the clipboard history's values before any edit.
    EXPECT_TRUE(clip->ClearOnExit());
    EXPECT_EQ(clip->MaxItemsCount(), 20);
}

TEST_F(PropertyPages, FolderToolMenusAskForTheBatchToolsAfterStoringThePage)
{
    select(A);
    auto* p = page<FolderFrame>(NodeType::Folder);
    // Each request is logged as a pair; the three connections below turn their signals into the
    // same pair form.
    QList<std::pair<int, int>> asked; // (operation or -1 for generate, field)
    QObject::connect(host.get(), &PagePane::TextToolRequested,
                     [&](batchtools::TextOp op, batchtools::Field f) { asked.append({int(op), int(f)}); });
    QObject::connect(host.get(), &PagePane::GenerateTextRequested,
                     [&](batchtools::Field f) { asked.append({-1, int(f)}); });
    // Delete by length: -2 shorter than a count, -3 within a range.
    QObject::connect(host.get(), &PagePane::DeleteByLengthRequested,
                     [&](bool range, batchtools::Field f) { asked.append({range ? -3 : -2, int(f)}); });
    // The description is replaced by typing before any action is triggered, so each check below
    // proves the page was stored before the request went out.
    p->DescEdit()->setFocus();
    p->DescEdit()->selectAll();
    keyClicks(p->DescEdit(), QStringLiteral("Typed"));
    struct Case {
        QMenu* menu;
        const char* item;
        int op;
        batchtools::Field field;
    } cases[] = {
        {p->DescPopup(), "ExtGen0", -1, batchtools::Field::Description},
        {p->DescPopup(), "ExtUp0", int(batchtools::TextOp::Upper), batchtools::Field::Description},
        {p->DescPopup(), "ExtDelLast0", int(batchtools::TextOp::DeleteLast), batchtools::Field::Description},
        {p->ATextPopup(), "ExtGen2", -1, batchtools::Field::Autotext},
        {p->ATextPopup(), "ExtInsBefore2", int(batchtools::TextOp::InsertBefore), batchtools::Field::Autotext},
        {p->ATextPopup(), "ExtClear2", int(batchtools::TextOp::Clear), batchtools::Field::Autotext},
        {p->DescPopup(), "ExtDelPhMin0", -2, batchtools::Field::Description},
        {p->DescPopup(), "ExtDelPhMax0", -3, batchtools::Field::Description},
        {p->ATextPopup(), "ExtDelPhMin2", -2, batchtools::Field::Autotext},
        {p->ATextPopup(), "ExtDelPhMax2", -3, batchtools::Field::Autotext},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        asked.clear();
        // Actions are found by object name; in these cases a name ending in 0 belongs to the
        // description menu and one ending in 2 to the autotext menu.
        auto* a = c.menu->findChild<QAction*>(QLatin1String(c.item));
        ASSERT_NE(a, nullptr);
        EXPECT_FALSE(a->text().isEmpty());
        // Triggering runs the slot at once; exactly one request must follow, carrying the
        // operation and the field.
        a->trigger();
        EXPECT_EQ(asked, (QList<std::pair<int, int>>{{c.op, int(c.field)}}));
        // The tool reads the node: what was typed is in it already.
        EXPECT_EQ(A->Description(), QStringLiteral("Typed"));
    }
    // The description menu has no Clear action, while the autotext menu has one.
    EXPECT_EQ(p->DescPopup()->findChild<QAction*>(QStringLiteral("ExtClear0")), nullptr)
        << "descriptions are never cleared";
    EXPECT_EQ(p->DescPopup()->title(), QStringLiteral("Description tools"));
    EXPECT_EQ(p->ATextPopup()->findChild<QAction*>(QStringLiteral("ExtGen2"))->text(),
              QStringLiteral("Generate Autotext"));
    // The window translates every action by its "Tag": a tagged item must
    // show exactly that text, or the window's walk would rename it.
    for (QMenu* m : {p->DescPopup(), p->ATextPopup()})
        for (QAction* a : m->actions())
            if (a->property("Tag").isValid()) {
                // An action with a Tag property must show the text that MwText gives for that tag.
                EXPECT_EQ(a->text(), MwText(a->property("Tag").toInt())) << qPrintable(a->objectName());
            }
}

TEST_F(PropertyPages, FolderEditIsStoredWhenTheSelectionMoves)
{
    select(A);
    auto* p = page<FolderFrame>(NodeType::Folder);
    // The page loads the folder's name and hotkey when it is shown.
    EXPECT_EQ(p->DescEdit()->text(), QStringLiteral("A"));
    EXPECT_EQ(p->ShortEdit()->Hotkey(), ExShortcut(hkCtrl | 'F'));
    // The layout gives the hotkey field the height its buttons need.
    QApplication::processEvents();
    // Processing events lets the layout give the buttons their geometry before the heights are
    // compared.
    EXPECT_GE(p->ShortEdit()->ModButton(0)->height(), p->ShortEdit()->ModButton(0)->sizeHint().height());
    p->DescEdit()->selectAll();
    // A non-ASCII name is typed so the text is carried through exactly.
    keyClicks(p->DescEdit(), QStringLiteral("Ärger"));
    p->ShortEdit()->SetHotkey(hkAlt | 'Q');
    // The typed name reaches the folder at once (the tree shows it); the
    // hotkey waits for the page to be stored.
    EXPECT_EQ(A->Description(), QStringLiteral("Ärger"));
    // The hotkey edit is still only on the page; it is written when the selection moves, as the
    // next checks show.
    EXPECT_EQ(A->Hotkey(), ExShortcut(hkCtrl | 'F'));
    select(a1);
    EXPECT_EQ(A->Description(), QStringLiteral("Ärger"));
    EXPECT_EQ(A->Hotkey(), ExShortcut(hkAlt | 'Q'));
    // The folder lives in f1, so editing it marks that file modified.
    EXPECT_TRUE(f1->Modified());
}

TEST_F(PropertyPages, FilePageStoresTheHotkeyOnlyAndServesBothFileKinds)
{
    select(f1);
    auto* p = page<FileFrame>(NodeType::File);
    // On the file page the name cannot be edited, only the hotkey.
    EXPECT_FALSE(p->DescEdit()->isEnabled());
    EXPECT_EQ(p->DescEdit()->text(), QStringLiteral("f1"));
    // One page class serves both node types: the page for ordinary files refuses the root, while
    // the main-file page accepts it.
    EXPECT_FALSE(p->Accepts(main.get()));
    EXPECT_TRUE(page<FileFrame>(NodeType::MainFile)->Accepts(main.get()));
    p->ShortEdit()->SetHotkey(hkCtrl | hkShift | 'P');
    select(A);
    EXPECT_EQ(f1->Hotkey(), ExShortcut(hkCtrl | hkShift | 'P'));
    // Storing writes the hotkey and leaves the name as it was.
    EXPECT_EQ(f1->Description(), QStringLiteral("f1"));
}

TEST_F(PropertyPages, RenameInTheTreeReachesTheShownPage)
{
    select(a1);
    auto* phrasePage = page<PhraseFrame>(NodeType::Phrase);
    rename(a1, QStringLiteral("from tree"));
    EXPECT_EQ(phrasePage->DescEdit()->text(), QStringLiteral("from tree"));
    // A name taken from the tree counts as loaded data, not as an edit on the page.
    EXPECT_FALSE(phrasePage->Modified());

    select(A);
    auto* folderPage = page<FolderFrame>(NodeType::Folder);
    rename(A, QStringLiteral("A2"));
    EXPECT_EQ(folderPage->DescEdit()->text(), QStringLiteral("A2"));
    // What the user typed on the page wins over a later change.
    folderPage->DescEdit()->selectAll();
    keyClicks(folderPage->DescEdit(), QStringLiteral("typed"));
    rename(A, QStringLiteral("A3"));
    // Once the user has typed into the field, a later rename leaves the field alone.
    EXPECT_EQ(folderPage->DescEdit()->text(), QStringLiteral("typed"));
    // Another node's change leaves the page alone.
    rename(a1, QStringLiteral("x"));
    EXPECT_EQ(folderPage->DescEdit()->text(), QStringLiteral("typed"));
    select(a1);
    // Storing the page then writes the typed name over the tree's "A3".
    EXPECT_EQ(A->Description(), QStringLiteral("typed"));
}

TEST_F(PropertyPages, VariablePageLoadsAndStores)
{
    select(v);
    auto* p = page<VariableFrame>(NodeType::Variable);
    // The page shows the stored value 5 and increment 2.
    EXPECT_EQ(p->ValueEdit()->Position(), 5);
    EXPECT_EQ(p->IncEdit()->Position(), 2);
    EXPECT_EQ(p->Options()->AbbrevEdit()->text(), QStringLiteral("vv"));
    // In the plain view the simple combo shows and the delimiter edits stay hidden until Details
    // is clicked.
    EXPECT_TRUE(p->Options()->SimpleCombo()->isVisibleTo(p));
    EXPECT_FALSE(p->Options()->LeftEdit()->isVisibleTo(p));
    // Without selecting first, the typed "2" is added after "vv", giving "vv2".
    keyClicks(p->Options()->AbbrevEdit(), QStringLiteral("2"));
    p->ValueEdit()->SetPosition(-7);
    // "After confirmation": prefix All, postfix None, no automatic paste.
    p->Options()->SimpleCombo()->setCurrentIndex(2);
    Q_EMIT p->Options()->SimpleCombo()->activated(2);
    select(a1);
    EXPECT_EQ(v->Autotext(), QStringLiteral("vv2"));
    EXPECT_EQ(v->Value(), -7);
    EXPECT_EQ(v->Increment(), 2);
    // That choice is stored as left mode 1, right mode 0 and no automatic paste.
    EXPECT_EQ(v->LeftAutoCharsMode(), 1);
    EXPECT_EQ(v->RightAutoCharsMode(), 0);
    EXPECT_FALSE(v->AutoPaste());
    // The variable's name is left untouched by storing its page.
    EXPECT_EQ(v->Description(), QStringLiteral("v"));
}

// A node changed elsewhere while its page is shown (a counter advanced by an
// insertion, a hotkey or a text merged from another copy of the file): the
// page shows the new values where the user has not edited, and storing it
// writes only what the user edited.
TEST_F(PropertyPages, ChangesMadeElsewhereSurviveAnEditOnTheShownPage)
{
    select(v);
    auto* vp = page<VariableFrame>(NodeType::Variable);
    vp->ShortEdit()->SetHotkey(hkAlt | 'V');
    keyClicks(vp->Options()->AbbrevEdit(), QStringLiteral("2"));
    // The counter moves from 5 by the increment 2 to 7; the page shows it because the user left
    // the value field alone.
    v->UpdateValue();
    EXPECT_EQ(vp->ValueEdit()->Position(), 7) << "the advanced counter shows";
    // Case sensitivity has no edit on the page, so this change made elsewhere must survive the
    // store.
    v->SetCaseSensitive(true);
    v->SetHotkey(hkCtrl | 'W');
    // The hotkey from elsewhere does not replace the user's own hotkey on the page.
    EXPECT_EQ(vp->ShortEdit()->Hotkey(), ExShortcut(hkAlt | 'V')) << "the user's own edit stays";
    select(a1);
    EXPECT_EQ(v->Value(), 7);
    EXPECT_EQ(v->Increment(), 2);
    EXPECT_TRUE(v->CaseSensitive());
    // Storing writes the user's hotkey; the value 7 and the case sensitivity set elsewhere stay.
    EXPECT_EQ(v->Hotkey(), ExShortcut(hkAlt | 'V'));
    EXPECT_EQ(v->Autotext(), QStringLiteral("vv2"));

    auto* pp = page<PhraseFrame>(NodeType::Phrase);
    // Only the autotext is edited here; the hotkey and text changed elsewhere below must outlive
    // the store.
    keyClicks(pp->AutoEdit(), QStringLiteral("ab"));
    a1->SetHotkey(hkCtrl | 'M');
    a1->SetData(QStringLiteral("merged text"), QString(), QString(), nullptr, nullptr, QString(), QString(), QString());
    // The hotkey field was not edited, so it follows the node.
    EXPECT_EQ(pp->ShortEdit()->Hotkey(), ExShortcut(hkCtrl | 'M'));
    select(A);
    EXPECT_EQ(a1->Hotkey(), ExShortcut(hkCtrl | 'M'));
    EXPECT_EQ(a1->Autotext(), QStringLiteral("ab"));
    // The merged text survives because the page writes only what the user edited.
    EXPECT_EQ(a1->PlainText(), QStringLiteral("merged text"));

    // The folder's hotkey edited on its page; the name changed in the tree.
    auto* fp = page<FolderFrame>(NodeType::Folder);
    // The hotkey is changed on the page and the name in the tree; storing must keep both.
    fp->ShortEdit()->SetHotkey(hkAlt | 'F');
    rename(A, QStringLiteral("renamed"));
    select(f1);
    EXPECT_EQ(A->Description(), QStringLiteral("renamed"));
    EXPECT_EQ(A->Hotkey(), ExShortcut(hkAlt | 'F'));
}

TEST_F(PropertyPages, VariableInARegExModeOrSwitchedOffFolder)
{
    // The regular expression and mode 12 are set before the page loads, so it opens in its regex
    // form.
    v->SetRegEx(QStringLiteral("a+b"));
    v->SetLeftAutoCharsMode(12);
    select(v);
    auto* p = page<VariableFrame>(NodeType::Variable);
    EXPECT_TRUE(p->Options()->RegExMode());
    // In regex mode the autotext and hotkey edits are hidden.
    EXPECT_FALSE(p->Options()->AbbrevEdit()->isVisibleTo(p));
    EXPECT_FALSE(p->ShortEdit()->isVisibleTo(p));
    p->IncEdit()->SetPosition(3);
    select(a1);
    // Storing writes the edited increment and keeps the regex and its left mode as they were.
    EXPECT_EQ(v->LeftAutoCharsMode(), 12);
    EXPECT_EQ(v->RegEx(), QStringLiteral("a+b"));
    EXPECT_EQ(v->Increment(), 3);

    v->SetLeftAutoCharsMode(2);
    // With the parent folder switched off, the same page object, reloaded for v, hides the hotkey,
    // autotext and simple combo and disables the allowed-apps box.
    A->SetActive(false);
    select(v);
    EXPECT_FALSE(p->ShortEdit()->isVisibleTo(p));
    EXPECT_FALSE(p->Options()->AbbrevEdit()->isVisibleTo(p));
    EXPECT_FALSE(p->Options()->SimpleCombo()->isVisibleTo(p));
    EXPECT_FALSE(p->Options()->AllowAppsCheck()->isEnabled());
}

TEST_F(PropertyPages, SpecialFilePageShowsAndWritesItsOptions)
{
    // The options are set before selecting, so the page loads them rather than defaults.
    options.ClipPlain = true;
    options.ClipTrim = false;
    DataNode* cleared = nullptr;
    auto* p = page<ExtendedFrame>(NodeType::Extended);
    QObject::connect(host.get(), &PagePane::ClearChanged, [&](DataNode* d) { cleared = d; });
    select(clip);
    // Its description is its kind's name, given again at every load.
    EXPECT_FALSE(p->DescEdit()->isEnabled());
    // Both boxes show their options before a click writes them.
    EXPECT_TRUE(p->DoFormatedCheck()->isChecked());
    EXPECT_FALSE(p->TrimCheck()->isChecked());
    // Each box writes its option at the click, before any store, and leaves the other option as it
    // was.
    p->TrimCheck()->click();
    EXPECT_TRUE(options.ClipTrim);
    EXPECT_TRUE(options.ClipPlain);
    p->DoFormatedCheck()->click();
    EXPECT_FALSE(options.ClipPlain);

    // Clear on exit is written at the click.
    EXPECT_TRUE(p->ClearCheck()->isChecked());
    // Clear on exit is also written at once, and ClearChanged names the node.
    p->ClearCheck()->click();
    EXPECT_FALSE(clip->ClearOnExit());
    EXPECT_EQ(cleared, clip);
    EXPECT_EQ(p->MaxEdit()->Position(), 20);
    // The maximum, unlike the boxes, waits until the selection moves.
    p->MaxEdit()->SetPosition(50);
    select(a1);
    EXPECT_EQ(clip->MaxItemsCount(), 50);
}

// "Maximum items to store": what the user typed is judged, not the value the
// field put in its place: no number in range is refused in words and
// changes nothing; a lower maximum that deletes items of a file that keeps
// them asks first, naming how many; one that clears on exit just trims.
TEST_F(PropertyPages, MaximumItemsRefusesWhatIsNoNumberAndAsksBeforeDeleting)
{
    // The last-items file keeps its items on exit, so lowering its maximum must ask before
    // deleting.
    main->SetLastItemsActive(true);
    SpecialPhraseFile* last = main->LastItemsFolder();
    last->SetClearOnExit(false);
    auto* p = page<ExtendedFrame>(NodeType::Extended);
    QStringList told;
    QMessageBox::StandardButton answer = QMessageBox::NoButton;
    // Polls every 10 ms; message boxes run their own event loop, so this fires while one is open,
    // records its name and text, and answers Ok to a refusal or the row's answer otherwise.
    QTimer user;
    QObject::connect(&user, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            told << box->objectName() + ": " + box->text();
            testsupport::screenshot(box, box->objectName());
            box->button(box->objectName() == "MaxItemsRefusedBox" ? QMessageBox::Ok : answer)->click();
        }
    });
    user.start(10);
    struct Row {
        const char* name;
        SpecialPhraseFile* file;
        const char* typed; // nullptr: the field emptied
        QMessageBox::StandardButton answer;
        const char* box; // the box shown, "" none
        int count, max;
    };
    // Rows run in order on shared files with five items each, so later rows start where earlier
    // ones left off: "lower, Yes" deletes 5 - 2 = 3 items, and "higher" then starts with 2 items
    // and raises the maximum to 30. The clipboard row trims 5 to 2 without asking.
    const Row rows[] = {
        {"negative", last, "-5", QMessageBox::NoButton, "MaxItemsRefusedBox", 5, 20},
        {"emptied", last, nullptr, QMessageBox::NoButton, "MaxItemsRefusedBox", 5, 20},
        {"above the range", last, "10000", QMessageBox::NoButton, "MaxItemsRefusedBox", 5, 20},
        {"lower, No", last, "2", QMessageBox::No, "MaxItemsDeleteBox", 5, 20},
        {"lower, Yes", last, "2", QMessageBox::Yes, "MaxItemsDeleteBox", 2, 2},
        {"higher", last, "30", QMessageBox::NoButton, "", 2, 30},
        {"clears on exit", clip, "2", QMessageBox::NoButton, "", 2, 2},
    };
    // Each file gets five items before any row runs.
    for (SpecialPhraseFile* f : {last, clip})
        for (int i = 0; i < 5; ++i) f->Add(NodeType::Phrase, QStringLiteral("item %1").arg(i), QString(), true);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        told.clear();
        answer = row.answer;
        select(row.file);
        // Typing goes into the inner line edit, so the raw text is judged, not a value the spin
        // field corrected.
        QLineEdit* field = p->MaxEdit()->Edit();
        field->setFocus();
        field->selectAll();
        if (row.typed)
            QTest::keyClicks(field, QString::fromLatin1(row.typed));
        else
            QTest::keyClick(field, Qt::Key_Backspace);
        select(a1); // the page is stored
        EXPECT_EQ(row.file->Count(), row.count);
        EXPECT_EQ(row.file->MaxItemsCount(), row.max);
        // An empty box name means no box may appear.
        if (!*row.box) {
            EXPECT_TRUE(told.isEmpty()) << qPrintable(told.join('\n'));
            continue;
        }
        ASSERT_EQ(told.size(), 1);
        EXPECT_TRUE(told[0].startsWith(QString::fromLatin1(row.box))) << qPrintable(told[0]);
        if (QString::fromLatin1(row.box) == "MaxItemsDeleteBox")
            EXPECT_TRUE(told[0].contains(" 3 of the 5 ")) << qPrintable(told[0]);
        else
            EXPECT_TRUE(told[0].contains(QString("\"%1\"").arg(row.typed ? row.typed : ""))) << qPrintable(told[0]);
    }
}

TEST_F(PropertyPages, SpecialFileKindsAndTheEnableButton)
{
    auto* p = page<ExtendedFrame>(NodeType::Extended);
    select(clip);
    EXPECT_TRUE(p->DoFormatedCheck()->isVisibleTo(p));
    // The clipboard history is active, so no enable button is offered.
    EXPECT_FALSE(p->EnDisBtn()->isVisibleTo(p));
    main->SetAutoCorrectFolderActive(true);
    SpecialPhraseFile* ac = main->AutoCorrectFolder();
    ac->SetActive(false);
    select(ac);
    // The autocorrect file shows its own length setting instead of the format box and, while
    // switched off, the label and enable button.
    EXPECT_FALSE(p->DoFormatedCheck()->isVisibleTo(p));
    EXPECT_TRUE(p->findChild<QWidget*>(QStringLiteral("MinACLengthEdit"))->isVisibleTo(p));
    EXPECT_TRUE(p->EndisLbl()->isVisibleTo(p));
    // The click switches the file on and hides the button again.
    p->EnDisBtn()->click();
    EXPECT_TRUE(ac->Active());
    EXPECT_FALSE(p->EnDisBtn()->isVisibleTo(p));
}

TEST_F(PropertyPages, SpecialFileSettingsSurviveASaveAndReload)
{
    const QString location = tmp.path(QStringLiteral("autocorrect.wqx"));
    main->SetAutoCorrectFolderActive(true);
    SpecialPhraseFile* ac = main->AutoCorrectFolder();
    // The special file is given a location in the temporary directory, so SaveFile writes there.
    ac->SetLocationText(0, location);
    auto* p = page<ExtendedFrame>(NodeType::Extended);
    select(ac);
    // The page shows 3 and 2 before any edit.
    EXPECT_EQ(p->MinACLengthEdit()->Position(), 3);
    EXPECT_EQ(p->MinACCountEdit()->Position(), 2);
    p->MinACLengthEdit()->SetPosition(5);
    p->MinACCountEdit()->SetPosition(4);
    select(a1);
    // Storing the page marks the file modified; saving writes the two settings with it.
    ASSERT_TRUE(ac->Modified());
    ASSERT_TRUE(ac->SaveFile());

    // A fresh program: the file's entry brings the settings back to the page.
    host.reset();
    panel.reset();
    unmodify();
    main = std::make_unique<PhraseRoot>(QStringLiteral("ann"), QString(), QString());
    main->PhraseFolder = tmp.path();
    SpecialPhraseFile* again = main->CreateSpecialFile(2);
    again->SetLocationText(0, location);
    // The new special file reads back what SaveFile wrote at the same location.
    again->LoadByLocation();
    EXPECT_EQ(again->MinLength(), 5);
    EXPECT_EQ(again->NeededCorrections(), 4);
    // A standalone page loaded from the reread file shows the saved settings.
    ExtendedFrame fresh;
    fresh.LoadData(again);
    EXPECT_EQ(fresh.MinACLengthEdit()->Position(), 5);
    EXPECT_EQ(fresh.MinACCountEdit()->Position(), 4);
}

TEST_F(PropertyPages, MiscellaneousDialogSwitchesTheSpecialFile)
{
    auto* p = page<ExtendedFrame>(NodeType::Extended);
    select(clip);
    ASSERT_TRUE(clip->Active());
    // One switch behind autotexts and hotkeys: clearing either box clears both.
    answerNextDialog<SpecialFileSwitchesDialog>([](SpecialFileSwitchesDialog* d) {
        EXPECT_TRUE(d->HotkeysCheck()->isChecked());
        d->AutotextCheck()->setChecked(false);
        // Clearing the autotext box clears the hotkeys box with it.
        EXPECT_FALSE(d->HotkeysCheck()->isChecked());
        d->accept();
    });
    p->MiscBtn()->click();
    EXPECT_FALSE(clip->Active());
    // Accepting switches the file off, and the page shows its enable button.
    EXPECT_TRUE(p->EnDisBtn()->isVisibleTo(p)) << "the page follows the switch";
    // The box is set and the dialog rejected, so the file must stay switched off.
    answerNextDialog<SpecialFileSwitchesDialog>([](SpecialFileSwitchesDialog* d) {
        d->AutotextCheck()->setChecked(true);
        d->reject();
    });
    p->MiscBtn()->click();
    EXPECT_FALSE(clip->Active()) << "Cancel writes nothing";
}

TEST_F(PropertyPages, DetailsShowTheDelimiterListsAndCustomAsksForCharacters)
{
    select(v);
    auto* p = page<VariableFrame>(NodeType::Variable);
    ExecOptionsBlock* o = p->Options();
    EXPECT_FALSE(o->RightEdit()->isVisibleTo(p));
    EXPECT_TRUE(o->SimpleCombo()->isVisibleTo(p));
    // Details swaps the simple combo for the separate delimiter lists and the timing box.
    o->DetailsBtn()->click();
    EXPECT_TRUE(o->RightEdit()->isVisibleTo(p));
    EXPECT_TRUE(o->LeftEdit()->isVisibleTo(p));
    EXPECT_TRUE(o->TimingCheck()->isVisibleTo(p));
    EXPECT_FALSE(o->SimpleCombo()->isVisibleTo(p));

    // Custom characters that match a list item land on that item; others
    // stay "Custom" and reach the node when the page is stored.
    struct Case {
        const char* typed;
        bool accept;
        int index;
        const char* stored;
    } cases[] = {{".", true, 8, "."}, {"%&", true, 10, "%&"}, {"xyz", false, 10, "%&"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // Captured by value, since the lambda runs after this loop step has moved on.
        answerNextDialog<CharacterSelectDialog>([c](CharacterSelectDialog* d) {
            d->SetChars(QString::fromUtf8(c.typed));
            c.accept ? d->accept() : d->reject();
        });
        // Setting index 10, "Custom", and emitting activated by hand opens the character dialog
        // the queued answer fills in.
        o->RightEdit()->setCurrentIndex(10);
        Q_EMIT o->RightEdit()->activated(10);
        // "." matches a list item and lands on index 8; other characters keep "Custom".
        EXPECT_EQ(o->RightEdit()->currentIndex(), c.index);
        select(a1);
        EXPECT_EQ(v->RightAutoCharsMode(), c.index);
        if (c.index == 10) {
            EXPECT_EQ(v->RightChars(), QString::fromUtf8(c.stored));
        }
        // Reselecting reloads the page for the next case.
        select(v);
    }
}

TEST_F(PropertyPages, AddAutotextAppendsAPlaceholderToTypeOver)
{
    select(v);
    ExecOptionsBlock* o = page<VariableFrame>(NodeType::Variable)->Options();
    // The placeholder is the text the program shows from its text table for this entry.
    const QString placeholder = MwText(7044);
    for (const char* before : {"vv", "vv|"}) {
        SCOPED_TRACE(before);
        o->AbbrevEdit()->setText(QString::fromUtf8(before));
        std::unique_ptr<QMenu> menu(o->CreateAutotextMenu());
        auto* add = menu->findChild<QAction*>(QStringLiteral("AddAtextItem"));
        ASSERT_NE(add, nullptr);
        add->trigger();
        // Whether or not the autotext already ends in "|", exactly one "|" ends up before the
        // placeholder.
        EXPECT_EQ(o->AbbrevEdit()->text(), QStringLiteral("vv|") + placeholder) << "one \"|\" between the two";
        // The placeholder is left selected, so typing replaces it.
        EXPECT_EQ(o->AbbrevEdit()->selectedText(), placeholder);
    }
    o->AbbrevEdit()->clear();
    std::unique_ptr<QMenu> empty(o->CreateAutotextMenu());
    // With an empty autotext the menu offers no Add item.
    EXPECT_EQ(empty->findChild<QAction*>(QStringLiteral("AddAtextItem")), nullptr) << "nothing to add to";
    o->AbbrevEdit()->setText(QStringLiteral("vv|x"));
    select(a1);
    // Text set on the autotext edit is stored as it stands.
    EXPECT_EQ(v->Autotext(), QStringLiteral("vv|x"));
}

class AppDialog : public ::testing::Test {
protected:
    platform::SimWindowSystem ws;
    // The global window system in place before the test, restored in TearDown.
    platform::WindowSystem* before = platform::windowSystem();
    void SetUp() override
    {
        // Four simulated windows with their program paths; the global window system is swapped in
        // only after they are added.
        ws.addWindow(QStringLiteral("Doc 1 - Notepad"), QStringLiteral("/usr/bin/notepad.exe"));
        ws.addWindow(QStringLiteral("Pad"), QStringLiteral("/opt/Pad.exe"));
        ws.addWindow(QStringLiteral("notes - gedit"), QStringLiteral("/usr/bin/gedit"));
        // The last window stands for the program itself, which the dialog must not list.
        ws.addWindow(QStringLiteral("Kestrova"), QStringLiteral("/opt/kestrova/kestrova"));
        platform::setWindowSystem(&ws);
    }
    void TearDown() override { platform::setWindowSystem(before); }
};

TEST_F(AppDialog, RowsLoadAndComposeTheLists)
{
    AppGridDialog dlg;
    dlg.ClearSections();
    // Allowed entries are separated by "|" and declined ones are loaded apart; five sections
    // result in all.
    dlg.LoadAllowedApps(QStringLiteral("PAD.EXE \"*Report*\" \"Daily\"|other.com|gedit"));
    dlg.LoadDeclinedApps(QStringLiteral("\"*Inbox*\""));
    ASSERT_EQ(dlg.Sections().size(), 5);
    AppSection* first = dlg.Sections()[0];
    // The running program of that exact file name, not notepad.exe.
    EXPECT_EQ(first->AppCombo()->currentData().toString(), QStringLiteral("/opt/pad.exe"));
    EXPECT_EQ(first->TitleCombo()->currentIndex(), 2);
    // The starred title selects title mode 2 and shows the bare word in the title edit.
    EXPECT_EQ(first->TitleEdit()->currentText(), QStringLiteral("Report"));
    EXPECT_EQ(first->AllowedApp(), QStringLiteral("pad.exe \"*Report*\""));
    // Joining the sections gives back the loaded string with the file name in lower case and both
    // of pad.exe's titles under one name.
    EXPECT_EQ(dlg.GetAllowedApps(), QStringLiteral("pad.exe \"*Report*\" \"Daily\"|other.com|gedit"));
    EXPECT_EQ(dlg.GetDeclinedApps(), QStringLiteral("\"*Inbox*\""));
    // The dialog lists no window of the program itself.
    for (int i = 0; i < first->AppCombo()->count(); ++i)
        EXPECT_NE(first->AppCombo()->itemData(i).toString(), QStringLiteral("/opt/kestrova/kestrova"));
}

TEST_F(AppDialog, TypedNamesTitlesAndRowButtons)
{
    AppGridDialog dlg;
    ASSERT_EQ(dlg.Sections().size(), 1);
    AppSection* row = dlg.Sections()[0];
    // Removing the only row empties it.
    row->AppCombo()->setEditText(QStringLiteral("my:tool.exe"));
    EXPECT_TRUE(row->HasValidRestriction());
    EXPECT_EQ(row->AllowedApp(), QStringLiteral("mytool.exe"));
    row->TitleCombo()->setCurrentIndex(1);
    row->TitleEdit()->setEditText(QStringLiteral("say \"hi\""));
    // The quotes inside the title are removed and the title is written in quotes without the stars
    // that mode 2 added above.
    EXPECT_EQ(row->AllowedApp(), QStringLiteral("mytool.exe \"say hi\""));
    // A name of nothing but forbidden characters names no program.
    row->AppCombo()->setEditText(QStringLiteral(":|*"));
    // With every character dropped the row names no program, and the allowed list is empty.
    EXPECT_FALSE(row->HasValidRestriction());
    EXPECT_EQ(dlg.GetAllowedApps(), QString());
    // Deleting the only row leaves one empty row rather than none.
    row->DelBtn()->click();
    EXPECT_EQ(dlg.Sections().size(), 1);
    EXPECT_TRUE(row->Empty());

    row->SetDeclinedApp(QStringLiteral("notepad.exe"), QString());
    AppSection* second = dlg.AddSection();
    second->SetAllowedApp(QStringLiteral("pad.exe"), QString());
    // Only the last row shows an Add button.
    EXPECT_FALSE(row->AddBtn()->isVisibleTo(&dlg));
    EXPECT_TRUE(second->AddBtn()->isVisibleTo(&dlg));
    dlg.DeleteSection(1);
    // After the second row goes, the first row gets the Add button back and its declined entry
    // stays.
    EXPECT_TRUE(row->AddBtn()->isVisibleTo(&dlg));
    EXPECT_EQ(dlg.GetDeclinedApps(), QStringLiteral("notepad.exe"));
}

} // namespace
