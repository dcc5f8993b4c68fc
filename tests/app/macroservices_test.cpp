// The program's macro services: settings from config.xml and the requests
// that fail before anything goes on the network.
#include "app/ProgramMacroServices.h"
#include "engine/macro/Macros.h"
#include "foundation/Translator.h"
#include "app/settings/IniFile.h"
#include "remote/FtpTransfer.h"
#include "store/FileNode.h"
#include "store/PhraseRoot.h"
#include "tests/support/FakeSecretStore.h"
#include "tests/support/Wait.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// One INI text is parsed and read into the settings. It covers an accounts list with mixed
// separators, a name with no section of its own, an account that sets only Host, two sections that
// each set Timeout, and a proxy and directory section; each expectation below checks one of these.
TEST(ServiceSettings, AccountsHostsProxyAndDirectoryComeFromConfig)
{
    IniFile ini;
    // Accounts mixes ", " and "," and Addresses uses "; ", so the reader has to split on these and
    // trim the spaces; the expected address list also shows that case is kept ("Team@").
    ini.Parse("[Mail]\nAccounts=work, home,ghost\nTimeout=5000\n"
              "[MailAccount work]\nHost=smtp.work.example\nPort=465\nSecurity=tls\nUser=me\nAddresses=me@work.example; Team@work.example\n"
              "[MailAccount home]\nHost=smtp.home.example\n"
              "[WebServices]\nShortenerHost=https://short.example\nTimeout=9000\n"
              "[Proxy]\nHost=proxy.example\nPort=3128\nUser=pu\n"
              "[Directory]\nURI=ldaps://dir.example\nBaseDN=dc=example\nFilter=(sAMAccountName=%s)\n");
    const ProgramServiceSettings s = ReadServiceSettings(ini);
    // "ghost" has no [MailAccount ghost] section and so no host, which leaves work and home in the
    // order they were listed.
    ASSERT_EQ(s.mail.accounts.size(), 2); // an account without a host is left out
    EXPECT_EQ(s.mail.accounts[0].name, QStringLiteral("work"));
    EXPECT_EQ(s.mail.accounts[0].port, 465);
    EXPECT_EQ(s.mail.accounts[0].security, QStringLiteral("tls"));
    EXPECT_EQ(s.mail.accounts[0].addresses, (QStringList{QStringLiteral("me@work.example"), QStringLiteral("Team@work.example")}));
    // The home section sets only Host, so 587 and "starttls" are what the reader fills in when
    // Port and Security are absent.
    EXPECT_EQ(s.mail.accounts[1].port, 587);
    EXPECT_EQ(s.mail.accounts[1].security, QStringLiteral("starttls"));
    // Timeout appears in both [Mail] and [WebServices]; each value must land in its own section's
    // field, not overwrite the other.
    EXPECT_EQ(s.mail.timeoutMs, 5000);
    EXPECT_EQ(s.web.shortenerBase, QStringLiteral("https://short.example"));
    EXPECT_TRUE(s.web.statusBase.isEmpty()); // no host unless config.xml names one
    EXPECT_EQ(s.web.timeoutMs, 9000);
    EXPECT_EQ(s.web.proxyHost, QStringLiteral("proxy.example"));
    EXPECT_EQ(s.web.proxyPort, 3128);
    EXPECT_EQ(s.directory.uri, QStringLiteral("ldaps://dir.example"));
    EXPECT_EQ(s.directory.filter, QStringLiteral("(sAMAccountName=%s)"));
}

// Settings are built by hand with one mail account that has a user and one without, a proxy user
// and a directory bind DN; the expected list gives both the names and their order.
TEST(ProgramMacroServices, AccountsWithPasswordsAreListedUnderTheNamesTheServicesRead)
{
    ProgramServiceSettings s;
    SmtpAccount work, open;
    work.name = QStringLiteral("work");
    work.host = QStringLiteral("smtp.work.example");
    work.user = QStringLiteral("me");
    open.name = QStringLiteral("open"); // no user: no password
    open.host = QStringLiteral("relay.example");
    s.mail.accounts = {work, open};
    s.web.proxyHost = QStringLiteral("proxy.example");
    s.web.proxyUser = QStringLiteral("pu");
    s.directory.uri = QStringLiteral("ldaps://dir.example");
    s.directory.bindDn = QStringLiteral("cn=me,dc=example");
    QStringList names;
    for (const AccountSecret& a : ServiceAccountSecrets(s))
        names << a.secretName;
    // The order is mail accounts first, then proxy, then directory. The proxy and directory names
    // are a fixed prefix plus the user or bind DN, for example "proxy/" + "pu".
    EXPECT_EQ(names, (QStringList{SmtpSecretName(work), QStringLiteral("proxy/pu"), QStringLiteral("ldap/cn=me,dc=example")}));
    // Default settings name no user anywhere, so no secrets are listed.
    EXPECT_TRUE(ServiceAccountSecrets(ProgramServiceSettings{}).isEmpty());
}

