// The keys the program types pass its own hotkeys: a phrase whose text needs
// the combination another phrase (or a program hotkey) sits on arrives
// whole in the other program, and that hotkey does not fire. The user's own
// combination still does afterwards.
#include "store/FileNode.h"
#include "store/Phrase.h"
#include "tests/e2e/ProgramOnDesktop.h"

#include <X11/XKBlib.h>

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
    // The program types "@" with AltGr, which is no Alt: Alt+Q does not fire.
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

namespace {

struct LayoutRun {
    const char* name;
    const char* start;     // the layout the program starts under
    // The changes one after the other, blank-separated: a layout set
    // ("de"), or a group of the layouts switched to ("#1").
    const char* changes;
};

void PrintTo(const LayoutRun& r, std::ostream* os) { *os << r.name; }

const LayoutRun kLayoutRuns[] = {
    {"UsThenDeUsDe", "us", "de us de"},
    {"DeThenUs", "de", "us"},
    // Two layouts in one map, as desktops switch them.
    {"GroupsOfUsDe", "us,de", "#1 #0"},
};

class LayoutChanges : public ProgramOnDesktop, public ::testing::WithParamInterface<LayoutRun> {};

} // namespace

// Whatever the program keeps of the keyboard map follows each change of the
// layout, not only the first: a phrase whose "@", ";", "y" and "z" sit on
// other levels and keys in each layout arrives whole after every change.
TEST_P(LayoutChanges, TypedPhraseArrivesWholeAfterEveryChange)
{
    const LayoutRun& r = GetParam();
    ASSERT_EQ(x.run({"setxkbmap", "-layout", r.start}), 0);
    ASSERT_TRUE(writePhrases([&](PhraseFile* f) {
        auto* p = static_cast<Phrase*>(f->Add(NodeType::Phrase, "Mail", QString(), true));
        p->SetData("anna@example.org;yz", {}, {}, nullptr, nullptr, {}, {}, {});
        p->SetHotkey(0x400 | 0x800 | 'K'); // Ctrl+Alt+K
    }));
    ASSERT_TRUE(startProgram()) << qPrintable(debugLog());
    ASSERT_TRUE(startTarget());
    QString expected;
    const auto fire = [&](const QString& layout) {
        expected += QStringLiteral("anna@example.org;yz");
        const int before = int(debugLog().count("Paste finished in"));
        x.key({"ctrl+alt+k"});
        EXPECT_TRUE(testsupport::waitFor([&] { return debugLog().count("Paste finished in") > before; }, 20000))
            << qPrintable(layout);
        EXPECT_TRUE(testsupport::waitFor([&] { return readFile(out) == expected; }))
            << qPrintable(layout) << ": " << qPrintable(readFile(out));
    };
    fire(r.start);
    Display* dpy = XOpenDisplay(x.display().toLatin1().constData());
    ASSERT_NE(dpy, nullptr);
    for (const QString& change : QString(r.changes).split(' ')) {
        if (change.startsWith('#')) {
            XkbLockGroup(dpy, XkbUseCoreKbd, change.mid(1).toUInt());
            XSync(dpy, False);
        } else {
            ASSERT_EQ(x.run({"setxkbmap", "-layout", change}), 0);
        }
        fire(change);
        if (HasFailure())
            break;
    }
    XCloseDisplay(dpy);
    if (HasFailure())
        fprintf(stderr, "%s\n", qPrintable(debugLog().right(6000)));
}

INSTANTIATE_TEST_SUITE_P(Runs, LayoutChanges, ::testing::ValuesIn(kLayoutRuns),
                         [](const ::testing::TestParamInfo<LayoutRun>& i) { return std::string(i.param.name); });

namespace {
using AltGrOnDesktop = ProgramOnDesktop;
} // namespace

// AltGr is no modifier of a hotkey: on a German layout AltGr+Q types "@" and
// fires no phrase on Alt+Q, AltGr+E types "€" and fires none on Ctrl+Alt+E,
// while Alt+Q still does. An autotext typed with AltGr is recognised, and its
// phrase, which comes while AltGr is still held, arrives as written.
TEST_F(AltGrOnDesktop, AltGrTypesItsCharactersAndFiresNoAltWord)
{
    ASSERT_EQ(x.run({"setxkbmap", "-layout", "de"}), 0);
    ASSERT_TRUE(writePhrases([&](PhraseFile* f) {
        auto* altQ = static_cast<Phrase*>(f->Add(NodeType::Phrase, "AltQ", QString(), true));
        altQ->SetData("[alt-q]", {}, {}, nullptr, nullptr, {}, {}, {});
        altQ->SetHotkey(0x800 | 'Q');
        auto* ctrlAltE = static_cast<Phrase*>(f->Add(NodeType::Phrase, "CtrlAltE", QString(), true));
        ctrlAltE->SetData("[ctrl-alt-e]", {}, {}, nullptr, nullptr, {}, {}, {});
        ctrlAltE->SetHotkey(0x400 | 0x800 | 'E');
        auto* at = static_cast<Phrase*>(f->Add(NodeType::Phrase, "At", QString(), true));
        at->SetData("Kind regards", {}, {}, nullptr, nullptr, {}, {}, {});
        at->SetAutotext("@@");
        at->SetRightAutoCharsMode(AutotextCharsMode(1)); // on its last character
    }));
    ASSERT_TRUE(startProgram()) << qPrintable(debugLog());
    ASSERT_TRUE(startTarget());
    ASSERT_TRUE(testsupport::waitFor([&] { return debugLog().contains("Key grabs: "); }));

    // Alt+Q last: what AltGr fired would come before its phrase.
    x.key({"ISO_Level3_Shift+q", "ISO_Level3_Shift+e", "alt+q"});
    EXPECT_TRUE(testsupport::waitFor([&] { return readFile(out) == QStringLiteral("@€[alt-q]"); }))
        << qPrintable(readFile(out));
    EXPECT_EQ(debugLog().count("Hotkey catched"), 1) << "only Alt+Q fired";

    x.key({"space"});
    ASSERT_EQ(x.run({"xdotool", "keydown", "ISO_Level3_Shift"}), 0);
    x.key({"q", "q"});
    EXPECT_TRUE(testsupport::waitFor([&] { return readFile(out) == QStringLiteral("@€[alt-q] Kind regards"); }))
        << qPrintable(readFile(out));
    ASSERT_EQ(x.run({"xdotool", "keyup", "ISO_Level3_Shift"}), 0);
    if (HasFailure())
        fprintf(stderr, "%s\n", qPrintable(debugLog().right(6000)));
}
