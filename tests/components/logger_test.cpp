/*
 * Tests the logger together with its viewer window. The logger appends lines to a UTF-8 file that
 * starts with a byte order mark, ends each line with CR LF and writes category 3 as "[3] " and
 * category 0 with no prefix. Lines reach the viewer on the main thread, and a viewer made late is
 * handed the most recent PendingLines lines. The viewer keeps its last 4096 lines, shows only the
 * checked categories while open, and saves every line it keeps.
 */
#include "components/LogViewer.h"
#include "foundation/Logger.h"
#include "tests/support/Screenshots.h"
#include "tests/support/TempDir.h"
#include <gtest/gtest.h>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <thread>
#include <vector>

namespace {
// The viewer the logger hands its lines to, as the program installs it.
LogForm* viewerOf(Logger& log)
{
    InstallLogViewer();
    return dynamic_cast<LogForm*>(log.LogViewer());
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened reads as empty, so a missing log fails the comparisons that
    // follow.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

TEST(Logger, NothingWithoutFileName)
{
    Logger log;
    // No file name is set, so the viewer asked for afterwards holds no line.
    log.Add(QStringLiteral("x"), false, 0);
    QCoreApplication::processEvents();
    ASSERT_NE(viewerOf(log), nullptr);
    EXPECT_EQ(viewerOf(log)->LineCount(), 0);
}

// A run that keeps no log (started without -debug) shows a viewer that says
// so instead of staying empty without a word.
TEST(Logger, TheViewerSaysWhenNothingIsLogged)
{
    testsupport::TempDir tmp;
    Logger log;
    // Shown with no file name set, the viewer carries a visible note that names the -debug switch.
    log.ShowViewer();
    LogForm* viewer = viewerOf(log);
    ASSERT_NE(viewer, nullptr);
    auto* note = viewer->findChild<QLabel*>(QStringLiteral("NotLoggingLbl"));
    ASSERT_NE(note, nullptr);
    EXPECT_TRUE(note->isVisible());
    EXPECT_TRUE(note->text().contains(QStringLiteral("-debug"))) << qPrintable(note->text());
    testsupport::screenshot(viewer, QStringLiteral("log-viewer-not-logging"));
    log.SetFileName(tmp.path(QStringLiteral("log.txt")));
    // Once a file name is set, showing the viewer again hides the note.
    log.ShowViewer();
    EXPECT_FALSE(note->isVisible());
    viewer->HideViewer();
}

TEST(Logger, LineFormatAndByteOrderMark)
{
    testsupport::TempDir tmp;
    Logger log;
    const QString file = tmp.path(QStringLiteral("sub/dir/log.txt"));  // folders are created
    log.SetFileName(file);
    ASSERT_EQ(log.FileName(), file);
    log.Add(QStringLiteral("x"), false, 0);
    log.Add(QStringLiteral("x"), false, 3);
    log.Add(QStringLiteral("x"), true, -1);
    log.Add(QStringLiteral("Grüße"), false, 10);
    const QByteArray data = readAll(file);
    ASSERT_TRUE(data.startsWith("\xEF\xBB\xBF"));
    // After the three-byte mark, splitting on LF gives four lines each ending in CR plus an empty
    // piece after the final newline, hence five parts.
    const QList<QByteArray> lines = data.mid(3).split('\n');
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines[0], "x\r");
    EXPECT_EQ(lines[1], "[3] x\r");
    // The line flagged true under category -1 carries a parenthesised prefix that ends in a digit
    // instead of a bracketed category.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\(\\S.*\\d\\) x\\r$")).match(QString::fromUtf8(lines[2])).hasMatch())
        << lines[2].toStdString();
    EXPECT_EQ(lines[3], QStringLiteral("[10] Grüße\r").toUtf8());
    EXPECT_EQ(lines[4], "");
}

TEST(Logger, ExistingFileIsContinuedNeverEmptied)
{
    testsupport::TempDir tmp;
    ASSERT_TRUE(tmp.write(QStringLiteral("old.txt"), "\xEF\xBB\xBFold content\r\n"));
    Logger log;
    log.SetFileName(tmp.path(QStringLiteral("old.txt")));
    // Setting the file name alone leaves the existing bytes untouched; the new line is appended
    // with no second byte order mark.
    EXPECT_EQ(readAll(tmp.path(QStringLiteral("old.txt"))), QByteArray("\xEF\xBB\xBFold content\r\n"));
    log.Add(QStringLiteral("new"), false, 0);
    EXPECT_EQ(readAll(tmp.path(QStringLiteral("old.txt"))), QByteArray("\xEF\xBB\xBFold content\r\nnew\r\n"));
}

TEST(Logger, FolderThatCannotBeMadeTurnsLoggingOff)
{
    testsupport::TempDir tmp;
    ASSERT_TRUE(tmp.write(QStringLiteral("plainfile"), "x"));
    Logger log;
    log.SetFileName(tmp.path(QStringLiteral("plainfile/log.txt")));
    // A folder cannot be made inside an ordinary file, so the file name falls back to empty.
    EXPECT_TRUE(log.FileName().isEmpty());
    log.Add(QStringLiteral("lost"));  // no crash, nothing written
}

TEST(Logger, FourThreadsLoseAndTearNoLine)
{
    testsupport::TempDir tmp;
    InstallLogViewer();
    Logger log;
    log.SetFileName(tmp.path(QStringLiteral("t.txt")));
    constexpr int perThread = 500;
    std::vector<std::thread> threads;
    // Four threads write 500 lines each, every line distinct by thread and index and padded with
    // 40 x's, so a torn write would fail the pattern and a lost one the count of 2000.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&log, t] {
            for (int i = 0; i < perThread; ++i)
                log.Add(QStringLiteral("thread %1 line %2 %3").arg(t).arg(i).arg(QString(40, QChar('x'))), false, 8);
        });
    for (auto& th : threads)
        th.join();
    const QByteArray data = readAll(tmp.path(QStringLiteral("t.txt")));
    ASSERT_TRUE(data.startsWith("\xEF\xBB\xBF"));
    QList<QByteArray> lines = data.mid(3).split('\n');
    ASSERT_EQ(lines.takeLast(), "");
    ASSERT_EQ(lines.size(), 4 * perThread);
    QSet<QByteArray> seen;
    const QRegularExpression re(QStringLiteral("^\\[8\\] thread [0-3] line \\d+ x{40}\\r$"));
    for (const QByteArray& l : lines) {
        ASSERT_TRUE(re.match(QString::fromUtf8(l)).hasMatch()) << l.toStdString();
        seen.insert(l);
    }
    EXPECT_EQ(seen.size(), 4 * perThread);
    // Lines from the other threads reach the viewer on the main thread.
    QCoreApplication::processEvents();
    EXPECT_EQ(viewerOf(log)->LineCount(), 4 * perThread);
}

