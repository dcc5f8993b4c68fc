// The main phrase file: lookup lists of autotexts, hotkeys and regular
// expressions, bulk changes, permissions seen through the current user,
// tree entries, popup menus, special files and duplicate locations.
#include "model_fakes.h"

#include "store/NodeUtils.h"
#include "store/FileStorage.h"
#include "store/PhraseRoot.h"
#include "store/XMLConfigFile.h"
#include "store/Phrase.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Each test gets fresh services, a mirror observing a new root, a temporary folder as the phrase
// folder, and one phrase file; log collects what OnLog reports.
class ModelMain : public ::testing::Test {
protected:
    FakeServices services;
    TreeMirror tree;
    QTemporaryDir dir;
    std::unique_ptr<PhraseRoot> main;
    PhraseFile* file = nullptr;
    QStringList log;

    void SetUp() override
    {
        main = std::make_unique<PhraseRoot>(QStringLiteral("ann"), QString(), QString());
        // The mirror's root must be the store root before it starts observing, or the first
        // notifications would name an unknown parent.
        tree.root.data = main.get();
        main->AddObserver(&tree);
        main->PhraseFolder = dir.path();
        main->OnLog = [this](const QString& m, int) { log << m; };
        file = static_cast<PhraseFile*>(main->Add(NodeType::File, QStringLiteral("f"), QString(), false));
    }
    void TearDown() override
    {
        // Nothing here is meant to reach the disk.
        for (FileNode* f : main->Files()) f->SetModified(false);
        main->SetModified(false);
        main.reset();
        // Read after main is reset, so any notifications sent while the root is destroyed are
        // checked too.
        EXPECT_EQ(tree.faults, QStringList());
    }
    // Inserts after the current last child, so repeated calls keep creation order, and sets the
    // autotext only when one is given.
    Phrase* phrase(ContainerNode* in, const QString& desc, const QString& autotext = QString())
    {
        auto* p = static_cast<Phrase*>(in->InsertNew(in->LastChild(), NodeType::Phrase, desc, QString(), false));
        if (!autotext.isEmpty()) p->SetAutotext(autotext);
        return p;
    }
    // Passes the current user name where the phrase helper passes an empty string.
    Folder* folder(ContainerNode* in, const QString& desc)
    {
        return static_cast<Folder*>(
            in->InsertNew(in->LastChild(), NodeType::Folder, desc, main->UserName(), false));
    }
    // Collects every item whose autotext matches v; the tests below show that matching ignores
    // case.
    QList<TriggerNode*> find(const QString& v)
    {
        QList<TriggerNode*> r;
        main->FindAutotext(v, &r, true);
        return r;
    }
};

} // namespace

TEST_F(ModelMain, RegisterAutotextSplitsAndSkipsDuplicates)
{
    Phrase* p = phrase(file, QStringLiteral("p"));
    struct Case {
        const char* text;
        bool result;
        int entries;
    };
    // "mfg|MFG|mfg||x" is expected to add three entries (mfg, MFG and x), skipping the repeated
    // piece and the empty one. An empty list or a lone separator registers nothing and returns
    // false. Unregistering the same text must restore the earlier count.
    const Case cases[] = {{"mfg|MFG|mfg||x", true, 3}, {"", false, 0}, {"|", false, 0}};
    for (const Case& c : cases) {
        const int before = main->AutotextCount();
        EXPECT_EQ(main->RegisterAutotext(QString::fromLatin1(c.text), p), c.result) << c.text;
        EXPECT_EQ(main->AutotextCount() - before, c.entries) << c.text;
        main->UnRegisterAutotext(QString::fromLatin1(c.text), p);
        EXPECT_EQ(main->AutotextCount(), before) << c.text;
    }
}

