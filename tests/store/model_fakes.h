#pragma once
// Recording fakes of the store's services for the model tests.
#include "store/StoreInterfaces.h"

#include <QList>
#include <QPair>
#include <QString>

class FakeClock : public store::IStoreClock {
public:
    double now = 45000.5;
    double nowUtc() const override { return now; }
};

class FakeTranslator : public store::IStoreTranslator {
public:
    QString text(int n) const override
    {
        if (n == 1013) return QStringLiteral("Path: %s");
        return QStringLiteral("T%1").arg(n);
    }
};

class FakeHotkeys : public store::IHotkeyRegistry {
public:
    QList<QPair<quint16, TCustomQuvData*>> live;
    void registerHotkey(quint16 key, TCustomQuvData* data) override { live.append({key, data}); }
    void unregisterHotkey(quint16 key, TCustomQuvData* data) override { live.removeOne({key, data}); }
};


#include <QMap>
#include <algorithm>
#include <memory>
#include <vector>

// A tree view that keeps its entries in memory.
class FakeTree : public store::IPhraseTreeView {
public:
    struct Node {
        Node* parent = nullptr;
        std::vector<Node*> children;
        TCustomQuvData* data = nullptr;
    };
    Node root;
    std::vector<std::unique_ptr<Node>> all;
    int updates = 0;
    int invalidated = 0;

    store::TreeNodeHandle rootNode() override { return &root; }
    store::TreeNodeHandle addChild(store::TreeNodeHandle parent, TCustomQuvData* data) override
    {
        Node* p = parent ? static_cast<Node*>(parent) : &root;
        all.push_back(std::make_unique<Node>());
        Node* n = all.back().get();
        n->parent = p;
        n->data = data;
        p->children.push_back(n);
        return n;
    }
    store::TreeNodeHandle insertBefore(store::TreeNodeHandle sibling, TCustomQuvData* data) override
    {
        Node* s = static_cast<Node*>(sibling);
        all.push_back(std::make_unique<Node>());
        Node* n = all.back().get();
        n->parent = s->parent;
        n->data = data;
        auto& c = s->parent->children;
        c.insert(std::find(c.begin(), c.end(), s), n);
        return n;
    }
    void detach(Node* n)
    {
        auto& c = n->parent->children;
        c.erase(std::find(c.begin(), c.end(), n));
    }
    void moveBefore(store::TreeNodeHandle node, store::TreeNodeHandle sibling) override
    {
        Node* n = static_cast<Node*>(node);
        Node* s = static_cast<Node*>(sibling);
        detach(n);
        n->parent = s->parent;
        auto& c = s->parent->children;
        c.insert(std::find(c.begin(), c.end(), s), n);
    }
    void moveToLastChild(store::TreeNodeHandle node, store::TreeNodeHandle parent) override
    {
        Node* n = static_cast<Node*>(node);
        detach(n);
        n->parent = static_cast<Node*>(parent);
        n->parent->children.push_back(n);
    }
    void setNodeData(store::TreeNodeHandle node, TCustomQuvData* data) override
    {
        static_cast<Node*>(node)->data = data;
    }
    void deleteNode(store::TreeNodeHandle node) override
    {
        Node* n = static_cast<Node*>(node);
        for (Node* c : std::vector<Node*>(n->children)) deleteNode(c);
        detach(n);
    }
    void invalidateNode(store::TreeNodeHandle) override { ++invalidated; }
    void repaintNode(store::TreeNodeHandle) override {}
    void beginUpdate() override { ++updates; }
    void endUpdate() override { --updates; }
};

// Popup entries that remember what the store put into them.
class FakePopupItem : public store::IPopupItem {
public:
    store::PopupItemInit init;
    QMap<int, QString> captions;
    QString menuText;
    bool ownColor = false;
    TCustomQuvData* itemData = nullptr;
    std::vector<std::unique_ptr<FakePopupItem>> children;
    std::unique_ptr<FakePopupItem> staticItem;

    void setCaption(int column, const QString& text) override { captions[column] = text; }
    QString caption(int column) const override { return captions.value(column); }
    void setMenuText(const QString& text) override { menuText = text; }
    void setOwnTextColor(bool own) override { ownColor = own; }
    void setTextColor(int, quint32) override {}
    void setData(TCustomQuvData* d) override { itemData = d; }
    TCustomQuvData* data() const override { return itemData ? itemData : init.data; }
    void appendChild(store::IPopupItem* item) override
    {
        children.emplace_back(static_cast<FakePopupItem*>(item));
    }
    int childCount() const override { return static_cast<int>(children.size()); }
    bool hasStaticItem() const override { return staticItem != nullptr; }
    void staticAdd(store::IPopupItem* item) override { staticItem.reset(static_cast<FakePopupItem*>(item)); }
    void staticClear() override { staticItem.reset(); }
    void clearChildren() override { children.clear(); }
};

class FakePopupBuilder : public store::IPopupMenuBuilder {
public:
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

// Installs the fakes for the lifetime of the object.
struct FakeServices {
    FakeClock clock;
    FakeTranslator translator;
    FakeHotkeys hotkeys;
    FakePopupBuilder popups;
    FakeIdentity identity;
    store::StoreServices saved;
    FakeServices()
    {
        saved = store::services();
        store::services().clock = &clock;
        store::services().translator = &translator;
        store::services().hotkeys = &hotkeys;
        store::services().popupBuilder = &popups;
        store::services().identity = &identity;
    }
    ~FakeServices() { store::services() = saved; }
};
