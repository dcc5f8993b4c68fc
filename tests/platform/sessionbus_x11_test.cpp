// The session bus looked up ahead for an X session that announces none: the
// launcher's address reaches DBUS_SESSION_BUS_ADDRESS and answers; where the
// D-Bus library would not launch one itself, nothing is looked up.
#include "platform/Platform.h"
#include "tests/support/XvfbSession.h"
#include <gtest/gtest.h>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <optional>

namespace {

// The variables the look-up reads, put back when the test ends.
struct KeptEnvironment {
    const QList<QByteArray> names{"DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "XDG_RUNTIME_DIR"};
    QList<std::optional<QByteArray>> values;
    KeptEnvironment()
    {
        for (const QByteArray& n : names)
            values << (qEnvironmentVariableIsSet(n) ? std::optional<QByteArray>(qgetenv(n)) : std::nullopt);
    }
    ~KeptEnvironment()
    {
        for (qsizetype i = 0; i < names.size(); ++i)
            values[i] ? qputenv(names[i], *values[i]) : qunsetenv(names[i]);
    }
};

// Whether the bus at the current address answers its own name service.
bool busAnswers()
{
    QProcess send;
    send.start("dbus-send", {"--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                             "org.freedesktop.DBus.GetId"});
    return send.waitForFinished(10000) && send.exitStatus() == QProcess::NormalExit && send.exitCode() == 0;
}

// A private display and runtime folder, no bus announced.
class SessionBusAhead : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(x.ok()) << x.error().toStdString();
        qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    testsupport::XvfbSession x{false};
    const KeptEnvironment kept;
    QTemporaryDir runtime;
};

} // namespace

TEST_F(SessionBusAhead, AnXSessionWithoutABusGetsTheLaunchersAddress)
{
    qputenv("DISPLAY", x.display().toUtf8());
    platform::lookUpSessionBusAhead();
    platform::settleSessionBusAddress();
    const QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    ASSERT_FALSE(address.isEmpty()) << "no address from the launcher";
    EXPECT_TRUE(address.startsWith("unix:")) << address.constData();
    EXPECT_TRUE(busAnswers()) << address.constData();

    // An address once set stays: a second look-up launches nothing.
    platform::lookUpSessionBusAhead();
    platform::settleSessionBusAddress();
    EXPECT_EQ(qgetenv("DBUS_SESSION_BUS_ADDRESS"), address);
}

TEST_F(SessionBusAhead, NothingIsLookedUpWhereTheLibraryWouldNotLaunch)
{
    struct Case {
        const char* what;
        bool display;
        bool busInRuntimeFolder;
    };
    for (const Case& c : {Case{"no display", false, false}, Case{"a bus in the runtime folder", true, true}}) {
        SCOPED_TRACE(c.what);
        c.display ? qputenv("DISPLAY", x.display().toUtf8()) : qunsetenv("DISPLAY");
        QFile bus(runtime.filePath("bus"));
        if (c.busInRuntimeFolder) {
            ASSERT_TRUE(bus.open(QIODevice::WriteOnly));
        }
        platform::lookUpSessionBusAhead();
        platform::settleSessionBusAddress();
        EXPECT_FALSE(qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"));
        bus.remove();
    }
}
