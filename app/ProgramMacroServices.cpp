/*
 * Reads the mail, web, proxy and directory settings from the ini file into ProgramServiceSettings,
 * and lists the stored secrets those accounts and the FTP files need. It then runs the macro
 * service calls as ServiceJob objects. Each call returns its job at once. A missing configuration
 * or an unreadable secret gives a job that has already failed, while mail, web and directory work
 * finish the job later from a callback with 0 or an error id. Secrets are read by name from the
 * secret store only when a call needs them.
 */
#include "app/ProgramMacroServices.h"

#include "engine/macro/Macros.h"
#include "foundation/Translator.h"
#include "foundation/SecretStore.h"
#include "app/settings/IniFile.h"
#include "remote/FtpTransfer.h"
#include "remote/PageWaiter.h"
#include "store/FileNode.h"
#include "store/PhraseRoot.h"

#include <QSslCertificate>

using macro::ServiceJob;
using macro::ServiceJobPtr;

namespace {

// "No directory service is available."
constexpr int kTextNoDirectory = 6900;

// Splits, trims and drops empty pieces, so "a, b,,  ,c" with ',' gives ["a","b","c"].
QStringList listOf(const QString& text, QChar separator)
{
    QStringList out;
    for (const QString& piece : text.split(separator, Qt::SkipEmptyParts))
        if (!piece.trimmed().isEmpty())
            out << piece.trimmed();
    return out;
}

// error must not be null. On every failure it is filled in, either with the store's own message
// or, when the store gave none, with one naming the missing entry.
std::optional<QString> readSecret(const QString& name, QString* error)
{
    ISecretStore* store = SecretStore();
    if (!store) {
        *error = QStringLiteral("no secret store is available");
        return std::nullopt;
    }
    const std::optional<QString> secret = store->ReadSecret(name, error);
    if (!secret && error->isEmpty())
        *error = QStringLiteral("nothing is stored under \"%1\"").arg(name);
    return secret;
}

// A job that has already failed.
ServiceJobPtr failedJob(int errorId, const QString& detail)
{
    // The job is finished before it is returned, so the caller sees it done immediately.
    auto job = std::make_shared<ServiceJob>();
    job->finish(errorId, detail);
    return job;
}

// A web service whose host config.xml does not name: the job fails and says
// which key to set.
ServiceJobPtr notConfigured(const QString& service, const char* key)
{
    return failedJob(macro::ErrNotAvailable,
                     QStringLiteral("%1 is not configured: set %2 in the [WebServices] section of config.xml")
                         .arg(service, QLatin1String(key)));
}

} // namespace

// Starts from the defaults and clears all three hosts, so every web call ends in notConfigured.
// The timeout and proxy fields keep their defaults.
WebServiceSettings UnconfiguredWebServices()
{
    WebServiceSettings s;
    s.shortenerBase.clear();
    s.statusBase.clear();
    s.languageBase.clear();
    return s;
}

