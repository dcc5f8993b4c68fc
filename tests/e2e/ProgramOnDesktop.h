#pragma once
// The program under Xvfb with its own home, beside another program (a Tk
// text field that keeps its content, and the clipboard as it sees it, in two
// files): what the desktop tests of the program share.
#include "tests/support/ProgramLog.h"
#include "tests/support/TargetWindowScript.h"
#include "store/FileNode.h"
#include "store/PhraseRoot.h"
#include "tests/support/TempDir.h"
#include "tests/support/Wait.h"
#include "tests/support/XvfbSession.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <utility>
#include <vector>

namespace {

// The target: a Tk text field keeping its content and the clipboard in files.
const char* const kTarget = testsupport::kTargetWindowScript;

QString readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The number of keyboards the hook said it holds last, after `from` in the
// debug log; -1 when it said nothing since.
inline int keyboardsHeldAfter(const QString& log, qsizetype from)
{
    const qsizetype at = log.lastIndexOf("Keyboards held: ");
    if (from < 0 || at < from) return -1;
    return log.mid(at + 16, 4).section('\n', 0, 0).trimmed().toInt();
}

// Whether the hook's grabs stood aside for a window of the program's own
// when it said so last, once the server had them ("Grabs aside: N" in the
// debug log): 1 or 0; -1 when it has said nothing.
inline int grabsAsideIn(const QString& log)
{
    const qsizetype at = log.lastIndexOf("Grabs aside: ");
    return at < 0 ? -1 : log.mid(at + 13, 1).toInt();
}

// The shown windows of the program with process id `pid` (its menus,
// bubbles and balloons count).
inline QStringList shownWindowsOf(testsupport::XvfbSession& x, qint64 pid)
{
    return x.searchWindows({"--onlyvisible", "--pid", QString::number(pid)});
}

// Whether `now` holds a window that `before` did not: a menu or submenu that
// opened. A count would be misled by a window that goes meanwhile, such as a
// tray balloon whose time is up.
inline bool newWindowAmong(const QStringList& before, const QStringList& now)
{
    return std::any_of(now.begin(), now.end(), [&](const QString& id) { return !before.contains(id); });
}

// Whether the hook holds the blocked word `word` (its number in the debug
// log) with a passive grab, asked for after `from` in the log: the program
// logs each word it blocks as the hook takes it ("Block shortcut: N"), and the
// hook how many grabs it has once the server has them ("Key grabs: N"). Keys
// typed before that reach the other program.
inline bool wordGrabbedAfter(const QString& log, qsizetype from, int word)
{
    const qsizetype blocked = log.indexOf(QRegularExpression(QStringLiteral("Block shortcut: %1\\b").arg(word)), from);
    return blocked >= 0 && log.indexOf("Key grabs: ", blocked) > blocked;
}

// Whether the menu at the caret of the `blocks`-th keyboard block of the
// log holds the keyboard: the program logs the block when it asks the hook
// for it, and the hook logs how many keyboards it holds once the server has
// its grabs (its diagnostics, on in the debug log).
inline bool menuHeldTheKeyboard(const QString& log, qsizetype blocks)
{
    const qsizetype blocked = log.lastIndexOf("CursorPopup: keyboard blocked");
    return log.count("CursorPopup: keyboard blocked") >= blocks && keyboardsHeldAfter(log, blocked) > 0;
}

// The program's visible windows with their geometry.
inline std::vector<std::pair<QString, QRect>> programWindows(testsupport::XvfbSession& x)
{
    std::vector<std::pair<QString, QRect>> windows;
    for (const QString& id : x.searchWindows({"--onlyvisible", "--class", "kestrova"})) {
        const QRect g = x.windowGeometry(id);
        if (!g.isNull())
            windows.emplace_back(id, g);
    }
    return windows;
}

// The program's tray icon: its one small visible window (a first-start
// balloon may be up beside it); empty while there is none.
inline QString trayIconWindow(testsupport::XvfbSession& x)
{
    for (const auto& [id, g] : programWindows(x))
        if (g.width() > 0 && g.width() <= 64 && g.height() > 0 && g.height() <= 64)
            return id;
    return {};
}

// The icon's window as it is found now: a host still embedding the icon can
// put it under a window of its own in place of the first. Kept when none is
// found.
inline void findIconAgain(testsupport::XvfbSession& x, QString& icon)
{
    if (const QString now = trayIconWindow(x); !now.isEmpty())
        icon = now;
}

class ProgramOnDesktop : public ::testing::Test {
protected:
    ProgramOnDesktop() = default;
    // A screen of another size ("2560x1600").
    explicit ProgramOnDesktop(const QString& screenSize) : x(true, screenSize) {}
    // A desktop without a window manager (false).
    explicit ProgramOnDesktop(bool withWindowManager) : x(withWindowManager) {}
    // A server that also listens on TCP (XvfbSession::tcpDisplay).
    struct OverTcp {};
    explicit ProgramOnDesktop(OverTcp) : x(true, QStringLiteral("1280x1024"), true) {}
    void SetUp() override
    {
        ASSERT_TRUE(x.ok()) << qPrintable(x.error());
        env = x.programEnvironment(home.path());
    }
    void TearDown() override
    {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished();
        }
    }
    QString debugLog() const { return testsupport::debugLogText(home.path()); }
    // Text reaches the focused window in one batch (see XvfbSession::type).
    void type(const QString& text) { x.type(text); }
    // The visible window whose title matches, empty when there is none.
    QString visibleWindow(const QString& title)
    {
        const QStringList ids = x.searchWindows({"--onlyvisible", "--name", title});
        return ids.isEmpty() ? QString() : ids.first();
    }
    // The id of the visible window whose title matches, empty when none came.
    QString waitForWindow(const QString& title, int ms = 30000)
    {
        QString id;
        testsupport::waitFor([&] { return !(id = visibleWindow(title)).isEmpty(); }, ms);
        return id;
    }
    bool waitGone(const QString& title) { return testsupport::waitFor([&] { return visibleWindow(title).isEmpty(); }); }
    // The window activated; true once it is the active one.
    bool focus(const QString& id)
    {
        return testsupport::waitFor([&] {
            x.run({"xdotool", "windowactivate", "--sync", id});
            QByteArray active;
            x.run({"xdotool", "getactivewindow"}, &active);
            return active.trimmed().toULongLong() == id.toULongLong();
        });
    }
    // Keys typed into a window as the user types them: the window active
    // first, and in the program's own window the hotkeys' grabs standing
    // aside, as they do a moment after it is activated.
    void press(const QString& window, const QStringList& keys)
    {
        focus(window);
        if (program.state() == QProcess::Running && shownWindowIds().contains(window))
            testsupport::waitFor([&] { return grabsAsideIn(debugLog()) == 1; }, 5000);
        x.key(keys);
    }
    // Waits until the hook's grabs hold the hotkeys again after the focus
    // left the program's own windows.
    bool grabsHeldAgain()
    {
        return testsupport::waitFor([&] { return grabsAsideIn(debugLog()) == 0; });
    }

