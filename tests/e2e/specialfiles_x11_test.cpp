// The program's special files at a start: a clipboard history that was
// switched on but never got a copy has no file (it clears on exit and writes
// nothing while unchanged). The next start asks nothing about it: it is
// ready at once, autotexts work, and a copy lands in the history, whose
// file is made at its first save.
#include "store/FileNode.h"
#include "store/PhraseRoot.h"
#include "store/Phrase.h"
#include "tests/e2e/ProgramOnDesktop.h"

#include <QDirIterator>
#include <QRegularExpression>

namespace {

// A clipboard owner (Tk) holding the text given; writes "owned" to the flag
// file once it holds the clipboard.
const char* const kOwner = R"(import sys, tkinter as tk
flag, text = sys.argv[1], sys.argv[2]
root = tk.Tk(); root.withdraw()
root.clipboard_clear()
root.clipboard_append(text)
with open(flag, "w") as f: f.write("owned")
root.mainloop()
)";

class SpecialFilesOnDesktop : public ProgramOnDesktop {
protected:
    bool shutDown() { return runSecond({"-shutdown"}) == 0 && program.waitForFinished(30000); }
    // The n-th start of the program, until it says its start-up is complete.
    bool start(int n)
    {
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        program.start(qEnvironmentVariable("KESTROVA_BUILD_DIR") + "/bin/kestrova", {"-debug"});
        return program.waitForStarted(10000)
               && testsupport::waitFor([&] { return debugLog().count("Start-up complete") >= n; }, 30000);
    }
    // The list of phrase files the program keeps for its next start.
    QString fileList()
    {
        QDirIterator it(home.path(), {"phrasefiles.xml"}, QDir::Files, QDirIterator::Subdirectories);
        return it.hasNext() ? readFile(it.next()) : QString();
    }
};

} // namespace

TEST_F(SpecialFilesOnDesktop, AHistoryNeverWrittenHoldsNoStart)
{
    const QString history = home.path("data/Kestrova/clipboard.wqx");
    ASSERT_TRUE(writePhrases([](PhraseFile* f) {
        auto* p = static_cast<Phrase*>(f->Add(NodeType::Phrase, "Back", QString(), true));
        p->SetData("Be right back", {}, {}, nullptr, nullptr, {}, {}, {});
        p->SetAutotext("brb");
    }));
    // A tray, so that a start shows no box of its own.
    startTrayHost();
    ASSERT_TRUE(start(1)) << qPrintable(debugLog());
    ASSERT_EQ(runSecond({"wqx://setsetting:doClipCache,1"}), 0);
    ASSERT_TRUE(testsupport::waitFor([&] { return debugLog().contains("Clipboard watch on"); }));
    ASSERT_TRUE(shutDown());
    ASSERT_FALSE(QFile::exists(history)) << "nothing was copied, so nothing was written";
    ASSERT_TRUE(fileList().contains("<clipboard>")) << qPrintable(fileList());

    ASSERT_TRUE(startTarget());
    ASSERT_TRUE(start(2)) << "the start was held\n" << qPrintable(debugLog().right(4000));
    // Ready within 2 s of the process's start: nothing waited for an answer.
    const QRegularExpression took("Start-up took ([0-9.]+) ms after the process started");
    QRegularExpressionMatchIterator m = took.globalMatch(debugLog());
    QString lastTook;
    while (m.hasNext())
        lastTook = m.next().captured(1);
    ASSERT_FALSE(lastTook.isEmpty()) << qPrintable(debugLog().right(4000));
    EXPECT_LT(lastTook.toDouble(), 2000.0) << "start-up took " << qPrintable(lastTook) << " ms";
    EXPECT_TRUE(visibleWindow("^File not found$").isEmpty()) << "asked about the history";
    ASSERT_TRUE(testsupport::waitFor([&] { return debugLog().count("Clipboard watch on") >= 2; }));

    // An autotext works.
    ASSERT_TRUE(focus(waitForWindow("^kestrova-target$")));
    const QString before = readFile(out);
    type(" brb ");
    EXPECT_TRUE(testsupport::waitFor([&] { return readFile(out) == before + " Be right back "; }, 15000))
        << qPrintable(readFile(out));

    // A copy lands in the history, which is written at the end.
    const qsizetype added = debugLog().count("Clipboard history: entry added");
    ASSERT_TRUE(home.write("owner.py", kOwner));
    const QString flag = home.path("owned");
    x.spawn({"python3", home.path("owner.py"), flag, "copied after the start"});
    ASSERT_TRUE(testsupport::waitFor([&] { return readFile(flag) == "owned"; }, 60000));
    EXPECT_TRUE(testsupport::waitFor([&] { return debugLog().count("Clipboard history: entry added") > added; }))
        << qPrintable(debugLog().right(3000));
    EXPECT_TRUE(visibleWindow("^File not found$").isEmpty());
    ASSERT_TRUE(shutDown());
    EXPECT_TRUE(QFile::exists(history)) << "made at its first save";
    if (HasFailure())
        fprintf(stderr, "%s\n", qPrintable(debugLog().right(6000)));
}
