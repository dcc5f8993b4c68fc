#include "remote/FtpTransfer.h"
#include "remote/LowSpeedLimit.h"
#include "remote/DownloadFile.h"
#include "foundation/DelphiFormat.h"

#include "remote/CurlLibrary.h"
#include "remote/TransferTexts.h"
#include "store/StoreInterfaces.h"
#include "foundation/Errors.h"
#include "foundation/SecretStore.h"
#include "foundation/StringParsing.h"

#include <QCoreApplication>
#include <QFile>
#include <QTimeZone>
#include <QPointer>
#include <QRegularExpression>
#include <QSysInfo>
#include <QUrl>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <cerrno>
#include <csignal>
#include <limits>
#include <sys/socket.h>
#include <unistd.h>

struct FtpTransfer::Job {
    std::thread thread;
    std::atomic<bool> cancel{false};
    // Set by the thread as the last thing it does.
    std::atomic<bool> ended{false};
    bool answered = false; // main thread only
};

namespace {

struct Target {
    QString host, user, password, path, error;
    quint16 port = 21;
    bool passive = true;
    bool requireTls = false; // an "ftps://" location
    QByteArray url;      // folder of the file, with a trailing "/"
    QByteArray fileName; // percent-encoded
    QString forLog;      // without credentials
    // Requests that go on for a moment after the transfer is stopped
    // (putting back a file moved aside): with `stopped` set they end within
    // kStoppedGraceMs of the stop, and by `until` at the latest.
    const std::atomic<bool>* stopped = nullptr;
    std::chrono::steady_clock::time_point until{};
};

// What a stopped upload still has for putting back a file it moved aside.
constexpr int kStoppedGraceMs = 1500;

// An "ftps://" location is an FTP location that must be reached over TLS;
// the rest of it reads as any other.
QString withoutTlsScheme(const QString& location, bool* requireTls)
{
    QString s = location.trimmed();
    const bool passive = s.startsWith(QLatin1String("PASV "), Qt::CaseInsensitive);
    const qsizetype at = passive ? 5 : 0;
    const bool tls = s.mid(at).startsWith(QLatin1String("ftps://"), Qt::CaseInsensitive);
    if (requireTls) *requireTls = tls;
    if (tls) s.replace(at, 7, QStringLiteral("ftp://"));
    return s;
}

Target parseTarget(const QString& given)
{
    Target t;
    const QString location = withoutTlsScheme(given, &t.requireTls);
    try {
        ParseFtpSpec(location, t.host, t.user, t.password, t.path, t.port, t.passive);
    } catch (const std::exception&) {
        t.error = store::translate(7318);
        return t;
    }
    QString path = t.path;
    if (!path.startsWith(QLatin1Char('/'))) path.prepend(QLatin1Char('/'));
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    t.forLog = QStringLiteral("%1://%2:%3%4").arg(t.requireTls ? QStringLiteral("ftps") : QStringLiteral("ftp"), t.host).arg(t.port).arg(path);
    if (t.host.isEmpty() || slash == path.size() - 1) {
        t.error = store::translate(7318);
        return t;
    }
    // Every byte outside the unreserved set goes percent-encoded as UTF-8.
    t.url = "ftp://" + QUrl::toAce(t.host) + ":" + QByteArray::number(t.port)
          + QUrl::toPercentEncoding(path.left(slash + 1), "/");
    t.fileName = QUrl::toPercentEncoding(path.mid(slash + 1));
    if (t.user.isEmpty()) t.user = QStringLiteral("anonymous");
    // The password lives in the secret store; a location may still carry
    // one from an older file.
    if (t.password.isEmpty() && t.user != QLatin1String("anonymous")) {
        QString why;
        ISecretStore* store = SecretStore();
        const std::optional<QString> secret = store ? store->ReadSecret(FtpTransfer::SecretName(location), &why) : std::nullopt;
        if (secret) t.password = *secret;
        else if (!why.isEmpty()) t.error = QStringLiteral("the password could not be read: %1").arg(why);
    }
    return t;
}

// The connections of the requests running under each stop flag: a stop
// shuts them down, so that a request waiting on a silent server (curl
// calls no progress function while it waits for the answers to the commands
// after a transfer) ends at once.
class OpenSockets {
public:
    curl_socket_t open(const std::atomic<bool>* flag, const curl_sockaddr* address)
    {
        const curl_socket_t fd = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
        if (fd == CURL_SOCKET_BAD) return fd;
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open.emplace(flag, fd);
        // Stopped already: it ends as it starts.
        if (flag->load()) ::shutdown(fd, SHUT_RDWR);
        return fd;
    }
    int close(const std::atomic<bool>* flag, curl_socket_t fd)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto [it, end] = m_open.equal_range(flag); it != end; ++it)
            if (it->second == fd) {
                m_open.erase(it);
                break;
            }
        return ::close(fd);
    }
    // Called after the flag was set.
    void shutDown(const std::atomic<bool>* flag)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto [it, end] = m_open.equal_range(flag); it != end; ++it) ::shutdown(it->second, SHUT_RDWR);
    }

private:
    std::mutex m_mutex;
    std::multimap<const std::atomic<bool>*, curl_socket_t> m_open;
};

OpenSockets& openSockets()
{
    static OpenSockets sockets;
    return sockets;
}

curl_socket_t openSocket(void* flag, curlsocktype, curl_sockaddr* address)
{
    return openSockets().open(static_cast<const std::atomic<bool>*>(flag), address);
}

int closeSocket(void* flag, curl_socket_t fd)
{
    return openSockets().close(static_cast<const std::atomic<bool>*>(flag), fd);
}

// What curl's progress calls reach: the cancel flag, and for a download
// the report of the bytes so far (called on the transfer's thread).
struct ProgressState {
    const std::atomic<bool>* cancel;
    std::function<void(qint64 received, qint64 total)> report;
    qint64 last = -1;
    // Target::stopped and Target::until.
    const std::atomic<bool>* stopped = nullptr;
    std::chrono::steady_clock::time_point until{};
};

