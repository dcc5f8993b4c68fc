// The window's handlers of the store's events: loads and saves in the status
// bar, and the backups of a phrase file that moves, which go only when the
// user explicitly discards them.
#include "mainwindow/StoreEventHub.h"
#include "store/FileNode.h"
#include "store/FileStorage.h"
#include "store/PhraseRoot.h"
#include "store/RemoteTransfer.h"
#include "store/StoreContext.h"
#include "tests/support/TempDir.h"
#include "tests/support/Wait.h"

#include <QDir>
#include <QFile>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace {

// Each test starts with a phrase file whose backup folder holds two files. SetUp changes the
// global storage settings, and TearDown puts back the copy taken when the fixture was made.
struct Backups : ::testing::Test {
    testsupport::TempDir tmp;
    // Copied while the fixture is constructed, before SetUp changes the same settings.
    FileStorageConfig saved = FileStorageSettings();
    std::unique_ptr<PhraseRoot> main = std::make_unique<PhraseRoot>("tester", "", "");
    PhraseFile* file = nullptr;
    StoreEventHub events;
    // asked collects the text of every yes/no question. answer is what the next question gets, and
    // an empty answer, standing for a closed box, is taken as No.
    QStringList asked;
    std::optional<bool> answer;

    void SetUp() override
    {
        FileStorageSettings().MaxBackupCount = 3;
        // With the backup root in the temporary folder, the file's backups are made there, where
        // the tests count them.
        FileStorageSettings().BackupRoot = tmp.path("backups");
        file = static_cast<PhraseFile*>(main->Add(NodeType::File, "f", QString(), false));
        // Location slot 0 is set to a local path inside the temporary folder.
        file->SetLocationText(0, tmp.path("f.wqx"));
        events.askYesNo = [this](const QString&, const QString& text) {
            asked << text;
            return answer.value_or(false);
        };
        // Two backups of the file in its backup folder.
        QDir().mkpath(file->GetBackupPath());
        for (const char* n : {"f_1.wqx", "f_2.wqx"}) {
            QFile b(QDir(file->GetBackupPath()).filePath(QLatin1String(n)));
            ASSERT_TRUE(b.open(QIODevice::WriteOnly));
            b.write("backup");
        }
        // Every test relies on exactly these two backups being present at the start.
        ASSERT_EQ(file->ListBackups().size(), 2);
    }
    void TearDown() override
    {
        FileStorageSettings() = saved;
        // file is null once a test has deleted it, so only a file still in the tree has its
        // modified flag cleared.
        if (file) file->SetModified(false);
    }
};

TEST_F(Backups, OnlyAnExplicitDiscardDeletesThem)
{
    struct Case {
        const char* what;
        std::optional<bool> answer;
        bool silent;
        int maxBackups;
        int questions;
        int left;
    };
    // The cases share the two backup files, so the case that discards them comes last; each
    // earlier case expects both files to remain.
    const Case cases[] = {
        {"No keeps them", false, false, 3, 1, 2},
        {"a closed box keeps them", std::nullopt, false, 3, 1, 2},
        {"a silent change asks nothing and keeps them", true, true, 3, 0, 2},
        {"backups off: nothing asked", true, false, 0, 0, 2},
        {"Yes discards them", true, false, 3, 1, 0},
    };
    for (const Case& c : cases) {
        asked.clear();
        answer = c.answer;
        events.silentFileChange = c.silent;
        // Each case sets its own backup limit. The limit is set back to 3 before the remaining
        // backups are counted.
        FileStorageSettings().MaxBackupCount = c.maxBackups;
        bool keep = false;
        // The new location equals the current one. keep must come back true in every case, and
        // asked counts the questions.
        events.LocationChanged(file, tmp.path("f.wqx"), keep);
        EXPECT_TRUE(keep) << c.what << ": the file is saved whatever the answer";
        EXPECT_EQ(asked.size(), c.questions) << c.what;
        FileStorageSettings().MaxBackupCount = 3;
        EXPECT_EQ(file->ListBackups().size(), c.left) << c.what;
    }
}

