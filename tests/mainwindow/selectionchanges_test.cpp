// A page change applied to many selected nodes: 100 nodes with one refused by
// its permissions, the confirmation and its Cancel, and folder contents by
// depth.
#include "mainwindow/tree/SelectionChanges.h"
#include "store/FileNode.h"
#include "store/ContainerNode.h"
#include "store/PhraseRoot.h"
#include "store/AccessLists.h"
#include "tests/store/model_fakes.h"

#include <deque>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Each hook answers from a field the test sets beforehand and bumps a counter. AskIncludeContents
// and AskYesNo both add to depthAsks, so depthAsks counts every yes/no question, not only the
// depth one.
struct FakeUI : ISelectionChangeUI {
    bool ok = true, dontShow = false, contents = false, allLevels = false;
    // Answers for AskYesNo, taken from the front one per question. When the queue is empty every
    // further question gets No.
    std::deque<bool> yes;
    int confirms = 0, depthAsks = 0;
    // The default -1 is the answer the "cancelled" case below expects to reject the change.
    int appsAction = -1, appsAsks = 0;
    bool appsOffersContents = false;
    // Records whether the contents choice was offered. The two reference flags are left as the
    // caller passed them.
    int AskAppsAction(bool showContents, bool, bool&, bool&) override
    {
        ++appsAsks;
        appsOffersContents = showContents;
        return appsAction;
    }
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
        // An unscripted question is declined rather than failing the test.
        if (yes.empty()) return false;
        const bool a = yes.front();
        yes.pop_front();
        return a;
    }
};

class SelectionApply : public ::testing::Test {
protected:
    FakeServices services;
    // Root for user "ann" with the other two constructor strings empty.
    std::unique_ptr<PhraseRoot> main = std::make_unique<PhraseRoot>(QStringLiteral("ann"), QString(), QString());
    FileNode* f = nullptr;
    // ui is declared before changes, and members are built in declaration order, so ui exists when
    // changes is given its address.
    FakeUI ui;
    SelectionChanges changes{&ui};
    // Each test starts from one file node f, and every phrase and folder below is added beneath
    // it.
    void SetUp() override { f = static_cast<FileNode*>(main->Add(NodeType::File, QStringLiteral("f"), QString(), false)); }
    void TearDown() override
    {
        // Every file's modified flag is cleared before the root is destroyed.
        for (FileNode* x : main->Files()) x->SetModified(false);
        main.reset();
    }
    // Adds a folder with an empty third argument and false as the last.
    ContainerNode* folder(ContainerNode* in, const QString& d)
    {
        return static_cast<ContainerNode*>(in->Add(NodeType::Folder, d, QString(), false));
    }
    // Adds a phrase the same way, seen through its TriggerNode interface.
    TriggerNode* phrase(ContainerNode* in, const QString& d)
    {
        return static_cast<TriggerNode*>(in->Add(NodeType::Phrase, d, QString(), false));
    }
};

TEST_F(SelectionApply, HundredNodesOneRefusedByPermissions)
{
    SelectionChanges::Context c;
    // 99 phrases named "0" to "98" directly under f.
    for (int i = 0; i < 99; ++i) c.selected << phrase(f, QString::number(i));
    // A folder only bob may write into.
    ContainerNode* locked = folder(f, QStringLiteral("locked"));
    // Making bob both the only writer and the owner leaves ann unable to change the folder. The
    // ASSERT makes sure that premise holds before anything depends on it.
    locked->Permissions()->SetWriteUsers(QStringLiteral("bob"));
    locked->Permissions()->SetOwner(QStringLiteral("bob"));
    ASSERT_FALSE(locked->CheckCanChange(false, false));
    c.selected << locked;
    // The first phrase is the one the page shows.
    c.shown = c.selected.first();

    // One queued Yes answers the question raised because a folder is in the selection.
    ui.yes = {true}; // folders in the selection: also their contents
    // One confirmation for the whole selection. 99 of the 100 nodes are changed, and the refused
    // folder is skipped without being counted.
    EXPECT_TRUE(changes.CheckBoxChange(c, QStringLiteral("CaseCheck"), true));
    EXPECT_EQ(ui.confirms, 1);
    EXPECT_EQ(changes.Applied(), 99);
    for (int i = 0; i < 99; ++i) EXPECT_TRUE(static_cast<TriggerNode*>(c.selected[i])->CaseSensitive()) << i;
    EXPECT_FALSE(static_cast<TriggerNode*>(locked)->CaseSensitive());

    // Cancel in the confirmation: nothing changes, the page steps back.
    ui.ok = false;
    // Cancel makes the call return false. Applied() then reads 0, so it reports only the most
    // recent call, and earlier values stay in place.
    EXPECT_FALSE(changes.CheckBoxChange(c, QStringLiteral("CaseCheck"), false));
    EXPECT_EQ(changes.Applied(), 0);
    EXPECT_TRUE(static_cast<TriggerNode*>(c.selected[5])->CaseSensitive());
    // "Don't show again" ends the confirmation for later changes.
    ui.ok = true;
    ui.dontShow = true;
    // The queued No declines the folder-contents question for this change.
    ui.yes = {false};
    EXPECT_TRUE(changes.CheckBoxChange(c, QStringLiteral("AutoPasteCheck"), true));
    // Answering with "Don't show again" clears confirmMultiple on the SelectionChanges object
    // itself.
    EXPECT_FALSE(changes.confirmMultiple);
    EXPECT_FALSE(static_cast<TriggerNode*>(c.selected[0])->AutoPaste());
}

