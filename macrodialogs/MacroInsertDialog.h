#pragma once
// The editor dialogs of macro commands. Each dialog composes the option text
// of one command (GetParameters) and reads an existing option text back into
// its controls (SetParameters); the dispatcher (MacroCommandDialogs.h) adds
// the keyword and braces.
//
// Most dialogs are one form (MacroTableDialog.ui) filled from a table of the
// command's options: which option word fills which control. Reading back
// uses MacroOptionScanner with the engine's option words; options are
// written back in the order they were read, new ones in table order, and
// text the table does not know is kept and written back as it stood.
#include <QDialog>
#include <QList>
#include <QString>
#include <functional>
#include <memory>

class IMacroCommandEditor;
class QFormLayout;
class QMenu;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QWidget;

namespace Ui {
class MacroTableDialog;
}

namespace macrodialogs {

// The blanks that end a text (the separator before the next option).
QString TrailingBlanks(const QString& text);

// Keeps a memo to at most maxChars characters, as a one-line edit's maximum
// length does: what goes past it is dropped.
void LimitPlainText(QPlainTextEdit* memo, int maxChars);

// A filter of "Description|mask;mask" pairs as the file dialog's name
// filters ("Description (mask mask)" a line each).
QString NameFilters(const QString& pairs);

// The translated text of an id (the program's language, else the English file).
QString MacroText(int id);

class MacroInsertDialog : public QDialog {
    Q_OBJECT
public:
    using QDialog::QDialog;
    virtual QString GetParameters() = 0;
    virtual void SetFormat(const QString&) {}
    virtual void SetParameters(const QString& options) = 0;
    // OK is enabled only while this is true.
    virtual bool IsValid() const { return true; }
    // The command's index in the macro table (set by the dispatcher).
    int commandIndex = -1;
    // Opens further commands' dialogs from the macro menu of the fields.
    IMacroCommandEditor* Editor = nullptr;
    // Picks a file (folder: a folder) for a browse button; an empty text
    // when the user cancels; several files a line each where a field takes
    // several. Unset: the desktop's file dialog.
    std::function<QString(QWidget* parent, bool folder)> ChooseFile;
    // The file chooser's filters, "Description|mask;mask|..." pairs as the
    // language file holds them (empty: all files).
    QString FileFilter;
    QString choosePath(bool folder);
    QStringList choosePaths();

    // The macro menu of a free-text field (line edit, text edit, editable
    // combo box): its right click offers the commands that give a value,
    // and the chosen command, composed in its own dialog, goes in at the
    // field's caret.
    void installMacroMenu(QWidget* field);
    QMenu* macroMenu(QWidget* field);
    static void InsertAtCaret(QWidget* field, const QString& text);

protected:
    // On the first show: the dialog's buttons go to the end of the tab
    // chain and the first field takes the focus, so typing starts in it.
    void showEvent(QShowEvent* e) override;

private:
    bool m_focusPlaced = false;
};

struct MacroField {
    enum Kind {
        Main,   // the free text before the first option
        Text,   // one line
        Memo,   // several lines
        Flag,   // an option without value: a check box
        FlagText, // an option whose value may be empty: a check box and an edit
        Choice, // an editable list of values ("a|b|c")
        Secret, // a masked edit
        Kept,   // an option the engine reads that the dialog shows no control for
    };
    Kind kind = Text;
    const char* word = ""; // the engine's option word, with its blanks
    int labelId = -1;
    const char* choices = nullptr;
    bool quoted = false; // written in double quotes, read back without them
    // BrowseFiles: several files, each added after a "|".
    enum Browse { NoBrowse, BrowseFile, BrowseFolder, BrowseFiles };
    Browse browse = NoBrowse; // a button beside the field that picks a path
};

struct MacroDialogTable {
    const char* className;
    int captionId;
    int tipId;
    int scannerFlags;
    QList<MacroField> fields;
};

// The table of a dialog class (nullptr: none).
const MacroDialogTable* MacroTableFor(const QString& className);

class MacroTableDialog : public MacroInsertDialog {
    Q_OBJECT
public:
    explicit MacroTableDialog(const MacroDialogTable& table, QWidget* parent = nullptr);
    ~MacroTableDialog() override;

    QString GetParameters() override;
    void SetParameters(const QString& options) override;
    bool IsValid() const override;
    // What the warning under the fields says while OK is held back.
    virtual QString InvalidReason() const;

    // The control of field i (QLineEdit, QPlainTextEdit, QCheckBox, QComboBox).
    QWidget* field(int i) const { return m_controls.value(i); }
    // The control of an option word (trimmed word, e.g. "-head").
    QWidget* fieldFor(const QString& word) const;
    QLabel* TipLbl() const;
    QPushButton* OKBtn() const;
    QPushButton* CancelBtn() const;
    const MacroDialogTable& table() const { return m_table; }

protected:
    QFormLayout* fieldsLayout() const;
    QString fieldValue(int i) const;
    void setFieldValue(int i, const QString& value);
    // Shows a control in place of field i; the field stays, hidden, and
    // holds the option's text for the composer.
    void coverField(int i, const QString& label, QWidget* control);
    // Called after a field changed; keeps OK and the warning current.
    virtual void changed();
    // An option occurrence as it was read: its field (-1: an occurrence
    // whose value a later one replaced) and its text with the separator
    // before it.
    struct Segment {
        int field;
        QString raw;
    };
    // The values of the fields read back from text (empty where absent).
    QStringList readValues(const QString& text, QString* leftover = nullptr, QList<Segment>* segments = nullptr) const;
    QString compose(const QStringList& values) const;
    // The first field whose value would not read back the same (-1: none).
    int unreadableField() const;
    // The values of the controls, a flag with the text read after it.
    QStringList currentValues() const;
    std::unique_ptr<Ui::MacroTableDialog> ui;

private:
    const MacroDialogTable& m_table;
    QList<QWidget*> m_controls;
    QString piece(int i, const QString& value, bool atStart) const;
    QList<Segment> m_segments; // the options in the order they were read
    QStringList m_readValues;  // the controls' values as read
    QString m_leftover;  // free text of a table without a main field
    QStringList m_flagTails; // text found after a flag option
};

} // namespace macrodialogs
