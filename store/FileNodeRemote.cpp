// Phrase files at a web address, on an FTP server or in Dropbox: background
// download, cache copy as the fallback; URL files read-only for editing, FTP
// and Dropbox files uploaded after a merge with the stored version, which is
// kept as a backup copy first; the background check of the stored version.
#include "store/FileNode.h"
#include "foundation/DelphiFormat.h"
#include "store/ZipContainer.h"
#include "store/FileStorage.h"
#include "store/FileStorageHelpers.h"
#include "store/PhraseRoot.h"
#include "store/RemoteTransfer.h"
#include "store/StoreContext.h"
#include "foundation/Errors.h"
#include "foundation/StringParsing.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QThread>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QTimer>
#include <QTimeZone>
#include <QUrl>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <thread>
#include <utility>

using namespace filestorage;

bool store::TransferResult::hasBytes() const
{
    return body || !data.isEmpty();
}

QByteArray store::TransferResult::bytes(QString* error) const
{
    if (!body) return data;
    QByteArray out;
    QString why;
    if (!ReadWholeFile(body->fileName(), out, &why) && error) *error = why;
    return out;
}

namespace {
bool sameRemoteDate(double a, double b) { return qAbs(a - b) < 0.5 / 86400.0; }

// Runs a transfer call whose answer may come at once (a malformed location);
// keeps its cancel function in `slot` only while it runs.
template <typename Start>
void startTransfer(std::function<void()>& slot, Start start)
{
    auto answered = std::make_shared<bool>(false);
    auto cancel = start(answered);
    if (!*answered) slot = std::move(cancel);
}

// The cache copy carries the stored version's date, so a later start knows
// which stored version it holds.
void dateCacheCopy(const QString& cache, double date)
{
    if (date <= 0 || cache.isEmpty()) return;
    QFile f(cache);
    if (f.open(QIODevice::ReadWrite)) f.setFileTime(DayNumberToUtc(date), QFileDevice::FileModificationTime);
}
} // namespace

QString FileNode::LocationForLog(FileLocationKind AType, const QString& ALocation)
{
    if (AType != 2 && AType != 3) return ALocation;
    if (AType == 3) return ftpLocationWithoutCredentials(ALocation);
    return WebLocationWithoutCredentials(ALocation);
}

bool FileNode::IsValidURLLocation(const QString& Text)
{
    const QString t = Text.trimmed().toLower();
    return (t.startsWith(QLatin1String("http://")) || t.startsWith(QLatin1String("https://")) ||
            t.startsWith(QLatin1String("www."))) &&
           t.endsWith(QLatin1String(".wqx"));
}

bool FileNode::IsValidFTPLocation(const QString& Text)
{
    // Read as an FTP location: an "ftps://" one (TLS required) the same way.
    QString spec = Text.trimmed();
    const qsizetype scheme = spec.indexOf(QLatin1String("ftps://"), 0, Qt::CaseInsensitive);
    if (scheme >= 0) spec.replace(scheme, 7, QStringLiteral("ftp://"));
    try {
        return FtpSpecToUrl(spec).toLower().indexOf(QLatin1String(".wqx")) > 0;
    } catch (const std::exception&) {
        return false;
    }
}

void FileNode::CancelTransfer()
{
    for (std::function<void()>* slot : {&fTransferCancel, &fCheckCancel}) {
        if (!*slot) continue;
        auto cancel = std::move(*slot);
        *slot = nullptr;
        cancel();
    }
    if (fUploadCancel) {
        auto cancel = std::move(fUploadCancel);
        fUploadCancel = nullptr;
        cancel();
        UploadFailed(QStringLiteral("the upload was stopped"));
    }
}

bool FileNode::IsUploadable() const
{
    store::IRemoteTransfer* transfer = store::services().transfer;
    return (fFileType == 3 || fFileType == 5) && transfer && transfer->handles(fFileType) && !GetLocation().isEmpty();
}

void FileNode::LoadFromURL()
{
    LoadRemote();
}

void FileNode::LoadFromFTP()
{
    LoadRemote();
}

void FileNode::LoadFromDropBox()
{
    LoadRemote();
}

