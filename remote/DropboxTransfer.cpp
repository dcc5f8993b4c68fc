/*
 * Downloads and uploads single files in a Dropbox sandbox through OAuth 1.0 signed requests, and
 * obtains an access token when none is kept. Each transfer becomes a Call with its own copy of the
 * settings and its own network manager. withAccess either runs the call's steps at once with the
 * cached token, or queues them while a single Authorisation fetches a request token, waits for the
 * browser's consent through DropboxConsent and exchanges it for an access token. authorised then
 * releases every queued call. A call reports its result at most once through finish, and the token
 * is cached under m_mutex and kept in the secret store.
 */
#include "remote/DropboxTransfer.h"
#include "remote/LowSpeedLimit.h"
#include "remote/NetworkSetup.h"

#include "foundation/SecretStore.h"
#include "remote/DropboxConsent.h"
#include "remote/DropboxOAuth.h"
#include "remote/DownloadFile.h"
#include "remote/TransferTexts.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QUrlQuery>

namespace {

using Method = QByteArray;

// The network access of one call or one authorisation, with its own copy of
// the settings; a proxy set here reaches no other request.
struct Session {
    // The proxy is set on this session's own manager, so a later setSettings does not change a
    // call that is already running.
    explicit Session(DropboxSettings s) : settings(std::move(s))
    {
        network->setProxy(remote::HttpProxyOrNone(settings.proxyHost, settings.proxyPort, settings.proxyUser,
                                                  settings.proxyPassword));
    }
    DropboxSettings settings;
    // The manager is released with deleteLater. The session can be destroyed inside one of its
    // replies' finished handlers, where deleting the manager at once would remove it while it is
    // still delivering.
    std::unique_ptr<QNetworkAccessManager, void (*)(QNetworkAccessManager*)> network{
        new QNetworkAccessManager, [](QNetworkAccessManager* m) { m->deleteLater(); }};
    // The QPointer turns null once the reply is deleted, so abort never reaches a freed reply.
    QPointer<QNetworkReply> reply;
    bool finished = false;

