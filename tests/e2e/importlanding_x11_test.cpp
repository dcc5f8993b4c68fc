// Imports as the running program takes them: one asked for while the
// clipboard history's entry is selected lands in the phrase file and is
// still there after the history was cleared at the next start; a damaged
// list or one with nothing to import is refused naming it, a second start
// ending with 2, and the window says an import brought nothing on its
// status line.
#include "store/Phrase.h"
#include "tests/e2e/ProgramOnDesktop.h"

#include <QBuffer>
#include <QImage>

namespace {

class ImportsOnDesktop : public ProgramOnDesktop {
protected:
    void SetUp() override
    {
        ProgramOnDesktop::SetUp();
        ASSERT_TRUE(writePhrases([](PhraseFile* f) {
            auto* p = static_cast<Phrase*>(f->Add(NodeType::Phrase, "Back", QString(), true));
            p->SetData("Be right back", {}, {}, nullptr, nullptr, {}, {}, {});
        }));
    }
    // The top-level items of a saved phrase file.
    QStringList topLevelOf(const QString& path)
    {
        PhraseRoot main("tester", "", "");
        auto* f = static_cast<FileNode*>(main.Add(NodeType::File, "check", QString(), false));
        f->SetLocationText(0, path);
        f->LoadByLocation();
        QStringList out;
        for (DataNode* c = f->FirstChild(); c; c = c->NextData())
            out << c->Description();
        return out;
    }
    bool endProgram()
    {
        return runSecond({"-shutdown"}) == 0 && program.waitForFinished(30000);
    }
    const QString phrases = home.path("data/Kestrova/Kestrova.wqx");
    const QString history = home.path("data/Kestrova/clipboard.wqx");
    const QString script = qEnvironmentVariable("KESTROVA_SOURCE_DIR") + "/tests/fixtures/import/hotstrings.ahk";
};

} // namespace

TEST_F(ImportsOnDesktop, AnImportWithAHistoryEntrySelectedLandsInThePhraseFileAndStays)
{
    // The history switched on and given an entry, so its file is kept;
    // from the next start it is the tree's first row.
    const auto copy = [&](const QString& text) {
        const int added = debugLog().count("Clipboard history: entry added");
        x.spawn({"sh", "-c", "printf '" + text + "' | xclip -selection clipboard"});
        return testsupport::waitFor([&] { return debugLog().count("Clipboard history: entry added") > added; });
    };
    ASSERT_TRUE(startProgram()) << qPrintable(debugLog());
    ASSERT_EQ(runSecond({"wqx://setsetting:doClipCache,1"}), 0);
    ASSERT_TRUE(testsupport::waitFor([&] { return debugLog().contains("Clipboard watch on"); }));
    ASSERT_TRUE(copy("first copy")) << qPrintable(debugLog().right(3000));
    ASSERT_TRUE(endProgram());
    const int watches = debugLog().count("Clipboard watch on");
    ASSERT_TRUE(startProgram()) << qPrintable(debugLog());
    ASSERT_TRUE(testsupport::waitFor([&] { return debugLog().count("Clipboard watch on") > watches; }));
    ASSERT_TRUE(copy("copied for the history")) << qPrintable(debugLog().right(3000));

    // The box that says there is no tray, then the window's first row, the
    // history (open), and its entry below it.
    const QString box = waitForWindow("^Kestrova$");
    ASSERT_FALSE(box.isEmpty());
    press(box, {"Return"});
    ASSERT_TRUE(waitGone("^Kestrova$"));
    const QString window = openMainWindow();
    ASSERT_FALSE(window.isEmpty());
    press(window, {"ctrl+Home", "Down"});
    ASSERT_TRUE(testsupport::waitFor([&] {
        const QString log = debugLog();
        return log.lastIndexOf("Import commands off: ") > log.lastIndexOf("Import commands on");
    })) << qPrintable(debugLog().right(3000));
    x.screenshot("import-history-entry-selected");
    ASSERT_EQ(runSecond({"-import=" + script}), 0);
    // Whether to leave out what the user has already: No.
    const QString question = waitForWindow("^Question$");
    ASSERT_FALSE(question.isEmpty()) << qPrintable(debugLog().right(3000));
    press(question, {"alt+n"});
    ASSERT_TRUE(testsupport::waitFor([&] { return debugLog().contains("Import landed in: hotstrings"); }))
        << qPrintable(debugLog().right(3000));
    x.screenshot("import-history-entry-landed");
    ASSERT_TRUE(endProgram());
    EXPECT_TRUE(topLevelOf(phrases).contains("hotstrings")) << qPrintable(topLevelOf(phrases).join(' '));
    EXPECT_FALSE(topLevelOf(history).contains("hotstrings")) << qPrintable(topLevelOf(history).join(' '));

    // The next start clears the history; the import stays.
    ASSERT_TRUE(startProgram()) << qPrintable(debugLog());
    ASSERT_TRUE(endProgram());
    EXPECT_TRUE(topLevelOf(phrases).contains("hotstrings")) << qPrintable(topLevelOf(phrases).join(' '));
}