// Keys that are missing keep the struct's defaults, and the proxy port defaults to 8080. Mail
// accounts are named in a comma list, and each is read from its own "MailAccount <name>" section.
// Accounts without a Host are dropped, and Addresses are separated by ';'.
ProgramServiceSettings ReadServiceSettings(const IniFile& ini)
{
    ProgramServiceSettings s;
    const QString mail = QStringLiteral("Mail");
    s.mail.timeoutMs = ini.ReadInteger(mail, QStringLiteral("Timeout"), s.mail.timeoutMs);
    s.mail.composeProgram = ini.ReadString(mail, QStringLiteral("ComposeProgram"), s.mail.composeProgram);
    for (const QString& name : listOf(ini.ReadString(mail, QStringLiteral("Accounts"), QString()), QLatin1Char(','))) {
        const QString section = QStringLiteral("MailAccount ") + name;
        SmtpAccount a;
        a.name = name;
        a.host = ini.ReadString(section, QStringLiteral("Host"), QString());
        a.port = ini.ReadInteger(section, QStringLiteral("Port"), a.port);
        a.security = ini.ReadString(section, QStringLiteral("Security"), a.security);
        a.user = ini.ReadString(section, QStringLiteral("User"), QString());
        a.addresses = listOf(ini.ReadString(section, QStringLiteral("Addresses"), QString()), QLatin1Char(';'));
        a.caFile = ini.ReadString(section, QStringLiteral("CAFile"), QString());
        if (!a.host.isEmpty())
            s.mail.accounts << a;
    }
    const QString web = QStringLiteral("WebServices");
    s.web.shortenerBase = ini.ReadString(web, QStringLiteral("ShortenerHost"), s.web.shortenerBase);
    s.web.statusBase = ini.ReadString(web, QStringLiteral("StatusHost"), s.web.statusBase);
    s.web.languageBase = ini.ReadString(web, QStringLiteral("LanguageHost"), s.web.languageBase);
    s.web.timeoutMs = ini.ReadInteger(web, QStringLiteral("Timeout"), s.web.timeoutMs);
    const QString ca = ini.ReadString(web, QStringLiteral("CAFile"), QString());
    // QSslCertificate::fromPath gives an empty list when the file is unreadable or holds no
    // certificates.
    if (!ca.isEmpty())
        s.web.caCertificates = QSslCertificate::fromPath(ca);
    const QString proxy = QStringLiteral("Proxy");
    s.web.proxyHost = ini.ReadString(proxy, QStringLiteral("Host"), QString());
    s.web.proxyPort = ini.ReadInteger(proxy, QStringLiteral("Port"), 8080);
    s.web.proxyUser = ini.ReadString(proxy, QStringLiteral("User"), QString());
    const QString dir = QStringLiteral("Directory");
    s.directory.uri = ini.ReadString(dir, QStringLiteral("URI"), QString());
    s.directory.startTls = ini.ReadBool(dir, QStringLiteral("StartTLS"), false);
    s.directory.baseDn = ini.ReadString(dir, QStringLiteral("BaseDN"), QString());
    s.directory.bindDn = ini.ReadString(dir, QStringLiteral("BindDN"), QString());
    s.directory.filter = ini.ReadString(dir, QStringLiteral("Filter"), s.directory.filter);
    s.directory.caFile = ini.ReadString(dir, QStringLiteral("CAFile"), QString());
    s.directory.timeoutMs = ini.ReadInteger(dir, QStringLiteral("Timeout"), s.directory.timeoutMs);
    return s;
}

// Lists an entry for each mail account with a user, for the proxy when both host and user are set,
// and for the directory bind DN. The names built here must match the names later read; the proxy
// name matches the one webSettings reads.
QList<AccountSecret> ServiceAccountSecrets(const ProgramServiceSettings& settings)
{
    QList<AccountSecret> list;
    for (const SmtpAccount& a : settings.mail.accounts)
        if (!a.user.isEmpty())
            list.append({AppTranslator().TranslateStr(6941).arg(a.name, a.user, a.host), SmtpSecretName(a)});
    if (!settings.web.proxyHost.isEmpty() && !settings.web.proxyUser.isEmpty())
        list.append({AppTranslator().TranslateStr(6942).arg(settings.web.proxyUser, settings.web.proxyHost),
                     QStringLiteral("proxy/") + settings.web.proxyUser});
    if (settings.directory.configured() && !settings.directory.bindDn.isEmpty())
        list.append({AppTranslator().TranslateStr(6943).arg(settings.directory.bindDn, settings.directory.uri),
                     QStringLiteral("ldap/") + settings.directory.bindDn});
    return list;
}

