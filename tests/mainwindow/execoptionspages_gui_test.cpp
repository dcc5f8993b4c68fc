// The execution options on the phrase and folder pages: each setting is shown
// from the node and written back when the page is stored, a folder's page
// sets what its new phrases take over, and a change made there reaches the
// selection and the folders' contents as the user answers.
#include "tests/mainwindow/PagePaneFixture.h"
#include "mainwindow/Texts.h"
#include "mainwindow/pages/ExecOptionsBlock.h"
#include "mainwindow/pages/FolderFrame.h"
#include "mainwindow/pages/PhraseFrame.h"
#include "store/ContainerNode.h"
#include "tests/support/KeyClicks.h"
#include "tests/support/Screenshots.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <functional>

namespace {

// f > F (p1, p2, G (g1)), q
class ExecOptionsPages : public PagePaneFixture {
protected:
    // This is the tree from the comment above: F holds p1, p2 and G, G holds g1, and q sits beside
    // F in the file.
    ContainerNode *F = nullptr, *G = nullptr;
    TriggerNode *p1 = nullptr, *p2 = nullptr, *g1 = nullptr, *q = nullptr;

    void SetUp() override
    {
        PagePaneFixture::SetUp();
        F = add<ContainerNode>(file, NodeType::Folder, "F");
        p1 = add(F, NodeType::Phrase, "p1");
        p2 = add(F, NodeType::Phrase, "p2");
        G = add<ContainerNode>(F, NodeType::Folder, "G");
        g1 = add(G, NodeType::Phrase, "g1");
        q = add(file, NodeType::Phrase, "q");
        // The host is shown at a fixed size so that isVisible checks on the pages' controls can be
        // true.
        host->resize(600, 700);
        host->show();
    }
    // The node is recorded as shown and as the only selection before it is displayed. The folder
    // page's block is picked for containers and the phrase page's for others. Details are switched
    // on so the detail controls are visible.
    ExecOptionsBlock* show(DataNode* node)
    {
        shown = node;
        selected = {node};
        host->ShowNode(node);
        ExecOptionsBlock* b = node->IsContainer()
                                   ? static_cast<FolderFrame*>(host->Page(NodeType::Folder))->Options()
                                   : static_cast<PhraseFrame*>(host->Page(NodeType::Phrase))->Options();
        b->SetDetailsVisible(true);
        return b;
    }
};

TEST_F(ExecOptionsPages, PhraseAndFolderPagesShowAndStoreEverySetting)
{
    // Each case prepares the node, checks how the page shows it, makes one edit, and then reads
    // the node to see whether the edit was stored.
    struct Case {
        const char* name;
        std::function<void(TriggerNode*)> setNode;      // before the page shows the node
        std::function<bool(ExecOptionsBlock*)> shows; // the page shows it
        std::function<void(ExecOptionsBlock*)> edit;  // the user changes it
        std::function<bool(TriggerNode*)> stored;       // the node after storing
    };
    const Case cases[] = {
        {"prefix", [](TriggerNode* d) { d->SetLeftAutoCharsMode(4); },
         [](ExecOptionsBlock* b) { return b->LeftEdit()->currentIndex() == 3; },
         [](ExecOptionsBlock* b) { choose(b->LeftEdit(), 6); },
         [](TriggerNode* d) { return d->LeftAutoCharsMode() == 7; }},
        {"postfix", [](TriggerNode* d) { d->SetRightAutoCharsMode(5); },
         [](ExecOptionsBlock* b) { return b->RightEdit()->currentIndex() == 5; },
         [](ExecOptionsBlock* b) { choose(b->RightEdit(), 0); },
         [](TriggerNode* d) { return d->RightAutoCharsMode() == 0; }},
        {"case", [](TriggerNode* d) { d->SetCaseSensitive(true); },
         [](ExecOptionsBlock* b) { return b->CaseCheck()->isChecked(); },
         [](ExecOptionsBlock* b) { b->CaseCheck()->click(); },
         [](TriggerNode* d) { return !d->CaseSensitive(); }},
        {"remove character",
         [](TriggerNode* d) {
             d->SetRightAutoCharsMode(2); // the box is off for "None"
             d->SetRemoveExecChar(false);
         },
         [](ExecOptionsBlock* b) { return !b->RemCharCheck()->isChecked() && b->RemCharCheck()->isEnabled(); },
         [](ExecOptionsBlock* b) { b->RemCharCheck()->click(); },
         [](TriggerNode* d) { return d->RemoveExecChar(); }},
        // The box stands for the opposite of the node's switch.
        {"paste automatically", [](TriggerNode* d) { d->SetAutoPaste(true); },
         [](ExecOptionsBlock* b) { return !b->AutoPasteCheck()->isChecked(); },
         [](ExecOptionsBlock* b) { b->AutoPasteCheck()->click(); },
         [](TriggerNode* d) { return !d->AutoPaste(); }},
        {"timing", [](TriggerNode* d) { d->SetTimingEnabled(false); },
         [](ExecOptionsBlock* b) { return !b->TimingCheck()->isChecked() && b->TimingCheck()->isVisible(); },
         [](ExecOptionsBlock* b) { choose(b->TimingCombo(), 1); },
         [](TriggerNode* d) { return d->TimingEnabled() && d->TimingType() == 1; }},
        {"preset after confirmation",
         [](TriggerNode* d) {
             d->SetLeftAutoCharsMode(2);
             d->SetRightAutoCharsMode(2);
             d->SetAutoPaste(true);
             d->SetCaseSensitive(false);
             d->SetRemoveExecChar(false);
         },
         [](ExecOptionsBlock* b) {
             // The preset combo shows only with details hidden. These five settings show as index
             // 1, and choosing index 2 stores prefix 1, postfix 0 and no auto paste.
             b->SetDetailsVisible(false);
             return b->SimpleCombo()->isVisible() && b->SimpleCombo()->currentIndex() == 1;
         },
         [](ExecOptionsBlock* b) { choose(b->SimpleCombo(), 2); },
         [](TriggerNode* d) { return d->LeftAutoCharsMode() == 1 && d->RightAutoCharsMode() == 0 && !d->AutoPaste(); }},
    };
    // Every case runs once on the phrase p1 and once on the folder G, against the two different
    // pages.
    for (TriggerNode* node : {p1, static_cast<TriggerNode*>(G)}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(node->Description().toStdString());
            host->ShowNode(q); // away, so that the next show loads afresh
            // The node is prepared only after switching away, so the page reads the prepared
            // values when it shows the node again.
            c.setNode(node);
            ExecOptionsBlock* b = show(node);
            EXPECT_TRUE(c.shows(b));
            c.edit(b);
            // Not written before the page is stored; a folder's change
            // asked about its contents first (answered No).
            EXPECT_FALSE(c.stored(node));
            // Storing the page is what writes the edit into the node; the check before it must
            // still fail.
            host->SaveFrameData(false);
            EXPECT_TRUE(c.stored(node));
        }
    }
    // The phrase's own autotext is on its page; a folder's page has none.
    ExecOptionsBlock* b = show(p1);
    EXPECT_TRUE(b->AbbrevEdit()->isVisible());
    // An autotext typed on the phrase page reaches the phrase after storing, while q, never
    // edited, keeps an empty one.
    testsupport::keyClicks(b->AbbrevEdit(), QStringLiteral("brb"));
    host->SaveFrameData(false);
    EXPECT_EQ(p1->Autotext(), QStringLiteral("brb"));
    EXPECT_FALSE(show(F)->AbbrevEdit()->isVisible());
    EXPECT_EQ(q->Autotext(), QString());
    // For a look at both pages.
    if (!testsupport::screenshotDir().isEmpty())
        for (DataNode* n : {static_cast<DataNode*>(p1), static_cast<DataNode*>(F)})
            for (bool details : {false, true}) {
                // Screenshots are taken only when a directory is set. Each name joins page, view
                // and pixel ratio, for example "phrase-details-x1".
                show(n)->SetDetailsVisible(details);
                testsupport::screenshot(host.get(), QStringLiteral("%1-%2-x%3")
                                                        .arg(n->IsContainer() ? "folder" : "phrase")
                                                        .arg(details ? "details" : "preset")
                                                        .arg(host->devicePixelRatioF()));
            }
}

