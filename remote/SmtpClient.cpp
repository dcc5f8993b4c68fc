/*
 * Sends one mail through libcurl's SMTP support. SmtpSend checks the account's security setting
 * and the recipients, builds the URL and the angle-bracketed envelope addresses, runs curl
 * blocking, and turns the result code into a message. readMessage feeds the message to curl piece
 * by piece from the offset in SmtpUpload, and progress lets another thread stop the transfer
 * through the cancel flag. Curl is reached through the CurlApi table that Curl returns.
 */
#include "remote/SmtpClient.h"

#include "remote/CurlLibrary.h"

#include <cstring>

namespace {

// The upload's position in the message; data points at the caller's bytes, which must stay alive
// until easy_perform returns.
struct SmtpUpload {
    const QByteArray* data;
    qsizetype offset = 0;
};

// Curl's read callback copies at most size*count bytes from the offset on; returning 0 ends the
// upload. With a 10,000-byte message and a 4,096-byte buffer it returns 4096, 4096, 1808, then 0.
size_t readMessage(char* buffer, size_t size, size_t count, void* user)
{
    auto* up = static_cast<SmtpUpload*>(user);
    const qsizetype left = up->data->size() - up->offset;
    const qsizetype n = qMin<qsizetype>(left, qsizetype(size * count));
    std::memcpy(buffer, up->data->constData() + up->offset, size_t(n));
    up->offset += n;
    return size_t(n);
}

// A nonzero return makes curl stop with CURLE_ABORTED_BY_CALLBACK, which SmtpSend reports as
// cancelled; a null cancel never stops the transfer.
int progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    const auto* cancel = static_cast<const std::atomic<bool>*>(user);
    return cancel && cancel->load() ? 1 : 0;
}

// From "Name <a@b>" it takes the text after the last "<" up to the next ">", giving "<a@b>"; a
// bare "a@b" is wrapped the same way.
QByteArray angle(const QString& address)
{
    QString a = address.trimmed();
    const int open = a.lastIndexOf(QLatin1Char('<'));
    if (open >= 0)
        a = a.mid(open + 1).section(QLatin1Char('>'), 0, 0);
    return "<" + a.toUtf8() + ">";
}

} // namespace

SmtpResult SmtpSend(const SmtpAccount& account, const QString& password, const QString& from,
                     const QStringList& recipients, const QByteArray& message, int timeoutMs,
                     const std::atomic<bool>* cancel)
{
    SmtpResult result;
    const QString security = account.security.toLower();
    // Compared lowercased, so "STARTTLS" is accepted too; any other value fails before curl is
    // loaded.
    if (security != QLatin1String("starttls") && security != QLatin1String("tls") && security != QLatin1String("none")) {
        result.error = QStringLiteral("The mail account \"%1\" has an unknown security setting \"%2\".").arg(account.name, account.security);
        return result;
    }
    if (security == QLatin1String("none") && !account.user.isEmpty()) {
        result.error = QStringLiteral("The mail account \"%1\" logs in without TLS; a password is never sent unencrypted.").arg(account.name);
        return result;
    }
    if (recipients.isEmpty()) {
        result.error = QStringLiteral("The mail has no recipient.");
        return result;
    }
    QString unavailable;
    // Null with a reason when the library cannot be used; the mail then fails without a
    // connection.
    const CurlApi* api = Curl(&unavailable);
    if (!api) {
        result.error = QStringLiteral("Sending the mail failed: %1").arg(unavailable);
        return result;
    }
    const CurlApi& c = *api;
    CURL* curl = c.easy_init();
    if (!curl) {
        result.error = QStringLiteral("The mail connection could not be prepared.");
        return result;
    }
    const QByteArray url = (security == QLatin1String("tls") ? "smtps://" : "smtp://") + account.host.toUtf8() + ":"
                         + QByteArray::number(account.port);
    const QByteArray fromBytes = angle(from);
    const QByteArray userBytes = account.user.toUtf8();
    QByteArray passwordBytes = password.toUtf8();
    const QByteArray caBytes = account.caFile.toLocal8Bit();
    curl_slist* rcpts = nullptr;
    for (const QString& r : recipients)
        rcpts = c.slist_append(rcpts, angle(r).constData());
    SmtpUpload upload{&message};
    char errorBuffer[CURL_ERROR_SIZE] = {};

    c.easy_setopt(curl, CURLOPT_URL, url.constData());
    // CURLUSESSL_ALL makes the transfer fail rather than go on in clear when the server refuses
    // STARTTLS.
    c.easy_setopt(curl, CURLOPT_USE_SSL, long(security == QLatin1String("none") ? CURLUSESSL_NONE : CURLUSESSL_ALL));
    c.easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    c.easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caBytes.isEmpty())
        c.easy_setopt(curl, CURLOPT_CAINFO, caBytes.constData());
    if (!userBytes.isEmpty()) {
        c.easy_setopt(curl, CURLOPT_USERNAME, userBytes.constData());
        c.easy_setopt(curl, CURLOPT_PASSWORD, passwordBytes.constData());
    }
    c.easy_setopt(curl, CURLOPT_MAIL_FROM, fromBytes.constData());
    c.easy_setopt(curl, CURLOPT_MAIL_RCPT, rcpts);
    // An upload with its size given, fed by readMessage from the offset in upload.
    c.easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    c.easy_setopt(curl, CURLOPT_READFUNCTION, readMessage);
    c.easy_setopt(curl, CURLOPT_READDATA, &upload);
    c.easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, curl_off_t(message.size()));
    // Keeps curl from using signals for its time-outs, which a worker thread needs.
    c.easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // Progress calls are off by default; without 0 here the cancel check never runs.
    c.easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    c.easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, progress);
    c.easy_setopt(curl, CURLOPT_XFERINFODATA, cancel);
    c.easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
    if (timeoutMs > 0) {
        c.easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(timeoutMs));
        c.easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(timeoutMs));
    }
    const CURLcode code = c.easy_perform(curl);
    // The server's last reply code is read before cleanup frees the handle; 0 when none came.
    long reply = 0;
    c.easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply);
    c.slist_free_all(rcpts);
    c.easy_cleanup(curl);
    // The password copy is overwritten once curl no longer uses it.
    passwordBytes.fill('\0');

    if (code == CURLE_OK) {
        result.ok = true;
        return result;
    }
    if (code == CURLE_ABORTED_BY_CALLBACK) {
        result.error = QStringLiteral("Sending the mail was cancelled.");
        return result;
    }
    // Curl's own detailed message is preferred; the generic text of the code is the fallback.
    QString detail = QString::fromUtf8(errorBuffer);
    if (detail.isEmpty())
        detail = QString::fromUtf8(c.easy_strerror(code));
    result.error = QStringLiteral("Sending the mail through %1:%2 failed: %3").arg(account.host).arg(account.port).arg(detail);
    if (reply > 0)
        result.error += QStringLiteral(" (server reply %1)").arg(reply);
    return result;
}
