// One instance per session: the program started a second time hands its
// request over the local socket to the running one (here the test process)
// and ends; the framed protocol rejects damaged frames.
#include "app/settings/CommandLine.h"
#include "app/SingleInstance.h"
#include "foundation/Logger.h"
#include "mainwindow/import/WaitWithCancel.h"
#include "tests/support/Wait.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QThread>
#include <QFileInfo>
#include <QLocalSocket>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>
#include <atomic>
#include <memory>
#include <optional>
#include <thread>

namespace {

QString programPath()
{
    return qEnvironmentVariable("KESTROVA_BUILD_DIR") + "/bin/kestrova";
}

// The program's environment with its runtime folder; no screen, so what a
// start says goes to its error output only.
QProcessEnvironment programEnvironment(const QString& runtimeFolder)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", runtimeFolder);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    return env;
}

// Runs the program with its runtime folder (while the event loop runs);
// its exit code, and what it wrote to its error output.
int runProgram(const QString& runtimeFolder, const QStringList& args, QString* errors,
               const QString& workingFolder = {})
{
    QProcess p;
    if (!workingFolder.isEmpty())
        p.setWorkingDirectory(workingFolder);
    p.setProcessEnvironment(programEnvironment(runtimeFolder));
    p.start(programPath(), args);
    if (!p.waitForStarted(10000))
        return -100;
    testsupport::waitFor([&] { return p.state() == QProcess::NotRunning; }, 30000);
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished();
        return -200;
    }
    *errors = QString::fromLocal8Bit(p.readAllStandardError());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -300;
}

struct Received {
    quint32 code;
    QString text;
    bool operator==(const Received& o) const { return code == o.code && text == o.text; }
};

void PrintTo(const Received& r, std::ostream* os)
{
    *os << "{" << r.code << ", \"" << r.text.toStdString() << "\"}";
}

class SecondInstance : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        names = InstanceNames::ForFolder(dir.path());
        server = std::make_unique<InstanceServer>(names);
        ASSERT_TRUE(server->Start()) << qPrintable(server->error());
        QObject::connect(server.get(), &InstanceServer::requestReceived, [this](quint32 code, const QString& text) {
            received.push_back({code, text});
            if (code == icShutdown)
                QMetaObject::invokeMethod(
                    qApp, [this] { server.reset(); }, Qt::QueuedConnection);
        });
    }

    // Runs the program as a second instance; returns its exit code.
    int runSecond(const QStringList& args, const QString& workingFolder = {})
    {
        return runProgram(dir.path(), args, &lastErrors, workingFolder);
    }

    QTemporaryDir dir;
    InstanceNames names;
    std::unique_ptr<InstanceServer> server;
    std::vector<Received> received;
    QString lastErrors; // what the last runSecond wrote to its error output
};

} // namespace

TEST_F(SecondInstance, ForwardsTheFirstRecognisedRequest)
{
    ASSERT_TRUE(QFile::exists(programPath())) << qPrintable(programPath());
    const struct {
        QStringList args;
        std::vector<Received> expected;
    } cases[] = {
        {{"-open=/Data/My File.wqx"}, {{icOpen, "/Data/My File.wqx"}}},
        {{"-OPEN=/x/Y.wqx", "-import=/z"}, {{icOpen, "/x/Y.wqx"}}},
        {{"-open="}, {{icBringToFront, ""}}},
        {{"-clean="}, {{icClean, ""}, {icBringToFront, ""}}},
        {{"-debug", "-execphrase=abc"}, {{icExecPhrase, "abc"}}},
        {{"wqx://exectext:Hello%20World/"}, {{icProtocol, "exectext:Hello%20World/"}}},
        {{"-execphrase=\u00e9\u20ac\U0001F600"}, {{icExecPhrase, "\u00e9\u20ac\U0001F600"}}},
        {{}, {{icBringToFront, ""}}},
    };
    for (const auto& c : cases) {
        received.clear();
        EXPECT_EQ(runSecond(c.args), 0) << qPrintable(c.args.join(' '));
        // Requests are carried out after they were answered.
        testsupport::waitFor([&] { return received.size() >= c.expected.size(); }, 5000);
        EXPECT_EQ(received, c.expected) << qPrintable(c.args.join(' '));
    }

    // A relative path names a file in the folder the second start ran in.
    received.clear();
    EXPECT_EQ(runSecond({"-open=sub/../rel.wqx"}, dir.path()), 0);
    testsupport::waitFor([&] { return !received.empty(); }, 5000);
    EXPECT_EQ(received, (std::vector<Received>{{icOpen, dir.path() + "/rel.wqx"}}));
}

// A frame is answered while the program is busy (its event loop runs
// nothing for longer than the second start waits): the second start hears
// "taken", and the request runs once the program is free again.
TEST_F(SecondInstance, AFrameIsAnsweredWhileTheProgramIsBusy)
{
    std::atomic<int> result{-1};
    std::thread second([&] { result = int(SendToRunningInstance(names, icOpen, "/busy.wqx", 2000)); });
    QElapsedTimer busy;
    busy.start();
    while (result.load() < 0 && busy.elapsed() < 6000)
        QThread::msleep(10);
    second.join();
    EXPECT_EQ(result.load(), int(SendResult::Accepted));
    EXPECT_TRUE(received.empty()) << "carried out while the program was busy";
    ASSERT_TRUE(testsupport::waitFor([&] { return received.size() == 1; }, 5000));
    EXPECT_EQ(received.front(), (Received{icOpen, "/busy.wqx"}));
}

