// The execution-options block as a table: which controls show and which may
// be changed, from the folder's switches, the details view, regular-
// expression mode and the node's write access; and the application label.
#include "mainwindow/pages/ExecOptions.h"

#include <gtest/gtest.h>

namespace {

// A row pairs an input with its expected flags. delimV also stands for the case and
// remove-character boxes, whose visibility is compared against the same column.
struct Row {
    const char* name;
    ExecOptionsInput in;
    // hotkey V/E, autotext V, regex V, autotext E, delim V, remChar E,
    // autoPaste V, preset V, apps E, timing V
    bool hkV, hkE, atV, reV, atE, delimV, remE, apV, presetV, appsE, timingV;
};

// The six booleans map, in order, to canChange, autotextActive, hotkeysActive, details, regExMode
// and regExAllowed. postfixMode defaults to 2 and timing to off; refineBlocksRemChar keeps the
// struct's default.
ExecOptionsInput In(bool can, bool A, bool H, bool D, bool R, bool X, int post = 2, bool timing = false)
{
    ExecOptionsInput i;
    i.canChange = can;
    i.autotextActive = A;
    i.hotkeysActive = H;
    i.details = D;
    i.regExMode = R;
    i.regExAllowed = X;
    i.postfixMode = post;
    i.showTiming = timing;
    return i;
}

// Example, the "read-only node" row: canChange is false, so every enabled flag (hotkey, autotext,
// remove char, apps) is false. Hotkey, autotext and preset stay visible. In regex mode the hotkey
// and autotext are hidden, and the regex field shows only with details on and regExAllowed.
TEST(ExecOptions, Matrix)
{
    const Row rows[] = {
        // name                       can  A      H      D      R      X
        {"plain page, all on", In(true, true, true, false, false, false),
         true, true, true, false, true, false, true, false, true, true, false},
        {"folder switched off", In(true, false, false, false, false, false),
         false, false, false, false, false, false, false, false, false, false, false},
        {"autotexts off, hotkeys on", In(true, false, true, false, false, false),
         true, true, false, false, false, false, false, false, false, true, false},
        {"read-only node", In(false, true, true, false, false, false),
         true, false, true, false, false, false, false, false, true, false, false},
        {"details view", In(true, true, true, true, false, false, 2, true),
         true, true, true, false, true, true, true, true, false, true, true},
        {"details, folder off: shown, not editable", In(true, false, false, true, false, false),
         true, false, true, false, false, true, false, true, false, false, false},
        {"regex mode without regex field", In(true, true, true, false, true, false),
         false, true, false, false, true, false, true, false, false, true, false},
        {"regex mode with regex field", In(true, true, true, true, true, true),
         false, true, false, true, true, false, true, true, false, true, false},
        {"postfix None blocks remove-char", In(true, true, true, true, false, false, 0),
         true, true, true, false, true, true, false, true, false, true, false},
        {"postfix Refine blocks remove-char", In(true, true, true, true, false, false, 11),
         true, true, true, false, true, true, false, true, false, true, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const ExecOptionsState s = ComputeExecOptions(r.in);
        EXPECT_EQ(s.hotkeyVisible, r.hkV);
        EXPECT_EQ(s.hotkeyEnabled, r.hkE);
        EXPECT_EQ(s.autotextVisible, r.atV);
        EXPECT_EQ(s.regExVisible, r.reV);
        EXPECT_EQ(s.autotextEnabled, r.atE);
        EXPECT_EQ(s.delimVisible, r.delimV);
        EXPECT_EQ(s.caseVisible, r.delimV);
        EXPECT_EQ(s.remCharVisible, r.delimV);
        EXPECT_EQ(s.remCharEnabled, r.remE);
        EXPECT_EQ(s.autoPasteVisible, r.apV);
        EXPECT_EQ(s.presetVisible, r.presetV);
        EXPECT_EQ(s.appsEnabled, r.appsE);
        EXPECT_EQ(s.timingVisible, r.timingV);
    }
}

TEST(ExecOptions, RefineKeepsRemoveCharWhereThePageAllowsIt)
{
    // With refineBlocksRemChar cleared, postfix 11 leaves remove-char enabled. Mode 0 still
    // disables it, so that block does not depend on the flag.
    ExecOptionsInput in = In(true, true, true, true, false, false, 11);
    in.refineBlocksRemChar = false;
    EXPECT_TRUE(ComputeExecOptions(in).remCharEnabled);
    in.postfixMode = 0;
    EXPECT_FALSE(ComputeExecOptions(in).remCharEnabled);
}

// The text id is taken from the flags and the two lists. Disabled gives 719 whatever is allowed,
// and onlyTitles gives 740. Both lists filled gives 723, and both empty gives 719. Only allowed
// gives 720, only declined gives 721, and names carries just those two cases' list.
TEST(ExecOptions, AppLabel)
{
    struct {
        bool enabled, onlyTitles;
        const char *allowed, *declined;
        int id;
        const char* names;
    } rows[] = {
        {false, false, "Pad", "", 719, ""},  {true, true, "", "", 740, ""},
        {true, false, "A", "B", 723, ""},    {true, false, "", "", 719, ""},
        {true, false, "A and B", "", 720, "A and B"}, {true, false, "", "C", 721, "C"},
    };
    for (const auto& r : rows) {
        const AppLabel l = ComputeAppLabel(r.enabled, r.onlyTitles, QString::fromUtf8(r.allowed),
                                           QString::fromUtf8(r.declined));
        EXPECT_EQ(l.textId, r.id) << r.allowed << "/" << r.declined;
        EXPECT_EQ(l.names, QString::fromUtf8(r.names));
    }
}

} // namespace
