// The program on a real desktop: it starts into the tray, a second start
// hands it a file, a command string opens its window, a second start with
// -shutdown ends it, and what the session changed is on disk afterwards.
#include "app/settings/IniFile.h"
#include "store/FileNode.h"
#include "store/ContainerNode.h"
#include "store/PhraseRoot.h"
#include "store/Phrase.h"
#include "tests/support/ProgramLog.h"
#include "tests/support/TempDir.h"
#include "tests/support/Wait.h"
#include "tests/support/XvfbSession.h"

#include <QDir>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

class ProgramInstances : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(x.ok()) << qPrintable(x.error());
        env = x.programEnvironment(home.path());
    }
    void TearDown() override
    {
        if (first.state() != QProcess::NotRunning) {
            first.kill();
            first.waitForFinished();
        }
    }

    QString program() const { return qEnvironmentVariable("KESTROVA_BUILD_DIR") + "/bin/kestrova"; }

    bool startFirst(const QStringList& args)
    {
        first.setProcessEnvironment(env);
        first.setProcessChannelMode(QProcess::ForwardedChannels);
        first.start(program(), args);
        return first.waitForStarted(10000);
    }

    int runSecond(const QStringList& args)
    {
        QProcess p;
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.start(program(), args);
        if (!p.waitForFinished(40000)) {
            p.kill();
            p.waitForFinished();
            return -1;
        }
        return p.exitCode();
    }

    QString debugLog() const
{ return testsupport::debugLogText(home.path()); }

    bool logHas(const QString& text, int timeoutMs = 20000)
    {
        return testsupport::waitFor([&] { return debugLog().contains(text); }, timeoutMs);
    }

    QString configFile() const { return home.path("config/Kestrova/config.xml"); }
    QString defaultFile() const { return home.path("data/Kestrova/Kestrova.wqx"); }

    // The default phrase file before the first start: `count` phrases, the
    // first with the autotext "greet" and the text "Hello".
    bool writeDefaultFile(int count)
    {
        QDir().mkpath(home.path("data/Kestrova"));
        PhraseRoot main("tester", "", "");
        auto* f = static_cast<PhraseFile*>(main.Add(NodeType::File, "Kestrova", QString(), false));
        f->SetLocationText(0, defaultFile());
        for (int i = 0; i < count; ++i) {
            auto* p = static_cast<Phrase*>(f->Add(NodeType::Phrase, QString("Phrase %1").arg(i), QString(), true));
            p->SetData(i == 0 ? QString("Hello") : QString("Text %1").arg(i), {}, {}, nullptr, nullptr, {}, {}, {});
            p->SetAutotext(i == 0 ? QString("greet") : QString("p%1").arg(i));
        }
        f->SetModified(true);
        return f->AcceptChanges(false, false);
    }

    // The text of the phrase with this autotext as the default file on disk has it.
    QString greetingOnDisk(const QString& autotext = "greet") const
    {
        PhraseRoot main("tester", "", "");
        auto* f = static_cast<PhraseFile*>(main.Add(NodeType::File, "check", QString(), false));
        f->SetLocationText(0, defaultFile());
        f->LoadByLocation();
        for (DataNode* c = f->FirstChild(); c; c = c->NextData())
            if (auto* p = dynamic_cast<Phrase*>(c); p && p->Autotext() == autotext)
                return p->GetPlainText(false);
        return QString();
    }

    testsupport::XvfbSession x;
    testsupport::TempDir home;
    QProcessEnvironment env;
    QProcess first;
};

} // namespace

