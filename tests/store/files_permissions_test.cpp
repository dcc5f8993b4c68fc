// The access lists of a phrase file itself, read from disk by another
// member's copy of the program: they hold for the file and its phrases as a
// folder's lists do, from the moment the file is loaded.
#include "store/AccessLists.h"
#include "store/FileStorage.h"
#include "store/Phrase.h"
#include "store/PhraseRoot.h"
#include "store/tools/BatchTools.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <memory>

namespace {

// The owner's copy writes a file whose own lists are restricted, with one
// phrase lying directly in it.
void writeSharedFile(const QString& path, const QString& readUsers)
{
    PhraseRoot main("olga", "", "");
    auto* f = static_cast<FileNode*>(main.Add(NodeType::File, "Shared", "olga", true));
    ASSERT_EQ(f->SetLocation(path, 0), 1);
    auto* p = static_cast<Phrase*>(f->Add(NodeType::Phrase, "Loose", QString(), true));
    p->SetData("text", QString(), QString(), nullptr, nullptr, QString(), QString(), QString());
    p->SetAutotext("lp");
    ASSERT_EQ(f->SetPermissions("olga", "", "", "", "", "", "", readUsers, "olga,anna"), ruOK);
    f->SetModified(true);
    ASSERT_TRUE(f->AcceptChanges(false, false));
}

} // namespace

TEST(FilesPermissions, FileListsHoldForTheFileAndItsPhrases)
{
    struct Case {
        const char* lists;
        const char* readUsers;
        const char* user;
        bool change;
        bool read;
    };
    const Case cases[] = {
        {"write listed, everyone reads", "*", "olga", true, true},
        {"write listed, everyone reads", "*", "anna", true, true},
        {"write listed, everyone reads", "*", "bob", false, true},
        {"write listed, no read users", "", "olga", true, true},
        {"write listed, no read users", "", "anna", true, true},
        {"write listed, no read users", "", "bob", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.lists) + ", user " + c.user);
        testsupport::TempDir tmp;
        const QString path = tmp.path("shared.wqx");
        ASSERT_NO_FATAL_FAILURE(writeSharedFile(path, c.readUsers));

        // Loaded the way the window's Add command adds a file.
        PhraseRoot main(c.user, "", "");
        auto* f = static_cast<FileNode*>(main.Add(NodeType::File, "Shared", c.user, true));
        ASSERT_EQ(f->SetLocation(path, 0), 1);
        ASSERT_EQ(f->BlockReason(), 0);
        DataNode* phrase = f->FirstChild();
        ASSERT_NE(phrase, nullptr);
        EXPECT_EQ(f->CheckCanChange(false, false), c.change) << "file";
        EXPECT_EQ(f->CheckCanRead(), c.read) << "file";
        EXPECT_EQ(phrase->CheckCanChange(false, false), c.change) << "phrase";
        EXPECT_EQ(phrase->CheckCanRead(), c.read) << "phrase";
        // What may not be read is not found by its autotext either.
        EXPECT_EQ(main.Find("lp") == phrase, c.read);

        // What the checks answer is what a change meets.
        phrase->SetDescription("Renamed");
        EXPECT_EQ(phrase->Description() == "Renamed", c.change);
        EXPECT_EQ(f->InsertNew(nullptr, NodeType::Phrase, "Added", c.user, true) != nullptr, c.change);
    }
}

