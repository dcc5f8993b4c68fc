#pragma once
// Which controls of the execution-options block (autotext or regular
// expression, delimiter combos, confirmation preset, the three check boxes,
// application and timing rows) are visible and enabled, from the node's and
// its folder's switches. Pure: the variable and special-file pages apply the
// result to their widgets.
#include <QString>

struct ExecOptionsInput {
    bool canChange = true;      // the node may be changed
    bool autotextActive = true; // autotexts of the folder (or special file) are on
    bool hotkeysActive = true;  // hotkeys of the folder (or special file) are on
    bool details = false;       // delimiter combos instead of the preset combo
    bool regExMode = false;     // the node uses a regular expression
    bool regExAllowed = false;  // the page may show the regular-expression field
    bool showTiming = false;    // the page offers the timing row
    int postfixMode = 2;        // 0 None ... 11 Refine
    bool refineBlocksRemChar = true;
    // The page edits the node's own autotext. A folder's page shows only
    // the settings its phrases take over: no autotext field, the rest as
    // if one were shown.
    bool autotextField = true;
};

struct ExecOptionsState {
    bool appsEnabled = false;
    bool hotkeyVisible = false, hotkeyEnabled = false;
    bool autotextVisible = false, regExVisible = false, autotextEnabled = false;
    bool delimVisible = false, delimEnabled = false; // prefix and postfix combos
    bool caseVisible = false, caseEnabled = false;
    bool remCharVisible = false, remCharEnabled = false;
    bool autoPasteVisible = false, autoPasteEnabled = false;
    bool presetVisible = false, presetEnabled = false;
    bool timingVisible = false, timingEnabled = false;
    bool operator==(const ExecOptionsState&) const = default;
};

ExecOptionsState ComputeExecOptions(const ExecOptionsInput& in);

// The application row's label: the text number and, for 720/721, the list of
// display names it is filled with.
struct AppLabel {
    int textId = 719;
    QString names;
};
// AllowedNames / DeclinedNames: display names already joined; empty when the
// list is empty. OnlyTitles: the restriction names window titles only.
AppLabel ComputeAppLabel(bool appsEnabled, bool onlyTitles, const QString& allowedNames,
                         const QString& declinedNames);
