// The main road end to end: the program runs under Xvfb with its phrase
// file; a person (xdotool) presses a phrase hotkey and types autotexts in a
// text field of another program; the phrases arrive there, typed or pasted,
// the typed autotexts are gone, a phrase's macros are expanded, and the
// clipboard holds what it held before. Esc stops a long macro phrase, and a
// phrase can sit on a mouse button.
#include "store/FileNode.h"
#include "store/PhraseRoot.h"
#include "store/Phrase.h"
#include "tests/e2e/ProgramOnDesktop.h"

#include <QElapsedTimer>
#include <QFileInfo>

namespace {
struct ExpansionOnDesktop : ProgramOnDesktop {
    // Imports `file` as a second start asks the running program to; true
    // once the import landed in the folder named after the file. With
    // phrases there already, the import asks whether to remove those it
    // brings again: `keepDuplicates` answers No.
    bool importBySecondStart(const QString& file, bool keepDuplicates = false)
    {
        QProcess second;
        second.setProcessEnvironment(env);
        second.start(qEnvironmentVariable("KESTROVA_BUILD_DIR") + "/bin/kestrova", {"-import=" + file});
        if (!second.waitForFinished(40000)) return false;
        if (keepDuplicates) {
            const QString question = waitForWindow("^Question$");
            if (question.isEmpty()) return false;
            press(question, {"Escape"});
        }
        const QString landed = QStringLiteral("Import landed in: ") + QFileInfo(file).completeBaseName();
        return testsupport::waitFor([&] { return debugLog().contains(landed); }, 30000);
    }
};
} // namespace


TEST_F(ExpansionOnDesktop, HotkeyAndAutotextsReachAnotherProgram)
{
    QString longText;
    while (longText.size() < 900)
        longText += QStringLiteral("Grüße aus Köln – café, naïve, € 10. ");
    {
        QDir().mkpath(home.path("data/Kestrova"));
        PhraseRoot main("tester", "", "");
        auto* f = static_cast<PhraseFile*>(main.Add(NodeType::File, "Kestrova", QString(), false));
        f->SetLocationText(0, home.path("data/Kestrova/Kestrova.wqx"));
        auto* hot = static_cast<Phrase*>(f->Add(NodeType::Phrase, "Signature", QString(), true));
        hot->SetData("Grüße, Anna", {}, {}, nullptr, nullptr, {}, {}, {});
        hot->SetHotkey(0x400 | 0x800 | 'K'); // Ctrl+Alt+K
        auto* brb = static_cast<Phrase*>(f->Add(NodeType::Phrase, "Back", QString(), true));
        brb->SetData("Be right back", {}, {}, nullptr, nullptr, {}, {}, {});
        brb->SetAutotext("brb");
        auto* lng = static_cast<Phrase*>(f->Add(NodeType::Phrase, "Long", QString(), true));
        lng->SetData(longText, {}, {}, nullptr, nullptr, {}, {}, {});
        lng->SetAutotext("lng");
        // Macros: a calculation and another phrase by its autotext.
        auto* mac = static_cast<Phrase*>(f->Add(NodeType::Phrase, "Macro", QString(), true));
        mac->SetData("Sum {#calc 6*7 -round 0} for {#insert brb}", {}, {}, nullptr, nullptr, {}, {}, {});
        mac->SetAutotext("mcr");
        f->SetModified(true);
        ASSERT_TRUE(f->AcceptChanges(false, false));
    }

    ASSERT_TRUE(startProgram()) << qPrintable(debugLog());

    ASSERT_TRUE(home.write("target.py", testsupport::kTargetWindowScript));
    const QString out = home.path("text.txt"), clip = home.path("clip.txt");
    x.spawn({"python3", home.path("target.py"), out, clip});
    ASSERT_TRUE(testsupport::waitFor([&] { return readFile(clip) == QStringLiteral("the user's own clipboard"); }, 20000));

    type("Hi ");
    ASSERT_TRUE(testsupport::waitFor([&] { return readFile(out) == "Hi "; }));
    x.key({"ctrl+alt+k"});
    EXPECT_TRUE(testsupport::waitFor([&] { return readFile(out) == QStringLiteral("Hi Grüße, Anna"); }))
        << qPrintable(readFile(out));

    type(" brb ");
    EXPECT_TRUE(testsupport::waitFor([&] { return readFile(out) == QStringLiteral("Hi Grüße, Anna Be right back "); }))
        << qPrintable(readFile(out));

    type("lng.");
    const QString expected = QStringLiteral("Hi Grüße, Anna Be right back ") + longText + QStringLiteral(".");
    EXPECT_TRUE(testsupport::waitFor([&] { return readFile(out) == expected; }, 20000)) << qPrintable(readFile(out));

    // The long phrase went through the clipboard, which holds the user's text
    // again once the target had asked for the phrase.
    EXPECT_TRUE(testsupport::waitFor([&] { return readFile(clip) == QStringLiteral("the user's own clipboard"); }))
        << qPrintable(readFile(clip));
    EXPECT_TRUE(testsupport::waitFor([&] { return debugLog().contains("Clipboard taken by the target after"); }));

    // Typed keys count again once the insertion has ended.
    ASSERT_TRUE(testsupport::waitFor([&] { return debugLog().count("Paste finished in") >= 3; }));
    type(" mcr ");
    const QString withMacros = expected + QStringLiteral(" Sum 42 for Be right back ");
    EXPECT_TRUE(testsupport::waitFor([&] { return readFile(out) == withMacros; }, 20000)) << qPrintable(readFile(out));
    if (HasFailure())
        fprintf(stderr, "%s\n", qPrintable(debugLog().right(6000)));
}

