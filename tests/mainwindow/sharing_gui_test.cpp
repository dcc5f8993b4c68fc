// Who may write the selected folders: the three quick commands and the
// permissions dialog, with the questions they ask and what they change.
#include "mainwindow/Texts.h"
#include "mainwindow/files/FolderSharing.h"
#include "mainwindow/files/PermissionsDialog.h"
#include "store/FileNode.h"
#include "store/ContainerNode.h"
#include "store/PhraseRoot.h"
#include "store/AccessLists.h"
#include "tests/store/model_fakes.h"
#include "tests/support/Screenshots.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Appends every question to asked in call order. ConfirmMultiple is logged as "multiple" and
// warnings get a "warn:" prefix. The answers are fixed per test through the three flags.
class AnsweringUI : public IPermissionsUI {
public:
    bool multipleAnswer = true, okCancelAnswer = true, yesNoAnswer = false;
    QStringList asked;
    bool ConfirmMultiple(bool&) override
    {
        asked << QStringLiteral("multiple");
        return multipleAnswer;
    }
    bool ConfirmOkCancel(const QString& text) override
    {
        asked << text;
        return okCancelAnswer;
    }
    bool AskYesNo(const QString& text) override
    {
        asked << text;
        return yesNoAnswer;
    }
    void Warn(const QString& text) override { asked << QStringLiteral("warn:") + text; }
};

// ann (groups staff,dev) edits a file with boss's folders A (holding A1,
// whose rights each case sets) and B, and a phrase p. A fresh folder may be
// written by everyone ("*").
struct Tree {
    FakeServices services;
    std::unique_ptr<PhraseRoot> main =
        std::make_unique<PhraseRoot>(QStringLiteral("ann"), QStringLiteral("staff,dev"), QString());
    ContainerNode* file = nullptr;
    ContainerNode *A = nullptr, *A1 = nullptr, *B = nullptr;
    DataNode* p = nullptr;
    Tree()
    {
        // Builds, under file f, folder A containing A1, then folder B, then phrase p.
        file = static_cast<ContainerNode*>(main->Add(NodeType::File, QStringLiteral("f"), QString(), false));
        A = folder(file, "A");
        A1 = folder(A, "A1");
        B = folder(file, "B");
        p = file->Add(NodeType::Phrase, QStringLiteral("p"), QString(), false);
    }
    static ContainerNode* folder(ContainerNode* in, const char* name)
    {
        return static_cast<ContainerNode*>(
            in->Add(NodeType::Folder, QString::fromUtf8(name), QStringLiteral("boss"), false));
    }
    // 'A', '1' and 'B' map to their folders. Any other character, such as 'p', gives the phrase.
    DataNode* byName(char c)
    {
        switch (c) {
        case 'A': return A;
        case '1': return A1;
        case 'B': return B;
        default: return p;
        }
    }
};

enum class Cmd { All, Group, Me };

struct ShareCase {
    const char* name;
    Cmd cmd;
    // Each character picks one node through Tree::byName.
    const char* selected; // A, 1 (A1), B, p
    const char* a1Start;  // write users of A1 before
    // The scripted answers of AnsweringUI.
    bool multipleAnswer, okCancelAnswer, yesNoAnswer;
    bool result;
    // The questions expected, in order: "multiple" for a selection of more than one node,
    // otherwise message texts.
    QStringList asked;
    // Write users (or write groups for Group) afterwards of A, A1, B.
    const char* a;
    const char* a1;
    const char* b;
};

// Lets the table give expected message texts by their MwText numbers.
QString id(int n) { return MwText(n); }

} // namespace

