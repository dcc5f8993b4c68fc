#include "remote/MailService.h"

#include <gtest/gtest.h>

TEST(MailAccounts, TheSenderChoosesTheAccountAndAnUnknownSenderFails)
{
    TSmtpAccount home, work;
    home.name = QStringLiteral("home");
    home.addresses = {QStringLiteral("me@home.example")};
    work.name = QStringLiteral("work");
    work.addresses = {QStringLiteral("me@work.example"), QStringLiteral("Team@Work.example")};
    const QList<TSmtpAccount> accounts{home, work};
    struct Case {
        const char* from;
        const char* account; // nullptr: refused
    } cases[] = {
        {"", "home"},                 // no sender: the default account
        {"me@work.example", "work"},
        {"team@work.EXAMPLE", "work"}, // ignoring case
        {"  me@home.example ", "home"},
        {"boss@work.example", nullptr},
    };
    for (const Case& c : cases) {
        QString error;
        const TSmtpAccount* a = FindMailAccount(accounts, QString::fromUtf8(c.from), &error);
        if (!c.account) {
            EXPECT_EQ(a, nullptr) << c.from;
            EXPECT_TRUE(error.contains(QStringLiteral("boss@work.example")));
        } else {
            ASSERT_NE(a, nullptr) << c.from;
            EXPECT_EQ(a->name, QLatin1String(c.account));
        }
    }
    QString error;
    EXPECT_EQ(FindMailAccount({}, QString(), &error), nullptr);
    EXPECT_FALSE(error.isEmpty());
}

TEST(MailCompose, EveryFieldIsAnArgumentOfItsOwn)
{
    TMailContent m;
    m.to = SplitMailAddresses(QStringLiteral("a@x.org; b@x.org,,c@x.org"));
    m.cc = {QStringLiteral("d@x.org")};
    m.subject = QStringLiteral("it's \"quoted\" & $(rm -rf ~)");
    m.body = QStringLiteral("line 1\nline 2");
    m.attachments = {QStringLiteral("/tmp/a b.txt")};
    EXPECT_EQ(m.to, (QStringList{QStringLiteral("a@x.org"), QStringLiteral("b@x.org"), QStringLiteral("c@x.org")}));
    EXPECT_EQ(XdgEmailArguments(m),
              (QStringList{QStringLiteral("--utf8"), QStringLiteral("--cc"), QStringLiteral("d@x.org"),
                           QStringLiteral("--subject"), m.subject, QStringLiteral("--body"), m.body,
                           QStringLiteral("--attach"), QStringLiteral("/tmp/a b.txt"), QStringLiteral("a@x.org"),
                           QStringLiteral("b@x.org"), QStringLiteral("c@x.org")}));
}

TEST(MailMessage, HeaderTextsCannotAddHeaderLines)
{
    TMailContent m;
    m.from = QStringLiteral("me@x.org");
    m.to = {QStringLiteral("a@x.org\r\nBcc: evil@x.org")};
    m.subject = QStringLiteral("hi\r\nX-Injected: yes");
    QByteArray message;
    ASSERT_TRUE(BuildMailMessage(m, QDateTime::currentDateTime(), &message, nullptr));
    const QByteArray head = message.left(message.indexOf("\r\n\r\n"));
    EXPECT_FALSE(head.contains("\r\nBcc:"));
    EXPECT_FALSE(head.contains("\r\nX-Injected:"));
}
