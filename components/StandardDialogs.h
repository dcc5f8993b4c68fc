#pragma once
// The one place through which the program puts up its small modal windows:
// optional message dialogs (each with a box that stops it from showing
// again), the check-box message dialog, password prompts, the failed-save
// question, the multiple-selection question, the characters and one-line
// input dialogs, and a path shortener for display.
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <array>

class QWidget;

// Buttons of the check-box message dialog: 1 Yes, 2 No, 3 OK, 4 Cancel, 5 All, 6 Help (0 none).
enum DialogButton : quint8 { dbNone = 0, dbYes = 1, dbNo = 2, dbOK = 3, dbCancel = 4, dbAll = 5, dbHelp = 6 };
// A set of buttons, bit n for button n.
using DialogButtons = quint8;
constexpr DialogButtons DlgSet(DialogButton b) { return DialogButtons(1u << b); }
constexpr DialogButtons operator|(DialogButton a, DialogButton b) { return DialogButtons(DlgSet(a) | DlgSet(b)); }
constexpr DialogButtons operator|(DialogButtons a, DialogButton b) { return DialogButtons(a | DlgSet(b)); }

// Modal results of the dialogs.
enum DialogResult { mrNone = 0, mrOk = 1, mrCancel = 2, mrYes = 6, mrNo = 7, mrAll = 12 };

// Where the show-again switches are kept (section "Dialogs" of config.xml).
// The program implements it over its settings file; tests over a temporary one.
class IDialogSettings {
public:
    virtual ~IDialogSettings() = default;
    virtual bool ReadBool(const QString& section, const QString& key, bool def) = 0;
    virtual void WriteBool(const QString& section, const QString& key, bool value) = 0;
};

inline constexpr int OptionalDialogCount = 29;
inline constexpr int odDelete = 1, odDataLoss = 2, odMacroError = 3, odUSB = 14, odMultiEdit = 19, odToolClose = 22,
                     odExportPass = 23, odDelimBalloon = 25, odPhraseWiz = 27, odLastUsedBubble = 28;
// The key of each switch in section "Dialogs".
const char* OptionalDialogKey(int index);
inline const QString OptionalDialogSection = QStringLiteral("Dialogs");

// The switches, all true (still to be shown) until read or changed.
class OptionalDialogSwitches {
public:
    bool Get(int index) const;
    // Stores the switch; with settings attached it is written at once.
    void Set(int index, bool value);
    // Attaches the settings (nullptr detaches) and reads every switch from them.
    void Attach(IDialogSettings* settings);
    void ResetAll();

private:
    std::array<bool, OptionalDialogCount> fFlags{[] {
        std::array<bool, OptionalDialogCount> a{};
        a.fill(true);
        return a;
    }()};
    IDialogSettings* fSettings = nullptr;
};
OptionalDialogSwitches& OptionalDialogFlags();

// True while one of the modal launchers below shows its window.
bool DialogShowing();

// The switch of an index; any index outside 0..28 answers true.
bool CanShowDialog(int index);
// Shows the row's dialog of an index 1..24 while it is switched on; the
// modal result, 0 when nothing was shown. Ticking the box switches the
// dialog off only when Yes or OK closed it: a No or Cancel answer keeps
// asking (so the answer that is remembered is always the one that goes on).
int ShowOptionalDialog(int index, QWidget* owner = nullptr);
// The same with the caller's message text.
int ShowOptionalDialogText(QWidget* owner, int index, const QString& message);

struct CheckBoxDialogResult {
    int ModalResult = 0;
    bool Checked = false;
};
CheckBoxDialogResult CheckBoxDialog(QWidget* owner, const QString& caption, const QString& message, bool checked,
                                     DialogButton defaultButton, DialogButtons buttons, const QString& checkCaption);

// A message box that stays above every window; the button pressed (QMessageBox::StandardButton).
int SystemModalMessageBox(QWidget* window, const QString& text, const QString& caption, int icon, int buttons);

// A password typed at run time: Accepted is false when the prompt was
// cancelled; an accepted empty password is an empty Text with Accepted true.
struct PasswordInput {
    bool Accepted = false;
    QString Text;
};
PasswordInput InputPassword(const QString& caption, const QString& prompt);

struct PasswordDialogResult {
    int ModalResult = 0;
    QString Password;
    bool ResetCheck = false;
};
// format: a text with "%s" (or "%1") for the shortened file name, or empty for the dialog's own text.
PasswordDialogResult ShowPasswordDialog(const QString& format, const QString& fileName, bool retry, bool showCheck);

// 0 "Try to save again", 1 "Select another location", -1 cancelled.
int ShowFailedSaveDialog(const QString& fileName);

QString ShowCharsSelectDialog(const QString& caption, const QString& prompt, const QString& chars);
QString ShowInputExDialog(const QString& caption, const QString& prompt, const QString& defaultText);

// A path shortened for display to at most maxLength characters: folders
// are taken out of the middle and replaced by "...". Never empty for a
// non-empty path, never longer than maxLength (at least 1).
QString ShortenPath(const QString& path, int maxLength);

// Fills a translated text's placeholders: "%s" / "%d" in order, or Qt's %1..%9.
QString FillPlaceholders(const QString& text, const QStringList& values);

// Texts of the program's windows (the translator's text of a number).
QString CompText(int id);
QString CompCaption(int id); // the caption part (before "{HINT}")

// The modal bracket: marks DialogShowing and brings the dialog to the front.
class DialogBracket {
public:
    DialogBracket();
    ~DialogBracket();
    DialogBracket(const DialogBracket&) = delete;
    DialogBracket& operator=(const DialogBracket&) = delete;

private:
    bool fWas;
};
