// The program's own link: the libraries only some features need are opened
// when first used (platform/DynamicLibrary.h), so none of them is among what
// the dynamic loader maps before main() at every start.
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>

TEST(ProgramLinks, LibrariesOpenedAtFirstUseAreNotNeededAtStart)
{
    const QString program = qEnvironmentVariable("KESTROVA_BUILD_DIR") + "/bin/kestrova";
    QProcess objdump;
    objdump.start(QStringLiteral("objdump"), {QStringLiteral("-p"), program});
    ASSERT_TRUE(objdump.waitForFinished(30000));
    ASSERT_EQ(objdump.exitCode(), 0) << objdump.readAllStandardError().constData();
    QStringList needed;
    const QRegularExpression line(QStringLiteral("^\\s*NEEDED\\s+(\\S+)"), QRegularExpression::MultilineOption);
    for (auto m = line.globalMatch(QString::fromLocal8Bit(objdump.readAllStandardOutput())); m.hasNext();)
        needed << m.next().captured(1);
    ASSERT_FALSE(needed.isEmpty());
    EXPECT_TRUE(needed.contains(QStringLiteral("libQt6Widgets.so.6"))) << needed.join(' ').toStdString();
    for (const char* lib : {"libzip", "libcrypto", "libcurl", "libldap", "libcanberra", "libatspi", "libfreexl", "libqt6keychain"})
        for (const QString& n : needed)
            EXPECT_FALSE(n.startsWith(QLatin1String(lib), Qt::CaseInsensitive)) << n.toStdString();
}