void FileNode::LoadRemote()
{
    if (fTransferCancel) {
        auto cancel = std::move(fTransferCancel);
        fTransferCancel = nullptr;
        cancel();
    }
    fLastLoadError.clear();
    // A web server takes no uploads: edits could never reach it.
    SetReadOnly(fFileType == 2);
    // The cache copy stands in at once, and stays when the server cannot
    // answer. Its load asks for no password; the stored version's does
    // when it changed and the user asked for it.
    const bool byUser = std::exchange(fUserReload, false);
    LoadCache();
    if (fCacheLoaded && fFileType != 2) {
        // The cache copy of a writable remote file is written only with a
        // stored version and carries its date.
        fStoredDate = lastFileDate;
        lastSyncDate = lastFileDate;
    }
    store::IRemoteTransfer* transfer = store::services().transfer;
    const QString location = GetLocation();
    if (!transfer || !transfer->handles(fFileType) || location.isEmpty()) return;
    if (byUser) AksForPwdIfNotSame = true;
    // A web file at a plain http address (listed by an earlier version or
    // another tool; Open URL asks before it takes one) is said once a run:
    // what comes over it can be changed on the way.
    // Said after the load has started, which it never holds.
    if (fFileType == 2 && location.trimmed().startsWith(QLatin1String("http://"), Qt::CaseInsensitive) &&
        !std::exchange(fPlainHttpTold, true)) {
        const QString said = formatText(8734, {LocationForLog(fFileType, location)});
        if (QCoreApplication::instance())
            QMetaObject::invokeMethod(QCoreApplication::instance(), [said] { showError(823, said); }, Qt::QueuedConnection);
        else
            showError(823, said);
    }
    LogMessage(QStringLiteral("Loading %1 file: %2")
                   .arg(fFileType == 3 ? QStringLiteral("FTP") : fFileType == 5 ? QStringLiteral("Dropbox") : QStringLiteral("URL"),
                        LocationForLog(fFileType, location)));
    std::weak_ptr<char> alive = fAlive;
    auto progress = [this, alive](qint64 received, qint64 total) {
        if (!alive.expired() && FileStorageUI().TransferProgress) FileStorageUI().TransferProgress(this, received, total);
    };
    startTransfer(fTransferCancel, [&](std::shared_ptr<bool> answered) {
        return transfer->download(
            // Always the whole file (no known date): the cache copy's date is that
            // of its last write, which says nothing about the server's version.
            fFileType, location, 0,
            [this, alive, answered, byUser](const store::TransferResult& r) {
                *answered = true;
                if (alive.expired()) return;
                CheckDownload(r, fTransferCancel, [this, byUser](const store::TransferResult& got, PreparedContainer* checked) {
                    fTransferCancel = nullptr;
                    if (FileStorageUI().TransferProgress) FileStorageUI().TransferProgress(this, -1, -1);
                    // What the download brings decides (the cache copy stood in only).
                    fLastLoadError.clear();
                    // Edits made on the cache copy meanwhile are merged, not replaced.
                    if (got.ok && fFileType != 2 && (Modified() || fUnsent) && !BlockWrite())
                        ProceedFileCheck(got, checked, false);
                    else
                        TakeDownload(got, checked);
                    // The user's Reload says why it failed; a load at start-up
                    // leaves that to the file's state and the log.
                    if (byUser && !fLastLoadError.isEmpty()) showError(825, formatText(8100, {fLastLoadError}));
                });
            },
            progress);
    });
}

bool FileNode::SaveRemote()
{
    if (IsReadOnly() || !Modified()) return true;
    QByteArray bytes;
    if (!WriteContainer(bytes)) return false;
    const qint64 endsBy = store::context().endsUnaskedBy;
    if (endsBy > 0 && (fUploadFailures > 0 || QDateTime::currentMSecsSinceEpoch() >= endsBy)) {
        // The program ends, and its server failed or the time for uploads
        // is over: the changes are kept for the next start.
        LogMessage(QStringLiteral("Not uploaded, the program ends: %1").arg(LocationForLog(fFileType, GetLocation())));
        KeepUnsentInCache(bytes);
        return true;
    }
    if (fUploadFailures > 0 && QDateTime::currentMSecsSinceEpoch() < fUploadRetryAt) {
        // The server failed the last time: the changes wait in the cache
        // copy for the next try (the check or the retry's time).
        KeepUnsentInCache(bytes);
        return true;
    }
    if (fUploadCancel) {
        // One upload at a time: these changes go up right after it.
        fUploadAgain = true;
        KeepUnsentInCache(bytes);
        return true;
    }
    fUploadBase = syncstate::snapshotOf(this, 0);
    StartUpload(bytes, fStoredDate, false);
    // Still on its way (a failure has kept them already).
    if (!fUploadBytes.isEmpty()) KeepUnsentInCache(bytes);
    return true;
}

