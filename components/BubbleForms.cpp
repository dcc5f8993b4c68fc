/*
 * The three balloon windows are built on BalloonForm, and each one lays out its children by hand
 * in scaled design pixels through S. Each UpdateUI sizes the window to its content plus TailSpace
 * and calls ApplyShape last. The wizard balloon keeps a step and a maximum step: Back and Next go
 * through SetStep, which refreshes the buttons and then either hides the balloon once it is past
 * the maximum or reports the step to OnStepChange. While it shows, it filters the keys of
 * WizardCtrl, and its FirstShow and IgnoreFocus flags decide whether an activation change hands
 * the keyboard back or dismisses the balloon. The help balloon hides on a click, on Escape or when
 * it loses activation, and the permanent balloon hides only through its close button.
 */
#include "components/BubbleForms.h"
#include "ui_BubbleHelpDialog.h"
#include "ui_BubbleWizForm.h"
#include "ui_PermanentBubbleDialog.h"

#include "components/StandardDialogs.h"

#include <QKeyEvent>
#include <QKeySequence>
#include <QMouseEvent>

namespace {

// Every message label gets the same left margin and width. Its height comes from heightForWidth at
// that width, so wrapped text gets all the lines it needs, and the caller chooses the top.
void LayLabel(BalloonForm* f, QLabel* lbl, int top)
{
    const int w = f->S(260);
    lbl->setGeometry(f->S(14), top, w, lbl->heightForWidth(w));
}

// QRect::bottom() is top + height - 1, so the +1 gives the first free row below the widget. For
// example, a widget at top 10 with height 20 has bottom 29, and this returns 30.
int Bottom(const QWidget* w)
{
    return w->geometry().bottom() + 1;
}

} // namespace

// ---- wizard balloon ----

BubbleWizForm::BubbleWizForm(QWidget* parent) : BalloonForm(parent), ui(std::make_unique<Ui::BubbleWizForm>())
{
    ui->setupUi(this);
    // Each click moves the step by one. A Next click on the last step goes past the maximum, and
    // SetStep then hides the balloon.
    connect(ui->BackBtn, &QPushButton::clicked, this, [this] { SetStep(fStep - 1); });
    connect(ui->NextBtn, &QPushButton::clicked, this, [this] { SetStep(fStep + 1); });
    // The callback runs before the hide, and keyboard focus then returns to the wizard's control
    // if the balloon held it.
    connect(ui->CloseBtn, &QToolButton::clicked, this, [this] {
        if (OnManualClose)
            OnManualClose();
        hideGivingKeysBack();
    });
    // At construction the step and maximum step are both 0, so this hides Back and gives Next the
    // caption it uses when no later step exists.
    UpdateButtons();
}

BubbleWizForm::~BubbleWizForm() = default;
QLabel* BubbleWizForm::MsgLbl() const { return ui->MsgLbl; }
QCheckBox* BubbleWizForm::CheckBox() const { return ui->CheckBox; }
QAbstractButton* BubbleWizForm::BackBtn() const { return ui->BackBtn; }
QAbstractButton* BubbleWizForm::NextBtn() const { return ui->NextBtn; }
QAbstractButton* BubbleWizForm::CloseBtn() const { return ui->CloseBtn; }

// The buttons are refreshed before the range check. Going past the maximum hides the balloon
// without calling OnStepChange: with fMaxStep 3, Next on step 3 stores 4, and the balloon hides.
void BubbleWizForm::SetStep(int value)
{
    fStep = value;
    UpdateButtons();
    if (fStep > fMaxStep) {
        hideGivingKeysBack();
        return;
    }
    if (OnStepChange)
        OnStepChange(this, fStep);
}

void BubbleWizForm::SetMaxStep(int value)
{
    // The current step is not clamped to the new maximum; only the buttons are refreshed.
    fMaxStep = value;
    UpdateButtons();
}

