/*
 * Yes/No question before duplicates are deleted, using FTLanguage for its texts. The sub-folder
 * box gates the thorough box. SubsCheckClick enables FullCheck only while SubsCheck is ticked, and
 * the constructor calls it once so the starting state matches.
 */
#include "mainwindow/dialogs/DelDupConfDlg.h"
#include "ui_DelDupConfDlg.h"

#include "components/WidgetTranslator.h"
#include "foundation/FTLanguage.h"

TDelDupConfDlg::TDelDupConfDlg(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::TDelDupConfDlg>())
{
    ui->setupUi(this);
    TranslateWidgets(FTLanguage(), this);
    connect(ui->SubsCheck, &QCheckBox::toggled, this, [this] { SubsCheckClick(); });
    connect(ui->YesBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui->NoBtn, &QPushButton::clicked, this, &QDialog::reject);
    SubsCheckClick();
}

TDelDupConfDlg::~TDelDupConfDlg() = default;

bool TDelDupConfDlg::Subfolders() const { return ui->SubsCheck->isChecked(); }
// Also tests SubsCheck because a disabled FullCheck keeps its tick.
bool TDelDupConfDlg::Thorough() const { return ui->SubsCheck->isChecked() && ui->FullCheck->isChecked(); }
void TDelDupConfDlg::SubsCheckClick() { ui->FullCheck->setEnabled(ui->SubsCheck->isChecked()); }
