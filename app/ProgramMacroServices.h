#pragma once
// The macro commands' services as the program runs them: mail (the mail
// program or SMTP), the web services, the directory and page waits, over
// the remote/ library, with their settings from config.xml and their
// passwords and keys from the secret store.
//
// config.xml sections (all optional):
//   [Mail]            Accounts=work,home  Timeout=60000  ComposeProgram=xdg-email
//   [MailAccount work] Host, Port, Security (starttls|tls|none), User,
//                     Addresses (separated by ";"), CAFile
//   [WebServices]     ShortenerHost, StatusHost, LanguageHost (base addresses;
//                     none by default: a service without one answers that it
//                     is not configured), Timeout, CAFile
//   [Proxy]           Host, Port, User
//   [Directory]       URI (ldap:// or ldaps://), StartTLS, BaseDN, BindDN,
//                     Filter (with %s for the user), CAFile, Timeout
// Secrets: "smtp/<account>", "bitly/<account>", "twitter/<account>",
// "proxy/<user>", "ldap/<bind DN>".
#include "engine/macro/MacroServices.h"
#include "mainwindow/dialogs/AccountPasswordsDialog.h"
#include "remote/DirectoryClient.h"
#include "remote/MailService.h"
#include "remote/WebServices.h"

#include <QObject>
#include <functional>

class IniFile;
class PhraseRoot;

// Web-service settings without any host: the program calls no service until
// config.xml names one.
WebServiceSettings UnconfiguredWebServices();

struct ProgramServiceSettings {
    MailSettings mail;
    WebServiceSettings web = UnconfiguredWebServices();
    DirectorySettings directory;
};
ProgramServiceSettings ReadServiceSettings(const IniFile& config);
// The accounts of the settings whose passwords live in the secret store,
// under the names the services read them by.
QList<AccountSecret> ServiceAccountSecrets(const ProgramServiceSettings& settings);
// The FTP accounts of the open phrase files (one entry per account), under
// the names the FTP transfer reads their passwords by.
QList<AccountSecret> FtpAccountSecrets(const PhraseRoot* main);

class ProgramMacroServices : public macro::MacroServices {
public:
    explicit ProgramMacroServices(ProgramServiceSettings settings = {});

    void SetSettings(const ProgramServiceSettings& settings) { m_settings = settings; }
    const ProgramServiceSettings& Settings() const { return m_settings; }
    // How a page is opened for the page waiter (the desktop's opener); 0 on
    // success, else an error id.
    std::function<int(const QString& url)> OpenPage;
    // Texts by number (errors the user reads).
    std::function<QString(int id)> Translate;

    macro::ServiceJobPtr mail(const macro::MailRequest& request) override;
    macro::ServiceJobPtr shortenUrl(const QString& url, const QString& account) override;
    macro::ServiceJobPtr postStatus(const QString& account, const QString& text) override;
    macro::ServiceJobPtr translate(const QString& text, const QString& fromLang, const QString& toLang) override;
    macro::ServiceJobPtr detectLanguage(const QString& text) override;
    macro::ServiceJobPtr directoryAttribute(const QString& attribute, const QString& user) override;
    macro::ServiceJobPtr openPageAndWait(const QString& url, qint64 timeoutMs) override;

private:
    WebServiceSettings webSettings() const;
    // A failed call ends the job with failError, its reason as the detail.
    macro::ServiceJobPtr webCall(const WebRequest& request, std::function<QStringList(const QByteArray& reply)> read,
                                 int failError);

    ProgramServiceSettings m_settings;
    QObject m_context; // results of workers arrive on its (the main) thread
};
