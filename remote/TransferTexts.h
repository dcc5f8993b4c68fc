#pragma once
// What the user reads when a phrase file's transfer fails: the cause in the
// user's words and what to do about it, from the language file. The texts
// never name the location; the file that shows them names it once.
#include <QString>
#include <functional>

class QNetworkReply;

namespace remote {

// The largest phrase file a download takes, the same as for a file on disk.
qint64 MaxDownloadSize();
// The file at the location is larger than MaxDownloadSize().
QString TooLargeText();
// The server sent a web page in place of the file.
QString WebPageText();
// A short answer (a service's, Dropbox's metadata) grew past
// kMaxShortAnswer and was not read.
QString ShortAnswerTooLargeText();
// There is no file at the location.
QString NoSuchFileText();
// The server has no room to store the file (FTP 452 or 552).
QString StorageFullText();
// The server sent the request on to an address that is not https.
QString InsecureRedirectText(const QString& target);
// Why a finished Qt Network request failed: redirect loops, time-outs,
// unknown servers, broken connections, certificates and HTTP statuses, each
// in the user's words. Empty when it worked.
QString NetworkProblemText(QNetworkReply* reply);
// Why an FTP request failed, from curl's result code (CURLcode).
QString FtpProblemText(int curlCode);

} // namespace remote
