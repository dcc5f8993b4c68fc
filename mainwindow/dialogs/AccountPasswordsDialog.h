#pragma once
// "Account Passwords": sets or removes the passwords of the accounts the
// program's settings name (mail accounts, the proxy user, the directory
// account). Passwords go straight to the secret store; the dialog never
// reads them back or shows them.
#include <QDialog>
#include <QList>
#include <QString>

#include <memory>

class ISecretStore;
namespace Ui { class AccountPasswordsDialog; }

struct AccountSecret {
    QString caption;    // what the user sees, e.g. "Mail account work (smtp.example.org)"
    QString secretName; // the name the secret is kept under
};

class AccountPasswordsDialog : public QDialog {
    Q_OBJECT
public:
    AccountPasswordsDialog(QList<AccountSecret> accounts, ISecretStore* store, QWidget* parent = nullptr);
    ~AccountPasswordsDialog() override;
    Ui::AccountPasswordsDialog* Form() const { return ui.get(); }

private:
    void update();
    // Stores the typed password (store) or removes it, and says how it went.
    void changePassword(bool store);
    const AccountSecret* current() const;
    std::unique_ptr<Ui::AccountPasswordsDialog> ui;
    QList<AccountSecret> accounts_;
    ISecretStore* store_;
};