TEST_F(ProgramInstances, SecondStartsHandOverAndShutDown)
{
    ASSERT_TRUE(startFirst({"-debug"}));
    ASSERT_TRUE(logHas("Start-up complete")) << qPrintable(debugLog());
    EXPECT_TRUE(debugLog().contains("Hook Ready"));
    // The desktop entry is written once the program is ready.
    EXPECT_TRUE(testsupport::waitFor([&] { return QFile::exists(home.path("data/applications/kestrova.desktop")); }));

    // First start: the default phrase file is created.
    const QString defaultFile = home.path("data/Kestrova/Kestrova.wqx");
    EXPECT_TRUE(QFile::exists(defaultFile));

    // A second start hands its file over and ends.
    const QString other = home.path("other.wqx");
    {
        PhraseRoot main("tester", "", "");
        auto* f = static_cast<PhraseFile*>(main.Add(NodeType::File, "other", QString(), false));
        f->SetLocationText(0, other);
        auto* p = static_cast<Phrase*>(f->Add(NodeType::Phrase, "Greeting", QString(), true));
        p->SetData("Hello", {}, {}, nullptr, nullptr, {}, {}, {});
        f->SetModified(true);
        ASSERT_TRUE(f->AcceptChanges(false, false));
    }
    EXPECT_EQ(runSecond({"-open=" + other}), 0);
    EXPECT_TRUE(logHas("Open request"));
    EXPECT_TRUE(logHas("Loading Local file: " + other)) << qPrintable(debugLog());
    EXPECT_FALSE(debugLog().contains("Opening failed"));

    // A command string opens the main window; the user makes it larger.
    EXPECT_EQ(runSecond({"wqx://execctrl:"}), 0);
    QByteArray id;
    ASSERT_TRUE(testsupport::waitFor([&] {
        id.clear();
        return x.run({"xdotool", "search", "--onlyvisible", "--name", "^Kestrova v[0-9.]+"}, &id) == 0 && !id.trimmed().isEmpty();
    }));
    const QString window = QString::fromLatin1(id.trimmed().split('\n').first());
    EXPECT_EQ(x.run({"xdotool", "windowsize", window, "900", "700"}), 0);
    ASSERT_TRUE(testsupport::waitFor([&] {
        QByteArray geo;
        x.run({"xdotool", "getwindowgeometry", window}, &geo);
        return geo.contains("900x700");
    }));

    // -shutdown ends the running instance; the second start waits for it.
    EXPECT_EQ(runSecond({"-shutdown"}), 0);
    ASSERT_TRUE(first.waitForFinished(20000));
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 0);

    // The default phrase file reads back whole.
    {
        PhraseRoot main("tester", "", "");
        auto* f = static_cast<PhraseFile*>(main.Add(NodeType::File, "check", QString(), false));
        f->SetLocationText(0, defaultFile);
        f->LoadByLocation();
        EXPECT_EQ(f->BlockReason(), 0);
    }

    IniFile config;
    ASSERT_TRUE(config.Load(configFile()));
    EXPECT_EQ(config.ReadString("Misc", "FirstStart", ""), "0");
    EXPECT_EQ(config.ReadInteger("Main Window", "Width", 0), 900);
    EXPECT_EQ(config.ReadInteger("Main Window", "Height", 0), 700);
    // Backups are on without anyone setting them.
    EXPECT_GT(config.ReadInteger("Backups", "BackupCount", 0), 0);

    // The next start opens the file handed over again, beside the default
    // file, without being asked to.
    const QString loadedOther = "Loading Local file: " + other;
    const int before = debugLog().count(loadedOther);
    ASSERT_TRUE(startFirst({"-debug"}));
    EXPECT_TRUE(testsupport::waitFor([&] { return debugLog().count(loadedOther) > before; }, 20000)) << qPrintable(debugLog());
    EXPECT_EQ(runSecond({"-shutdown"}), 0);
    ASSERT_TRUE(first.waitForFinished(20000));
}

// The help's topic pages live in a folder of the run's own in the runtime
// folder, made private; they go when the run ends, and a start removes
// those of runs that no longer exist (killed ones), not those of runs
// that still do.
TEST_F(ProgramInstances, HelpPagesGoWithTheirRun)
{
    const QString runtime = env.value("XDG_RUNTIME_DIR");
    QProcess ended;
    ended.start("true", {});
    ASSERT_TRUE(ended.waitForStarted(10000));
    const QString endedRun = runtime + QString("/kestrova-%1-help").arg(ended.processId());
    ASSERT_TRUE(ended.waitForFinished(10000));
    const QString runningRun = runtime + QString("/kestrova-%1-help").arg(QCoreApplication::applicationPid());
    for (const QString& folder : {endedRun, runningRun}) {
        ASSERT_TRUE(QDir().mkpath(folder));
        ASSERT_TRUE(QFile(folder + "/edit.html").open(QIODevice::WriteOnly));
    }
    // The desktop's opener hands the page to no browser.
    env.insert("BROWSER", "true");
    ASSERT_TRUE(startFirst({"-debug"}));
    ASSERT_TRUE(logHas("Start-up complete")) << qPrintable(debugLog());
    EXPECT_FALSE(QFileInfo::exists(endedRun));
    EXPECT_TRUE(QFileInfo::exists(runningRun + "/edit.html"));

    EXPECT_EQ(runSecond({"wqx://execctrl:HelpAct"}), 0);
    const QString own = runtime + QString("/kestrova-%1-help").arg(first.processId());
    EXPECT_TRUE(testsupport::waitFor([&] { return !QDir(own).entryList({"*.html"}, QDir::Files).isEmpty(); }));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(own).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    EXPECT_EQ(runSecond({"-shutdown"}), 0);
    ASSERT_TRUE(first.waitForFinished(20000));
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_FALSE(QFileInfo::exists(own));
    EXPECT_TRUE(QFileInfo::exists(runningRun + "/edit.html"));
}

