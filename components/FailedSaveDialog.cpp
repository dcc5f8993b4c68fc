/*
 * Asks what to do after a save failed: two radio buttons, read back by ActionIndex, and a
 * link-styled label. An event filter turns a left click on the label into OpenFolder with the
 * folder of FileName. Layout places every widget by hand, stacked top to bottom, on each show and
 * density change, and fixes the dialog's size from the result.
 */
#include "components/FailedSaveDialog.h"
#include "ui_FailedSaveDialog.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QMouseEvent>
#include <QUrl>

FailedSaveDialog::FailedSaveDialog(QWidget* parent) : ScaledForm(parent), ui(std::make_unique<Ui::FailedSaveDialog>())
{
    ui->setupUi(this);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    QFont f = ui->BrowseLbl->font();
    f.setUnderline(true);
    ui->BrowseLbl->setFont(f);
    ui->BrowseLbl->setForegroundRole(QPalette::Link);
    ui->BrowseLbl->installEventFilter(this);
    // Only the folder is handed over, as a file URL: never a command line.
    OpenFolder = [](const QString& folder) { return QDesktopServices::openUrl(QUrl::fromLocalFile(folder)); };
}

FailedSaveDialog::~FailedSaveDialog() = default;
QLabel* FailedSaveDialog::MsgLbl() const { return ui->MsgLbl; }
QLabel* FailedSaveDialog::BrowseLbl() const { return ui->BrowseLbl; }
QRadioButton* FailedSaveDialog::Rad2() const { return ui->Rad2; }

int FailedSaveDialog::ActionIndex() const
{
    // Any state but Rad1 checked, none checked included, gives 1.
    return ui->Rad1->isChecked() ? 0 : 1;
}

QString FailedSaveDialog::ContainingFolder() const
{
    return QFileInfo(FileName).absolutePath();
}

bool FailedSaveDialog::eventFilter(QObject* o, QEvent* e)
{
    // A left release on the label is consumed even when nothing is opened; an empty FileName opens
    // nothing.
    if (o == ui->BrowseLbl && e->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
        if (OpenFolder && !FileName.isEmpty())
            OpenFolder(ContainingFolder());
        return true;
    }
    return ScaledForm::eventFilter(o, e);
}

void FailedSaveDialog::showEvent(QShowEvent* e)
{
    // Laid out before the base show, so the fixed size holds when the window appears.
    Layout();
    ScaledForm::showEvent(e);
}

void FailedSaveDialog::Layout()
{
    const int left = S(12), w = S(349);
    // The message gets the height its wrapped text needs at width w; each later widget starts
    // below the previous one.
    ui->MsgLbl->setGeometry(left, S(12), w, ui->MsgLbl->heightForWidth(w));
    auto below = [](QWidget* wd) { return wd->geometry().bottom() + 1; };
    ui->Lbl1->setGeometry(left, below(ui->MsgLbl) + S(18), w, ui->Lbl1->sizeHint().height());
    ui->Rad1->setGeometry(left, below(ui->Lbl1) + S(12), w, ui->Rad1->sizeHint().height());
    ui->Rad2->setGeometry(left, below(ui->Rad1) + S(6), w, ui->Rad2->sizeHint().height());
    const int top = below(ui->Rad2) + S(24), bw = S(75), bh = S(25);
    // Buttons are right-aligned: Cancel ends at the right margin, OK sits one gap to its left, and
    // the browse label is centred on the button row.
    ui->CancelBtn->setGeometry(left + w - bw, top, bw, bh);
    ui->OKBtn->setGeometry(left + w - 2 * bw - S(6), top, bw, bh);
    const QSize bl = ui->BrowseLbl->sizeHint();
    ui->BrowseLbl->setGeometry(left, top + (bh - bl.height()) / 2, bl.width(), bl.height());
    setFixedSize(left + w + S(12), top + bh + S(12));
}
