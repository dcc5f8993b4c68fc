// The clipboard history beside clipboard owners that misbehave: one that
// never answers, one that offers far too much. The program keeps expanding
// what the user types, gives the owner up, and takes the next copy of a
// program that answers.
#include "store/FileNode.h"
#include "store/PhraseRoot.h"
#include "store/Phrase.h"
#include "tests/e2e/ProgramOnDesktop.h"

#include <string>

namespace {

// A clipboard owner (Tk). "silent": its text is never given (the handler
// blocks the whole program); "huge": 50 MB of text; else the text given.
// Writes "owned" to the flag file once it holds the clipboard.
const char* const kOwner = R"(import sys, time, tkinter as tk
flag, mode = sys.argv[1], sys.argv[2]
root = tk.Tk(); root.withdraw()
if mode == "silent":
    def never(offset, length):
        time.sleep(3600)
        return ""
    for kind in ("STRING", "UTF8_STRING"):
        root.selection_handle(never, selection="CLIPBOARD", type=kind)
    root.selection_own(selection="CLIPBOARD")
else:
    root.clipboard_clear()
    root.clipboard_append("x" * 50000000 if mode == "huge" else mode)
# Owned now; the first request may come at once (and never end, when silent).
with open(flag, "w") as f: f.write("owned")
root.mainloop()
)";

// A Tk program that copies "copy 1" to "copy 20", one every 300 ms, holding
// the clipboard all along (Tk takes it once and gives X no notice of the
// later copies), then writes "done" to the flag file. The program looks
// every 50 ms during such a burst; a copy replaced before any look is lost,
// as it would be for a user.
const char* const kCopier = R"(import sys, tkinter as tk
flag = sys.argv[1]
root = tk.Tk(); root.withdraw()
n = 0
def copy():
    global n
    n += 1
    root.clipboard_clear()
    root.clipboard_append("copy %d" % n)
    if n < 20:
        root.after(300, copy)
    else:
        with open(flag, "w") as f: f.write("done")
root.after(0, copy)
root.mainloop()
)";

class ClipboardHistoryOnDesktop : public ProgramOnDesktop {
protected:
    // The program with a typed autotext, the history switched on from the
    // user's shell, and the other program's text field in front.
    void SetUp() override
    {
        ProgramOnDesktop::SetUp();
        ASSERT_TRUE(writePhrases([](PhraseFile* f) {
            auto* p = static_cast<Phrase*>(f->Add(NodeType::Phrase, "Back", QString(), true));
            p->SetData("Be right back", {}, {}, nullptr, nullptr, {}, {}, {});
            p->SetAutotext("brb");
        }));
        ASSERT_TRUE(startProgram()) << qPrintable(debugLog());
        ASSERT_EQ(runSecond({"wqx://setsetting:doClipCache,1"}), 0);
        ASSERT_TRUE(testsupport::waitFor([&] { return debugLog().contains("Clipboard watch on"); }));
        // The text field without its clipboard watch: only the owners below touch the clipboard.
        ASSERT_TRUE(home.write("target.py", kTarget));
        x.spawn({"python3", home.path("target.py"), out});
        ASSERT_TRUE(testsupport::waitFor([&] { return QFile::exists(out); }, 20000));
        ASSERT_TRUE(home.write("owner.py", kOwner));
    }
    bool own(const QString& mode)
    {
        const QString flag = home.path("owned-" + QString::number(++owners));
        x.spawn({"python3", home.path("owner.py"), flag, mode});
        return testsupport::waitFor([&] { return readFile(flag) == "owned"; }, 60000);
    }
    // Types the autotext into the text field and waits for its phrase.
    bool expands()
    {
        // The field's window, shown and in front, before the keys go out.
        QString id;
        const bool front = testsupport::waitFor([&] {
            QByteArray ids, active;
            x.run({"xdotool", "search", "--onlyvisible", "--name", "^kestrova-target$"}, &ids);
            id = QString::fromLatin1(ids.trimmed().split('\n').value(0));
            if (id.isEmpty())
                return false;
            x.run({"xdotool", "windowactivate", "--sync", id});
            x.run({"xdotool", "getactivewindow"}, &active);
            return QString::fromLatin1(active.trimmed()) == id;
        });
        if (!front)
            return false;
        const QString before = readFile(out);
        type(" brb ");
        return testsupport::waitFor([&] { return readFile(out) == before + " Be right back "; }, 15000);
    }
    int owners = 0;
};

} // namespace

TEST_F(ClipboardHistoryOnDesktop, OwnerThatNeverAnswersIsGivenUpUntilTheClipboardChanges)
{
    ASSERT_TRUE(own("silent"));
    // The program goes on answering the user while that owner holds the clipboard.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(expands()) << "typed autotext " << i + 1 << " was not expanded: " << qPrintable(readFile(out));
    EXPECT_TRUE(testsupport::waitFor([&] { return debugLog().contains("Clipboard owner given up"); }))
        << qPrintable(debugLog().right(3000));
    // Another program's copy is read again and kept.
    ASSERT_TRUE(own("copied after the silent owner"));
    EXPECT_TRUE(testsupport::waitFor([&] { return debugLog().contains("Clipboard history: entry added"); }))
        << qPrintable(debugLog().right(3000));
}

TEST_F(ClipboardHistoryOnDesktop, HugeOfferIsNotReadWhole)
{
    ASSERT_TRUE(own("huge"));
    ASSERT_TRUE(testsupport::waitFor([&] { return debugLog().contains("Clipboard owner given up"); }, 30000))
        << qPrintable(debugLog().right(3000));
    // Given up for its size, or, on a busy machine, for taking too long to
    // send it: either way it is not read whole.
    EXPECT_TRUE(debugLog().contains("more than") || debugLog().contains("no answer in time"))
        << qPrintable(debugLog().right(3000));
    EXPECT_FALSE(debugLog().contains("Clipboard history: entry added"));
    EXPECT_TRUE(expands()) << qPrintable(readFile(out));
}

TEST_F(ClipboardHistoryOnDesktop, QuickCopiesOfAProgramThatKeepsTheClipboardLand)
{
    ASSERT_TRUE(home.write("copier.py", kCopier));
    const QString flag = home.path("copied");
    x.spawn({"python3", home.path("copier.py"), flag});
    ASSERT_TRUE(testsupport::waitFor([&] { return readFile(flag) == "done"; }, 60000));
    const auto added = [&] { return debugLog().count("Clipboard history: entry added"); };
    // Normally all of them land. A look every half second alone, as before
    // the reader looked by itself after a change, lands about 12; a busy
    // machine that holds the program back for a second can lose two or three.
    testsupport::waitFor([&] { return added() >= 20; }, 10000);
    EXPECT_GE(added(), 17) << added() << " of 20 copies landed; the program "
        << (program.state() == QProcess::Running ? std::string("still runs")
                                                 : "ended with " + std::to_string(program.exitCode()))
        << "\n" << qPrintable(debugLog().right(3000));
}
