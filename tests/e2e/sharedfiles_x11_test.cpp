// Phrase files shared by several users: another user's copy of the program
// keeps to the access lists the file's owner set on the file itself, and
// what it refuses stays on disk as the owner saved it.
#include "ProgramOnDesktop.h"
#include "store/ContainerNode.h"
#include "store/Phrase.h"

namespace {

// Nobody runs the tests under this name: the files below are another user's.
const QString kOtherUser = QStringLiteral("kestrova-test-owner");

QByteArray bytesOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class SharedFilesOnDesktop : public ProgramOnDesktop {
protected:
    // A phrase file of kOtherUser's with one phrase directly in it
    // (autotext "shr", text "Original"); `restricted`: only its owner may
    // write it.
    bool writeSharedFile(const QString& path, bool restricted)
    {
        PhraseRoot main(kOtherUser, "", "");
        auto* f = static_cast<PhraseFile*>(main.Add(NodeType::File, "Shared", kOtherUser, false));
        f->SetLocationText(0, path);
        auto* p = static_cast<Phrase*>(f->Add(NodeType::Phrase, "Shared phrase", QString(), true));
        p->SetData("Original", {}, {}, nullptr, nullptr, {}, {}, {});
        p->SetAutotext("shr");
        if (restricted && f->SetPermissions(kOtherUser, "", "", "", "", "", "", "*", kOtherUser) != ruOK)
            return false;
        f->SetModified(true);
        return f->AcceptChanges(false, false);
    }

    // The user adds another user's file (as the window's Open command does)
    // and a command string changes a phrase lying directly in it; the file
    // as it is on disk afterwards, read into `main`.
    Phrase* setPhraseInAddedFile(bool restricted, PhraseRoot& main, QByteArray* before, QByteArray* after)
    {
        const QString shared = home.path("shared.wqx");
        if (!writeSharedFile(shared, restricted)) return nullptr;
        *before = bytesOf(shared);
        startTrayHost();
        EXPECT_TRUE(startProgram()) << qPrintable(debugLog());
        EXPECT_EQ(runSecond({"-open=" + shared}), 0);
        EXPECT_EQ(runSecond({"-execphrase={#setphrase -content Changed -autotext shr}"}), 0);
        EXPECT_EQ(runSecond({"-shutdown"}), 0);
        EXPECT_TRUE(program.waitForFinished(20000));
        *after = bytesOf(shared);
        auto* f = static_cast<PhraseFile*>(main.Add(NodeType::File, "check", QString(), false));
        f->SetLocationText(0, shared);
        f->LoadByLocation();
        return dynamic_cast<Phrase*>(f->FirstChild());
    }
};

} // namespace

// Where the file's own lists let only its owner write, the change is refused
// and the file stays as its owner saved it.
TEST_F(SharedFilesOnDesktop, AFileWrittenOnlyByItsOwnerRefusesAnotherUsersSetPhrase)
{
    PhraseRoot main(kOtherUser, "", "");
    QByteArray before, after;
    Phrase* p = setPhraseInAddedFile(true, main, &before, &after);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->GetPlainText(false), "Original");
    EXPECT_TRUE(after == before) << "the file on disk changed\n" << qPrintable(debugLog());
}

// The control: the same file open to everyone takes the change.
TEST_F(SharedFilesOnDesktop, AnOpenFileTakesAnotherUsersSetPhrase)
{
    PhraseRoot main(kOtherUser, "", "");
    QByteArray before, after;
    Phrase* p = setPhraseInAddedFile(false, main, &before, &after);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->GetPlainText(false), "Changed") << qPrintable(debugLog());
}
