/*
 * Checks that key command strings parse into SimRec records, and that sending them or typing text
 * produces the expected key, character and button events on a simulated input. The fixture
 * installs a SimInput as the platform's input for each test and clears the per-character callback
 * before and after it. Its sent() helper parses one command, sends it and returns only the events
 * that command recorded. The stop-flag test depends on call order: the flag persists across typing
 * calls until it is reset by hand.
 */
#include "engine/Keyboard.h"
#include "engine/KeyCommand.h"
#include "platform/Platform.h"
#include "platform/sim/SimInput.h"

#include <gtest/gtest.h>

namespace {

using Ev = platform::SimInput::Event;
// Expected key and char events default to this marker so they match the engine's own marked
// events; typing called with extra info 0 is compared with 0 instead.
constexpr quint32 M = Keyboard::ExtraInfoMarker;

Ev key(quint8 vk, bool down, quint32 extra = M)
{
    Ev e{};
    e.kind = Ev::Key;
    e.vk = vk;
    e.down = down;
    e.extraInfo = extra;
    return e;
}
Ev chr(const QString& s, quint32 extra = M)
{
    Ev e{};
    e.kind = Ev::Char;
    e.text = s;
    e.extraInfo = extra;
    return e;
}
// The value-initialised event leaves extraInfo zero, so expected button events carry no marker.
Ev button(quint8 b, bool down)
{
    Ev e{};
    e.kind = Ev::Button;
    e.vk = b;
    e.down = down;
    return e;
}

struct SimInputTest : ::testing::Test {
    platform::SimInput sim;
    void SetUp() override
    {
        // Clearing the callback here keeps a callback set by an earlier test from firing during
        // this one.
        platform::setSimulatedInput(&sim);
        Keyboard::SetCharCallback({});
    }
    void TearDown() override
    {
        platform::setSimulatedInput(nullptr);
        Keyboard::SetCharCallback({});
    }
    QList<Ev> sent(const QString& command)
    {
        // Earlier events are dropped so each call returns just this command's sequence.
        sim.events.clear();
        SimRec rec;
        ParseKeyCommand(command, rec);
        SendSimRecs(&rec);
        return sim.events;
    }
};

TEST(KeyCommand, ParsesNamesOptionsAndNesting)
{
    struct Case {
        const char* text;
        quint16 scan;
        bool mouse;
        const char* chars;
        int count;
    } cases[] = {
        {"ENTER -count 3", 28, false, "", 3},
        {"ctrl -chars v", 29, false, "v", 1},
        {"NUMPAD5", 76, false, "", 1},
        {"TAB -count x", 15, false, "", 1},
        {"RightMouseButton -count 2", 2, true, "", 2},
        {"SHIFT {#TAB -count 2}", 54, false, "{#TAB -count 2}", 1},
        {"NONE hello  world", 0, false, "hello  world", 1},
        {"BREAK", 0, false, "", 1},
    };
    // A non-numeric count such as "x" falls back to 1, and text after NONE is kept verbatim,
    // double space and nested braces included, as Chars with scan 0.
    for (const auto& c : cases) {
        SimRec rec;
        ParseKeyCommand(QString::fromLatin1(c.text), rec);
        EXPECT_EQ(rec.KeyScan, c.scan) << c.text;
        EXPECT_EQ(rec.IsMouse, c.mouse) << c.text;
        EXPECT_EQ(rec.Chars, QString::fromLatin1(c.chars)) << c.text;
        EXPECT_EQ(rec.Count, c.count) << c.text;
    }
    SimRec pad;
    ParseKeyCommand(QStringLiteral("NUMPAD5"), pad);
    // The virtual key is 101 while the scan code is 76, so the two fields are checked separately.
    EXPECT_EQ(pad.vKey, 101);
}

TEST_F(SimInputTest, KeyCommandsSendRealKeyEvents)
{
    EXPECT_EQ(sent(QStringLiteral("ENTER -count 3")),
              (QList<Ev>{key(13, true), key(13, false), key(13, true), key(13, false), key(13, true), key(13, false)}));
    // The modifier goes down first, the -chars keys are pressed inside it, and it is released
    // last.
    EXPECT_EQ(sent(QStringLiteral("CTRL -chars v")),
              (QList<Ev>{key(17, true), key('V', true), key('V', false), key(17, false)}));
    EXPECT_EQ(sent(QStringLiteral("NONE ab")), (QList<Ev>{key('A', true), key('A', false), key('B', true), key('B', false)}));
    EXPECT_EQ(sent(QStringLiteral("LEFTMOUSEBUTTON -count 2")),
              (QList<Ev>{button(1, true), button(1, false), button(1, true), button(1, false)}));

    // A nested command is the child record: pressed while the outer key is held.
    sim.events.clear();
    SimRec shift;
    ParseKeyCommand(QStringLiteral("SHIFT"), shift);
    shift.Child = std::make_unique<SimRec>();
    ParseKeyCommand(QStringLiteral("TAB"), *shift.Child);
    SendSimRecs(&shift);
    EXPECT_EQ(sim.events, (QList<Ev>{key(16, true), key(9, true), key(9, false), key(16, false)}));
}

TEST_F(SimInputTest, UnicodeTypingLineEndsAndStop)
{
    // The "\r" goes out as an Enter press and release rather than a char, while the surrogate-pair
    // emoji is sent as a single char event.
    Keyboard::SendUnicodeText(QStringLiteral("a\rb\U0001F600"), M);
    EXPECT_EQ(sim.events, (QList<Ev>{chr(QStringLiteral("a")), key(13, true), key(13, false), chr(QStringLiteral("b")),
                                      chr(QStringLiteral("\U0001F600"))}));

    // The stop flag, set from the per-character callback, ends typing
    // before the next character.
    sim.events.clear();
    int calls = 0;
    Keyboard::SetCharCallback([&calls] {
        // Trace: call 1 comes for a and call 2 for b; call 3, for c, sets the flag, so c is never
        // sent.
        if (++calls == 3)
            Keyboard::TypingStopFlag = true;
    });
    Keyboard::TypeUnicodeText(QStringLiteral("abcdef"), 0, false, 0);
    EXPECT_EQ(sim.events, (QList<Ev>{chr(QStringLiteral("a"), 0), chr(QStringLiteral("b"), 0)}));
    // It stays set: the next typing loop of the stopped insertion, and its
    // repeated key commands, send nothing.
    sim.events.clear();
    Keyboard::TypeUnicodeText(QStringLiteral("gh"), 0, false, 0);
    SimRec enter;
    ParseKeyCommand(QStringLiteral("ENTER -count 500"), enter);
    SendSimRecs(&enter);
    EXPECT_TRUE(sim.events.isEmpty());
    // Without this reset, every later typing call and key command would send nothing.
    Keyboard::TypingStopFlag = false; // as the next insertion starts
    Keyboard::SetCharCallback({});
}

TEST_F(SimInputTest, LayoutTypingUsesKeysAndRestoresCapsLock)
{
    // With Caps Lock on, it is toggled off first and back on at the end, and H is typed with 16
    // held.
    sim.capsLock = true;
    Keyboard::TypeLayoutText(QStringLiteral("Hi €"), 0, M, false);
    EXPECT_EQ(sim.events, (QList<Ev>{key(20, true), key(20, false), // Caps Lock off
                                      key(16, true), key('H', true), key(16, false), key('H', false),
                                      key('I', true), key('I', false), key(32, true), key(32, false),
                                      chr(QStringLiteral("€")), // no key gives it
                                      key(20, true), key(20, false)}));
}

TEST_F(SimInputTest, ModifierStateAndRelease)
{
    sim.held = {162, 18};
    // Held keys 162 and 18 give 8|4 = 12.
    EXPECT_EQ(Keyboard::GetModifierState(), 8 | 4);
    quint8 st = 0;
    Keyboard::UpdateModifierState(st, 161, true);
    Keyboard::UpdateModifierState(st, 65, true);
    // Key 65 leaves the state unchanged, so only the 161 press sets bit 2.
    EXPECT_EQ(st, 2);
    // Key-ups go out only for keys in held, in held's order.
    Keyboard::ReleaseModifiersAndFocus(0, 0, true, false, false);
    // Only held keys are released; Alt because it is held.
    EXPECT_EQ(sim.events, (QList<Ev>{key(162, false), key(18, false)}));
}

} // namespace
