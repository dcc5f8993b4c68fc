/*
 * Asks what to do about a missing file. The caller fills the message through SetFileName, and
 * after exec it reads the answer from the three radio buttons through Chosen.
 */
#include "mainwindow/dialogs/NotFoundDialog.h"
#include "ui_NotFoundDialog.h"

#include "components/WidgetTranslator.h"
#include "foundation/Translator.h"
#include "mainwindow/Texts.h"

NotFoundDialog::NotFoundDialog(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::NotFoundDialog>())
{
    ui->setupUi(this);
    TranslateWidgets(AppTranslator(), this);
    connect(ui->OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui->CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

NotFoundDialog::~NotFoundDialog() = default;

void NotFoundDialog::SetFileName(const QString& path)
{
    // Each %s in the text is replaced by the path.
    ui->MsgLbl->setText(MwText(2701).replace(QLatin1String("%s"), path));
}

NotFoundDialog::Choice NotFoundDialog::Chosen() const
{
    if (ui->Radio2->isChecked()) return RemoveFromList;
    if (ui->Radio3->isChecked()) return KeepInList;
    // This is reached when Radio1 is checked and also when no radio is checked.
    return LookForIt;
}

QRadioButton* NotFoundDialog::Radio(int index) const
{
    QRadioButton* radios[] = {ui->Radio1, ui->Radio2, ui->Radio3};
    // An index outside 0..2 gives nullptr.
    return index >= 0 && index < 3 ? radios[index] : nullptr;
}