TEST_F(SecondInstance, ShutdownClosesTheRunningInstance)
{
    EXPECT_EQ(runSecond({"-Shutdown"}), 0);
    testsupport::waitFor([&] { return server == nullptr; }, 5000);
    EXPECT_EQ(received, (std::vector<Received>{{icShutdown, ""}}));
    EXPECT_EQ(server, nullptr);
}

// The first instance holds the lock but does not listen yet (it is just
// starting): a second start waits for it, and its request, read as soon as
// the first one listens, is taken once that one is ready for it. A start
// that waits in vain says why and ends with 1.
TEST_F(SecondInstance, AStartWaitsForTheFirstOneToListen)
{
    server.reset();
    auto starting = std::make_unique<InstanceServer>(names);
    ASSERT_TRUE(starting->TryLock());
    starting->HoldRequests();
    QObject::connect(starting.get(), &InstanceServer::requestReceived,
                     [this](quint32 code, const QString& text) { received.push_back({code, text}); });
    QTimer::singleShot(500, starting.get(), [&] { starting->Listen(); });
    bool carriedOutEarlier = true;
    QTimer::singleShot(1500, starting.get(), [&] {
        carriedOutEarlier = !received.empty();
        starting->ReleaseRequests();
    });
    EXPECT_EQ(runSecond({"-open=/a.wqx"}), 0) << qPrintable(lastErrors);
    EXPECT_FALSE(carriedOutEarlier) << "carried out before the program was ready";
    EXPECT_TRUE(testsupport::waitFor([&] { return !received.empty(); }, 5000));
    EXPECT_EQ(received, (std::vector<Received>{{icOpen, "/a.wqx"}}));

    starting = std::make_unique<InstanceServer>(names);
    ASSERT_TRUE(starting->TryLock());
    QElapsedTimer waited;
    waited.start();
    EXPECT_EQ(runSecond({"-open=/b.wqx"}), 1);
    EXPECT_GE(waited.elapsed(), kInstanceStartWaitMs);
    EXPECT_TRUE(lastErrors.contains("did not take the request")) << qPrintable(lastErrors);
    EXPECT_EQ(received.size(), 1u);
}

// The holder of the lock ends while a second start waits for its socket:
// that start takes the lock and is the first instance (its request is its
// own start request); a "-shutdown" finds nothing left to shut down.
TEST_F(SecondInstance, AStartWhoseFirstOneEndsIsTheFirst)
{
    server.reset();
    for (const QStringList& args : {QStringList{"-open=/c.wqx"}, QStringList{"-shutdown"}}) {
        QString error;
        auto holder = InstanceLock::Take(names.lockFile, 0, &error);
        ASSERT_NE(holder, nullptr) << qPrintable(error);
        InstanceServer self(names);
        ASSERT_FALSE(self.TryLock());
        EXPECT_TRUE(self.HeldElsewhere());
        std::thread ending([&] {
            QThread::msleep(300);
            holder.reset();
        });
        const SendResult sent = ForwardToRunningInstance(names, args, [&] { return self.TryLock(); });
        ending.join();
        EXPECT_EQ(sent, args[0] == "-shutdown" ? SendResult::Accepted : SendResult::LockTaken) << qPrintable(args[0]);
        EXPECT_FALSE(InstanceServer(names).TryLock()) << "the lock is the waiting start's";
    }
}

TEST_F(SecondInstance, SecondServerCannotTakeTheLock)
{
    InstanceServer other(names);
    EXPECT_FALSE(other.Start());
}

TEST_F(SecondInstance, DamagedFramesAreRefused)
{
    auto sendRaw = [&](const QByteArray& bytes) {
        QLocalSocket s;
        s.connectToServer(names.socketPath);
        if (!s.waitForConnected(5000))
            return false;
        s.write(bytes);
        s.flush();
        testsupport::waitFor([&] { return s.state() != QLocalSocket::ConnectedState || s.bytesAvailable() > 0; }, 3000);
        return s.bytesAvailable() > 0;
    };
    QByteArray odd = EncodeInstanceFrame(icOpen, "ab");
    qToLittleEndian<quint32>(3, odd.data() + 4);
    EXPECT_FALSE(sendRaw(odd));
    QByteArray huge(8, 0);
    qToLittleEndian<quint32>(icOpen, huge.data());
    qToLittleEndian<quint32>(kMaxInstanceFrameBytes + 2, huge.data() + 4);
    EXPECT_FALSE(sendRaw(huge));
    EXPECT_TRUE(received.empty());

    // A frame in pieces is put together; two frames in one write are both read.
    QLocalSocket s;
    s.connectToServer(names.socketPath);
    ASSERT_TRUE(s.waitForConnected(5000));
    const QByteArray one = EncodeInstanceFrame(icOpen, "/p.wqx");
    s.write(one.left(5));
    ASSERT_TRUE(s.waitForBytesWritten(5000));
    s.write(one.mid(5) + EncodeInstanceFrame(icImport, "/q.csv"));
    s.flush();
    ASSERT_TRUE(testsupport::waitFor([&] { return received.size() == 2; }));
    EXPECT_EQ(received[0], (Received{icOpen, "/p.wqx"}));
    EXPECT_EQ(received[1], (Received{icImport, "/q.csv"}));
}

namespace {

// A client that sends one frame and keeps its connection.
std::unique_ptr<QLocalSocket> sendFrame(const InstanceNames& names, quint32 code, const QString& text)
{
    auto s = std::make_unique<QLocalSocket>();
    s->connectToServer(names.socketPath);
    if (!s->waitForConnected(5000))
        return nullptr;
    s->write(EncodeInstanceFrame(code, text));
    s->flush();
    return s;
}

} // namespace