TEST_F(Backups, AMoveThroughTheStoreAsksAndKeepsTheFile)
{
    // Attaching wires the hub's handlers into the root, so the store's own location change reaches
    // the hub.
    events.Attach(main.get());
    answer = false;
    file->SetModified(true);
    const QString moved = tmp.path("moved/f.wqx");
    // The file is modified, so moving it first writes it at its old place. The answer No keeps its
    // backups.
    file->SetLocation(moved, 0);
    EXPECT_EQ(asked.size(), 1);
    // The old location was written before the move, and the backups stayed.
    EXPECT_TRUE(QFile::exists(tmp.path("f.wqx")));
    // The backup root still holds exactly one folder.
    EXPECT_EQ(QDir(tmp.path("backups")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 1);
    events.Attach(nullptr);
    // Detaching clears the handler the hub had put on the root.
    EXPECT_FALSE(main->OnFileLocationChanged);
}

// Removed from the list of phrase files, the file has no new place: nothing
// is asked about a move, and the file (saved on its way out) and its backups
// stay on the disk.
TEST_F(Backups, ARemovalFromTheListAsksNothingAndLeavesTheFileAndItsBackups)
{
    events.Attach(main.get());
    answer = true; // a "moved" question would discard the backups
    const QString backups = file->GetBackupPath();
    file->SetModified(true);
    // Deleting the modified file saves it on its way out. Nothing is asked, because the file has
    // no new location.
    ASSERT_TRUE(file->Delete(false));
    // The node is gone, and clearing the pointer keeps TearDown from touching it.
    file = nullptr;
    EXPECT_TRUE(asked.isEmpty()) << asked.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(QFile::exists(tmp.path("f.wqx")));
    // At least the two backups from SetUp remain, in the folder whose path was read before the
    // deletion.
    EXPECT_GE(QDir(backups).entryList(QDir::Files).size(), 2);
    events.Attach(nullptr);
}

// A main file with one phrase file "f" in a temporary folder.
struct OneFile {
    testsupport::TempDir tmp;
    PhraseRoot main{"tester", "", ""};
    PhraseFile* f = static_cast<PhraseFile*>(main.Add(NodeType::File, "f", QString(), false));
    // Members are built in declaration order, so the file has already been added to the root when
    // the constructor sets the phrase folder and a local location.
    OneFile()
    {
        main.PhraseFolder = tmp.path();
        f->SetLocationText(0, tmp.path("f.wqx"));
    }
};

TEST(StoreEvents, LoadsAndSavesShowInTheStatusUntilTheLastEnds)
{
    OneFile one;
    PhraseFile* f = one.f;
    testsupport::TempDir& tmp = one.tmp;
    StoreEventHub events;
    QStringList status;
    int captions = 0;
    events.setStatus = [&](const QString& t) { status << t; };
    events.updateCaption = [&] { ++captions; };
    // Five calls yield four status texts. The first names the file (only the first 20 characters
    // of its path are checked), the second is not empty, and the last two are empty once no load
    // or save remains. The extra EndSave leaves both counts at 0, and the caption is updated three
    // times.
    events.StartLoad(f);
    events.StartSave(f);
    events.EndLoad(f);
    events.EndSave(f);
    events.EndSave(f); // one end too many never goes below zero
    ASSERT_EQ(status.size(), 4);
    EXPECT_TRUE(status[0].contains(tmp.path("f.wqx").left(20))) << qPrintable(status[0]);
    EXPECT_FALSE(status[1].isEmpty());
    EXPECT_TRUE(status[2].isEmpty() && status[3].isEmpty());
    EXPECT_EQ(events.SaveCount(), 0);
    EXPECT_EQ(events.LoadCount(), 0);
    EXPECT_EQ(captions, 3);
}

// Transfers that answer as the test says, on the next turn of the event
// loop; a download first reports some progress.
struct ScriptedTransfer : store::IRemoteTransfer {
    store::TransferResult answer;
    // Only location type 3 is handled, the type the FTP window gives its file. The cancel
    // functions returned below do nothing.
    bool handles(int type) const override { return type == 3; }
    Cancel download(int, const QString&, double, Done done, Progress progress) override
    {
        // A zero-delay timer runs the callbacks on the next turn of the event loop, after download
        // has returned, so the tests must wait for them. The progress steps are 50 of 200 (25%),
        // 200 of 200 (100%), and 700 with total -1, which has no total.
        QTimer::singleShot(0, [done, progress, r = answer] {
            progress(50, 200);
            progress(200, 200);
            progress(700, -1);
            done(r);
        });
        return [] {};
    }
    Cancel upload(int, const QString&, const QByteArray&, double, Done done) override
    {
        QTimer::singleShot(0, [done, r = answer] { done(r); });
        return [] {};
    }
};

// A phrase file on an FTP server, its transfers scripted, its status texts collected.
struct FtpFileWindow {
    // Members are destroyed in reverse order, so the hub and the file go before the scripted
    // transfer and the context they use.
    store::ScopedStoreContext ctx;
    ScriptedTransfer transfer;
    QStringList errors;
    OneFile one;
    PhraseFile* f = one.f;
    StoreEventHub events;
    QStringList status;
    FtpFileWindow()
    {
        // The context sends transfers to the scripted transfer, collects errors instead of showing
        // them, and keeps settings and backups in the temporary folder.
        ctx.get().services.transfer = &transfer;
        ctx.get().ui.ShowError = [this](const QString&, const QString& text) { errors << text; };
        ctx.get().storage.SettingsFolder = one.tmp.path("settings");
        ctx.get().storage.BackupRoot = one.tmp.path("backups");
        // The location carries a user name, which no status text may show.
        f->SetLocationText(3, QStringLiteral("ftp://team@files.example/team.wqx"));
        f->SetFileLocation(3);
        events.Attach(&one.main);
        events.setStatus = [this](const QString& t) { status << t; };
    }
};

TEST(StoreEvents, AnUploadSaysWhetherTheServerHasTheChanges)
{
    FtpFileWindow w;
    ScriptedTransfer& transfer = w.transfer;
    PhraseFile* f = w.f;
    QStringList& status = w.status;

    // The first upload succeeds over FTPS. The last status names the path, without the user, and
    // the protocol, and the file is no longer modified.
    transfer.answer.ok = true;
    transfer.answer.date = 46000;
    transfer.answer.protocol = QStringLiteral("FTPS");
    f->SetModified(true);
    // AcceptChanges returns once the upload has started, and waitFor spins the event loop until it
    // has ended.
    ASSERT_TRUE(f->AcceptChanges(false, false));
    ASSERT_TRUE(testsupport::waitFor([&] { return !f->UploadRunning(); }));
    ASSERT_FALSE(status.isEmpty());
    EXPECT_TRUE(status.last().contains(QLatin1String("files.example/team.wqx"))) << qPrintable(status.last());
    EXPECT_TRUE(status.last().contains(QLatin1String("FTPS"))) << qPrintable(status.last());
    EXPECT_FALSE(status.last().contains(QLatin1String("team@")));
    EXPECT_FALSE(f->Modified());

    // Resetting the answer clears ok and the protocol, so the second upload fails with only an
    // error text.
    transfer.answer = {};
    transfer.answer.error = QStringLiteral("ftp://files.example:21/team.wqx: no answer in time");
    f->SetModified(true);
    ASSERT_TRUE(f->AcceptChanges(false, false));
    ASSERT_TRUE(testsupport::waitFor([&] { return !f->UploadRunning(); }));
    // The failure must replace the status text before it, leave out the protocol, keep the file
    // modified and show one error.
    const QString stored = status[status.size() - 2];
    EXPECT_NE(status.last(), stored);
    EXPECT_FALSE(status.last().contains(QLatin1String("FTPS")));
    EXPECT_TRUE(f->Modified());
    EXPECT_EQ(w.errors.size(), 1);
    w.events.Attach(nullptr);
    // Detaching clears the root's upload handler.
    EXPECT_FALSE(w.one.main.OnEndUpload);
}

TEST(StoreEvents, ADownloadShowsItsProgressUntilItEnds)
{
    FtpFileWindow w;
    PhraseFile* f = w.f;
    const QStringList& status = w.status;
    w.transfer.answer.error = QStringLiteral("ftp://files.example:21/team.wqx: no answer in time");
    // The download counts as a load while it runs: the window's sign and
    // the tray hint follow the counts, and the log has each new count.
    QList<int> loads;
    QStringList logged;
    // activityChanged reports the load count as its first argument.
    w.events.activityChanged = [&](int l, int) { loads << l; };
    w.events.log = [&](const QString& text) { logged << text; };

    // The download reports its three progress steps and then fails with the scripted error.
    f->LoadFromFTP();
    // Gives the index of the first status text that holds both the part and the file name, or -1
    // if there is none.
    const auto at = [&](const char* part) {
        for (int i = 0; i < status.size(); ++i)
            if (status[i].contains(QLatin1String(part)) && status[i].contains(QLatin1String("team.wqx"))) return i;
        return -1;
    };
    // 100% must appear and the status must then be cleared. The joined texts are printed if the
    // wait times out.
    ASSERT_TRUE(testsupport::waitFor([&] { return at("100%") >= 0 && status.last().isEmpty(); })) << qPrintable(status.join('|'));
    EXPECT_GE(at("25%"), 0);
    EXPECT_LT(at("25%"), at("100%"));
    EXPECT_GT(at("700"), at("100%")); // no total: the bytes so far
    EXPECT_FALSE(status.join('|').contains(QLatin1String("team@")));
    ASSERT_FALSE(loads.isEmpty());
    EXPECT_EQ(loads.first(), 1) << "the first progress starts the sign";
    EXPECT_EQ(loads.last(), 0);
    EXPECT_EQ(w.events.LoadCount(), 0);
    // Three progress reports raise the count only once, so "LoadCount = 1" is logged exactly once.
    EXPECT_EQ(logged.filter(QStringLiteral("LoadCount = 1")).size(), 1) << qPrintable(logged.join('|'));
    EXPECT_TRUE(logged.contains(QStringLiteral("LoadCount = 0"))) << qPrintable(logged.join('|'));

    // A file closed during its download hears no end of it: it stops counting
    // once it is gone.
    w.events.TransferProgress(f, 10, 100);
    // The progress report alone, with no end, counts the file as loading.
    EXPECT_EQ(w.events.LoadCount(), 1);
    f->Delete(true); // the main file tells its count changed
    EXPECT_EQ(w.events.LoadCount(), 0);
    w.events.Attach(nullptr);
    // Detaching clears the context's transfer progress handler.
    EXPECT_FALSE(w.ctx.get().ui.TransferProgress);
}

// Switching the autocorrect folder and the clipboard cache on makes their nodes. Of the two, only
// one viewer report arrives, and it switches the viewer on.
TEST(StoreEvents, SpecialFilesClearingAndCountsReachTheWindow)
{
    OneFile one;
    PhraseRoot& main = one.main;
    PhraseFile* f = one.f;
    StoreEventHub events;
    QStringList seen;
    events.clipboardViewer = [&](bool on) { seen << QString("viewer:%1").arg(on); };
    events.setTempDisabled = [&](bool off) { seen << QString("off:%1").arg(off); };
    events.countChanged = [&] { seen << "count"; };
    events.Attach(&main);

    main.SetAutoCorrectFolderActive(true);
    main.SetClipboardCacheActive(true);
    // Both nodes exist once their kinds are active, and only the clipboard cache shows in popups.
    ASSERT_TRUE(main.AutoCorrectFolder() && main.ClipboardCache());
    EXPECT_FALSE(main.AutoCorrectFolder()->ShowInPopup()) << "autocorrect entries stay out of the popups";
    EXPECT_TRUE(main.ClipboardCache()->ShowInPopup());
    EXPECT_EQ(seen.filter("viewer"), QStringList{"viewer:1"});

    // Deleting a special file's node switches its kind off.
    seen.clear();
    main.ClipboardCache()->Delete(true);
    main.AutoCorrectFolder()->Delete(true);
    EXPECT_FALSE(main.ClipboardCacheActive());
    EXPECT_FALSE(main.AutoCorrectFolderActive());
    // Deleting the clipboard cache reports the viewer off.
    EXPECT_TRUE(seen.contains("viewer:0"));
    main.SetAutoCorrectFolderActive(true);
    EXPECT_FALSE(main.AutoCorrectFolder()->ShowInPopup()) << "made again, still not in the popups";

    seen.clear();
    // Adding a phrase reports a count change.
    f->Add(NodeType::Phrase, "p", QString(), false);
    EXPECT_TRUE(seen.contains("count"));

    // Expansion pauses while a file is emptied, and resumes after.
    seen.clear();
    f->Clear();
    // Clear reports the pause as its first event and the resume as its last.
    EXPECT_EQ(seen.first(), "off:1");
    EXPECT_EQ(seen.last(), "off:0");
    events.Attach(nullptr);
    EXPECT_FALSE(main.OnCountChange);
    f->SetModified(false);
    main.AutoCorrectFolder()->SetModified(false);
}

TEST(StoreEvents, AFileOfANewerVersionOffersTheDownloadPage)
{
    OneFile one;
    PhraseFile* f = one.f;
    StoreEventHub events;
    QStringList asked;
    bool answer = false;
    int opened = 0;
    events.askYesNo = [&](const QString&, const QString& text) {
        asked << text;
        return answer;
    };
    events.openDownloadPage = [&] { ++opened; };
    // A load with no newer version asks nothing.
    events.StartLoad(f);
    events.EndLoad(f);
    EXPECT_TRUE(asked.isEmpty()) << "an ordinary file asks nothing";

    // With file version 2007003 and block 1 set, each load asks a question, and the version reads
    // as 2.7.3 in it.
    f->SetFileVersion(2007003);
    f->SetBlockWrite(1);
    // The first load is answered No and the second Yes. That gives two questions and one page
    // opened, and the file is read-only either way.
    for (bool yes : {false, true}) {
        answer = yes;
        events.StartLoad(f);
        events.EndLoad(f);
    }
    ASSERT_EQ(asked.size(), 2);
    EXPECT_TRUE(asked[0].contains("2.7.3")) << qPrintable(asked[0]);
    EXPECT_EQ(opened, 1) << "only Yes opens the page";
    EXPECT_TRUE(f->IsReadOnly());
}

TEST(StoreEvents, PasswordPromptAndRefusal)
{
    StoreEventHub events;
    QString pw;
    bool reset = true;
    // With no dialog set, no password is returned and reset is cleared.
    EXPECT_FALSE(events.PasswordNeeded("f.wqx", false, false, pw, reset)) << "no dialog: no password";
    EXPECT_FALSE(reset);

    QStringList prompts;
    // The handler gives back "typed" and passes canReset through as reset, so reset shows which
    // argument reaches canReset.
    events.askPassword = [&](const QString& prompt, const QString& file, bool, bool canReset, QString& p, bool& r) {
        prompts << prompt + "|" + file;
        p = "typed";
        r = canReset;
        return true;
    };
    // The third argument reaches canReset. The second argument, set on the retry call below,
    // changes the prompt.
    EXPECT_TRUE(events.PasswordNeeded("f.wqx", false, true, pw, reset));
    EXPECT_EQ(pw, "typed");
    EXPECT_TRUE(reset);
    EXPECT_TRUE(events.PasswordNeeded("f.wqx", true, false, pw, reset));
    ASSERT_EQ(prompts.size(), 2);
    EXPECT_NE(prompts[0], prompts[1]) << "a retry says the last one was wrong";

    OneFile one;
    auto* f = static_cast<PhraseFile*>(one.main.Add(NodeType::File, "Phrase file", QString(), false));
    f->SetLocationText(0, "/home/ann/phrases/Work.wqx");
    QStringList errors;
    events.showError = [&](const QString&, const QString& text) { errors << text; };
    // A failed password on a file shows one error, which names the file's path.
    events.PasswordFailed(f);
    ASSERT_EQ(errors.size(), 1);
    // Named by its path: the description of a closed file is only the default one.
    EXPECT_TRUE(errors[0].contains("/home/ann/phrases/Work.wqx")) << qPrintable(errors[0]);
}

} // namespace