TEST_F(SelectionApply, FolderContentsByDepth)
{
    ContainerNode* top = folder(f, QStringLiteral("top"));
    TriggerNode* p = phrase(top, QStringLiteral("p"));
    ContainerNode* sub = folder(top, QStringLiteral("sub"));
    TriggerNode* deep = phrase(sub, QStringLiteral("deep"));
    // Only top is selected, and it is also the shown node. p sits one level below it, and deep
    // sits two levels below under sub.
    SelectionChanges::Context c{{top}, top};

    // Each row gives the answers to the contents question, the all-levels choice and the warning,
    // then the expected timing flag of each node.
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
        // All four nodes are switched off before every row, so each row starts from the same
        // state.
        for (TriggerNode* d : {static_cast<TriggerNode*>(top), p, static_cast<TriggerNode*>(sub), deep}) d->SetTimingEnabled(false);
        ui.contents = k.contents;
        ui.allLevels = k.allLevels;
        ui.yes = {k.yesToAll};
        // Rows are read across: with all levels chosen but the warning refused, top and p change
        // while sub and deep stay off, the same result as one level. Without the contents, even
        // top is expected unchanged.
        EXPECT_TRUE(changes.TimingChange(c, true, 500, 1)) << k.what;
        EXPECT_EQ(static_cast<TriggerNode*>(top)->TimingEnabled(), k.top) << k.what;
        EXPECT_EQ(p->TimingEnabled(), k.p) << k.what;
        EXPECT_EQ(static_cast<TriggerNode*>(sub)->TimingEnabled(), k.sub) << k.what;
        EXPECT_EQ(deep->TimingEnabled(), k.deep) << k.what;
    }
    // One phrase shown alone: the page's own save covers it.
    SelectionChanges::Context single{{p}, p};
    const int asks = ui.depthAsks;
    // A lone phrase that is also shown: Applied() stays 0, and no question is asked because
    // depthAsks does not move.
    EXPECT_TRUE(changes.TimingChange(single, true, 10, 0));
    EXPECT_EQ(changes.Applied(), 0);
    EXPECT_EQ(ui.depthAsks, asks);
}

TEST_F(SelectionApply, OwnEndingCharactersSetTheModeTheyBelongTo)
{
    TriggerNode* a = phrase(f, QStringLiteral("a"));
    TriggerNode* b = phrase(f, QStringLiteral("b"));
    // Two phrases are selected and a is shown.
    SelectionChanges::Context c{{a, b}, a};
    // Each row names the edit control, the typed text, the mode expected on that side and, for
    // mode 10, the characters the nodes keep.
    const struct {
        const char* control;
        const char* chars;
        int mode;
        QString kept; // the characters the nodes hold afterwards
    } cases[] = {
        {"RightEdit", "#;", 10, QStringLiteral("#;")},
        {"LeftEdit", "Space", 7, QString()},
        {"LeftEdit", "EnterTab", 10, QStringLiteral("\r\t")},
        {"LeftEdit", "", 0, QString()},
        {"RightEdit", ".", 8, QString()},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.control + std::string(" ") + k.chars);
        for (TriggerNode* d : {a, b}) {
            // Both sides are reset to mode 2 so every row starts alike.
            d->SetLeftAutoCharsMode(2);
            d->SetRightAutoCharsMode(2);
        }
        EXPECT_TRUE(changes.CustomCharsChange(c, QLatin1String(k.control), QLatin1String(k.chars)));
        EXPECT_EQ(changes.Applied(), 2);
        const bool left = QLatin1String(k.control) == QLatin1String("LeftEdit");
        for (TriggerNode* d : {a, b}) {
            // The left side is read through StoredLeftMode and the right through
            // RightAutoCharsMode. For example, "EnterTab" typed in LeftEdit gives mode 10 with the
            // characters "\r\t", while "Space" gives mode 7 and no kept characters.
            EXPECT_EQ(left ? d->StoredLeftMode() : d->RightAutoCharsMode(), k.mode);
            // Kept characters are compared only for mode 10, so rows with other modes list an
            // empty string.
            if (k.mode == 10) {
                EXPECT_EQ(left ? d->LeftChars() : d->RightChars(), k.kept);
            }
        }
    }
    // A control without ending characters still returns true but changes no node.
    EXPECT_TRUE(changes.CustomCharsChange(c, QStringLiteral("AbbrevEdit"), QStringLiteral("x")));
    EXPECT_EQ(changes.Applied(), 0) << "other controls carry no ending characters";
}

