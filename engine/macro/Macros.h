#pragma once
// The macro command table, the lookups by keyword, the uniform call of a
// handler with its result text and error code, the bracket around one
// insertion and the common option scanner.
//
// Positions in this header follow Qt (0-based) unless a function says
// otherwise.
#include "engine/macro/MacroHost.h"
#include "foundation/DelphiFormat.h"

#include <QChar>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <initializer_list>
#include <memory>
#include <random>

namespace macro {

// Kind of a command: how the expansion driver treats it.
using MacroType = quint8;
enum MacroKind : MacroType {
    KindNone = 0,   // no such command: the text stays literal
    KindValue = 1,  // the handler's result replaces the command
    KindInsert = 2, // insert a phrase or variable, or ask with a message box
    KindAction = 3, // runs with the user's keyboard released
    KindKey = 4,    // simulated key or mouse button
    KindLoop = 5,   // the body repeated
    KindDriver = 6, // handled by the driver itself
    KindForm = 7,   // element of the run-time fill-in form
};

// Error ids (text ids of the language file).
enum MacroErrorId : int {
    ErrFileNotFound = 1150,
    ErrPathNotFound = 1151,
    ErrNotAProgram = 1152,
    ErrAccessDenied = 1153,
    ErrNoAssociation = 1154,
    ErrShellOther = 1155,
    ErrEnvExpansion = 1156,
    ErrEmptyOptions = 1157,
    ErrNoWindow = 1158,
    ErrNotANumber = 1159,
    ErrUserCancelled = 1163,
    ErrNotAvailable = 1164,
    ErrDirectory = 1165,
    ErrCalc = 1166, // text given as the result of a {#calc} that cannot be computed
    ErrWaitFor = 1873,
    ErrMayNotChange = 2733, // a command that changes phrases met one the user may not change
    ErrWordOldBinary = 6450,
    ErrWordDamaged = 6451,
    ErrSheetDamaged = 6455,
    ErrSheetOldDamaged = 6456,
    ErrSheetOldNoLibrary = 6457,
    // A file a command reads, named in its message ("%1").
    ErrFileNamedNotFound = 6458,
    ErrFileNamedDenied = 6459,
    ErrFileNotRegular = 6460,
    ErrFileTooLarge = 6461,   // %2: the limit in MB
    ErrFileNoAnswer = 6462,   // %2: the seconds waited
    ErrFileReadFailed = 6463, // %2: the system's reason
    ErrFileTextTooLong = 6464, // %2: the most characters a phrase takes
    ErrFilePartTooLarge = 6465, // %2: the most MB a part of a package unpacks to
    ErrFileTooSlow = 6466,      // %2: the seconds waited
    ErrWordFileDamaged = 6467,  // %2: what is wrong with it
    ErrSheetFileDamaged = 6468, // %2: what is wrong with it
    ErrPictureUnreadable = 6469, // %2: why
    ErrFormattedFileTooLarge = 8523, // %2: the most MB of RTF or HTML converted
    ErrFormattedFileTags = 8528,     // %2: the most tags of HTML converted
    ErrFormattedFileCells = 8529,    // %2: the most table cells of RTF converted
    ErrWebServiceFailed = 8733,      // %1: why (a redirect not followed, no answer)
};

class MacroUnit;
using MacroHandler = bool (*)(MacroUnit& unit, const QString& options);

struct MacroCommand {
    int CaptionId;
    int HintId;
    const char* Syntax;
    const char* Keyword;   // lower case; empty for the key and mouse-button rows
    MacroType Kind;
    MacroHandler Handler; // nullptr: handled elsewhere or not built here
    bool DataResult;       // the result comes from outside data (clipboard, files, environment, the user)
};

constexpr int kMacroCommandCount = 87;
constexpr int kKeySlot = 40;
constexpr int kMouseSlot = 56;
constexpr int kUnassignedSlot = 62;
extern const std::array<MacroCommand, kMacroCommandCount> MacroCommandTable;

MacroType MacroKindOf(const QString& commandText);
int MacroIndexOf(const QString& keyword);
QString GetMacroKeyword(const QString& text);
QString GetMacroParams(const QString& text);
bool IsInputOrCalendar(const QString& keyword);
bool IsMacroKeyName(const QString& keyword);
bool IsMacroMouseButtonName(const QString& keyword);
// 1-based Position, as the editor dialogs' option parsers use it.
bool IsInsideNestedMacro(const QString& text, int position, const QString& openMarker,
                         const QString& closeMarker);

// The common option scanner: the text is scanned from its end to its start;
// wherever one of the option words matches (ignoring case), the option's
// value is the text after the word and one separating character, up to the
// end of the remaining text, and option and value are cut off. Words earlier
// in the list win at the same position. When an option occurs twice the
// leftmost one is read last.
class MacroOptions {
public:
    MacroOptions(std::initializer_list<const char*> words);
    // Returns the free text (what is left before the leftmost option).
    // cutSeparator also drops the character before each option word.
    QString scan(const QString& text, bool trimValues = true, bool cutSeparator = false);
    bool has(int i) const { return m_found[i]; }
    QString value(int i) const { return m_values[i]; }
    // 0-based position of the option word in the scanned text (-1 absent).
    int position(int i) const { return m_positions[i]; }

private:
    QList<int> m_positions;
    QStringList m_words;
    QList<bool> m_found;
    QStringList m_values;
};

// Integer conversion as the commands read numbers (trimmed, optional sign,
// decimal or "$" hexadecimal).
bool MacroStrToInt(const QString& text, qint64& value);

class MacroUnit {
public:
    using Handler = std::function<bool(MacroUnit&, const QString&)>;

