#pragma once
// The dispatcher of the macro commands' editor dialogs, behind the phrase
// editor's IMacroCommandEditor, and the dialogs that need more than a table:
// date and time with its live preview, calculation with its preview,
// conditions, web addresses, keys and mouse buttons.
#include "components/MacroCommandEditor.h"
#include "engine/macro/MacroServices.h"
#include "macrodialogs/MacroInsertDialog.h"

#include <QDateTime>
#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QDateEdit;
class QComboBox;
class QLineEdit;
class QListWidget;
class QSpinBox;
class QGroupBox;
class QStackedWidget;
class VisualHotkeyEdit;
class QPlainTextEdit;
class QRadioButton;
class QTimer;

namespace macrodialogs {

class MacroCommandDialogs : public IMacroCommandEditor {
public:
    std::optional<QString> NewCommand(QWidget* parent, int commandIndex) override;
    std::optional<QString> EditCommand(QWidget* parent, const QString& commandText) override;
    bool CanEdit(const QString& commandText) const override;

    // The dialog of a command index (nullptr: the command takes no options).
    std::unique_ptr<MacroInsertDialog> CreateDialog(int index, QWidget* parent) const;

    // Runs a dialog modally and returns its result; tests script it.
    std::function<int(MacroInsertDialog&)> RunModal;
    // The mail-client setting and whether the desktop mail program exists.
    int MailMethod = 0;
    bool MailProgram = false;
    // The keyboard layouts the desktop offers, as the choices of setlayout.
    std::function<QStringList()> KeyboardLayouts;
    // The autotexts of the loaded phrase files, offered by the dialogs whose
    // options name a phrase (unset: none).
    std::function<QStringList()> Autotexts;
    // Whether an autotext stands for several phrases or a folder, of which
    // insert can take one item (unset: every autotext can).
    std::function<bool(const QString& autotext)> IsMultiAutotext;
    // The browse buttons' file choice (unset: the desktop's file dialog).
    std::function<QString(QWidget* parent, bool folder)> ChooseFile;
    // The current user's value of a directory attribute, for the directory
    // dialog's preview (unset or a null job: no preview).
    std::function<std::shared_ptr<macro::ServiceJob>(const QString& attribute)> DirectoryLookup;

private:
    std::optional<QString> run(QWidget* parent, int index, const QString& keyword, const QString& options);
};

// The titles of the desktop's top-level windows, topmost first, as the
// choices of a window field.
void FillWindowTitles(QComboBox* combo);
// Choices of an editable combo box; the text typed or read stays.
void SetChoices(QComboBox* combo, const QStringList& choices);

// "http://" before an address that has no scheme (RFC 3986: a letter, then
// letters, digits, "+", "-" or ".", then ":"); nothing before a macro.
QString UrlWithScheme(const QString& address);

class DateTimeForm : public MacroInsertDialog {
    Q_OBJECT
public:
    explicit DateTimeForm(QWidget* parent = nullptr);
    QString GetParameters() override;
    void SetParameters(const QString& options) override;

    // The clock of the preview and the samples.
    std::function<QDateTime()> Now = [] { return QDateTime::currentDateTime(); };
    static QStringList Presets();

    QListWidget* FormatList;
    QLineEdit* FormatEdit;
    QLabel* FormatWordsLbl; // the format of FormatEdit in words
    QSpinBox* DtShEdit;
    QComboBox* DtShCombo;
    QSpinBox* TimeShEdit;
    QComboBox* TimeShCombo;
    QCheckBox* RoundCheck;
    QComboBox* RoundCombo;
    QCheckBox* PosRoundCheck;
    QLabel* PreviewLbl;
    QPushButton* OKBtn;

