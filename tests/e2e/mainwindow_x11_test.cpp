// The main window's status bar and folder tools in the running program: a
// phrase file from a slow web server counts as loading until it has arrived;
// the folder page's tool menu deletes the shown folder's short phrases;
// "Delete duplicates" on a folder with sub-folders offers them, and on
// thousands of copies of one phrase keeps one with every autotext; a click on a
// phrase file's path in its properties opens the file dialog that points it
// at another file; "Cancel changes" on the ribbon asks before it drops a
// change.
#include "store/Phrase.h"
#include "tests/e2e/ProgramOnDesktop.h"
#include "tests/support/ScriptServer.h"

#include <QFileInfo>
#include <cmath>

namespace {

class MainWindowOnDesktop : public ProgramOnDesktop {
protected:
    // The phrases' descriptions (or autotexts) of a saved file, all levels, in order.
    static QStringList phrasesIn(const QString& path, bool autotexts = false)
    {
        PhraseRoot main("tester", "", "");
        auto* f = static_cast<PhraseFile*>(main.Add(NodeType::File, "read", QString(), false));
        f->SetLocationText(0, path);
        f->LoadByLocation();
        QStringList out;
        std::function<void(ContainerNode*)> walk = [&](ContainerNode* folder) {
            for (DataNode* c = folder->FirstChild(); c; c = c->NextData()) {
                if (c->IsContainer())
                    walk(static_cast<ContainerNode*>(c));
                else if (c->DataType() == NodeType::Phrase)
                    out << (autotexts ? static_cast<Phrase*>(c)->Autotext() : c->Description());
            }
        };
        walk(f);
        return out;
    }

    // With the tree's row that `select` reaches selected, "Delete duplicates"
    // as a second start hands the ribbon's command over; its question gets
    // `answer`, then Return (Yes its default button). The report box is
    // closed, then the main window, which saves.
    void deleteDuplicates(const QStringList& select, const QStringList& answer)
    {
        const QString window = openMainWindow();
        ASSERT_FALSE(window.isEmpty());
        press(window, select);
        QProcess second;
        second.setProcessEnvironment(env);
        second.start(qEnvironmentVariable("KESTROVA_BUILD_DIR") + "/bin/kestrova",
                     {"wqx://execctrl:DelDuplicatesAct"});
        const QString question = waitForWindow("^Question$");
        ASSERT_FALSE(question.isEmpty()) << qPrintable(debugLog().right(3000));
        if (!answer.isEmpty()) press(question, answer);
        x.screenshot("duplicates-question");
        press(question, {"Return"});
        const QString report = waitForWindow("^Information$");
        ASSERT_FALSE(report.isEmpty()) << qPrintable(debugLog().right(3000));
        x.screenshot("duplicates-report");
        press(report, {"Return"});
        second.waitForFinished(20000);
        x.run({"xdotool", "windowactivate", "--sync", window});
        ASSERT_TRUE(closeMainWindowWithEscape());
    }
};

Phrase* addPhrase(ContainerNode* in, const QString& description, const QString& text)
{
    auto* p = static_cast<Phrase*>(in->Add(NodeType::Phrase, description, QString(), true));
    p->SetData(text, {}, {}, nullptr, nullptr, {}, {}, {});
    return p;
}

// Where "Cancel changes" sits in the main window (its left top corner):
// the ribbon's first group, second column, second row.
constexpr int kCancelChangesX = 200, kCancelChangesY = 100;

} // namespace

