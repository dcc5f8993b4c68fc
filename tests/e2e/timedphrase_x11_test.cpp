// Phrases whose autotext is timed, in another program: "after 750 ms execute"
// goes in once the time has passed unless the user types on; "after 750 ms
// skip" goes in only when the user goes on typing, and what was typed
// meanwhile stays after it.
#include "store/FileNode.h"
#include "store/Phrase.h"
#include "tests/e2e/ProgramOnDesktop.h"

namespace {
using TimedPhrase = ProgramOnDesktop;
} // namespace

TEST_F(TimedPhrase, TimedAutotextsWaitForTheTimeOrTheUser)
{
    ASSERT_TRUE(writePhrases([](PhraseFile* f) {
        auto* run = static_cast<Phrase*>(f->Add(NodeType::Phrase, "Later", QString(), true));
        run->SetData("Timed text", {}, {}, nullptr, nullptr, {}, {}, {});
        run->SetAutotext("tmd");
        run->SetTimingEnabled(true);
        run->SetTimingType(0);
        auto* ask = static_cast<Phrase*>(f->Add(NodeType::Phrase, "Confirmed", QString(), true));
        ask->SetData("Confirmed", {}, {}, nullptr, nullptr, {}, {}, {});
        ask->SetAutotext("cnf");
        ask->SetTimingEnabled(true);
        ask->SetTimingType(1);
    }));
    ASSERT_TRUE(startProgram()) << qPrintable(debugLog());
    ASSERT_TRUE(startTarget());
    auto logCount = [&](const char* line) { return debugLog().count(QLatin1String(line)); };

    type("a tmd ");
    EXPECT_TRUE(testsupport::waitFor([&] { return readFile(out) == "a Timed text "; })) << qPrintable(readFile(out));
    EXPECT_EQ(logCount("Timed phrase waits 750 ms"), 1);

    // Typing on within the time keeps the autotext as typed.
    type("tmd x");
    ASSERT_TRUE(testsupport::waitFor([&] { return logCount("Timed phrase skipped: the user acted") == 1; }));
    // The program hears the keys before the other program has written them.
    EXPECT_TRUE(testsupport::waitFor([&] { return readFile(out) == "a Timed text tmd x"; })) << qPrintable(readFile(out));

    // Skipped when the time passes; typing on within it puts the phrase in.
    type(" cnf ");
    ASSERT_TRUE(testsupport::waitFor([&] { return logCount("Timed phrase skipped: interval passed") == 1; }));
    EXPECT_TRUE(testsupport::waitFor([&] { return readFile(out) == "a Timed text tmd x cnf "; })) << qPrintable(readFile(out));
    type("cnf z");
    EXPECT_TRUE(testsupport::waitFor([&] { return readFile(out) == "a Timed text tmd x cnf Confirmed z"; }))
        << qPrintable(readFile(out));
    if (HasFailure())
        fprintf(stderr, "%s\n", qPrintable(debugLog().right(6000)));
}
