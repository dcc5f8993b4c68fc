#pragma once
// The version of a phrase file this copy last synchronised with (the one it
// loaded, stored or merged last): for every item its ID, its creation date
// and a mark of its state (`markOf`). The merge
// decides from it which side added, changed or deleted an item; dates alone
// cannot tell "deleted here" from "not seen here yet". Kept in memory by the
// file and, for a file with a cache copy, beside it (<cache copy>.sync), so
// that a later start knows the version its unsent changes were made on.
#include <QByteArray>
#include <QHash>
#include <QString>

class DataNode;
class FileNode;

struct SyncItem {
    QString created; // the creation date as the file writes it
    QByteArray digest; // markOf
    // The mark of the item as this tree holds it after taking it over from
    // that version, where that differs (a folder's elements in another form).
    QByteArray taken;
    // A folder's: a mark of its access lists alone (`listsMarkOf`), so that
    // a change of them on one side is told apart from other changes of the
    // folder; empty for other items, and where that version did not keep it.
    QByteArray lists;
    bool holds(const QByteArray& d) const { return d == digest || (!taken.isEmpty() && d == taken); }
};

struct SyncState {
    // False: the version is not known (no cache copy beside which it was
    // kept, a copy written before it was kept): the merge then adds rather
    // than removes.
    bool known = false;
    // The stored version's date (as the cache copy is dated), 0 for a local file.
    double storedDate = 0;
    QHash<int, SyncItem> items;

    // The entry of the item with this ID and creation date, or null.
    const SyncItem* find(int id, const QString& created) const;
    // Whether both hold the same items in the same state (as read from a
    // version; what this tree took over from one aside).
    bool sameItems(const SyncState& other) const;
};

namespace syncstate {

// The creation date as the file writes it, so a value that went through a
// save and a load still equals itself.
QString createdText(const DataNode* d);
// What says an item changed: a phrase's (every item's but a folder's)
// modification date, which each change of it moves and taking it over
// copies; for a folder, whose date also moves with every change below it,
// a digest of its own elements (options, lists, name) without that date,
// with the ID of the folder it is in.
QByteArray markOf(DataNode* d);
// A folder's access lists (who may read and change it), empty for other items.
QByteArray listsMarkOf(DataNode* d);
// The state of every item of `file` now, as known, dated `storedDate`.
SyncState snapshotOf(const FileNode* file, double storedDate);

// The file kept beside a cache copy.
QString pathBeside(const QString& cacheCopy);
bool write(const QString& path, const SyncState& state, QString* error = nullptr);
// Unknown when the file is missing or cannot be read.
SyncState read(const QString& path);

} // namespace syncstate