TEST_F(ExecOptionsPages, NewPhrasesTakeOverTheFolderPageSettings)
{
    // Case and postfix 7 are set and stored on F's own page; the phrase added next must start with
    // both.
    ExecOptionsBlock* b = show(F);
    b->CaseCheck()->click();
    choose(b->RightEdit(), 7); // Space
    host->SaveFrameData(false);
    // This stops the test if storing did not reach F, since the checks on the new phrase would
    // then mean nothing.
    ASSERT_TRUE(F->CaseSensitive());
    auto* added = static_cast<TriggerNode*>(F->Add(NodeType::Phrase, QStringLiteral("new"), QString(), true));
    EXPECT_TRUE(added->CaseSensitive());
    EXPECT_EQ(added->RightAutoCharsMode(), 7);
    // The phrases already there keep theirs (No to "the contents too").
    EXPECT_FALSE(p1->CaseSensitive());
}

TEST_F(ExecOptionsPages, SwitchedOffFolderGreysThePhraseSettingsAndSaysWhy)
{
    // With F switched off, its phrase's controls are disabled, and the autotext tooltip gives text
    // 963 as the reason.
    F->SetActive(false);
    ExecOptionsBlock* b = show(p1);
    EXPECT_FALSE(b->AbbrevEdit()->isEnabled());
    EXPECT_FALSE(b->CaseCheck()->isEnabled());
    EXPECT_FALSE(b->AllowAppsCheck()->isEnabled());
    EXPECT_EQ(b->AbbrevEdit()->toolTip(), MwText(963));
}