    void abort()
    {
        // finished is set before the abort. The finished signal that abort raises then finds the
        // session finished, and the answer is skipped.
        finished = true;
        if (reply) reply->abort();
    }
};

// Dates are day numbers, so the tolerance is half a second expressed in days. Two dates 0.4 s
// apart match; two dates 1 s apart do not.
bool sameDate(double a, double b) { return qAbs(a - b) < 0.5 / 86400.0; }

// base + path, or an invalid address when base is not an https address.
QUrl endpoint(const QString& base, const QByteArray& encodedPath, const QByteArray& query = {})
{
    const QUrl root(base.trimmed(), QUrl::StrictMode);
    if (!root.isValid() || root.scheme() != QLatin1String("https") || root.host().isEmpty()) return {};
    QByteArray text = root.adjusted(QUrl::StripTrailingSlash).toEncoded() + encodedPath;
    if (!query.isEmpty()) text += '?' + query;
    return QUrl::fromEncoded(text, QUrl::StrictMode);
}

// Sends one signed request; answer runs with the finished reply unless the
// session was cancelled meanwhile. Its answer is a short one (metadata, a
// token: read with ShortAnswerOf, refused past its bound) unless the file
// itself comes (fileComes: the caller streams it to a file).
void send(const std::shared_ptr<Session>& session, const Method& method, const QUrl& url,
          const dropbox::Credentials& credentials, const QByteArray& body,
          std::function<void(QNetworkReply*)> answer, bool fileComes = false)
{
    const DropboxSettings& s = session->settings;
    // Each send signs with a fresh nonce and the current time, so every request carries its own
    // signature.
    QNetworkRequest request(dropbox::SignedUrl(method, url, credentials, dropbox::NewNonce(),
                                               QDateTime::currentSecsSinceEpoch()));
    request.setTransferTimeout(s.timeoutMs);
    // Redirects are not followed. A 3xx reply finishes as it is, and problemOf reports it as "HTTP
    // 3xx".
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    remote::TrustExtraAuthorities(request, s.caCertificates);
    QNetworkReply* reply;
    if (method == "PUT") {
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/octet-stream"));
        reply = session->network->put(request, body);
    } else {
        reply = session->network->get(request);
    }
    // The reply is kept so that abort and cancel can reach the request in flight. Each send
    // replaces the previous reply, which has already finished by then.
    session->reply = reply;
    // File bodies skip the short-answer reading; the caller streams them instead.
    if (!fileComes) remote::ReadShortAnswer(reply);
    remote::LimitLowSpeed(reply, s.timeoutMs);
    // The handler holds the session only weakly, so a pending reply does not keep it alive. If the
    // session is gone, or was aborted, the answer is dropped.
    std::weak_ptr<Session> weak = session;
    QObject::connect(reply, &QNetworkReply::finished, reply, [weak, reply, answer = std::move(answer)] {
        // Deletion is scheduled before anything else, so the reply goes away even when the answer
        // is skipped.
        reply->deleteLater();
        auto live = weak.lock();
        if (!live || live->finished) return;
        answer(reply);
    });
}

int statusOf(QNetworkReply* reply)
{
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

// Why a request failed, or empty when it succeeded. Never names the signed
// address: its query carries the token.
QString problemOf(QNetworkReply* reply)
{
    // This check comes first, so an oversized short answer fails even with status 200.
    if (remote::ShortAnswerTooLarge(reply)) return remote::ShortAnswerTooLargeText();
    const int status = statusOf(reply);
    if (reply->error() == QNetworkReply::NoError && status >= 200 && status < 300) return {};
    // A positive status means the server answered; otherwise the failure happened at network
    // level. For example, 404 with the body {"error":"x"} gives "HTTP 404 (x)", and the detail is
    // cut to 200 characters.
    if (status > 0) {
        QString why = QStringLiteral("HTTP %1").arg(status);
        const QJsonObject o = QJsonDocument::fromJson(remote::ShortAnswerOf(reply)).object();
        const QString detail = o.value(QStringLiteral("error")).toString();
        if (!detail.isEmpty()) why += QStringLiteral(" (%1)").arg(detail.left(200));
        return why;
    }
    // Never the signed address: its query carries the token.
    return remote::NetworkProblemText(reply);
}

QJsonObject jsonOf(const QByteArray& data) { return QJsonDocument::fromJson(data).object(); }

} // namespace

// One download or upload: a Session together with the token it signs with, the path, and the
// callbacks for the result and progress. The lambdas that hold its pending steps keep it alive.
struct DropboxTransfer::Call : Session {
    using Session::Session;
    // A weak pointer to the slot holding the transfer's address. Once the transfer is destroyed,
    // m_self goes with it, lock fails, and status reports and forgetToken are skipped.
    std::weak_ptr<DropboxTransfer*> owner;
    Token token;
    QString path;    // below the application's folder, without a leading "/"
    QString forLog;  // "Dropbox:/path"
    Done done;
    Progress progress;