TEST_F(ModelMain, FindAndListAutotexts)
{
    Phrase* a = phrase(file, QStringLiteral("a"), QStringLiteral("sig"));
    Phrase* b = phrase(file, QStringLiteral("b"), QStringLiteral("Sig|x"));
    // Both items match "SIG" without regard to case, so Find may return either one. The full list
    // holds three entries: sig, Sig and x.
    EXPECT_EQ(find(QStringLiteral("SIG")).size(), 2);
    TriggerNode* one = main->Find(QStringLiteral("SIG"));
    EXPECT_TRUE(one == a || one == b);
    QStringList all;
    main->GetAutotextList(&all);
    EXPECT_EQ(all.size(), 3) << all.join(QLatin1Char(',')).toStdString();

    // With this right auto-chars mode on b, the filtered list is expected to leave out b's
    // entries.
    b->SetRightAutoCharsMode(11);
    QStringList filtered;
    main->GetAutotextListFiltered(&filtered);
    EXPECT_EQ(filtered, QStringList{QStringLiteral("sig")});

    // Changing or deleting an item takes its entries out.
    b->SetAutotext(QStringLiteral("y"));
    EXPECT_EQ(find(QStringLiteral("x")).size(), 0);
    EXPECT_EQ(find(QStringLiteral("y")).size(), 1);
    file->DeleteChild(b);
    EXPECT_EQ(find(QStringLiteral("y")).size(), 0);
    EXPECT_EQ(find(QStringLiteral("sig")), QList<TriggerNode*>{a});
}

// A list set again and again within one bulk change, each time one entry
// longer (as the kept phrase of many copies): the lookup list holds what
// lives, not every list ever set, and finds each entry once afterwards.
TEST_F(ModelMain, AListSetAgainInABulkChangeHoldsOnlyItsLiveEntries)
{
    Phrase* p = phrase(file, QStringLiteral("p"), QStringLiteral("a0"));
    Phrase* q = phrase(file, QStringLiteral("q"), QStringLiteral("other"));
    main->BeginUpdate();
    QString list = QStringLiteral("a0");
    int most = 0;
    for (int i = 1; i < 300; ++i) {
        list += QStringLiteral("|a%1").arg(i);
        p->SetAutotext(list);
        // After step i the live entries are p's i + 1 pieces plus q's one, which is i + 2. most
        // keeps the largest surplus seen beyond that.
        most = std::max(most, main->AutotextCount() - (i + 2));
    }
    // Beyond the live ones, at most the entry of the list before the change.
    EXPECT_LE(most, 1);
    // A lookup in the middle sorts; what follows still finds.
    EXPECT_EQ(find(QStringLiteral("a150")), QList<TriggerNode*>{p});
    // The final list holds a0 to a299 (300 pieces) plus b, and a7 is a repeat. That gives 301
    // entries, and q's entry brings the total to 302.
    p->SetAutotext(list + QStringLiteral("|b|a7"));
    main->EndUpdate();
    EXPECT_EQ(main->AutotextCount(), 302);
    for (const char* key : {"a0", "a7", "a299", "b"})
        EXPECT_EQ(find(QString::fromLatin1(key)), QList<TriggerNode*>{p}) << key;
    EXPECT_EQ(find(QStringLiteral("other")), QList<TriggerNode*>{q});
}