void BubbleWizForm::UpdateButtons()
{
    // Back is hidden on step 0 and below. With fMaxStep 2, steps 0 and 1 get the first Next
    // caption and step 2 gets the second.
    ui->BackBtn->setHidden(fStep <= 0);
    ui->NextBtn->setText(CompCaption(fStep < fMaxStep ? 2802 : 2803));
}

void BubbleWizForm::UpdateUI()
{
    // The parts stack from top to bottom: the message, then the check box S(8) below it, then the
    // button row S(8) below that. The close button sits in the top-right corner of the S(288)-wide
    // window.
    LayLabel(this, ui->MsgLbl, ContentTop(12));
    ui->CloseBtn->setGeometry(S(288) - S(22), ContentTop(4), S(16), S(16));
    ui->CheckBox->setGeometry(S(14), Bottom(ui->MsgLbl) + S(8), S(260), std::max(S(17), ui->CheckBox->sizeHint().height()));
    const int top = Bottom(ui->CheckBox) + S(8), bw = S(75), bh = S(25);
    // Next is right-aligned at S(274), and Back sits to its left with an S(6) gap.
    ui->NextBtn->setGeometry(S(274) - bw, top, bw, bh);
    ui->BackBtn->setGeometry(S(274) - 2 * bw - S(6), top, bw, bh);
    // The height is the button row's bottom plus the tail area plus an S(8) margin. ApplyShape
    // comes after this because the size is final only here.
    setFixedSize(S(288), top + bh + TailSpace() + S(8));
    ApplyShape();
}

void BubbleWizForm::showEvent(QShowEvent* e)
{
    // Every show starts a fresh focus cycle, so the first activation after this show hands the
    // keyboard back to WizardCtrl again.
    FirstShow = true;
    IgnoreFocus = false;
    // The user types on in the wizard's control: the balloon's keys work
    // from there (Escape, Return, Tab into the balloon, the access keys).
    if (fWatched != WizardCtrl) {
        // WizardCtrl may have changed between shows. The filter moves from the old control to the
        // new one, so only one control is ever watched.
        if (fWatched)
            fWatched->removeEventFilter(this);
        fWatched = WizardCtrl;
        if (fWatched)
            fWatched->installEventFilter(this);
    }
    BalloonForm::showEvent(e);
}

void BubbleWizForm::hideEvent(QHideEvent* e)
{
    // The filter is removed on every hide, so keys typed in the control reach the balloon only
    // while it shows. Clearing fWatched makes the next show install the filter again.
    if (fWatched) {
        fWatched->removeEventFilter(this);
        fWatched = nullptr;
    }
    BalloonForm::hideEvent(e);
}

void BubbleWizForm::hideGivingKeysBack()
{
    // Closed while it had the keyboard (Escape, Finish, its close button):
    // the keyboard goes back to the wizard's control, not to whatever
    // window is below.
    const bool hadKeys = isActiveWindow();
    // The active state is read before hide() because hiding changes it.
    hide();
    // The QPointer is null if the control was deleted, and a hidden control is skipped too.
    if (hadKeys && WizardCtrl && WizardCtrl->isVisible()) {
        WizardCtrl->activateWindow();
        WizardCtrl->setFocus();
    }
}

void BubbleWizForm::changeEvent(QEvent* e)
{
    BalloonForm::changeEvent(e);
    // Only activation changes of a visible balloon matter here.
    if (e->type() != QEvent::ActivationChange || !isVisible())
        return;
    if (isActiveWindow()) {
        // On the first activation, the keyboard goes back to WizardCtrl, and IgnoreFocus is set so
        // that the deactivation this causes does not close the balloon. After that, the next
        // deactivation clears IgnoreFocus, and any later deactivation hides the balloon.
        if (FirstShow && !IgnoreFocus) {
            // The user goes on typing in the wizard's control; the balloon stays.
            FirstShow = false;
            IgnoreFocus = true;
            if (WizardCtrl) {
                WizardCtrl->activateWindow();
                WizardCtrl->setFocus();
            }
        }
    } else if (IgnoreFocus) {
        IgnoreFocus = false;
    } else {
        hide();
    }
}