TEST(Sharing, QuickCommands)
{
    const QString multiple = QStringLiteral("multiple");
    const ShareCase cases[] = {
        {"all on two folders on two levels", Cmd::All, "AB", "bob,ann", true, true, false, true,
         {multiple, id(2657)}, "*", "*", "*"},
        {"all, multiple selection cancelled", Cmd::All, "AB", "bob,ann", false, true, true, false, {multiple}, "*",
         "bob,ann", "*"},
        {"me on two levels, Yes reaches the folders below", Cmd::Me, "AB", "bob,ann", true, true, true, true,
         {multiple, id(2657)}, "ann", "ann", "ann"},
        {"me on one folder whose sub-folder has other rights of its own asks first, OK replaces them", Cmd::Me, "A",
         "bob,ann", true, true, false, true, {id(2658)}, "ann", "ann", "*"},
        {"me, Cancel changes nothing", Cmd::Me, "A", "bob,ann", true, false, true, false, {id(2658)}, "*", "bob,ann",
         "*"},
        {"me on one folder whose sub-folder has the same rights already: nothing to replace, unasked", Cmd::Me, "A",
         "ann", true, false, false, true, {}, "ann", "ann", "*"},
        {"me on one folder whose sub-folder has no rights of its own: it follows, unasked", Cmd::Me, "A", "*", true,
         false, false, true, {}, "ann", "ann", "*"},
        {"group on a leaf folder", Cmd::Group, "B", "bob,ann", true, true, true, true, {}, "", "", "staff,dev"},
        {"a phrase alone is no folder", Cmd::Me, "p", "bob,ann", true, true, true, true, {}, "*", "bob,ann", "*"},
        {"a folder and a phrase: only the folder", Cmd::Me, "Bp", "bob,ann", true, true, true, true, {multiple}, "*",
         "bob,ann", "ann"},
    };
    for (const ShareCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh tree for every row keeps one row's changes out of the next.
        Tree t;
        // The last argument sets A1's write users to the row's starting list. ruOK must come back
        // before the row is run.
        ASSERT_EQ(t.A1->SetPermissions("ann", "", "", "", "", "", "", "", QString::fromUtf8(c.a1Start)), ruOK);
        AnsweringUI ui;
        ui.multipleAnswer = c.multipleAnswer;
        ui.okCancelAnswer = c.okCancelAnswer;
        ui.yesNoAnswer = c.yesNoAnswer;
        QList<DataNode*> sel;
        for (const char* s = c.selected; *s; ++s) sel << t.byName(*s);
        FolderSharing sharing(&ui);
        bool r = false;
        switch (c.cmd) {
        // Each command receives the selection and treats its first node as the shown one.
        case Cmd::All: r = sharing.ShareWithAll(sel, sel.first()); break;
        case Cmd::Group: r = sharing.ShareWithGroup(sel, sel.first()); break;
        case Cmd::Me: r = sharing.ShareWithMe(sel, sel.first()); break;
        }
        EXPECT_EQ(r, c.result);
        EXPECT_EQ(ui.asked, c.asked);
        // Reads write groups for the group command and write users otherwise.
        auto field = [&](ContainerNode* f) {
            return (c.cmd == Cmd::Group ? f->Permissions()->WriteGroups() : f->Permissions()->WriteUsers())
                .toStdString();
        };
        EXPECT_EQ(field(t.A), c.a);
        // In group rows, A1's write groups are expected to stay empty whatever a1 says.
        EXPECT_EQ(field(t.A1), c.cmd == Cmd::Group ? "" : c.a1);
        EXPECT_EQ(field(t.B), c.b);
    }
}

TEST(Sharing, OnlyAYesGivesReadRestrictionsToTheFoldersBelow)
{
    // Folders without rights of their own, or granting no more than the new
    // rights, follow them anyway; a folder everyone may read takes a reading
    // restriction only on Yes.
    for (const bool yes : {false, true}) {
        Tree t;
        // A2 is added under A without rights of its own. A1 gets read users "*" and write users
        // "ann".
        auto* a2 = static_cast<ContainerNode*>(
            t.A->Add(NodeType::Folder, QStringLiteral("A2"), QStringLiteral("boss"), false));
        ASSERT_EQ(t.A1->SetPermissions("ann", "", "", "", "", "", "", "*", "ann"), ruOK);
        AnsweringUI ui;
        ui.yesNoAnswer = yes;
        FolderSharing sharing(&ui);
        PermissionLists l;
        l.readUsers = l.writeUsers = QStringLiteral("ann");
        EXPECT_TRUE(sharing.PermsChange({t.A, t.B}, t.A, l, true));
        // Both answers lead to the same two questions. Only the answer to the second one decides
        // what A1 gets.
        EXPECT_EQ(ui.asked, (QStringList{QStringLiteral("multiple"), MwText(2657)}));
        EXPECT_EQ(t.A->Permissions()->ReadUsers(), QStringLiteral("ann"));
        EXPECT_EQ(t.B->Permissions()->ReadUsers(), QStringLiteral("ann"));
        EXPECT_EQ(a2->Permissions()->ReadUsers(), QStringLiteral("ann"));
        // A2 takes the new read list either way, while A1 trades "*" for "ann" only on Yes.
        EXPECT_EQ(t.A1->Permissions()->ReadUsers(), yes ? QStringLiteral("ann") : QStringLiteral("*"));
    }
}

