// The account passwords dialog under the offscreen platform: a password
// typed for an account goes to the secret store under the account's secret
// name and leaves the field; Remove takes it out again.
#include "mainwindow/dialogs/AccountPasswordsDialog.h"
#include "tests/support/FakeSecretStore.h"

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QLabel>
#include <gtest/gtest.h>

namespace {
template <class W>
W* part(QDialog& dlg, const char* name)
{
    W* w = dlg.findChild<W*>(QLatin1String(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
}
} // namespace

TEST(AccountPasswords, StoreAndRemoveGoToTheSecretStoreUnderTheAccountsName)
{
    FakeSecretStore secrets;
    AccountPasswordsDialog dlg({{QStringLiteral("Mail account work"), QStringLiteral("smtp/work")},
                              {QStringLiteral("Proxy user pu"), QStringLiteral("proxy/pu")}},
                             &secrets);
    auto* list = part<QListWidget>(dlg, "AccountList");
    auto* pass = part<QLineEdit>(dlg, "PassEdit");
    auto* store = part<QPushButton>(dlg, "StoreBtn");
    auto* remove = part<QPushButton>(dlg, "RemoveBtn");
    auto* status = part<QLabel>(dlg, "StatusLbl");
    EXPECT_FALSE(store->isEnabled()); // nothing typed yet
    list->setCurrentRow(1);
    pass->setText(QStringLiteral("s3cret"));
    ASSERT_TRUE(store->isEnabled());
    store->click();
    EXPECT_EQ(secrets.ReadSecret(QStringLiteral("proxy/pu"), nullptr), QStringLiteral("s3cret"));
    EXPECT_FALSE(secrets.ReadSecret(QStringLiteral("smtp/work"), nullptr).has_value());
    EXPECT_TRUE(pass->text().isEmpty());               // the password does not stay in the window
    EXPECT_FALSE(status->text().contains(QStringLiteral("s3cret")));
    remove->click();
    EXPECT_FALSE(secrets.ReadSecret(QStringLiteral("proxy/pu"), nullptr).has_value());
}

TEST(AccountPasswords, WithoutAccountsOrStoreNothingCanBeStored)
{
    FakeSecretStore secrets;
    AccountPasswordsDialog none({}, &secrets);
    EXPECT_FALSE(part<QLineEdit>(none, "PassEdit")->isEnabled());
    EXPECT_FALSE(part<QLabel>(none, "StatusLbl")->text().isEmpty()); // says why
    AccountPasswordsDialog noStore({{QStringLiteral("Mail account work"), QStringLiteral("smtp/work")}}, nullptr);
    part<QLineEdit>(noStore, "PassEdit")->setText(QStringLiteral("x"));
    EXPECT_FALSE(part<QPushButton>(noStore, "StoreBtn")->isEnabled());
}