TEST(Logger, ViewerIsMadeOnlyWhenAskedForAndGetsTheEarlierLines)
{
    testsupport::TempDir tmp;
    InstallLogViewer();
    const auto viewers = [] {
        int n = 0;
        for (QWidget* w : QApplication::allWidgets())
            n += qobject_cast<LogForm*>(w) != nullptr;
        return n;
    };
    const int before = viewers();
    Logger log;
    log.SetFileName(tmp.path(QStringLiteral("v.txt")));
    // Two more lines than PendingLines are logged with no viewer: numbered from 0, the viewer made
    // later starts at "[3] 2", the two oldest dropped.
    for (int i = 0; i < Logger::PendingLines + 2; ++i)
        log.Add(QString::number(i), false, 3);
    QCoreApplication::processEvents();
    EXPECT_EQ(viewers(), before);
    LogForm* form = viewerOf(log);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(viewers(), before + 1);
    ASSERT_EQ(form->LineCount(), Logger::PendingLines);
    EXPECT_EQ(form->Line(0), QStringLiteral("[3] 2"));
    // Once the viewer exists, a new line reaches it without processing events.
    log.Add(QStringLiteral("after"), false, 3);
    EXPECT_EQ(form->Line(form->LineCount() - 1), QStringLiteral("[3] after"));
}

TEST(LogViewer, KeepsTheLast4096Lines)
{
    LogForm form;
    for (int i = 0; i < 4097; ++i)
        form.AddMsg(QString::number(i), i % 11);
    ASSERT_EQ(form.LineCount(), 4096);
    EXPECT_EQ(form.Line(0), QStringLiteral("1"));
    EXPECT_EQ(form.Line(4095), QStringLiteral("4096"));
}

TEST(LogViewer, CategoryFilter)
{
    LogForm form;
    form.AddMsg(QStringLiteral("general"), 0);
    form.AddMsg(QStringLiteral("no prefix"), -1);
    form.AddMsg(QStringLiteral("key"), 3);
    form.AddMsg(QStringLiteral("data"), 1);
    form.show();
    EXPECT_EQ(form.ShownLines(), (QStringList{"general", "no prefix", "key", "data"}));
    form.AddMsg(QStringLiteral("key2"), 3);  // visible: appended at once
    EXPECT_EQ(form.ShownLines().size(), 5);

    // Ctrl+click on Keys: only Keys stays.
    form.CategoryClicked(3, true);
    EXPECT_EQ(form.ShownLines(), (QStringList{"key", "key2"}));
    for (int c = 0; c < LogForm::CategoryCount; ++c)
        EXPECT_EQ(form.CheckBox(c)->isChecked(), c == 3) << c;

    // A plain click on General adds it, with the line logged under -1.
    form.CheckBox(0)->setChecked(true);
    form.CategoryClicked(0, false);
    EXPECT_EQ(form.ShownLines(), (QStringList{"general", "no prefix", "key", "key2"}));
    form.AddMsg(QStringLiteral("hidden data"), 1);
    EXPECT_EQ(form.ShownLines().size(), 4);

    // Closing empties the shown list but keeps all six added lines, the hidden data line among
    // them.
    form.close();
    EXPECT_TRUE(form.ShownLines().isEmpty());
    EXPECT_EQ(form.LineCount(), 6);  // closing keeps the lines
    form.Clear();
    EXPECT_EQ(form.LineCount(), 0);
}

TEST(LogViewer, SaveWritesAllKeptLines)
{
    testsupport::TempDir tmp;
    LogForm form;
    form.AddMsg(QStringLiteral("a"), 0);
    form.AddMsg(QStringLiteral("b"), 5);
    form.CategoryClicked(5, true);
    // Only category 5 is shown, yet the saved file holds both lines, each ending in CR LF, with no
    // byte order mark.
    ASSERT_TRUE(form.SaveToFile(tmp.path(QStringLiteral("s.txt"))));
    EXPECT_EQ(readAll(tmp.path(QStringLiteral("s.txt"))), QByteArray("a\r\nb\r\n"));
}
