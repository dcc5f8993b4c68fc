/*
 * Builds the wait window from its designer form and places its label, bar and button by hand.
 * SetWaitString and showEvent both set the label text and call Layout, which fixes the window's
 * size to fit them. WaitWindowsHidden hides each visible wait window when it is made and, when it
 * ends, shows again those still alive.
 */
#include "components/WidgetTranslator.h"
#include "components/WaitWindow.h"
#include "ui_WaitWindow.h"

#include "foundation/Translator.h"

#include <QApplication>

WaitWindow::WaitWindow(QWidget* parent)
    : ScaledForm(nullptr, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      ui(std::make_unique<Ui::WaitWindow>())
{
    Q_UNUSED(parent); // no owner window: it stays up while the main window is hidden
    ui->setupUi(this);
    TranslateWidgets(AppTranslator(), this);
    ui->WaitLbl->setFixedWidth(S(300));
}

WaitWindow::~WaitWindow() = default;
QPushButton* WaitWindow::CancelBtn() const { return ui->CancelBtn; }
QProgressBar* WaitWindow::ProgressBar() const { return ui->ProgressBar; }
QLabel* WaitWindow::WaitLbl() const { return ui->WaitLbl; }

void WaitWindow::SetWaitString(const QString& text)
{
    fWaitString = text;
    ui->WaitLbl->setText(text);
    Layout();
}

void WaitWindow::IncProgress()
{
    // A value below the minimum, as after the bar is reset, counts on from the minimum: with
    // minimum 0 the next value is 1.
    if (ui->ProgressBar->value() < ui->ProgressBar->maximum())
        ui->ProgressBar->setValue(std::max(ui->ProgressBar->value(), ui->ProgressBar->minimum()) + 1);
}

void WaitWindow::showEvent(QShowEvent* e)
{
    ui->WaitLbl->setText(fWaitString);
    Layout();
    ScaledForm::showEvent(e);
}

void WaitWindow::Layout()
{
    QLabel* lbl = ui->WaitLbl;
    QProgressBar* bar = ui->ProgressBar;
    QPushButton* btn = ui->CancelBtn;
    const int left = S(15);
    lbl->setFixedWidth(S(300));
    // The label has a fixed width, so its height is the one its wrapped text needs at that width.
    const int lh = lbl->heightForWidth(lbl->width());
    const int bw = S(75), bh = S(25);
    // With the bar shown, the parts stack: the label, the bar, then the button centred beneath. At
    // scale 1 the width is 30 + 300 = 330, and the height is 18 + lh + 8 + 16 + 18, plus 31 with
    // the button.
    if (!bar->isHidden()) {
        const int cw = 2 * left + lbl->width();
        lbl->setGeometry(left, S(15), lbl->width(), lh);
        bar->setGeometry(left, lbl->geometry().bottom() + 1 + S(8), cw - 2 * left, S(16));
        btn->setGeometry((cw - bw) / 2, bar->geometry().bottom() + 1 + S(18), bw, bh);
        int ch = S(18) + lh + S(8) + S(16) + S(18);
        if (!btn->isHidden())
            ch += bh + S(6);
        setFixedSize(cw, ch);
        return;
    }
    // Without the bar, the button sits to the right of the label, centred vertically. At scale 1
    // this gives a width of 330 + 81 = 411 and a height of at least 51 when the button shows.
    int cw = 2 * left + lbl->width();
    if (!btn->isHidden())
        cw += bw + S(6);
    const int ch = std::max(lh + S(26), btn->isHidden() ? 0 : bh + S(26));
    setFixedSize(cw, ch);
    lbl->setGeometry(left, (ch - lh) / 2, lbl->width(), lh);
    btn->setGeometry(lbl->geometry().right() + 1 + S(6), (ch - bh) / 2, bw, bh);
}

WaitWindowsHidden::WaitWindowsHidden()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* wait = qobject_cast<WaitWindow*>(w); wait && wait->isVisible()) {
            hidden_ << wait;
            wait->hide();
        }
}

WaitWindowsHidden::~WaitWindowsHidden()
{
    // A wait window deleted meanwhile reads as null here and is skipped.
    for (const QPointer<WaitWindow>& wait : std::as_const(hidden_))
        if (wait)
            wait->show();
}
