#pragma once
// Command strings of the wqx:// scheme ("execphrase:", "exectext:",
// "setsetting:", "execctrl:", "enable") and their execution against the
// running program; "execctrl:" reaches the window's commands by name
// (mainwindow/ControlPath.h). Text from outside is data: an inserted text
// runs no command that starts a program, sends data or changes phrases.
// A command string that came from a link (the desktop's handler of wqx://
// starts the program with "-link") does only what shows something without
// asking; whatever else it would do is asked of the user first. Typed on
// the user's own command line, the same strings run as they are.
#include "mainwindow/ControlPath.h"

#include <QString>
#include <QStringList>

// What a command string may reach in the running program.
class IRemoteCommandTarget {
public:
    virtual ~IRemoteCommandTarget() = default;
    virtual void ExecuteAutotext(const QString& autotext) = 0;
    // restricted: macros that start programs, send data or change phrases are refused.
    virtual void InsertText(const QString& text, bool restricted) = 0;
    virtual void SetProgramDisabled(bool disabled) = 0;
    virtual void ShowInformation(const QString& text) = 0;
    virtual void ExecuteControlCommand(const QString& path) = 0;
    // "setsetting:name,value": a switch of the program by its option name.
    virtual void SetSetting(const QString& name, const QString& value) {}
};

// "%XX" sequences are bytes of UTF-8 text; %00 and sequences that are not
// two hexadecimal digits are dropped. Bytes that do not form UTF-8 are taken
// as Latin-1 characters.
QString DecodeRemoteText(const QString& text);

// "<br/>" and "<br>" (any case) become CR LF.
QString ConvertBreaks(const QString& text);

// The command string as received, without the one trailing "/" a browser
// appends to a URL. Everything below takes the string so made, and it is
// made once: "execctrl:ExitAct//" stays "execctrl:ExitAct/".
QString RemoteCommandText(const QString& received);

// Carries out a command string made by RemoteCommandText.
void RunRemoteCommand(const QString& command, IRemoteCommandTarget& target);

// What a command string does, as far as a link may do it unasked.
enum class RemoteCommandKind {
    Nothing,  // a name that is not a command
    Shows,    // shows its text
    Control,  // "execctrl:": depends on the component it names
    Changes,  // inserts, types, changes settings or switches the program on
};
// Of a command string made by RemoteCommandText.
RemoteCommandKind ClassifyRemoteCommand(const QString& command);
