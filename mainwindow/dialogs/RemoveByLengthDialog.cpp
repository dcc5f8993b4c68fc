/*
 * Collects a field, a length test, two limits and a sub-folder choice for removing phrases by
 * length. The combos keep the field and the LengthTest as item data, which Params casts back.
 * update shows only the limits the chosen test uses and enables OK only when the limits fit that
 * test. SetRangeOnly narrows the dialog to Between on a field the caller gives.
 */
#include "mainwindow/dialogs/RemoveByLengthDialog.h"
#include "ui_RemoveByLengthDialog.h"

#include "components/WidgetTranslator.h"
#include "foundation/Translator.h"
#include "mainwindow/Texts.h"

using batchtools::LengthTest;

RemoveByLengthDialog::RemoveByLengthDialog(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::RemoveByLengthDialog>())
{
    ui->setupUi(this);
    TranslateWidgets(AppTranslator(), this);
    ui->TestLbl->clear();
    // Params casts the item data 0, 1 and 2 straight to batchtools::Field.
    for (int f = 0; f < 3; ++f) ui->FieldCombo->addItem(MwText(2350 + f), f);
    ui->TestCombo->addItem(MwText(6671), static_cast<int>(LengthTest::ShorterThan));
    ui->TestCombo->addItem(MwText(6672), static_cast<int>(LengthTest::LongerThan));
    ui->TestCombo->addItem(MwText(6673), static_cast<int>(LengthTest::Between));
    // Index 2 is Between, the third item added.
    ui->TestCombo->setCurrentIndex(2);
    connect(ui->TestCombo, &QComboBox::currentIndexChanged, this, [this] { update(); });
    connect(ui->FromEdit, &QSpinBox::valueChanged, this, [this] { update(); });
    connect(ui->EndEdit, &QSpinBox::valueChanged, this, [this] { update(); });
    connect(ui->OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui->CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    // Applies the Between layout and OK state once, since setCurrentIndex ran before the
    // connections existed.
    update();
}

RemoveByLengthDialog::~RemoveByLengthDialog() = default;

batchtools::LengthParams RemoveByLengthDialog::Params() const
{
    batchtools::LengthParams p;
    p.field = static_cast<batchtools::Field>(ui->FieldCombo->currentData().toInt());
    p.test = static_cast<LengthTest>(ui->TestCombo->currentData().toInt());
    p.min = ui->FromEdit->value();
    p.max = ui->EndEdit->value();
    return p;
}

bool RemoveByLengthDialog::Recurse() const { return ui->SubsCheck->isChecked(); }

void RemoveByLengthDialog::SetRangeOnly(batchtools::Field field)
{
    // findData gives -1 for a field that is not listed, which clears the selection; Params then
    // reads the empty data as 0.
    ui->FieldCombo->setCurrentIndex(ui->FieldCombo->findData(int(field)));
    ui->TestCombo->setCurrentIndex(ui->TestCombo->findData(int(LengthTest::Between)));
    for (QWidget* w : {static_cast<QWidget*>(ui->FieldLbl), static_cast<QWidget*>(ui->FieldCombo),
                       static_cast<QWidget*>(ui->TestLbl), static_cast<QWidget*>(ui->TestCombo),
                       static_cast<QWidget*>(ui->SubsCheck)})
        w->hide();
    // The box is hidden but Recurse still reads it, so it is unticked to make Recurse false.
    ui->SubsCheck->setChecked(false);
    // Shrinks the dialog to the rows that are still visible.
    adjustSize();
}

void RemoveByLengthDialog::update()
{
    const auto test = static_cast<LengthTest>(ui->TestCombo->currentData().toInt());
    // From is shown for ShorterThan and Between, and To for LongerThan and Between.
    const bool from = test != LengthTest::LongerThan, to = test != LengthTest::ShorterThan;
    ui->FromLbl->setVisible(from);
    ui->FromEdit->setVisible(from);
    ui->EndLbl->setVisible(to);
    ui->EndEdit->setVisible(to);
    // A test that could take every phrase is not offered: "shorter than 0" takes
    // none, a range must not be empty.
    bool ok = true;
    // For example, ShorterThan with From 0 disables OK, and From 5 enables it. LongerThan leaves
    // OK on for any limit.
    if (test == LengthTest::ShorterThan) ok = ui->FromEdit->value() > 0;
    // Between 3 and 3 is accepted, while From 4 with To 3 disables OK.
    if (test == LengthTest::Between) ok = ui->FromEdit->value() <= ui->EndEdit->value();
    ui->OKBtn->setEnabled(ok);
}
