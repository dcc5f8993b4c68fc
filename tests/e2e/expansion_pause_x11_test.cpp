// When expansion pauses and when it works again, on a real desktop: a phrase
// file that fails to load (its error box answered) leaves autotexts and
// hotkeys working, and so does the main window while it is open behind the
// window the user types in; an insertion whose target the user leaves for
// the main window stops.
#include "store/FileNode.h"
#include "store/PhraseRoot.h"
#include "store/Phrase.h"
#include "tests/support/ProgramLog.h"
#include "tests/support/TempDir.h"
#include "tests/support/Wait.h"
#include "tests/support/XvfbSession.h"

#include <QDir>
#include <QFile>
#include "tests/support/TargetWindowScript.h"

#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

namespace {

const char* const kPauseTarget = testsupport::kTargetWindowScript;

QString readPauseFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

class ExpansionPause : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(x.ok()) << qPrintable(x.error());
        env = x.programEnvironment(home.path());
        QDir().mkpath(home.path("data/Kestrova"));
        PhraseRoot main("tester", "", "");
        auto* f = static_cast<PhraseFile*>(main.Add(NodeType::File, "Kestrova", QString(), false));
        f->SetLocationText(0, home.path("data/Kestrova/Kestrova.wqx"));
        auto* brb = static_cast<Phrase*>(f->Add(NodeType::Phrase, "Back", QString(), true));
        brb->SetData("Be right back", {}, {}, nullptr, nullptr, {}, {}, {});
        brb->SetAutotext("brb");
        auto* hot = static_cast<Phrase*>(f->Add(NodeType::Phrase, "Signature", QString(), true));
        hot->SetData("Anna", {}, {}, nullptr, nullptr, {}, {}, {});
        hot->SetHotkey(0x400 | 0x800 | 'K'); // Ctrl+Alt+K
        auto* lee = static_cast<Phrase*>(f->Add(NodeType::Phrase, "Second", QString(), true));
        lee->SetData("Lee", {}, {}, nullptr, nullptr, {}, {}, {});
        lee->SetHotkey(0x400 | 0x800 | 'L'); // Ctrl+Alt+L
        // Typed, not pasted: capitals, each with the program's own Shift
        // (none of the letters of the hotkeys pressed meanwhile; its 800 key
        // events within what the hook's record of the program's own keys
        // holds).
        auto* capitals = static_cast<Phrase*>(f->Add(NodeType::Phrase, "Capitals", QString(), true));
        capitals->SetData(QString("ABCDEFGHIJ").repeated(20), {}, {}, nullptr, nullptr, {}, {}, {});
        capitals->SetPasteType(1);
        capitals->SetHotkey(0x400 | 0x800 | 'C'); // Ctrl+Alt+C
        auto* paused = static_cast<Phrase*>(f->Add(NodeType::Phrase, "Paused", QString(), true));
        paused->SetData("T{#sleep 2500}S", {}, {}, nullptr, nullptr, {}, {}, {});
        paused->SetHotkey(0x400 | 0x800 | 'P'); // Ctrl+Alt+P
        f->SetModified(true);
        ASSERT_TRUE(f->AcceptChanges(false, false));
    }
    void TearDown() override
    {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished();
        }
        if (HasFailure())
            fprintf(stderr, "%s\n", qPrintable(debugLog().right(4000)));
    }
    QString program_() const { return qEnvironmentVariable("KESTROVA_BUILD_DIR") + "/bin/kestrova"; }
    void start()
    {
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.start(program_(), {"-debug"});
        ASSERT_TRUE(program.waitForStarted(10000));
        ASSERT_TRUE(testsupport::waitFor([&] { return debugLog().contains("Start-up complete"); }, 30000));
        ASSERT_TRUE(home.write("target.py", kPauseTarget));
        x.spawn({"python3", home.path("target.py"), out()});
        ASSERT_TRUE(testsupport::waitFor([&] { return QFile::exists(out()); }, 20000));
    }
    int runSecond(const QStringList& args)
    {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(program_(), args);
        if (!p.waitForFinished(40000)) {
            p.kill();
            p.waitForFinished();
            return -1;
        }
        return p.exitCode();
    }
    QString debugLog() const
{ return testsupport::debugLogText(home.path()); }
    QString out() const { return home.path("text.txt"); }
    // The first visible window whose name matches.
    QString window(const QString& name, int timeoutMs = 20000)
    {
        QByteArray id;
        testsupport::waitFor([&] {
            id.clear();
            return x.run({"xdotool", "search", "--onlyvisible", "--name", name}, &id) == 0 && !id.trimmed().isEmpty();
        }, timeoutMs);
        return QString::fromLatin1(id.trimmed().split('\n').first());
    }
    void focusTarget()
    {
        const QString target = window("^kestrova-target$");
        ASSERT_FALSE(target.isEmpty());
        x.run({"xdotool", "windowactivate", "--sync", target});
    }
    // Types the autotext and presses the hotkey; true when both arrived.
    bool expands(const QString& before)
    {
        x.type(" brb ");
        if (!testsupport::waitFor([&] { return readPauseFile(out()) == before + " Be right back "; }))
            return false;
        x.key({"ctrl+alt+k"});
        return testsupport::waitFor([&] { return readPauseFile(out()) == before + " Be right back Anna"; });
    }

    testsupport::XvfbSession x;
    testsupport::TempDir home;
    QProcessEnvironment env;
    QProcess program;
};

} // namespace

