// The program knows its clipboard and its windows by its own client of the
// X server, never by a process id. Each party is a child process of this
// test program on the xcb platform: the program's side owns the clipboard
// and shows a window through Qt, and another client of the same process
// (as another program's, whose process id the server may name the same)
// takes the clipboard after it. The same once more in a PID namespace of
// its own, where the server knows the program by another process id than
// the program sees.
#include "platform/x11/X11OwnClient.h"
#include "platform/x11/X11WindowSystem.h"
#include "tests/support/TempDir.h"
#include "tests/support/Wait.h"
#include "tests/support/XvfbSession.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QWindow>
#include <X11/Xlib.h>
#include <gtest/gtest.h>
#include <unistd.h>

using testsupport::waitFor;

namespace {

QString env(const char* name) { return qEnvironmentVariable(name); }

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// The program's side, run only inside the child processes: what the window
// system says of its clipboard and windows, one line each.
TEST(OwnClientRole, Run)
{
    const QString out = env("KESTROVA_OWN_OUT");
    if (out.isEmpty())
        GTEST_SKIP() << "helper for the own-client tests";
    QFile lines(out);
    ASSERT_TRUE(lines.open(QIODevice::WriteOnly));
    const auto say = [&lines](const char* what, int answer) {
        lines.write(QByteArray(what) + '=' + QByteArray::number(answer) + '\n');
        lines.flush();
    };
    lines.write("pid=" + QByteArray::number(qint64(::getpid())) + '\n');
    const QByteArray display = qgetenv("DISPLAY");
    platform::X11WindowSystem ws(display.constData());
    ASSERT_TRUE(ws.ok());
    QClipboard* cb = QGuiApplication::clipboard();
    cb->setText(QStringLiteral("own paste"));
    ASSERT_TRUE(waitFor([&] { return ws.ownsClipboard() == 1; }, 5000)) << ws.ownsClipboard();
    say("ownsItsPaste", ws.ownsClipboard());
    QWindow window;
    window.resize(100, 80);
    window.show();
    ASSERT_TRUE(waitFor([&] { return window.handle() && window.isExposed(); }, 5000));
    say("ownWindow", ws.isOwnWindow(window.winId()));

    // Another client in the same process: another program's, whatever
    // process the server names for it.
    Display* other = XOpenDisplay(display.constData());
    ASSERT_TRUE(other);
    const Window taker = XCreateSimpleWindow(other, DefaultRootWindow(other), 0, 0, 10, 10, 0, 0, 0);
    XSetSelectionOwner(other, XInternAtom(other, "CLIPBOARD", False), taker, CurrentTime);
    XSync(other, False);
    say("othersWindow", ws.isOwnWindow(taker));
    say("ownsAfterAnotherCopied", ws.ownsClipboard());
    XCloseDisplay(other);
}

class OwnClient : public ::testing::Test {
protected:
    testsupport::XvfbSession x{false};
    testsupport::TempDir tmp;

    // The program's side, started through `prefix` (nothing, or a PID
    // namespace of its own); its lines once it has ended.
    QByteArray run(const QStringList& prefix)
    {
        const QString out = tmp.path(QStringLiteral("out%1").arg(++runs_));
        QProcess child;
        QProcessEnvironment environment = x.environment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("KESTROVA_OWN_OUT"), out);
        child.setProcessEnvironment(environment);
        QStringList args = prefix;
        args << QCoreApplication::applicationFilePath() << "--gtest_filter=OwnClientRole.Run";
        child.start(args.takeFirst(), args);
        if (!child.waitForFinished(30000))
            child.kill();
        child.waitForFinished();
        return readAll(out) + "exit=" + QByteArray::number(child.exitCode()) + '\n';
    }

private:
    int runs_ = 0;
};

TEST_F(OwnClient, ClipboardAndWindowsAreTheProgramsByItsClientNotItsProcessId)
{
    ASSERT_TRUE(x.ok()) << x.error().toStdString();
    const QByteArray expected = "ownsItsPaste=1\nownWindow=1\nothersWindow=0\nownsAfterAnotherCopied=0\nexit=0\n";
    struct Case {
        const char* where;
        QStringList prefix;
    } cases[] = {
        {"as started", {}},
        // The server names the host's process id for the program's owner
        // window; the program sees its own as 1 or 2.
        {"in a PID namespace of its own", {"unshare", "--pid", "--fork", "--mount-proc"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        if (!c.prefix.isEmpty() && QProcess::execute(QStringLiteral("unshare"), {"--pid", "--fork", "--mount-proc", "true"}) != 0)
            GTEST_SKIP() << "no PID namespace can be made here (CI runs as root)";
        const QByteArray lines = run(c.prefix);
        const qsizetype firstEnd = lines.indexOf('\n');
        EXPECT_TRUE(lines.startsWith("pid=")) << lines.constData();
        EXPECT_EQ(lines.mid(firstEnd + 1), expected) << lines.constData();
    }
}