void FileNode::KeepUnsentInCache(const QByteArray& bytes)
{
    // Until the upload has worked the changes live in the cache copy: it
    // holds them, dated as the stored version they were made on, and the
    // file's entry records that it comes from its cache copy, so the next
    // start offers them again.
    const double fileDate = lastFileDate;
    SaveCache(&bytes);
    lastFileDate = fileDate;
    dateCacheCopy(GetCacheFileName(), fStoredDate);
    KeepSyncBaseBesideCache();
    SetCacheLoaded(true);
    SetUnsent(true);
}

void FileNode::SetUnsent(bool Value)
{
    if (fUnsent == Value) return;
    fUnsent = Value;
    // The list of files keeps the mark for the next start.
    if (PhraseRoot* main = ParentMainFile(); main && main != this) main->DoModified();
}

void FileNode::RetryUpload()
{
    if (!fUnsent || fUploadCancel || isDestroying || !IsUploadable() || IsReadOnly() || BlockWrite()) return;
    LogMessage(QStringLiteral("Trying again to store the changes to %1").arg(LocationForLog(fFileType, GetLocation())));
    fUploadRetryAt = 0;
    SetModified(true);
    AcceptChanges(false, false);
}

void FileNode::OfferUnsentChanges()
{
    // The cache copy carries the date of the stored version its changes
    // were made on: the upload goes over that version, or merges a newer one.
    fStoredDate = lastFileDate;
    const QString where = LocationForLog(fFileType, GetLocation());
    LogMessage(QStringLiteral("The cache copy of %1 holds changes that were not stored there").arg(where));
    FileStorageHandlers& ui = FileStorageUI();
    // Yes stores the user's own edits: it is the answer Return gives.
    const auto& ask = ui.AskYesNoYesDefault ? ui.AskYesNoYesDefault : ui.AskYesNo;
    if (!ask || ask(store::translate(840), formatText(6552, {where}))) {
        SetModified(true);
        SaveFile();
        return;
    }
    // Declined: the changes stay among the backups, the stored version loads.
    BackupCurrentState();
    SetCacheLoaded(false);
    LoadByLocation();
}

void FileNode::StartUpload(const QByteArray& bytes, double expectedDate, bool retried)
{
    fUploadBytes = bytes;
    if (!retried) fUploadMerges = 0;
    // After a failed upload the stored version is kept already.
    if (retried || expectedDate <= 0 || FileStorageSettings().MaxBackupCount <= 0 || fUploadFailures > 0) {
        SendUpload(bytes, expectedDate, retried);
        return;
    }
    // The stored version about to be replaced is kept first: from the cache
    // copy when that holds it, else fetched from the server.
    const QString cache = GetCacheFileName();
    QByteArray stored;
    if (!fCacheLoaded && !cache.isEmpty() && sameRemoteDate(fileTimeUtc(cache), expectedDate) &&
        ReadWholeFile(cache, stored)) {
        writeBackupCopy(this, stored);
        SendUpload(bytes, expectedDate, false);
        return;
    }
    store::IRemoteTransfer* transfer = store::services().transfer;
    std::weak_ptr<char> alive = fAlive;
    startTransfer(fUploadCancel, [&](std::shared_ptr<bool> answered) {
        return transfer->download(fFileType, GetLocation(), 0,
                                  [this, alive, answered, bytes, expectedDate](const store::TransferResult& r) {
                                      *answered = true;
                                      if (alive.expired()) return;
                                      CheckDownload(r, fUploadCancel, [this, bytes, expectedDate](
                                                                          const store::TransferResult& d,
                                                                          PreparedContainer* checked) {
                                          fUploadCancel = nullptr;
                                          if (d.ok && d.date > 0 && !sameRemoteDate(d.date, expectedDate)) {
                                              // Someone stored a newer version: merged (and kept) first.
                                              MergeForUpload(d, checked);
                                              return;
                                          }
                                          if (d.ok) writeBackupCopy(this, d.data);
                                          // Without a copy of it the upload still goes on; it
                                          // reports its own failure.
                                          else LogMessage(QStringLiteral("No backup copy before the upload: %1").arg(d.error));
                                          SendUpload(bytes, expectedDate, false);
                                      });
                                  });
    });
}

