// The running program's end while its FTP phrase files' server never
// answers: a termination signal and a second start's "-shutdown" end it
// within a few seconds, for both files together, and show no box.
#include "tests/e2e/ProgramOnDesktop.h"
#include "tests/support/ScriptServer.h"

#include <QElapsedTimer>
#include <csignal>

namespace {

class RemoteFilesEnd : public ProgramOnDesktop {};

TEST_F(RemoteFilesEnd, TwoFtpFilesOnASilentServerHoldNoEnd)
{
    testsupport::ScriptServer silent(QStringLiteral("silent_server.py"), {});
    ASSERT_TRUE(silent.ok());
    ASSERT_TRUE(writePhrases([](PhraseFile*) {}));
    // The list of phrase files of the last run: the own file and two FTP files.
    {
        PhraseRoot main("tester", "", "");
        main.FileListName = home.path("config/Kestrova/phrasefiles.xml");
        auto* own = static_cast<PhraseFile*>(main.Add(NodeType::File, "Kestrova", QString(), false));
        own->SetLocationText(0, home.path("data/Kestrova/Kestrova.wqx"));
        for (const QString name : {"alpha", "beta"}) {
            auto* f = static_cast<PhraseFile*>(main.Add(NodeType::File, name, QString(), false));
            f->SetLocationText(3, QStringLiteral("ftp://team:@127.0.0.1:%1/%2.wqx").arg(silent.port()).arg(name));
            f->SetFileLocation(3);
        }
        ASSERT_TRUE(main.SaveFileList());
        for (FileNode* f : main.Files())
            f->SetModified(false);
    }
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

} // namespace