int onProgress(void* state, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t, curl_off_t)
{
    auto* p = static_cast<ProgressState*>(state);
    if (p->report && dlNow > 0 && dlNow != p->last) {
        p->last = dlNow;
        p->report(qint64(dlNow), dlTotal > 0 ? qint64(dlTotal) : -1);
    }
    if (p->cancel->load()) return 1;
    if (p->stopped) {
        const auto now = std::chrono::steady_clock::now();
        const auto grace = now + std::chrono::milliseconds(kStoppedGraceMs);
        if (p->stopped->load() && (p->until == std::chrono::steady_clock::time_point{} || grace < p->until))
            p->until = grace;
        if (p->until != std::chrono::steady_clock::time_point{} && now >= p->until) return 1;
    }
    return 0;
}

// Writes a download to its file, up to the size of a phrase file on disk;
// beyond it (or when the file cannot be written) curl ends the transfer with
// a write error.
size_t collectToFile(char* data, size_t size, size_t n, void* out)
{
    auto* body = static_cast<remote::DownloadFile*>(out);
    return body->append(data, qint64(size * n)) ? size * n : 0;
}

// Takes a folder listing into memory, up to 16 MiB.
size_t collectListing(char* data, size_t size, size_t n, void* out)
{
    auto* bytes = static_cast<QByteArray*>(out);
    if (bytes->size() + qint64(size * n) > (qint64(16) << 20)) return 0;
    bytes->append(data, qsizetype(size * n));
    return size * n;
}

size_t discard(char*, size_t size, size_t n, void*) { return size * n; }

// What the server's reply lines tell: 234 accepts AUTH, after which the
// connection is TLS; 213 answers MDTM (a date, with a fraction of a second
// where the server gives one) and SIZE.
// MLST's facts line gives the date too, on some servers to a fraction of a
// second where MDTM has whole seconds.
struct Replies {
    bool secured = false;
    QByteArray modified; // MDTM: "YYYYMMDDHHMMSS[.fff]"
    QByteArray listed;   // MLST's modify fact, the same form
    qint64 size = -1;
};

size_t watchReplies(char* data, size_t size, size_t n, void* out)
{
    auto* replies = static_cast<Replies*>(out);
    const QByteArray line = QByteArray(data, qsizetype(size * n)).trimmed();
    if (line.startsWith("234 ")) replies->secured = true;
    if (line.startsWith("213 ")) {
        static const QRegularExpression date(QStringLiteral("^\\d{14}(\\.\\d+)?$"));
        const QByteArray value = line.mid(4).trimmed();
        bool number = false;
        const qint64 count = value.toLongLong(&number);
        if (date.match(QString::fromLatin1(value)).hasMatch()) replies->modified = value;
        else if (number && count >= 0) replies->size = count;
    }
    // " type=file;size=812;modify=20261217041443.123; name"
    static const QRegularExpression fact(QStringLiteral("(?:^|;)modify=(\\d{14}(?:\\.\\d+)?);"),
                                         QRegularExpression::CaseInsensitiveOption);
    if (size * n > 0 && data[0] == ' ') {
        const QRegularExpressionMatch m = fact.match(QString::fromLatin1(line));
        if (m.hasMatch()) replies->listed = m.captured(1).toLatin1();
    }
    return size * n;
}

// An MDTM answer as a day number, to the millisecond where it has a fraction.
double mdtmToDayNumber(const QByteArray& value)
{
    QDateTime when = QDateTime::fromString(QString::fromLatin1(value.left(14)), QStringLiteral("yyyyMMddHHmmss"));
    if (!when.isValid()) return 0;
    when.setTimeZone(QTimeZone::utc());
    if (value.size() > 15) {
        const QByteArray fraction = (value.mid(15) + "000").left(3);
        when = when.addMSecs(fraction.toInt());
    }
    return UtcToDayNumber(when);
}

struct Upload {
    const QByteArray* data;
    qsizetype at = 0;
};

size_t feed(char* buffer, size_t size, size_t n, void* in)
{
    auto* u = static_cast<Upload*>(in);
    const qsizetype count = qMin(qsizetype(size * n), u->data->size() - u->at);
    memcpy(buffer, u->data->constData() + u->at, size_t(count));
    u->at += count;
    return size_t(count);
}

double unixToDayNumber(long seconds) { return seconds >= 0 ? UtcToDayNumber(QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC)) : 0; }