// A phrase that would run for a minute: Esc stops it at once. Nothing more
// arrives, the marked caret position is not gone back to, and the keyboard
// is the user's again.
TEST_F(ExpansionOnDesktop, EscStopsALongMacroPhrase)
{
    ASSERT_TRUE(writePhrases([](PhraseFile* f) {
        auto* p = static_cast<Phrase*>(f->Add(NodeType::Phrase, "Long", QString(), true));
        p->SetData("{#pasteoptions -method kbk}{#cursor}{#loop A{#sleep 200} -count 50}Z", {}, {}, nullptr, nullptr, {},
                   {}, {});
        p->SetHotkey(0x400 | 0x800 | 'L'); // Ctrl+Alt+L
    }));
    ASSERT_TRUE(startProgram()) << qPrintable(debugLog());
    ASSERT_TRUE(startTarget());

    x.key({"ctrl+alt+l"});
    ASSERT_TRUE(testsupport::waitFor([&] { return readFile(out) == "AA"; }, 20000))
        << qPrintable(readFile(out) + "\n" + debugLog().right(4000));
    x.key({"Escape"});
    ASSERT_TRUE(testsupport::waitFor([&] { return debugLog().contains("Paste finished in"); }, 20000));
    const QString stopped = readFile(out);
    EXPECT_TRUE(stopped == "AA" || stopped == "AAA") << qPrintable(stopped);
    type("ok");
    // Typed right after the stopped text: the insertion, which has ended,
    // moved the caret nowhere.
    EXPECT_TRUE(testsupport::waitFor([&] { return readFile(out) == stopped + "ok"; })) << qPrintable(readFile(out));
    if (HasFailure())
        fprintf(stderr, "%s\n", qPrintable(debugLog().right(6000)));
}