namespace {

// olga's file: the locked place (the file itself, or a folder "Top" in it)
// holds a phrase directly, a sub-folder without lists holding one and a
// folder one level deeper holding one, and a sub-folder whose own lists let
// anna write, holding one. Each phrase has an autotext and a hotkey.
void writeNestedFile(const QString& path, bool onFolder)
{
    PhraseRoot main("olga", "", "");
    auto* f = static_cast<FileNode*>(main.Add(NodeType::File, "Shared", "olga", true));
    ASSERT_EQ(f->SetLocation(path, 0), 1);
    ContainerNode* locked = f;
    if (onFolder) locked = static_cast<ContainerNode*>(f->Add(NodeType::Folder, "Top", "olga", true));
    ASSERT_EQ(locked->SetPermissions("olga", "", "", "", "", "", "", "", "olga"), ruOK);
    int key = 0x41;
    const auto phrase = [&key](ContainerNode* in, const char* autotext) {
        auto* p = static_cast<Phrase*>(in->Add(NodeType::Phrase, autotext, QString(), true));
        p->SetData(autotext, QString(), QString(), nullptr, nullptr, QString(), QString(), QString());
        p->SetAutotext(autotext);
        p->SetHotkey(0x6000 | key++);
    };
    const auto folder = [](ContainerNode* in, const char* name) {
        return static_cast<ContainerNode*>(in->Add(NodeType::Folder, name, "olga", true));
    };
    phrase(locked, "direct");
    ContainerNode* sub = folder(locked, "Sub");
    phrase(sub, "insub");
    ContainerNode* deeper = folder(sub, "Deeper");
    phrase(deeper, "deeper");
    // Made as an import or another program makes them: no lists of their own.
    for (ContainerNode* bare : {sub, deeper}) {
        bare->Permissions()->Clear();
        bare->Permissions()->SetOwner(QString());
    }
    ContainerNode* open = folder(locked, "Open");
    ASSERT_EQ(open->SetPermissions("olga", "", "", "", "", "", "", "", "olga,anna"), ruOK);
    phrase(open, "inopen");
    f->SetModified(true);
    ASSERT_TRUE(f->AcceptChanges(false, false));
}

// The phrase of that description anywhere below `in`.
Phrase* phraseBelow(ContainerNode* in, const QString& description)
{
    for (DataNode* c = in->FirstChild(); c; c = c->NextData()) {
        if (c->DataType() == NodeType::Phrase && c->Description() == description) return static_cast<Phrase*>(c);
        if (c->IsContainer())
            if (Phrase* p = phraseBelow(static_cast<ContainerNode*>(c), description)) return p;
    }
    return nullptr;
}

} // namespace

// The lists of a folder or file govern everything below it that has none of
// its own, at every depth, on every road a check guards: reading, changing
// and the registration of autotexts and hotkeys. A sub-folder's own lists
// govern it.
TEST(FilesPermissions, ListsReachEveryDepthUntilASubFolderHasItsOwn)
{
    struct Case {
        const char* item;
        const char* user;
        bool allowed;
    };
    const Case cases[] = {
        {"direct", "olga", true},  {"insub", "olga", true},  {"deeper", "olga", true},  {"inopen", "olga", true},
        {"direct", "anna", false}, {"insub", "anna", false}, {"deeper", "anna", false}, {"inopen", "anna", true},
    };
    for (const bool onFolder : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(onFolder ? "lists on a folder" : "lists on the file") + ", " + c.item + ", " +
                         c.user);
            // A file of its own: what a case changes is saved as it ends.
            testsupport::TempDir tmp;
            const QString path = tmp.path("nested.wqx");
            ASSERT_NO_FATAL_FAILURE(writeNestedFile(path, onFolder));
            PhraseRoot main(c.user, "", "");
            auto* f = static_cast<FileNode*>(main.Add(NodeType::File, "Shared", c.user, true));
            ASSERT_EQ(f->SetLocation(path, 0), 1);
            Phrase* p = phraseBelow(f, c.item);
            ASSERT_NE(p, nullptr);
            EXPECT_EQ(p->CheckCanRead(), c.allowed);
            EXPECT_EQ(p->CheckCanChange(false, false), c.allowed);
            EXPECT_EQ(p->ParentData()->CheckCanChange(false, false), c.allowed) << "its folder";
            EXPECT_EQ(main.Find(c.item) == p, c.allowed) << "found by its autotext";
            EXPECT_EQ(p->HotkeyRegistered, c.allowed) << "its hotkey";
            p->SetDescription("Renamed");
            EXPECT_EQ(p->Description() == "Renamed", c.allowed);
            EXPECT_EQ(p->CheckCanCopy(), c.allowed);
            // Find and replace over the phrase's folder.
            batchtools::TextParams replace;
            replace.op = batchtools::TextOp::Replace;
            replace.field = batchtools::Field::Text;
            replace.find = c.item;
            replace.text = "replaced";
            batchtools::MakeTextJob({p->ParentData()}, false, replace)->Run();
            EXPECT_EQ(p->PlainText() == "replaced", c.allowed) << "find and replace";
        }
    }
}