TEST(Sharing, RefusedListsAreReportedAndFoldersTheUserMayNotChangeSkipped)
{
    Tree t;
    AnsweringUI ui;
    FolderSharing sharing(&ui);
    // Giving the write right to bob alone would take it from ann: refused.
    PermissionLists onlyBob;
    onlyBob.writeUsers = QStringLiteral("bob");
    // The call returns true even though nothing is applied. The refusal shows up in the Refused()
    // count and one warning.
    EXPECT_TRUE(sharing.PermsChange({t.B}, t.B, onlyBob, false));
    EXPECT_EQ(sharing.Applied(), 0);
    EXPECT_EQ(sharing.Refused(), 1);
    ASSERT_EQ(ui.asked.size(), 1);
    EXPECT_TRUE(ui.asked.first().startsWith(QStringLiteral("warn:")));
    // The warning text is expected to contain the character '1'.
    EXPECT_TRUE(ui.asked.first().contains(QLatin1Char('1')));
    EXPECT_EQ(t.B->Permissions()->WriteUsers(), QStringLiteral("*"));

    // A folder bob may not write is passed over silently; the other one changes.
    ASSERT_EQ(t.A->SetPermissions("ann", "", "", "", "", "", "", "", "ann"), ruOK);
    // With A writable only by ann and the user now bob, A is skipped. B is already "*", so
    // Applied() still counts it as one change, and no warning is given.
    t.main->SetUserName(QStringLiteral("bob"));
    ui.asked.clear();
    EXPECT_TRUE(sharing.ShareWithAll({t.A, t.B}, t.A));
    EXPECT_EQ(sharing.Applied(), 1);
    EXPECT_EQ(t.A->Permissions()->WriteUsers(), QStringLiteral("ann"));
    EXPECT_EQ(t.B->Permissions()->WriteUsers(), QStringLiteral("*"));
    EXPECT_FALSE(ui.asked.join(QString()).contains(QStringLiteral("warn:")));
}

TEST(Sharing, DialogShowsTheRightsSaysTheyAreAdvisoryAndApplies)
{
    Tree t;
    ASSERT_EQ(t.B->SetPermissions("ann", "", "", "staff", "", "", "", "", "ann"), ruOK);
    {
        PermissionsDialog dlg;
        // Load fills the owner label and the list edits from B's stored rights.
        dlg.Load(t.B);
        EXPECT_EQ(dlg.findChild<QLabel*>(QStringLiteral("OwnerDataLbl"))->text(), t.B->Permissions()->Owner());
        EXPECT_EQ(dlg.findChild<QLineEdit*>(QStringLiteral("ReadGroupsEdit"))->text(), QStringLiteral("staff"));
        EXPECT_EQ(dlg.findChild<QLineEdit*>(QStringLiteral("WriteUsersEdit"))->text(), QStringLiteral("ann"));
        const QString note = dlg.findChild<QLabel*>(QStringLiteral("AdvisoryLbl"))->text();
        EXPECT_TRUE(note.contains(QStringLiteral("advisory")));
        EXPECT_TRUE(note.contains(QStringLiteral("file-system rights")));
        // Typed lists lose blanks around entries and empty entries.
        dlg.findChild<QLineEdit*>(QStringLiteral("WriteUsersEdit"))->setText(QStringLiteral(" ann , ,bob "));
        EXPECT_EQ(dlg.Lists().writeUsers, QStringLiteral("ann,bob"));
        // For a look at the form.
        if (!testsupport::screenshotDir().isEmpty()) {
            dlg.show();
            testsupport::screenshot(&dlg, QStringLiteral("permissions-%1x").arg(dlg.devicePixelRatioF()));
        }
    }
    // OK gives the typed rights to the folder.
    AnsweringUI ui;
    FolderSharing sharing(&ui);
    // The zero-delay timer runs inside the modal loop that EditFolderPermissions starts, finds the
    // active dialog, types a list and presses OK. A failing ASSERT there returns only from the
    // lambda.
    QTimer::singleShot(0, [] {
        auto* dlg = qobject_cast<PermissionsDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        dlg->findChild<QLineEdit*>(QStringLiteral("WriteUsersEdit"))->setText(QStringLiteral("ann,bob"));
        dlg->findChild<QPushButton*>(QStringLiteral("OKBtn"))->click();
    });
    // The dialog opens without a parent for the one selected folder. OK applies the typed list
    // through the sharing object.
    EXPECT_TRUE(EditFolderPermissions(nullptr, sharing, {t.B}, t.B));
    EXPECT_EQ(t.B->Permissions()->WriteUsers(), QStringLiteral("ann,bob"));

    // A folder the user may not change is shown without an OK.
    t.main->SetUserName(QStringLiteral("eve"));
    PermissionsDialog ro;
    ro.Load(t.B);
    EXPECT_FALSE(ro.findChild<QPushButton*>(QStringLiteral("OKBtn"))->isEnabled());
    EXPECT_TRUE(ro.findChild<QLineEdit*>(QStringLiteral("WriteUsersEdit"))->isReadOnly());
}
