#include "components/BubbleForms.h"
#include "ui_BubbleHelpDlg.h"
#include "ui_BubbleWizForm.h"
#include "ui_PermanentBubbleDlg.h"

#include "components/QuvDialogs.h"

#include <QKeyEvent>
#include <QMouseEvent>

namespace {

void LayLabel(TBalloonForm* f, QLabel* lbl, int top)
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

TBubbleWizForm::TBubbleWizForm(QWidget* parent) : TBalloonForm(parent), ui(std::make_unique<Ui::TBubbleWizForm>())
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

TBubbleWizForm::~TBubbleWizForm() = default;
QLabel* TBubbleWizForm::MsgLbl() const { return ui->MsgLbl; }
QCheckBox* TBubbleWizForm::CheckBox() const { return ui->CheckBox; }
QAbstractButton* TBubbleWizForm::BackBtn() const { return ui->BackBtn; }
QAbstractButton* TBubbleWizForm::NextBtn() const { return ui->NextBtn; }
QAbstractButton* TBubbleWizForm::CloseBtn() const { return ui->CloseBtn; }

void TBubbleWizForm::SetStep(int value)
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

void TBubbleWizForm::SetMaxStep(int value)
{
    fMaxStep = value;
    UpdateButtons();
}

void TBubbleWizForm::UpdateButtons()
{
    ui->BackBtn->setHidden(fStep <= 0);
    ui->NextBtn->setText(CompCaption(fStep < fMaxStep ? 2802 : 2803));
}

void TBubbleWizForm::UpdateUI()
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

void TBubbleWizForm::showEvent(QShowEvent* e)
{
    FirstShow = true;
    IgnoreFocus = false;
    TBalloonForm::showEvent(e);
}

void TBubbleWizForm::changeEvent(QEvent* e)
{
    TBalloonForm::changeEvent(e);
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

void TBubbleWizForm::mousePressEvent(QMouseEvent* e)
{
    TBalloonForm::mousePressEvent(e);
    hide();
}

void TBubbleWizForm::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Escape) {
        hide();
        return;
    }
    TBalloonForm::keyPressEvent(e);
}

// ---- help balloon ----

TBubbleHelpDlg::TBubbleHelpDlg(QWidget* parent) : TBalloonForm(parent), ui(std::make_unique<Ui::TBubbleHelpDlg>())
{
    ui->setupUi(this);
    ui->MsgLbl->installEventFilter(this);
}

TBubbleHelpDlg::~TBubbleHelpDlg() = default;
QLabel* TBubbleHelpDlg::MsgLbl() const { return ui->MsgLbl; }
QCheckBox* TBubbleHelpDlg::CheckBox() const { return ui->CheckBox; }

void TBubbleHelpDlg::UpdateUI()
{
    LayLabel(this, ui->MsgLbl, ContentTop(12));
    ui->CheckBox->setGeometry(S(14), Bottom(ui->MsgLbl) + S(18), S(260),
                              std::max(S(17), ui->CheckBox->sizeHint().height()));
    const int content = ui->CheckBox->isHidden() ? Bottom(ui->MsgLbl) : Bottom(ui->CheckBox);
    setFixedSize(S(284), content + TailSpace() + S(12));
    ApplyShape();
}

bool TBubbleHelpDlg::eventFilter(QObject* o, QEvent* e)
{
    if (o == ui->MsgLbl && e->type() == QEvent::MouseButtonPress) {
        hide();
        return true;
    }
    return TBalloonForm::eventFilter(o, e);
}

void TBubbleHelpDlg::changeEvent(QEvent* e)
{
    TBalloonForm::changeEvent(e);
    if (e->type() == QEvent::ActivationChange && isVisible() && !isActiveWindow())
        hide();
}

void TBubbleHelpDlg::mousePressEvent(QMouseEvent* e)
{
    TBalloonForm::mousePressEvent(e);
    hide();
}

void TBubbleHelpDlg::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Escape) {
        hide();
        return;
    }
    TBalloonForm::keyPressEvent(e);
}

// ---- permanent balloon ----

TPermanentBubbleDlg::TPermanentBubbleDlg(QWidget* parent)
    : TBalloonForm(parent), ui(std::make_unique<Ui::TPermanentBubbleDlg>())
{
    ui->setupUi(this);
    connect(ui->CloseBtn, &QToolButton::clicked, this, [this] {
        if (OnManualClose)
            OnManualClose();
        hide();
    });
}

TPermanentBubbleDlg::~TPermanentBubbleDlg() = default;
QLabel* TPermanentBubbleDlg::MsgLbl() const { return ui->MsgLbl; }
QAbstractButton* TPermanentBubbleDlg::CloseBtn() const { return ui->CloseBtn; }

void TPermanentBubbleDlg::UpdateUI()
{
    LayLabel(this, ui->MsgLbl, ContentTop(12));
    ui->CloseBtn->setGeometry(S(288) - S(22), ContentTop(4), S(16), S(16));
    setFixedSize(S(288), Bottom(ui->MsgLbl) + TailSpace() + S(14));
    ApplyShape();
}

void TPermanentBubbleDlg::keyPressEvent(QKeyEvent* e)
{
    // Only the close button closes it.
    if (e->key() == Qt::Key_Escape)
        return;
    TBalloonForm::keyPressEvent(e);
}