TEST_F(MainWindowOnDesktop, SlowWebFileCountsAsLoadingUntilItHasArrived)
{
    ASSERT_TRUE(writePhrases([](PhraseFile* f) { addPhrase(f, "Own", "own"); }));
    // The web file, written here and served in pieces for about six seconds.
    QDir().mkpath(home.path("web"));
    {
        PhraseRoot main("tester", "", "");
        auto* f = static_cast<PhraseFile*>(main.Add(NodeType::File, "Team", QString(), false));
        f->SetLocationText(0, home.path("web/team.wqx"));
        for (int i = 0; i < 30; ++i)
            addPhrase(f, QStringLiteral("Team %1").arg(i), QStringLiteral("Reply number %1 of the team").arg(i * 7919));
        f->SetModified(true);
        ASSERT_TRUE(f->AcceptChanges(false, false));
    }
    const double pieces = std::ceil(QFileInfo(home.path("web/team.wqx")).size() / 128.0);
    ASSERT_TRUE(home.write("web/.control", QStringLiteral("{\"pace\": %1}").arg(6.0 / pieces).toUtf8()));
    testsupport::ScriptServer server(QStringLiteral("http_files.py"), {QStringLiteral("--root"), home.path("web")});
    ASSERT_TRUE(server.ok());
    const QString url = QStringLiteral("http://127.0.0.1:%1/team.wqx").arg(server.port());
    // The list of phrase files of the last run: the own file and the web file.
    {
        PhraseRoot main("tester", "", "");
        main.FileListName = home.path("config/Kestrova/phrasefiles.xml");
        auto* own = static_cast<PhraseFile*>(main.Add(NodeType::File, "Kestrova", QString(), false));
        own->SetLocationText(0, home.path("data/Kestrova/Kestrova.wqx"));
        auto* web = static_cast<PhraseFile*>(main.Add(NodeType::File, "Team", QString(), false));
        web->SetLocationText(2, url);
        web->SetFileLocation(2);
        ASSERT_TRUE(main.SaveFileList());
        for (FileNode* f : main.Files())
            f->SetModified(false);
    }

    // A file at a plain http address says so once as it loads, and holds
    // neither the start nor the load.
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(qEnvironmentVariable("KESTROVA_BUILD_DIR") + "/bin/kestrova", {"-debug"});
    ASSERT_TRUE(program.waitForStarted(10000));
    const QString warning = waitForWindow("^Warning$");
    ASSERT_FALSE(warning.isEmpty()) << qPrintable(debugLog().right(3000));
    x.screenshot("plain-http-file-said");
    press(warning, {"Return"});
    ASSERT_TRUE(testsupport::waitFor([&] { return !shownWindowIds().contains(warning); }));
    ASSERT_TRUE(testsupport::waitFor([&] { return debugLog().contains("Start-up complete"); }, 30000))
        << qPrintable(debugLog().right(3000));
    // While the file comes the program counts one load; the window opened
    // meanwhile shows the moving sign.
    ASSERT_TRUE(testsupport::waitFor([&] { return debugLog().contains("LoadCount = 1"); }, 20000))
        << qPrintable(debugLog().right(4000));
    const QString window = openMainWindow();
    ASSERT_FALSE(window.isEmpty());
    x.screenshot("slow-web-file-loading");
    // Once it is there the count is back at zero and its phrases are in the program.
    EXPECT_TRUE(testsupport::waitFor(
        [&] {
            const QString log = debugLog();
            return log.lastIndexOf("LoadCount = 0") > log.indexOf("LoadCount = 1")
                   && log.contains("Finished loading file: " + url);
        },
        30000))
        << qPrintable(debugLog().right(4000));
    x.screenshot("slow-web-file-loaded");
    ASSERT_TRUE(closeMainWindowWithEscape());
}

TEST_F(MainWindowOnDesktop, FolderToolMenuDeletesTheShownFoldersShortPhrases)
{
    ASSERT_TRUE(writePhrases([](PhraseFile* f) {
        addPhrase(f, "Top", "top level, not in the folder");
        auto* folder = static_cast<ContainerNode*>(f->Add(NodeType::Folder, "Tools", QString(), true));
        addPhrase(folder, "ab", "short name");
        addPhrase(folder, "abcdef", "long name");
    }));
    const QString path = home.path("data/Kestrova/Kestrova.wqx");
    ASSERT_TRUE(startProgram()) << qPrintable(debugLog());
    const QString window = openMainWindow();
    ASSERT_FALSE(window.isEmpty());
    // The folder (the tree's last row while it is closed), its description
    // field, its context menu: the description tools, the last entry there.
    // Up from the top: the menu's last entries; Up again in the sub-menu: its last.
    press(window, {"ctrl+Home", "Down", "Down", "alt+d"});
    ASSERT_TRUE(keysThenNewWindow({"Menu"})) << "no context menu";
    ASSERT_TRUE(keysThenNewWindow({"Up", "Up", "Right"})) << "no description tools";
    x.key({"Up"});
    x.screenshot("folder-tools-menu");
    x.key({"Return"});
    const QString input = waitForWindow("^Delete phrases by length$");
    ASSERT_FALSE(input.isEmpty()) << qPrintable(debugLog().right(3000));
    press(input, {"ctrl+a", "3", "Return"});
    const QString question = waitForWindow("^Question$");
    ASSERT_FALSE(question.isEmpty());
    x.screenshot("folder-tools-question");
    press(question, {"alt+y"});
    const QString report = waitForWindow("^Information$");
    ASSERT_FALSE(report.isEmpty());
    x.screenshot("folder-tools-report");
    press(report, {"Return"});
    ASSERT_TRUE(testsupport::waitFor([&] { return waitForWindow("^Information$", 200).isEmpty(); }));
    x.run({"xdotool", "windowactivate", "--sync", window});
    ASSERT_TRUE(closeMainWindowWithEscape());
    QStringList left;
    EXPECT_TRUE(testsupport::waitFor(
        [&] {
            left = phrasesIn(path);
            return left == QStringList{"Top", "abcdef"};
        },
        20000))
        << qPrintable(left.join(' ')) << "\n" << qPrintable(debugLog().right(3000));
}