void FileNode::SendUpload(const QByteArray& bytes, double expectedDate, bool retried)
{
    store::IRemoteTransfer* transfer = store::services().transfer;
    const QString location = GetLocation();
    LogMessage(QStringLiteral("Uploading file: %1").arg(LocationForLog(fFileType, location)));
    std::weak_ptr<char> alive = fAlive;
    startTransfer(fUploadCancel, [&](std::shared_ptr<bool> answered) {
        return transfer->upload(fFileType, location, bytes, expectedDate,
                                [this, alive, answered, retried](const store::TransferResult& r) {
                                    *answered = true;
                                    if (alive.expired()) return;
                                    // What follows may merge and ask, or show a failure: not
                                    // inside an insertion. Meanwhile the upload counts as
                                    // running, and a stop drops the answer.
                                    auto taken = std::make_shared<bool>(true);
                                    fUploadCancel = [taken] { *taken = false; };
                                    whenQuestionsMay(alive, [this, taken, r, retried] {
                                        if (!*taken) return;
                                        fUploadCancel = nullptr;
                                        UploadDone(r, retried);
                                    });
                                });
    });
}

void FileNode::UploadDone(const store::TransferResult& r, bool)
{
    // Members who store at the same moment each merge the other's version
    // and upload again; a few rounds settle it, after which the changes wait
    // as unsent for the next try.
    if (!r.ok && r.date > 0 && fUploadMerges < 4) {
        ++fUploadMerges;
        // Someone stored another version: it is merged in, then tried again.
        LogMessage(QStringLiteral("The stored version of %1 changed; merging it before the upload")
                       .arg(LocationForLog(fFileType, GetLocation())));
        store::IRemoteTransfer* transfer = store::services().transfer;
        std::weak_ptr<char> alive = fAlive;
        const QString location = GetLocation();
        startTransfer(fUploadCancel, [&](std::shared_ptr<bool> answered) {
            return transfer->download(fFileType, location, 0, [this, alive, answered](const store::TransferResult& r) {
                *answered = true;
                if (alive.expired()) return;
                CheckDownload(r, fUploadCancel, [this](const store::TransferResult& d, PreparedContainer* checked) {
                    fUploadCancel = nullptr;
                    MergeForUpload(d, checked);
                });
            });
        });
        return;
    }
    if (!r.ok) {
        UploadFailed(r.error);
        return;
    }
    fStoredDate = r.date;
    lastFileDate = r.date;
    lastSyncDate = store::nowUtc();
    fLastUploadError.clear();
    fUploadFailures = 0;
    fUploadRetryAt = 0;
    fUploadedOnce = true;
    if (!r.protocol.isEmpty()) fTransferProtocol = r.protocol;
    SetCacheLoaded(false);
    // The cache copy follows the stored version only now that it is stored,
    // and so does the version this copy last synchronised with.
    fSyncBase = std::move(fUploadBase);
    fSyncBase.storedDate = r.date;
    SaveCache(&fUploadBytes);
    dateCacheCopy(GetCacheFileName(), r.date);
    KeepSyncBaseBesideCache();
    SetUnsent(false);
    fUploadBytes.clear();
    LogMessage(QStringLiteral("Uploaded file over %1: %2").arg(fTransferProtocol, LocationForLog(fFileType, GetLocation())));
    if (PhraseRoot* main = ParentMainFile(); main && main->OnEndUpload) main->OnEndUpload(this);
    if (fUploadAgain) {
        fUploadAgain = false;
        SetModified(true);
        SaveRemote();
    }
}