void BubbleWizForm::mousePressEvent(QMouseEvent* e)
{
    // A press that reaches the balloon's own surface dismisses it, after the base class has
    // handled it.
    BalloonForm::mousePressEvent(e);
    hide();
}

void BubbleWizForm::keyPressEvent(QKeyEvent* e)
{
    // Escape pressed while the balloon has the keyboard hides it and hands the keys back. Escape
    // pressed in the watched control is handled in eventFilter.
    if (e->key() == Qt::Key_Escape) {
        hideGivingKeysBack();
        return;
    }
    BalloonForm::keyPressEvent(e);
}

QAbstractButton* BubbleWizForm::buttonForAccessKey(const QKeyEvent* k) const
{
    // The modifiers must be exactly Alt, with the keypad flag ignored, so Ctrl+Alt+letter is not
    // an access key.
    if ((k->modifiers() & ~Qt::KeypadModifier) != Qt::AltModifier)
        return nullptr;
    // Buttons are tried in the order Next, Back, check box, so if two captions share an access
    // letter the first one wins.
    for (QAbstractButton* b : {static_cast<QAbstractButton*>(ui->NextBtn), static_cast<QAbstractButton*>(ui->BackBtn),
                               static_cast<QAbstractButton*>(ui->CheckBox)}) {
        // QKeySequence::mnemonic takes the &-marked letter of the caption as Alt+letter, and only
        // its key part is compared with the pressed key.
        const QKeySequence access = QKeySequence::mnemonic(b->text());
        if (!b->isHidden() && b->isEnabled() && !access.isEmpty()
            && access[0].key() == Qt::Key(k->key()))
            return b;
    }
    return nullptr;
}

void BubbleWizForm::takeKeyboard()
{
    // Both flags are cleared, so the activation this causes is not bounced back to WizardCtrl, and
    // a later deactivation hides the balloon as usual.
    IgnoreFocus = false;
    FirstShow = false;
    raise();
    activateWindow();
    ui->NextBtn->setFocus(Qt::TabFocusReason);
}

bool BubbleWizForm::eventFilter(QObject* o, QEvent* e)
{
    // Only key presses and shortcut overrides of the watched control are handled, and only while
    // the balloon is visible. Everything else goes to the base class.
    if (o != fWatched || !isVisible() || (e->type() != QEvent::KeyPress && e->type() != QEvent::ShortcutOverride))
        return BalloonForm::eventFilter(o, e);
    auto* k = static_cast<QKeyEvent*>(e);
    const Qt::KeyboardModifiers mods = k->modifiers() & ~Qt::KeypadModifier;
    // A text field that takes Return and Tab itself keeps them; Ctrl+Tab
    // still reaches the balloon from there.
    const bool multiLine = o->inherits("QTextEdit") || o->inherits("QPlainTextEdit");
    const bool returnKey = (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) && mods == Qt::NoModifier;
    const bool escape = k->key() == Qt::Key_Escape && mods == Qt::NoModifier;
    // Ctrl+Tab moves into the balloon from any control, and plain Tab does so only from a
    // single-line control. For example, plain Tab in a QPlainTextEdit stays there as typing.
    const bool tab = k->key() == Qt::Key_Tab && (mods == Qt::ControlModifier || (mods == Qt::NoModifier && !multiLine));
    QAbstractButton* access = buttonForAccessKey(k);
    const bool taken = escape || (returnKey && !multiLine) || tab || access;
    if (!taken)
        return BalloonForm::eventFilter(o, e);
    // Before the window's shortcuts (Escape there hides the whole window).
    if (e->type() == QEvent::ShortcutOverride) {
        // Accepting the override stops the window's shortcut and makes the same key come back as a
        // KeyPress, which the code below handles.
        e->accept();
        return true;
    }
    // Escape here uses plain hide() because the keyboard is already in the control. Return clicks
    // Next, which advances or finishes.
    if (escape)
        hide();
    else if (tab)
        takeKeyboard();
    else if (access)
        access->click();
    else
        ui->NextBtn->click();
    return true;
}

