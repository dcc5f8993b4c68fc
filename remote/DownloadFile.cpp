/*
 * Streams a network reply's successful answer into a temporary file, created lazily in the store's
 * temporary folder, and refuses the answer once it would pass MaxDownloadSize(). StreamDownload
 * hooks the reply's header and data signals, DrainDownload copies whatever is buffered, and finish
 * hands the flushed file over to the main thread.
 */
#include "remote/DownloadFile.h"
#include "remote/TransferTexts.h"
#include "store/NodeUtils.h"

#include <QCoreApplication>
#include <QDir>
#include <QNetworkReply>
#include <QPointer>
#include <QTemporaryFile>

namespace remote {

DownloadFile::DownloadFile() = default;
DownloadFile::~DownloadFile() = default;

bool DownloadFile::open()
{
    if (file_) return true;
    QString folder = CurrentStoreSettings().TempFolder;
    // An unset or vanished folder falls back to the system's temporary path.
    if (folder.isEmpty() || !QDir(folder).exists()) folder = QDir::tempPath();
    auto f = std::make_shared<QTemporaryFile>(folder + QStringLiteral("/download-XXXXXX"));
    // QTemporaryFile creates the file for its owner only.
    if (!f->open()) {
        error_ = QStringLiteral("The download could not be written to %1: %2").arg(folder, f->errorString());
        return false;
    }
    file_ = std::move(f);
    return true;
}

bool DownloadFile::append(const char* data, qint64 size)
{
    // Once refused for size or for a write error, every later call refuses too, without writing.
    if (tooLarge_ || !error_.isEmpty()) return false;
    // Checked before writing, so the file never passes the limit: with a limit of 100 and 90 bytes
    // stored, a 20-byte chunk is refused and none of it is written.
    if (size_ + size > MaxDownloadSize()) {
        tooLarge_ = true;
        return false;
    }
    if (!open()) return false;
    if (size > 0 && file_->write(data, size) != size) {
        error_ = QStringLiteral("The download could not be written: %1").arg(file_->errorString());
        return false;
    }
    size_ += size;
    return true;
}

std::shared_ptr<QTemporaryFile> DownloadFile::finish()
{
    // An answer with no bytes still gets an empty file here.
    if (!open()) return nullptr;
    if (!file_->flush()) {
        error_ = QStringLiteral("The download could not be written: %1").arg(file_->errorString());
        return nullptr;
    }
    // Made on a transfer's worker thread, used and deleted on the main one.
    if (QCoreApplication* app = QCoreApplication::instance(); app && file_->thread() != app->thread())
        file_->moveToThread(app->thread());
    // file_ is left empty and the caller owns the file.
    return std::move(file_);
}

bool DrainDownload(QNetworkReply* reply, DownloadFile& into)
{
    // Only a successful answer is kept; error pages stay with the reply
    // for the code that reports them.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Statuses of 300 and above are left unread and count as success; a reply without a status (0)
    // is drained.
    if (status >= 300) return true;
    char chunk[64 * 1024];
    while (reply->bytesAvailable() > 0) {
        const qint64 n = reply->read(chunk, sizeof chunk);
        if (n <= 0) break;
        if (!into.append(chunk, n)) return false;
    }
    return true;
}

void StreamDownload(QNetworkReply* reply, const std::shared_ptr<DownloadFile>& into,
                    const std::function<void(const QString& why)>& refused)
{
    // done is shared by both handlers, so refused runs at most once; guarded skips a reply that
    // has already been deleted.
    auto done = std::make_shared<bool>(false);
    QPointer<QNetworkReply> guarded(reply);
    const auto refuse = [guarded, done, refused](const QString& why) {
        if (*done || !guarded) return;
        *done = true;
        if (refused) refused(why);
        guarded->abort();
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, refuse] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        // A stated length over the limit refuses the download before any of its bytes are read.
        if (length.isValid() && length.toLongLong() > MaxDownloadSize()) refuse(TooLargeText());
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, into, refuse] {
        if (!DrainDownload(reply, *into)) refuse(into->tooLarge() ? TooLargeText() : into->error());
    });
}

} // namespace remote
