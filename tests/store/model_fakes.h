#pragma once
// Recording fakes of the store's services for the model tests.
#include "store/StoreContext.h"
#include "store/StoreInterfaces.h"

#include <QList>
#include <QPair>
#include <QString>

class FakeClock : public store::IStoreClock {
public:
    // Fixed time returned by nowUtc; a test may assign another value to control what the store
    // reads as the current time.
    double now = 45000.5;
    double nowUtc() const override { return now; }
};

class FakeTranslator : public store::IStoreTranslator {
public:
    QString text(int n) const override
    {
        // One text id gets a fixed format with a %s placeholder. Every other id yields "T"
        // followed by its number, so 42 gives "T42" and a test can tell which id was asked for.
        if (n == 1013) return QStringLiteral("Path: %s");
        return QStringLiteral("T%1").arg(n);
    }
};

class FakeHotkeys : public store::IHotkeyRegistry {
public:
    // Registered (key, node) pairs in call order. removeOne drops only the first equal pair, so a
    // pair registered twice still has one entry after a single unregister.
    QList<QPair<quint16, DataNode*>> live;
    void registerHotkey(quint16 key, DataNode* data) override { live.append({key, data}); }
    void unregisterHotkey(quint16 key, DataNode* data) override { live.removeOne({key, data}); }
};


#include <QMap>
#include <QStringList>
#include <algorithm>
#include <map>
#include <memory>
#include <vector>

#include "store/ContainerNode.h"
#include "store/PhraseRoot.h"

// An observer that builds its own copy of the tree from the notifications
// alone (as a model over the store would see it) and checks every announced
// row against the store at the moment it is announced. faults lists what did
// not match; log the calls in a short form ("+parent@row", "-parent@row",
// "~from@row>to@row", "=node").
class TreeMirror : public store::IStoreObserver {
public:
    // Shadow entry: parent link, child pointers in row order, and the store node it mirrors. The
    // nodes map owns the entries, and the vectors only point at them.
    struct Node {
        Node* parent = nullptr;
        std::vector<Node*> children;
        DataNode* data = nullptr;
    };
    // Mirrors the store root. Its data is set by the constructor or by the test, and it is never
    // put into the nodes map, so find compares against it first.
    Node root;
    QStringList faults;
    QStringList log;
    // Nesting depth of beginUpdate and endUpdate calls, which returns to zero when they are
    // balanced. changes counts nodeChanged calls.
    int updates = 0;
    int changes = 0;

    explicit TreeMirror(PhraseRoot* main = nullptr) { root.data = main; }

    // Resolves a store node to its shadow entry: the root by pointer comparison, others through
    // the map. Gives null for a node that was never announced or whose removal has already been
    // applied.
    Node* find(DataNode* d)
    {
        if (d == root.data) return &root;
        const auto it = nodes.find(d);
        return it == nodes.end() ? nullptr : it->second.get();
    }
    // True when the copy has the store's shape below the root.
    bool matchesStore() { return sameShape(&root); }