// A macro's pieces arrive when its sleeps say, no later: the command after
// a piece of text waits only until the keys of that piece have reached the
// target, and a phrase that begins with a command waits for nothing. Times
// are taken from the moment the typed autotext left the field (the last look
// that still showed it), each piece when the field first shows it.
TEST_F(ExpansionOnDesktop, MacroPiecesArriveWhenTheirSleepsSay)
{
    struct Piece {
        QString shown; // what the field holds after the typed text by then
        int ms;        // from the start
    };
    struct Row {
        const char* autotext;
        const char* macro;
        PasteMethod method; // 0 clipboard, 1 typing
        std::vector<Piece> pieces;
    };
    const std::vector<Row> rows = {
        {"zqa", "A{#sleep 300}B", 1, {{"A", 0}, {"AB ", 300}}},
        {"zqb", "{#sleep 300}A", 1, {{"A ", 300}}},
        {"zqc", "A{#sleep 200}B{#TAB}C", 0, {{"A", 0}, {"AB", 200}, {"AB\tC ", 200}}},
    };
    ASSERT_TRUE(writePhrases([&](PhraseFile* f) {
        for (const Row& r : rows) {
            auto* p = static_cast<Phrase*>(f->Add(NodeType::Phrase, r.autotext, QString(), true));
            p->SetData(r.macro, {}, {}, nullptr, nullptr, {}, {}, {});
            p->SetAutotext(r.autotext);
            p->SetPasteType(r.method);
        }
    }));
    ASSERT_TRUE(startProgram()) << qPrintable(debugLog());
    // The field looked at every 5 ms.
    ASSERT_TRUE(home.write("target.py", testsupport::kTargetWindowScript));
    x.spawn({"python3", home.path("target.py"), out, clip, "5"});
    ASSERT_TRUE(testsupport::waitFor([&] { return readFile(clip) == QStringLiteral("the user's own clipboard"); }));

    int inserted = 0;
    for (const Row& r : rows) {
        const QString before = readFile(out) + QLatin1Char(' ');
        const QString typed = before + QLatin1String(r.autotext) + QLatin1Char(' ');
        const QString last = before + r.pieces.back().shown;
        QElapsedTimer clock;
        clock.start();
        type(QLatin1Char(' ') + QLatin1String(r.autotext) + QLatin1Char(' '));
        qint64 start = clock.elapsed();
        std::vector<qint64> arrived(r.pieces.size(), -1);
        EXPECT_TRUE(testsupport::waitFor([&] {
            const QString now = readFile(out);
            const qint64 at = clock.elapsed();
            if (now.contains(QLatin1String(r.autotext)) && typed.startsWith(now))
                start = at;
            for (size_t i = 0; i < r.pieces.size(); ++i)
                if (arrived[i] < 0 && now.startsWith(before + r.pieces[i].shown))
                    arrived[i] = at;
            return now == last;
        }, 20000)) << r.macro << ": " << qPrintable(readFile(out));
        for (size_t i = 0; i < r.pieces.size(); ++i)
            EXPECT_NEAR(arrived[i] - start, r.pieces[i].ms, 150)
                << r.macro << ": " << qPrintable(r.pieces[i].shown);
        // Typed keys count again once the insertion has ended.
        ++inserted;
        ASSERT_TRUE(testsupport::waitFor([&] { return debugLog().count("Paste finished in") >= inserted; }));
    }
    if (HasFailure())
        fprintf(stderr, "%s\n", qPrintable(debugLog().right(6000)));
}

// Ctrl and the right mouse button, set as a phrase's hotkey, insert it.
TEST_F(ExpansionOnDesktop, MouseButtonHotkeyInsertsItsPhrase)
{
    ASSERT_TRUE(writePhrases([](PhraseFile* f) {
        auto* p = static_cast<Phrase*>(f->Add(NodeType::Phrase, "Click", QString(), true));
        p->SetData("by a click", {}, {}, nullptr, nullptr, {}, {}, {});
        p->SetHotkey(0x400 | 2); // Ctrl+Right Mouse Button
    }));
    ASSERT_TRUE(startProgram()) << qPrintable(debugLog());
    // In debug mode the hook's own diagnostics reach the log: the button
    // word it was told about, too.
    EXPECT_TRUE(testsupport::waitFor([&] {
        return debugLog().contains("Hook ping OK") && debugLog().contains("Block shortcut: 1026");
    }));
    ASSERT_TRUE(startTarget());
    type("Sent ");
    ASSERT_TRUE(testsupport::waitFor([&] { return readFile(out) == "Sent "; }));
    // A click alone is no hotkey (on the target, as the user's would be).
    x.run({"xdotool", "search", "--name", "kestrova-target", "mousemove", "--window", "%1", "30", "30"});
    x.run({"xdotool", "click", "3"});
    x.run({"xdotool", "keydown", "ctrl", "click", "3", "keyup", "ctrl"});
    EXPECT_TRUE(testsupport::waitFor([&] { return readFile(out) == "Sent by a click"; }))
        << qPrintable(readFile(out) + "\n" + debugLog().right(4000));
    // The plain click, handled before, inserted nothing.
    ASSERT_TRUE(testsupport::waitFor([&] { return debugLog().contains("Paste finished in"); }));
    EXPECT_EQ(debugLog().count("Paste finished in"), 1);
    EXPECT_EQ(readFile(out), "Sent by a click");
}