TEST(ProgramMacroServices, FtpAccountsOfTheOpenPhraseFilesAreListedOnce)
{
    // The translator is pointed at the English language file so that the captions checked below
    // are built from its texts; the earlier source is put back at the end.
    const QString before = AppTranslator().Source();
    AppTranslator().SetSource(qEnvironmentVariable("KESTROVA_SOURCE_DIR") + QStringLiteral("/lang/english.lng"));
    PhraseRoot main(QStringLiteral("ann"), QString(), QString());
    const struct {
        const char* description;
        int type;
        const char* location;
    } files[] = {
        {"Team", 3, "PASV ftp://team:@files.example:2121/team/a.wqx"},
        {"Team too", 3, "ftp://team:@files.example:2121/team/b.wqx"}, // the same account
        {"Public", 3, "ftp://files.example/pub/c.wqx"},              // anonymous: no password
        {"Web", 2, "https://files.example/d.wqx"},
    };
    for (const auto& c : files) {
        // Add returns the new node as a base pointer, so it is cast to FileNode. SetLocationText
        // stores the text under a type, and SetFileLocation then makes that type the one in use.
        auto* f = static_cast<FileNode*>(main.Add(NodeType::File, QString::fromUtf8(c.description), QString(), false));
        f->SetLocationText(c.type, QString::fromUtf8(c.location));
        f->SetFileLocation(c.type);
    }
    // Of the four files, only the first two carry a user, and both name the same user, host and
    // port; the anonymous and the type 2 entries give nothing, so exactly one entry is expected.
    const QList<AccountSecret> list = FtpAccountSecrets(&main);
    ASSERT_EQ(list.size(), 1);
    // The expected name comes from the first location with its "PASV " prefix left in, so
    // FtpTransfer::SecretName must give the same name for both team locations.
    EXPECT_EQ(list[0].secretName, FtpTransfer::SecretName(QString::fromUtf8(files[0].location)));
    EXPECT_TRUE(list[0].caption.contains(QStringLiteral("Team")));
    EXPECT_TRUE(list[0].caption.contains(QStringLiteral("team@files.example:2121")));
    // A null root is accepted and gives an empty list.
    EXPECT_TRUE(FtpAccountSecrets(nullptr).isEmpty());
    AppTranslator().SetSource(before);
}

// Checks that a job was returned and, if so, waits until it reports finished; the job is handed
// back either way.
macro::ServiceJobPtr finished(macro::ServiceJobPtr job)
{
    EXPECT_TRUE(job);
    if (job)
        testsupport::waitFor([&] { return job->finished(); });
    return job;
}

