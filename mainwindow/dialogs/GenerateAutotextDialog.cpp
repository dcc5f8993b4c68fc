/*
 * Dialog for generating one field from another. SetMode fixes the target, writes the caption and
 * rebuilds the source list from the two other fields. Every change of the spin boxes or combos
 * runs FirstEditChange, which previews the result on the sample label and enables OK only for
 * valid parameters. Params gathers the target, source, character range, mode and append choice for
 * the run.
 */
#include "mainwindow/dialogs/GenerateAutotextDialog.h"
#include "ui_GenerateAutotextDialog.h"

#include "components/WidgetTranslator.h"
#include "foundation/Translator.h"
#include "mainwindow/Texts.h"
#include "mainwindow/dialogs/BatchCommandGroup.h"

using batchtools::Field;

GenerateAutotextDialog::GenerateAutotextDialog(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::GenerateAutotextDialog>())
{
    ui->setupUi(this);
    TranslateWidgets(AppTranslator(), this);
    ui->ModeCombo->addItem(MwText(6693));
    ui->ModeCombo->addItem(MwText(6694));
    // Index 0 means eachWord in Params, so the dialog starts with eachWord off.
    ui->ModeCombo->setCurrentIndex(1);
    connect(ui->FirstEdit, &QSpinBox::valueChanged, this, [this] { FirstEditChange(); });
    connect(ui->LastEdit, &QSpinBox::valueChanged, this, [this] { FirstEditChange(); });
    connect(ui->ModeCombo, &QComboBox::currentIndexChanged, this, [this] { FirstEditChange(); });
    connect(ui->SourceCombo, &QComboBox::currentIndexChanged, this, [this] { FirstEditChange(); });
    connect(ui->OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui->CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    // Starts as if Autotext were the target with no description, so the caption uses the one-name
    // text.
    SetMode(Field::Autotext, QString());
}

GenerateAutotextDialog::~GenerateAutotextDialog() = default;

void GenerateAutotextDialog::SetMode(Field target, const QString& currentDescription)
{
    m_target = target;
    const int t = static_cast<int>(target);
    const QString name = MwText(2350 + t);
    setWindowTitle(currentDescription.isEmpty() ? FormatText(2367, {name})
                                                : FormatText(2355, {name, currentDescription}));
    // Blocks currentIndexChanged during the clear and refill, so no preview runs on a half-built
    // list; FirstEditChange is called once afterwards.
    const QSignalBlocker block(ui->SourceCombo);
    ui->SourceCombo->clear();
    // Example: target 2 gives sources 0 and 1, and index 1 selects field 1; target 0 gives sources
    // 1 and 2, and index 1 selects field 2.
    for (int f = 0; f < 3; ++f)
        if (f != t) ui->SourceCombo->addItem(MwText(2350 + f), f);
    ui->SourceCombo->setCurrentIndex(1);
    FirstEditChange();
}

int GenerateAutotextDialog::GetSource() const
{
    // -1 when no item is current; FirstEditChange checks this before trusting Params.
    return ui->SourceCombo->currentIndex() < 0 ? -1 : ui->SourceCombo->currentData().toInt();
}

batchtools::GenerateParams GenerateAutotextDialog::Params() const
{
    batchtools::GenerateParams p;
    p.target = m_target;
    p.source = static_cast<Field>(GetSource());
    p.first = ui->FirstEdit->value();
    p.last = ui->LastEdit->value();
    p.eachWord = ui->ModeCombo->currentIndex() == 0;
    p.append = ui->AppendBtn->isChecked();
    return p;
}

bool GenerateAutotextDialog::Recurse() const { return ui->SubsCheck->isChecked(); }

void GenerateAutotextDialog::FirstEditChange()
{
    // The preview replaces: it shows what is taken from the sample.
    batchtools::GenerateParams p = Params();
    p.append = false;
    const bool valid = GetSource() >= 0 && batchtools::GenerateParamsValid(p);
    // The sample is passed with an empty current value, so the preview shows only the generated
    // part.
    ui->AtextLbl->setText(valid ? batchtools::GenerateFieldValue(p, ui->PhraseLbl->text(), QString()) : QString());
    ui->OKBtn->setEnabled(valid);
}
