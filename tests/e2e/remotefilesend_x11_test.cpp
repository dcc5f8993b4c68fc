// The running program's end while its FTP phrase files' server never
// answers: a termination signal and a second start's "-shutdown" end it
// within a few seconds, for both files together, and show no box; edits
// still on their way stay in the cache copies, offered at the next start.
#include "store/Phrase.h"
#include "store/RemoteTransfer.h"
#include "store/StoreContext.h"
#include "store/ZipContainer.h"
#include "tests/e2e/ProgramOnDesktop.h"
#include "tests/support/ScriptServer.h"

#include <QElapsedTimer>
#include <csignal>

namespace {

class RemoteFilesEnd : public ProgramOnDesktop {
protected:
    // The list of phrase files of the last run: the own file and the FTP
    // files alpha and beta at the server's port, each as `made` leaves it.
    void listTwoFtpFiles(int port, const std::function<void(PhraseFile*)>& made = {})
    {
        PhraseRoot main("tester", "", "");
        main.FileListName = list();
        auto* own = static_cast<PhraseFile*>(main.Add(NodeType::File, "Kestrova", QString(), false));
        own->SetLocationText(0, home.path("data/Kestrova/Kestrova.wqx"));
        for (const char* name : {"alpha", "beta"}) {
            auto* f = static_cast<PhraseFile*>(main.Add(NodeType::File, name, QString(), false));
            f->SetLocationText(3, QStringLiteral("ftp://team:@127.0.0.1:%1/%2.wqx").arg(port).arg(name));
            f->SetFileLocation(3);
            if (made)
                made(f);
        }
        ASSERT_TRUE(main.SaveFileList());
        for (FileNode* f : main.Files())
            f->SetModified(false);
        main.SetModified(false);
    }
    QString list() { return home.path("config/Kestrova/phrasefiles.xml"); }
};

TEST_F(RemoteFilesEnd, TwoFtpFilesOnASilentServerHoldNoEnd)
{
    testsupport::ScriptServer silent(QStringLiteral("silent_server.py"), {});
    ASSERT_TRUE(silent.ok());
    ASSERT_TRUE(writePhrases([](PhraseFile*) {}));
    listTwoFtpFiles(silent.port());
    startTrayHost();
    const struct {
        const char* name;
        bool signal;
    } rows[] = {{"SIGTERM", true}, {"-shutdown", false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The runs' debug logs follow each other: this run's is what comes now.
        const qsizetype from = debugLog().size();
        ASSERT_TRUE(startProgram()) << qPrintable(debugLog().right(3000));
        // Started, and both downloads under way; they stay so: the server
        // never answers.
        ASSERT_TRUE(testsupport::waitFor([&] {
            const QString log = debugLog().mid(from);
            return log.contains("Start-up complete") && log.count("Loading FTP file: ") >= 2;
        }, 20000)) << qPrintable(debugLog().mid(from).right(3000));
        QElapsedTimer took;
        took.start();
        if (row.signal)
            ASSERT_EQ(::kill(pid_t(program.processId()), SIGTERM), 0);
        else
            EXPECT_EQ(runSecond({"-shutdown"}), 0);
        EXPECT_TRUE(program.waitForFinished(10000));
        EXPECT_LT(took.elapsed(), 5000) << qPrintable(debugLog().right(3000));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished();
        }
    }
}

// A server that takes no upload: answered at once, refused.
struct RefusingServer : store::IRemoteTransfer {
    bool handles(int type) const override { return type == 3; }
    Cancel download(int, const QString&, double, Done done, Progress) override
    {
        done(store::TransferResult{});
        return [] {};
    }
    Cancel upload(int, const QString&, const QByteArray&, double, Done done) override
    {
        store::TransferResult r;
        r.error = "552 storage full";
        done(r);
        return [] {};
    }
};

// Two FTP files whose edits the last run could not store: the start offers
// them, the user says Yes, their server never answers, and the end comes
// within a few seconds with the edits still in the cache copies and the
// files listed as unsent.
TEST_F(RemoteFilesEnd, UnsentEditsOfTwoFtpFilesOnASilentServerHoldNoEnd)
{
    testsupport::ScriptServer silent(QStringLiteral("silent_server.py"), {});
    ASSERT_TRUE(silent.ok());
    ASSERT_TRUE(writePhrases([](PhraseFile*) {}));
    QStringList caches;
    {
        // The last run: each file's edit kept in its cache copy, unsent.
        store::ScopedStoreContext ctx;
        ctx.get().storage.SettingsFolder = home.path("config/Kestrova");
        ctx.get().storage.MaxBackupCount = 0;
        RefusingServer refusing;
        ctx.get().services.transfer = &refusing;
        listTwoFtpFiles(silent.port(), [&caches](PhraseFile* f) {
            f->Add(NodeType::Phrase, "Edited " + f->Description(), QString(), true);
            f->SetModified(true);
            f->AcceptChanges(false, false);
            EXPECT_TRUE(f->Unsent());
            caches << f->GetCacheFileName();
        });
        ctx.get().services.transfer = nullptr;
    }
    QByteArray listed;
    ASSERT_TRUE(ReadWholeFile(list(), listed));
    ASSERT_EQ(listed.count("<unsent>True</unsent>"), 2) << listed.constData();

    startTrayHost();
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(qEnvironmentVariable("KESTROVA_BUILD_DIR") + "/bin/kestrova", {"-debug"});
    ASSERT_TRUE(program.waitForStarted(10000));
    // Each file's edits are offered; Yes stores them (over a server that
    // never answers). Yes is the answer Return gives.
    for (int asked = 0; asked < 2; ++asked) {
        const QString box = waitForWindow("^Question$");
        ASSERT_FALSE(box.isEmpty()) << qPrintable(debugLog().right(3000));
        x.screenshot(QStringLiteral("unsent-edits-offered-%1").arg(asked));
        press(box, {asked == 0 ? "Return" : "y"});
        ASSERT_TRUE(testsupport::waitFor([&] { return !shownWindowIds().contains(box); })) << qPrintable(debugLog().right(3000));
    }
    ASSERT_TRUE(testsupport::waitFor([&] { return debugLog().contains("Start-up complete"); }, 20000))
        << qPrintable(debugLog().right(3000));
    QElapsedTimer took;
    took.start();
    ASSERT_EQ(::kill(pid_t(program.processId()), SIGTERM), 0);
    EXPECT_TRUE(program.waitForFinished(10000));
    EXPECT_LT(took.elapsed(), 5000) << qPrintable(debugLog().right(3000));
    // Both uploads were under way when the end came, and were stopped.
    EXPECT_EQ(debugLog().count("the upload was stopped"), 2) << qPrintable(debugLog().right(3000));
    EXPECT_FALSE(debugLog().contains("Uploaded file")) << qPrintable(debugLog().right(3000));
    listed.clear();
    ASSERT_TRUE(ReadWholeFile(list(), listed));
    EXPECT_EQ(listed.count("<unsent>True</unsent>"), 2) << listed.constData();
    for (const QString& cache : caches) {
        PhraseRoot reader("reader", "", "");
        auto* copy = static_cast<PhraseFile*>(reader.Add(NodeType::File, "copy", QString(), false));
        copy->SetLocationText(0, cache);
        copy->LoadByLocation();
        ASSERT_TRUE(copy->FirstChild()) << qPrintable(cache);
        EXPECT_TRUE(copy->FirstChild()->Description().startsWith("Edited ")) << qPrintable(cache);
    }
}

} // namespace
