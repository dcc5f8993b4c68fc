// The manual page (dist/kestrova.1) against the code that reads the command
// line: every switch the program takes and every wqx:// command it carries
// out has an entry, and every entry is one the program reads.
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <gtest/gtest.h>

namespace {

QString sourceFile(const QString& relative)
{
    QFile f(qEnvironmentVariable("KESTROVA_SOURCE_DIR") + QLatin1Char('/') + relative);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

QSet<QString> captures(const QString& text, const QString& pattern)
{
    QSet<QString> found;
    auto it = QRegularExpression(pattern).globalMatch(text);
    while (it.hasNext())
        found.insert(it.next().captured(1));
    return found;
}

// The first word of each entry heading (the line after .TP or .TQ), by the
// section it is in, without the page's font and hyphen escapes.
QMap<QString, QSet<QString>> entryHeadings(const QString& page)
{
    static const QRegularExpression fonts(QStringLiteral("\\\\f[BIRP]"));
    QMap<QString, QSet<QString>> headings;
    QString section;
    const QStringList lines = page.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines[i].startsWith(QLatin1String(".SH ")))
            section = lines[i].mid(4).trimmed();
        if ((lines[i] == QLatin1String(".TP") || lines[i] == QLatin1String(".TQ")) && i + 1 < lines.size()) {
            QString heading = lines[i + 1];
            heading.remove(fonts).replace(QLatin1String("\\-"), QLatin1String("-"));
            const QStringList words = heading.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            if (words.size() >= 2 && words[0].startsWith(QLatin1Char('.')))
                headings[section].insert(words[1]);
        }
    }
    return headings;
}

TEST(ManualPage, ListsEverySwitchAndCommandTheProgramReads)
{
    const QString page = sourceFile(QStringLiteral("dist/kestrova.1"));
    const QString commandLine = sourceFile(QStringLiteral("app/settings/CommandLine.cpp"));
    const QString remote = sourceFile(QStringLiteral("app/RemoteCommand.cpp"));
    const QString requests = sourceFile(QStringLiteral("app/ProgramRequests.cpp"));
    ASSERT_FALSE(page.isEmpty());
    ASSERT_FALSE(commandLine.isEmpty());
    ASSERT_FALSE(remote.isEmpty());

    // Every quoted "-word" or "-word=" the command line compares arguments with.
    const QSet<QString> switches = captures(commandLine, QStringLiteral("\"(-[A-Za-z]+=?)\""));
    QSet<QString> commands;
    for (const QString& name : captures(remote, QStringLiteral("name == QLatin1String\\(\"(\\w+)\"\\)")))
        commands.insert(QStringLiteral("wqx://") + name + QLatin1Char(':'));
    for (const QString& word : captures(remote, QStringLiteral("text == QLatin1String\\(\"(\\w+)\"\\)")))
        commands.insert(QStringLiteral("wqx://") + word);
    const QSet<QString> settings = captures(requests, QStringLiteral("name\\.compare\\(QLatin1String\\(\"(\\w+)\"\\)"));
    // A reader rewritten so that these patterns no longer find its words must fail here, not pass empty.
    ASSERT_GE(switches.size(), 25);
    ASSERT_GE(commands.size(), 5);
    ASSERT_FALSE(settings.isEmpty());

    const auto headings = entryHeadings(page);
    const QSet<QString> listedSwitches = headings.value(QStringLiteral("OPTIONS"));
    QSet<QString> listedCommands = headings.value(QStringLiteral("WQX COMMANDS"));
    listedCommands.remove(QStringLiteral("wqx://")); // any other text: a message
    for (const QString& s : switches)
        EXPECT_TRUE(listedSwitches.contains(s)) << "switch not in the manual page: " << qPrintable(s);
    for (const QString& s : listedSwitches)
        EXPECT_TRUE(switches.contains(s)) << "the manual page lists a switch the program does not read: "
                                          << qPrintable(s);
    EXPECT_EQ(listedCommands, commands);
    for (const QString& s : settings)
        EXPECT_TRUE(page.contains(QStringLiteral(".B ") + s + QLatin1Char('\n')))
            << "setting not in the manual page: " << qPrintable(s);
}

TEST(ManualPage, FormatsWithoutWarnings)
{
    const QString groff = QStandardPaths::findExecutable(QStringLiteral("groff"));
    if (groff.isEmpty())
        GTEST_SKIP() << "groff is not installed";
    QProcess p;
    p.start(groff, {QStringLiteral("-man"), QStringLiteral("-ww"), QStringLiteral("-z"), QStringLiteral("-K"),
                    QStringLiteral("utf8"),
                    qEnvironmentVariable("KESTROVA_SOURCE_DIR") + QStringLiteral("/dist/kestrova.1")});
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0);
    EXPECT_EQ(p.readAllStandardError(), QByteArray());
}

} // namespace
