// Shared main of every test program: a QApplication on the offscreen
// platform (unless a test already chose one), so unit, gui and x11 tests can
// all use Qt objects, timers and the clipboard.
#include <QApplication>
#include <gtest/gtest.h>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Tests never write into the user's real folders.
    if (!std::getenv("KESTROVA_KEEP_HOME")) {
        static QByteArray home = QByteArray("/tmp/kestrova-test-home-") + QByteArray::number(getpid());
        setenv("XDG_CONFIG_HOME", (home + "/config").constData(), 1);
        setenv("XDG_DATA_HOME", (home + "/data").constData(), 1);
        setenv("XDG_STATE_HOME", (home + "/state").constData(), 1);
        setenv("XDG_CACHE_HOME", (home + "/cache").constData(), 1);
    }
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    int rc = RUN_ALL_TESTS();
    if (!std::getenv("KESTROVA_KEEP_HOME")) {
        QByteArray home = QByteArray("/tmp/kestrova-test-home-") + QByteArray::number(getpid());
        QByteArray cmd = "rm -rf '" + home + "'";
        if (std::system(cmd.constData()) != 0) {}
    }
    return rc;
}