// A settings file too large to be read within what reading a file may take
// is refused at the start, named in the log and to the user, and left as it
// is: the program runs on its defaults and -shutdown ends it without writing
// over it.
TEST_F(ProgramInstances, ASettingsFileTooLargeIsRefusedAndKept)
{
    QByteArray content = "[Misc]\nMacroUsed=1\n";
    for (int n = 0; content.size() < (20 << 20); ++n)
        content += "k" + QByteArray::number(n) + "=1\n";
    ASSERT_TRUE(QDir().mkpath(home.path("config/Kestrova")));
    {
        QFile f(configFile());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(content), content.size());
    }
    ASSERT_TRUE(startFirst({"-debug"}));
    ASSERT_TRUE(logHas("Reading config.xml failed: " + configFile() + " is too large to be read"))
        << qPrintable(debugLog());
    // Without a tray the program says so in a box over its window, which is answered.
    QByteArray box;
    ASSERT_TRUE(testsupport::waitFor([&] {
        box.clear();
        return x.run({"xdotool", "search", "--onlyvisible", "--name", "^Error$"}, &box) == 0 && !box.trimmed().isEmpty();
    }));
    const QString boxId = QString::fromLatin1(box.trimmed().split('\n').first());
    EXPECT_TRUE(testsupport::waitFor([&] {
        x.run({"xdotool", "windowactivate", "--sync", boxId});
        x.key({"Return"});
        return debugLog().contains("Start-up complete");
    }));
    EXPECT_EQ(runSecond({"-shutdown"}), 0);
    ASSERT_TRUE(first.waitForFinished(20000));
    QFile f(configFile());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll() == content);
}

TEST_F(ProgramInstances, TerminationSignalSavesSettings)
{
    ASSERT_TRUE(startFirst({"-debug", "-nohook"}));
    ASSERT_TRUE(logHas("Start-up complete")) << qPrintable(debugLog());
    QFile::remove(configFile());
    first.terminate(); // SIGTERM
    ASSERT_TRUE(first.waitForFinished(20000));
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_TRUE(QFile::exists(configFile()));
    EXPECT_TRUE(debugLog().contains("Ending without questions: signal 15"));
    EXPECT_TRUE(debugLog().contains("Closing..."));
}

TEST_F(ProgramInstances, SecondStartImportsIntoTheRunningInstance)
{
    ASSERT_TRUE(startFirst({"-debug", "-nohook"}));
    ASSERT_TRUE(logHas("Start-up complete")) << qPrintable(debugLog());
    const QString source = qEnvironmentVariable("KESTROVA_SOURCE_DIR") + "/tests/fixtures/import/hotstrings.ahk";
    EXPECT_EQ(runSecond({"-import=" + source}), 0);
    ASSERT_TRUE(logHas("Import request: " + source)) << qPrintable(debugLog());
    EXPECT_EQ(runSecond({"-shutdown"}), 0);
    ASSERT_TRUE(first.waitForFinished(20000));
    EXPECT_FALSE(debugLog().contains("Import failed")) << qPrintable(debugLog());

    // The import landed in the default phrase file and was saved with it.
    PhraseRoot main("tester", "", "");
    auto* f = static_cast<PhraseFile*>(main.Add(NodeType::File, "check", QString(), false));
    f->SetLocationText(0, home.path("data/Kestrova/Kestrova.wqx"));
    f->LoadByLocation();
    ContainerNode* imported = nullptr;
    for (DataNode* c = f->FirstChild(); c; c = c->NextData())
        if (c->IsContainer() && c->Description() == "hotstrings") imported = static_cast<ContainerNode*>(c);
    ASSERT_NE(imported, nullptr);
    ASSERT_NE(imported->FirstChild(), nullptr);
    auto* group = static_cast<ContainerNode*>(imported->FirstChild());
    ASSERT_TRUE(group->IsContainer());
    auto* btw = static_cast<Phrase*>(group->FirstChild());
    EXPECT_EQ(btw->Autotext(), "btw");
    EXPECT_EQ(btw->GetPlainText(false), "by the way");
}

