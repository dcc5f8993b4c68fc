/*
 * Lists the accounts given to the constructor and lets the user write or delete each account's
 * secret in the store, one account at a time. The list row indexes accounts_ directly, so the two
 * stay in step. update recomputes which controls are enabled after every change. changePassword
 * writes or deletes through the store and reports the result in the status label.
 */
#include "mainwindow/dialogs/AccountPasswordsDialog.h"
#include "ui_AccountPasswordsDialog.h"

#include "components/WidgetTranslator.h"
#include "foundation/Translator.h"
#include "foundation/SecretStore.h"
#include "mainwindow/Texts.h"
#include "mainwindow/dialogs/BatchCommandGroup.h"

namespace {
constexpr int txtStored = 6937, txtRemoved = 6938, txtFailed = 6939, txtNoAccounts = 6940;
}

AccountPasswordsDialog::AccountPasswordsDialog(QList<AccountSecret> accounts, ISecretStore* store, QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::AccountPasswordsDialog>()), accounts_(std::move(accounts)),
      store_(store)
{
    ui->setupUi(this);
    TranslateWidgets(AppTranslator(), this);
    for (const AccountSecret& a : accounts_)
        ui->AccountList->addItem(a.caption);
    // With no accounts no row is selected, so current() is null and update disables every password
    // control.
    if (accounts_.isEmpty())
        ui->StatusLbl->setText(MwText(txtNoAccounts));
    else
        ui->AccountList->setCurrentRow(0);
    // Switching accounts clears the typed password and the last message, so a password typed for
    // one account is not carried over to the next.
    connect(ui->AccountList, &QListWidget::currentRowChanged, this, [this] {
        ui->PassEdit->clear();
        ui->StatusLbl->clear();
        update();
    });
    connect(ui->PassEdit, &QLineEdit::textChanged, this, [this] { update(); });
    // Enter stores only when the Store button would, so an empty field or a missing store does
    // nothing.
    connect(ui->PassEdit, &QLineEdit::returnPressed, this, [this] {
        if (ui->StoreBtn->isEnabled()) changePassword(true);
    });
    connect(ui->StoreBtn, &QPushButton::clicked, this, [this] { changePassword(true); });
    connect(ui->RemoveBtn, &QPushButton::clicked, this, [this] { changePassword(false); });
    connect(ui->CloseBtn, &QPushButton::clicked, this, &QDialog::accept);
    update();
}

AccountPasswordsDialog::~AccountPasswordsDialog() = default;

const AccountSecret* AccountPasswordsDialog::current() const
{
    const int row = ui->AccountList->currentRow();
    // Covers the row of -1 that Qt reports when nothing is selected.
    return row >= 0 && row < accounts_.size() ? &accounts_[row] : nullptr;
}

void AccountPasswordsDialog::update()
{
    // A null store disables every password control, so the dialog can still be shown without a
    // secret store.
    const bool usable = current() && store_;
    ui->PassEdit->setEnabled(usable);
    ui->StoreBtn->setEnabled(usable && !ui->PassEdit->text().isEmpty());
    ui->RemoveBtn->setEnabled(usable);
    // Enter in the password field stores; elsewhere it must not close the dialog.
    ui->CloseBtn->setDefault(!ui->StoreBtn->isEnabled());
}

void AccountPasswordsDialog::changePassword(bool store)
{
    const AccountSecret* a = current();
    if (!a || !store_) return;
    QString error;
    const bool ok = store ? store_->WriteSecret(a->secretName, ui->PassEdit->text(), &error)
                          : store_->DeleteSecret(a->secretName, &error);
    // The field is cleared whether or not the call succeeded, so the password is not left in it.
    // The message names the account on success, or carries the store's error text on failure.
    ui->PassEdit->clear();
    ui->StatusLbl->setText(ok ? FormatText(store ? txtStored : txtRemoved, {a->caption}) : FormatText(txtFailed, {error}));
    update();
}
