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
// in words and the file stays as its owner saved it.
TEST_F(SharedFilesOnDesktop, AFileWrittenOnlyByItsOwnerRefusesAnotherUsersSetPhrase)
{
    PhraseRoot main(kOtherUser, "", "");
    QByteArray before, after;
    Phrase* p = setPhraseInAddedFile(true, main, &before, &after);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->GetPlainText(false), "Original");
    EXPECT_TRUE(after == before) << "the file on disk changed\n" << qPrintable(debugLog());
    // The user was told, as of any macro that failed.
    EXPECT_TRUE(debugLog().contains("Macro stopped: You may not change this item.")) << qPrintable(debugLog());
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

// {#insert} of a phrase lying directly in another user's phrase file, and
// of one in a folder of it, each arrives at once, typed by its autotext or
// sent as a request. An {#insert} whose autotext more than one phrase
// carries waits for the user's choice: Escape ends it, and the request
// after it is carried out.
TEST_F(SharedFilesOnDesktop, InsertOfAPhraseDirectlyInAFileArrivesAtOnce)
{
    ASSERT_TRUE(writePhrases([](PhraseFile* f) {
        const auto add = [f](const char* description, const char* text, const char* autotext) {
            auto* p = static_cast<Phrase*>(f->Add(NodeType::Phrase, description, QString(), true));
            p->SetData(text, {}, {}, nullptr, nullptr, {}, {}, {});
            p->SetAutotext(autotext);
        };
        add("Direct", "<{#insert lfp}>", "cll");
        add("In folder", "({#insert lff})", "clf");
        add("Same autotext", "mine", "two");
    }));
    const QString shared = home.path("shared.wqx");
    {
        PhraseRoot main(kOtherUser, "", "");
        auto* f = static_cast<PhraseFile*>(main.Add(NodeType::File, "Shared", kOtherUser, false));
        f->SetLocationText(0, shared);
        const auto add = [](ContainerNode* in, const char* description, const char* text, const char* autotext) {
            auto* p = static_cast<Phrase*>(in->Add(NodeType::Phrase, description, QString(), true));
            p->SetData(text, {}, {}, nullptr, nullptr, {}, {}, {});
            p->SetAutotext(autotext);
        };
        add(f, "Loose", "loose", "lfp");
        add(f, "Also two", "theirs", "two");
        add(static_cast<ContainerNode*>(f->Add(NodeType::Folder, "Folder", QString(), true)), "Inside", "inside",
            "lff");
        ASSERT_EQ(f->SetPermissions(kOtherUser, "", "", "", "", "", "", "*", kOtherUser), ruOK);
        f->SetModified(true);
        ASSERT_TRUE(f->AcceptChanges(false, false));
    }
    startTrayHost();
    ASSERT_TRUE(startProgram()) << qPrintable(debugLog());
    ASSERT_EQ(runSecond({"-open=" + shared}), 0);
    ASSERT_TRUE(startTarget());

    // A generous deadline: each takes a few milliseconds.
    type(" cll ");
    EXPECT_TRUE(testsupport::waitFor([&] { return readFile(out) == " <loose> "; }, 5000)) << qPrintable(readFile(out));
    type("clf ");
    EXPECT_TRUE(testsupport::waitFor([&] { return readFile(out) == " <loose> (inside) "; }, 5000))
        << qPrintable(readFile(out));
    EXPECT_EQ(runSecond({"-execphrase={#insert lfp}"}), 0);
    EXPECT_TRUE(testsupport::waitFor([&] { return readFile(out) == " <loose> (inside) loose"; }, 5000))
        << qPrintable(readFile(out));

    EXPECT_EQ(runSecond({"-execphrase=[{#insert two}]"}), 0);
    ASSERT_TRUE(testsupport::waitFor([&] { return debugLog().contains("Insert menu: waiting for a choice"); }, 10000))
        << qPrintable(debugLog().right(4000));
    x.key({"Escape"});
    EXPECT_EQ(runSecond({"-execphrase={#insert lff}"}), 0);
    EXPECT_TRUE(testsupport::waitFor([&] { return readFile(out).endsWith("inside"); }, 10000))
        << qPrintable(readFile(out));
    // The choice was not made: neither phrase of the two came.
    EXPECT_FALSE(readFile(out).contains("mine") || readFile(out).contains("theirs")) << qPrintable(readFile(out));
    if (HasFailure())
        fprintf(stderr, "%s\n", qPrintable(debugLog().right(6000)));
}

