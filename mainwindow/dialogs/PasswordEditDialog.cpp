/*
 * Decides which controls are enabled from the password and its confirmation. PassEditStateFor
 * computes the state from the current entries and boxes, and PassEditChange applies it whenever
 * either text or either box changes. The caller sets the tip and the boxes, then reads Password,
 * OnStart and OnOpen after exec.
 */
#include "mainwindow/dialogs/PasswordEditDialog.h"
#include "ui_PasswordEditDialog.h"

#include "components/WidgetTranslator.h"
#include "foundation/Translator.h"

PassEditState PassEditStateFor(const QString& pass, const QString& confirm, bool onStart, bool onOpen)
{
    PassEditState s;
    // An empty password enables nothing, even though two empty entries are equal. For example,
    // "ab" with "ab" enables the boxes, while "ab" with "abc" does not.
    s.checksEnabled = !pass.isEmpty() && pass == confirm;
    // With "ab" and "ab" typed but neither box ticked, OK stays off; ticking either box turns it
    // on.
    s.okEnabled = s.checksEnabled && (onStart || onOpen);
    return s;
}

PasswordEditDialog::PasswordEditDialog(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::PasswordEditDialog>())
{
    ui->setupUi(this);
    TranslateWidgets(AppTranslator(), this);
    for (QLineEdit* e : {ui->PassEdit, ui->ConfirmEdit})
        connect(e, &QLineEdit::textChanged, this, [this] { PassEditChange(); });
    for (QCheckBox* c : {ui->OnStartCheck, ui->OnOpenCheck})
        connect(c, &QCheckBox::toggled, this, [this] { PassEditChange(); });
    connect(ui->OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(ui->CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    // Starts with both entries empty, so both boxes and OK start disabled.
    PassEditChange();
}

PasswordEditDialog::~PasswordEditDialog() = default;

void PasswordEditDialog::SetTip(const QString& tip, const QString& hint)
{
    ui->TipLbl->setText(tip);
    ui->TipLbl->setToolTip(hint);
}

void PasswordEditDialog::SetChecks(bool onStart, bool onOpen)
{
    // A setChecked that changes a box fires toggled, so the enabled state is recomputed.
    ui->OnStartCheck->setChecked(onStart);
    ui->OnOpenCheck->setChecked(onOpen);
}

QString PasswordEditDialog::Password() const { return ui->PassEdit->text(); }
// Reports the tick even while the box is disabled.
bool PasswordEditDialog::OnStart() const { return ui->OnStartCheck->isChecked(); }
bool PasswordEditDialog::OnOpen() const { return ui->OnOpenCheck->isChecked(); }

void PasswordEditDialog::PassEditChange()
{
    const PassEditState s = PassEditStateFor(ui->PassEdit->text(), ui->ConfirmEdit->text(),
                                             ui->OnStartCheck->isChecked(), ui->OnOpenCheck->isChecked());
    ui->OnStartCheck->setEnabled(s.checksEnabled);
    ui->OnOpenCheck->setEnabled(s.checksEnabled);
    ui->OKBtn->setEnabled(s.okEnabled);
}
