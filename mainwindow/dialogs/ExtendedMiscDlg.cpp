#include "mainwindow/dialogs/ExtendedMiscDlg.h"
#include "ui_ExtendedMiscDlg.h"

#include "components/WidgetTranslator.h"
#include "foundation/FTLanguage.h"
#include "store/QuvFile.h"

TExtendedMiscDlg::TExtendedMiscDlg(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::TExtendedMiscDlg>())
{
    ui->setupUi(this);
    TranslateWidgets(FTLanguage(), this);
    connect(ui->OkBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui->CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    // A special file has one switch for its autotexts and hotkeys together:
    // the two boxes move as one.
    connect(ui->AutotextCheck, &QCheckBox::toggled, ui->HotkeysCheck, &QCheckBox::setChecked);
    connect(ui->HotkeysCheck, &QCheckBox::toggled, ui->AutotextCheck, &QCheckBox::setChecked);
}

TExtendedMiscDlg::~TExtendedMiscDlg() = default;

QCheckBox* TExtendedMiscDlg::ShowInPopupCheck() const { return ui->ShowInPopupCheck; }
QCheckBox* TExtendedMiscDlg::AutotextCheck() const { return ui->AutotextCheck; }
QCheckBox* TExtendedMiscDlg::HotkeysCheck() const { return ui->HotkeysCheck; }

void TExtendedMiscDlg::LoadFrom(const TExtendedFile* File)
{
    ui->ShowInPopupCheck->setChecked(File->ShowInPopup());
    ui->AutotextCheck->setChecked(File->AutotextActive());
    ui->HotkeysCheck->setChecked(File->HotkeysActive());
}

void TExtendedMiscDlg::StoreInto(TExtendedFile* File) const
{
    File->SetShowInPopup(ui->ShowInPopupCheck->isChecked());
    // One switch behind both boxes; SetActive brings the autotexts and the
    // hotkeys of the items up to date together.
    File->SetActive(ui->AutotextCheck->isChecked());
}