TEST_F(ExpansionPause, WorksAgainOnceADamagedFileIsDealtWith)
{
    // The default phrase file is damaged; the good one is opened later.
    const QString good = home.path("good.wqx");
    ASSERT_TRUE(QFile::rename(home.path("data/Kestrova/Kestrova.wqx"), good));
    ASSERT_TRUE(home.write("data/Kestrova/Kestrova.wqx", "PK\x03\x04 this is not a zip container at all"));
    start();

    // The error box is answered.
    const QString box = window("^Error");
    ASSERT_FALSE(box.isEmpty());
    x.run({"xdotool", "windowactivate", "--sync", box});
    x.key({"Return"});
    ASSERT_TRUE(testsupport::waitFor([&] { return window("^Error", 200).isEmpty(); }));

    EXPECT_EQ(runSecond({"-open=" + good}), 0);
    ASSERT_TRUE(testsupport::waitFor([&] { return debugLog().contains("Loading Local file: " + good); }));
    focusTarget();
    EXPECT_TRUE(expands("")) << qPrintable(readPauseFile(out()));
}

// The hotkey pressed as soon as an insertion's text shows, its modifiers
// going down while the insertion still holds the keyboard: the hook reads
// the keys behind the server, and on a busy machine the whole Ctrl+Alt+K
// has passed the server before the keyboard is given back. Its modifiers
// must still count for its K. Repeated, since it takes a slow turn to show.
TEST_F(ExpansionPause, AHotkeyRightAfterAnInsertionFires)
{
    start();
    focusTarget();
    for (int round = 0; round < 6; ++round)
        ASSERT_TRUE(expands(readPauseFile(out()))) << "round " << round << ": " << qPrintable(readPauseFile(out()));
}

// A second hotkey 50 ms after the first, while the first phrase's paste
// goes in: the paste key waits for the keys to be up, so it never goes into
// the second hotkey's grab; the second phrase follows the first whole, and
// nothing else (no modifier short, no key of the hotkey) reaches the field.
// A hotkey 50 ms into a phrase of capitals, whose Shift the program holds:
// it is the hotkey without that Shift, carried out after the phrase, and
// never reaches the field. Ten rounds each, as either takes a close turn.
TEST_F(ExpansionPause, AHotkeyMeetingTheProgramsOwnKeysIsCarriedOutAfterIt)
{
    start();
    focusTarget();
    const qsizetype from = debugLog().size();
    const QString capitals = QString("ABCDEFGHIJ").repeated(20);
    for (const bool typing : {false, true}) {
        for (int round = 0; round < 10; ++round) {
            const QString before = readPauseFile(out());
            x.key({typing ? "ctrl+alt+c" : "ctrl+alt+k"});
            // The user's second combination, 50 ms after the first (no wait
            // for anything: the spacing is the point).
            QThread::msleep(50);
            x.key({typing ? "ctrl+alt+k" : "ctrl+alt+l"});
            const QString expected = before + (typing ? capitals + "Anna" : QString("AnnaLee"));
            EXPECT_TRUE(testsupport::waitFor([&] { return readPauseFile(out()) == expected; }, 15000))
                << (typing ? "capitals" : "two hotkeys") << ", round " << round << ": "
                << qPrintable(readPauseFile(out()).mid(before.size()));
            if (HasFailure())
                return;
        }
    }
    EXPECT_EQ(debugLog().indexOf("Clipboard not asked for", from), -1);
}

TEST_F(ExpansionPause, WorksWhileTheMainWindowIsOpenBehind)
{
    start();
    // A command string opens the main window; the user goes back to the other program.
    EXPECT_EQ(runSecond({"wqx://execctrl:"}), 0);
    ASSERT_FALSE(window("^Kestrova v[0-9.]+").isEmpty());
    focusTarget();
    EXPECT_TRUE(expands("")) << qPrintable(readPauseFile(out()));

    // While the main window itself has the keyboard, the hotkey inserts nothing.
    const int inserted = debugLog().count("Paste finished in");
    const int keysUp = debugLog().count("ProcKey -> KeyUp");
    const QString main = window("^Kestrova v[0-9.]+");
    x.run({"xdotool", "windowactivate", "--sync", main});
    x.key({"ctrl+alt+k"});
    ASSERT_TRUE(testsupport::waitFor([&] { return debugLog().count("ProcKey -> KeyUp") >= keysUp + 3; }));
    EXPECT_EQ(debugLog().count("Paste finished in"), inserted);

    focusTarget();
    EXPECT_TRUE(expands(readPauseFile(out()))) << qPrintable(readPauseFile(out()));
}

// The user goes to the program's main window while an insertion pauses:
// the rest of it is not typed there (each delivery says so in the log with
// a "Pasting with" line), the insertion ends, and the next one goes in.
TEST_F(ExpansionPause, AnInsertionStopsWhenTheMainWindowTakesTheFocusDuringItsPause)
{
    start();
    EXPECT_EQ(runSecond({"wqx://execctrl:"}), 0);
    const QString main = window("^Kestrova v[0-9.]+");
    ASSERT_FALSE(main.isEmpty());
    focusTarget();
    const qsizetype from = debugLog().size();
    x.key({"ctrl+alt+p"});
    ASSERT_TRUE(testsupport::waitFor([&] { return readPauseFile(out()) == "T"; })) << qPrintable(readPauseFile(out()));
    x.run({"xdotool", "windowactivate", "--sync", main});
    ASSERT_TRUE(testsupport::waitFor([&] { return debugLog().indexOf("Paste finished in", from) >= 0; }, 15000));
    const QString log = debugLog().mid(from);
    EXPECT_TRUE(log.contains("Insertion stopped: a window of the program has the focus")) << qPrintable(log);
    EXPECT_EQ(log.count("Pasting with "), 1) << qPrintable(log);
    EXPECT_EQ(readPauseFile(out()), "T");

    focusTarget();
    EXPECT_TRUE(expands("T")) << qPrintable(readPauseFile(out()));
}