TEST_F(SelectionApply, ApplicationListsReplacedMergedOrOnlyTheChanges)
{
    TriggerNode* a = phrase(f, QStringLiteral("a"));
    TriggerNode* b = phrase(f, QStringLiteral("b"));
    // Two phrases are selected and a is shown. The edited text is the list as it stands on the
    // page.
    SelectionChanges::Context c{{a, b}, a};
    // The user edited a's list from "one|two" to "one|four": two removed, four added.
    const QString edited = QStringLiteral("one.exe|four.exe");
    const struct {
        const char* what;
        int action;
        bool yes;
        bool accepted;
        const char* a;
        const char* b;
    } cases[] = {
        {"cancelled", -1, true, false, "one.exe|two.exe", "two.exe|three.exe"},
        {"replace refused at the question", 0, false, false, "one.exe|two.exe", "two.exe|three.exe"},
        {"replace", 0, true, true, "one.exe|four.exe", "one.exe|four.exe"},
        {"merge", 1, true, true, "one.exe|two.exe|four.exe", "two.exe|three.exe|one.exe|four.exe"},
        {"only the changes", 2, true, true, "one.exe|four.exe", "three.exe|four.exe"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        // Lists, declined lists and the enabled flags are reset before each row.
        a->SetAllowedApps(QStringLiteral("one.exe|two.exe"));
        b->SetAllowedApps(QStringLiteral("two.exe|three.exe"));
        a->SetDeclinedApps(QString());
        b->SetDeclinedApps(QStringLiteral("x.exe"));
        for (TriggerNode* d : {a, b}) d->SetAppsEnabled(false);
        ui.appsAction = k.action;
        // The queued answer serves the extra question asked for replace. A No there leaves
        // everything unchanged, as a cancel does.
        ui.yes = {k.yes};
        EXPECT_EQ(changes.AppsChange(c, edited, QString(), true), k.accepted);
        EXPECT_EQ(a->AllowedApps(), QLatin1String(k.a));
        EXPECT_EQ(b->AllowedApps(), QLatin1String(k.b));
        EXPECT_EQ(b->DeclinedApps(), k.action == 0 && k.accepted ? QString() : QStringLiteral("x.exe"));
        // Apps are enabled on b only when the change was accepted.
        EXPECT_EQ(b->AppsEnabled(), k.accepted);
    }
    // No row selected a folder, so the contents choice was never offered.
    EXPECT_FALSE(ui.appsOffersContents) << "no folders selected";

    // One phrase alone: the page's own save covers it, nobody is asked.
    const int asks = ui.appsAsks;
    // A shown phrase selected alone reaches neither question, as appsAsks confirms.
    EXPECT_TRUE(changes.AppsChange({{a}, a}, edited, QString(), true));
    EXPECT_EQ(ui.appsAsks, asks);

    // One folder with contents: it and its phrases by default.
    ContainerNode* dir = folder(f, QStringLiteral("dir"));
    TriggerNode* inside = phrase(dir, QStringLiteral("in"));
    ui.appsAction = 1;
    // With action 1, both the folder and the phrase inside it end with exactly the edited list.
    EXPECT_TRUE(changes.AppsChange({{dir}, dir}, edited, QString(), true));
    EXPECT_EQ(inside->AllowedApps(), edited);
    EXPECT_EQ(static_cast<TriggerNode*>(dir)->AllowedApps(), edited);
}

} // namespace

// "Refine" on items without any autotext offers to generate them; Yes runs
// the generator, No or an item that has one leaves it.
TEST_F(SelectionApply, RefineOnItemsWithoutAutotextsOffersToGenerateThem)
{
    TriggerNode* a = phrase(f, QStringLiteral("a"));
    TriggerNode* b = phrase(f, QStringLiteral("b"));
    int generated = 0;
    // Counts the calls to the generator callback instead of generating anything.
    changes.generateAutotexts = [&] { ++generated; };
    // With the multiple confirmation off, the only AskYesNo question is the offer to generate.
    // depthAsks counts it and is reset for every row.
    changes.confirmMultiple = false;
    const SelectionChanges::Context c{{a, b}, a};
    struct Case {
        const char* what;
        const char* autotextOfB;
        int index;
        std::deque<bool> answers;
        int asked, generated;
    } cases[] = {
        {"yes", "", 11, {true}, 1, 1},
        {"no", "", 11, {false}, 1, 0},
        {"one has an autotext", "bb", 11, {true}, 0, 0},
        {"not Refine", "", 2, {true}, 0, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        b->SetAutotext(QString::fromUtf8(k.autotextOfB));
        ui.yes = k.answers;
        ui.depthAsks = 0;
        generated = 0;
        EXPECT_TRUE(changes.ComboBoxChange(c, QStringLiteral("RightEdit"), k.index));
        // The new mode reaches a whatever the answer to the offer.
        EXPECT_EQ(a->RightAutoCharsMode(), k.index);
        EXPECT_EQ(ui.depthAsks, k.asked);
        EXPECT_EQ(generated, k.generated);
    }
}
