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
// components owned by the component found before it. A window or a property
// page owns everything designed on it, however deeply placed (its panels,
// splitters, controls, tab pages and commands), down to the next window or
// page, which owns its own; the nearest of that name wins. After any other
// component the next name is looked up among what is placed in it, on the
// same terms ("Ribbon,HomeTab").
ControlPath ResolveControlPath(QObject* root, const QString& path);

// Property that makes a widget the owner of the controls placed on it (a
// property page), as a window is.
inline constexpr const char* kOwnsControlsProperty = "kestrovaOwnsControls";

// The component in the user's words: the caption of a command, button or
// check box, a tab page's tab text, else its name.
QString ControlCaption(QObject* component);

// The component only shows something when acted on: a tab page, a
// component that is neither a command nor a button (the window opens), or
// one of the commands that open a view, the log, the help or the about box.
// A link acts on anything else only once the user has agreed.
bool ControlOnlyShows(QObject* component);

// Property that keeps a component out of reach of "execctrl:" (settings that
// widen sharing, commands that drop changes without asking).
inline constexpr const char* kNoRemoteProperty = "kestrovaNoRemote";

// Property of a checkable button that shows the controls its block keeps
// folded away (a page's "Details"): a control hidden there is reached by
// opening the block first, as the user must.
inline constexpr const char* kUnfoldsProperty = "kestrovaUnfolds";

// Acts on the component as the user's click would: actions run, buttons
// are clicked, a radio button is clicked unless chosen, a check box is
// clicked unless it shows the state already, a tab page's tab is chosen.
// A control folded away is shown first by its block's button. A control
// that is disabled, on a property page not shown or hidden still is left
// alone. False when the component is refused, out of reach or of no known
// kind.
bool ActOnControl(QObject* component, bool state);