TEST_F(SecondInstance, ClientLeavingWhileARequestsWindowIsOpen)
{
    // The first request opens a modal window (as a message box or a pause
    // does). While it is open its client gets the answer, gives up and goes,
    // and a second request arrives: it waits for the first, unanswered, it
    // does not open a second window over it, and it is answered as it is
    // handed over once the first has returned.
    int depth = 0, maxDepth = 0;
    bool answeredWhileOpen = false, secondWaited = false, clientGone = false;
    std::unique_ptr<QLocalSocket> first, second;
    QObject::connect(server.get(), &InstanceServer::requestReceived, [&](quint32, const QString& text) {
        maxDepth = std::max(maxDepth, ++depth);
        if (text == "modal") {
            QDialog box;
            QTimer::singleShot(0, &box, [&] {
                answeredWhileOpen = testsupport::waitFor([&] { return first->bytesAvailable() > 0; }, 5000);
                first->abort();
                first.reset();
                clientGone = testsupport::waitFor([&] { return server->ConnectionCount() == 0; }, 5000);
                second = sendFrame(names, icOpen, "/after.wqx");
                secondWaited = second && !testsupport::waitFor([&] { return second->bytesAvailable() > 0; }, 500)
                               && received.size() == 1;
                box.reject();
            });
            box.exec();
        }
        --depth;
    });
    first = sendFrame(names, icProtocol, "modal");
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(testsupport::waitFor([&] { return received.size() == 2; }, 15000));
    EXPECT_TRUE(answeredWhileOpen);
    EXPECT_TRUE(clientGone);
    EXPECT_TRUE(secondWaited);
    EXPECT_EQ(maxDepth, 1);
    EXPECT_EQ(received[1], (Received{icOpen, "/after.wqx"}));
    ASSERT_TRUE(second && testsupport::waitFor([&] { return second->bytesAvailable() > 0; }, 5000));
    EXPECT_EQ(second->readAll(), "\x01");
}

// While a request's window is open, a close request is handed over at once,
// from the window's loop, and any other request is refused at once with the
// program's reason (one it looks at first, one it would take at once). Once
// the program ends unasked nothing more is handed over, and a later request
// is refused.
TEST_F(SecondInstance, AnEndDoesNotWaitBehindARequestsWindow)
{
    server->SetRequestCheck([](quint32 code, const QString&) { return code == icLink; },
                            [](quint32, const QString&) { return QString(); });
    const auto until = [](QLocalSocket& s, int ms) {
        QByteArray got;
        testsupport::waitFor([&] {
            got += s.readAll();
            return s.state() == QLocalSocket::UnconnectedState;
        }, ms);
        return got + s.readAll();
    };
    int depth = 0;
    server->SetBusyReason([&] { return depth > 0 ? QString("A box waits for your answer.") : QString(); });
    bool endWhileOpen = false;
    QDialog* shown = nullptr;
    QByteArray refusal, openAnswer;
    qint64 refusedAfter = -1;
    std::unique_ptr<QLocalSocket> first, link, open, close;
    QObject::connect(server.get(), &InstanceServer::requestReceived, [&](quint32 code, const QString& text) {
        if (code == icClose) {
            endWhileOpen = depth == 1;
            server->RefuseFromNow();
            if (shown)
                shown->reject();
            return;
        }
        if (text != "modal")
            return;
        ++depth;
        QDialog box;
        shown = &box;
        QTimer::singleShot(0, &box, [&] {
            QElapsedTimer clock;
            clock.start();
            link = sendFrame(names, icLink, "wqx://second");
            refusal = until(*link, 5000);
            refusedAfter = clock.elapsed();
            open = sendFrame(names, icOpen, "/after.wqx");
            testsupport::waitFor([&] { return open->bytesAvailable() > 0; }, 5000);
            openAnswer = open->readAll();
            close = sendFrame(names, icClose, QString());
        });
        box.exec();
        shown = nullptr;
        --depth;
    });
    first = sendFrame(names, icProtocol, "modal");
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(testsupport::waitFor([&] { return received.size() >= 2 && depth == 0; }, 15000));
    EXPECT_TRUE(endWhileOpen);
    ASSERT_FALSE(refusal.isEmpty());
    EXPECT_EQ(refusal.at(0), '\0');
    EXPECT_EQ(refusal.mid(1), "A box waits for your answer.");
    EXPECT_LT(refusedAfter, 2000);
    EXPECT_EQ(openAnswer, QByteArray("\0A box waits for your answer.", 29)); // not taken at once either
    auto late = sendFrame(names, icLink, "wqx://late");
    ASSERT_NE(late, nullptr);
    const QByteArray lateAnswer = until(*late, 5000);
    EXPECT_TRUE(lateAnswer.isEmpty() || lateAnswer.at(0) == '\0');
    server->StopAccepting();
    server->DispatchQueued();
    QCoreApplication::processEvents();
    EXPECT_EQ(received, (std::vector<Received>{{icProtocol, "modal"}, {icClose, QString()}}));
}

namespace {

// The answer a client heard (at most `ms`): 1, or 0 and what followed up
// to the close.
QByteArray answerOf(QLocalSocket& s, int ms)
{
    QByteArray got;
    testsupport::waitFor([&] {
        got += s.readAll();
        return got.startsWith('\x01') || s.state() == QLocalSocket::UnconnectedState;
    }, ms);
    return got + s.readAll();
}

} // namespace

