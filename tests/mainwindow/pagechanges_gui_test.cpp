// A setting changed on a page while several nodes are selected reaches every
// selected node through the selection handlers; a refused change puts the
// control back and leaves the nodes as they were.
#include "components/CharsSelectDlg.h"
#include "components/QuvDialogs.h"
#include "mainwindow/pages/ExecOptionsBlock.h"
#include "mainwindow/pages/FolderFrame.h"
#include "mainwindow/pages/PageHost.h"
#include "mainwindow/pages/VarFrame.h"
#include "mainwindow/tree/SelectionChanges.h"
#include "store/QuvFile.h"
#include "store/QuvMainFile.h"
#include "store/QuvFolder.h"
#include "store/QuvPhrase.h"
#include "tests/store/model_fakes.h"
#include "tests/support/Wait.h"

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QTimer>
#include <QComboBox>
#include <gtest/gtest.h>
#include <memory>

namespace {

struct AnswersUI : ISelectionChangeUI {
    bool ok = true, dontShow = false;
    int confirms = 0, otherQuestions = 0;
    bool ConfirmMultiple(bool& dont) override
    {
        ++confirms;
        dont = dontShow;
        return ok;
    }
    bool AskIncludeContents(bool&) override { return ++otherQuestions, false; }
    bool AskYesNo(const QString&) override { return ++otherQuestions, false; }
    int AskAppsAction(bool, bool, bool&, bool&) override { return ++otherQuestions, -1; }
};

// f > v1, v2 (variables), p (phrase)
class PageChanges : public ::testing::Test {
protected:
    FakeServices services;
    std::unique_ptr<TQuvMainFile> main = std::make_unique<TQuvMainFile>(QStringLiteral("ann"), QString(), QString());
    std::unique_ptr<TPageHost> host = std::make_unique<TPageHost>();
    AnswersUI* ui = nullptr;
    TQuvData *v1 = nullptr, *v2 = nullptr, *p = nullptr;
    QList<TCustomQuvData*> selected;

    void SetUp() override
    {
        auto* f = static_cast<TCustomQuvFile*>(main->Add(QuvDataType::File, QStringLiteral("f"), QString(), false));
        v1 = static_cast<TQuvData*>(f->Add(QuvDataType::Variable, QStringLiteral("v1"), QString(), false));
        v2 = static_cast<TQuvData*>(f->Add(QuvDataType::Variable, QStringLiteral("v2"), QString(), false));
        p = static_cast<TQuvData*>(f->Add(QuvDataType::Phrase, QStringLiteral("p"), QString(), false));
        for (TQuvData* d : {v1, v2, p}) d->SetAutoPaste(true);
        auto answers = std::make_unique<AnswersUI>();
        ui = answers.get();
        ConnectPageChanges(host.get(), std::move(answers),
                           [this] { return SelectionChanges::Context{selected, v1}; });
        OptionalDialogFlags().Set(19, true);
        host->ShowNode(v1);
        host->show();
    }
    void TearDown() override
    {
        OptionalDialogFlags().Set(19, true);
        host.reset();
        for (TCustomQuvFile* x : main->Files()) x->SetModified(false);
        main.reset();
    }
    TExecOptionsBlock* options() const { return static_cast<TVarFrame*>(host->Page(QuvDataType::Variable))->Options(); }
    static void choose(QComboBox* combo, int index)
    {
        combo->setCurrentIndex(index);
        Q_EMIT combo->activated(index);
    }
};

TEST_F(PageChanges, CheckBoxReachesEverySelectedNodeAfterOneConfirmation)
{
    selected = {v1, v2, p};
    QCheckBox* box = options()->AutoPasteCheck();
    ASSERT_TRUE(box->isEnabled());
    box->click();
    EXPECT_EQ(ui->confirms, 1);
    // The box stands for the opposite of the node's switch.
    for (TQuvData* d : {v1, v2, p}) EXPECT_FALSE(d->AutoPaste()) << d->Description().toStdString();
    EXPECT_TRUE(box->isChecked());
    // Storing the page afterwards agrees with what was applied.
    host->SaveFrameData(false);
    EXPECT_FALSE(v1->AutoPaste());
}

TEST_F(PageChanges, CancelledConfirmationPutsTheControlBackAndChangesNothing)
{
    selected = {v1, v2, p};
    ui->ok = false;
    options()->AutoPasteCheck()->click();
    EXPECT_FALSE(options()->AutoPasteCheck()->isChecked());
    choose(options()->RightEdit(), 5);
    EXPECT_EQ(options()->RightEdit()->currentIndex(), v1->RightAutoCharsMode());
    EXPECT_EQ(ui->confirms, 2);
    host->SaveFrameData(false);
    for (TQuvData* d : {v1, v2, p}) {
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
    for (TQuvData* d : {v1, v2, p}) EXPECT_EQ(d->RightAutoCharsMode(), 5);
    EXPECT_FALSE(OptionalDialogFlags().Get(19));
    // The next change is not confirmed again; "after confirmation" switches
    // auto-paste off on all three.
    choose(options()->SimpleCombo(), 2);
    EXPECT_EQ(ui->confirms, 1);
    for (TQuvData* d : {v1, v2, p}) {
        EXPECT_EQ(d->LeftAutoCharsMode(), 1);
        EXPECT_EQ(d->RightAutoCharsMode(), 0);
        EXPECT_FALSE(d->AutoPaste());
    }
    EXPECT_EQ(ui->otherQuestions, 0);
}

TEST_F(PageChanges, FolderPageOwnEndingCharactersReachTheSelection)
{
    auto* folder = static_cast<TQuvData*>(
        static_cast<TCustomQuvFile*>(main->Files().first())->Add(QuvDataType::Folder, QStringLiteral("F"), QString(), false));
    host->ShowNode(folder);
    auto* page = static_cast<TFolderFrame*>(host->Page(QuvDataType::Folder));
    selected = {folder, v2, p};
    QTimer::singleShot(0, [] {
        testsupport::waitFor([] { return qobject_cast<TCharsSelectDlg*>(QApplication::activeModalWidget()); });
        auto* dlg = qobject_cast<TCharsSelectDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        dlg->SetChars(QStringLiteral("!?"));
        dlg->accept();
    });
    page->RightCharsBtn()->click();
    EXPECT_EQ(ui->confirms, 1);
    for (TQuvData* d : {v2, p}) {
        EXPECT_EQ(d->RightAutoCharsMode(), 10);
        EXPECT_EQ(d->RightChars(), QStringLiteral("!?"));
    }
    EXPECT_NE(v1->RightAutoCharsMode(), 10);
    // The folder itself (its contents were not asked for) through the page's store.
    host->SaveFrameData(false);
    EXPECT_EQ(folder->RightChars(), QStringLiteral("!?"));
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
