/*
 * Packs nodes into a password-protected zip for copy and paste and for folder export, and unpacks
 * such packages. Build and BuildExport write a comment of format and program versions, four import
 * flags and an optional token, and a deflated "phrases.wqx" member holding header, node XML and
 * footer. While that member is written, ArchiveBinding points the files at the zip so that binary
 * members land in it too. Read checks size, zip form, member and XML before it returns a Package.
 * Insert parses the package XML into a folder and deletes what it added when the parse is
 * cancelled or fails.
 */
#include "mainwindow/tree/NodePackage.h"

#include "foundation/Errors.h"
#include "importexport/export/PhraseExports.h"
#include "mainwindow/Texts.h"
#include "mainwindow/import/WaitWithCancel.h"
#include "store/FileFormatKeys.h"
#include "store/ZipContainer.h"
#include "store/NodeUtils.h"
#include "store/FileNode.h"
#include "store/FileStorage.h"
#include "store/ContainerNode.h"
#include "store/Passwords.h"
#include "store/PhraseXml.h"
#include "store/Phrase.h"

#include <QIODevice>
#include <QRegularExpression>
#include <QSet>
#include <QUuid>
#include <array>
#include <functional>

namespace nodepackage {

namespace {

constexpr int kTokenLine = 6;

// Passes the phrase XML on to `out` and asks `cancelled` at every write (the
// store writes item by item): a yes sets the store's BatchCancelled, which
// stops its walk after the current item.
class CancellableDevice : public QIODevice {
public:
    CancellableDevice(QIODevice* out, const std::function<bool()>& cancelled) : out_(out), cancelled_(cancelled)
    {
        open(QIODevice::WriteOnly);
    }
    bool Stopped() const { return stopped_; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    // Once cancelled_ answers yes, nothing more reaches out_, yet each write returns size as if it
    // had been written.
    qint64 writeData(const char* data, qint64 size) override
    {
        if (!stopped_ && cancelled_ && cancelled_()) {
            stopped_ = true;
            CurrentStoreSettings().BatchCancelled = true;
        }
        return stopped_ ? size : out_->write(data, size);
    }

private:
    QIODevice* out_;
    const std::function<bool()>& cancelled_;
    bool stopped_ = false;
};

FileNode* packageFileOf(DataNode* d) { return d->IsFile() ? static_cast<FileNode*>(d) : d->ParentFile(); }

// Points the files of the items at a package's archive for as long as it
// lives (pictures and documents are members of it), and back afterwards.
class ArchiveBinding {
public:
    // Each file is bound once, with duplicates and nulls skipped, and its previous archive is kept
    // for the destructor.
    ArchiveBinding(const QList<FileNode*>& files, store::IMemberContainer* zip)
    {
        for (FileNode* f : files) {
            if (!f || bound_.contains(f)) continue;
            bound_.append(f);
            old_.append(f->ZipArch());
            f->SetZipArch(zip);
        }
    }
    ~ArchiveBinding()
    {
        // Gives every bound file back its previous archive, in binding order.
        for (qsizetype i = 0; i < bound_.size(); ++i) bound_[i]->SetZipArch(old_[i]);
    }

private:
    QList<FileNode*> bound_;
    QList<store::IMemberContainer*> old_;
};

// The comment lines: format version, program version, the four import
// flags, and a paste token when there is one.
QByteArray commentOf(const QString& token, const std::array<bool, 4>& flags = {})
{
    QStringList lines = {QString::fromLatin1(fileformat::kMinVersion), FileStorageSettings().ProgramVersion};
    if (lines[1].isEmpty()) lines[1] = QStringLiteral("0.0.0");
    // Each flag becomes "-1" for true and "0" for false; the default flags are all false, so Build
    // writes four "0" lines before its token.
    for (const bool f : flags) lines << (f ? QStringLiteral("-1") : QStringLiteral("0"));
    if (!token.isEmpty()) lines << token;
    // Lines are joined with CR LF; tokenOfComment splits on LF and trims the CR away.
    return lines.join(QStringLiteral("\r\n")).toLatin1();
}

// Writes "phrases.wqx" into `zip`: the header of `file`, what `body` writes,
// the footer. The files are bound to the archive meanwhile, so pictures and
// documents of their phrases land in it too.
void addPhrases(ZipContainer& zip, FileNode* file, const QList<FileNode*>& files,
                const std::function<void(QIODevice*)>& body)
{
    DeflateDevice xml;
    xml.open(QIODevice::WriteOnly);
    {
        // The binding ends before Finish, so the files point at their old archives again even when
        // compression fails.
        ArchiveBinding bind(files, &zip);
        DataNode::WriteUtf16(&xml, QString(QChar(kXMLByteOrderMark)));
        DataNode::WriteUtf16(&xml, file->GenHeaderXML());
        body(&xml);
        DataNode::WriteUtf16(&xml, file->GenFooterXML());
    }
    if (!xml.Finish()) throw FileException(QStringLiteral("Cannot compress the phrase XML"));
    zip.AddDeflatedMember(QString::fromLatin1(fileformat::kPhrasesMember), xml);
}

// A day number with "," as decimal separator, as the package's "sd10".
QString dayNumberText(double day)
{
    // Ten decimals, then trailing zeros and a bare point removed and the point turned into a
    // comma: 45000.5 gives "45000,5", 45000.0 gives "45000".
    return QString::number(day, 'f', 10).remove(QRegularExpression(QStringLiteral("\\.?0+$"))).replace(QLatin1Char('.'), QLatin1Char(','));
}

QString tokenOfComment(const QByteArray& comment)
{
    const QList<QByteArray> lines = comment.split('\n');
    // A comment with fewer than 7 lines carries no token.
    if (lines.size() <= kTokenLine) return {};
    return QString::fromLatin1(lines[kTokenLine].trimmed());
}

[[noreturn]] void damaged(const QString& cause)
{
    // Every read failure becomes a FileException that starts with the damage text and has the
    // cause on the next line.
    throw FileException(MwText(2854) + QLatin1Char('\n') + cause);
}

void collectText(DataNode* d, QStringList& out)
{
    // An unreadable node is left out with everything below it; phrases with empty plain text add
    // nothing.
    if (!d->CheckCanRead()) return;
    if (d->DataType() == NodeType::Phrase) {
        const QString t = static_cast<Phrase*>(d)->GetPlainText(false);
        if (!t.isEmpty()) out << t;
    } else if (d->IsContainer()) {
        for (DataNode* c = static_cast<ContainerNode*>(d)->FirstChild(); c; c = c->NextData())
            collectText(c, out);
    }
}

} // namespace

Package::Package() = default;
Package::Package(Package&&) noexcept = default;
Package& Package::operator=(Package&&) noexcept = default;
Package::~Package() = default;

// A fresh random UUID on each call, written without braces.
QString NewToken() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

QByteArray Build(const QList<DataNode*>& items, const QString& token)
{
    // No items give an empty result; the header and footer come from the first item's file.
    if (items.isEmpty()) return {};
    FileNode* file = packageFileOf(items.first());
    if (!file) throw FileException(QStringLiteral("The nodes belong to no phrase file"));
    auto zip = ZipContainer::Create(FormatKeys().PackagePassword);
    zip->SetComment(commentOf(token));
    QList<FileNode*> files;
    for (DataNode* d : items) files << packageFileOf(d);
    // Unreadable items are left out of the XML without notice; LeavesOutUnreadable tells
    // beforehand whether that will happen.
    addPhrases(*zip, file, files, [&](QIODevice* xml) {
        for (DataNode* d : items)
            if (d->CheckCanRead()) d->SaveToStream(xml, true);
    });
    return zip->Finish();
}

QByteArray BuildExport(ContainerNode* node, const ExportOptions& options)
{
    FileNode* file = node ? packageFileOf(node) : nullptr;
    if (!file) throw FileException(QStringLiteral("The folder belongs to no phrase file"));
    auto zip = ZipContainer::Create(FormatKeys().PackagePassword);
    zip->SetComment(commentOf({}, {node->ImportOnly(), node->Silent(), node->Optimize(), node->DoMerge()}));
    if (file->PassEnabled() &&
        !SavePassword(*zip, PasswordRecord{file->EncryptedPassword(), file->CheckPwdOnStart(), file->CheckPwdOnOpen()}))
        throw FileException(QStringLiteral("Cannot write the password record"));
    // While exporting, the writers leave out the file's dates and, with
    // CleanExport on, the permission lists.
    const ExportingScope exporting;
    bool stopped = false;
    addPhrases(*zip, file, {file}, [&](QIODevice* xml) {
        if (options.startDate)
            DataNode::WriteUtf16(xml, XMLWriteElement(QStringLiteral("sd10"), dayNumberText(*options.startDate),
                                                            true, true, false));
        DataNode::WriteUtf16(xml, node->FolderXML());
        // The store's BatchCancelled is saved and put back, so a cancel here stops only this walk.
        const bool wasCancelled = CurrentStoreSettings().BatchCancelled;
        CancellableDevice items(xml, options.cancelled);
        node->ChildrenToStream(&items, true);
        stopped = items.Stopped();
        CurrentStoreSettings().BatchCancelled = wasCancelled;
    });
    // A cancelled export returns an empty array, not a partial archive.
    if (stopped) return QByteArray();
    return zip->Finish();
}

bool LeavesOutUnreadable(const QList<DataNode*>& items)
{
    for (DataNode* d : items)
        if (!d->CheckCanRead() || (d->IsContainer() && static_cast<ContainerNode*>(d)->LeavesOutUnreadable(true)))
            return true;
    return false;
}

QString PlainText(const QList<DataNode*>& items)
{
    QStringList out;
    for (DataNode* d : items) collectText(d, out);
    return out.join(QLatin1Char('\n'));
}

Package Read(const QByteArray& bytes)
{
    // Checks run from cheap to costly: size, zip signature, opening with the package password, the
    // member, its extraction, the root element, full validation.
    if (bytes.size() > kMaxPackageSize) damaged(QStringLiteral("The package is larger than %1 bytes").arg(kMaxPackageSize));
    if (!IsZipData(bytes)) damaged(QStringLiteral("The data is no zip container"));
    Package p;
    try {
        p.zip = ZipContainer::Open(bytes, FormatKeys().PackagePassword);
    } catch (const FileException& e) {
        damaged(e.Message());
    }
    const QString member = QString::fromLatin1(fileformat::kPhrasesMember);
    if (!p.zip->MemberOpens(member)) damaged(QStringLiteral("\"phrases.wqx\" is missing or does not open"));
    try {
        p.xml = p.zip->Extract(member); // checks the stated and the real sizes
    } catch (const FileException& e) {
        damaged(e.Message());
    }
    if (!XMLStreamHasRoot(p.xml, u"phrases")) damaged(QStringLiteral("\"phrases.wqx\" holds no phrase XML"));
    try {
        XMLValidateStream(p.xml);
    } catch (const KestrovaException& e) {
        damaged(e.Message());
    }
    p.token = tokenOfComment(p.zip->Comment());
    return p;
}

QString TokenOf(const QByteArray& bytes)
{
    // Any failure yields an empty token instead of an exception.
    if (bytes.size() > kMaxPackageSize || !IsZipData(bytes)) return {};
    try {
        return tokenOfComment(ZipContainer::Open(bytes, FormatKeys().PackagePassword)->Comment());
    } catch (const KestrovaException&) {
        return {};
    }
}

namespace {
struct InsertCancelled {};
} // namespace

QList<DataNode*> InsertWithProgress(const Package& package, ContainerNode* folder, DataNode* after,
                                          bool* wasCancelled)
{
    WaitWithCancel wait(MwText(2949));
    // The wait is polled once per parsed tag through the cancel predicate.
    QList<DataNode*> added = Insert(package, folder, after, [&wait] { return wait.Poll(); });
    wait.Finish();
    if (wasCancelled) *wasCancelled = wait.Cancelled();
    return added;
}

QList<DataNode*> Insert(const Package& package, ContainerNode* folder, DataNode* after,
                              const std::function<bool()>& cancelled)
{
    QList<DataNode*> added;
    if (!folder || package.xml.isEmpty()) return added;
    QSet<DataNode*> before;
    // The children present before the parse let collect find the new ones afterwards.
    for (DataNode* c = folder->FirstChild(); c; c = c->NextData()) before.insert(c);
    // Nodes go in after `after` only when it is a direct child of folder; otherwise they are
    // appended.
    const bool insert = after && after->ParentData() == folder;
    folder->SetAddMode(insert ? amInsert : amAdd);
    folder->SetAddAfter(insert ? after : nullptr);
    // Puts the folder back to appending and IsImporting back to its prior value on every exit,
    // including exceptions.
    struct Restore {
        ContainerNode* f;
        bool was = CurrentStoreSettings().IsImporting;
        ~Restore()
        {
            f->SetAddMode(amAdd);
            f->SetAddAfter(nullptr);
            CurrentStoreSettings().IsImporting = was;
        }
    } restore{folder};
    CurrentStoreSettings().IsImporting = true;
    auto collect = [&] {
        added.clear();
        for (DataNode* c = folder->FirstChild(); c; c = c->NextData())
            if (!before.contains(c)) added << c;
    };
    try {
        ArchiveBinding bind({packageFileOf(folder)}, package.zip.get());
        // Only the nodes' own elements reach their nodes; the header's
        // elements and the root's end say nothing about the target folder.
        XMLParseStream(
            package.xml,
            [folder, &cancelled](PXMLTag t) {
                // Cancellation is checked before each tag; the throw leaves the parser at once.
                if (cancelled && cancelled()) throw InsertCancelled{};
                folder->OnTag(t);
            },
            [](const QString&, const QString&) {});
    } catch (const InsertCancelled&) {
        // On cancel the nodes added so far are deleted and an empty list returned; any other
        // exception deletes them the same way and is thrown on.
        collect();
        for (DataNode* d : added) d->Delete(false);
        return {};
    } catch (...) {
        collect();
        for (DataNode* d : added) d->Delete(false);
        throw;
    }
    collect();
    // Only new direct children of folder are returned, in tree order.
    return added;
}

bool IsSameOrBelow(const DataNode* target, const QList<DataNode*>& items)
{
    // True when target is one of the items or lies below one of them.
    for (const DataNode* d : items)
        if (target == d || (target && target->IsChildOf(d))) return true;
    return false;
}

} // namespace nodepackage
