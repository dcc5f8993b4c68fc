// A phrase made in the main window, the way a person does it: a new phrase by
// the window's own command, its text and autotext typed into its page, the
// window closed with Escape; the autotext typed in another program brings the
// phrase there.
#include "store/QuvPhrase.h"
#include "tests/e2e/ProgramOnDesktop.h"

namespace {
using PhrasePageOnDesktop = ProgramOnDesktop;
} // namespace

TEST_F(PhrasePageOnDesktop, PhraseWrittenInItsPageIsInsertedByItsAutotext)
{
    ASSERT_TRUE(writePhrases([](TQuvFile* f) {
        auto* p = static_cast<TQuvPhrase*>(f->Add(QuvDataType::Phrase, "Existing", QString(), true));
        p->SetData("old", {}, {}, nullptr, nullptr, {}, {}, {});
    }));
    ASSERT_TRUE(startProgram()) << qPrintable(debugLog());

    // A second start with a command string opens the main window.
    const QString window = openMainWindow();
    ASSERT_FALSE(window.isEmpty());

    // New phrase (Ctrl+N) after the file's last phrase; its name typed in place.
    x.run({"xdotool", "key", "--window", window, "ctrl+n"});
    type("Greeting\n");
    // Its text: the description field (Alt+D), then the text field after it.
    x.run({"xdotool", "key", "alt+d", "Tab"});
    type("Hello from the page");
    x.run({"xdotool", "key", "alt+a"});
    type("hfp");
    // Escape: OK, the window hides and the changes are kept.
    ASSERT_TRUE(closeMainWindowWithEscape());

    ASSERT_TRUE(startTarget());
    type("Hi hfp ");
    EXPECT_TRUE(testsupport::waitFor([&] { return readFile(out) == QStringLiteral("Hi Hello from the page "); }, 20000))
        << qPrintable(readFile(out));

    if (HasFailure())
        fprintf(stderr, "%s\n", qPrintable(debugLog().right(6000)));
}