TEST_F(ModelMain, BulkChangesSortOnceAndStillFind)
{
    Phrase* p = phrase(file, QStringLiteral("p"));
    Phrase* q = phrase(file, QStringLiteral("q"));
    // Updates nest: Updating stays true until the second EndUpdate. The mirror's counter is
    // expected to end at zero.
    main->BeginUpdate();
    main->BeginUpdate();
    EXPECT_TRUE(main->RegisterAutotext(QStringLiteral("b"), p));
    EXPECT_TRUE(main->RegisterAutotext(QStringLiteral("a"), q));
    // Lookups inside the bulk change find entries not sorted yet.
    EXPECT_EQ(find(QStringLiteral("a")), QList<TriggerNode*>{q});
    EXPECT_TRUE(main->RegisterAutotext(QStringLiteral("0"), q));
    main->UnRegisterAutotext(QStringLiteral("b"), p);
    EXPECT_EQ(find(QStringLiteral("b")).size(), 0);
    EXPECT_EQ(find(QStringLiteral("0")), QList<TriggerNode*>{q});
    main->EndUpdate();
    EXPECT_TRUE(main->Updating());
    main->EndUpdate();
    EXPECT_FALSE(main->Updating());
    QStringList all;
    main->GetAutotextList(&all);
    // After the bulk change the list comes out sorted, with "0" before "a", and the removed "b" is
    // gone.
    EXPECT_EQ(all, (QStringList{"0", "a"}));
    EXPECT_EQ(tree.updates, 0);
}

TEST_F(ModelMain, AutotextsChangedAndRemovedInTurnDuringABulkChange)
{
    // Batch tools change and delete items in turn inside one bulk change;
    // removals from the unsorted list are found when it is swept.
    Phrase* p = phrase(file, QStringLiteral("p"), QStringLiteral("a|b"));
    Phrase* q = phrase(file, QStringLiteral("q"), QStringLiteral("c"));
    Phrase* r = phrase(file, QStringLiteral("r"), QStringLiteral("A"));
    main->BeginUpdate();
    p->SetAutotext(QStringLiteral("a|x"));
    q->SetAutotext(QStringLiteral("a"));
    p->SetAutotext(QStringLiteral("x"));
    // At this point p holds "x", q holds "a" and r holds "A".
    EXPECT_EQ(find(QStringLiteral("a")).size(), 2); // q, and r without regard to case
    file->DeleteChild(q);
    r->SetAutotext(QStringLiteral("a|A2"));
    file->DeleteChild(r);
    // q and r are deleted, and p has changed to "x", so only one entry may remain after the sweep.
    main->EndUpdate();
    QStringList all;
    main->GetAutotextList(&all);
    EXPECT_EQ(all, QStringList{"x"});
    EXPECT_EQ(find(QStringLiteral("x")), QList<TriggerNode*>{p});
}

TEST_F(ModelMain, RegularExpressions)
{
    Phrase* p = phrase(file, QStringLiteral("p"));
    Phrase* q = phrase(file, QStringLiteral("q"));
    // The left auto-chars mode is set before the expression is assigned.
    p->SetLeftAutoCharsMode(12);
    p->SetRegEx(QStringLiteral("a\rb"));
    EXPECT_TRUE(p->RegExRegistered);
    EXPECT_EQ(main->RegExCount(), 1);
    QList<StringData> hits;
    // The input contains CR LF while the expression contains a lone CR, and one hit is still
    // expected.
    main->FindRegExValue(QStringLiteral("xa\r\nby"), &hits, true);
    ASSERT_EQ(hits.size(), 1) << "CR LF reaches the expressions as CR";
    EXPECT_EQ(hits.at(0).Data, p);
    main->FindRegExValue(QStringLiteral("xa\nb"), &hits, true);
    EXPECT_EQ(hits.size(), 1);

    // Removal inside a bulk change with unsorted entries scans by item.
    main->BeginUpdate();
    EXPECT_TRUE(main->RegisterRegExp(QStringLiteral("zz"), q));
    main->UnRegisterRegExp(QStringLiteral("a\rb"), p);
    main->EndUpdate();
    // "zz" was added and "a\rb" removed, which leaves one expression. An empty expression is
    // refused.
    EXPECT_EQ(main->RegExCount(), 1);
    EXPECT_FALSE(main->RegisterRegExp(QString(), q));
}

