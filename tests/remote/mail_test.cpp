/*
 * Unit tests for the MailService helpers that need no mail server: choosing an account from the
 * sender address, splitting address lists, building xdg-email arguments and the single -compose
 * argument, launching a compose program through ComposeMail, and writing raw message headers. Each
 * test calls a free function directly and checks its return value, except the ComposeMail test,
 * which runs a small shell script and reads back the file it writes.
 */
#include "remote/MailService.h"
#include "tests/support/TempDir.h"
#include "tests/support/Wait.h"

#include <QFile>
#include <QObject>
#include <gtest/gtest.h>
#include <optional>

// home comes first in the list, so an empty sender selects it. Matching trims spaces and ignores
// case, and an address of no account fails with that address in the error.
TEST(MailAccounts, TheSenderChoosesTheAccountAndAnUnknownSenderFails)
{
    SmtpAccount home, work;
    home.name = QStringLiteral("home");
    home.addresses = {QStringLiteral("me@home.example")};
    work.name = QStringLiteral("work");
    work.addresses = {QStringLiteral("me@work.example"), QStringLiteral("Team@Work.example")};
    const QList<SmtpAccount> accounts{home, work};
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
        const SmtpAccount* a = FindMailAccount(accounts, QString::fromUtf8(c.from), &error);
        if (!c.account) {
            EXPECT_EQ(a, nullptr) << c.from;
            EXPECT_TRUE(error.contains(QStringLiteral("boss@work.example")));
        } else {
            ASSERT_NE(a, nullptr) << c.from;
            EXPECT_EQ(a->name, QLatin1String(c.account));
        }
    }
    QString error;
    // An empty account list with no sender still fails and sets an error message.
    EXPECT_EQ(FindMailAccount({}, QString(), &error), nullptr);
    EXPECT_FALSE(error.isEmpty());
}

TEST(MailCompose, EveryFieldIsAnArgumentOfItsOwn)
{
    MailContent m;
    // Both ";" and "," separate addresses, and the empty entry between ",," is dropped.
    m.to = SplitMailAddresses(QStringLiteral("a@x.org; b@x.org,,c@x.org"));
    m.cc = {QStringLiteral("d@x.org")};
    m.subject = QStringLiteral("it's \"quoted\" & $(rm -rf ~)");
    m.body = QStringLiteral("line 1\nline 2");
    m.attachments = {QStringLiteral("/tmp/a b.txt")};
    EXPECT_EQ(m.to, (QStringList{QStringLiteral("a@x.org"), QStringLiteral("b@x.org"), QStringLiteral("c@x.org")}));
    // The expected order is --utf8, --cc, --subject, --body, --attach, then the To addresses as
    // trailing arguments. Each value is one list element, so the quotes, ampersand and $( ) in the
    // subject pass through unchanged.
    EXPECT_EQ(XdgEmailArguments(m),
              (QStringList{QStringLiteral("--utf8"), QStringLiteral("--cc"), QStringLiteral("d@x.org"),
                           QStringLiteral("--subject"), m.subject, QStringLiteral("--body"), m.body,
                           QStringLiteral("--attach"), QStringLiteral("/tmp/a b.txt"), QStringLiteral("a@x.org"),
                           QStringLiteral("b@x.org"), QStringLiteral("c@x.org")}));
}

