#pragma once
// The user half of the macro host: the windows a phrase opens to ask the
// user (input, calendar, message box, file choice, fill-in form), and the
// desktop the commands act on (programs, documents, windows, keyboard
// layouts, the mouse, the things a wait waits for). The program implements
// both with real windows and the platform layer; tests script the answers.
//
// Every window shown here releases the user's keyboard while it is open and
// gives the focus back to the target window afterwards; that is the
// implementation's duty, not the caller's.
#include "engine/macro/MacroHost.h"
#include "foundation/TextLimits.h"

#include <QByteArray>
#include <QDate>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <optional>

namespace macro {

enum class MsgButton { Ok, Cancel, Yes, No };

struct MessageRequest {
    QString caption;
    QString text;
    QList<MsgButton> buttons; // in the order shown
    int defaultIndex = 0;     // index into buttons
};

struct InputRequest {
    QString caption;
    QString defaultText;
    bool single = false;
};

struct CalendarRequest {
    QString caption;
    QDate date;
    bool manual = false;
};

class MacroUser {
public:
    virtual ~MacroUser() = default;
    // nullopt: the user cancelled.
    virtual std::optional<QString> askInput(const InputRequest& request) = 0;
    virtual std::optional<QDate> askDate(const CalendarRequest& request) = 0;
    // nullopt: the box was closed by Escape (the insertion stops); a
    // button answers as it says.
    virtual std::optional<MsgButton> askMessage(const MessageRequest& request) = 0;
    // filter: pairs of description and pattern separated by "|". nullopt:
    // closed by Escape (the insertion stops); empty: cancelled by its button.
    virtual std::optional<QString> askOpenFile(const QString& title, const QString& defaultExt,
                                               const QString& filter) = 0;
    // The fill-in form: true when the user pressed OK (one value per
    // control of type 0 and above, in order).
    virtual bool showForm(const QList<MacroFormControl>& controls, QStringList& values) = 0;
};

// What a command puts on the clipboard: any of plain text, HTML, rich text
// and a picture.
struct ClipboardContent {
    QString text;
    QString html;
    QByteArray rtf;
    QImage image;
};

// What the file commands take beyond the size of a file (at most
// fileformat::kMaxMemberSize). A file typed as text gives at most
// kPromptTextChars characters; no encoding writes a character in more than
// four bytes, so a larger file is refused before it is read, and a text that
// decodes longer after. A part of a word-processor document or a workbook
// (its XML) is inflated and read only within kMaxPackagePartBytes, as the
// package's directory states its size, and a formatted file (RTF, HTML)
// only within kMaxFormattedFileBytes, as its size on the disk shows: markup
// takes many times the text it holds (a word processor's document 40 to 50
// bytes a character, a picture in RTF a megabyte), and markup of these
// sizes reads and converts in about a second (bench/macrofiles_bench.cpp).
// What they hold is then measured by its text, at most kPromptTextChars
// characters as plain text gives it.
inline constexpr qint64 kMaxTextFileBytes = qint64(kPromptTextChars) * 4;
inline constexpr qint64 kMaxPackagePartBytes = qint64(8) << 20;
inline constexpr qint64 kMaxFormattedFileBytes = qint64(8) << 20;
// The most tags of an HTML file converted: Qt's reader makes an element of
// each (some 2.5 microseconds a tag) and cannot be stopped, so its work is
// bounded before it starts (about a second at the bound).
inline constexpr qsizetype kMaxFormattedFileTags = 400000;
// The most table cells of an RTF file read: the reader makes a cell of the
// document's table for each, some 20 microseconds a cell, so a table of
// short cells would read for many seconds before its text passed the
// phrase limit; its reading stops at the bound (about half a second).
inline constexpr qsizetype kMaxFormattedFileCells = 25000;

// A picture file's bytes read as the format its name's suffix says (some
// formats are known only by it), else as their content says: a picture
// under another format's name still reads. Null when neither reads it,
// with error (when given) saying why: its size when it is larger than a
// picture may take (it is not decoded then), else the reader's reason.
QImage ReadPictureBytes(const QByteArray& bytes, const QString& suffix, QString* error = nullptr);

// Window states of {#focus -windowstate}.
enum class WindowState { Unchanged, Maximize, Minimize, Restore, Hide, Show };

struct DesktopWindow {
    quint64 id = 0;
    QString title;
};

// What a wait waits for.
enum class WaitKind { Key, Chars, Window };

class MacroDesktop {
public:
    virtual ~MacroDesktop() = default;

    // ---- programs and documents: 0 on success, else an error id ----
    // The program and its arguments, never through a shell.
    virtual int startProgram(const QString& program, const QStringList& arguments, const QString& workDir) = 0;
    // A file, folder or address through the desktop's opener.
    virtual int openDocument(const QString& pathOrUrl) = 0;
    // A folder, or the folder of selectFile with that file selected where
    // the file manager can.
    virtual int openFolder(const QString& folder, const QString& selectFile) = 0;

    // ---- clipboard ----
    virtual bool setClipboard(const ClipboardContent& content) = 0;
    // Content the phrase pastes at once (a file command's): the clipboard
    // it replaces is given back once the insertion has ended and the target
    // has read it, as after a phrase's own paste.
    virtual bool setClipboardToPaste(const ClipboardContent& content) { return setClipboard(content); }

    // ---- windows ----
    // Top-level windows in the desktop's order (top first).
    virtual QList<DesktopWindow> windows() = 0;
    virtual bool activateWindow(quint64 id, WindowState state) = 0;

    // ---- keyboard layouts ----
    virtual QString keyboardLayout() = 0;
    virtual bool setKeyboardLayout(const QString& layout) = 0;
    // The characters the keys of text in layout give in the current layout;
    // a null string when the layout is unknown.
    virtual QString convertLayout(const QString& text, const QString& layout) = 0;

    // ---- mouse ----
    virtual QPoint mousePosition() = 0;
    virtual bool moveMouse(const QPoint& to) = 0;

    // ---- waits ----
    // One step of a wait: handles pending events and sleeps about ms, and
    // says so (Keyboard::NoteEventLoopPass), since the desktop may have
    // changed meanwhile.
    virtual void waitStep(int ms) = 0;
    // The user asked to stop the insertion (Esc).
    virtual bool cancelRequested() = 0;
    // Lets the user's keyboard go (true) for a wait in which the insertion
    // delivers nothing, and holds it again (false) after it, as around an
    // action command; nothing where no insertion holds it.
    virtual void releaseKeyboard(bool release) {}
    // A wait item for a key, typed characters or a window title; the
    // handle is 0 when nothing can signal it.
    virtual quint64 beginWait(WaitKind kind, const QString& value) = 0;
    virtual bool waitSignalled(quint64 handle) = 0;
    virtual void endWait(quint64 handle) = 0;

    // ---- facts ----
    virtual QString programTitle() = 0;
    virtual QString systemName() = 0;
};

} // namespace macro