// A request sent right behind another (0 ms) is not answered at once: the
// first may open a box, or wait and not end before the program does. Behind
// a box it is refused with the program's reason; behind a wait it is
// answered only as it is handed over, or refused when the program ends
// unasked meanwhile. Its sender never hears 1 for a request not carried out.
TEST_F(SecondInstance, ARequestBehindOneThatRunsIsAnsweredOnlyWhenHandedOver)
{
    const QByteArray why = "A box waits for your answer.";
    const struct {
        const char* first;
        bool endsUnasked;
        QByteArray secondHears;
        std::vector<Received> carriedOut;
    } cases[] = {
        {"box", false, QByteArray(1, '\0') + why, {{icLink, "box"}}},
        {"wait", false, "\x01", {{icLink, "wait"}, {icExecPhrase, "second"}}},
        {"wait", true, QByteArray(1, '\0'), {{icLink, "wait"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.first) + (c.endsUnasked ? ", then an unasked end" : ""));
        server.reset();
        server = std::make_unique<InstanceServer>(names);
        ASSERT_TRUE(server->Start());
        received.clear();
        bool boxShown = false, heardWhileRunning = false;
        std::unique_ptr<QLocalSocket> first, second;
        server->SetBusyReason([&] { return boxShown ? QString::fromUtf8(why) : QString(); });
        QObject::connect(server.get(), &InstanceServer::requestReceived, [&](quint32 code, const QString& text) {
            received.push_back({code, text});
            if (text == "box") {
                QDialog box;
                boxShown = true;
                QTimer::singleShot(0, &box, [&] {
                    testsupport::waitFor([&] { return second->state() == QLocalSocket::UnconnectedState; }, 5000);
                    box.reject();
                });
                box.exec();
                boxShown = false;
            } else if (text == "wait") {
                // A pause that opens nothing (an insertion's wait).
                heardWhileRunning = testsupport::waitFor([&] { return second->bytesAvailable() > 0; }, 500);
                if (c.endsUnasked)
                    server->RefuseFromNow();
            }
        });
        // Both frames are read before the event loop runs the first.
        first = sendFrame(names, icLink, c.first);
        second = sendFrame(names, icExecPhrase, "second");
        ASSERT_TRUE(first && second);
        ASSERT_TRUE(first->waitForReadyRead(5000));
        EXPECT_EQ(first->readAll(), "\x01");
        EXPECT_EQ(answerOf(*second, 10000), c.secondHears);
        EXPECT_FALSE(heardWhileRunning);
        testsupport::waitFor([&] { return received.size() >= c.carriedOut.size(); }, 5000);
        QCoreApplication::processEvents();
        EXPECT_EQ(received, c.carriedOut);
    }
}

// A box no request opened (the start's password, the user's own question)
// refuses at once what comes, saying so, while the program starts as well
// as once it answers at once; a plain second start (bring to front) and an
// end are handed over from the box's loop. Once the box is gone requests
// are answered at once again. So is a request the program lets pass (the
// command that opens the window over a macro's input window). An import's
// wait window asks nothing: what
// comes meanwhile waits and is carried out once it has gone.
TEST_F(SecondInstance, ABoxOfTheProgramRefusesAtOnceButTheWindowIsBroughtForward)
{
    ASSERT_TRUE(QFile::exists(programPath())) << qPrintable(programPath());
    bool boxShown = false, waitShown = false;
    server->SetBusyReason([&] { return boxShown ? QString("A box waits for your answer.") : QString(); },
                         [&] { return waitShown; });
    server->SetPassesABox([](quint32 code, const QString& text) { return code == icProtocol && text == "execctrl:"; });
    for (const bool starting : {true, false}) {
        SCOPED_TRACE(starting ? "while the phrase files load" : "once requests are answered at once");
        if (starting) {
            server->HoldRequests();
            server->SetRequestWaits([](quint32 code) { return code == icExecPhrase; });
            server->ReleaseRequests();
        }
        received.clear();
        QDialog box;
        int refused = -1, shown = -1;
        qint64 refusedAfter = -1;
        std::vector<Received> whileShown;
        QTimer::singleShot(0, &box, [&] {
            boxShown = true;
            server->LookForBox();
            QElapsedTimer clock;
            clock.start();
            refused = runSecond({"-execphrase=refused"});
            refusedAfter = clock.elapsed();
            const QString said = lastErrors;
            shown = runSecond({}) + runSecond({"wqx://execctrl:"});
            testsupport::waitFor([&] { return received.size() >= 2; }, 5000);
            whileShown = received;
            lastErrors = said;
            box.reject();
        });
        box.exec();
        boxShown = false;
        server->LookForBox();
        EXPECT_EQ(refused, 2);
        EXPECT_LT(refusedAfter, 5000);
        EXPECT_TRUE(lastErrors.contains("A box waits for your answer.")) << qPrintable(lastErrors);
        EXPECT_EQ(shown, 0);
        EXPECT_EQ(whileShown, (std::vector<Received>{{icBringToFront, ""}, {icProtocol, "execctrl:"}}));
        if (starting) {
            server->SetRequestWaits({});
            server->AnswerAtOnce();
        }
    }

    received.clear();
    waitShown = true;
    server->LookForBox();
    auto during = sendFrame(names, icExecPhrase, "during the wait");
    ASSERT_NE(during, nullptr);
    EXPECT_FALSE(testsupport::waitFor([&] { return during->bytesAvailable() > 0 || !received.empty(); }, 500));
    waitShown = false;
    server->LookForBox();
    ASSERT_TRUE(testsupport::waitFor([&] { return during->bytesAvailable() > 0; }, 5000));
    EXPECT_EQ(during->readAll(), "\x01");
    EXPECT_EQ(received, (std::vector<Received>{{icExecPhrase, "during the wait"}}));
}

// A request taken in the moment before a box the user opened came up (its
// sender heard 1) is not run in that box's loop, where its text would go
// into the box: it waits until the box has gone, and then runs. An import's
// wait counts from the import's start, before its window shows: what comes
// meanwhile is neither answered nor run until it has ended.
TEST_F(SecondInstance, ARequestTakenBeforeABoxOrDuringAWaitRunsOnceItHasGone)
{
    bool boxShown = false;
    std::atomic<bool> looked{false};
    server->SetBusyReason([&] { return boxShown ? QString("A box waits for your answer.") : QString(); },
                          [] { return WaitWithCancel::Underway(); });
    WaitWithCancel::SetUnderwayWatch([&] {
        server->LookForBox();
        looked = true;
    });

    // Answered at once (no event loop runs meanwhile: the box comes first).
    auto taken = sendFrame(names, icExecPhrase, "before the box");
    ASSERT_NE(taken, nullptr);
    ASSERT_TRUE(taken->waitForReadyRead(5000));
    EXPECT_EQ(taken->readAll(), "\x01");
    std::vector<Received> inTheBox;
    {
        QDialog box;
        boxShown = true;
        QTimer::singleShot(0, &box, [&] {
            testsupport::waitFor([&] { return !received.empty(); }, 600);
            inTheBox = received;
            box.reject();
        });
        box.exec();
        boxShown = false;
    }
    EXPECT_TRUE(inTheBox.empty());
    // Looked for again while something waits: no call needed.
    EXPECT_TRUE(testsupport::waitFor([&] { return received.size() == 1; }, 5000));
    EXPECT_EQ(received, (std::vector<Received>{{icExecPhrase, "before the box"}}));

    received.clear();
    std::atomic<bool> answered{false};
    SendResult sent = SendResult::NotReached;
    std::thread sender;
    std::vector<Received> duringTheWait;
    {
        WaitWithCancel wait("Please wait", 400);
        wait.RunInWorker([&] {
            testsupport::waitFor([&] { return looked.load(); }, 5000);
            sender = std::thread([&] {
                sent = SendToRunningInstance(names, icExecPhrase, "during the wait", 10000);
                answered = true;
            });
            // Well within the window's delay.
            testsupport::waitFor([&] { return answered.load(); }, 250);
        });
        QCoreApplication::processEvents();
        duringTheWait = received;
        EXPECT_FALSE(answered.load());
    }
    EXPECT_TRUE(duringTheWait.empty());
    EXPECT_TRUE(testsupport::waitFor([&] { return answered.load() && received.size() == 1; }, 5000));
    sender.join();
    EXPECT_EQ(sent, SendResult::Accepted);
    EXPECT_EQ(received, (std::vector<Received>{{icExecPhrase, "during the wait"}}));
    WaitWithCancel::SetUnderwayWatch({});
}

// An end nobody asked for at the screen drops a request taken in the moment
// before it (its sender heard 1), and says so in the log.
TEST_F(SecondInstance, ATakenRequestDroppedAtAnUnaskedEndIsLogged)
{
    const QString log = dir.path() + "/debug.log";
    const QString before = AppLogger().FileName();
    AppLogger().SetFileName(log);
    auto taken = sendFrame(names, icExecPhrase, "too late");
    ASSERT_NE(taken, nullptr);
    ASSERT_TRUE(taken->waitForReadyRead(5000));
    EXPECT_EQ(taken->readAll(), "\x01");
    server->RefuseFromNow();
    server->StopAccepting();
    server->DispatchQueued();
    AppLogger().SetFileName(before);
    EXPECT_TRUE(received.empty());
    QFile f(log);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(text.contains("Requests taken and not carried out, the program ends: 1")) << qPrintable(text);
}

TEST_F(SecondInstance, ConnectionsAndHalfSentFramesAreLimited)
{
    server->SetIdleTimeout(500);
    // Connections that announce a full-size frame and send half of it.
    QByteArray half(8, 0);
    qToLittleEndian<quint32>(icOpen, half.data());
    qToLittleEndian<quint32>(kMaxInstanceFrameBytes, half.data() + 4);
    half += QByteArray(kMaxInstanceFrameBytes / 2, 'a');
    std::vector<std::unique_ptr<QLocalSocket>> clients;
    for (int i = 0; i < kMaxInstanceConnections + 3; ++i) {
        auto s = std::make_unique<QLocalSocket>();
        s->connectToServer(names.socketPath);
        ASSERT_TRUE(s->waitForConnected(5000));
        s->write(half);
        clients.push_back(std::move(s));
        auto& c = *clients.back();
        testsupport::waitFor([&] { return c.bytesToWrite() == 0 || c.state() == QLocalSocket::UnconnectedState; }, 2000);
    }
    ASSERT_TRUE(testsupport::waitFor([&] {
        return std::count_if(clients.begin(), clients.end(), [](auto& s) {
                   return s->state() == QLocalSocket::UnconnectedState;
               }) >= 3;
    }, 5000));
    EXPECT_LE(server->ConnectionCount(), kMaxInstanceConnections);

    // The idle ones are closed; then requests are served again.
    ASSERT_TRUE(testsupport::waitFor([&] { return server->ConnectionCount() == 0; }, 5000));
    auto ok = sendFrame(names, icOpen, "/ok.wqx");
    ASSERT_NE(ok, nullptr);
    EXPECT_TRUE(testsupport::waitFor([&] { return ok->bytesAvailable() > 0; }, 5000));
    ASSERT_TRUE(testsupport::waitFor([&] { return received.size() == 1; }, 5000));
    EXPECT_EQ(received[0], (Received{icOpen, "/ok.wqx"}));

    // A connection that floods frames is closed once the queue is full.
    QByteArray flood;
    for (int i = 0; i < kMaxQueuedInstanceRequests * 2; ++i)
        flood += EncodeInstanceFrame(icExecPhrase, "x");
    received.clear();
    auto s = std::make_unique<QLocalSocket>();
    s->connectToServer(names.socketPath);
    ASSERT_TRUE(s->waitForConnected(5000));
    s->write(flood);
    s->flush();
    // Waited for without running this thread's event loop, as while the
    // program is busy: the requests stay queued, so the queue fills however
    // the frames arrive.
    QElapsedTimer flooding;
    flooding.start();
    while (s->state() != QLocalSocket::UnconnectedState && flooding.elapsed() < 5000) s->waitForDisconnected(100);
    ASSERT_EQ(s->state(), QLocalSocket::UnconnectedState);
    testsupport::waitFor([&] { return !received.empty(); }, 2000);
    QCoreApplication::processEvents();
    // Only the first, with nothing ahead of it, was answered at once (1) and
    // is carried out; those behind it waited for their answer and went with
    // the connection when the first one beyond the queue was refused (0).
    EXPECT_EQ(received.size(), 1u);
    EXPECT_EQ(s->readAll(), QByteArray("\x01\x00", 2));
}

TEST_F(SecondInstance, SilentConnectionsDoNotKeepARequestOut)
{
    server->SetIdleTimeout(60000);
    std::vector<std::unique_ptr<QLocalSocket>> silent;
    for (int i = 0; i < kMaxInstanceConnections; ++i) {
        silent.push_back(std::make_unique<QLocalSocket>());
        silent.back()->connectToServer(names.socketPath);
        ASSERT_TRUE(silent.back()->waitForConnected(5000));
    }
    ASSERT_TRUE(testsupport::waitFor([&] { return server->ConnectionCount() == kMaxInstanceConnections; }, 5000));
    // A request takes the place of the connection silent longest, at once.
    auto request = sendFrame(names, icOpen, "/now.wqx");
    ASSERT_NE(request, nullptr);
    EXPECT_TRUE(testsupport::waitFor([&] { return received.size() == 1; }, 2000));
    EXPECT_EQ(silent.front()->state(), QLocalSocket::UnconnectedState);
    EXPECT_LE(server->ConnectionCount(), kMaxInstanceConnections);
}

TEST_F(SecondInstance, AnEndingInstanceRefusesAndTheSenderSaysSo)
{
    // Taken before the end: carried out although the event loop is over.
    auto taken = sendFrame(names, icExecPhrase, "taken");
    ASSERT_NE(taken, nullptr);
    ASSERT_TRUE(testsupport::waitFor([&] { return taken->bytesAvailable() > 0; }, 5000));
    server->StopAccepting();
    server->DispatchQueued();
    EXPECT_EQ(received, (std::vector<Received>{{icExecPhrase, "taken"}}));
    // Sent after it: refused with an answer, and the second start ends with 2.
    received.clear();
    EXPECT_EQ(runSecond({"-execphrase=late"}), 2);
    EXPECT_TRUE(received.empty());
}

// While the program starts, a request is answered only when it is handed
// to the program. A program that ends before that (told to end, or its start
// failed) refuses what it holds, and what waits for the phrase files: the
// second start ends with 2 and says why. A request whose sender stopped
// waiting is not carried out.
TEST_F(SecondInstance, ARequestIsTakenOnlyOnceItWillBeCarriedOut)
{
    server->HoldRequests();
    EXPECT_EQ(SendToRunningInstance(names, icExecPhrase, "gave up", 300), SendResult::NotReached);
    ASSERT_TRUE(testsupport::waitFor([&] { return server->ConnectionCount() == 0; }, 5000));
    server->ReleaseRequests();
    QCoreApplication::processEvents();
    server->HoldRequests();

    for (const bool held : {true, false}) {
        SCOPED_TRACE(held ? "held while starting" : "waiting for the phrase files");
        if (!held) {
            server = std::make_unique<InstanceServer>(names);
            ASSERT_TRUE(server->Start());
            server->HoldRequests();
            QObject::connect(server.get(), &InstanceServer::requestReceived,
                             [this](quint32 code, const QString& text) { received.push_back({code, text}); });
            server->SetRequestWaits([](quint32 code) { return code == icExecPhrase; });
            server->ReleaseRequests();
        }
        // The program ends once the second start has connected.
        QTimer ending;
        ending.callOnTimeout([&] {
            if (server->ConnectionCount() == 0)
                return;
            ending.stop();
            server->StopAccepting();
            server->DispatchQueued();
        });
        ending.start(20);
        EXPECT_EQ(runSecond({"-execphrase=never"}), 2);
        EXPECT_TRUE(lastErrors.contains("did not take the request")) << qPrintable(lastErrors);
    }
    EXPECT_TRUE(received.empty());
}

// A request the program looks at first is answered only once it has: one
// it would do nothing with is refused, and the second start ends with 2
// saying the program's reason; the others are taken. An import of a file
// not there, or of a kind no import reads, is refused by the second start
// itself, as an open of one is.
TEST_F(SecondInstance, ARequestTheProgramWouldDoNothingWithIsRefusedSayingWhy)
{
    QFile notes(dir.path() + "/notes.txt");
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly) && notes.write("Some notes.\n") > 0);
    notes.close();
    server->SetRequestCheck([](quint32 code, const QString&) { return code == icExecPhrase; },
                            [](quint32, const QString& text) {
                                return text == "nothing" ? QString("Nothing was done: no file for it.") : QString();
                            });
    const struct {
        QStringList args;
        int exitCode;
        const char* says;
        std::vector<Received> expected;
    } cases[] = {
        {{"-execphrase=nothing"}, 2, "Nothing was done: no file for it.", {}},
        {{"-execphrase=something"}, 0, "", {{icExecPhrase, "something"}}},
        {{"wqx://exectext:x"}, 0, "", {{icProtocol, "exectext:x"}}},
        {{"-import=" + dir.path() + "/missing.ahk"}, 2, "was not found", {}},
        {{"-import=" + dir.path() + "/notes.txt"}, 2, "is neither a phrase file nor a file of a kind", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(qPrintable(c.args.join(' ')));
        received.clear();
        EXPECT_EQ(runSecond(c.args), c.exitCode) << qPrintable(lastErrors);
        EXPECT_TRUE(lastErrors.contains(c.says)) << qPrintable(lastErrors);
        testsupport::waitFor([&] { return received.size() >= c.expected.size(); }, 5000);
        QCoreApplication::processEvents();
        EXPECT_EQ(received, c.expected);
    }
}

