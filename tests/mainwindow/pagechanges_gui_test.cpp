// A setting changed on a page while several nodes are selected reaches every
// selected node through the selection handlers; a refused change puts the
// control back and leaves the nodes as they were.
#include "tests/mainwindow/PagePaneFixture.h"
#include "mainwindow/pages/ExecOptionsBlock.h"
#include "mainwindow/pages/VariableFrame.h"

#include <QCheckBox>
#include <QComboBox>

namespace {

// f > v1, v2 (variables), p (phrase)
class PageChanges : public PagePaneFixture {
protected:
    TriggerNode *v1 = nullptr, *v2 = nullptr, *p = nullptr;

    void SetUp() override
    {
        PagePaneFixture::SetUp();
        v1 = add(file, NodeType::Variable, "v1");
        v2 = add(file, NodeType::Variable, "v2");
        p = add(file, NodeType::Phrase, "p");
        for (TriggerNode* d : {v1, v2, p}) d->SetAutoPaste(true);
        shown = v1;
        host->ShowNode(v1);
        host->show();
    }
    ExecOptionsBlock* options() const { return static_cast<VariableFrame*>(host->Page(NodeType::Variable))->Options(); }
};

TEST_F(PageChanges, CheckBoxReachesEverySelectedNodeAfterOneConfirmation)
{
    selected = {v1, v2, p};
    QCheckBox* box = options()->AutoPasteCheck();
    ASSERT_TRUE(box->isEnabled());
    box->click();
    EXPECT_EQ(ui->confirms, 1);
    // The box stands for the opposite of the node's switch.
    for (TriggerNode* d : {v1, v2, p}) EXPECT_FALSE(d->AutoPaste()) << d->Description().toStdString();
    EXPECT_TRUE(box->isChecked());
    // Storing the page afterwards agrees with what was applied.
    host->SaveFrameData(false);
    EXPECT_FALSE(v1->AutoPaste());
}

TEST_F(PageChanges, SwitchingTheApplicationListOffReachesTheSelectionOrIsPutBack)
{
    for (TriggerNode* d : {v1, v2}) {
        d->SetAllowedApps(QStringLiteral("gedit"));
        d->SetAppsEnabled(true);
    }
    host->ShowNode(v1);
    selected = {v1, v2};
    QCheckBox* box = options()->AllowAppsCheck();
    ASSERT_TRUE(box->isChecked());

    box->click(); // the question is cancelled
    EXPECT_EQ(ui->otherQuestions, 1);
    // (Checked again: a second click would open the application dialog.)
    ASSERT_TRUE(box->isChecked());
    for (TriggerNode* d : {v1, v2}) EXPECT_TRUE(d->AppsEnabled()) << d->Description().toStdString();

    ui->appsAction = int(AppsAction::OnlyChanges);
    box->click();
    EXPECT_FALSE(box->isChecked());
    for (TriggerNode* d : {v1, v2}) {
        EXPECT_FALSE(d->AppsEnabled()) << d->Description().toStdString();
        EXPECT_EQ(d->AllowedApps(), QStringLiteral("gedit")) << "the lists stay for a later switch on";
    }
}

TEST_F(PageChanges, CancelledConfirmationPutsTheControlBackAndChangesNothing)
{
    selected = {v1, v2, p};
    ui->confirm = false;
    options()->AutoPasteCheck()->click();
    EXPECT_FALSE(options()->AutoPasteCheck()->isChecked());
    choose(options()->RightEdit(), 5);
    EXPECT_EQ(options()->RightEdit()->currentIndex(), v1->RightAutoCharsMode());
    EXPECT_EQ(ui->confirms, 2);
    host->SaveFrameData(false);
    for (TriggerNode* d : {v1, v2, p}) {
        EXPECT_TRUE(d->AutoPaste());
        EXPECT_NE(d->RightAutoCharsMode(), 5);
    }
    EXPECT_FALSE(host->VisiblePage()->Modified());
}

TEST_F(PageChanges, CombosAndPresetReachTheSelectionAndDontShowAgainSticks)
{
    selected = {v1, v2, p};
    ui->dontShow = true;
    choose(options()->RightEdit(), 5);
    for (TriggerNode* d : {v1, v2, p}) EXPECT_EQ(d->RightAutoCharsMode(), 5);
    EXPECT_FALSE(OptionalDialogFlags().Get(19));
    // The next change is not confirmed again; "after confirmation" switches
    // auto-paste off on all three.
    choose(options()->SimpleCombo(), 2);
    EXPECT_EQ(ui->confirms, 1);
    for (TriggerNode* d : {v1, v2, p}) {
        EXPECT_EQ(d->LeftAutoCharsMode(), 1);
        EXPECT_EQ(d->RightAutoCharsMode(), 0);
        EXPECT_FALSE(d->AutoPaste());
    }
    EXPECT_EQ(ui->otherQuestions, 0);
}

TEST_F(PageChanges, SingleNodeIsLeftToThePagesOwnStore)
{
    selected = {v1};
    options()->AutoPasteCheck()->click();
    EXPECT_EQ(ui->confirms, 0);
    EXPECT_TRUE(v1->AutoPaste()); // not yet: the page stores it
    host->SaveFrameData(false);
    EXPECT_FALSE(v1->AutoPaste());
    EXPECT_TRUE(v2->AutoPaste());
}

} // namespace