TEST_F(ModelMain, HotkeysGoToTheRegistryWhileTheirFolderIsActive)
{
    Folder* f = folder(file, QStringLiteral("f"));
    Folder* g = folder(f, QStringLiteral("g"));
    Phrase* p = phrase(g, QStringLiteral("p"), QStringLiteral("pp"));
    // Setting the hotkey puts one pair into the fake registry, and a registration with key 0
    // returns false.
    p->SetHotkey(0x441);
    EXPECT_EQ(services.hotkeys.live.size(), 1);
    EXPECT_FALSE(main->RegisterHotkey(0, p));

    // Deactivating the outer folder also deactivates its sub-folder and takes the phrase's hotkey
    // and autotext out. Reactivating restores both.
    f->SetActive(false);
    EXPECT_FALSE(g->Active()) << "sub-folders follow";
    EXPECT_TRUE(services.hotkeys.live.isEmpty());
    EXPECT_TRUE(find(QStringLiteral("pp")).isEmpty());
    f->SetActive(true);
    EXPECT_TRUE(g->Active());
    EXPECT_EQ(services.hotkeys.live.size(), 1);
    EXPECT_EQ(find(QStringLiteral("pp")).size(), 1);

    // Deleting the folder must unregister everything beneath it.
    file->DeleteChild(f);
    EXPECT_TRUE(services.hotkeys.live.isEmpty());
    EXPECT_EQ(main->AutotextCount(), 0);
}

TEST_F(ModelMain, PermissionsThroughTheCurrentUser)
{
    Folder* f = folder(file, QStringLiteral("private"));
    Phrase* p = phrase(f, QStringLiteral("p"), QStringLiteral("secret"));
    ASSERT_NE(p->TreeNode(), nullptr);
    // Only the owner "ann" may write and read.
    EXPECT_EQ(f->SetPermissions("ann", "", "", "", "", "", "", "", ""), ruOK);
    EXPECT_TRUE(p->CheckCanChange(false, false));
    // With bob as the user, p can be neither changed nor read. After the visibility update the
    // folder and the phrase lose their tree entries, and no menu item is generated.
    main->SetUserName(QStringLiteral("bob"));
    EXPECT_FALSE(p->CheckCanChange(false, false)) << "owner-only folder, user without groups";
    EXPECT_FALSE(p->CheckCanRead());
    f->UpdateReadVisibility();
    EXPECT_EQ(f->TreeNode(), nullptr);
    EXPECT_EQ(p->TreeNode(), nullptr);
    EXPECT_EQ(p->GenMenuItem(), nullptr);
    // A separator is always offered.
    DataNode* sep = f->Add(NodeType::Separator, QString(), QString(), false);
    std::unique_ptr<store::IPopupItem> sepItem(sep->GenMenuItem());
    EXPECT_NE(sepItem, nullptr);

    main->SetUserName(QStringLiteral("ann"));
    f->UpdateReadVisibility();
    EXPECT_NE(p->TreeNode(), nullptr);
    // Changing a sub-folder's rights is checked against the ancestors with
    // the lists in their declared order: read users beyond the parent's
    // readers are refused.
    Folder* sub = folder(f, QStringLiteral("sub"));
    // The read list names a user beyond the parent's readers, so the change is expected to be
    // refused and the read users to stay empty.
    EXPECT_EQ(sub->SetPermissions("ann", "", "", "", "", "", "", "eve", "ann"), ruBadRU);
    EXPECT_EQ(sub->Permissions()->ReadUsers(), QString());
    EXPECT_EQ(f->SetOwner(QStringLiteral("bob")), false) << "only the root user changes owners";
}

TEST_F(ModelMain, LoadingDoesNotGiveAnOwner)
{
    // The loader adds folders with Add.
    auto* f = static_cast<Folder*>(file->Add(NodeType::Folder, QStringLiteral("f"), QString(), false));
    // Clears the owner so the test sees only what the tags set.
    f->Permissions()->SetOwner(QString());
    f->OnDataTag(QStringLiteral("writeusers"), QStringLiteral("Ym9i")); // "bob"
    // The closing permissions tag must not fill in an owner, and the encoded write list must be
    // read in decoded form.
    f->OnDataTag(QStringLiteral("permissions"), QString());
    EXPECT_EQ(f->Permissions()->Owner(), QString());
    EXPECT_EQ(f->Permissions()->WriteUsers(), QStringLiteral("bob"));
    EXPECT_FALSE(file->Loading());
    EXPECT_FALSE(f->CheckCanChange(false, false)) << "ann is neither owner nor listed";
}