void FileNode::MergeForUpload(const store::TransferResult& d, PreparedContainer* prepared)
{
    if (!d.ok) {
        // Stored a moment ago and gone now: another member's upload is
        // between its renames. The save is tried again, as after any failure.
        UploadFailed(d.notFound ? store::translate(8883) : d.error);
        return;
    }
    // The stored version is about to be replaced: it is kept first.
    writeBackupCopy(this, d.data);
    // What the merge changes goes up with this upload; only edits of the
    // user leave the file modified.
    const bool hadChanges = Modified();
    QString unread;
    MergeStoredVersion(d.data, d.date, nullptr, prepared, &unread);
    if (!unread.isEmpty()) {
        // Never stored over a version this copy could not read (a password
        // not given) or during an end: the changes stay unsent, and the
        // next save merges again rather than the retry asking by itself.
        SetModified(hadChanges);
        UploadFailed(unread, false);
        return;
    }
    SetModified(hadChanges);
    fStoredDate = d.date;
    QByteArray bytes;
    if (!WriteContainer(bytes)) {
        UploadFailed(QStringLiteral("the merged file could not be built"));
        return;
    }
    fUploadBase = syncstate::snapshotOf(this, 0);
    StartUpload(bytes, d.date, true);
}

void FileNode::UploadFailed(const QString& given, bool tryAgain)
{
    fUploadAgain = false;
    // The texts around the cause end its sentence.
    QString cause = given.trimmed();
    while (cause.endsWith(QLatin1Char('.'))) cause.chop(1);
    if (!isDestroying) SetModified(true);
    const QString where = LocationForLog(fFileType, GetLocation());
    // Said, and kept as a backup, at the first failure only: the tries after
    // it (until one works) keep the changes in the cache copy and the log.
    const bool first = ++fUploadFailures == 1;
    QString backupError;
    const QString kept =
        fUploadBytes.isEmpty() || !first ? QString() : writeBackupCopy(this, fUploadBytes, &backupError);
    // What a merge added before the upload is in the cache copy too.
    if (!fUploadBytes.isEmpty()) KeepUnsentInCache(fUploadBytes);
    fUploadBytes.clear();
    // Not tried again by itself: the version stored there could not be read
    // (its password not given), and the next save asks again.
    if (tryAgain)
        fLastUploadError = kept.isEmpty() ? formatText(7859, {where, cause}) : formatText(7858, {where, cause, kept});
    else
        fLastUploadError = kept.isEmpty() ? formatText(8731, {where, cause}) : formatText(8730, {where, cause, kept});
    LogMessage(fLastUploadError, 39);
    if (!backupError.isEmpty()) LogMessage(backupError, 39);
    // An end nobody asked for shows nothing: the next start offers them.
    const bool ending = store::context().endsUnaskedBy > 0;
    if (!isDestroying && !ending && first) showError(825, fLastUploadError);
    if (!isDestroying && !ending && tryAgain) {
        // The next try waits longer after every failure: 15 s, 30 s, ... up
        // to 15 minutes; a check of the file tries at once.
        const qint64 delay = std::min<qint64>(15000LL << std::min(fUploadFailures - 1, 6), 15 * 60 * 1000);
        fUploadRetryAt = QDateTime::currentMSecsSinceEpoch() + delay;
        ScheduleUploadRetry(delay);
    }
    if (PhraseRoot* main = ParentMainFile(); !isDestroying && main && main->OnEndUpload) main->OnEndUpload(this);
}

void FileNode::ScheduleUploadRetry(qint64 delay)
{
    if (!QCoreApplication::instance()) return;
    std::weak_ptr<char> alive = fAlive;
    const qint64 due = fUploadRetryAt;
    QTimer::singleShot(std::chrono::milliseconds(delay), Qt::PreciseTimer, QCoreApplication::instance(), [this, alive, due] {
        // A later failure has its own timer; a try meanwhile cleared it.
        if (alive.expired() || fUploadRetryAt != due) return;
        // A timer may fire a little early: it waits out the rest. Its merge
        // may ask: not while an insertion runs.
        const qint64 left = due - QDateTime::currentMSecsSinceEpoch();
        if (left > 0) ScheduleUploadRetry(left);
        else if (questionsWait()) ScheduleUploadRetry(250);
        else RetryUpload();
    });
}