    explicit MacroUnit(MacroHost& host);

    MacroHost& host() { return m_host; }

    // Runs "keyword options" through the table. The result text and error
    // code are reset for every command; a keyword without a handler fails
    // with error 1164.
    bool ExecuteMacroCommand(const QString& commandText);
    QString GetMacroResult() const { return m_result; }
    int GetMacroError() const { return m_error; }
    // The last result came from outside data and must not be expanded again.
    bool resultIsData() const { return m_resultIsData; }

    void setResult(const QString& text) { m_result = text; }
    void setError(int code) { m_error = code; m_errorArgs.clear(); }
    // An error whose text has places for these (%1, %2, ...).
    void setError(int code, const QStringList& args)
    {
        m_error = code;
        m_errorArgs = args;
    }
    // The last error's text, its places filled.
    QString ErrorMessage() const;
    void setResultIsData(bool data) { m_resultIsData = data; }
    void ShellErrorToMacroError(int shellCode);

    // Installs or replaces the handler of a table slot (commands built by
    // later parts of the program).
    void setHandler(int index, Handler handler);
    bool hasHandler(int index) const;

    void BeginMacroExpansion();
    void EndMacroExpansion();

    // Per-insertion cache of {#insert} choices.
    struct InsertChoice {
        QString autotext;
        MacroNode* item = nullptr;
    };
    QList<InsertChoice> m_insertChoices;
    // Per-insertion answers of {#input} and {#calendar}, by heading.
    QHash<QString, QString> m_inputAnswers;
    QHash<QString, QString> m_calendarDates;
    int m_cursorMarker = -1;
    int m_deliveredChars = 0;
    // Characters an action command leaves for the driver to type after it
    // ran (the keys of {#convertlayout}); cleared for every command.
    QString m_typeKeys;
    bool m_clipboardSaved = false;

    // Number and date settings (the process's format settings).
    FormatSettings m_formatSettings;
    QChar m_thousandSeparator;
    int m_fractionDigits = 2; // the locale's number of fraction digits
    // The largest text a {#loop} may build.
    qint64 m_maxLoopResult = 64 * 1024 * 1024;
    // How "mail" reaches the mail program: 1 the mail services (send or
    // compose), anything else a mail link opened by the desktop.
    int m_mailMethod = 1;