// One request over a fresh connection. Answers the curl result; *why the text.
class Request {
public:
    Request(const Target& t, const FtpTransferSettings& s, const std::atomic<bool>& cancel,
            std::function<void(qint64, qint64)> report = {})
        : m_progress{&cancel, std::move(report), -1, t.stopped, t.until}
    {
        m_api = Curl(&m_unavailable);
        m_curl = m_api ? m_api->easy_init() : nullptr;
        m_user = t.user.toUtf8();
        m_password = t.password.toUtf8();
        m_ca = s.caFile.toLocal8Bit();
        if (!m_curl) return;
        set(CURLOPT_USE_SSL, long(t.requireTls ? CURLUSESSL_ALL : CURLUSESSL_TRY));
        set(CURLOPT_FTPSSLAUTH, long(CURLFTPAUTH_TLS));
        set(CURLOPT_HEADERFUNCTION, watchReplies);
        set(CURLOPT_HEADERDATA, &m_replies);
        // The proxy of the settings, or none (not even one from the environment).
        m_proxy = s.proxyHost.toUtf8();
        set(CURLOPT_PROXY, m_proxy.constData());
        if (!m_proxy.isEmpty()) {
            if (s.proxyPort < 1 || s.proxyPort > 65535) {
                qsnprintf(m_errors, sizeof m_errors, "the proxy port %d is no port", s.proxyPort);
                m_badProxy = true;
            }
            set(CURLOPT_PROXYPORT, long(s.proxyPort));
            set(CURLOPT_HTTPPROXYTUNNEL, 1L);
            if (!s.proxyUser.isEmpty()) {
                m_proxyUser = s.proxyUser.toUtf8();
                m_proxyPassword = s.proxyPassword.toUtf8();
                set(CURLOPT_PROXYUSERNAME, m_proxyUser.constData());
                set(CURLOPT_PROXYPASSWORD, m_proxyPassword.constData());
            }
        }
        set(CURLOPT_SSL_VERIFYPEER, 1L);
        set(CURLOPT_SSL_VERIFYHOST, 2L);
        if (!m_ca.isEmpty()) set(CURLOPT_CAINFO, m_ca.constData());
        set(CURLOPT_USERNAME, m_user.constData());
        set(CURLOPT_PASSWORD, m_password.constData());
        if (!t.passive) set(CURLOPT_FTPPORT, "-");
        set(CURLOPT_NOSIGNAL, 1L);
        set(CURLOPT_NOPROGRESS, 0L);
        set(CURLOPT_XFERINFOFUNCTION, onProgress);
        set(CURLOPT_XFERINFODATA, &m_progress);
        set(CURLOPT_OPENSOCKETFUNCTION, openSocket);
        set(CURLOPT_OPENSOCKETDATA, const_cast<void*>(static_cast<const void*>(&cancel)));
        set(CURLOPT_CLOSESOCKETFUNCTION, closeSocket);
        set(CURLOPT_CLOSESOCKETDATA, const_cast<void*>(static_cast<const void*>(&cancel)));
        set(CURLOPT_ERRORBUFFER, m_errors);
        if (s.timeoutMs > 0) {
            // Silence and a trickle both end a transfer; a large file on a
            // slow line that keeps moving does not.
            set(CURLOPT_CONNECTTIMEOUT_MS, long(s.timeoutMs));
            set(CURLOPT_SERVER_RESPONSE_TIMEOUT, long(std::max(1, (s.timeoutMs + 999) / 1000)));
            set(CURLOPT_LOW_SPEED_LIMIT, long(remote::kLowSpeedBytesPerSecond));
            set(CURLOPT_LOW_SPEED_TIME, long(std::max(1, (s.timeoutMs + 999) / 1000)));
        }
        if (t.stopped && t.stopped->load() && t.until == std::chrono::steady_clock::time_point{})
            m_progress.until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStoppedGraceMs);
        if (m_progress.until != std::chrono::steady_clock::time_point{}) {
            // The whole request, connection and silence included, ends by then.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(m_progress.until - std::chrono::steady_clock::now());
            set(CURLOPT_TIMEOUT_MS, long(std::max<qint64>(1, left.count())));
        }
    }
    ~Request()
    {
        if (m_curl) m_api->easy_cleanup(m_curl);
        if (m_quote) m_api->slist_free_all(m_quote);
        m_password.fill('\0');
        m_proxyPassword.fill('\0');
    }
    // curl_easy_setopt and curl_easy_getinfo with the value's own type, as
    // curl documents it for the option (long, curl_off_t, pointer, callback).
    template <typename T>
    void set(CURLoption option, T value)
    {
        if (m_curl) m_api->easy_setopt(m_curl, option, value);
    }
    template <typename T>
    void info(CURLINFO what, T* out) const
    {
        if (m_curl) m_api->easy_getinfo(m_curl, what, out);
    }
    void setUrl(const QByteArray& url)
    {
        m_url = url;
        set(CURLOPT_URL, m_url.constData());
    }
    // Commands sent in the file's folder after the transfer (with
    // CURLOPT_NOBODY and the folder's URL: instead of one). The first the
    // server refuses ends the request with CURLE_QUOTE_ERROR.
    void afterwards(const QList<QByteArray>& commands)
    {
        if (!m_curl) return;
        for (const QByteArray& c : commands) m_quote = m_api->slist_append(m_quote, c.constData());
        set(CURLOPT_POSTQUOTE, m_quote);
    }
    CURLcode perform()
    {
        if (!m_curl) return CURLE_FAILED_INIT;
        if (m_badProxy) return CURLE_COULDNT_RESOLVE_PROXY;
        return m_api->easy_perform(m_curl);
    }
    // After a perform that worked: how the server was reached.
    QString protocol() const { return m_replies.secured ? QStringLiteral("FTPS") : QStringLiteral("FTP"); }
    const Replies& replies() const { return m_replies; }
    // The server's last reply code.
    long replyCode() const
    {
        long code = 0;
        info(CURLINFO_RESPONSE_CODE, &code);
        return code;
    }
    QString why(CURLcode code) const
    {
        if (code == CURLE_ABORTED_BY_CALLBACK) return QStringLiteral("cancelled");
        if (!m_api) return m_unavailable;
        if (m_badProxy) return QString::fromUtf8(m_errors);
        // curl's own detail ("inet_ntop errno 97") tells the user nothing.
        return remote::FtpProblemText(code);
    }

private:
    ProgressState m_progress;
    const CurlApi* m_api = nullptr;
    QString m_unavailable; // why libcurl cannot be used
    CURL* m_curl = nullptr;
    curl_slist* m_quote = nullptr;
    QByteArray m_user, m_password, m_ca, m_url, m_proxy, m_proxyUser, m_proxyPassword;
    Replies m_replies;
    bool m_badProxy = false;
    char m_errors[CURL_ERROR_SIZE] = {};
};

// A percent-encoded name as FTP commands take it.
QByteArray plain(const QByteArray& encoded) { return QUrl::fromPercentEncoding(encoded).toUtf8(); }

// One version of a file on the server: its date to the finest the server
// gives (whole seconds, or a fraction where MDTM has one) and its size.
struct Version {
    bool exists = false;
    double date = 0;   // 0 when the server gives none
    qint64 size = -1; // -1 when the server gives none
};

