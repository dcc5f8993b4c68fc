// The property pages behind the phrase tree: the page follows the selection,
// keeps its object while the node kind stays, and writes into a node only what
// the user changed, through the store's own setters.
#include "components/MacroCommandEditor.h"
#include "components/VisualHotkeyEdit.h"
#include "foundation/HotkeyWord.h"
#include "mainwindow/pages/MacroInsertCommands.h"
#include "mainwindow/pages/PagePane.h"
#include "mainwindow/pages/PhraseFrame.h"
#include "mainwindow/pages/PhraseFrameEditor.h"
#include "mainwindow/Texts.h"
#include "mainwindow/pages/SeparatorFrame.h"
#include "mainwindow/tree/NodeCommands.h"
#include "mainwindow/tree/PhraseTreeModel.h"
#include "mainwindow/tree/PhraseTreePanel.h"
#include "store/FileNode.h"
#include "store/PhraseRoot.h"
#include "store/Phrase.h"
#include "tests/store/model_fakes.h"
#include "tests/support/KeyClicks.h"
#include "tests/support/TempDir.h"
#include "tests/support/Wait.h"

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QLineEdit>
#include <QTextCursor>
#include <QAbstractItemDelegate>
#include <QApplication>
#include <QTreeView>
#include <QKeyEvent>
#include <gtest/gtest.h>
#include <memory>

namespace {

using testsupport::keyClicks;

// f1 > A (a1 a2 sep), b
class Pages : public ::testing::Test {
protected:
    FakeServices services;
    testsupport::TempDir tmp;
    std::unique_ptr<PhraseRoot> main = std::make_unique<PhraseRoot>(QStringLiteral("ann"), QString(), QString());
    std::unique_ptr<PhraseTreePanel> panel;
    std::unique_ptr<PagePane> host;
    PhraseFile* f1 = nullptr;
    ContainerNode* A = nullptr;
    Phrase *a1 = nullptr, *a2 = nullptr, *b = nullptr;
    DataNode* sep = nullptr;

