#pragma once
// How the store reaches a phrase file that lives at a web address, on an FTP
// server or in Dropbox. The remote library implements it; tests replace it.
// Transfers run in the background; their result comes back on the main thread
// through the callback, never after the returned cancel function has run.
#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>

class QTemporaryFile;

namespace store {

struct TransferResult {
    bool ok = false;
    // The server answered that the copy asked about has not changed (HTTP 304).
    bool notModified = false;
    // The location does not exist on the server.
    bool notFound = false;
    // The server lists the file as one this account may not write.
    bool readOnly = false;
    // What was downloaded: in `body`, a private temporary file the answer
    // was written to as it came (removed with the last copy of the result),
    // or in `data` when it was small enough to be held (or a test made it).
    QByteArray data;
    std::shared_ptr<QTemporaryFile> body;
    // The stored date (days since 1899-12-30, UTC); 0 when the server gives none.
    double date = 0;
    // Why it failed, naming the location without credentials.
    QString error;
    // The protocol the server was reached with ("FTP", "FTPS", "HTTPS", ...);
    // empty when no connection was made.
    QString protocol;

    // The downloaded bytes, read from `body` when there is one. Reads a
    // file: not for the main thread when the download may be large.
    QByteArray bytes(QString* error = nullptr) const;
    bool hasBytes() const;
};

class IRemoteTransfer {
public:
    virtual ~IRemoteTransfer() = default;
    using Done = std::function<void(const TransferResult&)>;
    using Progress = std::function<void(qint64 received, qint64 total)>;
    using Cancel = std::function<void()>;
    // Whether this transfer serves the location type (2 URL, 3 FTP, 5 Dropbox).
    virtual bool handles(int locationType) const = 0;
    // Downloads the location. knownDate above 0: the copy at hand has that
    // date, and an unchanged stored version may be answered with notModified.
    virtual Cancel download(int locationType, const QString& location, double knownDate, Done done,
                            Progress progress = {}) = 0;
    // Uploads data when the stored version still has expectedDate (0: the
    // location must not exist yet); answers the new stored date.
    virtual Cancel upload(int locationType, const QString& location, const QByteArray& data,
                          double expectedDate, Done done) = 0;
    // Tells every transfer still running to stop, all at once and without
    // waiting for any (the program ends): none of them answers, and each
    // one's cancel function then waits only for what is stopping already.
    virtual void abortAll() {}
};

} // namespace store
