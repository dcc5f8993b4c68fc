/*
 * A one-line input dialog whose widgets Layout places by hand, fixing the height while letting the
 * width grow from S(200). Showing lays it out first, then focuses the edit with its text selected;
 * later resizes by the user lay it out again.
 */
#include "components/InputDialog.h"
#include "ui_InputDialog.h"

#include "components/ScreenFit.h"

InputDialog::InputDialog(QWidget* parent) : ScaledForm(parent), ui(std::make_unique<Ui::InputDialog>())
{
    ui->setupUi(this);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setSizeGripEnabled(false);
    KeepOnScreen(this);
}

InputDialog::~InputDialog() = default;
QLabel* InputDialog::PromtLbl() const { return ui->PromtLbl; }
QLineEdit* InputDialog::Edit() const { return ui->Edit; }

void InputDialog::showEvent(QShowEvent* e)
{
    Layout();
    ui->Edit->setFocus();
    ui->Edit->selectAll();
    ScaledForm::showEvent(e);
}

void InputDialog::resizeEvent(QResizeEvent* e)
{
    ScaledForm::resizeEvent(e);
    if (!SkipResize && isVisible())
        Layout();
}

void InputDialog::Layout()
{
    // SkipResize keeps the resize at the end from re-entering Layout through resizeEvent.
    SkipResize = true;
    const int left = S(12), w = std::max(width(), S(200)) - 2 * left;
    ui->PromtLbl->setGeometry(left, S(12), w, ui->PromtLbl->heightForWidth(w));
    ui->Edit->setGeometry(left, ui->PromtLbl->geometry().bottom() + 1 + S(8), w,
                          std::max(S(21), ui->Edit->sizeHint().height()));
    const int top = ui->Edit->geometry().bottom() + 1 + S(18), bw = S(75), bh = S(25);
    // Cancel ends at the right margin and OK sits S(6) to its left; equal minimum and maximum
    // heights leave only the width adjustable.
    ui->CancelBtn->setGeometry(left + w - bw, top, bw, bh);
    ui->OkBtn->setGeometry(left + w - 2 * bw - S(6), top, bw, bh);
    const int h = top + bh + S(8);
    setMinimumSize(S(200), h);
    setMaximumSize(QWIDGETSIZE_MAX, h);
    resize(w + 2 * left, h);
    SkipResize = false;
}
