/*
 * Password prompt built from a designer form, with OK enabled only while the edit holds text.
 * Layout positions the label, edit, optional checkbox and right-aligned buttons in scaled units
 * and fixes the window size. DensityChanged reruns it when scaling changes.
 */
#include "components/PasswordDialog.h"
#include "ui_PasswordDialog.h"

PasswordDialog::PasswordDialog(QWidget* parent) : ScaledForm(parent), ui(std::make_unique<Ui::PasswordDialog>())
{
    ui->setupUi(this);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    auto update = [this] { ui->OKBtn->setEnabled(!ui->PassEdit->text().isEmpty()); };
    connect(ui->PassEdit, &QLineEdit::textChanged, this, update);
    // Sets the initial OK state for an empty edit; from then on the connection keeps it in step.
    update();
}

PasswordDialog::~PasswordDialog() = default;
QLabel* PasswordDialog::PassLbl() const { return ui->PassLbl; }
QLineEdit* PasswordDialog::PassEdit() const { return ui->PassEdit; }
QCheckBox* PasswordDialog::ResetPwdCheck() const { return ui->ResetPwdCheck; }
QPushButton* PasswordDialog::OKBtn() const { return ui->OKBtn; }

void PasswordDialog::showEvent(QShowEvent* e)
{
    // Layout runs on each show, so label text or checkbox visibility set before showing takes
    // effect.
    Layout();
    ui->OKBtn->setEnabled(!ui->PassEdit->text().isEmpty());
    ui->PassEdit->setFocus();
    ScaledForm::showEvent(e);
}

void PasswordDialog::Layout()
{
    const int left = S(12), width = S(266);
    ui->PassLbl->setGeometry(left, S(12), width, ui->PassLbl->heightForWidth(width));
    ui->PassEdit->setGeometry(left, ui->PassLbl->geometry().bottom() + 1 + S(8), width,
                              std::max(S(21), ui->PassEdit->sizeHint().height()));
    int below = ui->PassEdit->geometry().bottom() + 1;
    ui->ResetPwdCheck->setGeometry(left, below + S(8), width, std::max(S(17), ui->ResetPwdCheck->sizeHint().height()));
    // Only a visible checkbox pushes the buttons down; a hidden one keeps its geometry but takes
    // no space.
    if (!ui->ResetPwdCheck->isHidden())
        below = ui->ResetPwdCheck->geometry().bottom() + 1;
    const int top = below + S(12), bw = S(75), bh = S(25);
    ui->CancelBtn->setGeometry(left + width - bw, top, bw, bh);
    // OK sits left of Cancel, S(6) apart, with both aligned to the right edge of the column.
    ui->OKBtn->setGeometry(left + width - 2 * bw - S(6), top, bw, bh);
    setFixedSize(left + width + S(12), top + bh + S(8));
}
