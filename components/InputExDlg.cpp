/*
 * Hand-laid input dialog: Layout stacks the wrapping prompt, the edit and a right-aligned button
 * row, then pins the height to what they need. showEvent lays out before the base handler runs and
 * selects the edit's text; later resizes lay it out again.
 */
#include "components/InputExDlg.h"
#include "ui_InputExDlg.h"

#include "components/ScreenFit.h"

TInputExDlg::TInputExDlg(QWidget* parent) : TDpiForm(parent), ui(std::make_unique<Ui::TInputExDlg>())
{
    ui->setupUi(this);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setSizeGripEnabled(false);
    KeepOnScreen(this);
}

TInputExDlg::~TInputExDlg() = default;
QLabel* TInputExDlg::PromtLbl() const { return ui->PromtLbl; }
QLineEdit* TInputExDlg::Edit() const { return ui->Edit; }

void TInputExDlg::showEvent(QShowEvent* e)
{
    Layout();
    ui->Edit->setFocus();
    ui->Edit->selectAll();
    TDpiForm::showEvent(e);
}

void TInputExDlg::resizeEvent(QResizeEvent* e)
{
    TDpiForm::resizeEvent(e);
    if (!SkipResize && isVisible())
        Layout();
}

void TInputExDlg::Layout()
{
    // Set while Layout runs so its own resize does not call Layout again.
    SkipResize = true;
    // A width under S(200) is laid out as S(200), so the prompt gets at least S(200) - 2 * S(12);
    // its height follows heightForWidth.
    const int left = S(12), w = std::max(width(), S(200)) - 2 * left;
    ui->PromtLbl->setGeometry(left, S(12), w, ui->PromtLbl->heightForWidth(w));
    ui->Edit->setGeometry(left, ui->PromtLbl->geometry().bottom() + 1 + S(8), w,
                          std::max(S(21), ui->Edit->sizeHint().height()));
    const int top = ui->Edit->geometry().bottom() + 1 + S(18), bw = S(75), bh = S(25);
    ui->CancelBtn->setGeometry(left + w - bw, top, bw, bh);
    ui->OkBtn->setGeometry(left + w - 2 * bw - S(6), top, bw, bh);
    const int h = top + bh + S(8);
    setMinimumSize(S(200), h);
    setMaximumSize(QWIDGETSIZE_MAX, h);
    resize(w + 2 * left, h);
    SkipResize = false;
}
