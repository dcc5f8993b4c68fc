/*
 * Derives every visible and enabled flag of the execution-options block from one ExecOptionsInput,
 * and picks the text number of the application row's label. Both functions read only their
 * arguments.
 */
#include "mainwindow/pages/ExecOptions.h"

ExecOptionsState ComputeExecOptions(const ExecOptionsInput& in)
{
    ExecOptionsState s;
    // Enabled flags follow canChange and the folder's switches. Visible flags follow details,
    // regExMode and the switches.
    const bool A = in.autotextActive, H = in.hotkeysActive, D = in.details, R = in.regExMode;
    const bool on = in.canChange;
    s.appsEnabled = on && (A || H);
    s.hotkeyVisible = !R && (H || D);
    s.hotkeyEnabled = on && H;
    s.autotextVisible = !R && (A || D);
    s.regExVisible = R && (A || D) && in.regExAllowed;
    s.autotextEnabled = on && A;
    const bool fieldShown = s.autotextVisible || s.regExVisible;
    s.delimVisible = D && !R && fieldShown;
    s.delimEnabled = on && A;
    s.caseVisible = s.remCharVisible = s.delimVisible;
    s.caseEnabled = s.delimEnabled;
    // The remove-character box needs a postfix mode other than 0, and also other than 11 when
    // refineBlocksRemChar is set.
    s.remCharEnabled = on && A && in.postfixMode != 0 && !(in.refineBlocksRemChar && in.postfixMode == 11);
    s.autoPasteVisible = D && fieldShown;
    s.autoPasteEnabled = on && A;
    s.presetVisible = !D && s.autotextVisible && !R && A;
    s.presetEnabled = s.delimEnabled;
    s.timingVisible = D && in.showTiming;
    s.timingEnabled = on && A;
    // This is cleared last, so the delimiter, case and paste rows are worked out as if the field
    // were shown.
    if (!in.autotextField) s.autotextVisible = s.regExVisible = false;
    return s;
}

AppLabel ComputeAppLabel(bool appsEnabled, bool onlyTitles, const QString& allowedNames,
                         const QString& declinedNames)
{
    // The checks run in order: switched off, then title only, then both lists. For example, two
    // nonempty lists give 723 with no names.
    if (!appsEnabled) return {719, {}};
    if (onlyTitles) return {740, {}};
    const bool allowed = !allowedNames.isEmpty(), declined = !declinedNames.isEmpty();
    if (allowed && declined) return {723, {}};
    if (allowed) return {720, allowedNames};
    if (declined) return {721, declinedNames};
    return {719, {}};
}
