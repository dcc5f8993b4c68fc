#pragma once
// What the phrase store needs of the windows and of the system, as small
// interfaces. The main window and the components implement them; tests use
// recording fakes. Nothing here pulls in QtWidgets.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <functional>

class DataNode;

namespace store {

// What changed in a node that stays where it is.
enum class NodeChange {
    Display, // description, icon, colour or options the tree shows
    Repaint, // state drawn around the node (read rights, active switches)
};

// Listens to the shape of the phrase tree. The tree holds the nodes that are
// shown (the main file is its root, always shown; a node is shown while it
// may be read and its parent is shown). Rows count the shown children of a
// parent, 0-based, as DataNode::TreeRow and
// ContainerNode::TreeChild/TreeChildCount give them.
//
// Every "about to" call comes while the tree still has its old shape, its
// pair once the new shape is in place, so a QAbstractItemModel over the nodes
// can forward them to beginInsertRows/endInsertRows and the like. A move's
// toRow counts in the old shape, like beginMoveRows' destination row. Removing
// a folder announces only the folder: its subtree goes with it.
class IStoreObserver {
public:
    virtual ~IStoreObserver() = default;
    virtual void nodeAboutToBeInserted(DataNode* parent, int row) { Q_UNUSED(parent) Q_UNUSED(row) }
    virtual void nodeInserted(DataNode* node) { Q_UNUSED(node) }
    virtual void nodeAboutToBeRemoved(DataNode* node, DataNode* parent, int row)
    {
        Q_UNUSED(node) Q_UNUSED(parent) Q_UNUSED(row)
    }
    virtual void nodeRemoved(DataNode* parent, int row) { Q_UNUSED(parent) Q_UNUSED(row) }
    virtual void nodeAboutToBeMoved(DataNode* node, DataNode* fromParent, int fromRow,
                                    DataNode* toParent, int toRow)
    {
        Q_UNUSED(node) Q_UNUSED(fromParent) Q_UNUSED(fromRow) Q_UNUSED(toParent) Q_UNUSED(toRow)
    }
    virtual void nodeMoved(DataNode* node) { Q_UNUSED(node) }
    virtual void nodeChanged(DataNode* node, NodeChange what) { Q_UNUSED(node) Q_UNUSED(what) }
    // A bulk change (loading, clearing, many options at once) begins or ends;
    // calls nest.
    virtual void beginUpdate() {}
    virtual void endUpdate() {}
};

// One entry of a phrase popup menu (implemented by the popup menu component).
class IPopupItem {
public:
    virtual ~IPopupItem() = default;
    virtual void setCaption(int column, const QString& text) = 0;
    virtual QString caption(int column) const = 0;
    virtual void setMenuText(const QString& text) = 0;
    virtual void setOwnTextColor(bool own) = 0;
    virtual void setTextColor(int column, quint32 color) = 0;
    virtual void setData(DataNode* data) = 0;
    virtual DataNode* data() const = 0;
    // Appends item (ownership passes) after the last child entry.
    virtual void appendChild(IPopupItem* item) = 0;
    virtual int childCount() const = 0;
    virtual bool hasStaticItem() const = 0;
    virtual void staticAdd(IPopupItem* item) = 0;
    virtual void staticClear() = 0;
    virtual void clearChildren() = 0;
};

struct PopupItemInit {
    int column = 0;
    QString caption;
    bool separator = false;
    DataNode* data = nullptr;
    std::function<void(IPopupItem*)> onClick;
    // The entry's hint text, asked for when the hint shows.
    std::function<QString(IPopupItem*)> hint;
    quint32 color = 0xFF000004u;
    bool enabled = true;
};

// Makes popup entries and shows a filled menu.
class IPopupMenuBuilder {
public:
    virtual ~IPopupMenuBuilder() = default;
    virtual IPopupItem* newItem(const PopupItemInit& init) = 0;
    // Caption column the popup currently shows texts in.
    virtual int currentCaptionColumn() const { return 0; }
    // Maximum popup hint length (characters).
    virtual int popupHintLength() const { return 0; }
};

// The popup menu a folder fills and shows.
class IPopupMenu {
public:
    virtual ~IPopupMenu() = default;
    virtual IPopupItem* rootItem() = 0;
    virtual void popup(int x, int y, int autotextMode) = 0;
};

// User-interface texts by number.
class IStoreTranslator {
public:
    virtual ~IStoreTranslator() = default;
    virtual QString text(int number) const = 0;
};

// Wall clock in days since 1899-12-30 (UTC).
class IStoreClock {
public:
    virtual ~IStoreClock() = default;
    virtual double nowUtc() const = 0;
};

// Who runs the program.
class IStoreIdentity {
public:
    virtual ~IStoreIdentity() = default;
    virtual QString systemUserName() const = 0;
};

// Global hotkey registry: for each 16-bit hotkey word the items registered.
class IHotkeyRegistry {
public:
    virtual ~IHotkeyRegistry() = default;
    virtual void registerHotkey(quint16 key, DataNode* data) = 0;
    virtual void unregisterHotkey(quint16 key, DataNode* data) = 0;
};

// The open container of a phrase file while it is read or written: pictures,
// documents and HTML images of phrases are members of it.
class IMemberContainer {
public:
    virtual ~IMemberContainer() = default;
    virtual bool extractMember(const QString& name, QByteArray& data) = 0;
    virtual bool addMember(const QString& name, const QByteArray& data) = 0;
};

// Services of the store (part of its context, store/StoreContext.h). Unset
// entries fall back to defaults (English texts from the language file,
// system clock, login name, no hotkey registry).
struct StoreServices {
    IStoreTranslator* translator = nullptr;
    IStoreClock* clock = nullptr;
    IStoreIdentity* identity = nullptr;
    IHotkeyRegistry* hotkeys = nullptr;
    IPopupMenuBuilder* popupBuilder = nullptr;
    // Downloads and uploads of files at a URL, on FTP or in Dropbox; without
    // it such files load from their cache copy only.
    class IRemoteTransfer* transfer = nullptr;
};

// The current context's services (store/StoreContext.cpp).
StoreServices& services();

// Helpers that go through the services with fallbacks.
// The text of `number`; empty on a thread that holds UntranslatedTexts.
QString translate(int number);
// The text with its "%s" places filled by `args` in order.
QString translate(int number, const QStringList& args);
double nowUtc();
QString systemUserName();

// While one lives, the store's texts on its thread are left empty: for work
// that runs before the program's texts are set up and shows nothing it makes
// (the shipped texts are found beside the program, which needs the
// application object).
class UntranslatedTexts {
public:
    UntranslatedTexts();
    ~UntranslatedTexts();
    UntranslatedTexts(const UntranslatedTexts&) = delete;
    UntranslatedTexts& operator=(const UntranslatedTexts&) = delete;
};

} // namespace store
