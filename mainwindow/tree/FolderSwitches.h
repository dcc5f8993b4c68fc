#pragma once
// The two switches of folders in the tree's context menu: "Active" and
// "Show in popup". Each inverts the switch of every selected folder that may
// be changed; the others are skipped and counted in one message.
#include <QObject>
#include <functional>

class QAction;
class INodeCommandHost;
class DataNode;

class FolderSwitches : public QObject {
    Q_OBJECT
public:
    FolderSwitches(INodeCommandHost* host, QObject* parent = nullptr);

    QAction* ActiveAct = nullptr;
    QAction* ShowInPopupAct = nullptr;

    // Enabled and checked for the focused node.
    void UpdateState();
    void Translate();

    // Inverts the switch of the selected folders; the count of folders skipped.
    int ToggleActive();
    int ToggleShowInPopup();

    // Around the change of the shown folder: its page stores before and
    // reloads after.
    std::function<void(DataNode* folder, bool before)> aroundChange;

private:
    int toggle(bool active);
    INodeCommandHost* host_;
};