TEST_F(ProgramInstances, AChangeSentWithAShutdownIsCarriedOutFirst)
{
    // A file large enough that the requests come while it still loads.
    ASSERT_TRUE(writeDefaultFile(20000));
    ASSERT_TRUE(startFirst({"-debug", "-nohook"}));
    // The change goes as soon as the instance listens, the shut-down at once after it.
    const QString socket = env.value("XDG_RUNTIME_DIR") + "/Kestrova.sock";
    ASSERT_TRUE(testsupport::waitFor([&] { return QFile::exists(socket); }, 20000));
    EXPECT_EQ(runSecond({"-execphrase={#setphrase -content Changed -autotext greet}"}), 0);
    EXPECT_EQ(runSecond({"-shutdown"}), 0);
    ASSERT_TRUE(first.waitForFinished(20000));
    EXPECT_EQ(greetingOnDisk(), "Changed") << qPrintable(debugLog());
}

// A request that comes while the program still loads its phrase files (its
// default file waits for the password asked at start) is taken only once it
// can be carried out. The program ends meanwhile (a termination signal): the
// second start says its request was not taken and ends non-zero, or it was
// taken and carried out.
TEST_F(ProgramInstances, ARequestToAProgramThatEndsWhileStartingIsCarriedOutOrRefused)
{
    {
        QDir().mkpath(home.path("data/Kestrova"));
        PhraseRoot main("tester", "", "");
        auto* f = static_cast<PhraseFile*>(main.Add(NodeType::File, "Kestrova", QString(), false));
        f->SetLocationText(0, defaultFile());
        auto* p = static_cast<Phrase*>(f->Add(NodeType::Phrase, "Greeting", QString(), true));
        p->SetData("Hello", {}, {}, nullptr, nullptr, {}, {}, {});
        p->SetAutotext("greet");
        f->SetModified(true);
        ASSERT_TRUE(f->AcceptChanges(false, false) && f->ProcWPDWrite("pw", true, false));
    }
    ASSERT_TRUE(startFirst({"-debug", "-nohook"}));
    const QString socket = env.value("XDG_RUNTIME_DIR") + "/Kestrova.sock";
    ASSERT_TRUE(testsupport::waitFor([&] { return QFile::exists(socket); }, 20000));
    QProcess second;
    QProcessEnvironment secondEnv = env;
    secondEnv.remove("DISPLAY"); // what it says goes to its error output only
    second.setProcessEnvironment(secondEnv);
    second.start(program(), {"-execphrase=unused"});
    ASSERT_TRUE(second.waitForStarted(10000));
    // The program ends once it holds the request, or once the second start
    // has heard that it was taken.
    EXPECT_TRUE(testsupport::waitFor([&] {
        return second.state() == QProcess::NotRunning || debugLog().contains("request waits for the phrase files");
    })) << qPrintable(debugLog());
    first.terminate();
    ASSERT_TRUE(first.waitForFinished(20000));
    ASSERT_TRUE(second.state() == QProcess::NotRunning || second.waitForFinished(20000));
    const QString said = QString::fromLocal8Bit(second.readAllStandardError());
    if (second.exitCode() == 0) {
        EXPECT_FALSE(debugLog().contains("Requests not carried out")) << "taken, and then dropped";
    } else {
        EXPECT_EQ(second.exitCode(), 2);
        EXPECT_TRUE(said.contains("did not take the request")) << qPrintable(said);
    }
}

