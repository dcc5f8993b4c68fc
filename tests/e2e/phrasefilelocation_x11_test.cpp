// Pointing a phrase file at another file in the running program: a file that
// cannot be read leaves the phrase file where it was, its autotexts working
// and its old backups kept; a protected file whose password was refused
// stays closed, and the program goes on expanding.
#include "store/Phrase.h"
#include "store/XMLConfigFile.h"
#include "tests/e2e/ProgramOnDesktop.h"

#include <QDir>

namespace {

class PhraseFileLocation : public ProgramOnDesktop {
protected:
    bool focusTarget()
    {
        QByteArray id;
        x.run({"xdotool", "search", "--onlyvisible", "--name", "^kestrova-target$"}, &id);
        const QString target = QString::fromLatin1(id.trimmed().split('\n').first());
        return !target.isEmpty() && x.run({"xdotool", "windowactivate", "--sync", target}) == 0;
    }
};

} // namespace

TEST_F(PhraseFileLocation, AFileThatCannotBeReadLeavesThePhraseFileWorkingWhereItWas)
{
    const QString file = home.path("data/Kestrova/Kestrova.wqx");
    ASSERT_TRUE(writePhrases([](PhraseFile* f) {
        auto* p = static_cast<Phrase*>(f->Add(NodeType::Phrase, "Back", QString(), true));
        p->SetData("Be right back", {}, {}, nullptr, nullptr, {}, {}, {});
        p->SetAutotext("brb");
    }));
    // A second phrase file, protected: its password is refused at the start.
    const QString locked = home.path("Locked.wqx");
    {
        PhraseRoot main("tester", "", "");
        auto* f = static_cast<PhraseFile*>(main.Add(NodeType::File, "Locked", QString(), false));
        f->SetLocationText(0, locked);
        auto* p = static_cast<Phrase*>(f->Add(NodeType::Phrase, "Secret", QString(), true));
        p->SetData("secret text", {}, {}, nullptr, nullptr, {}, {}, {});
        p->SetAutotext("sct");
        f->SetModified(true);
        ASSERT_TRUE(f->AcceptChanges(false, false) && f->ProcWPDWrite("pw", true, false));
    }
    {
        PhraseRoot main("tester", "", "");
        main.FileListName = home.path("config/Kestrova/phrasefiles.xml");
        auto* own = static_cast<PhraseFile*>(main.Add(NodeType::File, "Kestrova", QString(), false));
        own->SetLocationText(0, file);
        auto* other = static_cast<PhraseFile*>(main.Add(NodeType::File, "Locked", QString(), false));
        other->SetLocationText(0, locked);
        ASSERT_TRUE(main.SaveFileList());
        for (FileNode* f : main.Files())
            f->SetModified(false);
    }
    // A backup of the file, so moving it asks about its backups.
    const QString backups = home.path("data/Kestrova/KestrovaBackup/Kestrova_" + LocationMD5Hex(file).left(6) + "_Local");
    ASSERT_TRUE(QDir().mkpath(backups));
    ASSERT_TRUE(QFile::copy(file, backups + "/Kestrova_earlier.wqx"));
    // A text file renamed to a phrase file.
    ASSERT_TRUE(home.write("Notes.wqx", "Shopping: bread, milk\n"));
    const QString notes = home.path("Notes.wqx");
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(qEnvironmentVariable("KESTROVA_BUILD_DIR") + "/bin/kestrova", {"-debug"});
    const QString prompt = waitForWindow("^Password$", 30000);
    ASSERT_FALSE(prompt.isEmpty()) << qPrintable(debugLog());
    press(prompt, {"Escape"});
    ASSERT_TRUE(testsupport::waitFor([&] { return debugLog().contains("Start-up complete"); }, 30000));
    // A box says the file stays closed.
    const QString closed = waitForWindow("^Error$");
    if (!closed.isEmpty())
        press(closed, {"Return"});
    ASSERT_TRUE(startTarget());

    const QString window = openMainWindow();
    ASSERT_FALSE(window.isEmpty());
    press(window, {"ctrl+Home"});
    EXPECT_EQ(runSecond({"wqx://execctrl:OpenLocalAct"}), 0);
    const QString open = waitForWindow("^Phrase file to read and save in place of the selected one$");
    ASSERT_FALSE(open.isEmpty()) << qPrintable(debugLog().right(3000));
    x.run({"xdotool", "windowactivate", "--sync", open});
    type(notes);
    press(open, {"Return"});
    // The error names the file that could not be read; the phrase file never
    // moved, so nothing asks about the backups of its place.
    const QString error = waitForWindow("^Error$");
    ASSERT_FALSE(error.isEmpty()) << qPrintable(debugLog().right(3000));
    press(error, {"Return"});
    ASSERT_TRUE(testsupport::waitFor([&] { return waitForWindow("^Error$", 200).isEmpty(); }));
    EXPECT_TRUE(waitForWindow("^Question$", 200).isEmpty());
    x.run({"xdotool", "windowactivate", "--sync", window});
    ASSERT_TRUE(closeMainWindowWithEscape()) << qPrintable(debugLog().right(8000));

    // The phrase file is where it was, with its backup, and its autotext works.
    EXPECT_TRUE(QFile::exists(backups + "/Kestrova_earlier.wqx"));
    EXPECT_EQ(readFile(notes), "Shopping: bread, milk\n");
    ASSERT_TRUE(focusTarget());
    type("brb ");
    EXPECT_TRUE(testsupport::waitFor([&] { return readFile(out) == "Be right back "; }))
        << qPrintable(readFile(out)) << "\n" << qPrintable(debugLog().right(6000));

    // The window again: the closed file selected (the last row), Enter
    // (the window's OK), and typing on in the other program.
    const QString again = openMainWindow();
    ASSERT_FALSE(again.isEmpty());
    press(again, {"ctrl+End", "Return"});
    // Whatever Enter opened, Escape closes it, then the window.
    for (int i = 0; i < 3 && !waitForWindow("^Kestrova v[0-9.]+", 500).isEmpty(); ++i)
        x.key({"Escape"});
    ASSERT_TRUE(waitForWindow("^Kestrova v[0-9.]+", 500).isEmpty()) << qPrintable(debugLog().right(3000));
    ASSERT_TRUE(focusTarget());
    // The rest is typed once the first autotext went in, as a person types:
    // keys sent in one batch all reach the other program before the program
    // has seen the autotext's end, and its replacement would take them away.
    type("brb ");
    ASSERT_TRUE(testsupport::waitFor([&] { return readFile(out) == "Be right back Be right back "; }))
        << qPrintable(readFile(out)) << "\n" << qPrintable(debugLog().right(8000));
    type("sct brb ");
    EXPECT_TRUE(testsupport::waitFor([&] { return readFile(out) == "Be right back Be right back sct Be right back "; }))
        << qPrintable(readFile(out)) << "\n" << qPrintable(debugLog().right(8000));
    EXPECT_EQ(program.state(), QProcess::Running) << qPrintable(debugLog().right(6000));
    EXPECT_EQ(runSecond({"-shutdown"}), 0);
    EXPECT_TRUE(program.waitForFinished(30000));
    QFile list(home.path("config/Kestrova/phrasefiles.xml"));
    ASSERT_TRUE(list.open(QIODevice::ReadOnly));
    const QByteArray entries = list.readAll();
    EXPECT_FALSE(entries.contains("Notes") || QString::fromUtf16(reinterpret_cast<const char16_t*>(entries.constData()), entries.size() / 2).contains("Notes.wqx"));
}