// Lists set on a folder come down to its sub-folders without lists of their
// own, so the file itself holds them there for every copy that reads it; a
// sub-folder with other lists of its own is replaced only after the question.
TEST(FilesPermissions, ListsSetOnAFolderComeDownIntoTheFile)
{
    testsupport::TempDir tmp;
    const QString path = tmp.path("forced.wqx");
    {
        PhraseRoot main("olga", "", "");
        auto* f = static_cast<FileNode*>(main.Add(NodeType::File, "Shared", "olga", true));
        ASSERT_EQ(f->SetLocation(path, 0), 1);
        auto* top = static_cast<ContainerNode*>(f->Add(NodeType::Folder, "Top", "olga", true));
        auto* sub = static_cast<ContainerNode*>(top->Add(NodeType::Folder, "Sub", "anna", true));
        auto* p = static_cast<Phrase*>(sub->Add(NodeType::Phrase, "In sub", QString(), true));
        p->SetData("secret", QString(), QString(), nullptr, nullptr, QString(), QString(), QString());
        p->SetAutotext("pss");
        // Only sub-folders with lists of their own make the window ask.
        EXPECT_FALSE(top->CheckNeedForcePermissions("olga", "", "", "", "", "", "", "", "olga"));
        ASSERT_EQ(top->SetPermissions("olga", "", "", "", "", "", "", "", "olga"), ruOK);
        EXPECT_EQ(sub->Permissions()->WriteUsers(), "olga");
        // An open set's owner came from whoever made the folder; the lists
        // come down with the folder's owner.
        EXPECT_EQ(sub->Permissions()->Owner(), "olga");
        // Its lists are the new ones now: nothing to replace. Other lists
        // would replace them, so the window asks.
        EXPECT_FALSE(top->CheckNeedForcePermissions("olga", "", "", "", "", "", "", "", "olga"));
        EXPECT_TRUE(top->CheckNeedForcePermissions("olga", "", "", "", "", "", "", "anna", "olga"));
        f->SetModified(true);
        ASSERT_TRUE(f->AcceptChanges(false, false));
    }
    PhraseRoot main("anna", "", "");
    auto* f = static_cast<FileNode*>(main.Add(NodeType::File, "Shared", "anna", true));
    ASSERT_EQ(f->SetLocation(path, 0), 1);
    auto* top = static_cast<ContainerNode*>(f->FirstChild());
    ASSERT_NE(top, nullptr);
    auto* sub = static_cast<ContainerNode*>(top->FirstChild());
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->Permissions()->WriteUsers(), "olga") << "the file holds the lists on the sub-folder";
    EXPECT_EQ(main.Find("pss"), nullptr);
}

// A sub-folder without lists of its own takes lists only from a user who may
// write where it lies: another user cannot claim it with lists of their own.
TEST(FilesPermissions, ASubFolderWithoutListsTakesListsOnlyFromWhoMayWriteAboveIt)
{
    testsupport::TempDir tmp;
    const QString path = tmp.path("nested.wqx");
    ASSERT_NO_FATAL_FAILURE(writeNestedFile(path, true));
    for (const char* user : {"anna", "olga"}) {
        SCOPED_TRACE(user);
        PhraseRoot main(user, "", "");
        auto* f = static_cast<FileNode*>(main.Add(NodeType::File, "Shared", user, true));
        ASSERT_EQ(f->SetLocation(path, 0), 1);
        auto* sub = static_cast<ContainerNode*>(phraseBelow(f, "insub")->ParentData());
        const bool owner = std::string(user) == "olga";
        EXPECT_EQ(sub->SetPermissions(user, "", "", "", "", "", "", "", user) == ruOK, owner);
        EXPECT_EQ(sub->Permissions()->Empty(), !owner);
        f->SetModified(false);
    }
}
