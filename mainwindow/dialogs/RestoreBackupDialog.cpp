/*
 * Lists backups by a display line, with each backup's file name as item data, and gives back the
 * name of the selected one. OK is enabled only while the list has entries.
 */
#include "mainwindow/dialogs/RestoreBackupDialog.h"
#include "ui_RestoreBackupDialog.h"

#include "components/WidgetTranslator.h"
#include "foundation/Translator.h"

RestoreBackupDialog::RestoreBackupDialog(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::RestoreBackupDialog>())
{
    ui->setupUi(this);
    TranslateWidgets(AppTranslator(), this);
    // The backup settings live in the options; there is nothing to open here.
    ui->SettingsLbl->hide();
    connect(ui->OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui->CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

RestoreBackupDialog::~RestoreBackupDialog() = default;

void RestoreBackupDialog::SetBackups(const QList<QPair<QString, QString>>& linesAndNames)
{
    ui->FileCombo->clear();
    // The first part of each pair is the visible line and the second is the stored name.
    for (const auto& [line, name] : linesAndNames) ui->FileCombo->addItem(line, name);
    // With no backups nothing is selected, so SelectedBackup then gives an empty string.
    ui->FileCombo->setCurrentIndex(linesAndNames.isEmpty() ? -1 : 0);
    // Without a backup there is nothing to restore, so OK stays off.
    ui->OKBtn->setEnabled(!linesAndNames.isEmpty());
}

QString RestoreBackupDialog::SelectedBackup() const { return ui->FileCombo->currentData().toString(); }
