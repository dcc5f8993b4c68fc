/*
 * Yes/No question before duplicates are deleted, translated with AppTranslator. The sub-folder box
 * gates the thorough box. Every toggle of SubsCheck runs SubsCheckClick, and the constructor calls
 * it once so FullCheck starts enabled only if SubsCheck is ticked.
 */
#include "mainwindow/dialogs/DeleteDuplicatesDialog.h"
#include "ui_DeleteDuplicatesDialog.h"

#include "components/WidgetTranslator.h"
#include "foundation/Translator.h"

DeleteDuplicatesDialog::DeleteDuplicatesDialog(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::DeleteDuplicatesDialog>())
{
    ui->setupUi(this);
    TranslateWidgets(AppTranslator(), this);
    connect(ui->SubsCheck, &QCheckBox::toggled, this, [this] { SubsCheckClick(); });
    connect(ui->YesBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui->NoBtn, &QPushButton::clicked, this, &QDialog::reject);
    SubsCheckClick();
}

DeleteDuplicatesDialog::~DeleteDuplicatesDialog() = default;

bool DeleteDuplicatesDialog::Subfolders() const { return ui->SubsCheck->isChecked(); }
// Requires SubsCheck as well, since FullCheck may still be ticked while disabled.
bool DeleteDuplicatesDialog::Thorough() const { return ui->SubsCheck->isChecked() && ui->FullCheck->isChecked(); }
void DeleteDuplicatesDialog::SubsCheckClick() { ui->FullCheck->setEnabled(ui->SubsCheck->isChecked()); }