TEST(ProgramMacroServices, RequestsThatCannotGoOutFailWithTheirErrorAndReason)
{
    FakeSecretStore secrets;
    ProgramServiceSettings settings;
    SmtpAccount work;
    work.name = QStringLiteral("work");
    work.host = QStringLiteral("127.0.0.1");
    work.addresses = {QStringLiteral("me@work.example")};
    settings.mail.accounts = {work};
    ProgramMacroServices services(settings);

    // The sender is not among the work account's addresses, and the expectation is that the
    // request fails with that address named in the detail.
    macro::MailRequest mail;
    mail.from = QStringLiteral("boss@work.example");
    mail.to = QStringLiteral("ann@x.org");
    mail.send = true;
    auto job = finished(services.mail(mail));
    EXPECT_EQ(job->errorId(), macro::ErrNotAvailable);
    EXPECT_TRUE(job->detail().contains(QStringLiteral("boss@work.example")));

    // No directory URI is configured; the test expects the bare error number 6900 here.
    job = finished(services.directoryAttribute(QStringLiteral("mail"), QString()));
    EXPECT_EQ(job->errorId(), 6900);

    // Without hosts in config.xml the web services say which key to set.
    const struct {
        // Each entry pairs a call with the config key that its error detail must name.
        std::function<macro::ServiceJobPtr()> call;
        const char* key;
    } unconfigured[] = {
        {[&] { return services.shortenUrl(QStringLiteral("https://x.org"), QString()); }, "ShortenerHost"},
        {[&] { return services.postStatus(QStringLiteral("me"), QStringLiteral("x")); }, "StatusHost"},
        {[&] { return services.translate(QStringLiteral("x"), QString(), QStringLiteral("de")); }, "LanguageHost"},
        {[&] { return services.detectLanguage(QStringLiteral("x")); }, "LanguageHost"},
    };
    for (const auto& c : unconfigured) {
        job = finished(c.call());
        EXPECT_EQ(job->errorId(), macro::ErrNotAvailable) << c.key;
        EXPECT_TRUE(job->detail().contains(QStringLiteral("not configured"))) << qPrintable(job->detail());
        EXPECT_TRUE(job->detail().contains(QLatin1String(c.key))) << qPrintable(job->detail());
        EXPECT_TRUE(job->detail().contains(QStringLiteral("[WebServices]"))) << qPrintable(job->detail());
    }

    // Once a status host is set, the failure changes: the detail must now name "twitter/me", which
    // is built from the user argument "me".
    settings.web.statusBase = QStringLiteral("http://127.0.0.1:1");
    services.SetSettings(settings);
    job = finished(services.postStatus(QStringLiteral("me"), QStringLiteral("x")));
    EXPECT_EQ(job->errorId(), macro::ErrNotAvailable);
    EXPECT_TRUE(job->detail().contains(QStringLiteral("twitter/me")));

    // The shortener's own failure is the message's, with its reason.
    settings.web.shortenerBase = QStringLiteral("http://127.0.0.1:1");
    services.SetSettings(settings);
    job = finished(services.shortenUrl(QStringLiteral("https://x.org"), QString()));
    EXPECT_EQ(job->errorId(), macro::ErrWebServiceFailed);
    EXPECT_TRUE(job->detail().contains(QStringLiteral("127.0.0.1:1"))) << qPrintable(job->detail());

    job = finished(services.openPageAndWait(QStringLiteral("http://127.0.0.1:1/"), 100));
    EXPECT_EQ(job->errorId(), macro::ErrNotAvailable); // no opener installed
}

TEST(ProgramMacroServices, ComposingHandsEveryFieldToTheMailProgram)
{
    ProgramServiceSettings settings;
    // A stand-in mail program that writes its arguments, one per line.
    QTemporaryDir dir;
    // The script runs its printf loop over "$@" with the quotes, so each argument arrives whole on
    // its own line, and the output of the whole loop goes to one file.
    const QString script = dir.path() + QStringLiteral("/mailer.sh"), out = dir.path() + QStringLiteral("/args");
    QFile f(script);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + out.toUtf8() + "'\n");
    f.close();
    // Owner execute permission lets the script be started directly as the compose program.
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    settings.mail.composeProgram = script;
    ProgramMacroServices services(settings);
    macro::MailRequest mail;
    mail.to = QStringLiteral("a@x.org;b@x.org");
    // The subject carries shell syntax; the expected output shows it arriving as one literal
    // argument.
    mail.subject = QStringLiteral("Grüße; $(touch /tmp/never) `x`");
    auto job = finished(services.mail(mail));
    EXPECT_EQ(job->errorId(), 0) << qPrintable(job->detail());
    QFile args(out);
    ASSERT_TRUE(args.open(QIODevice::ReadOnly));
    // The expected arguments are --utf8, then --subject and the subject, then each recipient split
    // from the ";" list as an argument of its own.
    EXPECT_EQ(QString::fromUtf8(args.readAll()),
              QStringLiteral("--utf8\n--subject\nGrüße; $(touch /tmp/never) `x`\na@x.org\nb@x.org\n"));

    // A mail program that stays open while the user writes has taken the mail.
    f.setFileName(script);
    // Opening for writing truncates the same file, so the permissions set earlier stay in place.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\nexec sleep 30\n");
    f.close();
    job = finished(services.mail(mail));
    EXPECT_EQ(job->errorId(), 0) << qPrintable(job->detail());

    // SetSettings replaces the settings of the running services; a compose program that does not
    // exist gives ErrNotAvailable.
    settings.mail.composeProgram = dir.path() + QStringLiteral("/missing");
    services.SetSettings(settings);
    job = finished(services.mail(mail));
    EXPECT_EQ(job->errorId(), macro::ErrNotAvailable);
    EXPECT_TRUE(job->detail().contains(QStringLiteral("could not be started")));
}

} // namespace
