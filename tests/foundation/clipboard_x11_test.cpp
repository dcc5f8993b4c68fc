// The clipboard on a real X server: other programs' HTML, our own writes as
// other programs see them, and the viewer's notices. Every party is a child
// process of this test program (on the xcb platform) in a given role.
#include "foundation/ClipboardUtils.h"
#include "tests/support/TempDir.h"
#include "tests/support/Wait.h"
#include "tests/support/XvfbSession.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <gtest/gtest.h>

using testsupport::waitFor;

namespace {

QString env(const char* name) { return qEnvironmentVariable(name); }

void writeOut(const QByteArray& line)
{
    QFile f(env("KESTROVA_CLIP_OUT"));
    if (f.open(QIODevice::Append))
        f.write(line + "\n");
}

// Serves the clipboard until the stop file appears (at most 20 s).
void serve()
{
    writeOut("ready");
    waitFor([] { return QFile::exists(env("KESTROVA_CLIP_STOP")); }, 20000);
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

struct X11Clipboard : ::testing::Test {
    testsupport::XvfbSession x{false};
    testsupport::TempDir tmp;
    int n = 0;

    // Starts this program in a role; returns the file it writes to.
    QString start(const char* role)
    {
        const QString out = tmp.path(QStringLiteral("out%1").arg(++n));
        x.spawn({"env", "QT_QPA_PLATFORM=xcb", QStringLiteral("KESTROVA_CLIP_ROLE=%1").arg(role),
                 "KESTROVA_CLIP_OUT=" + out, "KESTROVA_CLIP_STOP=" + tmp.path("stop"),
                 QCoreApplication::applicationFilePath(), "--gtest_filter=ClipboardRole.Run"});
        return out;
    }
    bool waitLine(const QString& file, const QByteArray& line, int ms = 10000)
    {
        return waitFor([&] { return readFile(file).split('\n').contains(line); }, ms);
    }
    void TearDown() override { tmp.write("stop", "1"); }
};

} // namespace

// The roles, run only inside the child processes.
TEST(ClipboardRole, Run)
{
    const QString role = env("KESTROVA_CLIP_ROLE");
    if (role.isEmpty())
        GTEST_SKIP() << "helper for the X11 clipboard tests";
    QClipboard* cb = QGuiApplication::clipboard();
    if (role == "burst") {
        // Three changes 60 ms apart: one notice 250 ms after the last.
        for (int i = 0; i < 3; ++i) {
            cb->setText(QStringLiteral("foreign %1").arg(i));
            waitFor([] { return false; }, 60);
        }
        serve();
    } else if (role == "foreign") {
        auto* md = new QMimeData;
        md->setText("web page");
        md->setHtml("<html><head><meta charset=utf-8></head><body class=x><b>web</b> pägé</body></html>");
        cb->setMimeData(md);
        serve();
    } else if (role == "own") {
        SetDataToClipboard("own text", "", "<i>own</i>");
        serve();
    } else if (role == "reader") {
        waitFor([&] { return !cb->text().isEmpty(); }, 5000);
        QString text, rtf, html;
        GetDataFromClipboard(text, rtf, html, nullptr, nullptr, false, true);
        const QMimeData* md = cb->mimeData();
        writeOut("TEXT:" + text.toUtf8());
        writeOut("HTML:" + html.toUtf8());
        writeOut("RAW:" + (md ? md->html().toUtf8().replace('\n', ' ') : QByteArray()));
        writeOut("FORMATS:" + (md ? md->formats().join(QLatin1Char(' ')).toUtf8() : QByteArray()));
        writeOut("done");
    } else if (role == "viewer") {
        int notices = 0;
        ClipboardViewer().OnClipboardChanged = [&](ClipboardWatcher*) {
            ++notices;
            writeOut("notice " + QByteArray::number(notices));
        };
        ClipboardViewer().SetConnected(true);
        // Its own write is no notice.
        SetDataToClipboard("own text", "", "<i>own</i>");
        waitFor([&] { return cb->ownsClipboard() && cb->text() == u"own text"; }, 5000);
        serve();
    }
}

TEST_F(X11Clipboard, OtherProgramsHtmlFallsBackToBody)
{
    ASSERT_TRUE(x.ok()) << x.error().toStdString();
    const QString foreign = start("foreign");
    ASSERT_TRUE(waitLine(foreign, "ready"));
    const QString reader = start("reader");
    ASSERT_TRUE(waitLine(reader, "done"));
    const QList<QByteArray> lines = readFile(reader).split('\n');
    EXPECT_TRUE(lines.contains("TEXT:web page"));
    EXPECT_TRUE(lines.contains(QString("HTML:<b>web</b> pägé").toUtf8())) << readFile(reader).toStdString();
}

TEST_F(X11Clipboard, OwnHtmlIsAPlainDocumentWithMarkers)
{
    ASSERT_TRUE(x.ok()) << x.error().toStdString();
    const QString own = start("own");
    ASSERT_TRUE(waitLine(own, "ready"));
    const QString reader = start("reader");
    ASSERT_TRUE(waitLine(reader, "done"));
    const QByteArray out = readFile(reader);
    EXPECT_TRUE(out.contains("TEXT:own text\n"));
    EXPECT_TRUE(out.contains("HTML:<i>own</i>\n")) << out.toStdString();
    EXPECT_TRUE(out.contains("RAW:<!DOCTYPE")) << out.toStdString(); // no "Version:" header
    EXPECT_TRUE(out.contains("<!--StartFragment--><i>own</i><!--EndFragment-->"));
    // Other programs see the contents only, no type that is the program's own business.
    EXPECT_TRUE(out.contains("FORMATS:")) << out.toStdString();
    EXPECT_FALSE(out.contains("x-kestrova")) << out.toStdString();
}

TEST_F(X11Clipboard, ViewerNoticesOtherProgramsOnly)
{
    ASSERT_TRUE(x.ok()) << x.error().toStdString();
    const QString viewer = start("viewer");
    ASSERT_TRUE(waitLine(viewer, "ready"));
    const QString burst = start("burst");
    ASSERT_TRUE(waitLine(burst, "ready"));
    ASSERT_TRUE(waitLine(viewer, "notice 1"));
    EXPECT_FALSE(waitLine(viewer, "notice 2", 1000)) << "a burst of changes is one notice";
}