    dropbox::Credentials credentials() const
    {
        // The consumer comes from the call's copied settings; the token is the one withAccess
        // assigned.
        return {settings.consumerKey, settings.consumerSecret, token.key, token.secret};
    }
    QUrl api(const char* what, const QByteArray& query = {}) const
    {
        return endpoint(settings.apiHost, QByteArray(what) + "/sandbox/" + dropbox::EncodePath(path), query);
    }
    QUrl content(const char* what, const QByteArray& query = {}) const
    {
        return endpoint(settings.contentHost, QByteArray(what) + "/sandbox/" + dropbox::EncodePath(path), query);
    }
    void finish(const store::TransferResult& r)
    {
        // finished blocks a second result. done is moved to a local and cleared before it runs, so
        // a re-entrant finish finds nothing to run.
        if (finished) return;
        finished = true;
        auto answer = std::move(done);
        done = nullptr;
        if (answer) answer(r);
    }
    void fail(const QString& why, bool notFound = false, double date = 0)
    {
        store::TransferResult r;
        r.error = why; // the file that shows it names the location
        r.notFound = notFound;
        r.date = date;
        finish(r);
    }
    // A failed reply: 401 forgets the token (the next call asks for consent again).
    void failReply(QNetworkReply* reply, const QString& why)
    {
        // 401 means the token no longer works. It is dropped from the cache and the store, but
        // forgetToken keeps a different token that arrived meanwhile.
        if (statusOf(reply) == 401) {
            if (auto self = owner.lock()) (*self)->forgetToken(token);
            fail(QStringLiteral("Dropbox refused the access (%1); connect to Dropbox again").arg(why));
            return;
        }
        // Only 404 marks the result as not found; every other failure is a plain error.
        fail(why, statusOf(reply) == 404);
    }
    void status(const QString& text) const
    {
        if (auto self = owner.lock()) (*self)->status(text);
    }
    // False (and the call failed) when the endpoint is not an https address.
    bool reachable(const QUrl& url, const QString& base)
    {
        // An invalid address means endpoint rejected the base, and the call fails before anything
        // is sent.
        if (url.isValid()) return true;
        fail(QStringLiteral("the Dropbox address %1 is not an https address").arg(base));
        return false;
    }
};

namespace {

// The cancel holds the call only weakly, so it never extends the call's life. Clearing done first
// means no result is reported after a cancel. abort marks the session finished, so a queued or
// pending step stops.
store::IRemoteTransfer::Cancel cancelOf(const std::shared_ptr<DropboxTransfer::Call>& call)
{
    std::weak_ptr<DropboxTransfer::Call> weak = call;
    return [weak] {
        if (auto c = weak.lock()) {
            c->done = nullptr;
            c->abort();
        }
    };
}

} // namespace

std::shared_ptr<DropboxTransfer::Call> DropboxTransfer::newCall(const QString& location, Done done)
{
    DropboxSettings s;
    {
        // The settings are copied under the lock, so a setSettings on another thread cannot change
        // them halfway through the copy.
        std::lock_guard<std::mutex> lock(m_mutex);
        s = m_settings;
    }
    auto call = std::make_shared<Call>(s);
    call->owner = m_self;
    call->path = location.trimmed();
    // Surrounding spaces and all leading slashes are removed; for example, " //a/b.kdb " becomes
    // "a/b.kdb".
    while (call->path.startsWith(QLatin1Char('/')))
        call->path.remove(0, 1);
    call->forLog = QStringLiteral("Dropbox:/") + call->path;
    call->done = std::move(done);
    return call;
}

// The consent flow in progress: it holds the request token and its secret between the two token
// requests, and the loopback listener. The listener is released with deleteLater because the flow
// usually ends inside the listener's own callback.
struct DropboxTransfer::Authorisation : Session {
    using Session::Session;
    QString requestToken, requestSecret;
    std::unique_ptr<DropboxConsent, void (*)(DropboxConsent*)> consent{nullptr,
                                                                         [](DropboxConsent* c) { c->deleteLater(); }};
};

// m_self is the slot that calls watch weakly. When no browser opener is given, the desktop's
// browser is created and owned here.
DropboxTransfer::DropboxTransfer(DropboxSettings settings, IBrowserOpener* browser)
    : m_settings(std::move(settings)), m_browser(browser), m_self(std::make_shared<DropboxTransfer*>(this))
{
    if (!m_browser) {
        m_ownBrowser = std::make_unique<DesktopBrowser>();
        m_browser = m_ownBrowser.get();
    }
}

DropboxTransfer::~DropboxTransfer()
{
    // abort makes a pending token reply skip its answer, and resetting consent stops the listener.
    // The queued waiters are destroyed with the object without being run.
    if (m_auth) {
        m_auth->abort();
        m_auth->consent.reset();
    }
}

void DropboxTransfer::setSettings(const DropboxSettings& s)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_settings = s;
}

