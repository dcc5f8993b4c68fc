#include "mainwindow/dialogs/SpecialFileSwitchesDialog.h"
#include "ui_SpecialFileSwitchesDialog.h"

#include "components/WidgetTranslator.h"
#include "foundation/Translator.h"
#include "store/FileNode.h"

SpecialFileSwitchesDialog::SpecialFileSwitchesDialog(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::SpecialFileSwitchesDialog>())
{
    ui->setupUi(this);
    TranslateWidgets(AppTranslator(), this);
    connect(ui->OkBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui->CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    // A special file has one switch for its autotexts and hotkeys together:
    // the two boxes move as one.
    connect(ui->AutotextCheck, &QCheckBox::toggled, ui->HotkeysCheck, &QCheckBox::setChecked);
    connect(ui->HotkeysCheck, &QCheckBox::toggled, ui->AutotextCheck, &QCheckBox::setChecked);
}

SpecialFileSwitchesDialog::~SpecialFileSwitchesDialog() = default;

QCheckBox* SpecialFileSwitchesDialog::ShowInPopupCheck() const { return ui->ShowInPopupCheck; }
QCheckBox* SpecialFileSwitchesDialog::AutotextCheck() const { return ui->AutotextCheck; }
QCheckBox* SpecialFileSwitchesDialog::HotkeysCheck() const { return ui->HotkeysCheck; }

void SpecialFileSwitchesDialog::LoadFrom(const SpecialPhraseFile* File)
{
    ui->ShowInPopupCheck->setChecked(File->ShowInPopup());
    ui->AutotextCheck->setChecked(File->AutotextActive());
    ui->HotkeysCheck->setChecked(File->HotkeysActive());
}

void SpecialFileSwitchesDialog::StoreInto(SpecialPhraseFile* File) const
{
    File->SetShowInPopup(ui->ShowInPopupCheck->isChecked());
    // One switch behind both boxes; SetActive brings the autotexts and the
    // hotkeys of the items up to date together.
    File->SetActive(ui->AutotextCheck->isChecked());
}