TEST_F(MainWindowOnDesktop, DuplicatesOfAFoldersSubFoldersGoWhenTheyAreIncluded)
{
    ASSERT_TRUE(writePhrases([](PhraseFile* f) {
        auto* outer = static_cast<ContainerNode*>(f->Add(NodeType::Folder, "Outer", QString(), true));
        auto* inner = static_cast<ContainerNode*>(outer->Add(NodeType::Folder, "Inner", QString(), true));
        addPhrase(inner, "same", "the same text");
        addPhrase(inner, "same", "the same text");
    }));
    const QString path = home.path("data/Kestrova/Kestrova.wqx");
    ASSERT_TRUE(startProgram()) << qPrintable(debugLog());
    // The folder has a sub-folder: the question offers it (the box first in
    // the dialog).
    deleteDuplicates({"ctrl+Home", "Down"}, {"space"});
    if (HasFatalFailure()) return;
    QStringList left;
    EXPECT_TRUE(testsupport::waitFor(
        [&] {
            left = phrasesIn(path);
            return left == QStringList{"same"};
        },
        20000))
        << qPrintable(left.join(' ')) << "\n" << qPrintable(debugLog().right(3000));
}

// Thousands of copies of one phrase, each with its own autotext: the search
// ends within seconds, and the one phrase kept holds every autotext.
TEST_F(MainWindowOnDesktop, DuplicatesOfThousandsOfCopiesGoAndTheirAutotextsStay)
{
    constexpr int n = 5000;
    ASSERT_TRUE(writePhrases([](PhraseFile* f) {
        auto* sub = static_cast<ContainerNode*>(f->Add(NodeType::Folder, "Sub", QString(), true));
        addPhrase(sub, "other", "another text");
        for (int i = 0; i < n; ++i)
            addPhrase(f, "same", "the same text")->SetAutotext(QStringLiteral("dup%1").arg(i));
    }));
    const QString path = home.path("data/Kestrova/Kestrova.wqx");
    ASSERT_TRUE(startProgram()) << qPrintable(debugLog());
    // On the phrase file, without its sub-folder; the report comes within the wait.
    deleteDuplicates({"ctrl+Home"}, {});
    if (HasFatalFailure()) return;
    QStringList left;
    EXPECT_TRUE(testsupport::waitFor(
        [&] {
            left = phrasesIn(path);
            return left == QStringList{"other", "same"};
        },
        20000))
        << qPrintable(left.mid(0, 5).join(' ')) << "\n" << qPrintable(debugLog().right(3000));
    const QString autotext = phrasesIn(path, true).value(1);
    EXPECT_EQ(autotext.count('|'), n - 1);
    EXPECT_TRUE(autotext.startsWith("dup0|dup1|dup2|"));
}

