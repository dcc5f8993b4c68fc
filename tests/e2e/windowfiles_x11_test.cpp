// The main window in the running program: two phrase files told apart in
// the tree, an export's file dialog that starts in the user's documents (not
// the hidden data folder nor the program's working folder), F1 with and
// without a browser, and the window inside a 2560x1600 screen at double scale.
#include "app/settings/IniFile.h"
#include "store/Phrase.h"
#include "tests/e2e/ProgramOnDesktop.h"
#include "tests/support/LoggingBrowser.h"

#include <QFileInfo>

namespace {

using WindowFilesOnDesktop = ProgramOnDesktop;

} // namespace

// A second phrase file shows beside the first with its own name, and the
// export's dialog of the default phrase file proposes its file in the user's
// documents: a bare name typed there lands there, not in the data folder nor
// in the working folder.
TEST_F(WindowFilesOnDesktop, TreeNamesTheFilesAndTheExportStartsInTheDocuments)
{
    ASSERT_TRUE(writePhrases([](PhraseFile* f) {
        auto* p = static_cast<Phrase*>(f->Add(NodeType::Phrase, "First", QString(), true));
        p->SetData("first", {}, {}, nullptr, nullptr, {}, {}, {});
    }));
    const QString second = home.path("given.wqx");
    {
        PhraseRoot main("someone", "", "");
        auto* f = static_cast<PhraseFile*>(main.Add(NodeType::File, "Given", QString(), false));
        f->SetLocationText(0, second);
        f->Add(NodeType::Phrase, "Elsewhere", QString(), true);
        f->SetModified(true);
        ASSERT_TRUE(f->AcceptChanges(false, false));
    }
    const QString workDir = home.path("work");
    QDir().mkpath(workDir);
    QDir().mkpath(home.path("Documents"));
    program.setWorkingDirectory(workDir);
    ASSERT_TRUE(startProgram()) << qPrintable(debugLog());
    ASSERT_EQ(runSecond({"-open=" + second}), 0);
    ASSERT_TRUE(testsupport::waitFor([&] { return debugLog().contains("Loading Local file: " + second); }))
        << qPrintable(debugLog().right(3000));
    const QString window = openMainWindow();
    ASSERT_FALSE(window.isEmpty());
    press(window, {"ctrl+Home"});
    x.screenshot("two-files-in-the-tree");

    press(window, {"ctrl+e"});
    const QString dialog = waitForWindow("^Export$");
    ASSERT_FALSE(dialog.isEmpty()) << "no file dialog for the export";
    x.screenshot("export-dialog");
    press(dialog, {"ctrl+a"});
    type("probe");
    press(dialog, {"Return"});
    // The default phrase file lies in the hidden data folder: the export
    // goes to the user's documents instead.
    const QString documents = home.path("Documents/probe.wqx");
    EXPECT_TRUE(testsupport::waitFor([&] { return QFileInfo(documents).size() > 0; }))
        << "the export did not land in the documents folder";
    EXPECT_FALSE(QFileInfo::exists(home.path("data/Kestrova/probe.wqx")));
    EXPECT_TRUE(QDir(workDir).entryList(QDir::Files).isEmpty()) << "nothing goes to the working folder";
    ASSERT_FALSE(waitForWindow("^Kestrova v[0-9.]+").isEmpty());
}

