#include "components/BubbleForms.h"
#include "ui_BubbleHelpDialog.h"
#include "ui_BubbleWizForm.h"
#include "ui_PermanentBubbleDialog.h"

#include "components/StandardDialogs.h"

#include <QKeyEvent>
#include <QMouseEvent>

namespace {

void LayLabel(BalloonForm* f, QLabel* lbl, int top)
{
    const int w = f->S(260);
    lbl->setGeometry(f->S(14), top, w, lbl->heightForWidth(w));
}

int Bottom(const QWidget* w)
{
    return w->geometry().bottom() + 1;
}

} // namespace

// ---- wizard balloon ----

BubbleWizForm::BubbleWizForm(QWidget* parent) : BalloonForm(parent), ui(std::make_unique<Ui::BubbleWizForm>())
{
    ui->setupUi(this);
    connect(ui->BackBtn, &QPushButton::clicked, this, [this] { SetStep(fStep - 1); });
    connect(ui->NextBtn, &QPushButton::clicked, this, [this] { SetStep(fStep + 1); });
    connect(ui->CloseBtn, &QToolButton::clicked, this, [this] {
        if (OnManualClose)
            OnManualClose();
        hide();
    });
    UpdateButtons();
}

BubbleWizForm::~BubbleWizForm() = default;
QLabel* BubbleWizForm::MsgLbl() const { return ui->MsgLbl; }
QCheckBox* BubbleWizForm::CheckBox() const { return ui->CheckBox; }
QAbstractButton* BubbleWizForm::BackBtn() const { return ui->BackBtn; }
QAbstractButton* BubbleWizForm::NextBtn() const { return ui->NextBtn; }
QAbstractButton* BubbleWizForm::CloseBtn() const { return ui->CloseBtn; }

void BubbleWizForm::SetStep(int value)
{
    fStep = value;
    UpdateButtons();
    if (fStep > fMaxStep) {
        hide();
        return;
    }
    if (OnStepChange)
        OnStepChange(this, fStep);
}

void BubbleWizForm::SetMaxStep(int value)
{
    fMaxStep = value;
    UpdateButtons();
}

void BubbleWizForm::UpdateButtons()
{
    ui->BackBtn->setHidden(fStep <= 0);
    ui->NextBtn->setText(CompCaption(fStep < fMaxStep ? 2802 : 2803));
}

void BubbleWizForm::UpdateUI()
{
    LayLabel(this, ui->MsgLbl, ContentTop(12));
    ui->CloseBtn->setGeometry(S(288) - S(22), ContentTop(4), S(16), S(16));
    ui->CheckBox->setGeometry(S(14), Bottom(ui->MsgLbl) + S(8), S(260), std::max(S(17), ui->CheckBox->sizeHint().height()));
    const int top = Bottom(ui->CheckBox) + S(8), bw = S(75), bh = S(25);
    ui->NextBtn->setGeometry(S(274) - bw, top, bw, bh);
    ui->BackBtn->setGeometry(S(274) - 2 * bw - S(6), top, bw, bh);
    setFixedSize(S(288), top + bh + TailSpace() + S(8));
    ApplyShape();
}

void BubbleWizForm::showEvent(QShowEvent* e)
{
    FirstShow = true;
    IgnoreFocus = false;
    BalloonForm::showEvent(e);
}

void BubbleWizForm::changeEvent(QEvent* e)
{
    BalloonForm::changeEvent(e);
    if (e->type() != QEvent::ActivationChange || !isVisible())
        return;
    if (isActiveWindow()) {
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
    BalloonForm::mousePressEvent(e);
    hide();
}

void BubbleWizForm::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Escape) {
        hide();
        return;
    }
    BalloonForm::keyPressEvent(e);
}

// ---- help balloon ----

BubbleHelpDialog::BubbleHelpDialog(QWidget* parent) : BalloonForm(parent), ui(std::make_unique<Ui::BubbleHelpDialog>())
{
    ui->setupUi(this);
    ui->MsgLbl->installEventFilter(this);
}

BubbleHelpDialog::~BubbleHelpDialog() = default;
QLabel* BubbleHelpDialog::MsgLbl() const { return ui->MsgLbl; }
QCheckBox* BubbleHelpDialog::CheckBox() const { return ui->CheckBox; }

void BubbleHelpDialog::UpdateUI()
{
    LayLabel(this, ui->MsgLbl, ContentTop(12));
    ui->CheckBox->setGeometry(S(14), Bottom(ui->MsgLbl) + S(18), S(260),
                              std::max(S(17), ui->CheckBox->sizeHint().height()));
    const int content = ui->CheckBox->isHidden() ? Bottom(ui->MsgLbl) : Bottom(ui->CheckBox);
    setFixedSize(S(284), content + TailSpace() + S(12));
    ApplyShape();
}

bool BubbleHelpDialog::eventFilter(QObject* o, QEvent* e)
{
    if (o == ui->MsgLbl && e->type() == QEvent::MouseButtonPress) {
        hide();
        return true;
    }
    return BalloonForm::eventFilter(o, e);
}

void BubbleHelpDialog::changeEvent(QEvent* e)
{
    BalloonForm::changeEvent(e);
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
    setFixedSize(S(288), Bottom(ui->MsgLbl) + TailSpace() + S(14));
    ApplyShape();
}

void PermanentBubbleDialog::keyPressEvent(QKeyEvent* e)
{
    // Only the close button closes it.
    if (e->key() == Qt::Key_Escape)
        return;
    BalloonForm::keyPressEvent(e);
}