// One change on the shown page, the user's answers, and which nodes take it.
TEST_F(ExecOptionsPages, ChangesReachTheSelectionAndTheFoldersContentsAsAnswered)
{
    // The control picks which widget the row clicks and what taken reads back from each node: the
    // case flag, timing on, or postfix mode 7.
    enum Control { Case, Timing, Postfix };
    struct Row {
        const char* name;
        Control control;
        std::function<DataNode*()> shownNode;
        std::function<QList<DataNode*>()> selection;
        // These answers are set on the fixture's ui before the click. The ui records each question
        // in asked, which is compared with the row's list.
        bool confirm, includeContents, allLevels, yes;
        std::function<QList<TriggerNode*>()> changed; // the others stay as they were
        QStringList asked;
    };
    // The contents-too and all-levels questions are matched by their texts, 997 and 998. Rows also
    // expect the entries "confirm" and "contents".
    const QString contentsToo = MwText(997), allLevels = MwText(998);
    // Examples: a refused confirmation changes nothing. A single phrase is asked nothing and not
    // written yet, because its page stores it later. "Contents yes" reaches F, p1 and p2 but not
    // G's level. Only Yes to all levels also reaches G and g1, and q never changes.
    const Row rows[] = {
        {"three phrases, confirmed", Case, [&] { return p1; }, [&] { return QList<DataNode*>{p1, p2, q}; },
         true, false, false, false, [&] { return QList<TriggerNode*>{p1, p2, q}; }, {"confirm"}},
        {"three phrases, cancelled", Case, [&] { return p1; }, [&] { return QList<DataNode*>{p1, p2, q}; },
         false, false, false, false, [&] { return QList<TriggerNode*>{}; }, {"confirm"}},
        {"one phrase: the page's own store", Case, [&] { return p1; }, [&] { return QList<DataNode*>{p1}; },
         true, false, false, false, [&] { return QList<TriggerNode*>{}; }, {}},
        {"folder with sub-folders, contents no", Case, [&] { return F; }, [&] { return QList<DataNode*>{F}; },
         true, false, false, false, [&] { return QList<TriggerNode*>{}; }, {"contents"}},
        {"folder, contents yes", Timing, [&] { return F; }, [&] { return QList<DataNode*>{F}; }, true, true,
         false, false, [&] { return QList<TriggerNode*>{F, p1, p2}; }, {"contents"}},
        {"folder, all levels asked and refused", Case, [&] { return F; }, [&] { return QList<DataNode*>{F}; },
         true, true, true, false, [&] { return QList<TriggerNode*>{F, p1, p2}; }, {"contents", allLevels}},
        {"folder, all levels", Postfix, [&] { return F; }, [&] { return QList<DataNode*>{F}; }, true, true,
         true, true, [&] { return QList<TriggerNode*>{F, p1, p2, G, g1}; }, {"contents", allLevels}},
        {"folder without sub-folders", Case, [&] { return G; }, [&] { return QList<DataNode*>{G}; }, true,
         false, false, true, [&] { return QList<TriggerNode*>{G, g1}; }, {contentsToo}},
    };
    const QList<TriggerNode*> all = {F, p1, p2, G, g1, q};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        host->ShowNode(q); // stores the last row's page first
        // Every node is reset before each row, so taken reflects only this row's click.
        for (TriggerNode* d : all) {
            d->SetCaseSensitive(false);
            d->SetTimingEnabled(false);
            d->SetRightAutoCharsMode(2);
        }
        ExecOptionsBlock* b = show(r.shownNode());
        // The row's selection replaces the single node that show set.
        selected = r.selection();
        ui->asked.clear();
        ui->confirm = r.confirm;
        ui->includeContents = r.includeContents;
        ui->allLevels = r.allLevels;
        ui->yes = r.yes;
        const auto taken = [&](TriggerNode* d) {
            switch (r.control) {
            case Case: return d->CaseSensitive();
            case Timing: return d->TimingEnabled();
            case Postfix: return d->RightAutoCharsMode() == 7;
            }
            // This line is reached only for a value outside the enum.
            return false;
        };
        switch (r.control) {
        case Case: b->CaseCheck()->click(); break;
        case Timing: b->TimingCheck()->click(); break;
        case Postfix: choose(b->RightEdit(), 7); break;
        }
        EXPECT_EQ(ui->asked, r.asked);
        const QList<TriggerNode*> changed = r.changed();
        // All six nodes are checked, so the nodes a row does not list must keep their reset
        // values.
        for (TriggerNode* d : all)
            EXPECT_EQ(taken(d), changed.contains(d)) << d->Description().toStdString();
        // A refused change puts the control back.
        if (!r.confirm) {
            // The only refused row uses the case control, so the case box is the one that must be
            // unchecked again.
            EXPECT_FALSE(b->CaseCheck()->isChecked());
        }
    }
}

} // namespace