TEST(InstanceFolder, OnlyAFolderOfOurOwnIsUsed)
{
    QTemporaryDir base;
    ASSERT_TRUE(base.isValid());
    const QString made = base.path() + "/made";
    const InstanceNames n = InstanceNames::ForPrivateFolder(made);
    EXPECT_TRUE(n.error.isEmpty()) << qPrintable(n.error);
    EXPECT_EQ(n.lockFile, made + "/Kestrova.lock");
    EXPECT_EQ(QFileInfo(made).permissions() & 0x7077, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_TRUE(InstanceNames::ForPrivateFolder(made).error.isEmpty()); // ours, 0700: used again

    // The lock file can be read by its user only.
    InstanceServer server(n);
    ASSERT_TRUE(server.TryLock());
    EXPECT_EQ(QFileInfo(n.lockFile).permissions() & 0x7077, QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    const QString open = base.path() + "/open";
    ASSERT_EQ(::mkdir(QFile::encodeName(open).constData(), 0755), 0);
    ::chmod(QFile::encodeName(open).constData(), 0755);
    const QString link = base.path() + "/link";
    ASSERT_TRUE(QFile::link(made, link));
    const QString file = base.path() + "/file";
    ASSERT_TRUE(QFile(file).open(QIODevice::WriteOnly));
    const QString foreign = base.path() + "/foreign";
    ASSERT_EQ(::mkdir(QFile::encodeName(foreign).constData(), 0700), 0);
    const bool canChown = ::chown(QFile::encodeName(foreign).constData(), 65534, 65534) == 0;
    for (const QString& refused : {open, link, file, foreign}) {
        if (refused == foreign && !canChown)
            continue; // another owner needs root to set up
        const InstanceNames r = InstanceNames::ForPrivateFolder(refused);
        EXPECT_FALSE(r.error.isEmpty()) << qPrintable(refused);
        EXPECT_TRUE(r.lockFile.isEmpty()) << qPrintable(refused);
        InstanceServer s(r);
        EXPECT_FALSE(s.TryLock()) << qPrintable(refused);
    }
    EXPECT_EQ(QFileInfo(open).permissions() & 0x7077,
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup
                  | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther);

    // Without a runtime folder: a folder in the user's own state folder,
    // never a fixed name in the shared temporary folder; each level made
    // is closed.
    const auto restore = [](const char* name, const std::optional<QByteArray>& value) {
        value ? qputenv(name, *value) : qunsetenv(name);
    };
    const auto now = [](const char* name) {
        return qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt;
    };
    const auto runtime = now("XDG_RUNTIME_DIR"), state = now("XDG_STATE_HOME");
    qunsetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_STATE_HOME", QFile::encodeName(base.path() + "/state"));
    const InstanceNames fallback = InstanceNames::Default();
    restore("XDG_RUNTIME_DIR", runtime);
    restore("XDG_STATE_HOME", state);
    EXPECT_TRUE(fallback.error.isEmpty()) << qPrintable(fallback.error);
    EXPECT_EQ(fallback.lockFile, base.path() + "/state/Kestrova/instance/Kestrova.lock");
    for (const char* level : {"/state", "/state/Kestrova", "/state/Kestrova/instance"})
        EXPECT_EQ(QFileInfo(base.path() + level).permissions() & 0x7077,
                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner) << level;
}

// A runtime folder deeper than a socket's address takes (the socket's path
// over 107 bytes): the socket lies in that folder all the same, for its
// user only, and a second start's requests, "-shutdown" among them, are
// carried out.
TEST(InstanceFolder, AFolderTooDeepForASocketsAddressIsReachedAllTheSame)
{
    QTemporaryDir base;
    ASSERT_TRUE(base.isValid());
    QString runtime = base.path() + "/run";
    while (runtime.size() < 120)
        runtime += "/deeper";
    const InstanceNames names = InstanceNames::ForPrivateFolder(runtime);
    ASSERT_TRUE(names.error.isEmpty()) << qPrintable(names.error);
    ASSERT_GT(QFile::encodeName(names.socketPath).size(), 107);
    auto server = std::make_unique<InstanceServer>(names);
    ASSERT_TRUE(server->Start()) << qPrintable(server->error());
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(names.socketPath).constData(), &st), 0) << "not in its folder";
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_uid, ::geteuid());
    EXPECT_EQ(st.st_mode & 077, 0u) << "others may connect";

    std::vector<Received> received;
    QObject::connect(server.get(), &InstanceServer::requestReceived, [&](quint32 code, const QString& text) {
        received.push_back({code, text});
        if (code == icShutdown)
            QMetaObject::invokeMethod(qApp, [&] { server.reset(); }, Qt::QueuedConnection);
    });
    QString said;
    EXPECT_EQ(runProgram(runtime, {"-open=/deep.wqx"}, &said), 0) << qPrintable(said);
    EXPECT_TRUE(testsupport::waitFor([&] { return !received.empty(); }, 5000));
    EXPECT_EQ(received, (std::vector<Received>{{icOpen, "/deep.wqx"}}));
    EXPECT_EQ(runProgram(runtime, {"-shutdown"}, &said), 0) << qPrintable(said);
    EXPECT_TRUE(testsupport::waitFor([&] { return server == nullptr; }, 5000));
    EXPECT_EQ(received.size(), 2u);
    EXPECT_FALSE(QFileInfo::exists(names.socketPath)) << "the socket stayed after the end";
}

