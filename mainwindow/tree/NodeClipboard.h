#pragma once
// Copy, cut and paste of nodes through the clipboard (the node package of
// NodePackage.h under CF_XML, beside the nodes' plain text).
//
// A cut only marks the nodes (drawn grey); they go when a paste inserted the
// package that the cut put on the clipboard, recognised by the package's
// token. When the clipboard did not take the package, or holds another one
// by the time of the paste (a later copy of another program or of another
// running copy of this one), the marks are cleared, the user is told and
// nothing is deleted. Nodes that leave the tree leave the cut list.
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QAction;
#include "store/DataNode.h" // complete type for the signals
class ContainerNode;
class INodeCommandHost;

// The clipboard as the commands see it; tests replace it.
class INodeClipboardIO {
public:
    virtual ~INodeClipboardIO() = default;
    // Puts a package and its plain text; false when the clipboard did not
    // take them.
    virtual bool Put(const QByteArray& package, const QString& text) = 0;
    // The package on the clipboard; empty when it holds none, or when it
    // could not be read, which `refused` then says to the user.
    virtual QByteArray Package(QString* refused) = 0;
    // Whether a package is on the clipboard (without reading it).
    virtual bool HasPackage() { return !Package(nullptr).isEmpty(); }
};

// The system clipboard (QClipboard). Whether another program's offer holds
// a package is looked at beside the main thread; `learned` is called on the
// main thread once the answer came. Another program's package is read as a
// paste reads it (components/TextPaste.h, ReadPasteOffer): within two
// seconds and the paste's bound of markup, refused in words beyond them.
std::unique_ptr<INodeClipboardIO> MakeSystemNodeClipboard(std::function<void()> learned = {});

class NodeClipboard : public QObject {
    Q_OBJECT
public:
    NodeClipboard(INodeCommandHost* host, QObject* parent = nullptr);
    ~NodeClipboard() override;

    QAction* CopyNodeAct = nullptr;
    QAction* CutNodeAct = nullptr;
    QAction* PasteNodeAct = nullptr;
    QList<QAction*> Actions() const { return {CopyNodeAct, CutNodeAct, PasteNodeAct}; }
    void Translate();
    void UpdateState();

    // The clipboard used (the system's by default); the object is kept.
    void SetIO(std::unique_ptr<INodeClipboardIO> io);

    // The commands on the host's selection. Copy and Cut answer whether the
    // package went on the clipboard; Paste gives the nodes it inserted.
    bool Copy();
    bool Cut();
    QList<DataNode*> Paste();

    bool IsCutting() const { return cutting_; }
    const QList<DataNode*>& CutList() const { return cutList_; }
    // A node (and everything below it) is about to leave the tree.
    void ItemFreed(DataNode* item);

Q_SIGNALS:
    // The cut marks changed (the view repaints them).
    void cutListChanged(const QList<DataNode*>& items);
    // Around a paste (the window switches the program off meanwhile).
    void changing(bool begin);

private:
    bool putSelection(const QString& token);
    void clearCut();
    // The cut items all lie in the phrase file of `folder` (not a
    // TextExpander file): their paste there moves them.
    bool cutWithinFileOf(ContainerNode* folder) const;

    INodeCommandHost* host_;
    std::unique_ptr<INodeClipboardIO> io_;
    bool cutting_ = false;
    QList<DataNode*> cutList_;
    QString cutToken_;
};
