#pragma once
// A download's answer written to a private temporary file as it arrives, so a
// large answer never sits in memory. The file lives in the program's own
// temporary folder (owner-only), up to the size of a phrase file on disk.
#include <QString>
#include <functional>
#include <memory>

class QNetworkReply;
class QTemporaryFile;

namespace remote {

class DownloadFile {
public:
    DownloadFile();
    ~DownloadFile();
    DownloadFile(const DownloadFile&) = delete;
    DownloadFile& operator=(const DownloadFile&) = delete;

    // Adds the next bytes. False when they would take the answer past
    // MaxDownloadSize() (tooLarge()) or cannot be written (error()).
    bool append(const char* data, qint64 size);
    bool tooLarge() const { return tooLarge_; }
    QString error() const { return error_; }
    qint64 size() const { return size_; }
    // The complete answer, flushed, for TransferResult::body; null when the
    // file could not be written.
    std::shared_ptr<QTemporaryFile> finish();

private:
    bool open();
    std::shared_ptr<QTemporaryFile> file_;
    qint64 size_ = 0;
    bool tooLarge_ = false;
    QString error_;
};

// Moves a reply's answer into `into` as it arrives, and ends the download as
// soon as it is known to be larger than MaxDownloadSize() (from its stated
// length or from the bytes that came) or cannot be written: `refused` is
// called once with the reason, before the reply is aborted.
void StreamDownload(QNetworkReply* reply, const std::shared_ptr<DownloadFile>& into,
                    const std::function<void(const QString& why)>& refused);
// Moves what the reply holds now into `into` (a successful answer only);
// false when `into` refused it. The finished handler calls it for the rest.
bool DrainDownload(QNetworkReply* reply, DownloadFile& into);

} // namespace remote
