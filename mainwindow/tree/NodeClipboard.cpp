#include "mainwindow/tree/NodeClipboard.h"

#include "components/TextPaste.h"
#include "foundation/ClipboardUtils.h"
#include "foundation/Errors.h"
#include "mainwindow/Texts.h"
#include "mainwindow/tree/DropRules.h"
#include "mainwindow/tree/NodeCommands.h"
#include "mainwindow/tree/NodePackage.h"
#include "platform/SelectionSize.h"
#include "store/ContainerNode.h"
#include "store/FileNode.h"
#include "store/PhraseRoot.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QLocale>
#include <QMimeData>
#include <QPointer>
#include <functional>
#include <thread>

namespace {

class SystemNodeClipboard : public INodeClipboardIO {
public:
    bool Put(const QByteArray& package, const QString& text) override
    {
        QClipboard* cb = QGuiApplication::clipboard();
        if (!cb || !WaitForClipboard()) return false;
        auto* data = new QMimeData;
        data->setData(CF_XML, package);
        if (!text.isEmpty()) data->setText(text);
        cb->setMimeData(data);
        // A clipboard that did not take the data gives back something else:
        // another program's, which is not read here.
        const QMimeData* now = cb->mimeData();
        return now && !IsAnotherProgramsClipboard(now) && now->data(CF_XML) == package;
    }
    QByteArray Package(QString* refused) override
    {
        QClipboard* cb = QGuiApplication::clipboard();
        if (!cb || !WaitForClipboard()) return {};
        const QMimeData* data = cb->mimeData();
        if (IsAnotherProgramsClipboard(data)) {
            // Qt would ask its owner and wait for the answer on the main
            // thread, seconds with one that answers late.
            bool tooLarge = false, notHandedOver = false;
            const std::unique_ptr<QMimeData> read = ReadPasteOffer(data, {CF_XML}, &tooLarge, &notHandedOver);
            if (refused && tooLarge)
                *refused = MwText(8701).arg(QLocale().toString(double(kPasteMarkupLimit) / (1024 * 1024), 'f', 2));
            if (refused && notHandedOver) *refused = MwText(8700).arg(kReadMs / 1000);
            return read ? read->data(CF_XML) : QByteArray();
        }
        if (!data || !data->hasFormat(CF_XML)) return {};
        return data->data(CF_XML);
    }
    // `learned`: called once what another program's offer lists is known.
    explicit SystemNodeClipboard(std::function<void()> learned) : learned_(std::move(learned))
    {
        if (QClipboard* cb = QGuiApplication::clipboard())
            QObject::connect(cb, &QClipboard::dataChanged, &context_, [this] {
                ++changes_;
                listed_ = false;
            });
    }
    ~SystemNodeClipboard() override
    {
        // Bounded by the look's deadline.
        if (looking_.joinable()) looking_.join();
    }
    bool HasPackage() override
    {
        QClipboard* cb = QGuiApplication::clipboard();
        if (!cb) return false;
        // Another program's offer: Qt would ask its owner what it lists and
        // wait for the answer, seconds with an owner that answers late,
        // while the main thread waits (as the clipboard changes hands and
        // each time the selection moves). The list is asked for on a thread
        // and taken from there once it came; until then there is no package.
        if (QGuiApplication::platformName() == QLatin1String("xcb") && !cb->ownsClipboard()) {
            if (known_ != changes_) lookAtTheList();
            return listed_;
        }
        const QMimeData* data = cb->mimeData();
        return data && data->hasFormat(CF_XML);
    }

private:
    void lookAtTheList()
    {
        if (looking_.joinable()) return; // it looks again once that look has come back
        const quint64 change = changes_;
        looking_ = std::thread([this, change] {
            const bool listed =
                platform::ReadSelectionUpTo("CLIPBOARD", {CF_XML.toLatin1()}, -1, kReadMs).outcome
                == platform::SelectionOutcome::Read;
            QMetaObject::invokeMethod(&context_, [this, change, listed] {
                looking_.join();
                if (change == changes_) {
                    known_ = change;
                    listed_ = listed;
                }
                if (learned_) learned_();
            }, Qt::QueuedConnection);
        });
    }