// A start that gives up (here: its lock file cannot be used) says why on its
// error output at once, and its box closes by itself: a script that started
// it gets the exit status without anyone clicking.
TEST_F(ProgramInstances, AStartThatGivesUpEndsWithoutAClick)
{
    ASSERT_TRUE(QDir().mkpath(env.value("XDG_RUNTIME_DIR") + "/Kestrova.lock"));
    QProcess start;
    start.setProcessEnvironment(env);
    start.start(program(), {});
    ASSERT_TRUE(start.waitForStarted(10000));
    QString said;
    const bool toldAtOnce = testsupport::waitFor([&] {
        said += QString::fromLocal8Bit(start.readAllStandardError());
        return said.contains("cannot start");
    }, 20000);
    EXPECT_TRUE(toldAtOnce) << qPrintable(said);
    // Read while its box is still up.
    EXPECT_EQ(start.state(), QProcess::Running);
    const bool ended = start.waitForFinished(30000);
    if (!ended) {
        start.kill();
        start.waitForFinished();
    }
    ASSERT_TRUE(ended) << "the box waits for a click";
    EXPECT_EQ(start.exitCode(), 3);
}

// "-open=" and "-import=" with a file the program cannot open: one named
// like a phrase file that is none, a phrase file cut off, TextExpander files
// nested too deep and cut off, one its importer cannot read, one of a kind
// no import reads, one not there. A first start says so in a box, in the
// user's words, naming the file (the one its importer cannot read in the
// import's box: the running program reads no more than its first bytes on
// the main thread, the import reads it on its worker); a second start reads
// it whole, says so on its error output and ends with 2. Nothing is added to the phrase
// files, so no later start meets them again. A good phrase file opens
// either way, and a file of another program's phrases is imported.
TEST_F(ProgramInstances, AFileThatCannotBeOpenedIsRefusedInTheUsersWords)
{
    ASSERT_TRUE(home.write("notes.wqx", "Some notes, no phrases.\n"));
    ASSERT_TRUE(home.write("notes.txt", "Some notes, no phrases.\n"));
    ASSERT_TRUE(home.write("other.ahk", "::brb::be right back\n"));
    ASSERT_TRUE(home.write("deep.textexpander", "<plist><dict><key>groupsTE2</key>" + QByteArray("<array>").repeated(300) +
                                                    QByteArray("</array>").repeated(300) + "</dict></plist>"));
    ASSERT_TRUE(home.write("cut.textexpander", "<plist><dict><key>snippetsTE2</key><array><dict><key>label</key><string>Si"));
    // One good file for the first starts, one for the second: a file
    // already open is refused with a box of its own.
    const QString good[2] = {home.path("good.wqx"), home.path("good2.wqx")};
    for (const QString& path : good) {
        PhraseRoot main("tester", "", "");
        auto* f = static_cast<PhraseFile*>(main.Add(NodeType::File, "good", QString(), false));
        f->SetLocationText(0, path);
        f->Add(NodeType::Phrase, "Greeting", QString(), true);
        f->SetModified(true);
        ASSERT_TRUE(f->AcceptChanges(false, false));
    }
    {
        QFile whole(good[0]);
        ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
        const QByteArray bytes = whole.readAll();
        ASSERT_TRUE(home.write("cut.wqx", bytes.left(bytes.size() / 2)));
    }
    // A few bytes that no reader of its kind reads, and a list its reader
    // takes up to where it was cut off.
    ASSERT_TRUE(home.write("junk.dat", QByteArray("\x01\x02\x03junk", 7)));
    ASSERT_TRUE(home.write("cut.dat", "<?xml version=\"1.0\"?><DirectAccess><Item><Name>brb</Name><Text>be ri"));
    const char* notAPhraseFile = "is not a phrase file, or it is damaged, and was not added";
    struct Case {
        QString file;
        const char* says; // empty: opened
        QString request = "-open=";
        // What the log says of a file opened or imported.
        QString done() const { return (request == "-open=" ? "Loading Local file: " : "Import request: ") + file; }
        QString refused() const
        {
            // A file its reader refuses is said by the import that read it.
            if (file.endsWith(".dat"))
                return "Import refused: ";
            return request == "-open=" ? "Open request refused: " : "Import request refused: ";
        }
    };
    std::vector<Case> cases = {
        {home.path("notes.wqx"), notAPhraseFile},
        {home.path("cut.wqx"), notAPhraseFile},
        {home.path("deep.textexpander"), notAPhraseFile},
        {home.path("cut.textexpander"), notAPhraseFile},
        {home.path("junk.dat"), "junk.dat cannot be imported"},
        {home.path("cut.dat"), "cut.dat cannot be imported"},
        {home.path("notes.txt"), "is neither a phrase file nor a file of a kind Kestrova can import"},
        {home.path("missing.txt"), "was not found"},
        {home.path("notes.wqx"), notAPhraseFile, "-import="},
        {home.path("cut.wqx"), notAPhraseFile, "-import="},
        {home.path("deep.textexpander"), notAPhraseFile, "-import="},
        {home.path("cut.textexpander"), notAPhraseFile, "-import="},
        {home.path("junk.dat"), "junk.dat cannot be imported", "-import="},
        {home.path("cut.dat"), "cut.dat cannot be imported", "-import="},
        {home.path("notes.txt"), "is neither a phrase file nor a file of a kind Kestrova can import", "-import="},
        {home.path("missing.txt"), "was not found", "-import="},
        {home.path("other.ahk"), "", "-import="},
        {good[0], ""},
    };
    const auto boxShown = [&] {
        return testsupport::waitFor([&] {
            QByteArray id;
            return x.run({"xdotool", "search", "--onlyvisible", "--name", "^Error$"}, &id) == 0 && !id.trimmed().isEmpty();
        });
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(qPrintable("first start, " + c.request + c.file));
        const qsizetype from = debugLog().size();
        ASSERT_TRUE(startFirst({"-debug", "-nohook", c.request + c.file}));
        if (*c.says)
            EXPECT_TRUE(boxShown()) << qPrintable(debugLog().mid(from));
        else
            EXPECT_TRUE(logHas(c.done()));
        // The end closes the box.
        EXPECT_EQ(runSecond({"-shutdown"}), 0);
        ASSERT_TRUE(first.waitForFinished(20000));
        const QString log = debugLog().mid(from);
        EXPECT_EQ(log.contains(c.refused()), bool(*c.says)) << qPrintable(log);
        EXPECT_TRUE(log.contains(c.says)) << qPrintable(log);
    }

    const int started = debugLog().count("Start-up complete");
    ASSERT_TRUE(startFirst({"-debug", "-nohook"}));
    ASSERT_TRUE(testsupport::waitFor([&] { return debugLog().count("Start-up complete") > started; }))
        << qPrintable(debugLog());
    QProcessEnvironment secondEnv = env;
    secondEnv.remove("DISPLAY"); // what it says goes to its error output only
    cases.back().file = good[1];
    // The import asks its own question, which would stand in the way here.
    cases.erase(cases.end() - 2);
    for (const auto& c : cases) {
        SCOPED_TRACE(qPrintable("second start, " + c.request + c.file));
        QProcess second;
        second.setProcessEnvironment(secondEnv);
        second.start(program(), {c.request + c.file});
        ASSERT_TRUE(second.waitForFinished(40000));
        const QString said = QString::fromLocal8Bit(second.readAllStandardError());
        EXPECT_EQ(second.exitCode(), *c.says ? 2 : 0) << qPrintable(said);
        EXPECT_TRUE(said.contains(c.says)) << qPrintable(said);
    }
    EXPECT_TRUE(logHas("Loading Local file: " + good[1]));
    EXPECT_EQ(runSecond({"-shutdown"}), 0);
    ASSERT_TRUE(first.waitForFinished(20000));
    // Each start loaded the good files once they were added, none of the others.
    EXPECT_FALSE(debugLog().contains("Loading Local file: " + home.path("notes"))) << qPrintable(debugLog());
    EXPECT_FALSE(debugLog().contains("Loading Local file: " + home.path("missing")));
    EXPECT_FALSE(debugLog().contains("Loading Local file: " + home.path("deep")));
    EXPECT_FALSE(debugLog().contains("Loading Local file: " + home.path("cut")));
    EXPECT_EQ(debugLog().count("Loading Local file: " + good[0]), 2);
}