    // Random numbers, seeded once.
    quint64 random(quint64 range);

private:
    MacroHost& m_host;
    std::array<Handler, kMacroCommandCount> m_handlers;
    QString m_result;
    int m_error = 0;
    QStringList m_errorArgs;
    bool m_resultIsData = false;
    std::mt19937_64 m_rng;
};

// Handlers built here (the rest of the table is filled by later parts).
bool MacroAsc(MacroUnit& u, const QString& options);
bool MacroRnd(MacroUnit& u, const QString& options);
bool MacroLoop(MacroUnit& u, const QString& options);
bool MacroLength(MacroUnit& u, const QString& options);
bool MacroSubstr(MacroUnit& u, const QString& options);
bool MacroTrim(MacroUnit& u, const QString& options);
bool MacroTrimLeft(MacroUnit& u, const QString& options);
bool MacroTrimRight(MacroUnit& u, const QString& options);
bool MacroReplace(MacroUnit& u, const QString& options);
bool MacroPos(MacroUnit& u, const QString& options);
bool MacroLowerCase(MacroUnit& u, const QString& options);
bool MacroUpperCase(MacroUnit& u, const QString& options);
bool MacroLowerCaseFirst(MacroUnit& u, const QString& options);
bool MacroUpperCaseFirst(MacroUnit& u, const QString& options);
bool MacroLowerCaseWord(MacroUnit& u, const QString& options);
bool MacroUpperCaseWord(MacroUnit& u, const QString& options);
bool MacroCond(MacroUnit& u, const QString& options);
bool MacroOutputAll(MacroUnit& u, const QString& options);
bool MacroDecStr(MacroUnit& u, const QString& options);
bool MacroLastChars(MacroUnit& u, const QString& options);
bool MacroRegexGet(MacroUnit& u, const QString& options);
bool MacroRegexPos(MacroUnit& u, const QString& options);
bool MacroRegexRep(MacroUnit& u, const QString& options);
bool MacroDateTime(MacroUnit& u, const QString& options);
bool MacroDate(MacroUnit& u, const QString& options);
bool MacroTime(MacroUnit& u, const QString& options);
bool MacroCalc(MacroUnit& u, const QString& options);
bool MacroEnv(MacroUnit& u, const QString& options);
bool MacroInsertClipboard(MacroUnit& u, const QString& options);

// Commands that ask the user (MacroUser.h).
bool MacroInput(MacroUnit& u, const QString& options);
bool MacroCalendar(MacroUnit& u, const QString& options);
bool MacroMsgBox(MacroUnit& u, const QString& options);
bool MacroOpenDlg(MacroUnit& u, const QString& options);
// The message box a {#msgbox} option text asks for; texts: the answers of
// OK, Cancel, Yes and No (the order of MsgButton).
struct MessageRequest;
MessageRequest MessageBoxRequest(const QString& options, QStringList* texts);

// Clipboard and file-insert commands. The paste and copy texts are the
// macro texts these commands give to press Ctrl+V or Ctrl+C and wait.
extern const char* const kMacroPasteText;
extern const char* const kMacroCopyText;
bool MacroClipboard(MacroUnit& u, const QString& options);
bool MacroSetClipboard(MacroUnit& u, const QString& options);
bool MacroTextFile(MacroUnit& u, const QString& options);
bool MacroImgFile(MacroUnit& u, const QString& options);
bool MacroRtfFile(MacroUnit& u, const QString& options);
bool MacroHtmlFile(MacroUnit& u, const QString& options);
bool MacroWordFile(MacroUnit& u, const QString& options);
bool MacroExcelFile(MacroUnit& u, const QString& options);
bool MacroInsertFile(MacroUnit& u, const QString& options);

// Commands that act on the desktop (MacroUser.h).
// A wait for a key, characters or a window without "-timeout" ends after
// this long.
constexpr qint64 kDefaultWaitTimeoutMs = 60000;
bool MacroRun(MacroUnit& u, const QString& options);
bool MacroOpen(MacroUnit& u, const QString& options);
bool MacroOpenFolder(MacroUnit& u, const QString& options);
bool MacroUrl(MacroUnit& u, const QString& options);
bool MacroFocus(MacroUnit& u, const QString& options);
bool MacroSleep(MacroUnit& u, const QString& options);
bool MacroWaitFor(MacroUnit& u, const QString& options);
bool MacroSetLayout(MacroUnit& u, const QString& options);
bool MacroGetLayout(MacroUnit& u, const QString& options);
bool MacroConvertLayout(MacroUnit& u, const QString& options);
bool MacroMousePosition(MacroUnit& u, const QString& options);
bool MacroMouseX(MacroUnit& u, const QString& options);
bool MacroMouseY(MacroUnit& u, const QString& options);
bool MacroCursor(MacroUnit& u, const QString& options);
bool MacroProgramVersion(MacroUnit& u, const QString& options);
bool MacroOs(MacroUnit& u, const QString& options);

// Commands that reach other programs and services (MacroServices.h).
struct MailRequest;
class ServiceJob;
// Waits for a job of the services in wait steps. False with the job's error
// id (failError when there is no job or no desktop; 1163 when the user
// pressed Esc, which also cancels the job); the job's reason goes to the log,
// and fills the error's place where it has one.
bool AwaitServiceJob(MacroUnit& u, const std::shared_ptr<ServiceJob>& job, const QString& what,
                     int failError = ErrNotAvailable);
QString MailtoLink(const MailRequest& mail);
bool MacroMail(MacroUnit& u, const QString& options);
bool MacroBitly(MacroUnit& u, const QString& options);
bool MacroTwitter(MacroUnit& u, const QString& options);
bool MacroTranslate(MacroUnit& u, const QString& options);
bool MacroLangDetect(MacroUnit& u, const QString& options);
bool MacroAdLdap(MacroUnit& u, const QString& options);
bool MacroDde(MacroUnit& u, const QString& options);
bool MacroDdeMacro(MacroUnit& u, const QString& options);
bool MacroDdeSet(MacroUnit& u, const QString& options);
// Opens the address in the browser, waits until the page has loaded (or the
// time-out, 0 none), then one second more.
bool OpenUrlAndWait(MacroUnit& u, const QString& url, qint64 timeoutMs);

// Date and time formatting of {#datetime}, {#date}, {#time} (and the
// calendar command's default and output).
QString FormatDateTimeMacro(const QString& options, const QString& defaultFormat, const QDateTime& base,
                            const FormatSettings& settings);
QDateTime AddWorkingDays(int count, bool saturdayCounts, const QDateTime& moment);

// The pieces of {#calc}.
void NextNumberToken(const QString& text, int& position, QString& token);
int DecimalsAfterMark(const QString& token, QChar mark);
bool DetectMarks(const QString& token, QChar& decimalMark, QChar& thousandsMark);
void DetectNumberFormat(const QString& text, QChar& decimalMark, QChar& thousandsMark, int& fractionDigits);
bool IsValidNumberText(const QString& text, QChar decimalMark, QChar thousandsMark);
QString FormatCalcNumber(int minIntDigits, int fractionDigits, bool automatic, bool grouping, long double value,
                         QChar decimalMark, QChar thousandsMark);

} // namespace macro
