#pragma once
// The manual's topics of the macro commands' editor dialogs: the keyword of
// each dialog's Help button (and of F1 in the dialog).
#include <QString>

class QDialog;

namespace macrodialogs {

// The help keyword of the dialog of command index (empty: no dialog).
QString MacroHelpKeyword(int index, int mailMethod = 1, bool mailProgram = false);

// A Help button in the dialog's button row (the first QDialogButtonBox, else
// beside its OK button) and F1, both opening the keyword's topic.
void AddHelpButton(QDialog* dialog, const QString& keyword);

} // namespace macrodialogs
