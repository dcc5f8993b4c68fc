#pragma once
// The package of copied nodes: an in-memory zip container whose one member
// "phrases.wqx" holds the phrase XML of the nodes (UTF-16LE with byte-order
// mark: the file header, each node with everything below it, the footer),
// its members encrypted with AES-128 under the package password (a format
// constant, FormatKeys().PackagePassword). Pictures and documents of the
// phrases travel as further members. The zip comment is
//   "2.6.0", the program version, "0", "0", "0", "0"   (as exported packages)
// and, on a seventh line, the package's token: a fresh random text per
// package, which tells a paste whether the package on the clipboard is the
// one a cut put there.
//
// Packages that come in (clipboard, drop, another running copy) are outside
// data: their size is capped, the members are checked against the
// container's size limits, and the XML is checked whole by the
// store's reader before a single node is inserted.
#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class DataNode;
class ContainerNode;
class ZipContainer;

namespace nodepackage {

// Packages larger than this are not read.
inline constexpr qsizetype kMaxPackageSize = qsizetype(64) << 20;

// A new token for a package.
QString NewToken();

// Builds the package of `items` (one level, in the given order; a folder
// with everything below it). Items the user may not read are left out, at
// every depth.
// Throws FileException when the container cannot be built.
QByteArray Build(const QList<DataNode*>& items, const QString& token);

// An export package of a folder or phrase file, the file form of the same
// container: the comment carries the node's import flags ("-1" true, "0"
// false) instead of zeros and no token; "pwd.xml" when the phrase file has
// a password; the XML holds, after the header, the element "sd10" with the
// start date (a day number, "," as decimal separator) when one is given,
// the node's own folder elements and then its children the user may read,
// at every depth. Permission lists
// are left out while the store's CleanExport switch is on. Throws
// FileException when the container cannot be built.
struct ExportOptions {
    std::optional<double> startDate;
    // Asked as each item is written; true stops the export, and BuildExport
    // then returns an empty package.
    std::function<bool()> cancelled;
};
QByteArray BuildExport(ContainerNode* node, const ExportOptions& options = {});

// Whether a package or export of `items` leaves out items the user may not
// read.
bool LeavesOutUnreadable(const QList<DataNode*>& items);

// The plain text of the package for other programs: the texts of the
// phrases among the items and below the folders that have one, in order,
// separated by a line break.
QString PlainText(const QList<DataNode*>& items);

struct Package {
    std::unique_ptr<ZipContainer> zip;
    QByteArray xml; // UTF-16LE phrase XML, checked
    QString token;  // empty when the package carries none
    Package();
    Package(Package&&) noexcept;
    Package& operator=(Package&&) noexcept;
    ~Package();
};

// Opens and checks package bytes. Throws FileException (text 2854 of the
// language file, the cause after a line break) when the bytes are too large,
// no container, or "phrases.wqx" does not open with the package password,
// and XmlException when its XML is damaged.
Package Read(const QByteArray& bytes);

// The token of package bytes without reading the phrase XML; empty when
// there is none or the bytes are no container.
QString TokenOf(const QByteArray& bytes);

// Inserts the nodes of a package into `folder`: after `after` when that is
// a child of the folder, else at the end. Returns the new nodes in order.
// On a failure half way the nodes already inserted are removed again and
// the exception passes.
// `cancelled`, when given, is asked at every node of the package; true
// takes the nodes inserted so far out again and Insert returns nothing.
QList<DataNode*> Insert(const Package& package, ContainerNode* folder, DataNode* after,
                              const std::function<bool()>& cancelled = {});
// Insert behind the wait window: it shows when the copy runs longer than a
// moment and its Cancel takes the copy back. `wasCancelled` (optional) tells.
QList<DataNode*> InsertWithProgress(const Package& package, ContainerNode* folder, DataNode* after,
                                          bool* wasCancelled = nullptr);

// True when `target` is one of `items` or lies below one of them.
bool IsSameOrBelow(const DataNode* target, const QList<DataNode*>& items);

} // namespace nodepackage
