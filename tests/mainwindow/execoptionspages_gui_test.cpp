// The execution options on the phrase and folder pages: each setting is shown
// from the node and written back when the page is stored, a folder's page
// sets what its new phrases take over, and a change made there reaches the
// selection and the folders' contents as the user answers.
#include "tests/mainwindow/PageHostFixture.h"
#include "mainwindow/Texts.h"
#include "mainwindow/pages/ExecOptionsBlock.h"
#include "mainwindow/pages/FolderFrame.h"
#include "mainwindow/pages/PhraseFrame.h"
#include "store/QuvFolder.h"
#include "tests/support/KeyClicks.h"
#include "tests/support/Screenshots.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <functional>

namespace {

// f > F (p1, p2, G (g1)), q
class ExecOptionsPages : public PageHostFixture {
protected:
    TCustomQuvFolder *F = nullptr, *G = nullptr;
    TQuvData *p1 = nullptr, *p2 = nullptr, *g1 = nullptr, *q = nullptr;

    void SetUp() override
    {
        PageHostFixture::SetUp();
        F = add<TCustomQuvFolder>(file, QuvDataType::Folder, "F");
        p1 = add(F, QuvDataType::Phrase, "p1");
        p2 = add(F, QuvDataType::Phrase, "p2");
        G = add<TCustomQuvFolder>(F, QuvDataType::Folder, "G");
        g1 = add(G, QuvDataType::Phrase, "g1");
        q = add(file, QuvDataType::Phrase, "q");
        host->resize(600, 700);
        host->show();
    }
    TExecOptionsBlock* show(TCustomQuvData* node)
    {
        shown = node;
        selected = {node};
        host->ShowNode(node);
        TExecOptionsBlock* b = node->IsContainer()
                                   ? static_cast<TFolderFrame*>(host->Page(QuvDataType::Folder))->Options()
                                   : static_cast<TPhraseFrame*>(host->Page(QuvDataType::Phrase))->Options();
        b->SetDetailsVisible(true);
        return b;
    }
};

TEST_F(ExecOptionsPages, PhraseAndFolderPagesShowAndStoreEverySetting)
{
    struct Case {
        const char* name;
        std::function<void(TQuvData*)> setNode;      // before the page shows the node
        std::function<bool(TExecOptionsBlock*)> shows; // the page shows it
        std::function<void(TExecOptionsBlock*)> edit;  // the user changes it
        std::function<bool(TQuvData*)> stored;       // the node after storing
    };
    const Case cases[] = {
        {"prefix", [](TQuvData* d) { d->SetLeftAutoCharsMode(4); },
         [](TExecOptionsBlock* b) { return b->LeftEdit()->currentIndex() == 3; },
         [](TExecOptionsBlock* b) { choose(b->LeftEdit(), 6); },
         [](TQuvData* d) { return d->LeftAutoCharsMode() == 7; }},
        {"postfix", [](TQuvData* d) { d->SetRightAutoCharsMode(5); },
         [](TExecOptionsBlock* b) { return b->RightEdit()->currentIndex() == 5; },
         [](TExecOptionsBlock* b) { choose(b->RightEdit(), 0); },
         [](TQuvData* d) { return d->RightAutoCharsMode() == 0; }},
        {"case", [](TQuvData* d) { d->SetCaseSensitive(true); },
         [](TExecOptionsBlock* b) { return b->CaseCheck()->isChecked(); },
         [](TExecOptionsBlock* b) { b->CaseCheck()->click(); },
         [](TQuvData* d) { return !d->CaseSensitive(); }},
        {"remove character",
         [](TQuvData* d) {
             d->SetRightAutoCharsMode(2); // the box is off for "None"
             d->SetRemoveExecChar(false);
         },
         [](TExecOptionsBlock* b) { return !b->RemCharCheck()->isChecked() && b->RemCharCheck()->isEnabled(); },
         [](TExecOptionsBlock* b) { b->RemCharCheck()->click(); },
         [](TQuvData* d) { return d->RemoveExecChar(); }},
        // The box stands for the opposite of the node's switch.
        {"paste automatically", [](TQuvData* d) { d->SetAutoPaste(true); },
         [](TExecOptionsBlock* b) { return !b->AutoPasteCheck()->isChecked(); },
         [](TExecOptionsBlock* b) { b->AutoPasteCheck()->click(); },
         [](TQuvData* d) { return !d->AutoPaste(); }},
        {"timing", [](TQuvData* d) { d->SetTimingEnabled(false); },
         [](TExecOptionsBlock* b) { return !b->TimingCheck()->isChecked() && b->TimingCheck()->isVisible(); },
         [](TExecOptionsBlock* b) { choose(b->TimingCombo(), 1); },
         [](TQuvData* d) { return d->TimingEnabled() && d->TimingType() == 1; }},
        {"preset after confirmation",
         [](TQuvData* d) {
             d->SetLeftAutoCharsMode(2);
             d->SetRightAutoCharsMode(2);
             d->SetAutoPaste(true);
             d->SetCaseSensitive(false);
             d->SetRemoveExecChar(false);
         },
         [](TExecOptionsBlock* b) {
             b->SetDetailsVisible(false);
             return b->SimpleCombo()->isVisible() && b->SimpleCombo()->currentIndex() == 1;
         },
         [](TExecOptionsBlock* b) { choose(b->SimpleCombo(), 2); },
         [](TQuvData* d) { return d->LeftAutoCharsMode() == 1 && d->RightAutoCharsMode() == 0 && !d->AutoPaste(); }},
    };
    for (TQuvData* node : {p1, static_cast<TQuvData*>(G)}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(node->Description().toStdString());
            host->ShowNode(q); // away, so that the next show loads afresh
            c.setNode(node);
            TExecOptionsBlock* b = show(node);
            EXPECT_TRUE(c.shows(b));
            c.edit(b);
            // Not written before the page is stored; a folder's change
            // asked about its contents first (answered No).
            EXPECT_FALSE(c.stored(node));
            host->SaveFrameData(false);
            EXPECT_TRUE(c.stored(node));
        }
    }
    // The phrase's own autotext is on its page; a folder's page has none.
    TExecOptionsBlock* b = show(p1);
    EXPECT_TRUE(b->AbbrevEdit()->isVisible());
    testsupport::keyClicks(b->AbbrevEdit(), QStringLiteral("brb"));
    host->SaveFrameData(false);
    EXPECT_EQ(p1->Autotext(), QStringLiteral("brb"));
    EXPECT_FALSE(show(F)->AbbrevEdit()->isVisible());
    EXPECT_EQ(q->Autotext(), QString());
    // For a look at both pages.
    if (!testsupport::screenshotDir().isEmpty())
        for (TCustomQuvData* n : {static_cast<TCustomQuvData*>(p1), static_cast<TCustomQuvData*>(F)})
            for (bool details : {false, true}) {
                show(n)->SetDetailsVisible(details);
                testsupport::screenshot(host.get(), QStringLiteral("%1-%2-x%3")
                                                        .arg(n->IsContainer() ? "folder" : "phrase")
                                                        .arg(details ? "details" : "preset")
                                                        .arg(host->devicePixelRatioF()));
            }
}

