#pragma once
// The editor dialogs of macro commands, as the phrase editor sees them. The
// dialogs live beside the main window, not below it, so the program installs
// their implementation here at start-up; tests install a scripted one.
#include <QString>
#include <optional>

class QWidget;

class IMacroCommandEditor {
public:
    virtual ~IMacroCommandEditor() = default;
    // A new command of the insert menu's entry `commandIndex` (the index the
    // macro menu's entries carry): the complete command text ("{#...}"), or
    // nullopt when the user cancelled.
    virtual std::optional<QString> NewCommand(QWidget* parent, int commandIndex) = 0;
    // An existing command read back into its dialog: the new command text, or
    // nullopt when the user cancelled or the command has no dialog.
    virtual std::optional<QString> EditCommand(QWidget* parent, const QString& commandText) = 0;
    // Whether EditCommand can open a dialog for this command text.
    virtual bool CanEdit(const QString& commandText) const = 0;
};

// Null until installed; without one the editor inserts commands that need
// no options and offers no re-edit.
IMacroCommandEditor* MacroCommandEditor();
void SetMacroCommandEditor(IMacroCommandEditor* editor);
