#pragma once
// The ribbon of the main window: tabs of grouped tool buttons. Every button
// runs one of the window's actions (found by object name), so it shares the
// action's caption, enabled state and shortcut with the menus and keys.
// When a tab is wider than the window, its groups collapse, from the last
// one on, into a single button whose menu holds the group's commands.
#include <QTabWidget>

class QAction;

struct RibbonCommand {
    const char* name;   // command name
    int id;             // command id
    const char* action; // object name of the bound action
};

// The commands bound to actions, as the ribbon shows them.
const QList<RibbonCommand>& RibbonCommands();

// A command's icon: the freedesktop name and the program's own drawing.
struct RibbonIcon {
    const char* command;
    const char* theme;
    const char* own;
};
const QList<RibbonIcon>& RibbonIcons();

// Which groups of a tab show collapsed for the width available: groups
// collapse from the last towards the first until the tab fits; when even
// all collapsed do not fit, all are collapsed. fullWidths and
// collapsedWidths are per group; spacing lies between neighbours.
QList<bool> RibbonCollapsedGroups(const QList<int>& fullWidths, const QList<int>& collapsedWidths, int spacing,
                                  int available);

// Whether a command's button shows in the ribbon's modes: the first mode
// always, the second (more macro commands) once the user has put a macro in
// through the ribbon.
bool RibbonCommandShown(const QString& command, bool macroUsed);

class RibbonBar : public QTabWidget {
    Q_OBJECT
public:
    explicit RibbonBar(QWidget* parent = nullptr);
    // Builds the tabs from the actions found below actionOwner; commands
    // whose action does not exist are left out. Actions without an icon get
    // their command's icon.
    void Build(QObject* actionOwner);
    void Translate();
    // The ribbon's modes: the second shows once a macro was put in through it.
    void SetMacroUsed(bool used);
    bool MacroUsed() const { return macroUsed_; }
    // The action a command runs (nullptr when it is not bound).
    QAction* CommandAction(const QString& name) const;
    // The width the widest tab takes with every group open.
    int FullWidth() const;
    // How many groups of the shown tab show collapsed now (the others fit
    // themselves when they are shown).
    int CollapsedCount() const;

private:
    QObject* owner_ = nullptr;
    bool macroUsed_ = false;
};