TEST_F(ModelMain, TreeEntriesFollowTheNodes)
{
    Folder* f = folder(file, QStringLiteral("f"));
    Phrase* a = phrase(f, QStringLiteral("a"));
    Phrase* c = phrase(f, QStringLiteral("c"));
    // b is inserted after a, so the mirror must list a, b, c.
    auto* b = static_cast<Phrase*>(f->InsertNew(a, NodeType::Phrase, QStringLiteral("b"), QString(), false));
    auto* fn = tree.find(f->TreeNode());
    ASSERT_NE(fn, nullptr);
    ASSERT_EQ(fn->children.size(), 3u);
    EXPECT_EQ(fn->children[0]->data, a);
    EXPECT_EQ(fn->children[1]->data, b);
    EXPECT_EQ(fn->children[2]->data, c);
    // With these arguments the folder is expected to start with c.
    f->Sort(1, false, 0, 0);
    EXPECT_EQ(tree.find(f->TreeNode())->children[0]->data, c);
    QList<DataNode*> deleted;
    // Deleting the folder must report the nested b through OnDeleteNode and leave the file with no
    // rows in the mirror.
    main->OnDeleteNode = [&deleted](DataNode* d) { deleted << d; };
    file->DeleteChild(f);
    EXPECT_TRUE(deleted.contains(b));
    EXPECT_EQ(tree.find(file->TreeNode())->children.size(), 0u);
    // Cleared so the callback cannot reach the local list after the test.
    main->OnDeleteNode = {};
}

TEST_F(ModelMain, PopupMenuOfAFolder)
{
    Folder* f = folder(file, QStringLiteral("f"));
    Phrase* p = phrase(f, QStringLiteral("p"), QStringLiteral("ab|cd"));
    p->SetHotkey(0);
    Phrase* only = phrase(f, QStringLiteral("only in b"));
    only->SetAllowedApps(QStringLiteral("b.exe"));
    Folder* hidden = folder(f, QStringLiteral("hidden"));
    hidden->SetShowInPopup(false);
    FakePopupItem root;
    // Only p is expected: the item limited to b.exe is left out for a.exe, and the hidden folder
    // is not shown. Column 1 shows p's first autotext in brackets.
    f->NewFolderMenu(&root, QStringLiteral("a.exe"), QStringLiteral("title"), true);
    ASSERT_EQ(root.childCount(), 1);
    EXPECT_EQ(root.children[0]->caption(0), QStringLiteral("p"));
    EXPECT_EQ(root.children[0]->caption(1), QStringLiteral("[ab]"));
    EXPECT_TRUE(root.hasStaticItem()) << "insert entry";
    DataNode* clicked = nullptr;
    main->OnPopupItemClick = [&clicked](store::IPopupItem*, DataNode* d) { clicked = d; };
    // The item's click handler must reach OnPopupItemClick with the phrase the item was made for.
    root.children[0]->init.onClick(root.children[0].get());
    EXPECT_EQ(clicked, p);
}

