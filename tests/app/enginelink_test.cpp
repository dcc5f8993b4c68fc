// The program's insertion of texts: macros are expanded, except in a text
// that came from outside (a wqx:// link), which arrives as it stands.
#include "engine/KeyBd.h"
#include "app/EngineLink.h"
#include "platform/Platform.h"
#include "platform/sim/SimInput.h"
#include "platform/sim/SimWindowSystem.h"
#include "tests/support/EngineFakes.h"

#include <gtest/gtest.h>

TEST(EngineLink, MacrosRunInTheUsersTextsButNotInRestrictedOnes)
{
    testsupport::SimDesktop desk;
    platform::SimInput& sim = desk.sim;
    KeyBd::SetSleeper([](int) {});
    {
        TEngineLink link;
        const QString text = QStringLiteral("a{#calc 2+3 -round 0}{#setphrase -autotext x -content y}b");
        struct Case {
            bool restricted;
            QString typed;
        } cases[] = {
            {false, QStringLiteral("a5b")},
            {true, text},
            {false, QStringLiteral("a5b")}, // the program's driver is back afterwards
        };
        for (const Case& c : cases) {
            sim.events.clear();
            link.InsertText(text, c.restricted);
            EXPECT_EQ(sim.typedText(), c.typed) << c.restricted;
        }
    }
    KeyBd::SetSleeper({});
}
