#pragma once
// "Duplicate" (Ctrl+D): every selected node that may be copied gets a copy
// right after itself, with everything below it. Nodes that may not be copied,
// or whose folder may not change, are skipped and counted in one message.
#include <QObject>
#include <functional>

class QAction;
class INodeCommandHost;

class DuplicateCommand : public QObject {
    Q_OBJECT
public:
    DuplicateCommand(INodeCommandHost* host, QObject* parent = nullptr);

    QAction* DuplicateAct = nullptr;

    void UpdateState();
    void Translate();
    // The copies made; the skipped count through the host's message.
    int DuplicateSelected();

    // Around the whole change (the window stores the shown page and switches
    // the program off meanwhile).
    std::function<void(bool begin)> changing;
    std::function<void(const QString&)> log;

private:
    INodeCommandHost* host_;
};
