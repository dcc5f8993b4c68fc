// The version a phrase file last synchronised with: item digests, and the
// small file that keeps them beside the cache copy.
#include "store/FileSyncState.h"

#include "foundation/StringParsing.h"
#include "store/ContainerNode.h"
#include "store/FileNode.h"
#include "store/ZipContainer.h"

#include <QCryptographicHash>

namespace {
// The first line of the file starts with this head, a space and the stored date; read takes a file
// whose first line lacks it as unknown.
constexpr char kHead[] = "kestrova-sync 1";
// Far above what a phrase file's items take (an ID, a date, a digest a line).
constexpr qint64 kMaxSyncFileSize = qint64(64) << 20;
} // namespace

// An ID alone is not enough: the entry counts only when its creation date text matches too, so an
// ID now held by another item reads as absent.
const SyncItem* SyncState::find(int id, const QString& created) const
{
    const auto it = items.constFind(id);
    return it != items.constEnd() && it->created == created ? &*it : nullptr;
}

bool SyncState::sameItems(const SyncState& other) const
{
    // With equal counts, finding each of this side's entries on the other proves both hold the
    // same IDs; only the digests are compared, not the taken or lists marks.
    if (items.size() != other.items.size()) return false;
    for (auto it = items.constBegin(); it != items.constEnd(); ++it) {
        const SyncItem* o = other.find(it.key(), it->created);
        if (!o || o->digest != it->digest) return false;
    }
    return true;
}

QString syncstate::createdText(const DataNode* d)
{
    return FloatToStrSep(QLatin1Char(','), d->CreateDate());
}

QByteArray syncstate::markOf(DataNode* d)
{
    // A phrase's mark is its modification date as text, a slash and the parent's RawID (0 at the
    // top), so a move to another folder changes it as well.
    if (!d->IsContainer()) {
        const DataNode* parent = d->ParentData();
        return FloatToStrSep(QLatin1Char(','), d->ModDate()).toLatin1() + '/' +
               QByteArray::number(parent ? parent->RawID() : 0);
    }
    // A folder's own elements, without its children; the modification date
    // says when, not what, and is left out.
    QString xml = static_cast<ContainerNode*>(d)->ContainerNode::GenXMLNode(true);
    const qsizetype from = xml.indexOf(QLatin1String("<modified>"));
    if (from >= 0) {
        const qsizetype to = xml.indexOf(QLatin1String("</modified>"), from);
        // 11 is the length of "</modified>", so the closing tag goes too: with the tag opening at
        // 10 and closing at 30, characters 10 to 40 are removed.
        if (to > from) xml.remove(from, to - from + 11);
    }
    QCryptographicHash hash(QCryptographicHash::Sha1);
    const DataNode* parent = d->ParentData();
    hash.addData(QByteArray::number(parent ? parent->RawID() : 0) + '\n');
    // Hashes the raw UTF-16 code units, two bytes each, along with the parent ID that was added
    // above.
    hash.addData(QByteArrayView(reinterpret_cast<const char*>(xml.constData()), xml.size() * 2));
    // Keeps 12 of SHA-1's 20 bytes; written out they are 24 hex digits.
    return hash.result().left(12);
}

QByteArray syncstate::listsMarkOf(DataNode* d)
{
    if (!d->IsContainer()) return QByteArray();
    auto* folder = static_cast<ContainerNode*>(d);
    // A folder without lists still gets a mark, that of the empty text, so "no lists" is a state
    // of its own.
    const QString xml = folder->Permissions() ? folder->Permissions()->GenXMLNode(folder->IsFile()) : QString();
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData(QByteArrayView(reinterpret_cast<const char*>(xml.constData()), xml.size() * 2));
    return hash.result().left(12);
}

SyncState syncstate::snapshotOf(const FileNode* file, double storedDate)
{
    SyncState s;
    s.known = true;
    s.storedDate = storedDate;
    const QList<int> ids = file->ItemIds();
    s.items.reserve(ids.size());
    for (int id : ids) {
        // ID 1 is skipped, and IDs that FindByID cannot resolve are left out below.
        if (id == 1) continue; // the file's own node
        DataNode* d = file->FindByID(id);
        if (d) s.items.insert(id, SyncItem{createdText(d), markOf(d), QByteArray(), listsMarkOf(d)});
    }
    return s;
}

QString syncstate::pathBeside(const QString& cacheCopy)
{
    return cacheCopy.isEmpty() ? QString() : cacheCopy + QStringLiteral(".sync");
}

bool syncstate::write(const QString& path, const SyncState& state, QString* error)
{
    // An unknown state is never written, so a file that exists always stands for a known version.
    if (path.isEmpty() || !state.known) return false;
    QByteArray out = QByteArray(kHead) + ' ' + FloatToStrSep(QLatin1Char(','), state.storedDate).toLatin1() + '\n';
    // A line: ID, creation date, mark, then the mark as taken over ("-"
    // for none) when either it or the lists' mark is there, then that.
    for (auto it = state.items.constBegin(); it != state.items.constEnd(); ++it) {
        out += QByteArray::number(it.key()) + ' ' + it->created.toLatin1() + ' ' + it->digest.toHex();
        // Example line: "12 45000,5 ab… - cd…"; the "-" keeps the lists mark in the fifth field
        // when nothing was taken over.
        if (!it->taken.isEmpty() || !it->lists.isEmpty())
            out += ' ' + (it->taken.isEmpty() ? QByteArray("-") : it->taken.toHex());
        if (!it->lists.isEmpty()) out += ' ' + it->lists.toHex();
        out += '\n';
    }
    return WriteFileAtomically(path, out, error, kPrivateFileMode);
}

SyncState syncstate::read(const QString& path)
{
    SyncState s;
    QByteArray data;
    // A missing, oversized or unreadable file gives the default, unknown state.
    if (path.isEmpty() || !ReadWholeFile(path, data, nullptr, kMaxSyncFileSize)) return s;
    const QList<QByteArray> lines = data.split('\n');
    const QByteArray head = QByteArray(kHead) + ' ';
    if (lines.isEmpty() || !lines[0].startsWith(head)) return s;
    s.storedDate = StrToFloatTolerantDef(QString::fromLatin1(lines[0].mid(head.size())), 0);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        // Skips empty lines, including the one after the final newline.
        if (lines[i].isEmpty()) continue;
        const QList<QByteArray> f = lines[i].split(' ');
        bool ok = false;
        // A line with other than 3 to 5 fields or a non-numeric ID drops everything read so far:
        // the whole state becomes unknown.
        const int id = f.size() >= 3 && f.size() <= 5 ? f[0].toInt(&ok) : 0;
        if (!ok) return SyncState{};
        const QByteArray taken = f.size() >= 4 && f[3] != "-" ? QByteArray::fromHex(f[3]) : QByteArray();
        s.items.insert(id, SyncItem{QString::fromLatin1(f[1]), QByteArray::fromHex(f[2]), taken,
                                    f.size() == 5 ? QByteArray::fromHex(f[4]) : QByteArray()});
    }
    // The state is marked known only once every line has been parsed.
    s.known = true;
    return s;
}