// The lock is the system's advisory lock on the file, not the file itself:
// a file left behind by an ended start (any content, wider rights) does not
// keep the next start out, a held lock does, and it is free again as soon as
// its holder lets go.
TEST(InstanceLock, HeldOnlyWhileItsHolderHasIt)
{
    QTemporaryDir base;
    ASSERT_TRUE(base.isValid());
    const InstanceNames n = InstanceNames::ForPrivateFolder(base.path() + "/run");
    {
        QFile left(n.lockFile);
        ASSERT_TRUE(left.open(QIODevice::WriteOnly));
        left.write("99999999\nother\nhost\n");
    }
    ::chmod(QFile::encodeName(n.lockFile).constData(), 0644);

    auto first = std::make_unique<InstanceServer>(n);
    ASSERT_TRUE(first->TryLock()) << qPrintable(first->error());
    EXPECT_EQ(QFileInfo(n.lockFile).permissions() & 0x7077, QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    QString error;
    EXPECT_EQ(InstanceLock::Take(n.lockFile, 50, &error), nullptr);
    EXPECT_EQ(error, "another instance is running");
    InstanceServer second(n);
    EXPECT_FALSE(second.TryLock());

    // A -shutdown start waits for the lock: it gets it once the first lets go.
    std::thread release([&] {
        QThread::msleep(100);
        first.reset();
    });
    EXPECT_NE(InstanceLock::Take(n.lockFile, 10000, &error), nullptr) << qPrintable(error);
    release.join();
    EXPECT_TRUE(second.TryLock());
}

// A lock file that cannot be used is said, with its name and the cause, and
// the start ends with 3 (a link is never followed); only a lock held by a
// running copy makes a start a second one. A file left by an ended start
// keeps nobody out.
TEST(InstanceLock, ABadLockFileIsSaidAndAStaleOneTaken)
{
    QTemporaryDir base;
    ASSERT_TRUE(base.isValid());
    ::chmod(QFile::encodeName(base.path()).constData(), 0711);
    const QString target = base.path() + "/target";
    ASSERT_TRUE(QFile(target).open(QIODevice::WriteOnly));
    // Root may write any file: an unwritable one is tried by another user,
    // who must be able to reach the program (a checkout in a folder of
    // root's alone keeps it out; the row is then left out, and says so).
    const bool root = ::geteuid() == 0;
    const bool otherReachesProgram = [] {
        const QByteArray program = QFile::encodeName(programPath());
        const pid_t pid = ::fork();
        if (pid == 0)
            ::_exit(::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0
                            && ::access(program.constData(), X_OK) == 0
                        ? 0
                        : 1);
        int status = 0;
        return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }();
    const auto file = [](const QString& lock, const QByteArray& content, int mode) {
        QFile f(lock);
        return f.open(QIODevice::WriteOnly) && f.write(content) == content.size()
               && ::chmod(QFile::encodeName(lock).constData(), mode_t(mode)) == 0;
    };
    const struct {
        const char* name;
        std::function<bool(const QString& lock)> make;
        int cause; // errno; 0: a stale file, taken
    } rows[] = {
        {"link", [&](const QString& lock) { return QFile::link(target, lock); }, ELOOP},
        {"dangling link", [&](const QString& lock) { return QFile::link(base.path() + "/missing", lock); }, ELOOP},
        {"folder", [](const QString& lock) { return QDir().mkdir(lock); }, EISDIR},
        {"unwritable", [&](const QString& lock) { return file(lock, "1\n", 0444); }, EACCES},
        {"stale", [&](const QString& lock) { return file(lock, "99999999\n", 0644); }, 0},
    };
    int n = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QString runtime = base.path() + "/run" + QString::number(++n);
        ASSERT_EQ(::mkdir(QFile::encodeName(runtime).constData(), 0700), 0);
        const QString lock = runtime + "/Kestrova.lock";
        ASSERT_TRUE(row.make(lock));
        const bool asOther = root && row.cause == EACCES;
        if (asOther && !otherReachesProgram) {
            std::printf("left out: another user cannot reach %s here\n", qPrintable(programPath()));
            continue;
        }
        if (!row.cause) {
            InstanceServer server(InstanceNames::ForPrivateFolder(runtime));
            EXPECT_TRUE(server.TryLock()) << qPrintable(server.error());
            continue;
        }
        if (asOther) {
            ASSERT_EQ(::chown(QFile::encodeName(runtime).constData(), 65534, 65534), 0);
        }
        QProcess p;
        p.setProcessEnvironment(programEnvironment(runtime));
        if (asOther)
            p.setChildProcessModifier([] {
                if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
                    ::_exit(120);
            });
        p.start(programPath(), {"-open=/d.wqx"});
        ASSERT_TRUE(p.waitForFinished(20000));
        const QString said = QString::fromLocal8Bit(p.readAllStandardError());
        EXPECT_EQ(p.exitCode(), 3) << qPrintable(said);
        EXPECT_TRUE(said.contains(lock)) << qPrintable(said);
        EXPECT_TRUE(said.contains(QString::fromLocal8Bit(std::strerror(row.cause)))) << qPrintable(said);
    }
    EXPECT_EQ(QFileInfo(target).size(), 0) << "a link was followed";
    EXPECT_FALSE(QFileInfo::exists(base.path() + "/missing")) << "a link was followed";
}
