// Password-protected phrase files in the running program: the default file
// asks for its password while the program starts, a file handed over by a
// second start (also through a symbolic link) asks before it opens, a file
// that asks on opening the window keeps the window closed until it is given,
// and a refused password leaves the phrases unusable and the file untouched.
#include "store/FileNode.h"
#include "store/PhraseRoot.h"
#include "store/Phrase.h"
#include "tests/e2e/ProgramOnDesktop.h"

#include <QElapsedTimer>

namespace {

class ProtectedFiles : public ProgramOnDesktop {
protected:
    QString exe() const { return qEnvironmentVariable("KESTROVA_BUILD_DIR") + "/bin/kestrova"; }
    void startFirst()
    {
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.start(exe(), {"-debug"});
    }
    // Types into the password prompt and confirms; Escape when `password` is empty.
    bool answerPrompt(const QString& password)
    {
        const QString id = waitForWindow("^Password$");
        if (id.isEmpty()) return false;
        if (!focus(id)) return false;
        if (password.isEmpty()) {
            x.key({"Escape"});
        } else {
            x.type(password);
            x.key({"Return"});
        }
        return true;
    }
    bool shutDown()
    {
        return runSecond({"-shutdown"}) == 0 && program.waitForFinished(30000);
    }
    // A phrase file at `path` with one autotext phrase and a password.
    static bool writeProtected(const QString& path, const char* autotext, const char* text, bool onStart, bool onOpen)
    {
        PhraseRoot main("tester", "", "");
        auto* f = static_cast<PhraseFile*>(main.Add(NodeType::File, "Protected", QString(), false));
        f->SetLocationText(0, path);
        auto* p = static_cast<Phrase*>(f->Add(NodeType::Phrase, "Phrase", QString(), true));
        p->SetData(QString::fromUtf8(text), {}, {}, nullptr, nullptr, {}, {}, {});
        p->SetAutotext(QString::fromUtf8(autotext));
        f->SetModified(true);
        return f->AcceptChanges(false, false) && f->ProcWPDWrite("pw", onStart, onOpen);
    }
    static QByteArray bytes(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

} // namespace

TEST_F(ProtectedFiles, TheDefaultFileAsksForItsPasswordAtStartUp)
{
    const QString file = home.path("data/Kestrova/Kestrova.wqx");
    QDir().mkpath(home.path("data/Kestrova"));
    ASSERT_TRUE(writeProtected(file, "brb", "Be right back", true, false));
    const QByteArray stored = bytes(file);

    // Cancel: the file stays closed, its phrases unusable, the file as it was.
    startFirst();
    ASSERT_TRUE(answerPrompt(QString())) << "no password prompt at start-up\n" << qPrintable(debugLog());
    ASSERT_TRUE(testsupport::waitFor([&] { return debugLog().contains("wrong or missing file password"); }))
        << qPrintable(debugLog());
    ASSERT_TRUE(shutDown());
    EXPECT_EQ(bytes(file), stored);

    // A wrong password, a pause, then the right one: the phrases work.
    startFirst();
    ASSERT_TRUE(answerPrompt("PW"));
    ASSERT_TRUE(waitGone("^Password$"));
    QElapsedTimer pause;
    pause.start();
    ASSERT_FALSE(waitForWindow("^Password$").isEmpty()) << "asked again after a wrong password";
    EXPECT_GE(pause.elapsed(), 1500);
    ASSERT_TRUE(answerPrompt("pw"));
    ASSERT_TRUE(testsupport::waitFor([&] { return debugLog().count("Start-up complete") >= 2; }, 30000));
    ASSERT_TRUE(startTarget());
    type("brb ");
    EXPECT_TRUE(testsupport::waitFor([&] { return readFile(out) == "Be right back "; })) << qPrintable(readFile(out));
    ASSERT_TRUE(shutDown());
    if (HasFailure()) fprintf(stderr, "%s\n", qPrintable(debugLog().right(6000)));
}

TEST_F(ProtectedFiles, OpenRequestsAndTheWindowAskForThePassword)
{
    ASSERT_TRUE(writePhrases([](PhraseFile*) {}));
    const QString other = home.path("other.wqx"), link = home.path("link.wqx");
    ASSERT_TRUE(writeProtected(other, "oth", "Other text", false, true));
    ASSERT_TRUE(QFile::link(other, link));
    ASSERT_TRUE(startProgram()) << qPrintable(debugLog());

    // A second start hands the file over: Cancel opens nothing.
    EXPECT_EQ(runSecond({"-open=" + other}), 0);
    ASSERT_TRUE(answerPrompt(QString())) << "no password prompt for -open=\n" << qPrintable(debugLog());
    ASSERT_TRUE(waitGone("^Password$"));
    EXPECT_FALSE(debugLog().contains("Loading Local file: " + other));

    // Through a link, with the right password: its phrases work.
    EXPECT_EQ(runSecond({"-open=" + link}), 0);
    ASSERT_TRUE(answerPrompt("pw"));
    ASSERT_TRUE(testsupport::waitFor([&] { return debugLog().contains("Loading Local file: " + link); }))
        << qPrintable(debugLog());
    ASSERT_TRUE(startTarget());
    type("oth ");
    EXPECT_TRUE(testsupport::waitFor([&] { return readFile(out) == "Other text "; })) << qPrintable(readFile(out));

    // A file that is not there: the program asks before it adds anything.
    EXPECT_EQ(runSecond({"-open=" + home.path("missing.wqx")}), 0);
    const QString question = waitForWindow("^Question$");
    ASSERT_FALSE(question.isEmpty()) << "no question for a missing file";
    ASSERT_TRUE(focus(question));
    x.key({"Escape"});
    ASSERT_TRUE(waitGone("^Question$"));
    EXPECT_FALSE(QFile::exists(home.path("missing.wqx")));

    // The file asks when the window opens: Cancel keeps the window closed.
    // (Without a tray on this desktop the window opened at start.)
    if (!visibleWindow("^Kestrova v[0-9.]+").isEmpty()) {
        ASSERT_TRUE(focus(visibleWindow("^Kestrova v[0-9.]+")));
        ASSERT_TRUE(closeMainWindowWithEscape());
    }
    QProcess second;
    second.setProcessEnvironment(env);
    second.start(exe(), {"wqx://execctrl:"});
    ASSERT_TRUE(answerPrompt(QString())) << "no password prompt when the window opens\n" << qPrintable(debugLog().right(5000));
    ASSERT_TRUE(second.state() == QProcess::NotRunning || second.waitForFinished(40000));
    ASSERT_TRUE(waitGone("^Password$"));
    EXPECT_TRUE(visibleWindow("^Kestrova v[0-9.]+").isEmpty()) << "the window opened without the password";
    ASSERT_TRUE(shutDown());
    if (HasFailure()) fprintf(stderr, "%s\n", qPrintable(debugLog().right(6000)));
}

// While the start-up password box waits for the user, a request of a second
// start is refused at once, saying so, as while any box of the program is
// up (it neither waits until its sender gives up nor runs behind the box).
// Once the box is answered the same requests are carried out, but for a
// change the first phrase file cannot take (Escape: its password refused),
// which is refused saying why.
TEST_F(ProtectedFiles, RequestsDuringTheStartUpPasswordAreRefusedAtOnceAndTakenOnceAnswered)
{
    const QString file = home.path("data/Kestrova/Kestrova.wqx");
    QDir().mkpath(home.path("data/Kestrova"));
    ASSERT_TRUE(writeProtected(file, "brb", "Be right back", true, false));
    const QString imported = home.path("imported.ahk");
    ASSERT_TRUE(home.write("imported.ahk", "::imp::Imported here\n"));
    QProcessEnvironment secondEnv = env;
    secondEnv.remove("DISPLAY"); // what a second start says goes to its error output only
    // A second start run to its end: its exit code, what it said.
    const auto send = [&](const QStringList& args, QString* said) {
        QProcess second;
        second.setProcessEnvironment(secondEnv);
        second.start(exe(), args);
        if (!second.waitForFinished(40000)) return -1;
        *said = QString::fromLocal8Bit(second.readAllStandardError());
        return second.exitCode();
    };
    for (const QString password : {"pw", ""}) {
        SCOPED_TRACE(password.isEmpty() ? "Escape" : "the password");
        // A file of its own each round: one open already would be refused.
        const QString good = home.path(password.isEmpty() ? "good-escape.wqx" : "good-password.wqx");
        {
            PhraseRoot main("tester", "", "");
            auto* f = static_cast<PhraseFile*>(main.Add(NodeType::File, "Good", QString(), false));
            f->SetLocationText(0, good);
            f->Add(NodeType::Phrase, "Greeting", QString(), true);
            f->SetModified(true);
            ASSERT_TRUE(f->AcceptChanges(false, false));
        }
        const qsizetype from = debugLog().size();
        startFirst();
        ASSERT_FALSE(waitForWindow("^Password$").isEmpty()) << qPrintable(debugLog());
        const QString make = "-execphrase={#setphrase -content Made here -autotext made}";
        for (const QStringList& request :
             {QStringList {make}, QStringList {"-open=" + good}, QStringList {"-import=" + imported},
              QStringList {"-link", "wqx://setsetting:doClipCache,1"}}) {
            SCOPED_TRACE(qPrintable(request.join(' ')));
            QElapsedTimer clock;
            clock.start();
            QString said;
            EXPECT_EQ(send(request, &said), 2) << qPrintable(said);
            EXPECT_LT(clock.elapsed(), 5000);
            EXPECT_TRUE(said.contains("one of its boxes waits for your answer")) << qPrintable(said);
        }
        EXPECT_FALSE(visibleWindow("^Password$").isEmpty()) << "the box went meanwhile";
        ASSERT_TRUE(answerPrompt(password));
        ASSERT_TRUE(waitGone("^Password$"));

        QString said;
        EXPECT_EQ(send({make}, &said), password.isEmpty() ? 2 : 0) << qPrintable(said);
        EXPECT_EQ(said.contains("did not carry out the request: it makes or changes phrases"), password.isEmpty())
            << qPrintable(said);
        EXPECT_EQ(send({"-open=" + good}, &said), 0) << qPrintable(said);
        EXPECT_TRUE(testsupport::waitFor([&] { return debugLog().mid(from).contains("Loading Local file: " + good); }))
            << qPrintable(debugLog().mid(from));
        EXPECT_EQ(send({"-import=" + imported}, &said), password.isEmpty() ? 2 : 0) << qPrintable(said);
        EXPECT_EQ(debugLog().mid(from).contains("Import request: " + imported), !password.isEmpty())
            << qPrintable(debugLog().mid(from));
        if (!password.isEmpty()) {
            // The import asks whether to remove duplicates: No.
            const QString question = waitForWindow("^Question$");
            ASSERT_FALSE(question.isEmpty()) << "no question of the import\n" << qPrintable(debugLog().mid(from));
            ASSERT_TRUE(focus(question));
            x.key({"Escape"});
            ASSERT_TRUE(waitGone("^Question$"));
            ASSERT_TRUE(testsupport::waitFor([&] { return debugLog().mid(from).contains("Start-up complete"); }));
            ASSERT_TRUE(startTarget());
            type("made ");
            EXPECT_TRUE(testsupport::waitFor([&] { return readFile(out) == "Made here "; })) << qPrintable(readFile(out));
        }
        ASSERT_TRUE(shutDown());
    }
    if (HasFailure()) fprintf(stderr, "%s\n", qPrintable(debugLog().right(6000)));
}