// Looks at the file `name` (percent-encoded) in the location's folder.
CURLcode probe(const Target& t, const QByteArray& name, const FtpTransferSettings& s, const std::atomic<bool>& cancel,
               Version* v, QString* why = nullptr, QString* protocol = nullptr)
{
    Request r(t, s, cancel);
    r.setUrl(t.url + name);
    r.set(CURLOPT_NOBODY, 1L);
    r.set(CURLOPT_FILETIME, 1L);
    // What curl makes of the size and date is not wanted as output.
    r.set(CURLOPT_WRITEFUNCTION, discard);
    // Servers that know MLST may give the date to a fraction of a second.
    r.afterwards({"*MLST " + plain(name)});
    const CURLcode code = r.perform();
    *v = Version{};
    v->exists = code == CURLE_OK;
    if ((code == CURLE_OK || code == CURLE_REMOTE_FILE_NOT_FOUND) && protocol) *protocol = r.protocol();
    if (code == CURLE_OK) {
        const Replies& got = r.replies();
        // The finer of the two dates the server gave.
        const bool listedFiner = got.listed.contains('.') && !got.modified.contains('.');
        v->date = mdtmToDayNumber(listedFiner || got.modified.isEmpty() ? got.listed : got.modified);
        if (v->date <= 0) {
            long when = -1;
            r.info(CURLINFO_FILETIME, &when);
            v->date = unixToDayNumber(when);
        }
        v->size = r.replies().size;
        if (v->size < 0) {
            curl_off_t length = -1;
            r.info(CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
            v->size = qint64(length);
        }
    } else if (code != CURLE_REMOTE_FILE_NOT_FOUND && why) {
        *why = r.why(code);
    }
    return code;
}

// Dates of one server, to the finest it gives: two versions stored within
// the same second differ where it gives fractions, and by their size
// where it does not.
bool sameFtpDate(double a, double b) { return qAbs(a - b) < 0.0005 / 86400.0; }

// Two versions of one date and size are told apart by their last bytes
// (a phrase file's container ends with its table of contents, which holds
// each part's checksum): as many as this.
constexpr qint64 kTailBytes = 8192;

QByteArray tailOf(const QByteArray& data) { return data.right(kTailBytes); }

// The last bytes of the file `name` (percent-encoded) in the location's
// folder, whose size is `size`; empty when the server does not give them.
// A server that cannot start a download part way sends the whole file.
QByteArray fetchTail(const Target& t, const QByteArray& name, qint64 size, const FtpTransferSettings& s,
                     const std::atomic<bool>& cancel)
{
    if (size <= 0) return {};
    for (const bool whole : {false, true}) {
        Request r(t, s, cancel);
        r.setUrl(t.url + name);
        if (!whole) r.set(CURLOPT_RESUME_FROM_LARGE, curl_off_t(std::max<qint64>(0, size - kTailBytes)));
        QByteArray got;
        r.set(CURLOPT_WRITEFUNCTION, collectListing);
        r.set(CURLOPT_WRITEDATA, &got);
        const CURLcode code = r.perform();
        if (code == CURLE_OK) return got.right(kTailBytes);
        if (code != CURLE_FTP_COULDNT_USE_REST) break;
    }
    return {};
}

// The last bytes of a downloaded file.
QByteArray tailOfFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    file.seek(std::max<qint64>(0, file.size() - kTailBytes));
    QByteArray tail = file.readAll();
    file.close();
    return tail;
}

// Commands only, over a connection of their own; answers whether the
// server carried out every one (a "*" before one lets it fail).
bool command(const Target& t, const FtpTransferSettings& s, const std::atomic<bool>& cancel,
             const QList<QByteArray>& commands)
{
    Request r(t, s, cancel);
    r.setUrl(t.url);
    r.set(CURLOPT_NOBODY, 1L);
    // After the change into the folder: the names are the folder's.
    r.afterwards(commands);
    return r.perform() == CURLE_OK;
}

// The stored file; another member's upload moves it aside for a moment,
// so a file not found is looked for again (unless `wait` is false).
CURLcode probeStored(const Target& t, const FtpTransferSettings& s, const std::atomic<bool>& cancel, Version* v,
                     QString* why = nullptr, QString* protocol = nullptr, bool wait = true)
{
    CURLcode code = CURLE_OK;
    for (int look = 0; look < 6; ++look) {
        if (look) std::this_thread::sleep_for(std::chrono::milliseconds(100 * look));
        code = probe(t, t.fileName, s, cancel, v, why, protocol);
        if (v->exists || code != CURLE_REMOTE_FILE_NOT_FOUND || !wait || cancel) break;
    }
    return code;
}

// The names this program's upload uses beside the file: of its own (host,
// process and a count), so that two members' uploads never write the same
// temporary file.
// What the names of one transfer's uploads start with after the file's
// name: host, process and the transfer's own number.
QByteArray uploadHost()
{
    QString host = QSysInfo::machineHostName();
    host.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9-]")), QStringLiteral("_"));
    if (host.isEmpty()) host = QStringLiteral("host");
    return QUrl::toPercentEncoding(host.left(40)) + "-";
}

QByteArray uploadOwner(int transfer)
{
    return uploadHost() + QByteArray::number(QCoreApplication::applicationPid()) + "-" + QByteArray::number(transfer) + "-";
}