// Switching a special file off deletes its file: what it held (copied
// texts, last sentences) does not stay behind. The program switches it off
// when its node is deleted from the tree.
TEST_F(ModelMain, SpecialFilesSwitchedOffLoseTheirFiles)
{
    const QString path = dir.filePath(QStringLiteral("clipboard.wqx"));
    int createdType = -1;
    main->OnExtendedCreate = [&createdType](ExtendedType t, SpecialPhraseFile*) { createdType = t; };
    // Switching the cache on creates its special file with type 0 at the front of the root, and
    // MainFile still returns the ordinary file. Accepting a change writes the file, and switching
    // the cache off removes it.
    main->SetClipboardCacheActive(true);
    ASSERT_NE(main->ClipboardCache(), nullptr);
    EXPECT_EQ(createdType, 0);
    EXPECT_EQ(main->FirstChild(), main->ClipboardCache()) << "created at the front";
    EXPECT_EQ(main->MainFile(), file) << "special files are skipped";
    main->ClipboardCache()->Add(NodeType::Phrase, QStringLiteral("copied secret"), QString(), true);
    ASSERT_TRUE(main->ClipboardCache()->AcceptChanges(false, false));
    ASSERT_TRUE(QFile::exists(path));
    main->SetClipboardCacheActive(false);
    EXPECT_EQ(main->ClipboardCache(), nullptr);
    EXPECT_FALSE(QFile::exists(path));

    // Deleted as a node (the window switches it off when told), with
    // changes not saved yet: nothing is written back afterwards.
    main->OnExtendedDeleted = [this](ExtendedType t, SpecialPhraseFile*) { main->SetSpecialFileActive(t, false); };
    main->SetClipboardCacheActive(true);
    main->ClipboardCache()->Add(NodeType::Phrase, QStringLiteral("copied again"), QString(), true);
    main->ClipboardCache()->SetModified(true);
    // The unsaved change must not be written: deleting the node calls OnExtendedDeleted, which
    // switches the cache off, and the file stays absent.
    main->ClipboardCache()->Delete(false);
    EXPECT_FALSE(main->ClipboardCacheActive());
    EXPECT_FALSE(QFile::exists(path));
    main->OnExtendedDeleted = {};
}

TEST_F(ModelMain, DuplicateLocationsCompareCanonicalPaths)
{
    QDir(dir.path()).mkpath(QStringLiteral("x/y"));
    auto* other = static_cast<PhraseFile*>(main->Add(NodeType::File, QStringLiteral("o"), QString(), false));
    file->SetLocationText(0, dir.filePath(QStringLiteral("x/a.wqx")));
    other->SetLocationText(0, dir.filePath(QStringLiteral("x/y/a.wqx")));
    const QString sameAsFile = dir.filePath(QStringLiteral("x/y/../a.wqx"));
    // x/y/../a.wqx resolves to the location of file, so it is refused for other, but accepted for
    // file itself and for a different location type. An unused name is accepted.
    EXPECT_FALSE(main->CheckDuplicatePath(sameAsFile, 0, other));
    EXPECT_TRUE(main->CheckDuplicatePath(sameAsFile, 0, file)) << "the file itself";
    EXPECT_TRUE(main->CheckDuplicatePath(sameAsFile, 2, other)) << "other location type";
    EXPECT_TRUE(main->CheckDuplicatePath(dir.filePath(QStringLiteral("x/b.wqx")), 0, other));
    // The same file name in another folder is expected to return false.
    EXPECT_FALSE(main->CheckDuplicateFileName(dir.filePath(QStringLiteral("z/a.wqx")), 0, nullptr));
    EXPECT_FALSE(main->CheckDuplicatePath(QString(), 9, nullptr));
}

TEST_F(ModelMain, FileAggregates)
{
    // One ordinary file is writable, and a modified flag shows in the aggregate. A root without
    // files counts as all read-only and all blocked, allows no writing, and has no main file.
    EXPECT_FALSE(main->AllFilesReadOnly());
    EXPECT_TRUE(main->WriteAllowed());
    file->SetModified(true);
    EXPECT_TRUE(main->AnyFileModified());
    file->SetModified(false);
    PhraseRoot empty(QStringLiteral("ann"), QString(), QString());
    EXPECT_TRUE(empty.AllFilesReadOnly());
    EXPECT_TRUE(empty.AllFilesBlocked());
    EXPECT_FALSE(empty.WriteAllowed());
    EXPECT_EQ(empty.MainFile(), nullptr);
}