    // An unknown parent returns before pending is set, so the following nodeInserted reports an
    // unannounced insert. A row equal to the child count appends. The count check runs before the
    // store adds the row, so both sides must still show the old number of rows.
    void nodeAboutToBeInserted(DataNode* parent, int row) override
    {
        log << QStringLiteral("+%1@%2").arg(name(parent)).arg(row);
        Node* p = find(parent);
        if (!p) return fault(QStringLiteral("insert under unknown parent"));
        if (row < 0 || row > static_cast<int>(p->children.size()))
            fault(QStringLiteral("insert row %1 out of range").arg(row));
        checkCount(p);
        // Only one announcement is held at a time, and a second about-to call before nodeInserted
        // replaces it.
        pending = {p, row};
    }
    void nodeInserted(DataNode* node) override
    {
        // Takes the pending slot and clears it, so one announcement pairs with one insert.
        auto [p, row] = pending;
        if (!p) return fault(QStringLiteral("inserted without announcement"));
        pending = {};
        auto n = std::make_unique<Node>();
        n->parent = p;
        n->data = node;
        // Clamping lets an out-of-range row, already recorded as a fault, still insert. For
        // example, row 5 under 2 children goes to the end.
        p->children.insert(p->children.begin() + std::clamp(row, 0, static_cast<int>(p->children.size())),
                           n.get());
        // The map takes ownership, and the parent's vector keeps a raw pointer to the same entry.
        nodes[node] = std::move(n);
        // After insertion the store must report the announced parent and row for the node.
        if (node->ParentData() != p->data || node->TreeRow() != row)
            fault(QStringLiteral("inserted %1 not at announced row").arg(name(node)));
    }
    // Checks the shadow holds node at that row under parent, and that the store still places it
    // there before removal. The count is compared while both sides still include the row.
    void nodeAboutToBeRemoved(DataNode* node, DataNode* parent, int row) override
    {
        log << QStringLiteral("-%1@%2").arg(name(parent)).arg(row);
        Node* p = find(parent);
        if (!p || row < 0 || row >= static_cast<int>(p->children.size()) || p->children[row]->data != node)
            return fault(QStringLiteral("remove of %1: row %2 is not it").arg(name(node)).arg(row));
        if (node->TreeRow() != row) fault(QStringLiteral("store has %1 elsewhere").arg(name(node)));
        checkCount(p);
        pending = {p, row};
    }
    // The removed node argument is not used, and the row must equal the announced one. drop frees
    // the entry and its subtree from the map, and the count is compared again once the store has
    // dropped its row.
    void nodeRemoved(DataNode*, int row) override
    {
        auto [p, r] = pending;
        pending = {};
        if (!p || r != row) return fault(QStringLiteral("removed without announcement"));
        Node* n = p->children[row];
        p->children.erase(p->children.begin() + row);
        drop(n);
        checkCount(p);
    }
    // Both rows are in before-move terms: toRow counts the source row as still present, so it may
    // equal the target's child count. Within one parent, toRow equal to fromRow or fromRow + 1
    // would leave the node where it is, and that is recorded.
    void nodeAboutToBeMoved(DataNode* node, DataNode* from, int fromRow, DataNode* to,
                            int toRow) override
    {
        log << QStringLiteral("~%1@%2>%3@%4").arg(name(from)).arg(fromRow).arg(name(to)).arg(toRow);
        Node* f = find(from);
        Node* t = find(to);
        if (!f || !t || fromRow < 0 || fromRow >= static_cast<int>(f->children.size()) ||
            f->children[fromRow]->data != node)
            return fault(QStringLiteral("move of %1: source row is not it").arg(name(node)));
        if (toRow < 0 || toRow > static_cast<int>(t->children.size()))
            fault(QStringLiteral("move row %1 out of range").arg(toRow));
        if (f == t && (toRow == fromRow || toRow == fromRow + 1)) fault(QStringLiteral("move to itself"));
        if (node->TreeRow() != fromRow) fault(QStringLiteral("store has %1 elsewhere").arg(name(node)));
        checkCount(f);
        checkCount(t);
        move = {f, fromRow, t, toRow};
    }
    void nodeMoved(DataNode* node) override
    {
        if (!move.from) return fault(QStringLiteral("moved without announcement"));
        Node* n = move.from->children[move.fromRow];
        move.from->children.erase(move.from->children.begin() + move.fromRow);
        // Turns the before-move target row into an index after the source is erased. In the same
        // parent a later target shifts down by one, so fromRow 1 and toRow 3 insert at 2.
        const int at = move.from == move.to && move.toRow > move.fromRow ? move.toRow - 1 : move.toRow;
        move.to->children.insert(move.to->children.begin() + at, n);
        n->parent = move.to;
        // The store must then show the node under the target at that same index.
        if (node->ParentData() != move.to->data || node->TreeRow() != at)
            fault(QStringLiteral("moved %1 not where announced").arg(name(node)));
        move = {};
    }
    void nodeChanged(DataNode* node, store::NodeChange) override
    {
        ++changes;
        if (!find(node)) fault(QStringLiteral("change of a node not in the tree"));
    }
    void beginUpdate() override { ++updates; }
    void endUpdate() override { --updates; }

    // Label used in log and fault texts: "root" for the main file node, the node's description
    // otherwise, and "null" when there is no node.
    static QString name(DataNode* d)
    {
        return d ? (d->DataType() == NodeType::MainFile ? QStringLiteral("root") : d->Description())
                 : QStringLiteral("null");
    }

private:
    // Owns every shadow entry except root, so erasing a key frees its entry.
    std::map<DataNode*, std::unique_ptr<Node>> nodes;
    // Parent and row of an announced insert or removal, reset when the done call arrives.
    // {nullptr, -1} means nothing is outstanding.
    std::pair<Node*, int> pending{nullptr, -1};
    // The announced move, held until nodeMoved applies it; a null from means none is pending.
    struct {
        Node* from = nullptr;
        int fromRow = -1;
        Node* to = nullptr;
        int toRow = -1;
    } move;