// Whether a file one of this machine's uploads left beside the file (named
// "." + <file name> + "." + uploadHost() + "<process>-...") was left by a
// process that runs no more: a program killed during its upload.
bool leftByEndedProcess(const Target& t, const QByteArray& name)
{
    const QByteArray prefix = "." + t.fileName + "." + uploadHost();
    if (!name.startsWith(prefix)) return false;
    const QByteArray rest = name.mid(prefix.size());
    bool number = false;
    const qint64 pid = rest.left(rest.indexOf('-')).toLongLong(&number);
    if (!number || pid <= 0 || pid > std::numeric_limits<pid_t>::max() || pid == QCoreApplication::applicationPid())
        return false;
    return ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

QByteArray uploadNameStem(const Target& t, int transfer)
{
    static std::atomic<int> count{0};
    return "." + t.fileName + "." + uploadOwner(transfer) + QByteArray::number(++count);
}

// The files uploads left beside the file whose names start with
// "." + <file name> + "." + `from` and end with `suffix` (percent-encoded
// as the URLs take them); empty when the folder cannot be listed.
QList<QByteArray> leftovers(const Target& t, const FtpTransferSettings& s, const std::atomic<bool>& cancel,
                            const QByteArray& from, const QByteArray& suffix)
{
    Request r(t, s, cancel);
    r.setUrl(t.url);
    r.set(CURLOPT_DIRLISTONLY, 1L);
    QByteArray listing;
    r.set(CURLOPT_WRITEFUNCTION, collectListing);
    r.set(CURLOPT_WRITEDATA, &listing);
    if (r.perform() != CURLE_OK) return {};
    const QByteArray prefix = "." + plain(t.fileName) + "." + plain(from);
    QList<QByteArray> found;
    for (QByteArray name : listing.split('\n')) {
        name = name.trimmed();
        const qsizetype slash = name.lastIndexOf('/');
        if (slash >= 0) name = name.mid(slash + 1);
        if (name.startsWith(prefix) && name.endsWith(suffix)) found << QUrl::toPercentEncoding(QString::fromUtf8(name));
    }
    return found;
}

// The name is empty while a version another member's upload moved aside
// waits beside it (that member was stopped between its two renames, or
// stalls there): once the name stays empty, the newest such version is put
// back under it, so nobody takes the file for new or older. True when a
// version stands under the name afterwards.
bool restoreMovedAside(const Target& t, const FtpTransferSettings& s, const std::atomic<bool>& cancel,
                       Version* stored)
{
    const QList<QByteArray> aside = leftovers(t, s, cancel, QByteArray(), ".replaced");
    if (aside.isEmpty()) return false;
    probeStored(t, s, cancel, stored);
    if (stored->exists) return true;
    QByteArray newest;
    double newestDate = -1;
    for (const QByteArray& name : aside) {
        Version v;
        if (probe(t, name, s, cancel, &v) == CURLE_OK && v.date > newestDate) {
            newest = name;
            newestDate = v.date;
        }
    }
    if (!newest.isEmpty()) command(t, s, cancel, {"RNFR " + plain(newest), "RNTO " + plain(t.fileName)});
    probeStored(t, s, cancel, stored);
    return stored->exists;
}

// Whether the folder's listing shows the file as one without any write
// right ("r--r--r--"). A file that is not listed, or a listing that cannot
// be had, counts as writable: the upload then says what the server allows.
bool fileIsReadOnly(const Target& t, const FtpTransferSettings& s, const std::atomic<bool>& cancel)
{
    Request r(t, s, cancel);
    r.setUrl(t.url);
    QByteArray listing;
    r.set(CURLOPT_WRITEFUNCTION, collectListing);
    r.set(CURLOPT_WRITEDATA, &listing);
    if (r.perform() != CURLE_OK) return false;
    const QString name = QUrl::fromPercentEncoding(t.fileName);
    // "-rw-r--r--  1 owner group  size month day time-or-year name"; the
    // name may hold blanks.
    static const QRegularExpression entry(QStringLiteral("^-(\\S+)\\s+(?:\\S+\\s+){7}(.*)$"));
    for (const QByteArray& raw : listing.split('\n')) {
        const QRegularExpressionMatch m = entry.match(QString::fromUtf8(raw).trimmed());
        if (m.hasMatch() && m.captured(2) == name) return !m.captured(1).contains(QLatin1Char('w'));
    }
    return false;
}

} // namespace

QString FtpTransfer::SecretName(const QString& location) { return FtpSecretName(location); }

FtpTransfer::FtpTransfer(FtpTransferSettings settings)
    : m_settings(std::move(settings)), m_context(std::make_unique<QObject>()), m_known(std::make_shared<Known>())
{
    static std::atomic<int> transfers{0};
    m_number = ++transfers;
}

FtpTransfer::~FtpTransfer()
{
    std::vector<std::shared_ptr<Job>> jobs;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        jobs.swap(m_jobs);
        jobs.insert(jobs.end(), m_answered.begin(), m_answered.end());
        m_answered.clear();
    }
    for (auto& j : jobs) {
        j->cancel = true;
        openSockets().shutDown(&j->cancel);
        if (j->thread.joinable()) j->thread.join();
    }
}

void FtpTransfer::abortAll()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto& j : m_jobs) {
        j->cancel = true;
        openSockets().shutDown(&j->cancel);
    }
}

void FtpTransfer::joinEnded()
{
    std::vector<std::shared_ptr<Job>> ended;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto gone = std::stable_partition(m_answered.begin(), m_answered.end(),
                                          [](const std::shared_ptr<Job>& j) { return !j->ended.load(); });
        ended.assign(gone, m_answered.end());
        m_answered.erase(gone, m_answered.end());
    }
    // These threads have returned: joining them does not wait.
    for (auto& j : ended)
        if (j->thread.joinable()) j->thread.join();
}

store::IRemoteTransfer::Cancel FtpTransfer::start(std::function<store::TransferResult(const std::atomic<bool>&)> work,
                                                   Done done)
{
    joinEnded();
    auto job = std::make_shared<Job>();
    QPointer<QObject> context = m_context.get();
    std::weak_ptr<Job> weak = job;
    auto finish = [this, weak, done = std::move(done)](const store::TransferResult& r) {
        auto j = weak.lock();
        if (!j || j->cancel || j->answered) return;
        j->answered = true;
        {
            // The thread is at its very end; it is joined later, never here
            // on the thread that serves the event loop.
            std::lock_guard<std::mutex> lock(m_mutex);
            std::erase(m_jobs, j);
            m_answered.push_back(j);
        }
        done(r);
    };
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_jobs.push_back(job);
    }
    Job* raw = job.get();
    auto task = std::make_unique<std::pair<decltype(work), decltype(finish)>>(std::move(work), std::move(finish));
    job->thread = std::thread([raw, context, task = std::move(task)]() mutable {
        const store::TransferResult r = task->first(raw->cancel);
        // The context lives on the starting thread; the answer runs there.
        QMetaObject::invokeMethod(context, [finish = task->second, r] { finish(r); }, Qt::QueuedConnection);
        // What the work and the answer hold goes before the thread counts as ended.
        task.reset();
        raw->ended = true;
    });
    return [this, weak] {
        auto j = weak.lock();
        if (!j || j->answered) return;
        j->cancel = true;
        openSockets().shutDown(&j->cancel);
        if (j->thread.joinable()) j->thread.join();
        std::lock_guard<std::mutex> lock(m_mutex);
        std::erase(m_jobs, j);
    };
}