TEST_F(ModelMain, VariableAtItsLimitWraps)
{
    auto* v = static_cast<Variable*>(file->InsertNew(nullptr, NodeType::Variable, QStringLiteral("v"), QString(), false));
    // The text still shows the maximum, while the value reads back as the minimum int, and a log
    // message containing "wrapped" is expected.
    v->SetValue(2147483647);
    EXPECT_EQ(v->AsText(), QStringLiteral("2147483647"));
    EXPECT_EQ(v->Value(), -2147483647 - 1);
    EXPECT_FALSE(log.filter(QStringLiteral("wrapped")).isEmpty());
}

TEST(ModelMainLoad, EmptyTextGivesTheDefaultFileAndKeepsSpecialFiles)
{
    FakeServices services;
    QTemporaryDir dir;
    const QString special = dir.filePath(QStringLiteral("lasttext.wqx"));
    QFile f(special);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("old sentences");
    f.close();
    PhraseRoot main(QStringLiteral("ann"), QString(), QString());
    main.PhraseFolder = dir.path();
    int ended = 0;
    main.OnEndLoad = [&ended](FileNode*) { ++ended; };
    // Loading empty text must leave one file at phrases.wqx in the phrase folder, with loading and
    // updating over and OnEndLoad called at least once.
    main.LoadFromXML(QString());
    EXPECT_EQ(main.FilesCount(), 1);
    EXPECT_FALSE(main.Loading());
    EXPECT_FALSE(main.Updating());
    EXPECT_GE(ended, 1);
    EXPECT_FALSE(QFile::exists(special)) << "no phrase file: the special files are switched off";
    ASSERT_NE(main.MainFile(), nullptr);
    EXPECT_EQ(main.MainFile()->LocalLocation(), dir.filePath(QStringLiteral("phrases.wqx")));
    // Cleared so that destroying the root writes nothing.
    for (FileNode* file : main.Files()) file->SetModified(false);
    main.SetModified(false);
    main.OnEndLoad = {};
}

TEST(ModelMainLoad, PhraseFileHeader)
{
    QTemporaryDir dir;
    const QString notZip = dir.filePath(QStringLiteral("plain.wqx"));
    QFile f(notZip);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("<xml>");
    f.close();
    // A plain text file and a missing file both give an empty header.
    EXPECT_TRUE(ReadPhraseFileHeader(notZip).isEmpty());
    EXPECT_TRUE(ReadPhraseFileHeader(dir.filePath(QStringLiteral("missing.wqx"))).isEmpty());

    PhraseRoot main(QStringLiteral("ann"), QString(), QString());
    main.PhraseFolder = dir.path();
    auto* file = static_cast<PhraseFile*>(main.Add(NodeType::File, QStringLiteral("f"), QString(), false));
    file->Add(NodeType::Phrase, QStringLiteral("p"), QString(), false);
    const QString path = dir.filePath(QStringLiteral("saved.wqx"));
    // The saved file's header is expected to have 11 fields: field 0 equal to the fixed string and
    // field 9 counting the one phrase.
    ASSERT_TRUE(file->SaveAs(path));
    const QStringList header = ReadPhraseFileHeader(path);
    ASSERT_EQ(header.size(), 11);
    EXPECT_EQ(header.at(0), QStringLiteral("2.6.0"));
    EXPECT_EQ(header.at(9), QStringLiteral("1")) << "items below the file";
    for (FileNode* x : main.Files()) x->SetModified(false);
    main.SetModified(false);
}