// Two starts at the same moment, each with a request of its own: one is the
// program, the other waits until it listens and hands its request over.
// Both requests are carried out, whichever start wins.
TEST_F(ProgramInstances, TwoStartsAtOnceBothHaveTheirRequestCarriedOut)
{
    ASSERT_TRUE(writeDefaultFile(3));
    for (int pair = 0; pair < 5; ++pair) {
        SCOPED_TRACE(pair);
        QProcess starts[2];
        const QString texts[2] = {QString("First %1").arg(pair), QString("Second %1").arg(pair)};
        for (int i = 0; i < 2; ++i) {
            starts[i].setProcessEnvironment(env);
            starts[i].setProcessChannelMode(QProcess::ForwardedChannels);
        }
        for (int i = 0; i < 2; ++i)
            starts[i].start(program(), {"-debug", "-nohook",
                                        QString("-execphrase={#setphrase -content %1 -autotext p%2}").arg(texts[i]).arg(i + 1)});
        // The one that ends is the second start; it ends once its request is taken.
        ASSERT_TRUE(testsupport::waitFor([&] {
            return starts[0].state() == QProcess::NotRunning || starts[1].state() == QProcess::NotRunning;
        }, 40000));
        QProcess& second = starts[0].state() == QProcess::NotRunning ? starts[0] : starts[1];
        QProcess& running = &second == &starts[0] ? starts[1] : starts[0];
        EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second.exitCode(), 0);
        EXPECT_EQ(runSecond({"-shutdown"}), 0);
        ASSERT_TRUE(running.waitForFinished(20000));
        EXPECT_EQ(greetingOnDisk("p1"), texts[0]) << qPrintable(debugLog());
        EXPECT_EQ(greetingOnDisk("p2"), texts[1]) << qPrintable(debugLog());
    }
}

