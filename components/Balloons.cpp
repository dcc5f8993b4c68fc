/*
 * Keeps at most one balloon open at a time: either a wizard bubble with steps or a help bubble.
 * gCurrent tracks it, and because it is a QPointer it reads null once the form is destroyed. gBusy
 * blocks opening or closing while either is already under way. Each launcher first closes the
 * current balloon, then creates, translates and fills the new form, places it, and shows it. When
 * a balloon is closed, the state of its checkbox is written back to the optional-dialog flags.
 */
#include "components/WidgetTranslator.h"
#include "components/Balloons.h"

#include "components/BubbleForms.h"
#include "components/StandardDialogs.h"
#include "foundation/Translator.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QScreen>

namespace {

QPointer<BalloonForm> gCurrent;
// Set only by BusyGuard, so the flag is restored when the guard goes out of scope, on every return
// path.
bool gBusy = false;

struct BusyGuard {
    BusyGuard() { gBusy = true; }
    ~BusyGuard() { gBusy = false; }
};

void Place(BalloonForm* f, const QRect& anchor, BalloonAnchorKind kind, const BalloonPlacement* forced)
{
    const QRect work = BalloonWorkArea()(anchor.topLeft());
    f->UpdateUI(); // the size as laid out at creation, for the edge tests
    // The position is chosen from the size produced by the first layout. A forced placement
    // replaces the choice, but the size measurement still runs first.
    BalloonPlacement pos = ChooseBalloonPosition(anchor.topLeft(), anchor.width(), f->size(), work, kind);
    if (forced)
        pos = *forced;
    f->SetBalloonPosition(pos);
    // Laying out again after setting the position lets the content move for the tail's side, and
    // the new size is what the origin is computed from.
    f->UpdateUI();
    f->move(BalloonOrigin(pos, anchor, f->size(), f->BalloonIndent(), kind));
}

bool LaunchWizard(const QRect& anchor, BalloonAnchorKind kind, QWidget* focusCtrl, const QString& text,
                  const BalloonPlacement* forced, int step, int maxStep, WizardStepProc onStep)
{
    // CloseBubble refuses while busy, so a launch attempted during another launch or close returns
    // false and nothing is shown.
    if (!OptionalDialogFlags().Get(odPhraseWiz) || !CloseBubble() || gBusy)
        return false;
    BusyGuard busy;
    auto* f = new BubbleWizForm;
    // With delete-on-close turned off, closing the window does not free it; it is freed through
    // CloseBubble's deleteLater.
    f->setAttribute(Qt::WA_DeleteOnClose, false);
    gCurrent = f;
    TranslateWidgets(AppTranslator(), f);
    f->MsgLbl()->setText(text);
    Place(f, anchor, kind, forced);
    f->WizardCtrl = focusCtrl;
    f->SetMaxStep(maxStep);
    f->SetStep(step); // no handler yet: the first step is not reported
    f->OnStepChange = std::move(onStep);
    f->show();
    f->raise();
    f->activateWindow();
    return true;
}

} // namespace

// A reference to a static std::function is returned, so callers can assign their own work-area
// lookup in place of the screen-based one.
std::function<QRect(QPoint)>& BalloonWorkArea()
{
    static std::function<QRect(QPoint)> area = [](QPoint p) {
        QScreen* s = QGuiApplication::screenAt(p);
        if (!s)
            s = QGuiApplication::primaryScreen();
        // If there is no screen at the point and no primary screen, a fixed 1024×768 area is used.
        return s ? s->availableGeometry() : QRect(0, 0, 1024, 768);
    };
    return area;
}

BalloonForm* CurrentBubble()
{
    return gCurrent.data();
}

bool CloseBubble()
{
    if (gBusy)
        return false;
    BusyGuard busy;
    BalloonForm* f = gCurrent.data();
    if (!f)
        return true;
    if (auto* help = qobject_cast<BubbleHelpDialog*>(f)) {
        // A dialog index below zero means the help balloon is not tied to any flag. Otherwise the
        // flag is turned off only when the checkbox is visible and ticked.
        if (help->DialogIndex >= 0)
            OptionalDialogFlags().Set(help->DialogIndex, !(!help->CheckBox()->isHidden() && help->CheckBox()->isChecked()));
    } else if (auto* wiz = qobject_cast<BubbleWizForm*>(f)) {
        OptionalDialogFlags().Set(odPhraseWiz, !wiz->CheckBox()->isChecked());
        // The callbacks are cleared before the form is hidden, so closing cannot trigger a step or
        // close handler through these members.
        wiz->OnStepChange = nullptr;
        wiz->OnManualClose = nullptr;
    }
    // Hidden now, freed once the event loop is back: the closing balloon
    // may be the one whose button handler is running.
    gCurrent.clear();
    f->hide();
    f->deleteLater();
    return true;
}

bool ShowWizardBubble(QWidget* anchor, QWidget* focusCtrl, const QString& text, int step, int maxStep,
                      WizardStepProc onStep)
{
    if (!anchor)
        return false;
    // The anchor widget's own rectangle is mapped to global screen coordinates; a checkbox anchor
    // gets its own left offset when placed.
    const QRect r(anchor->mapToGlobal(QPoint(0, 0)), anchor->size());
    const auto kind = qobject_cast<QCheckBox*>(anchor) ? BalloonAnchorKind::WizardCheckBox
                                                       : BalloonAnchorKind::WizardControl;
    return LaunchWizard(r, kind, focusCtrl, text, nullptr, step, maxStep, std::move(onStep));
}

bool ShowWizardBubbleAt(const QRect& anchor, QWidget* focusCtrl, const QString& text, BalloonPlacement pos,
                        bool forcePos, int step, int maxStep, WizardStepProc onStep)
{
    return LaunchWizard(anchor, BalloonAnchorKind::WizardRect, focusCtrl, text, forcePos ? &pos : nullptr, step,
                        maxStep, std::move(onStep));
}

bool ShowHelpBubble(const QRect& anchor, const QString& text, bool showCheck, int dialogIndex)
{
    // A help balloon whose flag is turned off is refused before the current balloon is closed, so
    // an open balloon stays on screen.
    if (dialogIndex >= 0 && !OptionalDialogFlags().Get(dialogIndex))
        return false;
    if (!CloseBubble() || gBusy)
        return false;
    BusyGuard busy;
    auto* f = new BubbleHelpDialog;
    gCurrent = f;
    TranslateWidgets(AppTranslator(), f);
    f->MsgLbl()->setText(text);
    f->CheckBox()->setHidden(!showCheck);
    f->DialogIndex = dialogIndex;
    Place(f, anchor, BalloonAnchorKind::Help, nullptr);
    f->show();
    f->raise();
    f->activateWindow();
    return true;
}