// Considers only files whose location is 3. Entries are deduplicated by secret name, so several
// files on one account give one entry. Anonymous accounts are skipped, because they have no
// password.
QList<AccountSecret> FtpAccountSecrets(const PhraseRoot* main)
{
    QList<AccountSecret> list;
    if (!main)
        return list;
    QStringList seen;
    for (const FileNode* f : main->Files()) {
        if (f->FileLocation() != 3)
            continue;
        // "ftp/<user>@<host>:<port>"; an anonymous account has no password.
        const QString name = FtpTransfer::SecretName(f->LocationText(3));
        // Drops the "ftp/" prefix, so "ftp/user@host:21" gives "user@host:21".
        const QString account = name.mid(4);
        // An empty name is skipped, because SecretName gives one for a location text it cannot
        // use.
        if (name.isEmpty() || account.startsWith(QLatin1String("anonymous@")) || seen.contains(name))
            continue;
        seen << name;
        list.append({AppTranslator().TranslateStr(7050).arg(f->Description(), account), name});
    }
    return list;
}

ProgramMacroServices::ProgramMacroServices(ProgramServiceSettings settings)
    : m_settings(std::move(settings))
{
}

// The address fields are split into lists. The cancel flag is shared with the background send, and
// the compose path has no cancel. Success finishes the job with 0, and any failure with
// ErrNotAvailable and the callback's error text.
ServiceJobPtr ProgramMacroServices::mail(const macro::MailRequest& request)
{
    MailContent content;
    content.from = request.from;
    content.to = SplitMailAddresses(request.to);
    content.cc = SplitMailAddresses(request.cc);
    content.bcc = SplitMailAddresses(request.bcc);
    content.subject = request.subject;
    content.body = request.body;
    content.html = request.html;
    content.attachments = request.attachments;
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    auto job = std::make_shared<ServiceJob>([cancel] { *cancel = true; });
    auto done = [job](bool ok, const QString& error) { job->finish(ok ? 0 : macro::ErrNotAvailable, error); };
    if (request.send)
        SendMailInBackground(m_settings.mail, content, &m_context, done, cancel);
    else
        ComposeMail(m_settings.mail, content, &m_context, done);
    return job;
}

// The proxy password is read fresh on every call. If it cannot be read, the password is empty and
// the error text is dropped.
WebServiceSettings ProgramMacroServices::webSettings() const
{
    WebServiceSettings s = m_settings.web;
    if (!s.proxyHost.isEmpty() && !s.proxyUser.isEmpty()) {
        QString error;
        s.proxyPassword = readSecret(QStringLiteral("proxy/") + s.proxyUser, &error).value_or(QString());
    }
    return s;
}

// The job is created before SendWebRequest returns its cancel function. The shared slot is empty
// until then, and the job's cancel callback checks for that. read turns a successful reply into
// the job's results, and failError is the id used when the request fails.
ServiceJobPtr ProgramMacroServices::webCall(const WebRequest& request,
                                             std::function<QStringList(const QByteArray& reply)> read, int failError)
{
    auto cancel = std::make_shared<std::function<void()>>();
    auto job = std::make_shared<ServiceJob>([cancel] {
        if (*cancel)
            (*cancel)();
    });
    *cancel = SendWebRequest(webSettings(), request, [job, read, failError](bool ok, const QString& error, const QByteArray& reply) {
        if (ok)
            job->finish(0, QString(), read(reply));
        else
            job->finish(failError, error);
    });
    return job;
}

// A key is read only when an account is named, from "bitly/<account>". Without an account, the
// request is built with an empty key.
ServiceJobPtr ProgramMacroServices::shortenUrl(const QString& url, const QString& account)
{
    if (m_settings.web.shortenerBase.isEmpty())
        return notConfigured(QStringLiteral("The URL shortener"), "ShortenerHost");
    QString key;
    if (!account.isEmpty()) {
        QString error;
        const std::optional<QString> secret = readSecret(QStringLiteral("bitly/") + account, &error);
        if (!secret)
            return failedJob(macro::ErrNotAvailable,
                             QStringLiteral("The key of the shortener account \"%1\" could not be read: %2").arg(account, error));
        key = *secret;
    }
    // Why it failed (a redirect it did not follow, say) is said to the user.
    return webCall(ShortenRequest(m_settings.web, url, account, key),
                   [](const QByteArray& reply) { return QStringList{ReadShortenReply(reply)}; }, macro::ErrWebServiceFailed);
}

