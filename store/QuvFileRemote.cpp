// Phrase files at a web address: background download, cache copy as the
// fallback, read-only for editing.
#include "store/QuvFile.h"
#include "store/QuvFileStorage.h"
#include "store/QuvFileStorageHelpers.h"
#include "store/QuvMainFile.h"
#include "store/RemoteTransfer.h"
#include "store/StoreContext.h"
#include "foundation/QuvExceptions.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>
#include <QUrl>

using namespace quvfilestorage;

namespace {
QDateTime dayNumberToUtc(double d)
{
    return QDateTime::fromMSecsSinceEpoch(qint64((d - 25569.0) * 86400000.0 + 0.5), Qt::UTC);
}
} // namespace

QString TCustomQuvFile::LocationForLog(TQuvFileType AType, const QString& ALocation)
{
    if (AType != 2 && AType != 3) return ALocation;
    const QUrl url(ALocation, QUrl::TolerantMode);
    if (!url.isValid() || url.scheme().isEmpty() || url.userInfo().isEmpty()) return ALocation;
    return url.adjusted(QUrl::RemoveUserInfo).toString();
}

void TCustomQuvFile::CancelTransfer()
{
    if (!fTransferCancel) return;
    auto cancel = std::move(fTransferCancel);
    fTransferCancel = nullptr;
    cancel();
}

void TCustomQuvFile::LoadFromURL()
{
    CancelTransfer();
    fLastLoadError.clear();
    // A web server takes no uploads: edits could never reach it.
    SetReadOnly(true);
    // The cache copy stands in at once, and stays when the server cannot answer.
    LoadCache();
    store::IRemoteTransfer* transfer = store::services().transfer;
    if (!transfer || !transfer->handles(fFileType) || fURLLocation.isEmpty()) return;
    LogMessage(QStringLiteral("Loading URL file: %1").arg(LocationForLog(fFileType, fURLLocation)));
    std::weak_ptr<char> alive = fAlive;
    auto progress = [this, alive](qint64 received, qint64 total) {
        if (!alive.expired() && FileStorageUI().TransferProgress) FileStorageUI().TransferProgress(this, received, total);
    };
    // A transfer may answer at once (a malformed address): then there is
    // nothing to cancel.
    auto answered = std::make_shared<bool>(false);
    auto cancel = transfer->download(
        // Always the whole file (no known date): the cache copy's date is that
        // of its last write, which says nothing about the server's version.
        fFileType, fURLLocation, 0,
        [this, alive, answered](const store::TransferResult& r) {
            *answered = true;
            if (alive.expired()) return;
            fTransferCancel = nullptr;
            TakeDownload(r, 0);
        },
        progress);
    if (!*answered) fTransferCancel = std::move(cancel);
}

void TCustomQuvFile::TakeDownload(const store::TransferResult& r, double)
{
    const QString where = LocationForLog(fFileType, GetLocation());
    TQuvMainFile* main = ParentMainFile();
    QString failure = r.error;
    if (r.ok && r.data.isEmpty()) failure = QStringLiteral("the server sent no phrase file");
    if (r.ok && failure.isEmpty()) {
        try {
            ReadContainerStream(r.data, true);
            lastFileDate = r.date > 0 ? r.date : store::nowUtc();
            lastSyncDate = store::nowUtc();
            fAskForPassword = fAskIfOnStart = AksForPwdIfNotSame = false;
            SetBlockWrite(0);
            SetCacheLoaded(false);
            SetReadOnly(fFileType == 2);
            ApplyDefaultDescription(this);
            // The downloaded bytes are the cache copy, dated as the server's.
            SaveCache(&r.data);
            const QString cache = GetCacheFileName();
            if (r.date > 0 && !cache.isEmpty()) {
                QFile f(cache);
                if (f.open(QIODevice::ReadWrite)) f.setFileTime(dayNumberToUtc(r.date), QFileDevice::FileModificationTime);
            }
        } catch (const std::exception& e) {
            failure = loadFailureCause(e);
        }
    }
    if (!failure.isEmpty()) {
        // What was loaded before (the cache copy, if any) stays as it is.
        NoteLoadFailure(where, failure);
    }
    if (main && main->OnDataUpdated) main->OnDataUpdated(this);
}