// F1 where nothing opens the manual: no opener on the PATH, an opener that
// finds no browser (it complains on the terminal and fails). Each time a box
// says where the manual is; with an opener that works, no box comes.
TEST_F(WindowFilesOnDesktop, F1WithoutABrowserSaysWhereTheManualIs)
{
    ASSERT_TRUE(writePhrases([](PhraseFile*) {}));
    const QString bin = home.path("bin");
    QDir().mkpath(bin);
    env.insert("PATH", bin);
    env.remove("BROWSER");
    env.remove("DEFAULT_BROWSER");
    ASSERT_TRUE(startProgram()) << qPrintable(debugLog());
    const QString window = openMainWindow();
    ASSERT_FALSE(window.isEmpty());
    // Without a tray on this desktop the program says so first, in a box of
    // the same title: answered before F1.
    for (QString notice; !(notice = waitForWindow("^Kestrova$", 3000)).isEmpty();)
        press(notice, {"Return"});
    x.run({"xdotool", "windowactivate", "--sync", window});
    const QString opened = home.path("opened.txt");
    const struct {
        const char* what;
        QByteArray opener; // empty: none on the PATH
        bool box;
    } cases[] = {
        {"no opener", {}, true},
        {"no browser", "#!/bin/sh\necho 'xdg-open: no method available for opening' >&2\nexit 3\n", true},
        {"a browser", "#!/bin/sh\nprintf '%s\\n' \"$1\" > '" + opened.toUtf8() + "'\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(bin + "/xdg-open");
        if (!c.opener.isEmpty()) {
            ASSERT_TRUE(home.write("bin/xdg-open", c.opener));
            QFile::setPermissions(bin + "/xdg-open", QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        }
        press(window, {"F1"});
        if (c.box) {
            const QString box = waitForWindow("^Kestrova$");
            ASSERT_FALSE(box.isEmpty()) << "no box about the manual";
            x.screenshot(c.opener.isEmpty() ? "f1-no-opener" : "f1-no-browser");
            press(box, {"Return"});
            EXPECT_TRUE(testsupport::waitFor([&] { return waitForWindow("^Kestrova$", 100).isEmpty(); }));
        } else {
            ASSERT_TRUE(testsupport::waitFor([&] { return !readFile(opened).isEmpty(); }));
            EXPECT_TRUE(testsupport::pageTarget(readFile(opened).trimmed()).hasFragment()) << qPrintable(readFile(opened));
            EXPECT_TRUE(waitForWindow("^Kestrova$", 1500).isEmpty()) << "a box although the page opened";
        }
    }
}

// F1 and the Help button with the desktop's own opener and a browser made the
// handler of web pages: the page the browser gets leads to the manual at the
// shown page's section (the opener drops the "#section" of a file address).
TEST_F(WindowFilesOnDesktop, HelpOpensTheManualAtTheShownPagesSection)
{
    ASSERT_TRUE(writePhrases([](PhraseFile* f) { f->Add(NodeType::Phrase, "First", QString(), true); }));
    const QString given = home.path("browser.txt");
    ASSERT_TRUE(testsupport::installLoggingBrowser(env, given));
    env.remove("BROWSER");
    env.remove("XDG_CURRENT_DESKTOP");
    env.remove("DESKTOP_SESSION");
    ASSERT_TRUE(startProgram()) << qPrintable(debugLog());
    const QString window = openMainWindow();
    ASSERT_FALSE(window.isEmpty());
    for (QString notice; !(notice = waitForWindow("^Kestrova$", 3000)).isEmpty();)
        press(notice, {"Return"});
    // The build's manual (share/kestrova/manual beside its bin/).
    const QString manual = QFileInfo(qEnvironmentVariable("KESTROVA_BUILD_DIR") + "/share/kestrova/manual/index.html")
                               .canonicalFilePath();
    const auto lastTarget = [&](qsizetype lines) {
        QUrl target;
        testsupport::waitFor([&] {
            const QStringList got = readFile(given).split('\n', Qt::SkipEmptyParts);
            if (got.size() < lines) return false;
            target = testsupport::pageTarget(got.last());
            return true;
        });
        return target;
    };
    // The tree's first row, the phrase file: its page's section.
    press(window, {"F1"});
    QUrl target = lastTarget(1);
    EXPECT_EQ(QFileInfo(target.toLocalFile()).canonicalFilePath(), manual) << qPrintable(target.toString());
    EXPECT_EQ(target.fragment(), QStringLiteral("page-folder"));
    // The phrase below it: the phrase page's.
    press(window, {"Down", "F1"});
    target = lastTarget(2);
    EXPECT_EQ(target.fragment(), QStringLiteral("page-phrase")) << qPrintable(readFile(given));
    EXPECT_TRUE(waitForWindow("^Kestrova$", 1000).isEmpty()) << "a box although the page opened";
}

namespace {

// A 2560x1600 screen shown at double scale (1280x800 for the program).
class DoubleScaleDesktop : public ProgramOnDesktop {
protected:
    DoubleScaleDesktop() : ProgramOnDesktop(QStringLiteral("2560x1600")) {}
};

} // namespace

// Without a kept place, and kept at the screen's top as high as the screen
// (the title bar then has to come off the height).
TEST_F(DoubleScaleDesktop, MainWindowOpensInsideTheScreen)
{
    env.insert("QT_SCALE_FACTOR", "2");
    const struct {
        const char* what;
        QRect kept; // in the program's pixels (1280x800); null: nothing kept
    } cases[] = {
        {"nothing kept", {}},
        {"kept at the top, as high as the screen", QRect(100, 0, 900, 800)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.kept.isNull()) {
            const QString file = home.path("config/Kestrova/config.xml");
            IniFile config;
            config.Load(file);
            config.WriteInteger("Main Window", "Left", c.kept.left());
            config.WriteInteger("Main Window", "Top", c.kept.top());
            config.WriteInteger("Main Window", "Width", c.kept.width());
            config.WriteInteger("Main Window", "Height", c.kept.height());
            config.WriteBool("Main Window", "Maximized", false);
            ASSERT_TRUE(config.Save(file));
        }
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.start(qEnvironmentVariable("KESTROVA_BUILD_DIR") + "/bin/kestrova", {"-debug"});
        ASSERT_TRUE(program.waitForStarted(10000));
        ASSERT_TRUE(testsupport::waitFor(
            [&] { return testsupport::debugLogText(home.path()).count("Start-up complete") > (c.kept.isNull() ? 0 : 1); },
            40000));
        QProcess second;
        second.setProcessEnvironment(env);
        second.start(qEnvironmentVariable("KESTROVA_BUILD_DIR") + "/bin/kestrova", {"wqx://execctrl:"});
        ASSERT_TRUE(second.waitForFinished(40000));
        const QString window = waitForWindow("^Kestrova v[0-9.]+");
        ASSERT_FALSE(window.isEmpty());
        const QRect screen(0, 0, 2560, 1600);
        QRect frame;
        EXPECT_TRUE(testsupport::waitFor([&] {
            frame = x.frameGeometry(window);
            return !frame.isNull() && screen.contains(frame);
        })) << "frame " << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height() << "\n"
            << qPrintable(testsupport::debugLogText(home.path())
                              .split('\n')
                              .filter(QStringLiteral("Main window fitted"))
                              .join('\n'));
        x.screenshot(c.kept.isNull() ? "double-scale" : "double-scale-kept-at-the-top");
        // Ended without writing its place: the next case writes its own.
        program.kill();
        program.waitForFinished();
    }
}