TEST_F(MainWindowOnDesktop, ClickOnThePathInAFilesPropertiesOrDoubleClickOnTheStatusBarOffersAnotherFile)
{
    ASSERT_TRUE(writePhrases([](PhraseFile* f) { addPhrase(f, "Only", "only"); }));
    ASSERT_TRUE(startProgram()) << qPrintable(debugLog());
    const QString window = openMainWindow();
    ASSERT_FALSE(window.isEmpty());
    // The phrase file (the tree's first row), its properties (Alt+Enter).
    press(window, {"ctrl+Home", "alt+Return"});
    const QString props = waitForWindow("^Properties$");
    ASSERT_FALSE(props.isEmpty()) << qPrintable(debugLog().right(3000));
    x.screenshot("file-properties");
    // The path is the first row's value: a click on it.
    const int width = x.windowGeometry(props).width();
    ASSERT_GT(width, 0);
    x.run({"xdotool", "mousemove", "--window", props, QString::number(width * 3 / 5), "30", "click", "1"});
    // The dialog closes and the file dialog that points the file elsewhere opens.
    const QString open = waitForWindow("^Phrase file to read and save in place of the selected one$");
    EXPECT_FALSE(open.isEmpty()) << qPrintable(debugLog().right(3000));
    x.screenshot("file-properties-path-clicked");
    EXPECT_TRUE(waitForWindow("^Properties$", 200).isEmpty());
    if (!open.isEmpty())
        press(open, {"Escape"});
    x.run({"xdotool", "windowactivate", "--sync", window});
    // With the phrase file still selected, a double click on the status bar
    // (the window's bottom left) offers the same.
    const int height = x.windowGeometry(window).height();
    ASSERT_GT(height, 0);
    ASSERT_TRUE(x.click(window, 40, height - 6, 2));
    const QString again = waitForWindow("^Phrase file to read and save in place of the selected one$");
    EXPECT_FALSE(again.isEmpty()) << qPrintable(debugLog().right(3000));
    if (!again.isEmpty())
        press(again, {"Escape"});
    x.run({"xdotool", "windowactivate", "--sync", window});
    ASSERT_TRUE(closeMainWindowWithEscape());
}

// "Cancel changes" on the ribbon, beside "Save all": with a change not saved
// it asks first; No keeps the change and the window, Yes drops it (the file
// keeps what it held) and hides the window; with nothing to lose it hides
// the window unasked.
TEST_F(MainWindowOnDesktop, CancelChangesOnTheRibbonAsksBeforeItDropsAChange)
{
    ASSERT_TRUE(writePhrases([](PhraseFile* f) { addPhrase(f, "Kept", "kept text"); }));
    const QString path = home.path("data/Kestrova/Kestrova.wqx");
    ASSERT_TRUE(startProgram()) << qPrintable(debugLog());
    QString window = openMainWindow();
    ASSERT_FALSE(window.isEmpty());
    // The File group comes first on the ribbon's first tab, its buttons two
    // rows a column: New and Open, then Save all above Cancel changes.
    const auto clickCancel = [&] { return x.click(window, kCancelChangesX, kCancelChangesY); };
    press(window, {"ctrl+Home", "Down", "alt+d"});
    type("Changed");
    x.screenshot("cancel-changes-ribbon");
    ASSERT_TRUE(clickCancel());
    QString question = waitForWindow("^Warning$");
    ASSERT_FALSE(question.isEmpty()) << qPrintable(debugLog().right(3000));
    x.screenshot("cancel-changes-question");
    press(question, {"alt+n"});
    ASSERT_TRUE(waitGone("^Warning$"));
    EXPECT_FALSE(visibleWindow("^Kestrova v[0-9.]+").isEmpty()) << "No hid the window";
    EXPECT_TRUE(debugLog().contains("Cancel changes: not done, the answer was No"));

    ASSERT_TRUE(clickCancel());
    question = waitForWindow("^Warning$");
    ASSERT_FALSE(question.isEmpty()) << qPrintable(debugLog().right(3000));
    press(question, {"alt+y"});
    ASSERT_TRUE(waitGone("^Kestrova v[0-9.]+"));

    // Nothing left to lose: no question.
    window = openMainWindow();
    ASSERT_FALSE(window.isEmpty());
    ASSERT_TRUE(clickCancel());
    ASSERT_TRUE(waitGone("^Kestrova v[0-9.]+"));
    EXPECT_TRUE(visibleWindow("^Warning$").isEmpty());
    EXPECT_EQ(debugLog().count("Cancel changes: asked"), 2);

    EXPECT_EQ(runSecond({"-shutdown"}), 0);
    EXPECT_EQ(phrasesIn(path), QStringList{"Kept"});
}
