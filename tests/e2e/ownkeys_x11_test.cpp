// The keys the program types pass its own hotkeys: a phrase whose text needs
// the combination another phrase (or a program hotkey) sits on arrives
// whole in the other program, and that hotkey does not fire. The user's own
// combination still does afterwards.
#include "store/FileNode.h"
#include "store/Phrase.h"
#include "tests/e2e/ProgramOnDesktop.h"

namespace {

struct OwnKeysCase {
    const char* name;
    const char* layout;
    quint16 phraseHotkey;   // the hotkey of another phrase, 0 for none
    quint16 programHotkey;  // the program's "switch on/off" hotkey, 0 for none
    const char* text;       // the phrase's text
    const char* typed;      // what arrives of it
    const char* userKeys;   // the user's own press of that hotkey afterwards; empty: none
};

void PrintTo(const OwnKeysCase& c, std::ostream* os) { *os << c.name; }

constexpr quint16 kShift = 0x200, kAlt = 0x800;

const OwnKeysCase kCases[] = {
    {"ShiftLetterOfAPhrase", "us", kShift | 'A', 0, "Kind regards, Anna Newcomer", "Kind regards, Anna Newcomer",
     "shift+a"},
    // Keys sent apart, each burst past the grabs on its own.
    {"ShiftLetterInBursts", "us", kShift | 'A', 0, "A{#sleep 10}A{#sleep 10}A", "AAA", "shift+a"},
    {"ShiftDigitOfAPhrase", "us", kShift | '1', 0, "Done! Twice!", "Done! Twice!", "shift+1"},
    // The right Alt key (AltGr) is Alt to the program.
    {"AltGrLetterOfAPhraseOnAGermanLayout", "de", kAlt | 'Q', 0, "anna@example.org", "anna@example.org", ""},
    {"ShiftLetterOfTheProgram", "us", 0, kShift | 'B', "Bob and Betty", "Bob and Betty", "shift+b"},
};

class OwnKeys : public ProgramOnDesktop, public ::testing::WithParamInterface<OwnKeysCase> {};

} // namespace

TEST_P(OwnKeys, TypedTextArrivesWholeAndFiresNoHotkey)
{
    const OwnKeysCase& c = GetParam();
    ASSERT_EQ(x.run({"setxkbmap", "-layout", c.layout}), 0);
    ASSERT_TRUE(writePhrases([&](PhraseFile* f) {
        auto* typed = static_cast<Phrase*>(f->Add(NodeType::Phrase, "Typed", QString(), true));
        typed->SetData(c.text, {}, {}, nullptr, nullptr, {}, {}, {});
        typed->SetHotkey(0x400 | 0x800 | 'K'); // Ctrl+Alt+K
        if (c.phraseHotkey) {
            auto* other = static_cast<Phrase*>(f->Add(NodeType::Phrase, "Other", QString(), true));
            other->SetData("[other]", {}, {}, nullptr, nullptr, {}, {}, {});
            other->SetHotkey(c.phraseHotkey);
        }
    }));
    QDir().mkpath(home.path("config/Kestrova"));
    if (c.programHotkey) {
        ASSERT_TRUE(home.write("config/Kestrova/config.xml",
                               QStringLiteral("[Hotkeys]\nEnDisHotkey=%1\n").arg(c.programHotkey).toUtf8()));
    }
    ASSERT_TRUE(startProgram()) << qPrintable(debugLog());
    ASSERT_TRUE(startTarget());
    ASSERT_TRUE(testsupport::waitFor([&] { return debugLog().contains("Key grabs: "); }));

    x.key({"ctrl+alt+k"});
    ASSERT_TRUE(testsupport::waitFor([&] { return debugLog().contains("Paste finished in"); }, 20000));
    EXPECT_TRUE(testsupport::waitFor([&] { return readFile(out) == c.typed; })) << qPrintable(readFile(out));
    EXPECT_EQ(debugLog().count("Hotkey catched"), 1) << "only the user's Ctrl+Alt+K fired";

    if (*c.userKeys) {
        x.key({c.userKeys});
        EXPECT_TRUE(testsupport::waitFor([&] { return debugLog().count("Hotkey catched") == 2; }))
            << "the user's own " << c.userKeys << " fires its hotkey";
        if (c.phraseHotkey) {
            EXPECT_TRUE(testsupport::waitFor([&] { return readFile(out) == QString(c.typed) + "[other]"; }))
                << qPrintable(readFile(out));
        }
    }
    if (HasFailure())
        fprintf(stderr, "%s\n", qPrintable(debugLog().right(6000)));
}

INSTANTIATE_TEST_SUITE_P(Cases, OwnKeys, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<OwnKeysCase>& i) { return std::string(i.param.name); });