    static constexpr int kReadMs = 2000; // a paste's deadline
    std::function<void()> learned_;
    QObject context_; // what the clipboard's notices and the look's answer come to
    std::thread looking_;
    quint64 changes_ = 1, known_ = 0; // the clipboard's changes seen, and the one the list is known for
    bool listed_ = false;
};

ContainerNode* clipboardFolder(DataNode* d)
{
    return d && d->IsContainer() ? static_cast<ContainerNode*>(d) : nullptr;
}

FileNode* fileOfNode(DataNode* d)
{
    return d && d->IsFile() ? static_cast<FileNode*>(d) : d ? d->ParentFile() : nullptr;
}

} // namespace

std::unique_ptr<INodeClipboardIO> MakeSystemNodeClipboard(std::function<void()> learned)
{
    return std::make_unique<SystemNodeClipboard>(std::move(learned));
}

NodeClipboard::NodeClipboard(INodeCommandHost* host, QObject* parent)
    : QObject(parent), host_(host), io_(MakeSystemNodeClipboard([this] { UpdateState(); }))
{
    auto make = [this](QAction*& a, const char* name, QKeySequence::StandardKey key, auto slot) {
        a = new QAction(this);
        a->setObjectName(QLatin1String(name));
        a->setShortcut(key);
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        connect(a, &QAction::triggered, this, slot);
    };
    make(CopyNodeAct, "CopyNodeAct", QKeySequence::Copy, [this] { Copy(); });
    make(CutNodeAct, "CutNodeAct", QKeySequence::Cut, [this] { Cut(); });
    make(PasteNodeAct, "PasteNodeAct", QKeySequence::Paste, [this] { Paste(); });
    Translate();
    // Paste follows what the clipboard holds.
    if (QClipboard* cb = QGuiApplication::clipboard())
        connect(cb, &QClipboard::dataChanged, this, &NodeClipboard::UpdateState);
}

NodeClipboard::~NodeClipboard() = default;

void NodeClipboard::Translate()
{
    CopyNodeAct->setText(MwText(6703));
    CutNodeAct->setText(MwText(6704));
    PasteNodeAct->setText(MwText(6705));
}

void NodeClipboard::UpdateState()
{
    DataNode* node = host_->FocusedItem();
    CopyNodeAct->setEnabled(node != nullptr);
    CutNodeAct->setEnabled(node && MayRemoveNode(node));
    PasteNodeAct->setEnabled(node && io_->HasPackage());
}

void NodeClipboard::SetIO(std::unique_ptr<INodeClipboardIO> io) { io_ = std::move(io); }

bool NodeClipboard::putSelection(const QString& token)
{
    const QList<DataNode*> items = host_->SelectedItems();
    if (items.isEmpty()) return false;
    QByteArray package;
    try {
        package = nodepackage::Build(items, token);
    } catch (const KestrovaException& e) {
        host_->ShowMessage(MwText(6701) + QLatin1Char('\n') + e.Message());
        return false;
    }
    if (!io_->Put(package, nodepackage::PlainText(items))) {
        host_->ShowMessage(MwText(6701));
        return false;
    }
    if (nodepackage::LeavesOutUnreadable(items)) host_->ShowMessage(MwText(8957));
    return true;
}

void NodeClipboard::clearCut()
{
    const bool had = cutting_ || !cutList_.isEmpty();
    cutting_ = false;
    cutList_.clear();
    cutToken_.clear();
    if (had) Q_EMIT cutListChanged(cutList_);
}

bool NodeClipboard::Copy()
{
    clearCut();
    return putSelection(nodepackage::NewToken());
}

bool NodeClipboard::Cut()
{
    clearCut();
    const QList<DataNode*> items = host_->SelectedItems();
    if (items.isEmpty()) return false;
    const QString token = nodepackage::NewToken();
    // Marked first, so the user sees what the cut takes; a clipboard that
    // did not take the package leaves nothing marked.
    cutting_ = true;
    cutList_ = items;
    cutToken_ = token;
    Q_EMIT cutListChanged(cutList_);
    if (!putSelection(token)) {
        clearCut();
        return false;
    }
    return true;
}