TEST_F(ProgramInstances, AChangeMadeOutsideTheWindowIsSavedBeforeAKill)
{
    ASSERT_TRUE(writeDefaultFile(1));
    ASSERT_TRUE(startFirst({"-debug", "-nohook"}));
    ASSERT_TRUE(logHas("Start-up complete")) << qPrintable(debugLog());
    // Xvfb has no tray, so the window shows: the user hides it (OK).
    EXPECT_EQ(runSecond({"wqx://execctrl:OkAct"}), 0);
    EXPECT_EQ(runSecond({"-execphrase={#setphrase -content Changed -autotext greet}"}), 0);
    // Saved a few seconds after the change, without the window or a shut-down.
    EXPECT_TRUE(testsupport::waitFor([&] { return greetingOnDisk() == "Changed"; }, 15000)) << qPrintable(debugLog());
    first.kill();
    ASSERT_TRUE(first.waitForFinished(10000));
    EXPECT_EQ(greetingOnDisk(), "Changed");
}

// Locking the session (the desktop's screen saver on the session bus)
// stops the keyboard hook; unlocking starts it again.
TEST_F(ProgramInstances, SessionLockStopsTheHookUntilUnlock)
{
    QProcess bus;
    bus.start("dbus-daemon", {"--session", "--nofork", "--print-address"});
    ASSERT_TRUE(bus.waitForStarted(10000));
    ASSERT_TRUE(testsupport::waitFor([&] { return bus.canReadLine(); }, 10000)) << "the session bus did not start";
    const QString address = QString::fromUtf8(bus.readLine()).trimmed();
    env.insert("DBUS_SESSION_BUS_ADDRESS", address);
    const auto screenSaver = [&](bool active) {
        QProcess send;
        send.setProcessEnvironment(env);
        send.start("dbus-send", {"--session", "--type=signal", "/org/freedesktop/ScreenSaver",
                                 "org.freedesktop.ScreenSaver.ActiveChanged",
                                 active ? "boolean:true" : "boolean:false"});
        return send.waitForFinished(10000) && send.exitCode() == 0;
    };

    ASSERT_TRUE(startFirst({"-debug"}));
    ASSERT_TRUE(logHas("Hook Ready", 40000)) << qPrintable(debugLog());
    // The lock is followed from the moment the program is ready.
    ASSERT_TRUE(logHas("Session lock followed")) << qPrintable(debugLog());
    ASSERT_TRUE(screenSaver(true));
    EXPECT_TRUE(logHas("Session locked")) << qPrintable(debugLog());
    const int started = debugLog().count("Hook Ready");
    ASSERT_TRUE(screenSaver(false));
    EXPECT_TRUE(logHas("Session UNlocked")) << qPrintable(debugLog());
    EXPECT_TRUE(testsupport::waitFor([&] { return debugLog().count("Hook Ready") > started; }, 20000))
        << "the hook did not start again";

    first.kill();
    first.waitForFinished();
    bus.kill();
    bus.waitForFinished();
}
