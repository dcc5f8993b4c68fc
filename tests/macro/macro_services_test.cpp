// The commands that reach mail, web services, the directory, DDE and web
// pages, against scripted services.
#include "tests/support/MacroFakes.h"

#include <gtest/gtest.h>

using namespace macrotest;

namespace {

// Records each request; answers at once, after some wait steps, or never.
class ScriptedServices : public MacroServices {
public:
    QStringList calls;
    MailRequest lastMail;
    int errorId = 0;
    QStringList values;
    // 0 finishes each job inside answer(). A positive count lets step() finish it once the desktop
    // has taken that many steps. Any negative value never finishes it, so only a cancel ends the
    // job.
    int finishAfterSteps = 0; // -1: never
    // Set by the cancel callback that answer() gives every job.
    bool cancelled = false;
    // Only the latest job is held, and step() finishes that one alone.
    ServiceJobPtr pending;

    // Every request is recorded as one call string, so a test compares the whole argument list at
    // once. Each job finishes with errorId, the fixed reason and values, either here or later in
    // step().
    ServiceJobPtr answer(const QString& call)
    {
        calls << call;
        pending = std::make_shared<ServiceJob>([this] { cancelled = true; });
        if (finishAfterSteps == 0)
            pending->finish(errorId, QStringLiteral("the reason"), values);
        return pending;
    }
    // stepsSoFar is the desktop's step count, handed over through the onStep hook that ServiceRig
    // installs.
    void step(int stepsSoFar)
    {
        if (pending && finishAfterSteps > 0 && stepsSoFar >= finishAfterSteps)
            pending->finish(errorId, QStringLiteral("the reason"), values);
    }
    // The whole request is kept so each mail field can be checked; the other services are seen
    // only through their call strings.
    ServiceJobPtr mail(const MailRequest& m) override
    {
        lastMail = m;
        return answer(QStringLiteral("mail"));
    }
    ServiceJobPtr shortenUrl(const QString& url, const QString& account) override
    {
        return answer(QStringLiteral("shorten:") + url + QLatin1Char('|') + account);
    }
    ServiceJobPtr postStatus(const QString& account, const QString& text) override
    {
        return answer(QStringLiteral("post:") + account + QLatin1Char('|') + text);
    }
    ServiceJobPtr translate(const QString& text, const QString& from, const QString& to) override
    {
        return answer(QStringLiteral("translate:") + text + QLatin1Char('|') + from + QLatin1Char('|') + to);
    }
    ServiceJobPtr detectLanguage(const QString& text) override { return answer(QStringLiteral("detect:") + text); }
    ServiceJobPtr directoryAttribute(const QString& attribute, const QString& user) override
    {
        return answer(QStringLiteral("ldap:") + attribute + QLatin1Char('|') + user);
    }
    ServiceJobPtr openPageAndWait(const QString& url, qint64 timeoutMs) override
    {
        return answer(QStringLiteral("page:%1|%2").arg(url).arg(timeoutMs));
    }
};

// The rig points the host at both fakes and forwards every desktop step to services.step, so a
// delayed answer arrives while the command is waiting. A test that replaces desktop.onStep cuts
// this link.
struct ServiceRig : Rig {
    ScriptedDesktop desktop{host};
    ScriptedServices services;
    ServiceRig()
    {
        host.desktopPtr = &desktop;
        host.servicesPtr = &services;
        desktop.onStep = [this](qint64) { services.step(desktop.steps); };
    }
};

TEST(MailCommand, OptionsBecomeTheMailRequest)
{
    struct Case {
        const char* command;
        const char* to;
        const char* subject;
        const char* body;
        const char* from;
        QStringList attachments;
        bool html, send;
    } cases[] = {
        {"mail -to a@x.org", "a@x.org", "", "", "", {}, false, false},
        {"mail -to a@x.org; b@x.org -subject Hi there -body Line 1 -send", "a@x.org; b@x.org", "Hi there", "Line 1", "",
         {}, false, true},
        {"email -from me@x.org -to a@x.org -html -body <b>x</b> -attach /a.txt||/b c.pdf", "a@x.org", "", "<b>x</b>",
         "me@x.org", {QStringLiteral("/a.txt"), QStringLiteral("/b c.pdf")}, true, false},
        // Option words in another case, and a "-" inside a value that is no option.
        {"mail -TO a@x.org -Subject re-send -body a -sendx b", "a@x.org", "re-send", "a -sendx b", "", {}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        ServiceRig r;
        // A mail that is handed over without error gives the empty text.
        EXPECT_EQ(r.cmd(QString::fromUtf8(c.command)), QString());
        const MailRequest& m = r.services.lastMail;
        EXPECT_EQ(m.to, QString::fromUtf8(c.to));
        EXPECT_EQ(m.subject, QString::fromUtf8(c.subject));
        EXPECT_EQ(m.body, QString::fromUtf8(c.body));
        EXPECT_EQ(m.from, QString::fromUtf8(c.from));
        EXPECT_EQ(m.attachments, c.attachments);
        EXPECT_EQ(m.html, c.html);
        EXPECT_EQ(m.send, c.send);
    }
}

TEST(MailCommand, AFailedMailFailsTheCommandWithItsErrorAndLogsTheReason)
{
    ServiceRig r;
    // Plain "mail", with no recipient, fails with 1157.
    EXPECT_EQ(r.cmd(QStringLiteral("mail")), QStringLiteral("<fail 1157>"));
    r.services.errorId = ErrNotAvailable;
    r.services.finishAfterSteps = 3;
    // ErrNotAvailable arriving after three steps becomes 1164, and the step count shows the
    // command waited through the desktop for it.
    EXPECT_EQ(r.cmd(QStringLiteral("mail -to a@x.org -send")), QStringLiteral("<fail 1164>"));
    EXPECT_GE(r.desktop.steps, 3);
    ASSERT_FALSE(r.host.logs.isEmpty());
    EXPECT_TRUE(r.host.logs.last().contains(QStringLiteral("the reason")));

    // Esc while the mail is on its way cancels it and the insertion.
    r.services.finishAfterSteps = -1;
    // Replacing onStep drops the call to services.step, so with finishAfterSteps -1 the job never
    // ends by itself. Esc turns on from the sixth step, which gives 1163 and runs the job's cancel
    // callback.
    r.desktop.onStep = [&r](qint64) { r.desktop.cancel = r.desktop.steps > 5; };
    EXPECT_EQ(r.cmd(QStringLiteral("mail -to a@x.org -send")), QStringLiteral("<fail 1163>"));
    EXPECT_TRUE(r.services.cancelled);

    // With no services at all the command gives 1164, the same id as a service that is not
    // available.
    Rig bare; // no services at all
    EXPECT_EQ(bare.cmd(QStringLiteral("mail -to a@x.org")), QStringLiteral("<fail 1164>"));
}

TEST(MailCommand, TheMailLinkEncodesEveryField)
{
    ServiceRig r;
    // Mail method 0 opens a mailto link on the desktop instead of asking the services. In the
    // link, "?", "&" and "=" inside the address are percent-encoded, so the bcc part stays inside
    // "to". CR LF becomes %0D%0A, ü becomes its UTF-8 bytes, and -html and -send leave no mark in
    // the link.
    r.unit.m_mailMethod = 0;
    EXPECT_EQ(r.cmd(QStringLiteral("mail -to a@x.org?bcc=evil@x.org&x -cc c@x.org -subject Fish & chips 100% -body "
                                   "Zeile \"1\"\r\nGrüße|Ende -html -send")),
              QString());
    ASSERT_EQ(r.desktop.calls.size(), 1);
    EXPECT_EQ(r.desktop.calls[0],
              QStringLiteral("open:mailto:a@x.org%3Fbcc%3Devil@x.org%26x?cc=c@x.org&subject=Fish%20%26%20chips%20100%25"
                             "&body=Zeile%20%221%22%0D%0AGr%C3%BC%C3%9Fe%7CEnde"));
    EXPECT_TRUE(r.services.calls.isEmpty());
}

TEST(WebServiceCommands, OptionsReachTheServicesAndAnswersBecomeResults)
{
    struct Case {
        const char* command;
        QStringList answer;
        const char* call;
        const char* result;
    } cases[] = {
        {"bitly http://example.org/a b", {"https://bit.ly/x"}, "shorten:http://example.org/a b|", "https://bit.ly/x"},
        {"bitly -USR work -url http://example.org", {"https://bit.ly/y"}, "shorten:http://example.org|work", "https://bit.ly/y"},
        {"bitly -url http://example.org", {""}, "shorten:http://example.org|", "<fail 1164>"},
        {"twitter -usr me -pass secret -text Hello world", {}, "post:me|Hello world", ""},
        {"translate -fromlang en -tolang de -text Good morning", {"Guten Morgen"}, "translate:Good morning|en|de", "Guten Morgen"},
        {"langdetect -text Bonjour", {"fr", "false", "0.2"}, "detect:Bonjour", "fr"},
        {"langdetect -reliable -text Bonjour", {"fr", "false", "0.9"}, "detect:Bonjour", ""},
        {"langdetect -reliable -text Bonjour", {"fr", "true", "0.9"}, "detect:Bonjour", "fr"},
        {"langdetect -minconfidence 0.5 -text Bonjour", {"fr", "true", "0.4"}, "detect:Bonjour", ""},
        {"langdetect -minconfidence 0.5 -text Bonjour", {"fr", "true", "0.85"}, "detect:Bonjour", "fr"},
        {"langdetect -minconfidence x -text Bonjour", {"fr", "true", "0.1"}, "detect:Bonjour", "fr"},
        {"adldap mail", {"ann@x.org"}, "ldap:mail|", "ann@x.org"},
        {"adldap telephoneNumber -user  bob ", {"123"}, "ldap:telephoneNumber|bob", "123"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        ServiceRig r;
        r.services.values = c.answer;
        // An empty first value (the third bitly case) fails with 1164. For langdetect the values
        // are the language, a reliable flag and a confidence. "-reliable" needs "true", and
        // "-minconfidence" needs at least that confidence; an unreadable threshold such as "x"
        // lets 0.1 through.
        EXPECT_EQ(r.cmd(QString::fromUtf8(c.command)), QString::fromUtf8(c.result));
        EXPECT_EQ(r.services.calls, QStringList{QString::fromUtf8(c.call)});
    }
    ServiceRig r;
    // A command without its required text or attribute gives the empty text and makes no call.
    EXPECT_EQ(r.cmd(QStringLiteral("langdetect -reliable")), QString());
    EXPECT_EQ(r.cmd(QStringLiteral("adldap")), QString());
    EXPECT_TRUE(r.services.calls.isEmpty());
    // Secrets in the phrase are not used, and never logged.
    r.cmd(QStringLiteral("twitter -usr me -pass s3cr3t -text x"));
    r.cmd(QStringLiteral("bitly -usr me -apikey k3y -url u"));
    for (const QString& line : r.host.logs)
        EXPECT_FALSE(line.contains(QStringLiteral("s3cr3t")) || line.contains(QStringLiteral("k3y")));
    // Each of the two commands writes exactly one log line.
    EXPECT_EQ(r.host.logs.size(), 2);
}

TEST(WebServiceCommands, FailuresGiveTheirErrorIds)
{
    ServiceRig r;
    // A service's own error id becomes the command's failure id unchanged.
    r.services.errorId = 6901;
    EXPECT_EQ(r.cmd(QStringLiteral("translate -text x -tolang de")), QStringLiteral("<fail 6901>"));
    // A web service that failed for a reason of its own (a redirect not
    // followed) says it in the macro's message, not only in the log.
    r.host.texts.insert(macro::ErrWebServiceFailed, QStringLiteral("The web service could not be used: %1."));
    r.services.errorId = macro::ErrWebServiceFailed;
    for (const char* command : {"bitly http://x.org", "twitter -usr me -text x"}) {
        // ErrWebServiceFailed surfaces as 8733, and the job's reason fills %1 of that message.
        EXPECT_EQ(r.cmd(QString::fromUtf8(command)), QStringLiteral("<fail 8733>"));
        EXPECT_EQ(r.unit.ErrorMessage(), QStringLiteral("The web service could not be used: the reason.")) << command;
    }
    Rig bare;
    // Without services, adldap fails with 1165 while bitly fails with 1164.
    EXPECT_EQ(bare.cmd(QStringLiteral("adldap mail")), QStringLiteral("<fail 1165>"));
    EXPECT_EQ(bare.cmd(QStringLiteral("bitly x")), QStringLiteral("<fail 1164>"));
}

TEST(DdeCommands, FailWithTheirErrorAndALogLine)
{
    for (const char* c : {"dde -app Excel -topic Sheet1 -item R1C1", "ddemacro -app Word -topic System -macro [x]",
                          "ddeset -app Excel -topic Sheet1 -item R1C1 -data 5"}) {
        ServiceRig r;
        // Services are present, yet each DDE command still fails with 1164 and writes a single log
        // line.
        EXPECT_EQ(r.cmd(QString::fromUtf8(c)), QStringLiteral("<fail 1164>"));
        ASSERT_EQ(r.host.logs.size(), 1);
        EXPECT_TRUE(r.host.logs[0].contains(QStringLiteral("DDE is not available")));
    }
}

TEST(PageWaits, UrlWaitAndWaitForPageUseTheWaiterThenOneSecond)
{
    ServiceRig r;
    EXPECT_EQ(r.cmd(QStringLiteral("url http://example.org/ -wait -timeout 5000")), QString());
    EXPECT_EQ(r.services.calls, QStringList{QStringLiteral("page:http://example.org/|5000")});
    // After the page waiter answers, the command spends at least a further 1000 ms of the virtual
    // clock.
    EXPECT_GE(r.host.ticks, 1000);
    EXPECT_TRUE(r.desktop.calls.isEmpty()); // the waiter opens it, not the plain opener

    r.services.calls.clear();
    r.host.ticks = 0;
    EXPECT_EQ(r.cmd(QStringLiteral("waitfor -webpageloaded http://example.org/ -timeout 300")), QString());
    EXPECT_EQ(r.services.calls, QStringList{QStringLiteral("page:http://example.org/|300")});

    r.services.errorId = ErrWaitFor;
    EXPECT_EQ(r.cmd(QStringLiteral("waitfor -webpageloaded http://example.org/")), QStringLiteral("<fail 1873>"));
    r.services.errorId = ErrNotAvailable;
    // waitfor turns both ErrWaitFor and ErrNotAvailable into 1873, while url -wait turns
    // ErrNotAvailable into 1164.
    EXPECT_EQ(r.cmd(QStringLiteral("waitfor -webpageloaded http://example.org/")), QStringLiteral("<fail 1873>"));
    EXPECT_EQ(r.cmd(QStringLiteral("url http://example.org/ -wait")), QStringLiteral("<fail 1164>"));

    // Esc during the extra second cancels.
    r.services.errorId = 0;
    // With errorId 0 and no delay the page job finishes at once, so Esc from the first step falls
    // in the extra second and gives 1163.
    r.desktop.onStep = [&r](qint64) { r.desktop.cancel = true; };
    EXPECT_EQ(r.cmd(QStringLiteral("url http://example.org/ -wait")), QStringLiteral("<fail 1163>"));
}

} // namespace