DropboxTransfer::Token DropboxTransfer::token()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // m_tokenRead also becomes true through setToken and forgetToken, so once a token is set
        // or known the store is not read again.
        if (m_tokenRead) return m_token;
    }
    // Read without the lock: the desktop's secret service may run an event
    // loop meanwhile, and a call started there must not wait for this one.
    ISecretStore* secrets = SecretStore();
    // With no secret store, nothing is cached, so the store is looked for again next time.
    if (!secrets) return {};
    QString why;
    const std::optional<QString> stored = secrets->ReadSecret(SecretAccount(), &why);
    // A failing store is no lost token: it is asked again next time.
    if (!stored && !why.isEmpty()) return {};
    Token read;
    // No value and no error means nothing is stored; the empty token is cached.
    if (stored) {
        const QHash<QString, QString> f = dropbox::ParseForm(stored->toUtf8());
        read = {f.value(QStringLiteral("oauth_token")), f.value(QStringLiteral("oauth_token_secret")),
                f.value(QStringLiteral("uid"))};
        // A stored record without a key or secret counts as no token and is cached as such.
        if (read.key.isEmpty() || read.secret.isEmpty()) read = {};
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    // A token set or read meanwhile is the newer one.
    if (!m_tokenRead) {
        m_token = read;
        m_tokenRead = true;
    }
    return m_token;
}

void DropboxTransfer::setToken(const Token& t)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The cache is updated before the store is written, so calls get the token even if writing
        // fails.
        m_token = t;
        m_tokenRead = true;
    }
    if (ISecretStore* secrets = SecretStore()) {
        QString why;
        // The record uses the form encoding that ParseForm reads back; for example, the key "a b"
        // is kept as "a%20b".
        const QString text = QStringLiteral("oauth_token=%1&oauth_token_secret=%2&uid=%3")
                                 .arg(QString::fromLatin1(dropbox::Encode(t.key)),
                                      QString::fromLatin1(dropbox::Encode(t.secret)),
                                      QString::fromLatin1(dropbox::Encode(t.uid)));
        if (!secrets->WriteSecret(SecretAccount(), text, &why))
            status(QStringLiteral("The Dropbox access could not be kept for the next start: ") + why);
    }
}

void DropboxTransfer::forgetToken(const Token& refused)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A token obtained meanwhile stays.
        if (!(m_token == refused) && m_tokenRead) return;
        m_token = {};
        m_tokenRead = true;
    }
    if (ISecretStore* secrets = SecretStore()) {
        QString why;
        secrets->DeleteSecret(SecretAccount(), &why);
    }
}

// Reads the store on first use.
bool DropboxTransfer::HasAccess() { return !token().key.isEmpty(); }

// The current token always matches itself, so this always clears the cache and deletes the stored
// secret.
void DropboxTransfer::Disconnect() { forgetToken(token()); }

void DropboxTransfer::status(const QString& text) const
{
    if (OnStatus) OnStatus(text);
}

