// The cursor popup end to end: two phrases share a hotkey; the menu opens
// without taking the focus, "2" inserts the second phrase into the other
// program, which keeps the focus; Esc closes the menu and inserts nothing.
#include "store/QuvFile.h"
#include "store/QuvMainFile.h"
#include "store/QuvPhrase.h"
#include "tests/e2e/ProgramOnDesktop.h"

namespace {
using CursorPopupOnDesktop = ProgramOnDesktop;
} // namespace


TEST_F(CursorPopupOnDesktop, SharedHotkeyOffersAMenu)
{
    {
        QDir().mkpath(home.path("data/Kestrova"));
        TQuvMainFile main("tester", "", "");
        auto* f = static_cast<TQuvFile*>(main.Add(QuvDataType::File, "Kestrova", QString(), false));
        f->SetLocationText(0, home.path("data/Kestrova/Kestrova.wqx"));
        for (const char* name : {"First", "Second"}) {
            auto* p = static_cast<TQuvPhrase*>(f->Add(QuvDataType::Phrase, name, QString(), true));
            p->SetData(QString(name) + " phrase", {}, {}, nullptr, nullptr, {}, {}, {});
            p->SetHotkey(0x400 | 0x800 | 'K'); // Ctrl+Alt+K
        }
        f->SetModified(true);
        ASSERT_TRUE(f->AcceptChanges(false, false));
    }
    ASSERT_NO_FATAL_FAILURE(startProgram());

    ASSERT_TRUE(home.write("target.py", kTarget));
    const QString out = home.path("text.txt"), clip = home.path("clip.txt");
    x.spawn({"python3", home.path("target.py"), out, clip});
    ASSERT_TRUE(testsupport::waitFor([&] { return readFile(clip) == QStringLiteral("the user's own clipboard"); }, 20000));
    auto activeName = [&] {
        QByteArray name;
        x.run({"xdotool", "getactivewindow", "getwindowname"}, &name);
        return QString::fromUtf8(name).trimmed();
    };

    type("a ");
    ASSERT_TRUE(testsupport::waitFor([&] { return readFile(out) == "a "; }));
    x.run({"xdotool", "key", "ctrl+alt+k"});
    ASSERT_TRUE(testsupport::waitFor([&] { return debugLog().contains("ShowPhrasePopup: 2 entries"); }))
        << qPrintable(debugLog().right(3000));
    EXPECT_EQ(activeName(), "kestrova-target"); // the menu took no focus
    x.run({"xdotool", "key", "2"});
    EXPECT_TRUE(testsupport::waitFor([&] { return readFile(out) == "a Second phrase"; }, 15000))
        << qPrintable(readFile(out));
    EXPECT_EQ(activeName(), "kestrova-target");

    // Esc: the menu closes and nothing is inserted; typing goes on.
    ASSERT_TRUE(testsupport::waitFor([&] { return debugLog().contains("Paste finished in"); }));
    x.run({"xdotool", "key", "ctrl+alt+k"});
    ASSERT_TRUE(testsupport::waitFor([&] { return debugLog().count("ShowPhrasePopup: 2 entries") == 2; }));
    x.run({"xdotool", "key", "Escape"});
    ASSERT_TRUE(testsupport::waitFor([&] { return debugLog().contains("CursorPopupHide: 2"); }));
    type("z");
    EXPECT_TRUE(testsupport::waitFor([&] { return readFile(out) == "a Second phrasez"; })) << qPrintable(readFile(out));
    if (HasFailure())
        fprintf(stderr, "%s\n", qPrintable(debugLog().right(6000)));
}