void NodeClipboard::ItemFreed(DataNode* item)
{
    const qsizetype before = cutList_.size();
    cutList_.removeIf([item](DataNode* d) { return d == item || d->IsChildOf(item); });
    if (cutList_.size() != before) Q_EMIT cutListChanged(cutList_);
}

bool NodeClipboard::cutWithinFileOf(ContainerNode* folder) const
{
    FileNode* file = fileOfNode(folder);
    if (!file || cutList_.isEmpty() || folder->IsTE()) return false;
    for (DataNode* d : cutList_)
        if (d->IsFile() || fileOfNode(d) != file) return false;
    return true;
}

QList<DataNode*> NodeClipboard::Paste()
{
    DataNode* shown = host_->FocusedItem();
    if (!shown || shown->IsTE()) return {};
    if (!shown->CheckCanChange(false, false)) {
        host_->ShowMessage(MwText(996));
        return {};
    }
    ContainerNode* folder = clipboardFolder(shown) ? clipboardFolder(shown) : shown->ParentFolder();
    if (!folder || folder->DataType() == NodeType::MainFile) return {};
    QString refused;
    const QPointer<NodeClipboard> alive(this);
    const QByteArray bytes = io_->Package(&refused);
    // Another program's package is read with the event loop going on: a
    // tree that changed meanwhile (the node gone or another focused) takes
    // nothing.
    if (!alive || host_->FocusedItem() != shown) return {};
    if (!refused.isEmpty()) host_->ShowMessage(refused);
    if (bytes.isEmpty()) return {};
    nodepackage::Package package;
    try {
        package = nodepackage::Read(bytes);
    } catch (const KestrovaException& e) {
        host_->ShowMessage(e.Message());
        return {};
    }
    const bool ownCut = cutting_ && !cutToken_.isEmpty() && package.token == cutToken_;
    if (ownCut && nodepackage::IsSameOrBelow(folder, cutList_)) {
        host_->ShowMessage(MwText(6700));
        return {};
    }
    QList<DataNode*> added;
    if (ownCut && cutWithinFileOf(folder)) {
        // Within one phrase file a cut and paste is a move, as a drag is:
        // the items keep their IDs and dates, so that a merge with another
        // copy's version sees them moved, not deleted and made anew. What
        // may not leave its folder is copied.
        const QList<DataNode*> cut = cutList_;
        clearCut();
        DataNode* after = shown == folder ? folder->LastChild() : shown;
        while (after && nodepackage::IsSameOrBelow(after, cut)) after = after->PrevData();
        TreeChangeBracket bracket(folder->ParentMainFile(), [this](bool b) { Q_EMIT changing(b); });
        try {
            added = droprules::DropItems(cut, droprules::Place{folder, after}, false);
        } catch (const KestrovaException& e) {
            host_->ShowMessage(MwText(2854) + QLatin1Char('\n') + e.Message());
        }
        if (!added.isEmpty()) host_->SelectItems(added);
        return added;
    }
    {
        TreeChangeBracket bracket(folder->ParentMainFile(), [this](bool b) { Q_EMIT changing(b); });
        try {
            bool cancelled = false;
            added = nodepackage::InsertWithProgress(package, folder, shown == folder ? nullptr : shown, &cancelled);
            // A cancelled paste took its copies back: the cut items stay too.
            if (cancelled) return {};
        } catch (const KestrovaException& e) {
            host_->ShowMessage(MwText(2854) + QLatin1Char('\n') + e.Message());
            return {};
        }
        if (ownCut) {
            // Only what may go goes; the rest stays in place.
            QList<DataNode*> cut = cutList_;
            clearCut();
            while (!cut.isEmpty()) {
                DataNode* d = cut.takeFirst();
                cut.removeIf([d](DataNode* e) { return e->IsChildOf(d); }); // they go with it
                if (MayRemoveNode(d)) d->Delete(false);
            }
        }
    }
    if (cutting_ && !ownCut) {
        // The clipboard holds another package than the cut's: what was cut stays.
        clearCut();
        host_->ShowMessage(MwText(6702));
    }
    if (!added.isEmpty()) host_->SelectItems(added);
    return added;
}
