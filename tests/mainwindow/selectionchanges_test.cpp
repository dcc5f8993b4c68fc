// A page change applied to many selected nodes: 100 nodes with one refused by
// its permissions, the confirmation and its Cancel, and folder contents by
// depth.
#include "mainwindow/tree/SelectionChanges.h"
#include "store/QuvFile.h"
#include "store/QuvFolder.h"
#include "store/QuvMainFile.h"
#include "store/QuvPermissions.h"
#include "tests/store/model_fakes.h"

#include <deque>
#include <gtest/gtest.h>
#include <memory>

namespace {

struct FakeUI : ISelectionChangeUI {
    bool ok = true, dontShow = false, contents = false, allLevels = false;
    std::deque<bool> yes;
    int confirms = 0, depthAsks = 0;
    bool ConfirmMultiple(bool& dont) override
    {
        ++confirms;
        dont = dontShow;
        return ok;
    }
    bool AskIncludeContents(bool& all) override
    {
        ++depthAsks;
        all = allLevels;
        return contents;
    }
    bool AskYesNo(const QString&) override
    {
        ++depthAsks;
        if (yes.empty()) return false;
        const bool a = yes.front();
        yes.pop_front();
        return a;
    }
};

class SelectionApply : public ::testing::Test {
protected:
    FakeServices services;
    std::unique_ptr<TQuvMainFile> main = std::make_unique<TQuvMainFile>(QStringLiteral("ann"), QString(), QString());
    TCustomQuvFile* f = nullptr;
    FakeUI ui;
    SelectionChanges changes{&ui};
    void SetUp() override { f = static_cast<TCustomQuvFile*>(main->Add(QuvDataType::File, QStringLiteral("f"), QString(), false)); }
    void TearDown() override
    {
        for (TCustomQuvFile* x : main->Files()) x->SetModified(false);
        main.reset();
    }
    TCustomQuvFolder* folder(TCustomQuvFolder* in, const QString& d)
    {
        return static_cast<TCustomQuvFolder*>(in->Add(QuvDataType::Folder, d, QString(), false));
    }
    TQuvData* phrase(TCustomQuvFolder* in, const QString& d)
    {
        return static_cast<TQuvData*>(in->Add(QuvDataType::Phrase, d, QString(), false));
    }
};

TEST_F(SelectionApply, HundredNodesOneRefusedByPermissions)
{
    SelectionChanges::Context c;
    for (int i = 0; i < 99; ++i) c.selected << phrase(f, QString::number(i));
    // A folder only bob may write into.
    TCustomQuvFolder* locked = folder(f, QStringLiteral("locked"));
    locked->Permissions()->SetWriteUsers(QStringLiteral("bob"));
    locked->Permissions()->SetOwner(QStringLiteral("bob"));
    ASSERT_FALSE(locked->CheckCanChange(false, false));
    c.selected << locked;
    c.shown = c.selected.first();

    ui.yes = {true}; // folders in the selection: also their contents
    EXPECT_TRUE(changes.CheckBoxChange(c, QStringLiteral("CaseCheck"), true));
    EXPECT_EQ(ui.confirms, 1);
    EXPECT_EQ(changes.Applied(), 99);
    for (int i = 0; i < 99; ++i) EXPECT_TRUE(static_cast<TQuvData*>(c.selected[i])->CaseSensitive()) << i;
    EXPECT_FALSE(static_cast<TQuvData*>(locked)->CaseSensitive());

    // Cancel in the confirmation: nothing changes, the page steps back.
    ui.ok = false;
    EXPECT_FALSE(changes.CheckBoxChange(c, QStringLiteral("CaseCheck"), false));
    EXPECT_EQ(changes.Applied(), 0);
    EXPECT_TRUE(static_cast<TQuvData*>(c.selected[5])->CaseSensitive());
    // "Don't show again" ends the confirmation for later changes.
    ui.ok = true;
    ui.dontShow = true;
    ui.yes = {false};
    EXPECT_TRUE(changes.CheckBoxChange(c, QStringLiteral("AutoPasteCheck"), true));
    EXPECT_FALSE(changes.confirmMultiple);
    EXPECT_FALSE(static_cast<TQuvData*>(c.selected[0])->AutoPaste());
}

TEST_F(SelectionApply, FolderContentsByDepth)
{
    TCustomQuvFolder* top = folder(f, QStringLiteral("top"));
    TQuvData* p = phrase(top, QStringLiteral("p"));
    TCustomQuvFolder* sub = folder(top, QStringLiteral("sub"));
    TQuvData* deep = phrase(sub, QStringLiteral("deep"));
    SelectionChanges::Context c{{top}, top};

    const struct {
        const char* what;
        bool contents, allLevels, yesToAll;
        bool top, p, sub, deep;
    } cases[] = {
        {"without the contents", false, false, false, false, false, false, false},
        {"the contents, one level", true, false, false, true, true, false, false},
        {"all levels after the warning", true, true, true, true, true, true, true},
        {"all levels refused at the warning", true, true, false, true, true, false, false},
    };
    for (const auto& k : cases) {
        for (TQuvData* d : {static_cast<TQuvData*>(top), p, static_cast<TQuvData*>(sub), deep}) d->SetTimingEnabled(false);
        ui.contents = k.contents;
        ui.allLevels = k.allLevels;
        ui.yes = {k.yesToAll};
        EXPECT_TRUE(changes.TimingChange(c, true, 500, 1)) << k.what;
        EXPECT_EQ(static_cast<TQuvData*>(top)->TimingEnabled(), k.top) << k.what;
        EXPECT_EQ(p->TimingEnabled(), k.p) << k.what;
        EXPECT_EQ(static_cast<TQuvData*>(sub)->TimingEnabled(), k.sub) << k.what;
        EXPECT_EQ(deep->TimingEnabled(), k.deep) << k.what;
    }
    // One phrase shown alone: the page's own save covers it.
    SelectionChanges::Context single{{p}, p};
    const int asks = ui.depthAsks;
    EXPECT_TRUE(changes.TimingChange(single, true, 10, 0));
    EXPECT_EQ(changes.Applied(), 0);
    EXPECT_EQ(ui.depthAsks, asks);
}

} // namespace