    void fault(const QString& f) { faults << f; }
    // Erases the subtree's map entries depth-first, each child before its parent, because erasing
    // a key frees the entry whose children are being walked. The parent's child vector is edited
    // by the caller.
    void drop(Node* n)
    {
        for (Node* c : n->children) drop(c);
        nodes.erase(n->data);
    }
    // Compares the shadow child count with the store's row count, for container nodes only. A null
    // or non-container node is skipped.
    void checkCount(Node* p)
    {
        if (p->data && p->data->IsContainer() &&
            static_cast<ContainerNode*>(p->data)->TreeChildCount() != static_cast<int>(p->children.size()))
            fault(QStringLiteral("%1 has %2 rows in the store, %3 announced")
                      .arg(name(p->data))
                      .arg(static_cast<ContainerNode*>(p->data)->TreeChildCount())
                      .arg(p->children.size()));
    }
    // A non-container must have no shadow children. A container must match in count and in the
    // node at every row, checked recursively down the tree.
    bool sameShape(Node* n)
    {
        if (!n->data || !n->data->IsContainer()) return n->children.empty();
        auto* f = static_cast<ContainerNode*>(n->data);
        if (f->TreeChildCount() != static_cast<int>(n->children.size())) return false;
        for (int i = 0; i < f->TreeChildCount(); ++i)
            if (f->TreeChild(i) != n->children[i]->data || !sameShape(n->children[i])) return false;
        return true;
    }
};

// Popup entries that remember what the store put into them.
class FakePopupItem : public store::IPopupItem {
public:
    // Kept as passed to newItem, and data() falls back to init.data until setData is called.
    store::PopupItemInit init;
    QMap<int, QString> captions;
    QString menuText;
    bool ownColor = false;
    DataNode* itemData = nullptr;
    // Appended children and the static item become owned here. The casts assume the items came
    // from FakePopupBuilder.
    std::vector<std::unique_ptr<FakePopupItem>> children;
    std::unique_ptr<FakePopupItem> staticItem;

    void setCaption(int column, const QString& text) override { captions[column] = text; }
    QString caption(int column) const override { return captions.value(column); }
    void setMenuText(const QString& text) override { menuText = text; }
    void setOwnTextColor(bool own) override { ownColor = own; }
    // Colours are not recorded.
    void setTextColor(int, quint32) override {}
    void setData(DataNode* d) override { itemData = d; }
    DataNode* data() const override { return itemData ? itemData : init.data; }
    void appendChild(store::IPopupItem* item) override
    {
        children.emplace_back(static_cast<FakePopupItem*>(item));
    }
    int childCount() const override { return static_cast<int>(children.size()); }
    bool hasStaticItem() const override { return staticItem != nullptr; }
    // Replacing the static item frees the previous one.
    void staticAdd(store::IPopupItem* item) override { staticItem.reset(static_cast<FakePopupItem*>(item)); }
    void staticClear() override { staticItem.reset(); }
    void clearChildren() override { children.clear(); }
};

class FakePopupBuilder : public store::IPopupMenuBuilder {
public:
    // Returns a heap item that the caller owns until it is appended, with the caption for the
    // init's column already filled in.
    store::IPopupItem* newItem(const store::PopupItemInit& init) override
    {
        auto* i = new FakePopupItem;
        i->init = init;
        i->captions[init.column] = init.caption;
        return i;
    }
};

class FakeIdentity : public store::IStoreIdentity {
public:
    QString name = QStringLiteral("ann");
    QString systemUserName() const override { return name; }
};

// A fresh store context with the fakes as its services, for the lifetime of
// the object.
struct FakeServices {
    FakeClock clock;
    FakeTranslator translator;
    FakeHotkeys hotkeys;
    FakePopupBuilder popups;
    FakeIdentity identity;
    // Declared after the fakes, so it is destroyed before them and never points at a fake that is
    // gone. The constructor fills its services with the members' addresses.
    store::ScopedStoreContext context;
    FakeServices()
    {
        store::StoreServices& s = context.get().services;
        s.clock = &clock;
        s.translator = &translator;
        s.hotkeys = &hotkeys;
        s.popupBuilder = &popups;
        s.identity = &identity;
    }
};
