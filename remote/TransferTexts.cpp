/*
 * Turns failed transfers into the user's texts: each text is fetched by its number from the
 * language file through store::translate, so the wording lives there. NetworkProblemText judges a
 * finished Qt reply in a fixed order: success first, then a redirect to an address of another
 * kind, a failed decompression, Qt's error kinds, and last the HTTP status. FtpProblemText maps
 * curl's result codes the same way. Where a library's own message is shown, withoutAddress first
 * strips the location from it.
 */
#include "remote/TransferTexts.h"

#include "remote/CurlLibrary.h"
#include "remote/NetworkSetup.h"

#include "store/ZipContainer.h"
#include "store/StoreInterfaces.h"

#include <QNetworkReply>
#include <QPointer>
#include <memory>

namespace remote {

namespace {

QString text(int number, const QStringList& args = {})
{
    return store::translate(number, args);
}

// A library's own message without any address in it.
QString withoutAddress(QString message, const QUrl& url)
{
    // The address is removed in three spellings, since a message may quote it encoded, decoded, or
    // without user info and query; empty forms are skipped.
    for (const QString& form : {url.toString(QUrl::FullyEncoded), url.toString(),
                                url.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery).toString()})
        if (!form.isEmpty()) message.replace(form, QString());
    return message.trimmed();
}

} // namespace

qint64 MaxDownloadSize()
{
    return fileformat::kMaxFileSize;
}

QString TooLargeText()
{
    // The limit in whole megabytes by shift: 52,428,800 bytes gives "50", and any remainder below
    // a megabyte is dropped.
    const QString mb = QString::number(MaxDownloadSize() >> 20);
    return text(7301, {mb, mb});
}

QString WebPageText()
{
    return text(7304);
}

QString ShortAnswerTooLargeText()
{
    // The bound in kilobytes: kMaxShortAnswer, 1 << 20, gives "1024".
    return text(8610, {QString::number(kMaxShortAnswer >> 10)});
}

QString NoSuchFileText()
{
    return text(7307);
}

QString StorageFullText()
{
    return text(8580);
}

QString InsecureRedirectText(const QString& target)
{
    return text(7303, {target});
}

QString NetworkProblemText(QNetworkReply* reply)
{
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QNetworkReply::NetworkError e = reply->error();
    // No error with no status (not HTTP) or a 2xx or 3xx status counts as success and gives no
    // text.
    if (e == QNetworkReply::NoError && (status == 0 || (status >= 200 && status < 400))) return {};
    // Qt speaks no other kind of address: a redirect to one ends here, not
    // in the check of redirects.
    if (e == QNetworkReply::ProtocolUnknownError && status >= 300 && status < 400 && reply->hasRawHeader("Location")) {
        // Location may be relative, so it is resolved against the reply's URL; user info and query
        // are removed before it is shown.
        const QUrl target = reply->url().resolved(QUrl::fromEncoded(reply->rawHeader("Location")));
        return text(8611, {target.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery).toString()});
    }
    // A compressed answer that unpacks to far more than it is (or does not
    // unpack): trying again would bring the same.
    if (reply->errorString().startsWith(QLatin1String("Decompression failed"))) return text(8612);
    switch (e) {
    case QNetworkReply::TooManyRedirectsError: return text(7302);
    case QNetworkReply::InsecureRedirectError:
        return InsecureRedirectText(reply->url().adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery).toString());
    // A cancelled request gets the same text as a time-out.
    case QNetworkReply::OperationCanceledError:
    case QNetworkReply::TimeoutError: return text(7305);
    // Causes of an unreachable server or proxy share one text, with Qt's message, minus the
    // address, as its argument.
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
        return text(7308, {withoutAddress(reply->errorString(), reply->request().url())});
    case QNetworkReply::SslHandshakeFailedError:
        return text(7309, {withoutAddress(reply->errorString(), reply->request().url())});
    case QNetworkReply::RemoteHostClosedError: return text(7310);
    default: break;
    }
    // The status is looked at only when no Qt error kind above matched: 404 and 410 both mean no
    // file; any other status of 400 or more shows its code and reason phrase, cut to 100
    // characters.
    if (status == 404 || status == 410) return NoSuchFileText();
    if (status >= 400) {
        const QString reason =
            QString::fromUtf8(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray()).left(100);
        return text(7306, {QString::number(status), reason});
    }
    // Whatever is left gets the general text with Qt's message, minus the address.
    return text(7314, {withoutAddress(reply->errorString(), reply->request().url())});
}

QString FtpProblemText(int curlCode)
{
    // Curl's codes are grouped by what the user can do: log-in, time-out, TLS, missing file,
    // refused writing, full storage, unreachable server, certificate, and a broken connection or
    // odd reply.
    switch (static_cast<CURLcode>(curlCode)) {
    case CURLE_LOGIN_DENIED: return text(7311);
    case CURLE_OPERATION_TIMEDOUT: return text(7305);
    case CURLE_USE_SSL_FAILED: return text(7313);
    case CURLE_REMOTE_FILE_NOT_FOUND: return NoSuchFileText();
    case CURLE_UPLOAD_FAILED:
    case CURLE_REMOTE_ACCESS_DENIED:
    case CURLE_QUOTE_ERROR: return text(7312);
    case CURLE_REMOTE_DISK_FULL: return StorageFullText();
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
        // CurlErrorText gives curl's own description of the code as the text's argument.
        return text(7308, {CurlErrorText(curlCode)});
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
        return text(7309, {CurlErrorText(curlCode)});
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_FTP_PORT_FAILED:
    case CURLE_FTP_ACCEPT_FAILED:
    case CURLE_FTP_ACCEPT_TIMEOUT:
    case CURLE_FTP_CANT_GET_HOST:
    case CURLE_FTP_WEIRD_PASV_REPLY:
    case CURLE_FTP_WEIRD_227_FORMAT:
    case CURLE_WEIRD_SERVER_REPLY: return text(7310);
    case CURLE_WRITE_ERROR: return TooLargeText(); // the only way the writer stops a download
    default: return text(7314, {CurlErrorText(curlCode)});
    }
}

} // namespace remote