// A phrase that changes a shared file another copy has stored meanwhile:
// the change is saved once the insertion has ended, so the question how to
// merge the two comes after the phrase, not in the middle of it, where it
// held the insertion (and the user's keyboard) until answered.
TEST_F(SharedFilesOnDesktop, TheMergeQuestionOfASaveWaitsUntilTheInsertionHasEnded)
{
    const QString shared = home.path("shared.wqx");
    const auto write = [&](bool again) {
        PhraseRoot main(kOtherUser, "", "");
        auto* f = static_cast<PhraseFile*>(main.Add(NodeType::File, "Shared", kOtherUser, false));
        f->SetLocationText(0, shared);
        if (again) {
            f->LoadByLocation();
            static_cast<Phrase*>(f->Add(NodeType::Phrase, "Stored by the other", QString(), true))
                ->SetData("other", {}, {}, nullptr, nullptr, {}, {}, {});
        } else {
            auto* p = static_cast<Phrase*>(f->Add(NodeType::Phrase, "Long", QString(), true));
            // Runs five seconds: the save of a change waits three.
            p->SetData("{#setphrase -autotext shr -content changed}{#pasteoptions -method kbk}"
                       "{#loop A{#sleep 200} -count 25}Z",
                       {}, {}, nullptr, nullptr, {}, {}, {});
            p->SetAutotext("lng");
            auto* q = static_cast<Phrase*>(f->Add(NodeType::Phrase, "Short", QString(), true));
            q->SetData("s", {}, {}, nullptr, nullptr, {}, {}, {});
            q->SetAutotext("shr");
        }
        f->SetModified(true);
        return f->AcceptChanges(false, false);
    };
    ASSERT_TRUE(write(false));
    startTrayHost();
    ASSERT_TRUE(startProgram()) << qPrintable(debugLog());
    ASSERT_EQ(runSecond({"-open=" + shared}), 0);
    ASSERT_TRUE(startTarget());
    // The other copy stores the file after this one loaded it (a second
    // later, so that its date tells).
    ASSERT_TRUE(testsupport::waitFor([&] { return QFileInfo(shared).lastModified().msecsTo(QDateTime::currentDateTime()) > 1100; }));
    ASSERT_TRUE(write(true));

    type(" lng ");
    EXPECT_TRUE(testsupport::waitFor([&] { return readFile(out) == " " + QString(25, 'A') + "Z "; }, 30000))
        << qPrintable(readFile(out) + "\n" + debugLog().right(4000));
    // The question comes afterwards.
    EXPECT_FALSE(waitForWindow("^Select action$", 20000).isEmpty()) << qPrintable(debugLog().right(4000));
}

// Del, F2 and Ctrl+X on another user's locked folder in the main window's
// tree: each says that the user may not change it (a box of the program
// that Escape closes), and the folder stays.
TEST_F(SharedFilesOnDesktop, TreeKeysOnALockedFolderSaySo)
{
    ASSERT_TRUE(writePhrases([](PhraseFile* f) {
        auto* locked = static_cast<ContainerNode*>(f->Add(NodeType::Folder, "Locked", QString(), true));
        static_cast<Phrase*>(locked->Add(NodeType::Phrase, "Kept", QString(), true))
            ->SetData("kept", {}, {}, nullptr, nullptr, {}, {}, {});
        locked->Permissions()->SetOwner(kOtherUser);
        locked->Permissions()->SetPermissions(kOtherUser, "", "", "", "", "", "", "*", kOtherUser);
    }));
    startTrayHost();
    ASSERT_TRUE(startProgram()) << qPrintable(debugLog());
    const QString window = openMainWindow();
    ASSERT_FALSE(window.isEmpty()) << qPrintable(debugLog().right(3000));
    // The phrase file is selected: open it and go to its folder.
    press(window, {"Right"});
    press(window, {"Down"});
    for (const char* key : {"Delete", "F2", "ctrl+x"}) {
        SCOPED_TRACE(key);
        // The program's box: a window it did not show before the key, named
        // after the program.
        const QStringList before = shownWindowIds();
        press(window, {key});
        QString box;
        testsupport::waitFor([&] {
            for (const QString& id : shownWindowIds())
                if (!before.contains(id) && x.searchWindows({"--onlyvisible", "--name", "^Kestrova$"}).contains(id))
                    box = id;
            return !box.isEmpty();
        }, 10000);
        ASSERT_FALSE(box.isEmpty()) << "no word for " << key;
        press(box, {"Escape"});
        ASSERT_TRUE(testsupport::waitFor([&] { return !shownWindowIds().contains(box); }));
    }
    EXPECT_EQ(runSecond({"-shutdown"}), 0);
    ASSERT_TRUE(program.waitForFinished(20000));
    PhraseRoot main("tester", "", "");
    PhraseFile* f = savedPhrases(main);
    ASSERT_NE(f->FirstChild(), nullptr);
    EXPECT_EQ(f->FirstChild()->Description(), "Locked");
}