void FileNode::FinishUpload(int ms)
{
    if (!fUploadCancel || !QCoreApplication::instance()) return;
    // An end nobody asked for gives all uploads one time together.
    if (const qint64 by = store::context().endsUnaskedBy; by > 0)
        ms = int(std::clamp<qint64>(by - QDateTime::currentMSecsSinceEpoch(), 0, ms));
    QElapsedTimer timer;
    timer.start();
    while (fUploadCancel && timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::WaitForMoreEvents, 50);
}

bool FileNode::StartLocalFileCheck()
{
    const QString loc = LocalLocation();
    if (fCheckCancel || Loading() || loc.isEmpty() || IsTE() || !QCoreApplication::instance()) return false;
    // A file on a share may take long to answer: it is looked at beside
    // the event loop, and the answer comes back to the main thread.
    auto stopped = std::make_shared<std::atomic<bool>>(false);
    fCheckCancel = [stopped] { *stopped = true; };
    std::weak_ptr<char> alive = fAlive;
    QThread* look = QThread::create([this, alive, stopped, loc] {
        const bool exists = QFileInfo(loc).isFile();
        const double date = exists ? fileTimeUtc(loc) : 0;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [this, alive, stopped, exists, date] {
                if (*stopped || alive.expired()) return;
                fCheckCancel = nullptr;
                ProceedLocalFileCheck(exists, date);
            },
            Qt::QueuedConnection);
    });
    QObject::connect(look, &QThread::finished, look, &QObject::deleteLater);
    look->start();
    return true;
}

void FileNode::ProceedLocalFileCheck(bool exists, double date)
{
    // Not there (a share that is away): the file stays as it is.
    if (!exists) fStoredMissing = true;
    if (!exists || Loading() || fSaving) return;
    PhraseRoot* main = ParentMainFile();
    const bool cameBack = std::exchange(fStoredMissing, false);
    const bool changed = !sameRemoteDate(date, lastFileDate);
    BackgroundLoad quiet;
    if (BlockWrite()) {
        // Back again, or changed: loaded from its location. A file that
        // stays as it was (a refused password, damaged, of a newer program)
        // waits for the user's Reload.
        if (!cameBack && !changed) return;
        LoadByLocation();
        if (main && main->OnDataUpdated) main->OnDataUpdated(this);
        return;
    }
    if (!changed && !fCacheLoaded) return;
    // Another copy stored changes: merged in now, not only at the next save.
    QByteArray bytes;
    QString err;
    if (!ReadWholeFile(LocalLocation(), bytes, &err)) {
        LogMessage(QStringLiteral("Threaded File Check: %1").arg(err));
        return;
    }
    const bool hadChanges = Modified();
    int action = 0;
    try {
        MergeStoredVersion(bytes, date, &action);
    } catch (const std::exception& e) {
        LogMessage(QStringLiteral("ProceedFileCheck -> %1").arg(QString::fromUtf8(e.what())));
        SetCacheLoaded(true);
        return;
    }
    lastFileDate = date;
    SetCacheLoaded(false);
    // The tree is the stored version now: nothing to save.
    if (action == 2 || (action == 0 && !hadChanges && !fMergeKeptOwn)) SetModified(false);
    if (main && main->OnDataUpdated) main->OnDataUpdated(this);
}

bool FileNode::StartFileCheck()
{
    if (fFileType == 0) return StartLocalFileCheck();
    store::IRemoteTransfer* transfer = store::services().transfer;
    // A web file is looked at again only while it stands on its cache copy
    // (its server could not be reached): it is read-only, nothing merges.
    const bool webFallback = fFileType == 2 && (fCacheLoaded || BlockWrite());
    if (fCheckCancel || fTransferCancel || fUploadCancel || (fFileType != 3 && fFileType != 5 && !webFallback) ||
        !transfer || !transfer->handles(fFileType) || GetLocation().isEmpty() || Loading())
        return false;
    if (fUnsent && fUploadFailures > 0) {
        // Changes the server did not take: the check tries them again (the
        // upload merges what was stored meanwhile).
        RetryUpload();
        return bool(fUploadCancel);
    }
    std::weak_ptr<char> alive = fAlive;
    // With the known date an unchanged stored version is only answered, not sent.
    startTransfer(fCheckCancel, [&](std::shared_ptr<bool> answered) {
        return transfer->download(fFileType, GetLocation(), webFallback ? 0 : fStoredDate,
                                  [this, alive, answered](const store::TransferResult& r) {
                                      *answered = true;
                                      if (alive.expired()) return;
                                      CheckDownload(r, fCheckCancel,
                                                    [this](const store::TransferResult& got, PreparedContainer* checked) {
                                                        fCheckCancel = nullptr;
                                                        ProceedFileCheck(got, checked, true);
                                                    });
                                  });
    });
    return true;
}