TEST_F(ExecOptionsPages, NewPhrasesTakeOverTheFolderPageSettings)
{
    TExecOptionsBlock* b = show(F);
    b->CaseCheck()->click();
    choose(b->RightEdit(), 7); // Space
    host->SaveFrameData(false);
    ASSERT_TRUE(F->CaseSensitive());
    auto* added = static_cast<TQuvData*>(F->Add(QuvDataType::Phrase, QStringLiteral("new"), QString(), true));
    EXPECT_TRUE(added->CaseSensitive());
    EXPECT_EQ(added->RightAutoCharsMode(), 7);
    // The phrases already there keep theirs (No to "the contents too").
    EXPECT_FALSE(p1->CaseSensitive());
}

TEST_F(ExecOptionsPages, SwitchedOffFolderGreysThePhraseSettingsAndSaysWhy)
{
    F->SetActive(false);
    TExecOptionsBlock* b = show(p1);
    EXPECT_FALSE(b->AbbrevEdit()->isEnabled());
    EXPECT_FALSE(b->CaseCheck()->isEnabled());
    EXPECT_FALSE(b->AllowAppsCheck()->isEnabled());
    EXPECT_EQ(b->AbbrevEdit()->toolTip(), MwText(963));
}

// One change on the shown page, the user's answers, and which nodes take it.
TEST_F(ExecOptionsPages, ChangesReachTheSelectionAndTheFoldersContentsAsAnswered)
{
    enum Control { Case, Timing, Postfix };
    struct Row {
        const char* name;
        Control control;
        std::function<TCustomQuvData*()> shownNode;
        std::function<QList<TCustomQuvData*>()> selection;
        bool confirm, includeContents, allLevels, yes;
        std::function<QList<TQuvData*>()> changed; // the others stay as they were
        QStringList asked;
    };
    const QString contentsToo = MwText(997), allLevels = MwText(998);
    const Row rows[] = {
        {"three phrases, confirmed", Case, [&] { return p1; }, [&] { return QList<TCustomQuvData*>{p1, p2, q}; },
         true, false, false, false, [&] { return QList<TQuvData*>{p1, p2, q}; }, {"confirm"}},
        {"three phrases, cancelled", Case, [&] { return p1; }, [&] { return QList<TCustomQuvData*>{p1, p2, q}; },
         false, false, false, false, [&] { return QList<TQuvData*>{}; }, {"confirm"}},
        {"one phrase: the page's own store", Case, [&] { return p1; }, [&] { return QList<TCustomQuvData*>{p1}; },
         true, false, false, false, [&] { return QList<TQuvData*>{}; }, {}},
        {"folder with sub-folders, contents no", Case, [&] { return F; }, [&] { return QList<TCustomQuvData*>{F}; },
         true, false, false, false, [&] { return QList<TQuvData*>{}; }, {"contents"}},
        {"folder, contents yes", Timing, [&] { return F; }, [&] { return QList<TCustomQuvData*>{F}; }, true, true,
         false, false, [&] { return QList<TQuvData*>{F, p1, p2}; }, {"contents"}},
        {"folder, all levels asked and refused", Case, [&] { return F; }, [&] { return QList<TCustomQuvData*>{F}; },
         true, true, true, false, [&] { return QList<TQuvData*>{F, p1, p2}; }, {"contents", allLevels}},
        {"folder, all levels", Postfix, [&] { return F; }, [&] { return QList<TCustomQuvData*>{F}; }, true, true,
         true, true, [&] { return QList<TQuvData*>{F, p1, p2, G, g1}; }, {"contents", allLevels}},
        {"folder without sub-folders", Case, [&] { return G; }, [&] { return QList<TCustomQuvData*>{G}; }, true,
         false, false, true, [&] { return QList<TQuvData*>{G, g1}; }, {contentsToo}},
    };
    const QList<TQuvData*> all = {F, p1, p2, G, g1, q};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        host->ShowNode(q); // stores the last row's page first
        for (TQuvData* d : all) {
            d->SetCaseSensitive(false);
            d->SetTimingEnabled(false);
            d->SetRightAutoCharsMode(2);
        }
        TExecOptionsBlock* b = show(r.shownNode());
        selected = r.selection();
        ui->asked.clear();
        ui->confirm = r.confirm;
        ui->includeContents = r.includeContents;
        ui->allLevels = r.allLevels;
        ui->yes = r.yes;
        const auto taken = [&](TQuvData* d) {
            switch (r.control) {
            case Case: return d->CaseSensitive();
            case Timing: return d->TimingEnabled();
            case Postfix: return d->RightAutoCharsMode() == 7;
            }
            return false;
        };
        switch (r.control) {
        case Case: b->CaseCheck()->click(); break;
        case Timing: b->TimingCheck()->click(); break;
        case Postfix: choose(b->RightEdit(), 7); break;
        }
        EXPECT_EQ(ui->asked, r.asked);
        const QList<TQuvData*> changed = r.changed();
        for (TQuvData* d : all)
            EXPECT_EQ(taken(d), changed.contains(d)) << d->Description().toStdString();
        // A refused change puts the control back.
        if (!r.confirm) {
            EXPECT_FALSE(b->CaseCheck()->isChecked());
        }
    }
}

} // namespace