void DropboxTransfer::withAccess(const std::shared_ptr<Call>& call, std::function<void()> then)
{
    const Token current = token();
    // With a token at hand, the steps run at once, before withAccess returns.
    if (!current.key.isEmpty()) {
        call->token = current;
        then();
        return;
    }
    std::weak_ptr<Call> weak = call;
    // this is captured directly: waiters are run only from authorised, a member of this transfer,
    // and are destroyed with it.
    m_waiting.push_back([this, weak, then = std::move(then)](bool ok, const QString& error) {
        auto c = weak.lock();
        if (!c || c->finished) return;
        if (!ok) {
            c->fail(QStringLiteral("no access to Dropbox: ") + error);
            return;
        }
        // The token is read again rather than passed in: setToken has cached it before authorised
        // runs the waiters.
        c->token = token();
        then();
    });
    // A flow already running will answer this waiter as well, so only one flow runs however many
    // calls wait.
    if (m_auth) return;

    DropboxSettings s;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        s = m_settings;
    }
    // The flow uses the settings copied now; a later setSettings does not affect it.
    auto a = std::make_shared<Authorisation>(s);
    m_auth = a;
    const QUrl requestUrl = endpoint(s.apiHost, "/1/oauth/request_token");
    if (!requestUrl.isValid()) {
        // authorised runs immediately here, so the waiter just queued fails before withAccess
        // returns.
        authorised(false, QStringLiteral("the Dropbox address %1 is not an https address").arg(s.apiHost));
        return;
    }
    status(QStringLiteral("Retrieving request token..."));
    // The request-token request carries an empty token and secret, so it is signed with the
    // consumer alone.
    send(a, "GET", requestUrl, {s.consumerKey, s.consumerSecret, {}, {}}, {}, [this, a](QNetworkReply* reply) {
        if (const QString why = problemOf(reply); !why.isEmpty()) {
            authorised(false, QStringLiteral("the request token was refused: ") + why);
            return;
        }
        const QHash<QString, QString> f = dropbox::ParseForm(remote::ShortAnswerOf(reply));
        a->requestToken = f.value(QStringLiteral("oauth_token"));
        a->requestSecret = f.value(QStringLiteral("oauth_token_secret"));
        if (a->requestToken.isEmpty() || a->requestSecret.isEmpty()) {
            authorised(false, QStringLiteral("the reply held no request token"));
            return;
        }
        status(QStringLiteral("Got request token"));
        // The listener starts only after a valid request token. It is listening before the page is
        // opened, so the browser's redirect has somewhere to land.
        a->consent.reset(new DropboxConsent);
        QString why;
        const bool listening = a->consent->Listen(
            a->requestToken, a->settings.consentTimeoutMs,
            [this, a](bool ok, const QString& error) {
                // A flow that has already ended, through failure or abort, ignores a late consent
                // answer.
                if (a->finished) return;
                if (!ok) {
                    authorised(false, error);
                    return;
                }
                status(QStringLiteral("Retrieving access token..."));
                const DropboxSettings& s = a->settings;
                // The access-token request is signed with the request token that the user approved
                // in the browser, together with its secret.
                send(a, "GET", endpoint(s.apiHost, "/1/oauth/access_token"),
                     {s.consumerKey, s.consumerSecret, a->requestToken, a->requestSecret}, {},
                     [this, a](QNetworkReply* reply) {
                         if (const QString why = problemOf(reply); !why.isEmpty()) {
                             authorised(false, QStringLiteral("the access token was refused: ") + why);
                             return;
                         }
                         const QHash<QString, QString> f = dropbox::ParseForm(remote::ShortAnswerOf(reply));
                         const Token t{f.value(QStringLiteral("oauth_token")),
                                       f.value(QStringLiteral("oauth_token_secret")), f.value(QStringLiteral("uid"))};
                         if (t.key.isEmpty() || t.secret.isEmpty()) {
                             authorised(false, QStringLiteral("the reply held no access token"));
                             return;
                         }
                         // setToken caches the token before authorised runs the waiters, which
                         // read it through token().
                         setToken(t);
                         status(QStringLiteral("Got access token"));
                         authorised(true, {});
                     });
            },
            &why);
        if (!listening) {
            authorised(false, QStringLiteral("no loopback port for the browser's answer: ") + why);
            return;
        }
        // The callback address is encoded once more as a single parameter value, so its ":" and
        // "/" become %3A and %2F.
        const QUrl page = endpoint(a->settings.webHost, "/1/oauth/authorize",
                                   "oauth_token=" + dropbox::Encode(a->requestToken) + "&oauth_callback="
                                       + dropbox::Encode(a->consent->CallbackUrl().toString(QUrl::FullyEncoded)));
        status(QStringLiteral("Requesting user authorisation..."));
        // A failed open ends the flow, and authorised stops the listener.
        if (!page.isValid() || !m_browser->OpenUrl(page))
            authorised(false, QStringLiteral("the browser could not be opened"));
    });
}

