#pragma once
// The balloon launchers. At most one wizard or help balloon exists; each
// launch closes the one before (storing its box). A balloon being closed
// is hidden at once and deleted only after its own handlers have returned,
// so a step handler may open the next balloon from inside a click.
#include "components/BalloonForm.h"

#include <functional>

class BubbleWizForm;
using WizardStepProc = std::function<void(BubbleWizForm* sender, int step)>;

// The current balloon (wizard or help), or nullptr.
BalloonForm* CurrentBubble();

bool ShowWizardBubble(QWidget* anchor, QWidget* focusCtrl, const QString& text, int step, int maxStep,
                      WizardStepProc onStep);
bool ShowWizardBubbleAt(const QRect& anchor, QWidget* focusCtrl, const QString& text, BalloonPlacement pos,
                        bool forcePos, int step, int maxStep, WizardStepProc onStep);
bool ShowHelpBubble(const QRect& anchor, const QString& text, bool showCheck, int dialogIndex);
// False while another balloon operation runs; else closes the current balloon.
bool CloseBubble();

// The work area used for placement (the screen's available area); tests replace it.
std::function<QRect(QPoint)>& BalloonWorkArea();