// The password is always required, and it is read from "twitter/<account>".
ServiceJobPtr ProgramMacroServices::postStatus(const QString& account, const QString& text)
{
    if (m_settings.web.statusBase.isEmpty())
        return notConfigured(QStringLiteral("The status service"), "StatusHost");
    QString error;
    const std::optional<QString> password = readSecret(QStringLiteral("twitter/") + account, &error);
    if (!password)
        return failedJob(macro::ErrNotAvailable,
                         QStringLiteral("The password of the status account \"%1\" could not be read: %2").arg(account, error));
    return webCall(StatusRequest(m_settings.web, account, *password, text), [](const QByteArray&) { return QStringList(); },
                   macro::ErrWebServiceFailed);
}

ServiceJobPtr ProgramMacroServices::translate(const QString& text, const QString& fromLang, const QString& toLang)
{
    if (m_settings.web.languageBase.isEmpty())
        return notConfigured(QStringLiteral("The translation service"), "LanguageHost");
    const bool fromGiven = !fromLang.isEmpty();
    // Whether a source language was given is passed on to ReadTranslateReply.
    return webCall(TranslateRequest(m_settings.web, text, fromLang, toLang),
                   [fromGiven](const QByteArray& reply) { return QStringList{ReadTranslateReply(reply, fromGiven)}; },
                   macro::ErrNotAvailable);
}

ServiceJobPtr ProgramMacroServices::detectLanguage(const QString& text)
{
    if (m_settings.web.languageBase.isEmpty())
        return notConfigured(QStringLiteral("The language detection"), "LanguageHost");
    return webCall(DetectRequest(m_settings.web, text), [](const QByteArray& reply) {
        const DetectedLanguage d = ReadDetectReply(reply);
        // Gives three strings: the language, "true" or "false", and the confidence. The confidence
        // is printed with 17 significant digits so that the double survives a round trip through
        // text.
        return QStringList{d.language, d.reliable ? QStringLiteral("true") : QStringLiteral("false"),
                           QString::number(d.confidence, 'g', 17)};
    }, macro::ErrNotAvailable);
}

ServiceJobPtr ProgramMacroServices::directoryAttribute(const QString& attribute, const QString& user)
{
    // This failure uses kTextNoDirectory as its id instead of a macro error code.
    if (!m_settings.directory.configured())
        return failedJob(kTextNoDirectory, QStringLiteral("no directory server is set up in config.xml"));
    auto job = std::make_shared<ServiceJob>();
    LdapLookupInBackground(m_settings.directory, attribute, user, &m_context, [job](const DirectoryResult& r) {
        // The result list holds r.value even when the lookup failed.
        job->finish(r.ok ? 0 : macro::ErrDirectory, r.error, {r.value});
    });
    return job;
}

// Without an OpenPage callback, the job fails with ErrNotAvailable. A nonzero code from OpenPage
// becomes the job's error. After the page opens, FetchUntilLoaded fetches it with the web settings
// until it loads or timeoutMs runs out, and its cancel function goes into the shared slot in the
// same way as webCall.
ServiceJobPtr ProgramMacroServices::openPageAndWait(const QString& url, qint64 timeoutMs)
{
    const int opened = OpenPage ? OpenPage(url) : macro::ErrNotAvailable;
    if (opened != 0)
        return failedJob(opened, QStringLiteral("the browser could not open ") + url);
    auto cancel = std::make_shared<std::function<void()>>();
    auto job = std::make_shared<ServiceJob>([cancel] {
        if (*cancel)
            (*cancel)();
    });
    *cancel = FetchUntilLoaded(webSettings(), url, timeoutMs, [job](bool loaded, const QString& error) {
        job->finish(loaded ? 0 : macro::ErrNotAvailable, error);
    });
    return job;
}
