// The page wait against an HTTP server on 127.0.0.1 (no credential travels,
// so plain HTTP is fine here).
#include "remote/PageWaiter.h"
#include "tests/support/ChildPeak.h"
#include "tests/support/ScriptServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/Wait.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <gtest/gtest.h>

using testsupport::ScriptServer;
using testsupport::TempDir;

namespace {

// Filled by the FetchUntilLoaded callback. done stays false if fetch's 20 s wait ends first.
struct Loaded {
    bool done = false, loaded = false;
    QString error;
};

// fetch waits up to 20 s whatever timeoutMs is, so the waiter's own timeout decides the result.
Loaded fetch(const QString& url, qint64 timeoutMs)
{
    Loaded l;
    FetchUntilLoaded(WebServiceSettings(), url, timeoutMs, [&l](bool ok, const QString& e) { l = {true, ok, e}; });
    testsupport::waitFor([&] { return l.done; }, 20000);
    return l;
}

TEST(PageWaiter, APageHasLoadedWhenItsWholeReplyArrived)
{
    TempDir tmp;
    tmp.write(QStringLiteral("page"), QByteArray(200000, 'x'));
    // A 404 reply also counts as loaded, because only the arrival of the whole reply matters.
    for (const char* status : {"200", "404"}) {
        SCOPED_TRACE(status);
        ScriptServer server(QStringLiteral("http_echo.py"),
                            {QStringLiteral("--log"), tmp.path(QStringLiteral("log")), QStringLiteral("--reply"),
                             tmp.path(QStringLiteral("page")), QStringLiteral("--status"), QLatin1String(status)});
        ASSERT_TRUE(server.ok());
        const Loaded l = fetch(QStringLiteral("http://127.0.0.1:%1/index.html").arg(server.port()), 5000);
        ASSERT_TRUE(l.done);
        EXPECT_TRUE(l.loaded) << qPrintable(l.error);
    }
}

// Only the end of the page counts: a page of 300 MB loads without being held.
TEST(PageWaiter, AHugePageLoadsWithoutBeingHeld)
{
    TempDir tmp;
    ScriptServer server(QStringLiteral("http_echo.py"),
                        {QStringLiteral("--log"), tmp.path(QStringLiteral("log")), QStringLiteral("--huge"),
                         QStringLiteral("300")});
    ASSERT_TRUE(server.ok());
    Loaded l;
    // The fetch runs inside PeakGrowthHere, which measures the process's peak memory growth. A
    // negative result skips the limit check.
    const qint64 grown = testsupport::PeakGrowthHere(
        [&] { l = fetch(QStringLiteral("http://127.0.0.1:%1/big.html").arg(server.port()), 20000); });
    ASSERT_TRUE(l.done);
    EXPECT_TRUE(l.loaded) << qPrintable(l.error);
    if (grown >= 0)
        EXPECT_LT(grown, qint64(8) << 20);
}

TEST(PageWaiter, NoAnswerEndsAtTheTimeOutAndCancelEndsAtOnce)
{
    TempDir tmp;
    ScriptServer silent(QStringLiteral("http_echo.py"), {QStringLiteral("--log"), tmp.path(QStringLiteral("log")), QStringLiteral("--silent")});
    ASSERT_TRUE(silent.ok());
    const QString url = QStringLiteral("http://127.0.0.1:%1/").arg(silent.port());
    QElapsedTimer clock;
    clock.start();
    Loaded l = fetch(url, 600);
    ASSERT_TRUE(l.done);
    EXPECT_FALSE(l.loaded);
    EXPECT_TRUE(l.error.contains(QStringLiteral("600 ms"))) << qPrintable(l.error);
    // The 50 ms below the 600 ms timeout leaves room for timer granularity.
    EXPECT_GE(clock.elapsed(), 550);

    bool called = false;
    // The returned cancel function is called while the silent server still has not answered.
    // waitFor with an always-false predicate just keeps events flowing for 200 ms.
    auto cancel = FetchUntilLoaded(WebServiceSettings(), url, 0, [&](bool, const QString&) { called = true; });
    testsupport::waitFor([] { return false; }, 200);
    cancel();
    testsupport::waitFor([] { return false; }, 200);
    EXPECT_FALSE(called);

    // Listening on port 0 picks a free port, and closing the server leaves a port where the
    // connection is refused, which must still end with an error.
    QTcpServer closed;
    closed.listen(QHostAddress::LocalHost, 0);
    const quint16 port = closed.serverPort();
    closed.close();
    l = fetch(QStringLiteral("http://127.0.0.1:%1/").arg(port), 5000);
    ASSERT_TRUE(l.done);
    EXPECT_FALSE(l.loaded);
    EXPECT_FALSE(l.error.isEmpty());
}

} // namespace
