// The program started in a PID namespace of its own, as in a container or a
// sandbox, where the X server knows it by another process id than it sees:
// its paste is still its own, so a formatted phrase goes in by the
// clipboard and the user's own clipboard comes back after it.
#include "foundation/HotkeyWord.h"
#include "store/Phrase.h"
#include "tests/e2e/ProgramOnDesktop.h"

namespace {

class PidNamespaceOnDesktop : public ProgramOnDesktop {};

} // namespace

TEST_F(PidNamespaceOnDesktop, AFormattedPhraseIsPastedAndTheClipboardComesBack)
{
    if (QProcess::execute(QStringLiteral("unshare"), {"--pid", "--fork", "--mount-proc", "true"}) != 0)
        GTEST_SKIP() << "no PID namespace can be made here (CI runs as root)";
    ASSERT_TRUE(writePhrases([](PhraseFile* f) {
        auto* p = static_cast<Phrase*>(f->Add(NodeType::Phrase, "Formatted", QString(), true));
        p->SetData("Hello bold", "{\\rtf1\\ansi Hello {\\b bold}}", {}, nullptr, nullptr, {}, {}, {});
        p->SetHotkey(hkCtrl | hkAlt | 'J');
    }));
    // The program is the namespace's first process; it ends with the test.
    // Its windows name its process as it sees it, so the test knows none of
    // them: with a tray it opens none.
    startTrayHost();
    startedThrough = {"unshare", "--pid", "--fork", "--mount-proc", "--kill-child"};
    ASSERT_TRUE(startProgram()) << qPrintable(debugLog());
    ASSERT_TRUE(startTarget());

    x.key({"ctrl+alt+j"});
    EXPECT_TRUE(testsupport::waitFor([&] { return readFile(out) == QLatin1String("Hello bold"); }, 20000))
        << qPrintable(readFile(out));
    EXPECT_EQ(debugLog().indexOf("copied to the clipboard while"), -1);
    QByteArray clipboard;
    EXPECT_TRUE(testsupport::waitFor([&] {
        clipboard.clear();
        x.run({"xclip", "-o", "-selection", "clipboard"}, &clipboard);
        return clipboard == "the user's own clipboard";
    }, 10000)) << clipboard.constData();
    if (HasFailure())
        fprintf(stderr, "%s\n", qPrintable(debugLog().right(6000)));
}