// Toolbars back on the desktop: one placed while they were away, whose
// folder the program in front may not use, is reported once; the others
// (shown, or not placed meanwhile) are not, and every first showing is over.
TEST_F(ModelMain, ToolbarPlacedWhileAwayAndRestrictedIsReportedOnce)
{
    struct Case {
        const char* name;
        bool firstShow;
        bool allowedInFront;
        bool reported;
    } cases[] = {
        {"restricted, placed meanwhile", true, false, true},
        {"allowed, placed meanwhile", true, true, false},
        {"restricted, shown before", false, false, false},
    };
    QList<DataNode*> reported;
    main->OnToolRestricted = [&](DataNode* d) { reported << d; };
    QList<Folder*> folders;
    for (const Case& c : cases) {
        Folder* f = folder(file, QString::fromLatin1(c.name));
        f->SetAllowedApps(QStringLiteral("xmessage"));
        // The folder allows only one program, and the program in front is set to that one or to
        // another.
        f->UpdateAppVisibility(c.allowedInFront ? QStringLiteral("xmessage") : QStringLiteral("python3"), QString());
        f->toolFirstShow = c.firstShow;
        main->AddToolbar(f);
        folders << f;
    }
    // Hiding and then showing is the return that must report the restricted folder placed
    // meanwhile, and end every first showing.
    main->HideFloatingPopups();
    EXPECT_FALSE(main->ToolbarsVisible());
    main->ShowFloatingPopups();
    EXPECT_TRUE(main->ToolbarsVisible());
    for (int i = 0; i < folders.size(); ++i) {
        EXPECT_EQ(reported.contains(folders[i]), cases[i].reported) << cases[i].name;
        EXPECT_FALSE(folders[i]->toolFirstShow) << cases[i].name;
    }
    // A second showing must add no report.
    main->ShowFloatingPopups();
    EXPECT_EQ(reported.size(), 1) << "reported again";
    for (Folder* f : folders) main->DeleteToolbar(f);
}

TEST_F(ModelMain, ToolbarEntryOfAFolderInTheDesktopLayout)
{
    // The file needs a location before the folder has a path in the desktop layout.
    file->SetLocationText(0, dir.filePath(QStringLiteral("t.wqx")));
    Folder* f = folder(file, QStringLiteral("f"));
    EXPECT_TRUE(f->GetDesktopPath().startsWith(QStringLiteral("desktop/file_")));
    EXPECT_TRUE(f->GetDesktopPath().endsWith(QStringLiteral("/folder_%1").arg(f->ID())));
    f->showToolbar = true;
    f->toolX = 12;
    f->toolH = 7;
    f->toolCollapsed = true;
    // Saving and then loading must restore visibility, position, height and the folded state.
    f->SaveToolbarSettings();
    f->showToolbar = false;
    bool visible = false;
    f->LoadToolbarSettings(visible);
    EXPECT_TRUE(visible);
    EXPECT_EQ(f->toolX, 12);
    EXPECT_EQ(f->toolH, 7);
    EXPECT_TRUE(f->toolCollapsed);
    // Unfolded, the entry holds only the fields it always had.
    f->toolCollapsed = false;
    f->showToolbar = true;
    f->SaveToolbarSettings();
    // A save while unfolded writes no "collapsed" entry, so loading it then resets the folded
    // state to false.
    EXPECT_FALSE(main->DesktopLayout()->PathExists(f->GetDesktopPath() + QStringLiteral("/collapsed")));
    f->toolCollapsed = true;
    f->LoadToolbarSettings(visible);
    EXPECT_FALSE(f->toolCollapsed);
    f->showToolbar = false;
    // Reading the folder's end element enters it in the toolbar list.
    f->OnDataTag(QStringLiteral("folder"), QString());
    EXPECT_EQ(main->ToolbarList(), QList<ContainerNode*>{f});
    // Closing takes the folder out of the toolbar list, and a later load reports it as not
    // visible.
    f->CloseToolbar();
    EXPECT_TRUE(main->ToolbarList().isEmpty());
    f->LoadToolbarSettings(visible);
    EXPECT_FALSE(visible);
}
