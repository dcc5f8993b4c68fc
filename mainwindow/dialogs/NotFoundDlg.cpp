/*
 * Asks what to do about a missing file. SetFileName fills the message, and after exec, Chosen maps
 * the checked radio button to a Choice.
 */
#include "mainwindow/dialogs/NotFoundDlg.h"
#include "ui_NotFoundDlg.h"

#include "components/WidgetTranslator.h"
#include "foundation/FTLanguage.h"
#include "mainwindow/Texts.h"

TNotFoundDlg::TNotFoundDlg(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::TNotFoundDlg>())
{
    ui->setupUi(this);
    TranslateWidgets(FTLanguage(), this);
    connect(ui->OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui->CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

TNotFoundDlg::~TNotFoundDlg() = default;

void TNotFoundDlg::SetFileName(const QString& path)
{
    // Each occurrence of %s in the text becomes the path.
    ui->MsgLbl->setText(MwText(2701).replace(QLatin1String("%s"), path));
}

TNotFoundDlg::Choice TNotFoundDlg::Chosen() const
{
    if (ui->Radio2->isChecked()) return RemoveFromList;
    if (ui->Radio3->isChecked()) return KeepInList;
    // Radio1, or no radio checked at all, gives LookForIt.
    return LookForIt;
}

QRadioButton* TNotFoundDlg::Radio(int index) const
{
    QRadioButton* radios[] = {ui->Radio1, ui->Radio2, ui->Radio3};
    // An index outside 0..2 gives nullptr.
    return index >= 0 && index < 3 ? radios[index] : nullptr;
}