// The versions this program saw stored (downloaded, or uploaded and found
// in place), by file: their date, size and last bytes. A stored version
// whose date is the known one but whose size or last bytes are not is
// another version (two members' uploads within one second of a server that
// dates by seconds, or a rename that replaced one with the other).
struct FtpTransfer::Known {
    struct Seen {
        double date = 0;
        qint64 size = -1;
        QByteArray tail;
    };
    std::mutex mutex;
    std::map<QByteArray, Seen> versions;

    void note(const QByteArray& file, const Version& v, const QByteArray& tail)
    {
        if (!v.exists || v.date <= 0 || v.size < 0) return;
        std::lock_guard<std::mutex> lock(mutex);
        versions[file] = Seen{v.date, v.size, tail};
    }
    // Whether v is the version of `file` stored at `date`; `tailNow` gives
    // v's last bytes when they are needed (empty: not to be had, which does
    // not count against it unless `tailNeeded`: a judgement that would
    // remove or overlook another version takes no answer for a yes). What
    // is not known counts for it, unless `strict`: then only a version
    // known by its size and last bytes is.
    bool isVersion(const QByteArray& file, const Version& v, double date,
                   const std::function<QByteArray(qint64)>& tailNow, bool strict = false, bool tailNeeded = false)
    {
        if (!v.exists || !sameFtpDate(v.date, date)) return false;
        Seen seen;
        {
            std::lock_guard<std::mutex> lock(mutex);
            const auto it = versions.find(file);
            if (it == versions.end() || !sameFtpDate(it->second.date, date)) return !strict;
            seen = it->second;
        }
        if (seen.size < 0 || v.size < 0) return !strict;
        if (seen.size != v.size) return false;
        if (seen.tail.isEmpty()) return !strict;
        const QByteArray now = tailNow(v.size);
        return now.isEmpty() ? !strict && !tailNeeded : now == seen.tail;
    }
};

store::IRemoteTransfer::Cancel FtpTransfer::download(int, const QString& location, double knownDate, Done done,
                                                      Progress progress)
{
    const Target target = parseTarget(location);
    const FtpTransferSettings s = m_settings;
    // Progress is told on the thread that started the download, before the answer.
    std::function<void(qint64, qint64)> report;
    if (progress) {
        QObject* context = m_context.get();
        report = [context, progress](qint64 received, qint64 total) {
            QMetaObject::invokeMethod(context, [progress, received, total] { progress(received, total); },
                                      Qt::QueuedConnection);
        };
    }
    std::shared_ptr<Known> known = m_known;
    return start(
        [target, s, knownDate, report, known](const std::atomic<bool>& cancel) {
            store::TransferResult r;
            if (!target.error.isEmpty()) {
                r.error = target.error;
                return r;
            }
            const QByteArray file = target.url + target.fileName;
            Version stored;
            QString why;
            CURLcode code = probeStored(target, s, cancel, &stored, &why, &r.protocol);
            if (!stored.exists && code == CURLE_REMOTE_FILE_NOT_FOUND && restoreMovedAside(target, s, cancel, &stored))
                code = CURLE_OK;
            if (!stored.exists) {
                r.notFound = code == CURLE_REMOTE_FILE_NOT_FOUND;
                r.error = r.notFound ? remote::NoSuchFileText() : why;
                return r;
            }
            r.date = stored.date;
            const auto storedTail = [&](qint64 size) { return fetchTail(target, target.fileName, size, s, cancel); };
            if (knownDate > 0 && stored.date > 0 && known->isVersion(file, stored, knownDate, storedTail)) {
                r.notModified = true;
                return r;
            }
            Request get(target, s, cancel, report);
            get.setUrl(file);
            remote::DownloadFile body;
            get.set(CURLOPT_WRITEFUNCTION, collectToFile);
            get.set(CURLOPT_WRITEDATA, &body);
            const CURLcode got = get.perform();
            if (got != CURLE_OK) {
                r.error = got == CURLE_WRITE_ERROR && !body.error().isEmpty() ? body.error() : get.why(got);
                return r;
            }
            r.body = body.finish();
            if (!r.body) {
                r.error = body.error();
                return r;
            }
            // What arrived is the version looked at when it has its size.
            if (r.body->size() == stored.size) known->note(file, stored, tailOfFile(r.body->fileName()));
            r.protocol = get.protocol();
            r.readOnly = fileIsReadOnly(target, s, cancel);
            r.ok = true;
            return r;
        },
        std::move(done));
}

namespace {

// Why an upload failed, from curl's result and the server's reply code.
QString uploadProblem(const Request& r, CURLcode code)
{
    const long reply = r.replyCode();
    // 452 and 552: the server has no room for the file.
    if (code != CURLE_ABORTED_BY_CALLBACK && (reply == 452 || reply == 552)) return remote::StorageFullText();
    return r.why(code);
}

// After an upload that failed half way: the stored file is put back where
// it was moved aside for the new one, and the temporary files of this
// upload are removed where the server lets the program.
void tidyAfterUpload(const Target& t, const FtpTransferSettings& s, const std::atomic<bool>& cancel,
                     const QByteArray& upload, const QByteArray& replaced)
{
    // A stored file moved aside goes back also when the upload was stopped,
    // but within a short time of the stop: an end waits on no silent server.
    const std::atomic<bool> go{false};
    Target bounded = t;
    bounded.stopped = &cancel;
    if (cancel) bounded.until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStoppedGraceMs);
    Version v, aside;
    if (!replaced.isEmpty() && probe(bounded, replaced, s, go, &aside) == CURLE_OK &&
        probe(bounded, t.fileName, s, go, &v) == CURLE_REMOTE_FILE_NOT_FOUND)
        command(bounded, s, go, {"RNFR " + plain(replaced), "RNTO " + plain(t.fileName)});
    if (!cancel) command(t, s, cancel, {"*DELE " + plain(upload)});
}

} // namespace