void FileNode::ProceedFileCheck(const store::TransferResult& r, PreparedContainer* prepared, bool quiet)
{
    if ((r.ok || r.notModified) && !r.protocol.isEmpty()) fTransferProtocol = r.protocol;
    if (r.notModified) return;
    if (!r.ok) {
        // Unreachable or missing: the file stays as it is.
        LogMessage(QStringLiteral("Threaded File Check: %1").arg(r.error));
        return;
    }
    // A transfer started meanwhile has the newer word.
    if (fTransferCancel || fUploadCancel) return;
    std::optional<BackgroundLoad> background;
    if (quiet) background.emplace();
    if (BlockWrite() || fFileType == 2) {
        TakeDownload(r, prepared);
        fStoredDate = r.date;
        return;
    }
    const bool hadChanges = Modified() || fUnsent;
    int action = 0;
    QString failure;
    try {
        MergeStoredVersion(r.data, r.date, &action, prepared, &failure);
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!failure.isEmpty()) {
        // Nothing taken over: the next check or Reload tries the stored version again.
        LogMessage(QStringLiteral("ProceedFileCheck -> %1").arg(failure));
        SetCacheLoaded(true);
        if (!quiet) NoteLoadFailure(LocationForLog(fFileType, GetLocation()), failure);
        return;
    }
    fStoredDate = r.date;
    lastFileDate = r.date;
    SetCacheLoaded(false);
    if (action == 2 || (action == 0 && !hadChanges && !fMergeKeptOwn)) {
        // The tree is the stored version now: nothing to upload.
        SetModified(false);
        SaveCache(&r.data);
        dateCacheCopy(GetCacheFileName(), r.date);
        KeepSyncBaseBesideCache();
    } else if (action == 0 && !hadChanges) {
        // The stored version lacks what this copy had stored (another
        // member's upload replaced it unseen): it goes up again.
        LogMessage(QStringLiteral("The stored version of %1 lacks items of this copy; storing them again")
                       .arg(LocationForLog(fFileType, GetLocation())));
        SaveFile();
    }
    if (PhraseRoot* main = ParentMainFile(); main && main->OnDataUpdated) main->OnDataUpdated(this);
}