// Another user's folders: one private (only its owner reads or writes it),
// one locked (everyone reads, only its owner writes). Each holds a
// sub-folder without lists of its own, made as an import or another program
// makes it. The user's {#insert} of the private sub-folder's phrase types
// nothing, that of the locked one's types it, and so do command strings
// naming them; {#setphrase} changes neither, and the file stays on disk as
// its owner saved it.
TEST_F(SharedFilesOnDesktop, ASubFolderFollowsTheListsOfTheFolderAboveIt)
{
    ASSERT_TRUE(writePhrases([](PhraseFile* f) {
        auto* p = static_cast<Phrase*>(f->Add(NodeType::Phrase, "Mine", QString(), true));
        p->SetData("mine", {}, {}, nullptr, nullptr, {}, {}, {});
        p->SetAutotext("own");
    }));
    const QString shared = home.path("shared.wqx");
    {
        PhraseRoot main(kOtherUser, "", "");
        auto* f = static_cast<PhraseFile*>(main.Add(NodeType::File, "Shared", kOtherUser, false));
        f->SetLocationText(0, shared);
        const auto subWith = [f](const char* folder, const QString& readUsers, const char* text,
                                 const char* autotext) {
            auto* top = static_cast<ContainerNode*>(f->Add(NodeType::Folder, folder, kOtherUser, true));
            if (top->SetPermissions(kOtherUser, "", "", "", "", "", "", readUsers, kOtherUser) != ruOK) return false;
            auto* sub = static_cast<ContainerNode*>(top->Add(NodeType::Folder, "Sub", QString(), true));
            sub->Permissions()->Clear();
            auto* p = static_cast<Phrase*>(sub->Add(NodeType::Phrase, text, QString(), true));
            p->SetData(text, {}, {}, nullptr, nullptr, {}, {}, {});
            p->SetAutotext(autotext);
            return true;
        };
        ASSERT_TRUE(subWith("Private folder", QString(), "secret", "pss"));
        ASSERT_TRUE(subWith("Locked folder", "*", "readable", "lss"));
        f->SetModified(true);
        ASSERT_TRUE(f->AcceptChanges(false, false));
    }
    const QByteArray before = bytesOf(shared);
    startTrayHost();
    ASSERT_TRUE(startProgram()) << qPrintable(debugLog());
    ASSERT_EQ(runSecond({"-open=" + shared}), 0);
    ASSERT_TRUE(startTarget());

    EXPECT_EQ(runSecond({"-execphrase=<{#insert pss}>"}), 0);
    EXPECT_EQ(runSecond({"-execphrase=({#insert lss})"}), 0);
    EXPECT_EQ(runSecond({"-execphrase=[{#insert own}]"}), 0);
    // The requests run in turn: once the last one has typed, all have run.
    EXPECT_TRUE(testsupport::waitFor([&] { return readFile(out).endsWith("[mine]"); }, 10000))
        << qPrintable(readFile(out) + "\n" + debugLog().right(4000));
    EXPECT_EQ(readFile(out), "<>(readable)[mine]");
    // A command string names the phrase by its autotext: the private one is
    // no phrase this user has, the locked one is typed.
    EXPECT_EQ(runSecond({"wqx://execphrase:pss"}), 2);
    EXPECT_EQ(runSecond({"wqx://execphrase:lss"}), 0);
    EXPECT_TRUE(testsupport::waitFor([&] { return readFile(out).endsWith("[mine]readable"); }, 10000))
        << qPrintable(readFile(out) + "\n" + debugLog().right(4000));

    // The private phrase is not found, so nothing is changed; the locked
    // one is refused in words (a box, which the end closes).
    EXPECT_EQ(runSecond({"-execphrase={#setphrase -content Changed -autotext pss}"}), 0);
    EXPECT_EQ(runSecond({"-execphrase={#setphrase -content Changed -autotext lss}"}), 0);
    EXPECT_TRUE(testsupport::waitFor(
        [&] { return debugLog().contains("Macro stopped: You may not change this item."); }, 10000))
        << qPrintable(debugLog().right(4000));

    EXPECT_EQ(runSecond({"-shutdown"}), 0);
    ASSERT_TRUE(program.waitForFinished(20000));
    EXPECT_TRUE(bytesOf(shared) == before) << "the file on disk changed\n" << qPrintable(debugLog().right(4000));
}

