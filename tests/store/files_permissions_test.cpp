// The access lists of a phrase file itself, read from disk by another
// member's copy of the program: they hold for the file and its phrases as a
// folder's lists do, from the moment the file is loaded.
#include "store/AccessLists.h"
#include "store/FileStorage.h"
#include "store/Phrase.h"
#include "store/PhraseRoot.h"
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