void FileNode::TakeDownload(const store::TransferResult& r, PreparedContainer* prepared)
{
    const QString where = LocationForLog(fFileType, GetLocation());
    PhraseRoot* main = ParentMainFile();
    if (!r.ok && r.notFound && (fFileType == 3 || fFileType == 5)) {
        // Nothing stored there yet: a new file, which its first save
        // creates (an upload that expects no stored version).
        LogMessage(QStringLiteral("%1 does not exist yet: its first save creates it").arg(where));
        if (!fCacheLoaded) Clear();
        fStoredDate = 0;
        lastFileDate = 0;
        lastSyncDate = store::nowUtc();
        // Nothing stored: every item here is new.
        fSyncBase = SyncState{};
        fSyncBase.known = true;
        fLastLoadError.clear();
        SetBlockWrite(0);
        SetReadOnly(false);
        if (Description().isEmpty()) ApplyDefaultDescription(this);
        if (main && main->OnDataUpdated) main->OnDataUpdated(this);
        return;
    }
    QString failure = r.error;
    if (r.ok && r.data.isEmpty()) failure = QStringLiteral("the server sent no phrase file");
    if (r.ok && failure.isEmpty()) {
        try {
            ReadContainerStream(r.data, true, prepared);
            if (!r.protocol.isEmpty()) fTransferProtocol = r.protocol;
            LogMessage(QStringLiteral("Loaded %1 over %2").arg(where, fTransferProtocol.isEmpty() ? QStringLiteral("?") : fTransferProtocol));
            lastFileDate = r.date > 0 ? r.date : store::nowUtc();
            fStoredDate = r.date;
            lastSyncDate = store::nowUtc();
            fAskForPassword = fAskIfOnStart = AksForPwdIfNotSame = false;
            SetBlockWrite(0);
            SetCacheLoaded(false);
            SetUnsent(false);
            // A web server takes no uploads; an FTP server may list the
            // file as one this account cannot write.
            SetReadOnly(fFileType == 2 || r.readOnly);
            ApplyDefaultDescription(this);
            // The downloaded bytes are the cache copy, dated as the server's.
            SaveCache(&r.data);
            dateCacheCopy(GetCacheFileName(), r.date);
            fSyncBase = syncstate::snapshotOf(this, r.date);
            KeepSyncBaseBesideCache();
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

void FileNode::CheckDownload(const store::TransferResult& r, std::function<void()>& slot,
                                   std::function<void(const store::TransferResult&, PreparedContainer*)> then)
{
    if (!r.ok || !r.hasBytes()) {
        then(r, nullptr);
        return;
    }
    // Reading the answer and checking it (inflating, a dry run of the XML)
    // take as long as the file is large: done beside the event loop.
    struct Checked {
        store::TransferResult result;
        std::shared_ptr<PreparedContainer> prepared;
        // The store's values as they were when the check started: the thread
        // reads these, never the installed context, which the main thread
        // changes meanwhile and takes away when the program ends.
        store::StoreContext context;
        std::atomic<bool> stopped{false};
    };
    auto checked = std::make_shared<Checked>();
    checked->result = r;
    const auto check = [checked] {
        store::TransferResult& got = checked->result;
        QString why;
        got.data = got.bytes(&why);
        if (!why.isEmpty()) {
            got.ok = false;
            got.error = why;
            got.data.clear();
            return;
        }
        if (!checked->stopped) checked->prepared = PrepareContainer(got.data);
    };
    const auto finish = [checked, then = std::move(then)] {
        // The temporary file goes on the thread that owns it.
        checked->result.body.reset();
        then(checked->result, checked->prepared.get());
    };
    QObject* app = QCoreApplication::instance();
    if (!app) {
        check();
        finish();
        return;
    }
    checked->context = store::ValuesForThread();
    // The thread is joined when its handle goes, on the main thread: with
    // the answer, a cancel, or the file (whose end cancels), so it never
    // outlives the file, the program's parts or the application. The handle
    // keeps the check's data and its answer, so nothing of them goes on the
    // thread (the temporary file least of all).
    struct Worker {
        std::shared_ptr<Checked> checked;
        std::function<void()> finish;
        std::thread thread;
        ~Worker()
        {
            checked->stopped = true;
            if (thread.joinable()) thread.join();
        }
    };
    auto worker = std::make_shared<Worker>();
    worker->checked = checked;
    worker->finish = finish;
    std::weak_ptr<char> alive = fAlive;
    std::weak_ptr<Worker> running = worker;
    slot = [worker] { worker->checked->stopped = true; };
    worker->thread = std::thread([check, context = &checked->context, app, alive, running] {
        {
            const store::ThreadStoreContext values(context);
            check();
        }
        QMetaObject::invokeMethod(
            app,
            [alive, running] {
                // Cancelled, or the file went: its handle (and the wait for
                // this thread) went with it.
                const std::shared_ptr<Worker> w = running.lock();
                if (!w) return;
                // The thread is at its end: joined first, so what it wrote
                // is seen through the join, not only through the event queue.
                if (w->thread.joinable()) w->thread.join();
                if (w->checked->stopped || alive.expired()) return;
                // What the answer leads to may merge and ask: not inside an
                // insertion. The transfer counts as running meanwhile.
                whenQuestionsMay(alive, [running] {
                    const std::shared_ptr<Worker> waiting = running.lock();
                    if (waiting && !waiting->checked->stopped) waiting->finish();
                });
            },
            Qt::QueuedConnection);
    });
}
