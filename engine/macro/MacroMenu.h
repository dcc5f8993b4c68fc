#pragma once
// The macro insert menu and the dispatch to the commands' editor dialogs as
// data: the main window's editor builds its menu from BuildMacroMenu, opens
// the dialog class MacroDialogFor names and turns the answer into command
// text with ComposeMacroCommand. No widgets here.
#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace macro {

// Bit (1 << kind) for each allowed command kind.
using MacroTypes = quint32;
constexpr MacroTypes kAllMacroKinds = 0xFF;

extern const char* const kMacroMenuLayout;

struct MacroMenuEntry {
    enum Type { Command = 1, Group = 2, Separator = 3, Attribute = 4 };
    Type type = Command;
    int id = -1;        // command index, group caption id, separator 1800, attribute index
    int captionId = -1; // text id of the caption (-1: "-")
    int image = -1;
    QString attribute; // Attribute entries: the directory attribute ("" for the dialog entry)
    QList<MacroMenuEntry> children;
};

QList<MacroMenuEntry> BuildMacroMenu(const QString& layout, MacroTypes allowedKinds);

// Directory attributes of the "adldap" submenu.
int GetLdapAttributeCount();
int GetLdapAttributeCaptionId(int index);
QString GetLdapAttributeName(int index);

// The editor dialog of a command and what it is given.
struct MacroDialogRow {
    QString dialogClass; // empty: the command needs no options
    int captionId = -1;
    int hintId = -1;
    int labelId = -1;
    QString helpKeyword;
    QString dataOption;
    bool fileFilter = false;
};
// mailMethod and outlook choose among the mail dialogs.
MacroDialogRow MacroDialogFor(int index, int mailMethod = 1, bool outlook = false);
QString DialogFilter(int index, const std::function<QString(int)>& translate);
// "{#keyword options}" from the dialog's answer (nullopt: cancelled, the
// empty text); a command without dialog is complete at once.
QString ComposeMacroCommand(int index, const std::optional<QString>& options);

} // namespace macro