// An AutoHotkey script imported with the program's own command line: each
// hotstring's trigger rule holds where the user types.
TEST_F(ExpansionOnDesktop, ImportedHotstringsKeepTheirTriggerRules)
{
    ASSERT_TRUE(writePhrases([](PhraseFile*) {}));
    ASSERT_TRUE(startProgram()) << qPrintable(debugLog());
    ASSERT_TRUE(home.write("mine.ahk", "::btw::by the way\n:*:eml::anna@example.org\n:?:ing::ING\n"));
    ASSERT_TRUE(importBySecondStart(home.path("mine.ahk"))) << qPrintable(debugLog());
    ASSERT_TRUE(startTarget());

    // "*": expands as its last letter is typed, no ending key.
    type("mail eml");
    EXPECT_TRUE(testsupport::waitFor([&] { return readFile(out) == "mail anna@example.org"; }))
        << qPrintable(readFile(out));
    // Inside a word "*" alone does not fire; the standard rule waits for an
    // ending key ("x" is none).
    type(" xeml btwx btw ");
    EXPECT_TRUE(testsupport::waitFor([&] { return readFile(out) == "mail anna@example.org xeml btwx by the way "; }))
        << qPrintable(readFile(out));
    // "?": fires at the end of another word.
    type("going ");
    EXPECT_TRUE(testsupport::waitFor([&] { return readFile(out).endsWith("by the way goING "); }))
        << qPrintable(readFile(out));
    if (HasFailure())
        fprintf(stderr, "%s\n", qPrintable(debugLog().right(6000)));
}

// Phrases of other programs imported with the command line type what those
// programs typed: a "{#" in a Texter list is no macro of this program, and
// an AutoHotkey character given by its code is that character.
TEST_F(ExpansionOnDesktop, ImportedTextsTypeWhatTheOtherProgramTyped)
{
    ASSERT_TRUE(writePhrases([](PhraseFile*) {}));
    ASSERT_TRUE(startProgram()) << qPrintable(debugLog());
    ASSERT_TRUE(home.write("list.texter", "\nlit\nOrder {#date} as written\n"));
    ASSERT_TRUE(home.write("codes.ahk", "::cf::caf{U+00E9} {ASC 0233}\n"));
    ASSERT_TRUE(importBySecondStart(home.path("list.texter"))) << qPrintable(debugLog());
    ASSERT_TRUE(importBySecondStart(home.path("codes.ahk"), true)) << qPrintable(debugLog());
    ASSERT_TRUE(startTarget());

    type("lit ");
    EXPECT_TRUE(testsupport::waitFor([&] { return readFile(out) == "Order {#date} as written "; }))
        << qPrintable(readFile(out));
    type("cf ");
    EXPECT_TRUE(testsupport::waitFor([&] { return readFile(out) == QStringLiteral("Order {#date} as written caf\u00e9 \u00e9 "); }))
        << qPrintable(readFile(out));
    if (HasFailure())
        fprintf(stderr, "%s\n", qPrintable(debugLog().right(6000)));
}