TEST(MailCompose, SenderAndHtmlGoToAProgramThatTakesThem)
{
    // Which mail programs take a sender and an HTML body through -compose.
    struct Kind {
        const char* program;
        bool thunderbird;
    } kinds[] = {{"thunderbird", true},          {"/usr/bin/thunderbird", true},
                 {"thunderbird.desktop", true},  {"org.mozilla.Thunderbird.desktop", true},
                 {"icedove", true},              {"betterbird", true},
                 {"xdg-email", false},           {"evolution.desktop", false},
                 {"thunderbirdish", false},      {"", false}};
    // "thunderbirdish" is refused, so a name that only starts like an accepted program does not
    // match, while full paths and .desktop ids of accepted names do.
    for (const Kind& k : kinds)
        EXPECT_EQ(IsThunderbirdFamily(QString::fromLatin1(k.program)), k.thunderbird) << k.program;

    MailContent m;
    m.from = QStringLiteral("me@x.org");
    m.to = {QStringLiteral("a@x.org"), QStringLiteral("b@x.org")};
    m.bcc = {QStringLiteral("c@x.org")};
    m.subject = QStringLiteral("it's, done");
    m.body = QStringLiteral("<b>bold</b>, and 'quoted'");
    m.html = true;
    // The comma and apostrophe in the attachment name appear percent-encoded as %2C and %27 in its
    // file URL, and the subject's apostrophe becomes a typographic one, so neither closes a quoted
    // value.
    m.attachments = {QStringLiteral("/tmp/a,b's.txt")};
    // The body travels in a file; the list's quotes and commas cannot be
    // broken out of by the subject or an attachment's name.
    EXPECT_EQ(ThunderbirdComposeArguments(m, QStringLiteral("/tmp/body.html")),
              (QStringList{QStringLiteral("-compose"),
                           QStringLiteral("to='a@x.org,b@x.org',bcc='c@x.org',from='me@x.org',subject='it\u2019s, done',"
                                          "attachment='file:///tmp/a%2Cb%27s.txt',message='/tmp/body.html',format=html")}));
    // An address the list cannot carry: nothing (xdg-email is used).
    MailContent odd = m;
    // The quote and comma in this address could not be kept inside the quoted to= value, so an
    // empty list is returned.
    odd.to = {QStringLiteral("x'@x.org,evil@x.org")};
    EXPECT_TRUE(ThunderbirdComposeArguments(odd, QStringLiteral("/tmp/body.html")).isEmpty());
    // xdg-email gets the HTML body as its text.
    EXPECT_TRUE(XdgEmailArguments(m).contains(QStringLiteral("bold, and 'quoted'")));
}

TEST(MailCompose, TheMailProgramReceivesSenderFormatAndBody)
{
    testsupport::TempDir tmp;
    // A stand-in for the mail program that writes down what it was given.
    const QString out = tmp.path(QStringLiteral("got.txt"));
    const QString program = tmp.path(QStringLiteral("thunderbird"));
    // The script writes each argument on its own line to got.txt. It then takes the message='...'
    // path out of $2 (the list after -compose) with sed and appends that file's contents, so the
    // body's text shows up in got.txt.
    ASSERT_TRUE(tmp.write(QStringLiteral("thunderbird"),
                          QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" > '%1'\n"
                                         "file=$(printf '%s' \"$2\" | sed -n \"s/.*message='\\([^']*\\)'.*/\\1/p\")\n"
                                         "cat \"$file\" >> '%1'\n").arg(out).toUtf8()));
    // The script must be executable for ComposeMail to start it. Its file name thunderbird is
    // among the names IsThunderbirdFamily accepts.
    QFile::setPermissions(program, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    MailSettings settings;
    settings.composeProgram = program;
    MailContent m;
    m.from = QStringLiteral("me@x.org");
    m.to = {QStringLiteral("a@x.org")};
    m.subject = QStringLiteral("Report");
    m.body = QStringLiteral("<p>Hello <i>there</i></p>");
    m.html = true;
    QObject context;
    // optional lets waitFor tell "callback not yet run" apart from a false result.
    std::optional<bool> ok;
    ComposeMail(settings, m, &context, [&](bool good, const QString&) { ok = good; });
    ASSERT_TRUE(testsupport::waitFor([&] { return ok.has_value(); }, 10000));
    EXPECT_TRUE(*ok);
    QFile got(out);
    ASSERT_TRUE(got.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(got.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("from='me@x.org'"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("format=html"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("<p>Hello <i>there</i></p>"))) << text.toStdString();
}

TEST(MailMessage, HeaderTextsCannotAddHeaderLines)
{
    MailContent m;
    m.from = QStringLiteral("me@x.org");
    // CR LF inside the address and the subject could start new header lines. head is everything
    // before the first blank line, and neither injected name may begin a line in it.
    m.to = {QStringLiteral("a@x.org\r\nBcc: evil@x.org")};
    m.subject = QStringLiteral("hi\r\nX-Injected: yes");
    QByteArray message;
    ASSERT_TRUE(BuildMailMessage(m, QDateTime::currentDateTime(), &message, nullptr));
    const QByteArray head = message.left(message.indexOf("\r\n\r\n"));
    EXPECT_FALSE(head.contains("\r\nBcc:"));
    EXPECT_FALSE(head.contains("\r\nX-Injected:"));
}