// Ends the flow and answers every waiter once. The waiters are moved out and m_auth is reset
// before any waiter runs, so a call started from a waiter queues into a fresh list and can start a
// new flow.
void DropboxTransfer::authorised(bool ok, const QString& error)
{
    if (m_auth) {
        m_auth->abort();
        // Stops listening; the page of an accepted redirect still goes out.
        m_auth->consent.reset();
    }
    m_auth.reset();
    status(ok ? QStringLiteral("Authorisation successful") : QStringLiteral("Authorisation error: ") + error);
    auto waiting = std::move(m_waiting);
    m_waiting.clear();
    for (auto& w : waiting)
        w(ok, error);
}

store::IRemoteTransfer::Cancel DropboxTransfer::download(int, const QString& location, double knownDate, Done done,
                                                          Progress progress)
{
    // The first argument is not used.
    auto call = newCall(location, std::move(done));
    call->progress = std::move(progress);
    withAccess(call, [call, knownDate] {
        const QUrl metadata = call->api("/1/metadata");
        if (!call->reachable(metadata, call->settings.apiHost)) return;
        call->status(QStringLiteral("Retrieving file date..."));
        send(call, "GET", metadata, call->credentials(), {}, [call, knownDate](QNetworkReply* reply) {
            if (const QString why = problemOf(reply); !why.isEmpty()) {
                call->failReply(reply, statusOf(reply) == 404 ? remote::NoSuchFileText() : why);
                return;
            }
            const double stored = dropbox::ParseDate(jsonOf(remote::ShortAnswerOf(reply)).value(QStringLiteral("modified")).toString());
            call->status(QStringLiteral("File date retrieved successfully"));
            // Both dates must be known; a 0 on either side always downloads. When knownDate is
            // within half a second of the stored date, the call ends as not modified with the
            // stored date and no body.
            if (knownDate > 0 && stored > 0 && sameDate(knownDate, stored)) {
                store::TransferResult r;
                r.notModified = true;
                r.date = stored;
                call->finish(r);
                return;
            }
            const QUrl file = call->content("/1/files");
            if (!call->reachable(file, call->settings.contentHost)) return;
            call->status(QStringLiteral("Downloading file..."));
            auto body = std::make_shared<remote::DownloadFile>();
            // fileComes is true, so the body is streamed into body instead of being read as a
            // short answer.
            send(call, "GET", file, call->credentials(), {}, [call, stored, body](QNetworkReply* reply) {
                if (const QString why = problemOf(reply); !why.isEmpty()) {
                    call->failReply(reply, statusOf(reply) == 404 ? remote::NoSuchFileText() : why);
                    return;
                }
                // This reply carries the file's metadata as JSON in a header. Its modified date is
                // preferred, and the metadata step's date is the fallback when it is missing.
                const QJsonObject meta = jsonOf(reply->rawHeader("x-dropbox-metadata"));
                call->status(QStringLiteral("File revision: ") + meta.value(QStringLiteral("rev")).toString());
                if (!remote::DrainDownload(reply, *body)) {
                    call->fail(body->tooLarge() ? remote::TooLargeText() : body->error());
                    return;
                }
                store::TransferResult r;
                r.body = body->finish();
                if (!r.body) {
                    call->fail(body->error());
                    return;
                }
                r.ok = true;
                r.date = dropbox::ParseDate(meta.value(QStringLiteral("modified")).toString());
                if (r.date <= 0) r.date = stored;
                call->status(QStringLiteral("File downloaded successfully"));
                call->finish(r);
            }, true);
            if (call->reply) {
                std::weak_ptr<Call> weak = call;
                // Streaming is attached right after send returns. A write failure ends the call
                // through fail, and the reply's finished handler then finds the session finished
                // and does nothing.
                remote::StreamDownload(call->reply.data(), body, [weak](const QString& why) {
                    if (auto c = weak.lock()) c->fail(why);
                });
            }
            if (call->progress && call->reply) {
                std::weak_ptr<Call> weak = call;
                QObject::connect(call->reply.data(), &QNetworkReply::downloadProgress, call->reply.data(),
                                 [weak](qint64 received, qint64 total) {
                                     auto c = weak.lock();
                                     // Progress stops once the call has finished, including after
                                     // a cancel.
                                     if (c && !c->finished) c->progress(received, total);
                                 });
            }
        });
    });
    return cancelOf(call);
}

