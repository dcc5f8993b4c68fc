/*
 * Password prompt built from a designer form. OK is enabled only while the edit holds text. Layout
 * places the controls by hand in scaled units and fixes the window size around them.
 */
#include "components/PassDlg.h"
#include "ui_PassDlg.h"

TPassDlg::TPassDlg(QWidget* parent) : TDpiForm(parent), ui(std::make_unique<Ui::TPassDlg>())
{
    ui->setupUi(this);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    auto update = [this] { ui->OKBtn->setEnabled(!ui->PassEdit->text().isEmpty()); };
    connect(ui->PassEdit, &QLineEdit::textChanged, this, update);
    // Run once so OK starts disabled for an empty edit before any textChanged fires.
    update();
}

TPassDlg::~TPassDlg() = default;
QLabel* TPassDlg::PassLbl() const { return ui->PassLbl; }
QLineEdit* TPassDlg::PassEdit() const { return ui->PassEdit; }
QCheckBox* TPassDlg::ResetPwdCheck() const { return ui->ResetPwdCheck; }
QPushButton* TPassDlg::OKBtn() const { return ui->OKBtn; }

void TPassDlg::showEvent(QShowEvent* e)
{
    // Layout runs on every show, so it picks up the label text and checkbox visibility that the
    // caller set before showing.
    Layout();
    ui->OKBtn->setEnabled(!ui->PassEdit->text().isEmpty());
    ui->PassEdit->setFocus();
    TDpiForm::showEvent(e);
}

void TPassDlg::Layout()
{
    const int left = S(12), width = S(266);
    ui->PassLbl->setGeometry(left, S(12), width, ui->PassLbl->heightForWidth(width));
    ui->PassEdit->setGeometry(left, ui->PassLbl->geometry().bottom() + 1 + S(8), width,
                              std::max(S(21), ui->PassEdit->sizeHint().height()));
    int below = ui->PassEdit->geometry().bottom() + 1;
    ui->ResetPwdCheck->setGeometry(left, below + S(8), width, std::max(S(17), ui->ResetPwdCheck->sizeHint().height()));
    // A hidden checkbox still gets geometry but takes no vertical room, so the buttons move up
    // beneath the edit.
    if (!ui->ResetPwdCheck->isHidden())
        below = ui->ResetPwdCheck->geometry().bottom() + 1;
    const int top = below + S(12), bw = S(75), bh = S(25);
    ui->CancelBtn->setGeometry(left + width - bw, top, bw, bh);
    ui->OKBtn->setGeometry(left + width - 2 * bw - S(6), top, bw, bh);
    setFixedSize(left + width + S(12), top + bh + S(8));
}