    // The program's shown windows (the menus count: a menu's keys go after it is shown).
    QStringList shownWindowIds() { return shownWindowsOf(x, program.processId()); }
    // Keys, then a wait until the program shows a window it did not show
    // before them (a menu, a submenu).
    bool keysThenNewWindow(const QStringList& keys)
    {
        const QStringList before = shownWindowIds();
        x.key(keys);
        return testsupport::waitFor([&] { return newWindowAmong(before, shownWindowIds()); }, 30000);
    }

    // The default phrase file with what fill puts into it; false when it could not be saved.
    bool writePhrases(const std::function<void(PhraseFile*)>& fill)
    {
        QDir().mkpath(home.path("data/Kestrova"));
        PhraseRoot main("tester", "", "");
        auto* f = static_cast<PhraseFile*>(main.Add(NodeType::File, "Kestrova", QString(), false));
        f->SetLocationText(0, home.path("data/Kestrova/Kestrova.wqx"));
        fill(f);
        f->SetModified(true);
        return f->AcceptChanges(false, false);
    }
    // The default phrase file as the program saved it, read into main.
    PhraseFile* savedPhrases(PhraseRoot& main)
    {
        auto* f = static_cast<PhraseFile*>(main.Add(NodeType::File, "Kestrova", QString(), false));
        f->SetLocationText(0, home.path("data/Kestrova/Kestrova.wqx"));
        f->LoadByLocation();
        return f;
    }
    // A tray host (trayer) at the screen's top right, until its panel shows:
    // the program started after it shows its icon there and keeps its main
    // window hidden. (Started sooner on a busy machine, it found no tray,
    // opened its main window and said so, and a click on the icon then
    // brought that window forward instead of the menu.)
    void startTrayHost()
    {
        x.spawn({"trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "120", "--height",
                 "24", "--SetDockType", "true", "--transparent", "false"});
        testsupport::waitFor([&] {
            QByteArray id;
            x.run({"xdotool", "search", "--onlyvisible", "--class", "trayer"}, &id);
            return !id.trimmed().isEmpty();
        }, 30000);
    }
    // The program with its debug log, until it says its start-up is complete
    // (phrase files loaded, hook running): hotkeys and autotexts work from then on.
    bool startProgram()
    {
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        const QString path = qEnvironmentVariable("KESTROVA_BUILD_DIR") + "/bin/kestrova";
        if (startedThrough.isEmpty())
            program.start(path, {"-debug"});
        else
            program.start(startedThrough.first(), startedThrough.mid(1) + QStringList{path, "-debug"});
        if (!program.waitForStarted(10000)
            || !testsupport::waitFor([&] { return debugLog().contains("Start-up complete"); }, 30000))
            return false;
        // With no tray the program opens its main window and a box that says
        // so. The window manager gives them the focus when it maps them, which
        // under load can come after the test turned to the other program.
        if (!debugLog().contains("No system tray on this desktop"))
            return true;
        return testsupport::waitFor([&] {
            const QStringList shown = shownWindowIds();
            QByteArray active;
            x.run({"xdotool", "getactivewindow"}, &active);
            return shown.size() >= 2 && shown.contains(QString::fromLatin1(active.trimmed()));
        }, 30000);
    }
    // Waits until the menu of the `blocks`-th keyboard block holds the
    // keyboard. Keys typed before that still reach the other program.
    bool menuHoldsTheKeyboard(int blocks)
    {
        return testsupport::waitFor([&] { return menuHeldTheKeyboard(debugLog(), blocks); });
    }
    // Waits until the hook has let the keyboards go after the last closed
    // menu: keys typed before that are still the menu's and never reach the
    // other program.
    bool menuLetTheKeyboardGo()
    {
        return testsupport::waitFor([&] {
            const QString log = debugLog();
            const qsizetype released = log.lastIndexOf("CursorPopup: keyboard released");
            return released >= 0 && log.lastIndexOf("CursorPopup: keyboard blocked") < released
                   && keyboardsHeldAfter(log, released) == 0;
        });
    }
    // A second start with these arguments; its exit code, -1 when it did not end.
    int runSecond(const QStringList& args)
    {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(qEnvironmentVariable("KESTROVA_BUILD_DIR") + "/bin/kestrova", args);
        if (!p.waitForFinished(40000)) {
            p.kill();
            p.waitForFinished();
            return -1;
        }
        return p.exitCode();
    }
    // The main window opened as a second start with a command string opens
    // it, activated; its window id, empty when it did not appear.
    QString openMainWindow()
    {
        QProcess second;
        second.setProcessEnvironment(env);
        second.start(qEnvironmentVariable("KESTROVA_BUILD_DIR") + "/bin/kestrova", {"wqx://execctrl:"});
        if (!second.waitForFinished(40000)) return QString();
        QByteArray id;
        if (!testsupport::waitFor([&] {
                id.clear();
                return x.run({"xdotool", "search", "--onlyvisible", "--name", "^Kestrova v[0-9.]+"}, &id) == 0
                       && !id.trimmed().isEmpty();
            }))
            return QString();
        const QString window = QString::fromLatin1(id.trimmed().split('\n').first());
        x.run({"xdotool", "windowactivate", "--sync", window});
        return window;
    }
    // Escape closes the main window; true once it is hidden. The key waits
    // until the window is the active one: a window the program showed and
    // hid meanwhile (the wait window of a long paste) would take it. The
    // window is looked for until it is found: a search that meets a window
    // being destroyed (a macro's form just cancelled) can come back empty.
    bool closeMainWindowWithEscape()
    {
        const QString window = waitForWindow("^Kestrova v[0-9.]+", 10000);
        if (window.isEmpty() || !focus(window))
            return false;
        x.key({"Escape"});
        return waitGone("^Kestrova v[0-9.]+");
    }
    // The other program's text field, until it shows and has put the user's
    // text on the clipboard; its content goes to out, the clipboard to clip.
    bool startTarget()
    {
        if (!home.write("target.py", kTarget))
            return false;
        x.spawn({"python3", home.path("target.py"), out, clip});
        // Its clipboard is set from its main loop, which may run before the
        // window manager has shown the window: both are waited for.
        return testsupport::waitFor([&] { return readFile(clip) == QStringLiteral("the user's own clipboard"); })
               && !waitForWindow("^kestrova-target$").isEmpty();
    }

    // The other program's text field that also keeps what a paste offers in
    // `formats` (see kPasteTargetScript), until it has the focus.
    bool startPasteTarget(const QString& keepAs, const QStringList& formats)
    {
        if (!home.write("paste-target.py", testsupport::kPasteTargetScript))
            return false;
        x.spawn({"python3", home.path("paste-target.py"), out, keepAs, formats.join(',')});
        QString id;
        return testsupport::waitFor([&] { return !(id = visibleWindow("^kestrova-paste-target$")).isEmpty(); })
               && focus(id);
    }

    testsupport::XvfbSession x{true};
    testsupport::TempDir home;
    QProcessEnvironment env;
    QProcess program;
    // What startProgram starts the program through (a command and its
    // arguments, the program's path and its own after them); empty: directly.
    QStringList startedThrough;
    const QString out = home.path("text.txt"), clip = home.path("clip.txt");
};

} // namespace
