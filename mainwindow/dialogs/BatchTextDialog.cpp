/*
 * Builds the text-tool dialog from the kOps table and the three field names. Each combo item
 * carries its enum value as data, so SetOperation, SetField and Params look items up by value, not
 * by position. Every edit of a combo, line edit or spin box re-runs update. That keeps the visible
 * controls and the OK button matched to the chosen operation.
 */
#include "mainwindow/dialogs/BatchTextDialog.h"
#include "ui_BatchTextDialog.h"

#include "components/WidgetTranslator.h"
#include "foundation/Translator.h"
#include "mainwindow/Texts.h"

using batchtools::Field;
using batchtools::TextOp;

namespace {

// Pairs an operation with the text number of its label in the operation combo.
struct OpEntry {
    TextOp op;
    int textId;
};
// This order is the order of the combo; items carry the op as data, so reordering entries leaves
// lookups intact.
const OpEntry kOps[] = {
    {TextOp::Replace, 6664},     {TextOp::Upper, 6653},       {TextOp::Lower, 6654},
    {TextOp::FirstUpper, 6655},  {TextOp::FirstLower, 6656},  {TextOp::TrimLeft, 6657},
    {TextOp::TrimRight, 6658},   {TextOp::InsertBefore, 6659}, {TextOp::InsertAfter, 6660},
    {TextOp::DeleteFirst, 6661}, {TextOp::DeleteLast, 6662},  {TextOp::Clear, 6663},
};

} // namespace

BatchTextDialog::BatchTextDialog(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::BatchTextDialog>())
{
    ui->setupUi(this);
    TranslateWidgets(AppTranslator(), this);
    // Filling an empty combo makes its first entry, Replace, the current one.
    for (const OpEntry& e : kOps) ui->OpCombo->addItem(MwText(e.textId), static_cast<int>(e.op));
    // The field names: description, text, autotext.
    for (int f = 0; f < 3; ++f) ui->FieldCombo->addItem(MwText(2350 + f), f);
    connect(ui->OpCombo, &QComboBox::currentIndexChanged, this, [this] { update(); });
    connect(ui->FieldCombo, &QComboBox::currentIndexChanged, this, [this] { update(); });
    connect(ui->FindEdit, &QLineEdit::textChanged, this, [this] { update(); });
    connect(ui->TextEdit, &QLineEdit::textChanged, this, [this] { update(); });
    connect(ui->CountEdit, &QSpinBox::valueChanged, this, [this] { update(); });
    connect(ui->OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui->CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    // Sets the controls and the OK state for the operation current after the fill.
    update();
}

BatchTextDialog::~BatchTextDialog() = default;

void BatchTextDialog::SetOperation(TextOp op)
{
    // An op missing from kOps gives findData -1, and setCurrentIndex(-1) leaves no item current.
    ui->OpCombo->setCurrentIndex(ui->OpCombo->findData(static_cast<int>(op)));
}

void BatchTextDialog::SetField(Field field)
{
    ui->FieldCombo->setCurrentIndex(ui->FieldCombo->findData(static_cast<int>(field)));
}

// Controls hidden for the chosen operation are read too, so their last values travel along
// unchanged.
batchtools::TextParams BatchTextDialog::Params() const
{
    batchtools::TextParams p;
    p.op = static_cast<TextOp>(ui->OpCombo->currentData().toInt());
    p.field = static_cast<Field>(ui->FieldCombo->currentData().toInt());
    p.find = ui->FindEdit->text();
    p.text = ui->TextEdit->text();
    p.count = ui->CountEdit->value();
    p.caseSensitive = ui->CaseCheck->isChecked();
    p.wholeWord = ui->WordCheck->isChecked();
    return p;
}

bool BatchTextDialog::Recurse() const { return ui->SubsCheck->isChecked(); }

// OK is enabled by op: Replace needs a non-empty find text, the inserts need a non-empty text, and
// the deletes need a count above 0. Case, trim and clear always allow OK; for example DeleteFirst
// with count 0 disables OK.
void BatchTextDialog::update()
{
    const TextOp op = static_cast<TextOp>(ui->OpCombo->currentData().toInt());
    const bool replace = op == TextOp::Replace;
    const bool insert = op == TextOp::InsertBefore || op == TextOp::InsertAfter;
    const bool count = op == TextOp::DeleteFirst || op == TextOp::DeleteLast;
    ui->FindLbl->setVisible(replace);
    ui->FindEdit->setVisible(replace);
    ui->TextLbl->setVisible(replace || insert);
    ui->TextEdit->setVisible(replace || insert);
    ui->CountLbl->setVisible(count);
    ui->CountEdit->setVisible(count);
    ui->CaseCheck->setVisible(replace);
    ui->WordCheck->setVisible(replace);
    bool ok = true;
    if (replace) ok = !ui->FindEdit->text().isEmpty();
    if (insert) ok = !ui->TextEdit->text().isEmpty();
    if (count) ok = ui->CountEdit->value() > 0;
    ui->OKBtn->setEnabled(ok);
    // Resizes the dialog to the controls left visible, so hidden rows leave no gap.
    adjustSize();
}
