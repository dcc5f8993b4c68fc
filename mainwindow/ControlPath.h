#pragma once
// The window's commands by name, as a "execctrl:" command string reaches
// them: a path of object names walked from the window, and what acting on
// the component found means for its kind.
#include <QString>

class QObject;

// Result of walking a control path from the window.
struct TControlPath {
    QObject* component = nullptr;
    bool state = true;
};

// Walks "name,name,...[;bool]" from root, each name looked up below the one before.
TControlPath ResolveControlPath(QObject* root, const QString& path);

// Property that keeps a component out of reach of "execctrl:" (settings that
// widen sharing, commands that drop changes without asking).
inline constexpr const char* kNoRemoteProperty = "kestrovaNoRemote";

// Acts on the component: actions run, buttons click, radio buttons check,
// check boxes take the state, tab pages become current. False when the
// component is refused or of no known kind.
bool ActOnControl(QObject* component, bool state);
