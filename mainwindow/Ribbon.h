#pragma once
// The ribbon of the main window: tabs of grouped tool buttons. Every button
// runs one of the window's actions (found by object name), so it shares the
// action's caption, enabled state and shortcut with the menus and keys.
#include <QTabWidget>

class QAction;

struct TRibbonCommand {
    const char* name;   // command name
    int id;             // command id
    const char* action; // object name of the bound action
};

// The commands bound to actions, as the ribbon shows them.
const QList<TRibbonCommand>& RibbonCommands();

class TRibbon : public QTabWidget {
    Q_OBJECT
public:
    explicit TRibbon(QWidget* parent = nullptr);
    // Builds the tabs from the actions found below actionOwner; commands
    // whose action does not exist are left out.
    void Build(QObject* actionOwner);
    void Translate();
    // The action a command runs (nullptr when it is not bound).
    QAction* CommandAction(const QString& name) const;

private:
    QObject* owner_ = nullptr;
};