store::IRemoteTransfer::Cancel FtpTransfer::upload(int, const QString& location, const QByteArray& data,
                                                    double expectedDate, Done done)
{
    const Target target = parseTarget(location);
    const FtpTransferSettings s = m_settings;
    std::shared_ptr<Known> known = m_known;
    const int transfer = m_number;
    return start(
        [target, s, data, expectedDate, known, transfer](const std::atomic<bool>& cancel) {
            store::TransferResult r;
            if (!target.error.isEmpty()) {
                r.error = target.error;
                return r;
            }
            const QByteArray file = target.url + target.fileName;
            Version stored;
            QString why;
            CURLcode code = probeStored(target, s, cancel, &stored, &why, &r.protocol, expectedDate > 0);
            // A version moved aside and left there is the team's file: put
            // back first, and merged when it is not the one expected.
            if (!stored.exists && code == CURLE_REMOTE_FILE_NOT_FOUND && restoreMovedAside(target, s, cancel, &stored))
                code = CURLE_OK;
            if (!stored.exists && code != CURLE_REMOTE_FILE_NOT_FOUND) {
                r.error = why;
                return r;
            }
            const auto changed = [&r](const Version& v) {
                // Someone stored another version: it must be merged first.
                r.date = v.date;
                r.error = store::translate(7317);
                return r;
            };
            // A busy server or machine may let one request fail: the last
            // bytes are asked for twice before they count as not to be had.
            const auto tailAt = [&](const QByteArray& name) {
                return [&, name](qint64 size) {
                    QByteArray tail = fetchTail(target, name, size, s, cancel);
                    if (tail.isEmpty() && !cancel) tail = fetchTail(target, name, size, s, cancel);
                    return tail;
                };
            };
            if (stored.exists && !known->isVersion(file, stored, expectedDate, tailAt(target.fileName)))
                return changed(stored);

            // The new version goes to a file of this upload's own beside the
            // stored one. Once complete, whatever stands under the name then
            // is moved aside (a rename, which only one member's upload can
            // make) and the new one takes its name; the version moved aside
            // is then looked at: another member's store that came after the
            // check above is found there, never replaced unseen, also where
            // the name was empty at the check and the server's rename would
            // replace a file.
            const QByteArray stem = uploadNameStem(target, transfer);
            const QByteArray temporary = stem + ".upload";
            const QByteArray replaced = stem + ".replaced";
            Request put(target, s, cancel);
            put.setUrl(target.url + temporary);
            Upload feedState{&data};
            put.set(CURLOPT_UPLOAD, 1L);
            put.set(CURLOPT_READFUNCTION, feed);
            put.set(CURLOPT_READDATA, &feedState);
            put.set(CURLOPT_INFILESIZE_LARGE, curl_off_t(data.size()));
            QList<QByteArray> swap;
            // Nothing there at the check: the move aside may find nothing.
            const QByteArray mayFail = stored.exists ? "" : "*";
            swap << mayFail + "RNFR " + plain(target.fileName) << mayFail + "RNTO " + plain(replaced);
            swap << "RNFR " + plain(temporary) << "RNTO " + plain(target.fileName);
            put.afterwards(swap);
            const CURLcode sent = put.perform();
            if (sent != CURLE_OK && cancel) {
                // Stopped: what was moved aside goes back, nothing is judged.
                r.error = uploadProblem(put, sent);
                tidyAfterUpload(target, s, cancel, temporary, replaced);
                return r;
            }
            if (sent == CURLE_OK) r.protocol = put.protocol();
            // Where the renames got to decides, whether the request worked
            // or failed after them (a server that stopped answering, a
            // rename refused): the version moved aside is judged as on
            // success, and the name is taken from a version only when it is
            // this upload's own.
            const QByteArray sentTail = tailOf(data);
            // A look that got no answer (a busy server or machine lets one
            // request time out) is tried again; one that still says nothing
            // is never taken for "not there": a version moved aside that
            // went unseen would stay there, and a name taken for empty gets
            // a version put back over this one.
            const auto look = [&](const QByteArray& name, Version* v) {
                CURLcode code = CURLE_OK;
                for (int tries = 0; tries < 3; ++tries) {
                    code = probe(target, name, s, cancel, v);
                    if (code == CURLE_OK || code == CURLE_REMOTE_FILE_NOT_FOUND || cancel) break;
                }
                return code;
            };
            const auto answered = [](CURLcode code) { return code == CURLE_OK || code == CURLE_REMOTE_FILE_NOT_FOUND; };
            Version aside, now;
            CURLcode looked = look(target.fileName, &now);
            // The renames done and the name empty: another member's upload
            // is between its renames (it moved this version aside). What it
            // puts there is waited for, as a load waits, before anything
            // is judged or put back under the name.
            for (int n = 1; n < 6 && sent == CURLE_OK && looked == CURLE_REMOTE_FILE_NOT_FOUND && !cancel; ++n) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100 * n));
                looked = look(target.fileName, &now);
            }
            const CURLcode lookedAside = answered(looked) ? look(replaced, &aside) : looked;
            if (!answered(looked) || !answered(lookedAside)) {
                // Not answering: nothing can be looked at or put back now.
                // The next upload (which judges what this one moved aside),
                // or any member's load, finds what is left.
                r.error = sent == CURLE_OK ? store::translate(8581) : uploadProblem(put, sent);
                return r;
            }
            const bool movedAside = lookedAside == CURLE_OK;
            // Only a version whose last bytes are those sent is this upload's
            // own: one that cannot be told apart is looked at as another's
            // (merged, which costs a round and loses nothing).
            const auto isOwn = [&] {
                if (!now.exists || (now.size >= 0 && now.size != data.size())) return false;
                const QByteArray tail = tailAt(target.fileName)(data.size());
                return (tail.isEmpty() && data.size() == 0) || tail == sentTail;
            };
            bool own = isOwn();
            if (movedAside &&
                (!stored.exists || !known->isVersion(file, aside, expectedDate, tailAt(replaced), false, true))) {
                // Another member stored between the check and the rename:
                // their version goes back under the name (from which only
                // this upload's own is taken away), and is merged.
                if (own || !now.exists) {
                    QList<QByteArray> back;
                    if (own) back << "RNFR " + plain(target.fileName) << "RNTO " + plain(temporary);
                    back << "RNFR " + plain(replaced) << "RNTO " + plain(target.fileName);
                    if (!command(target, s, cancel, back)) tidyAfterUpload(target, s, cancel, temporary, replaced);
                }
                command(target, s, cancel, {"*DELE " + plain(temporary)});
                return changed(aside);
            }
            if (movedAside) {
                // The version expected: it goes once another stands under
                // the name, else back.
                if (now.exists) command(target, s, cancel, {"*DELE " + plain(replaced)});
                else command(target, s, cancel, {"RNFR " + plain(replaced), "RNTO " + plain(target.fileName)});
            }
            // Another member's upload whose renames came right after this
            // one's moved this version aside: that upload finds it there,
            // puts it back under the name and merges it. Taking that
            // member's version for a newer one here as well would have both
            // give way and upload again, round after round; so while this
            // version waits beside the name, the name is watched until it
            // holds this version again (stored) or the version aside is gone
            // (merged by that member, or taken elsewhere: judged as before).
            if (!own && sent == CURLE_OK && now.exists && !cancel) {
                QByteArray mine;
                for (const QByteArray& name : leftovers(target, s, cancel, QByteArray(), ".replaced")) {
                    Version v;
                    if (name.startsWith(stem) || probe(target, name, s, cancel, &v) != CURLE_OK ||
                        v.size != data.size())
                        continue;
                    if (tailAt(name)(v.size) == sentTail) {
                        mine = name;
                        break;
                    }
                }
                const auto until =
                    std::chrono::steady_clock::now() + std::chrono::milliseconds(std::min(s.timeoutMs, 10000));
                while (!mine.isEmpty() && !own && !cancel && std::chrono::steady_clock::now() < until) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                    Version still;
                    const CURLcode lookedMine = probe(target, mine, s, cancel, &still);
                    if (look(target.fileName, &now) == CURLE_OK) own = isOwn();
                    if (lookedMine == CURLE_REMOTE_FILE_NOT_FOUND) break;
                }
            }
            if (!own) {
                command(target, s, cancel, {"*DELE " + plain(temporary)});
                // Stored only when the file now is the version sent; else
                // another member's came after it (and that upload found this
                // one aside and put it back, or merges it), or replaced it
                // by a rename of its own.
                probeStored(target, s, cancel, &now);
                if (now.exists && now.date > 0 &&
                    (sent == CURLE_OK || !known->isVersion(file, now, expectedDate, tailAt(target.fileName))))
                    return changed(now);
                // Refused while the name stood empty: another member's
                // upload was between its renames.
                const bool beingReplaced = (sent == CURLE_QUOTE_ERROR || sent == CURLE_REMOTE_FILE_NOT_FOUND) &&
                                           stored.exists && !now.exists && !cancel;
                r.error = sent == CURLE_OK ? store::translate(8581)
                          : beingReplaced  ? store::translate(8883)
                                           : uploadProblem(put, sent);
                return r;
            }
            // What earlier uploads of this transfer, or of a program on this
            // machine that was killed during its upload, left beside the
            // file (dated before this upload's version; a running program's
            // are its own business): their temporaries go; a version one
            // moved aside and could not judge (the server stopped answering)
            // goes when it is the version this upload was made over. Else,
            // left by this transfer, it is another member's, which goes back
            // under the name to be merged; left by a killed program, it may
            // be any older version, and stays where it is.
            const QByteArray ownPrefix = "." + target.fileName + "." + uploadOwner(transfer);
            const auto isLeftover = [&](const QByteArray& name, Version* left) {
                if (name.startsWith(stem)) return false;
                const bool ownTransfer = name.startsWith(ownPrefix);
                if (!ownTransfer && !leftByEndedProcess(target, name)) return false;
                return probe(target, name, s, cancel, left) == CURLE_OK &&
                       (ownTransfer || (left->date > 0 && now.date > 0 && left->date < now.date));
            };
            QList<QByteArray> tidy;
            for (const QByteArray& name : leftovers(target, s, cancel, uploadHost(), ".upload")) {
                Version left;
                if (isLeftover(name, &left)) tidy << "*DELE " + plain(name);
            }
            for (const QByteArray& name : leftovers(target, s, cancel, uploadHost(), ".replaced")) {
                Version left;
                if (!isLeftover(name, &left)) continue;
                if (known->isVersion(file, left, expectedDate, tailAt(name), true)) {
                    tidy << "*DELE " + plain(name);
                    continue;
                }
                if (!name.startsWith(ownPrefix)) continue;
                tidy << "RNFR " + plain(target.fileName) << "RNTO " + plain(temporary) << "RNFR " + plain(name)
                     << "RNTO " + plain(target.fileName) << "*DELE " + plain(temporary);
                command(target, s, cancel, tidy);
                return changed(left);
            }
            if (!tidy.isEmpty()) command(target, s, cancel, tidy);
            r.date = now.date;
            known->note(file, now, sentTail);
            r.ok = true;
            return r;
        },
        std::move(done));
}
