// One instance per session: the program started a second time hands its
// request over the local socket to the running one (here the test process)
// and ends; the framed protocol rejects damaged frames.
#include "mainwindow/CommandLine.h"
#include "app/SingleInstance.h"
#include "tests/support/Wait.h"

#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>
#include <memory>

namespace {

QString programPath()
{
    return qEnvironmentVariable("KESTROVA_BUILD_DIR") + "/bin/kestrova";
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
        names = TInstanceNames::ForFolder(dir.path());
        server = std::make_unique<TInstanceServer>(names);
        ASSERT_TRUE(server->Start()) << qPrintable(server->error());
        QObject::connect(server.get(), &TInstanceServer::requestReceived, [this](quint32 code, const QString& text) {
            received.push_back({code, text});
            if (code == icShutdown)
                QMetaObject::invokeMethod(
                    qApp, [this] { server.reset(); }, Qt::QueuedConnection);
        });
    }

    // Runs the program as a second instance; returns its exit code.
    int runSecond(const QStringList& args)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", dir.path());
        env.insert("QT_QPA_PLATFORM", "offscreen");
        p.setProcessEnvironment(env);
        p.start(programPath(), args);
        if (!p.waitForStarted(10000))
            return -100;
        testsupport::waitFor([&] { return p.state() == QProcess::NotRunning; }, 20000);
        if (p.state() != QProcess::NotRunning) {
            p.kill();
            p.waitForFinished();
            return -200;
        }
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -300;
    }

    QTemporaryDir dir;
    TInstanceNames names;
    std::unique_ptr<TInstanceServer> server;
    std::vector<Received> received;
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
        EXPECT_EQ(received, c.expected) << qPrintable(c.args.join(' '));
    }
}

TEST_F(SecondInstance, ShutdownClosesTheRunningInstance)
{
    EXPECT_EQ(runSecond({"-Shutdown"}), 0);
    EXPECT_EQ(received, (std::vector<Received>{{icShutdown, ""}}));
    EXPECT_EQ(server, nullptr);
}

TEST_F(SecondInstance, NoAnsweringInstanceEndsWithoutEffect)
{
    // The lock is held but nobody listens (the first instance is still starting).
    server.reset();
    TInstanceServer lockOnly(names);
    ASSERT_TRUE(lockOnly.TryLock());
    EXPECT_EQ(runSecond({"-open=/a.wqx"}), 1);
    EXPECT_TRUE(received.empty());
}

TEST_F(SecondInstance, SecondServerCannotTakeTheLock)
{
    TInstanceServer other(names);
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