TEST_F(ImportsOnDesktop, ADamagedListOrOneWithNothingToImportIsSaidNamingIt)
{
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(image.save(&buffer, "PNG"));
    ASSERT_TRUE(home.write("picture.gtx", png));
    ASSERT_TRUE(home.write("picture.spf", png));
    ASSERT_TRUE(home.write("empty.texter", "\xC2\xA2Triggers\xC2\xA2\n"));
    ASSERT_TRUE(startProgram()) << qPrintable(debugLog());
    QProcessEnvironment secondEnv = env;
    secondEnv.remove("DISPLAY"); // what it says goes to its error output only
    const struct {
        const char* file;
        const char* says;
    } rows[] = {
        {"picture.gtx", "picture.gtx cannot be imported"},
        {"picture.spf", "picture.spf cannot be imported"},
        {"empty.texter", "empty.texter holds nothing"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.file);
        QProcess second;
        second.setProcessEnvironment(secondEnv);
        second.start(qEnvironmentVariable("KESTROVA_BUILD_DIR") + "/bin/kestrova", {"-import=" + home.path(r.file)});
        ASSERT_TRUE(second.waitForFinished(40000));
        const QString said = QString::fromLocal8Bit(second.readAllStandardError());
        EXPECT_EQ(second.exitCode(), 2) << qPrintable(said);
        EXPECT_TRUE(said.contains(r.says)) << qPrintable(said);
    }
    ASSERT_TRUE(endProgram());
    EXPECT_EQ(topLevelOf(phrases), QStringList{"Back"});

    // A first start's import of the list with nothing in it: the window
    // says so on its status line, naming the file.
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(qEnvironmentVariable("KESTROVA_BUILD_DIR") + "/bin/kestrova", {"-debug", "-import=" + home.path("empty.texter")});
    ASSERT_TRUE(testsupport::waitFor([&] { return debugLog().contains("Nothing imported from: " + home.path("empty.texter")); }))
        << qPrintable(debugLog().right(3000));
    const QString window = waitForWindow("^Kestrova v[0-9.]+");
    ASSERT_FALSE(window.isEmpty());
    x.screenshot("import-nothing-status-line");
    ASSERT_TRUE(endProgram());
    EXPECT_EQ(topLevelOf(phrases), QStringList{"Back"});
}

// A list of phrases the user has already, imported with "Remove the
// imported phrases that you already have?" answered Yes: the end says how
// many went and which phrase took over their autotext, and that nothing was
// imported because the user has it all; the phrase keeps that autotext.
TEST_F(ImportsOnDesktop, RemovedDuplicatesAreToldWithTheAutotextsTheyGave)
{
    ASSERT_TRUE(home.write("same.texter", "\nbrb\nBe right back\n"));
    ASSERT_TRUE(startProgram()) << qPrintable(debugLog());
    const QString box = waitForWindow("^Kestrova$");
    ASSERT_FALSE(box.isEmpty());
    press(box, {"Return"});
    ASSERT_TRUE(waitGone("^Kestrova$"));
    ASSERT_EQ(runSecond({"-import=" + home.path("same.texter")}), 0);
    const QString question = waitForWindow("^Question$");
    ASSERT_FALSE(question.isEmpty()) << qPrintable(debugLog().right(3000));
    press(question, {"alt+y"});
    const QString notice = waitForWindow("^Duplicates removed$");
    ASSERT_FALSE(notice.isEmpty()) << qPrintable(debugLog().right(3000));
    EXPECT_TRUE(debugLog().contains("Import gave an autotext to: Back (brb)")) << qPrintable(debugLog().right(3000));
    ASSERT_TRUE(testsupport::waitFor([&] { return debugLog().contains("Nothing imported from: " + home.path("same.texter")); }));
    x.screenshot("import-duplicates-removed");
    press(notice, {"Return"});
    ASSERT_TRUE(waitGone("^Duplicates removed$"));
    ASSERT_TRUE(endProgram());
    PhraseRoot main("tester", "", "");
    PhraseFile* f = savedPhrases(main);
    ASSERT_EQ(f->Count(), 1);
    EXPECT_EQ(static_cast<Phrase*>(f->FirstChild())->Autotext(), "brb");
}