    void refreshSamples();

private:
    void rebuild(bool fromList);
    // The option text the controls and the read options make.
    QString compose() const;
    // `typed`: the user's text in the field, where a format without its
    // option word is taken as the format.
    void readBack(const QString& text, bool typed = false);
    void preview();
    void setRoundStep(int minutes);
    QList<int> shiftState() const;
    QList<int> roundState() const;
    // An option as it was read, with the separator before it: the format,
    // the shift and the rounding the controls stand for, or text they do
    // not (-value, a replaced repeat), written back as it stood.
    struct DateSegment {
        enum Kind { Format, Shift, Round, Other } kind;
        QString raw;
    };
    QList<DateSegment> m_segments;
    QString m_lastFormat, m_readFormat;
    QList<int> m_readShift, m_readRound;
    QString m_prefix; // the text before the options
    // The field holds a typed format without "-f": the macro carries it
    // with its option word (compose), the field keeps what was typed.
    bool m_bareFormat = false;
    bool m_skipParse = false;
};

class ConditionDialog : public MacroTableDialog {
    Q_OBJECT
public:
    explicit ConditionDialog(QWidget* parent = nullptr);
    void SetParameters(const QString& options) override;
    QLineEdit* LeftEdit;
    QComboBox* SignCombo;
    QLineEdit* RightEdit;
    // The size of the last condition dialog closed with OK (-1: none yet).
    static QSize RememberedSize;

private:
    void writeIf();
    bool m_reading = false;
};

// The web address, "wait until loaded" and its time-out; the time-out is
// written only when the user set one (0 and nothing are the default wait).
class UrlForm : public MacroTableDialog {
    Q_OBJECT
public:
    explicit UrlForm(QWidget* parent = nullptr);
    QString GetParameters() override;
    void SetParameters(const QString& options) override;
    QCheckBox* WaitCheck = nullptr;
    QSpinBox* TimeoutEdit = nullptr;

private:
    QString m_read;
    bool m_reading = false;
};

// The message box: title and message with their limits, the buttons as a
// mode with the default button and the autotext each button runs.
class MessageBoxDialog : public MacroTableDialog {
    Q_OBJECT
public:
    explicit MessageBoxDialog(QWidget* parent = nullptr);
    void SetParameters(const QString& options) override;
    void SetAutotexts(const QStringList& autotexts);
    QComboBox* ModeCombo = nullptr;
    QRadioButton* BtnRadio[3] = {};
    QLabel* BtnLbl[3] = {};
    QComboBox* BtnCombo[3] = {};

private:
    void showMode(int mode);
    void writeButtons();
    bool m_reading = false;
};

// The input prompt and the form elements: their own controls over the
// option fields (the form's width as a number, a check box's two values
// and its default, a combo box's items and values one a line), the text
// cut at 256 characters, and OK held while a needed text is missing.
class FormElementDialog : public MacroTableDialog {
    Q_OBJECT
public:
    explicit FormElementDialog(const QString& className, QWidget* parent = nullptr);
    void SetParameters(const QString& options) override;
    bool IsValid() const override;
    QString InvalidReason() const override;
    QSpinBox* WidthEdit = nullptr;
    QPlainTextEdit* CheckedMemo = nullptr;
    QPlainTextEdit* UncheckedMemo = nullptr;
    QCheckBox* DefCheck = nullptr;
    QPlainTextEdit* ItemsMemo = nullptr;
    QPlainTextEdit* ValMemo = nullptr;

private:
    void writeControls();
    int m_needed = -1; // the field that must hold text for OK
    bool m_reading = false;
};

// Insert a phrase: the autotext from the loaded phrase files; the
// multiple-items controls (manual, a given item, a random one, inherit)
// only for an autotext that names several phrases or a folder.
class InsertForm : public MacroTableDialog {
    Q_OBJECT
public:
    explicit InsertForm(QWidget* parent = nullptr);
    void SetParameters(const QString& options) override;
    void SetAutotexts(const QStringList& autotexts, std::function<bool(const QString&)> isMulti);
    QComboBox* AbbrevCombo = nullptr;
    QRadioButton* ManualRd = nullptr;
    QRadioButton* ItemRd = nullptr;
    QSpinBox* ItemEdit = nullptr;
    QRadioButton* RandomRd = nullptr;
    QWidget* MultiPanel = nullptr;

private:
    void enableMulti();
    void writeMulti();
    std::function<bool(const QString&)> m_isMulti;
    bool m_reading = false;
};

// Open a folder, or with "Select" a file's folder with the file selected.
class FolderDialog : public MacroTableDialog {
    Q_OBJECT
public:
    explicit FolderDialog(QWidget* parent = nullptr);
    QString GetParameters() override;
    void SetParameters(const QString& options) override;
    QCheckBox* SelCheck = nullptr;
};

// Wait for a key, typed characters or a window: the type chooses its page
// (a hotkey edit, a text, a window title with how it is matched); the
// time-out is written when the user set one.
class MacroDialogWaitFor : public MacroTableDialog {
    Q_OBJECT
public:
    explicit MacroDialogWaitFor(QWidget* parent = nullptr);
    void SetParameters(const QString& options) override;
    QRadioButton* TypeRadio[3] = {};
    QSpinBox* TimeoutEdit = nullptr;
    VisualHotkeyEdit* KeyEdit = nullptr;
    QPlainTextEdit* CharMemo = nullptr;
    QComboBox* TitleCombo = nullptr;
    QComboBox* TitleEdit = nullptr;

private:
    int type() const;
    void writeControls();
    QStackedWidget* m_pages = nullptr;
    bool m_reading = false;
};

// An environment variable: the environment's names offered as "%NAME%", a
// typed name closed with "%" at either end, and its value previewed.
class EnvironmentForm : public MacroTableDialog {
    Q_OBJECT
public:
    explicit EnvironmentForm(QWidget* parent = nullptr);
    QString GetParameters() override;
    void SetParameters(const QString& options) override;
    static QString Normalized(const QString& name);
    QComboBox* EnvCombo = nullptr;
    QLabel* PreviewLbl = nullptr;

protected:
    void changed() override;
};

// Sleep and random number: a number in a spin box; text that is no number
// reads back as the command's fallback, values outside the range are
// clamped; a nested command giving the number is kept as written.
class NumberForm : public MacroTableDialog {
    Q_OBJECT
public:
    NumberForm(const QString& className, int minimum, int maximum, int start, int fallback, QWidget* parent = nullptr);
    QString GetParameters() override;
    void SetParameters(const QString& options) override;
    QSpinBox* ValueEdit = nullptr;

private:
    int m_fallback;
    QString m_kept; // a value given by a nested command, kept until the user sets one
};

// A character code: the character is picked or typed, the code written in
// the Windows-1252 code page the engine's asc turns back into the character.
class AsciiForm : public MacroTableDialog {
    Q_OBJECT
public:
    explicit AsciiForm(QWidget* parent = nullptr);
    QString GetParameters() override;
    void SetParameters(const QString& options) override;
    bool IsValid() const override;
    QString InvalidReason() const override;
    QComboBox* CharCombo = nullptr;

private:
    QString m_kept; // a code given by a nested command, kept until the user sets one
};

// Web services: the password or key is typed into a masked field and kept
// in the secret store under "<service>/<user>"; the command holds only the
// user name ("-usr joe"). A secret found in an older command is moved to the
// store on OK and no longer written.
class MacroServiceDialog : public MacroTableDialog {
    Q_OBJECT
public:
    MacroServiceDialog(const QString& className, const QString& service, QWidget* parent = nullptr);
    void SetParameters(const QString& options) override;
    QString GetParameters() override;
    void accept() override;
    QLineEdit* SecretEdit() const;
    QLineEdit* AccountEdit() const;

private:
    QString account() const;
    QString m_service;
};

// The calendar: the format from a list showing today's date in each, the
// header (preset for a new command), and the default date: today, shifted
// from today, or a fixed date picked in the locale's short date form, which
// the engine reads back.
class CalendarForm : public MacroTableDialog {
    Q_OBJECT
public:
    explicit CalendarForm(QWidget* parent = nullptr);
    void SetParameters(const QString& options) override;
    QListWidget* FormatList = nullptr;
    QRadioButton* CurRadio = nullptr;
    QRadioButton* ShiftRadio = nullptr;
    QSpinBox* ShEdit = nullptr;
    QComboBox* ShCombo = nullptr;
    QRadioButton* FixedRadio = nullptr;
    QDateEdit* DefEdit = nullptr;

private:
    void writeDefault();
    bool m_reading = false;
};

// The calculation: the number-format options as spin and combo boxes over
// the table's fields, and a live preview through the engine's calc.
class CalculatorDialog : public MacroTableDialog {
    Q_OBJECT
public:
    explicit CalculatorDialog(QWidget* parent = nullptr);
    void SetParameters(const QString& options) override;
    QSpinBox* DigEdit = nullptr;
    QComboBox* RoundCombo = nullptr;
    QComboBox* DSCombo = nullptr;
    QComboBox* TSCombo = nullptr;
    QLabel* PreviewLbl = nullptr;

protected:
    void changed() override;

private:
    void comboChanged(QComboBox* combo);
    void readControls();
    bool m_reading = false;
};

// Key names and mouse buttons: the command is the name itself, so OK waits
// for a name the engine knows.
class SimKeyForm : public MacroTableDialog {
    Q_OBJECT
public:
    explicit SimKeyForm(bool mouse, QWidget* parent = nullptr);
    QString GetParameters() override;
    void SetParameters(const QString& options) override;
    bool IsValid() const override;
    QString InvalidReason() const override;
    QComboBox* ModCombo;

private:
    bool m_mouse;
    int m_readModifier = 0;
    QString m_readPrefix; // the modifier as it was written, kept while unchanged
};

// Copy or paste: one of two actions, Copy for a new command; any text but
// "-copy" reads back as Paste.
class ClipboardForm : public MacroTableDialog {
    Q_OBJECT
public:
    explicit ClipboardForm(QWidget* parent = nullptr);
    void SetParameters(const QString& options) override;
    QRadioButton* CopyRadio = nullptr;
    QRadioButton* PasteRadio = nullptr;

private:
    void writeControls();
    bool m_reading = false;
};

// How text is inserted: the paste method as a choice of three (Automatic
// writes nothing) and the delay between keys in milliseconds (0: none).
class PasteOptionsForm : public MacroTableDialog {
    Q_OBJECT
public:
    explicit PasteOptionsForm(QWidget* parent = nullptr);
    void SetParameters(const QString& options) override;
    QRadioButton* AutoRadio = nullptr;
    QRadioButton* KeyRadio = nullptr;
    QRadioButton* ClipRadio = nullptr;
    QSpinBox* DelayEdit = nullptr;

private:
    void writeControls();
    bool m_reading = false;
};

// A DDE value or command: service, topic and the one memo the command
// takes (the item a value is read from, or the command sent); the other
// option, when a command holds it, stays as it was written.
class DDEForm : public MacroTableDialog {
    Q_OBJECT
public:
    DDEForm(bool macroCommand, const QString& itemLabel, QWidget* parent = nullptr);
};

// Translation: the languages by name; the source may be left to detection.
class MacroDialogTranslate : public MacroTableDialog {
    Q_OBJECT
public:
    explicit MacroDialogTranslate(QWidget* parent = nullptr);
    void SetParameters(const QString& options) override;
    QComboBox* FromEdit = nullptr;
    QComboBox* ToEdit = nullptr;
    // The codes in list order (the source list has the detect item first).
    static const QStringList& LanguageCodes();

private:
    void writeControls();
    bool m_reading = false;
};

// A directory attribute of the current user: the list shows the attributes'
// captions, a chosen one puts its attribute name into the field, and the
// user's value of the attribute is previewed.
class LDAPForm : public MacroTableDialog {
    Q_OBJECT
public:
    LDAPForm(std::function<std::shared_ptr<macro::ServiceJob>(const QString&)> lookup, QWidget* parent = nullptr);
    ~LDAPForm() override;
    void SetParameters(const QString& options) override;
    QComboBox* ParamCombo = nullptr;
    QLabel* PreviewLbl = nullptr;

private:
    void preview();
    std::function<std::shared_ptr<macro::ServiceJob>(const QString&)> m_lookup;
    std::shared_ptr<macro::ServiceJob> m_job;
    QTimer* m_poll = nullptr;
};

} // namespace macrodialogs