// ---- help balloon ----

BubbleHelpDialog::BubbleHelpDialog(QWidget* parent) : BalloonForm(parent), ui(std::make_unique<Ui::BubbleHelpDialog>())
{
    ui->setupUi(this);
    // Presses on the message text are caught too, so a click on the text hides the balloon just
    // like a click on its body.
    ui->MsgLbl->installEventFilter(this);
}

BubbleHelpDialog::~BubbleHelpDialog() = default;
QLabel* BubbleHelpDialog::MsgLbl() const { return ui->MsgLbl; }
QCheckBox* BubbleHelpDialog::CheckBox() const { return ui->CheckBox; }

void BubbleHelpDialog::UpdateUI()
{
    LayLabel(this, ui->MsgLbl, ContentTop(12));
    // The check box sits S(18) below the message, a wider gap than in the wizard balloon.
    ui->CheckBox->setGeometry(S(14), Bottom(ui->MsgLbl) + S(18), S(260),
                              std::max(S(17), ui->CheckBox->sizeHint().height()));
    // When the check box is hidden, the window ends below the message instead of below the check
    // box.
    const int content = ui->CheckBox->isHidden() ? Bottom(ui->MsgLbl) : Bottom(ui->CheckBox);
    setFixedSize(S(284), content + TailSpace() + S(12));
    ApplyShape();
}

bool BubbleHelpDialog::eventFilter(QObject* o, QEvent* e)
{
    if (o == ui->MsgLbl && e->type() == QEvent::MouseButtonPress) {
        hide();
        // The press is consumed so the label does not also handle it.
        return true;
    }
    return BalloonForm::eventFilter(o, e);
}

void BubbleHelpDialog::changeEvent(QEvent* e)
{
    BalloonForm::changeEvent(e);
    // Unlike the wizard balloon, there is no first-show exception: any loss of activation while
    // visible dismisses the help balloon.
    if (e->type() == QEvent::ActivationChange && isVisible() && !isActiveWindow())
        hide();
}

void BubbleHelpDialog::mousePressEvent(QMouseEvent* e)
{
    BalloonForm::mousePressEvent(e);
    hide();
}

void BubbleHelpDialog::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Escape) {
        hide();
        return;
    }
    BalloonForm::keyPressEvent(e);
}

// ---- permanent balloon ----

PermanentBubbleDialog::PermanentBubbleDialog(QWidget* parent)
    : BalloonForm(parent), ui(std::make_unique<Ui::PermanentBubbleDialog>())
{
    ui->setupUi(this);
    // The close button is the only way this balloon closes itself. The callback runs first, then
    // hide().
    connect(ui->CloseBtn, &QToolButton::clicked, this, [this] {
        if (OnManualClose)
            OnManualClose();
        hide();
    });
}

PermanentBubbleDialog::~PermanentBubbleDialog() = default;
QLabel* PermanentBubbleDialog::MsgLbl() const { return ui->MsgLbl; }
QAbstractButton* PermanentBubbleDialog::CloseBtn() const { return ui->CloseBtn; }

void PermanentBubbleDialog::UpdateUI()
{
    LayLabel(this, ui->MsgLbl, ContentTop(12));
    ui->CloseBtn->setGeometry(S(288) - S(22), ContentTop(4), S(16), S(16));
    // With no buttons or check box, the height is the message's bottom plus the tail area plus an
    // S(14) margin.
    setFixedSize(S(288), Bottom(ui->MsgLbl) + TailSpace() + S(14));
    ApplyShape();
}

void PermanentBubbleDialog::keyPressEvent(QKeyEvent* e)
{
    // Only the close button closes it.
    if (e->key() == Qt::Key_Escape)
        return;
    // Only Escape is swallowed; every other key goes to the base class.
    BalloonForm::keyPressEvent(e);
}