// Only me chosen in the running program (here by the command string the
// user's shell sends, on the first node: the phrase file) gives the lists
// to the file's sub-folders without lists of their own too, unasked, and the
// saved file holds them there: another user's copy finds none of its
// phrases, however deep.
TEST_F(SharedFilesOnDesktop, OnlyMeOnAFileGivesItsListsToItsSubFolders)
{
    ASSERT_TRUE(writePhrases([](PhraseFile* f) {
        auto* sub = static_cast<ContainerNode*>(f->Add(NodeType::Folder, "Sub", QString(), false));
        auto* p = static_cast<Phrase*>(
            static_cast<ContainerNode*>(sub->Add(NodeType::Folder, "Deeper", QString(), false))
                ->Add(NodeType::Phrase, "Deep", QString(), false));
        p->SetData("deep", {}, {}, nullptr, nullptr, {}, {}, {});
        p->SetAutotext("dps");
    }));
    startTrayHost();
    ASSERT_TRUE(startProgram()) << qPrintable(debugLog());
    EXPECT_EQ(runSecond({"wqx://execctrl:PrivateMeAct"}), 0);
    EXPECT_EQ(runSecond({"-shutdown"}), 0);
    ASSERT_TRUE(program.waitForFinished(20000));

    PhraseRoot main(kOtherUser, "", "");
    PhraseFile* f = savedPhrases(main);
    const QString me = f->Permissions()->WriteUsers();
    EXPECT_FALSE(me.isEmpty() || me == "*") << "the file has no lists\n" << qPrintable(debugLog().right(4000));
    auto* sub = dynamic_cast<ContainerNode*>(f->FirstChild());
    ASSERT_NE(sub, nullptr);
    auto* deeper = dynamic_cast<ContainerNode*>(sub->FirstChild());
    ASSERT_NE(deeper, nullptr);
    EXPECT_EQ(sub->Permissions()->WriteUsers(), me);
    EXPECT_EQ(deeper->Permissions()->WriteUsers(), me);
    EXPECT_EQ(main.Find("dps"), nullptr);
}

// A sort with sub-folders, chosen in the running program on the phrase file,
// sorts the file but leaves another user's locked folder in it as saved,
// and says so in a box of the program.
TEST_F(SharedFilesOnDesktop, ASortWithSubFoldersKeepsALockedFolderAndSaysSo)
{
    ASSERT_TRUE(writePhrases([](PhraseFile* f) {
        const auto phrases = [](ContainerNode* in, std::initializer_list<const char*> names) {
            for (const char* name : names)
                static_cast<Phrase*>(in->Add(NodeType::Phrase, name, QString(), false))
                    ->SetData(name, {}, {}, nullptr, nullptr, {}, {}, {});
        };
        phrases(f, {"b", "a"});
        auto* locked = static_cast<ContainerNode*>(f->Add(NodeType::Folder, "Locked", QString(), false));
        phrases(locked, {"y", "x"});
        locked->Permissions()->SetOwner(kOtherUser);
        locked->Permissions()->SetPermissions(kOtherUser, "", "", "", "", "", "", "*", kOtherUser);
    }));
    startTrayHost();
    ASSERT_TRUE(startProgram()) << qPrintable(debugLog());
    EXPECT_EQ(runSecond({"wqx://execctrl:SortSubfoldersAct"}), 0);
    const QStringList before = shownWindowIds();
    EXPECT_EQ(runSecond({"wqx://execctrl:SortAscAct"}), 0);
    // The program's box: a window it did not show before, named after it.
    EXPECT_TRUE(testsupport::waitFor([&] {
        for (const QString& id : shownWindowIds())
            if (!before.contains(id) && x.searchWindows({"--onlyvisible", "--name", "^Kestrova$"}).contains(id))
                return true;
        return false;
    }, 10000)) << qPrintable(debugLog().right(4000));
    x.screenshot(QStringLiteral("sort-keeps-locked-folder"));
    EXPECT_EQ(runSecond({"-shutdown"}), 0);
    ASSERT_TRUE(program.waitForFinished(20000));

    PhraseRoot main("tester", "", "");
    PhraseFile* f = savedPhrases(main);
    QStringList top, inLocked;
    for (DataNode* c = f->FirstChild(); c; c = c->NextData()) top << c->Description();
    ASSERT_EQ(top, (QStringList{"Locked", "a", "b"})) << qPrintable(debugLog().right(4000));
    for (DataNode* c = static_cast<ContainerNode*>(f->FirstChild())->FirstChild(); c; c = c->NextData())
        inLocked << c->Description();
    EXPECT_EQ(inLocked, (QStringList{"y", "x"}));
}
