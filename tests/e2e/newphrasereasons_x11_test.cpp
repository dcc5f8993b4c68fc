// The new-phrase hotkey in a program whose selection does not come: the
// balloon says why, not that nothing was selected. Its owner hangs when
// asked for the text, or hands out 50 MB, far more than a phrase takes.
#include "tests/e2e/ProgramOnDesktop.h"

#include <QDir>

namespace {

// A text field whose Ctrl+C puts its selection on the clipboard as argv[1]
// says: "late" answers the request for the text only after 8 s, "huge"
// hands out 50 MB. The key is bound on the field itself and stops there:
// the field's own Ctrl+C would first put its text on the clipboard through
// Tk's clipboard, an owner of another kind the hotkey could read instead.
const char* const kSelectionOwner = R"(import sys, time, tkinter as tk
mode = sys.argv[1]
root = tk.Tk(); root.title("kestrova-selection-" + mode)
t = tk.Text(root, width=40, height=6); t.pack(); t.insert("1.0", "selected words")
t.tag_add("sel", "1.0", "end"); t.focus_force()
big = "x" * (50 << 20) if mode == "huge" else ""
def handle(offset, length):
    if mode == "late":
        time.sleep(8)
        return "selected words"
    return big[int(offset):int(offset) + int(length)]
root.selection_handle(handle, selection="CLIPBOARD", type="UTF8_STRING")
def copy(_):
    root.selection_own(selection="CLIPBOARD")
    return "break"
t.bind("<Control-c>", copy)
root.mainloop()
)";

class NewPhraseReasonsOnDesktop : public ProgramOnDesktop {};

} // namespace

TEST_F(NewPhraseReasonsOnDesktop, ASelectionThatDoesNotComeIsSaidForWhy)
{
    QDir().mkpath(home.path("config/Kestrova"));
    ASSERT_TRUE(home.write("config/Kestrova/config.xml",
                           QStringLiteral("[Hotkeys]\nNewPhraseHotkey=%1\n").arg(0x400 | 0x800 | 'N').toLatin1()));
    ASSERT_TRUE(home.write("owner.py", kSelectionOwner));
    ASSERT_TRUE(startProgram()) << qPrintable(debugLog());
    const struct {
        const char* mode;
        const char* says;
    } cases[] = {
        {"late", "Tray balloon 12: No phrase was made: the program the text is selected in did not hand the selection "
                 "over within 2 seconds."},
        {"huge", "Tray balloon 12: No phrase was made: the selection is larger than a phrase takes at once."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        const qsizetype from = debugLog().size();
        x.spawn({"python3", home.path("owner.py"), QString::fromLatin1(c.mode)});
        const QString window = waitForWindow(QStringLiteral("^kestrova-selection-%1$").arg(QLatin1String(c.mode)));
        ASSERT_FALSE(window.isEmpty());
        ASSERT_TRUE(focus(window));
        x.key({"ctrl+alt+n"});
        // The balloon's line is written after the count's: waited for itself,
        // or for a phrase that was made instead.
        static const QRegularExpression made(QStringLiteral("New phrase from the selection: [1-9]"));
        ASSERT_TRUE(testsupport::waitFor(
            [&] { return debugLog().indexOf("Tray balloon 12:", from) >= 0 || debugLog().indexOf(made, from) >= 0; }, 20000))
            << qPrintable(debugLog().mid(from));
        EXPECT_TRUE(debugLog().indexOf(QLatin1String(c.says), from) >= 0) << qPrintable(debugLog().mid(from));
        EXPECT_EQ(debugLog().indexOf("No text is selected", from), -1);
    }
}
