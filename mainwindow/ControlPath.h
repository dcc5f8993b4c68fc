#pragma once
// The window's commands by name, as a "execctrl:" command string reaches
// them: a path of object names walked from the window, and what acting on
// the component found means for its kind.
#include <QString>

class QObject;

// Result of walking a control path from the window.
struct ControlPath {
    QObject* component = nullptr;
    bool state = true;
};

// Walks "name,name,...[;bool]" from root, each name looked up among the
// own children of the component found before it: its direct children and,
// through them, the children of objects that bear no name of their own
// (helpers holding commands, Qt's inner containers such as a tab widget's
// stack, named "qt_..."), never below another named component. A window
// also owns its commands (actions), wherever a helper of it keeps them.
ControlPath ResolveControlPath(QObject* root, const QString& path);

// The component only shows something when acted on: a tab page, or one of
// the commands that open a view, the log, the help or the about box. A
// link acts on anything else only once the user has agreed.
bool ControlOnlyShows(QObject* component);

// Property that keeps a component out of reach of "execctrl:" (settings that
// widen sharing, commands that drop changes without asking).
inline constexpr const char* kNoRemoteProperty = "kestrovaNoRemote";

// Acts on the component: actions run, buttons click, radio buttons check,
// check boxes take the state, tab pages become current. False when the
// component is refused or of no known kind.
bool ActOnControl(QObject* component, bool state);