    void SetUp() override
    {
        main->PhraseFolder = tmp.path();
        f1 = static_cast<PhraseFile*>(main->Add(NodeType::File, QStringLiteral("f1"), QString(), false));
        A = static_cast<ContainerNode*>(f1->Add(NodeType::Folder, QStringLiteral("A"), QString(), false));
        a1 = phrase(A, "a1", QStringLiteral("Grüße, Ωmega ✓"));
        a2 = phrase(A, "a2", QStringLiteral("second"));
        sep = A->Add(NodeType::Separator, QString(), QString(), false);
        b = phrase(f1, "b", QStringLiteral("plain b"));
        b->SetData(QStringLiteral("plain b"), QStringLiteral("{\\rtf1 {\\b plain} b}"), QString(), nullptr, nullptr,
                   QString(), QString(), QString());
        a1->SetAutotext(QStringLiteral("gg"));
        a1->SetHotkey(hkCtrl | 'G');
        f1->SetModified(false);
        panel = std::make_unique<PhraseTreePanel>();
        host = std::make_unique<PagePane>();
        QObject::connect(panel.get(), &PhraseTreePanel::selectionChanged, host.get(),
                         [this](DataNode* item) { host->ShowNode(item); });
        QObject::connect(panel->Model(), &PhraseTreeModel::itemAboutToBeRemoved, host.get(), &PagePane::ForgetNode);
        QObject::connect(panel->Model(), &PhraseTreeModel::dataChanged, host.get(), [this](const QModelIndex& i) {
            host->NodeChanged(panel->Model()->itemOf(i));
        });
        panel->SetMainFile(main.get());
        panel->show();
        host->resize(500, 500);
        host->show();
    }
    void TearDown() override
    {
        host.reset();
        panel.reset();
        for (FileNode* f : main->Files()) f->SetModified(false);
        main.reset();
    }
    static Phrase* phrase(ContainerNode* in, const char* desc, const QString& text)
    {
        auto* p = static_cast<Phrase*>(in->Add(NodeType::Phrase, QString::fromUtf8(desc), QString(), false));
        p->SetData(text, QString(), QString(), nullptr, nullptr, QString(), QString(), QString());
        return p;
    }
    PhraseFrame* page() const { return static_cast<PhraseFrame*>(host->Page(NodeType::Phrase)); }
    void select(DataNode* item) { panel->SelectOnly(item); }
};

TEST_F(Pages, PageFollowsTheSelectionAndKeepsItsObjectForTheSameKind)
{
    select(a1);
    DataPage* shown = host->VisiblePage();
    ASSERT_EQ(shown, page());
    EXPECT_EQ(page()->DescEdit()->text(), QStringLiteral("a1"));
    EXPECT_EQ(page()->RichMemo()->toPlainText(), QStringLiteral("Grüße, Ωmega ✓"));
    EXPECT_EQ(page()->AutoEdit()->text(), QStringLiteral("gg"));
    EXPECT_EQ(page()->ShortEdit()->Hotkey(), ExShortcut(hkCtrl | 'G'));

    select(a2);
    EXPECT_EQ(host->VisiblePage(), shown);
    EXPECT_EQ(page()->CurData(), a2);
    EXPECT_EQ(page()->DescEdit()->text(), QStringLiteral("a2"));
    EXPECT_EQ(page()->RichMemo()->toPlainText(), QStringLiteral("second"));
    EXPECT_EQ(page()->AutoEdit()->text(), QString());
    EXPECT_EQ(page()->ShortEdit()->Hotkey(), ExShortcut(0));

    select(sep);
    EXPECT_EQ(host->VisiblePage(), host->Page(NodeType::Separator));
    EXPECT_EQ(host->LastVisibleData(), NodeType::Separator);
    EXPECT_TRUE(page()->isHidden());
    // The phrase page let go of the node it showed.
    EXPECT_EQ(page()->CurData(), nullptr);

    // Folder, then file: each kind its page; back to a phrase, the same object.
    select(A);
    EXPECT_EQ(host->VisiblePage(), host->Page(NodeType::Folder));
    EXPECT_EQ(host->LastVisibleData(), NodeType::Folder);
    EXPECT_TRUE(host->Page(NodeType::Separator)->isHidden());
    select(f1);
    EXPECT_EQ(host->VisiblePage(), host->Page(NodeType::File));
    EXPECT_EQ(host->Page(NodeType::Folder)->CurData(), nullptr);
    select(a1);
    EXPECT_EQ(host->VisiblePage(), shown);
    // No node: the label.
    host->ShowNode(nullptr);
    EXPECT_EQ(host->VisiblePage(), nullptr);
    EXPECT_EQ(host->LastVisibleData(), 0);
}

// The pane scrolls only for the shown page: a folder page (its wrapped
// label gives it a height for its width) shown after a taller phrase page
// fits a pane as high as itself.
TEST_F(Pages, AShortPageDoesNotScrollForATallerOne)
{
    select(a1);
    QApplication::processEvents();
    select(A);
    QApplication::processEvents();
    const int own = host->Page(NodeType::Folder)->heightForWidth(500);
    ASSERT_GT(own, 0);
    QScrollArea area;
    area.setWidgetResizable(true);
    area.setFrameShape(QFrame::NoFrame);
    area.setWidget(host.release());
    area.resize(500, own + 20);
    area.show();
    QApplication::processEvents();
    EXPECT_FALSE(area.verticalScrollBar()->isVisible());
    EXPECT_EQ(area.widget()->heightForWidth(500), own);
    host.reset(static_cast<PagePane*>(area.takeWidget()));
}

TEST_F(Pages, ViewingNodesChangesNothing)
{
    const QString richB = b->StoredRichText();
    for (DataNode* item : {static_cast<DataNode*>(a1), static_cast<DataNode*>(a2), sep,
                                 static_cast<DataNode*>(b), static_cast<DataNode*>(A),
                                 static_cast<DataNode*>(a1)})
        select(item);
    host->SaveFrameData(false);
    EXPECT_FALSE(f1->Modified());
    EXPECT_EQ(a1->PlainText(), QStringLiteral("Grüße, Ωmega ✓"));
    EXPECT_TRUE(a1->StoredRichText().isEmpty());
    EXPECT_EQ(b->StoredRichText(), richB);
}

TEST_F(Pages, UserEditsAreStoredWhenTheSelectionMoves)
{
    select(a2);
    page()->RichMemo()->moveCursor(QTextCursor::End);
    keyClicks(page()->RichMemo(), QStringLiteral(" ✓ más"));
    keyClicks(page()->AutoEdit(), QStringLiteral("xx"));
    page()->DescEdit()->selectAll();
    keyClicks(page()->DescEdit(), QStringLiteral("renamed"));
    page()->ShortEdit()->SetHotkey(hkCtrl | 'K');
    EXPECT_TRUE(page()->Modified());
    // Nothing written before the selection moves.
    EXPECT_EQ(a2->Autotext(), QString());

    select(a1);
    EXPECT_EQ(a2->Description(), QStringLiteral("renamed"));
    EXPECT_EQ(a2->PlainText(), QStringLiteral("second ✓ más"));
    EXPECT_TRUE(a2->StoredRichText().isEmpty());
    EXPECT_EQ(a2->Autotext(), QStringLiteral("xx"));
    EXPECT_EQ(a2->Hotkey(), ExShortcut(hkCtrl | 'K'));
    EXPECT_TRUE(f1->Modified());
    // a1 was only looked at.
    EXPECT_EQ(a1->Description(), QStringLiteral("a1"));
    EXPECT_EQ(a1->Autotext(), QStringLiteral("gg"));
}

// A hotkey word the field rejects (Ctrl+A takes select-all from every
// program) is asked about before the page stores it, while the page still
// shows the phrase being left, whichever way the user leaves it: No clears
// the word of that phrase, Yes keeps it, and the next phrase's own word is
// never asked about. A key held down repeats without making its word a
// rejected one.
TEST_F(Pages, ARejectedHotkeyIsAskedAboutThePhraseBeingLeft)
{
    QStringList asked;
    bool answer = false;
    host->SetHotkeyQuestion([&](QWidget*) {
        asked << page()->CurData()->Description();
        return answer;
    });
    auto press = [&](Qt::Key key, Qt::KeyboardModifiers mods, bool repeat = false) {
        QKeyEvent ev(QEvent::KeyPress, key, mods, QString(), repeat);
        QApplication::sendEvent(page()->ShortEdit()->KeyCombo(), &ev);
    };
    const ExShortcut ctrlA = ExShortcut(hkCtrl | 'A');

    // a1 (Ctrl+G) gets Ctrl+A; a click on a2: asked about a1, No.
    select(a1);
    press(Qt::Key_A, Qt::ControlModifier);
    ASSERT_TRUE(page()->ShortEdit()->IsBadHotkey());
    select(a2);
    EXPECT_EQ(asked, QStringList{"a1"});
    EXPECT_EQ(a1->Hotkey(), ExShortcut(0));
    EXPECT_EQ(a2->Hotkey(), ExShortcut(0)) << "a2 is not touched";
    EXPECT_FALSE(page()->ShortEdit()->IsBadHotkey());

    // Yes keeps it; b's own word is loaded without a question.
    b->SetHotkey(ctrlA);
    answer = true;
    press(Qt::Key_A, Qt::ControlModifier);
    select(b);
    EXPECT_EQ(asked, (QStringList{"a1", "a2"}));
    EXPECT_EQ(a2->Hotkey(), ctrlA);
    EXPECT_FALSE(page()->ShortEdit()->IsBadHotkey()) << "b's stored word is no new choice";
    select(a1);
    EXPECT_EQ(asked.size(), 2);

    // A good word held down: its repeats change nothing.
    press(Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    for (int i = 0; i < 3; ++i)
        press(Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier, true);
    EXPECT_FALSE(page()->ShortEdit()->IsBadHotkey());
    select(a2);
    EXPECT_EQ(asked.size(), 2);
    EXPECT_EQ(a1->Hotkey(), ExShortcut(hkCtrl | hkShift | 'F'));
}

TEST_F(Pages, StoringOnOkKeepsTheNodeAndStoresOnlyOnce)
{
    select(a1);
    keyClicks(page()->AutoEdit(), QStringLiteral("2"));
    host->SaveFrameData(false);
    EXPECT_EQ(a1->Autotext(), QStringLiteral("gg2"));
    EXPECT_EQ(page()->CurData(), a1);
    EXPECT_FALSE(page()->Modified());
    // Changed behind the page: a second store without an edit does not undo it.
    a1->SetAutotext(QStringLiteral("other"));
    host->SaveFrameData(false);
    EXPECT_EQ(a1->Autotext(), QStringLiteral("other"));
}

TEST_F(Pages, ContentThePageCannotShowIsReadOnlyAndKept)
{
    b->SetData(QStringLiteral("plain b"), QStringLiteral("{\\rtf1 {\\b plain} b}"), QStringLiteral("<b>plain</b> b"),
               nullptr, nullptr, QString(), QString(), QString());
    select(b);
    EXPECT_TRUE(page()->ContentReadOnly());
    EXPECT_TRUE(page()->RichMemo()->isReadOnly());
    const QString rich = b->StoredRichText();
    page()->DescEdit()->selectAll();
    keyClicks(page()->DescEdit(), QStringLiteral("b2"));
    select(a1);
    EXPECT_EQ(b->Description(), QStringLiteral("b2"));
    EXPECT_EQ(b->StoredRichText(), rich);
    EXPECT_EQ(b->StoredHTMLText(), QStringLiteral("<b>plain</b> b"));
    EXPECT_EQ(b->PlainText(), QStringLiteral("plain b"));
    // A plain phrase after it is editable again.
    EXPECT_FALSE(page()->RichMemo()->isReadOnly());
}

TEST_F(Pages, DescriptionOnlyReloadKeepsWhatTheUserTyped)
{
    select(a1);
    keyClicks(page()->AutoEdit(), QStringLiteral("3"));
    a1->SetDescription(QStringLiteral("in tree"));
    host->ShowNode(a1, 1);
    EXPECT_EQ(page()->DescEdit()->text(), QStringLiteral("in tree"));
    EXPECT_EQ(page()->AutoEdit()->text(), QStringLiteral("gg3"));
    select(a2);
    EXPECT_EQ(a1->Autotext(), QStringLiteral("gg3"));
    EXPECT_EQ(a1->Description(), QStringLiteral("in tree"));
}

TEST_F(Pages, ReadOnlyFileGivesADisabledPageAndIsNotWritten)
{
    f1->SetReadOnly(true);
    select(a1);
    EXPECT_FALSE(page()->DescEdit()->isEnabled());
    EXPECT_TRUE(page()->RichMemo()->isReadOnly());
    // Even a change that slips through is refused by the store.
    page()->DescEdit()->setText(QStringLiteral("x"));
    Q_EMIT page()->DescEdit()->textEdited(QStringLiteral("x"));
    select(a2);
    EXPECT_EQ(a1->Description(), QStringLiteral("a1"));
}

TEST_F(Pages, RemovedNodeIsForgottenWithoutStoring)
{
    select(a2);
    keyClicks(page()->AutoEdit(), QStringLiteral("zz"));
    host->ForgetNode(A);
    EXPECT_EQ(page()->CurData(), nullptr);
    host->SaveFrameData(true);
    EXPECT_EQ(a2->Autotext(), QString());
}

TEST_F(Pages, NewItemsAreNamedOnTheirPageAndTheTreeFollows)
{
    // Wired as the main window wires it.
    QObject::connect(panel->Commands(), &NodeCommands::itemCreated, host.get(), &PagePane::FocusPageDescription);
    host->activateWindow();
    ASSERT_TRUE(testsupport::waitFor([&] { return host->isActiveWindow(); }));
    select(a2);
    struct Case {
        int kind;
        int defaultName;
        const char* typed;
    } cases[] = {
        {NodeType::Phrase, 1001, "Greeting"},
        {NodeType::Folder, 1005, "Letters"},
        {NodeType::Variable, 1006, "Counter"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        DataNode* fresh = panel->Commands()->NewItem(c.kind);
        ASSERT_NE(fresh, nullptr);
        DataPage* shown = host->VisiblePage();
        ASSERT_EQ(shown->CurData(), fresh);
        // The page's description has the focus with the default name
        // selected; the tree is not renaming.
        auto* desc = qobject_cast<QLineEdit*>(shown->DescriptionField());
        ASSERT_NE(desc, nullptr);
        ASSERT_TRUE(testsupport::waitFor([&] { return desc->hasFocus() && desc->selectedText() == MwText(c.defaultName); }))
            << qPrintable(desc->selectedText());
        EXPECT_EQ(panel->Tree()->findChild<QLineEdit*>(), nullptr) << "no in-place editor";
        keyClicks(desc, QString::fromLatin1(c.typed));
        EXPECT_EQ(desc->text(), QString::fromLatin1(c.typed)) << "the first key replaced the default name";
        // The tree shows the name while it is typed.
        const QModelIndex row = panel->Tree()->currentIndex();
        EXPECT_EQ(row.data().toString(), QString::fromLatin1(c.typed));
        select(a1);
        EXPECT_EQ(fresh->Description(), QString::fromLatin1(c.typed));
        select(fresh);
    }
    // A separator has no name to type.
    select(a2);
    ASSERT_NE(panel->Commands()->NewItem(NodeType::Separator), nullptr);
    EXPECT_EQ(host->VisiblePage(), host->Page(NodeType::Separator));

    // F2 still renames in the tree, and the page shows the new name.
    DataNode* fresh = panel->Commands()->NewItem(NodeType::Phrase);
    ASSERT_NE(fresh, nullptr);
    panel->activateWindow();
    ASSERT_TRUE(testsupport::waitFor([&] { return panel->isActiveWindow(); }));
    panel->Commands()->RenameAct->trigger();
    auto* line = panel->Tree()->findChild<QLineEdit*>();
    ASSERT_NE(line, nullptr);
    line->selectAll();
    keyClicks(line, QStringLiteral("Salutation"));
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(line, &enter);
    QApplication::processEvents();
    EXPECT_EQ(fresh->Description(), QStringLiteral("Salutation"));
    EXPECT_EQ(page()->DescEdit()->text(), QStringLiteral("Salutation"));
    // The text typed on the page next; moving on keeps the new name.
    keyClicks(page()->RichMemo(), QStringLiteral("Hello"));
    select(a1);
    EXPECT_EQ(fresh->Description(), QStringLiteral("Salutation"));
    EXPECT_EQ(static_cast<Phrase*>(fresh)->PlainText(), QStringLiteral("Hello"));

    // A rename the page did not hear of (the tree was rebuilt meanwhile) is
    // not undone by the page's stale field when the page stores its text.
    select(fresh);
    panel->BeginBulk();
    fresh->SetDescription(QStringLiteral("Welcome"));
    panel->EndBulk();
    page()->RichMemo()->moveCursor(QTextCursor::End);
    keyClicks(page()->RichMemo(), QStringLiteral("!"));
    select(a1);
    EXPECT_EQ(fresh->Description(), QStringLiteral("Welcome"));
    EXPECT_EQ(static_cast<Phrase*>(fresh)->PlainText(), QStringLiteral("Hello!"));
}

// Keys typed at once after a new phrase is made, before the program has
// gone back to its event loop (a fast typist, or a busy machine handing
// Ctrl+N and the name over together), all make the name: none is lost to
// the default name's selection made after them.
TEST_F(Pages, ANewPhrasesNameTypedAtOnceKeepsEveryKey)
{
    QObject::connect(panel->Commands(), &NodeCommands::itemCreated, host.get(), &PagePane::FocusPageDescription);
    host->activateWindow();
    ASSERT_TRUE(testsupport::waitFor([&] { return host->isActiveWindow(); }));
    select(a2);
    // The user was typing the last phrase's autotext.
    page()->AutoEdit()->setFocus();
    ASSERT_TRUE(page()->AutoEdit()->hasFocus());
    DataNode* fresh = panel->Commands()->NewItem(NodeType::Phrase);
    ASSERT_NE(fresh, nullptr);
    auto* desc = qobject_cast<QLineEdit*>(host->VisiblePage()->DescriptionField());
    ASSERT_NE(desc, nullptr);
    ASSERT_TRUE(desc->hasFocus());
    keyClicks(desc, QStringLiteral("A"));
    QApplication::processEvents();
    keyClicks(desc, QStringLiteral("lpha"));
    EXPECT_EQ(desc->text(), QStringLiteral("Alpha"));
    select(a1);
    EXPECT_EQ(fresh->Description(), QStringLiteral("Alpha"));
}

TEST_F(Pages, CharacterCountModesStepOnClick)
{
    select(a2);
    const QString caption = MwText(152);
    auto click = [this] {
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(page()->ContentLbl(), &release);
    };
    page()->RichMemo()->setPlainText(QStringLiteral("ab c"));
    page()->UpdateCharCount();
    EXPECT_EQ(page()->ContentLbl()->text(), caption);
    struct Case {
        int mode;
        QString text;
        QString shown;
    };
    const Case cases[] = {
        {1, QStringLiteral("ab c"), caption + QLatin1Char(' ') + MwText(2995).arg(2).arg(4)},
        {2, QStringLiteral("ab c"), caption + QLatin1Char(' ') + MwText(2996).arg(2).arg(3)},
        {2, QString(), caption},
        {2, QStringLiteral("  Ωx\n yz "), caption + QLatin1Char(' ') + MwText(2996).arg(2).arg(5)},
        {0, QStringLiteral("ab c"), caption},
    };
    for (const Case& c : cases) {
        while (page()->CountMode() != c.mode) click();
        page()->RichMemo()->setPlainText(c.text);
        page()->UpdateCharCount();
        EXPECT_EQ(page()->ContentLbl()->text(), c.shown) << c.mode << " " << c.text.toStdString();
    }
    // The mode stays for the next phrase; loading refreshes the count.
    click();
    ASSERT_EQ(page()->CountMode(), 1);
    select(a1);
    EXPECT_EQ(page()->ContentLbl()->text(),
              caption + QLatin1Char(' ') + MwText(2995).arg(3).arg(QStringLiteral("Grüße, Ωmega ✓").size()));
    // Viewing with a count shown changes nothing.
    f1->SetModified(false);
    host->SaveFrameData(false);
    EXPECT_FALSE(f1->Modified());
}

TEST_F(Pages, ARegisteredHotkeyGoesOnlyIntoAFocusedHotkeyField)
{
    host->activateWindow();
    ASSERT_TRUE(testsupport::waitFor([&] { return host->isActiveWindow(); }));
    const auto focus = [](QWidget* w) {
        w->setFocus();
        return testsupport::waitFor([w] { return w->hasFocus(); });
    };
    const ExShortcut taken = hkCtrl | hkAlt | 'J';
    select(a2);
    VisualHotkeyEdit* field = page()->ShortEdit();
    ASSERT_TRUE(focus(field->KeyCombo()));
    host->PassHotkeyToFrame(taken);
    EXPECT_EQ(field->Hotkey(), taken);

    // The focus elsewhere on the page: the key is not the page's.
    ASSERT_TRUE(focus(page()->DescEdit()));
    host->PassHotkeyToFrame(hkCtrl | 'Q');
    EXPECT_EQ(field->Hotkey(), taken);

    select(a1);
    EXPECT_EQ(a2->Hotkey(), taken) << "taken like a typed hotkey, stored with the page";
    // A separator has no hotkey field.
    select(sep);
    host->PassHotkeyToFrame(hkCtrl | 'Q');
    EXPECT_EQ(a1->Hotkey(), ExShortcut(hkCtrl | 'G'));
}

TEST_F(Pages, MacroActionsInsertOnlyIntoTheShownPhrase)
{
    // The dialogs of the commands that have one answer with fixed options.
    struct Dialogs : IMacroCommandEditor {
        std::optional<QString> NewCommand(QWidget*, int index) override
        {
            return index == 3 ? QStringLiteral("{#rnd 1 6}") : QStringLiteral("{#datetime -d}");
        }
        std::optional<QString> EditCommand(QWidget*, const QString&) override { return std::nullopt; }
        bool CanEdit(const QString&) const override { return false; }
    } dialogs;
    SetMacroCommandEditor(&dialogs);
    bool used = false;
    MacroInsertCommands commands(host.get());
    commands.macroUsed = [&] { used = true; };
    struct Case {
        QAction* action;
        const char* inserted;
        bool setsUsed;
    } cases[] = {
        {commands.MacroCalendarAct, "{#calendar}", true},
        {commands.MacroClbCopyAct, "{#clipboard -copy}", true},
        {commands.MacroClbSetAct, "{#setclipboard}", false},
        {commands.MacroClbInsertAct, "{#insertclipboard}", true},
        {commands.MacroDateAct, "{#date}", true},
        {commands.MacroTimeAct, "{#time}", true},
        {commands.MacroDateTimeAct, "{#datetime -d}", false},
        {commands.MacroRndAct, "{#rnd 1 6}", false},
    };
    select(a2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action->objectName().toStdString());
        used = false;
        page()->RichMemo()->setPlainText(QStringLiteral("ab"));
        page()->RichMemo()->moveCursor(QTextCursor::NextCharacter);
        c.action->trigger();
        EXPECT_EQ(page()->RichMemo()->toPlainText(), QStringLiteral("a%1b").arg(QLatin1String(c.inserted)));
        EXPECT_EQ(used, c.setsUsed);
    }
    select(a1);
    EXPECT_EQ(a2->PlainText(), QStringLiteral("a{#rnd 1 6}b")) << "an insertion is an edit of the phrase";

    // A folder shown: nothing is inserted anywhere, but using a macro still counts.
    select(A);
    const QString hidden = page()->RichMemo()->toPlainText();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action->objectName().toStdString());
        used = false;
        c.action->trigger();
        EXPECT_EQ(used, c.setsUsed);
    }
    EXPECT_EQ(page()->RichMemo()->toPlainText(), hidden);
    select(a1);
    EXPECT_EQ(a1->PlainText(), QStringLiteral("Grüße, Ωmega ✓"));
    SetMacroCommandEditor(nullptr);
}

} // namespace
