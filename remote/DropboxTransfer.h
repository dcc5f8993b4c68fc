#pragma once
// Phrase files in Dropbox (location type 5), on Qt Network: metadata, download
// with progress, upload with a date check, every request signed with OAuth 1.0
// (HMAC-SHA1). The access token comes from the user's consent in the browser
// (remote/DropboxConsent.h) and is kept in the secret store, never in a file.
// Requests run on the thread that asked and each takes copies of the settings
// and the token; the token itself is guarded by a lock.
#include "store/RemoteTransfer.h"

#include <QList>
#include <QSslCertificate>
#include <QString>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class IBrowserOpener;

struct DropboxSettings {
    // Base addresses of the service's three endpoints (https only).
    QString apiHost = QStringLiteral("https://api.dropbox.com");
    QString contentHost = QStringLiteral("https://api-content.dropbox.com");
    QString webHost = QStringLiteral("https://www.dropbox.com");
    QString consumerKey = QStringLiteral("m3k9pz6tqdy5jnc");
    QString consumerSecret = QStringLiteral("q4hnt8vbkm2xe9d");
    int timeoutMs = 30000;
    // How long the user has to agree in the browser.
    int consentTimeoutMs = 300000;
    QList<QSslCertificate> caCertificates;
    QString proxyHost;
    int proxyPort = 80;
    QString proxyUser, proxyPassword;
};

class DropboxTransfer : public store::IRemoteTransfer {
public:
    // browser: where the consent page opens (not owned); null: the desktop's.
    explicit DropboxTransfer(DropboxSettings settings = {}, IBrowserOpener* browser = nullptr);
    ~DropboxTransfer() override;

    // Later requests use these; running ones keep their copy.
    void setSettings(const DropboxSettings& s);
    // Progress texts of the client ("Downloading file..."), for the log.
    std::function<void(const QString&)> OnStatus;

    bool handles(int locationType) const override { return locationType == 5; }
    // Without an access token the consent flow runs first.
    Cancel download(int locationType, const QString& location, double knownDate, Done done,
                    Progress progress = {}) override;
    // Refused when the stored version's date is not expectedDate (0: the file
    // must not exist yet); the caller merges and tries again.
    Cancel upload(int locationType, const QString& location, const QByteArray& data, double expectedDate,
                  Done done) override;

    // Whether an access token is at hand (in memory or in the secret store).
    bool HasAccess();
    // Forgets the access token here and in the secret store.
    void Disconnect();
    // The secret-store account of the access token.
    static QString SecretAccount() { return QStringLiteral("dropbox/access"); }

    struct Token {
        QString key, secret, uid;
        bool operator==(const Token&) const = default;
    };
    struct Call;
    struct Authorisation;

private:
    std::shared_ptr<Call> newCall(const QString& location, Done done);
    Token token();
    void setToken(const Token& t);
    void forgetToken(const Token& refused);
    // Runs then(empty) once a token is at hand, or then(error).
    void withAccess(const std::shared_ptr<Call>& call, std::function<void()> then);
    void authorised(bool ok, const QString& error);
    void status(const QString& text) const;

    std::mutex m_mutex; // guards m_settings, m_token, m_tokenRead
    DropboxSettings m_settings;
    Token m_token;
    bool m_tokenRead = false;
    IBrowserOpener* m_browser;
    std::unique_ptr<IBrowserOpener> m_ownBrowser;
    // The consent in progress; calls without a token wait for it.
    std::shared_ptr<Authorisation> m_auth;
    std::vector<std::function<void(bool, const QString&)>> m_waiting;
    // Calls reach the transfer through this only while it lives.
    std::shared_ptr<DropboxTransfer*> m_self;
};