store::IRemoteTransfer::Cancel DropboxTransfer::upload(int, const QString& location, const QByteArray& data,
                                                        double expectedDate, Done done)
{
    auto call = newCall(location, std::move(done));
    // The stored date is checked first, so an upload does not silently replace a version saved
    // elsewhere.
    withAccess(call, [call, data, expectedDate] {
        const QUrl metadata = call->api("/1/metadata");
        if (!call->reachable(metadata, call->settings.apiHost)) return;
        call->status(QStringLiteral("Retrieving file date..."));
        send(call, "GET", metadata, call->credentials(), {}, [call, data, expectedDate](QNetworkReply* reply) {
            const int code = statusOf(reply);
            QString rev;
            // 404 means the file does not exist yet. The date check is skipped, and the file is
            // put without a parent revision.
            if (code != 404) {
                if (const QString why = problemOf(reply); !why.isEmpty()) {
                    call->failReply(reply, why);
                    return;
                }
                const QJsonObject o = jsonOf(remote::ShortAnswerOf(reply));
                const double stored = dropbox::ParseDate(o.value(QStringLiteral("modified")).toString());
                // On a mismatch, the stored date goes back in the result, so the caller knows
                // which version to load and merge.
                if (!sameDate(stored, expectedDate)) {
                    // Someone stored a newer version: it must be merged first.
                    call->fail(QStringLiteral("the file in Dropbox changed since it was loaded"), false, stored);
                    return;
                }
                rev = o.value(QStringLiteral("rev")).toString();
            }
            // The revision the upload replaces: when another upload came
            // between the check and this one, the service keeps both.
            QByteArray query = "overwrite=true";
            // parent_rev is sent only when a file exists; a new file is put without it.
            if (!rev.isEmpty()) query += "&parent_rev=" + dropbox::Encode(rev);
            const QUrl put = call->content("/1/files_put", query);
            if (!call->reachable(put, call->settings.contentHost)) return;
            call->status(QStringLiteral("Uploading file..."));
            send(call, "PUT", put, call->credentials(), data, [call](QNetworkReply* reply) {
                if (const QString why = problemOf(reply); !why.isEmpty()) {
                    call->failReply(reply, why);
                    return;
                }
                const QJsonObject o = jsonOf(remote::ShortAnswerOf(reply));
                const double date = dropbox::ParseDate(o.value(QStringLiteral("modified")).toString());
                const QString storedAs = o.value(QStringLiteral("path")).toString();
                // A stored path other than "/" plus the requested path (case ignored) means the
                // upload did not replace the requested file.
                if (storedAs.compare(QLatin1Char('/') + call->path, Qt::CaseInsensitive) != 0) {
                    call->fail(QStringLiteral("the file in Dropbox changed meanwhile; this version was stored as %1")
                                   .arg(storedAs));
                    return;
                }
                call->status(QStringLiteral("File uploaded successfully"));
                // The revision is reported in its own status line after the success line.
                call->status(QStringLiteral("File revision: ") + o.value(QStringLiteral("rev")).toString());
                store::TransferResult r;
                r.ok = true;
                r.date = date;
                call->finish(r);
            });
        });
    });
    return cancelOf(call);
}
