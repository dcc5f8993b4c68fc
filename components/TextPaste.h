#pragma once
// Pastes into the program's multi-line text fields (QTextEdit, QPlainTextEdit)
// read what another program offers once, into data of the program's own.
//
// Qt's text fields take a paste as the QMimeData the clipboard hands out. For
// the clipboard or the primary selection of another program that object
// asks the owner again at each look, so it has no formats at all when
// nobody owns the selection (after login, once its program ended) or when
// the owner ends between two looks; Qt's own reading of a paste takes the
// first of its formats without asking whether there is one, and crashes on
// such data (a middle click or Ctrl+V into an editor with nothing to paste).
//
// Qt lays a text out as it is inserted, on the main thread, in a time that
// grows with the text and with the square of each run of characters where
// no line may break (a base64 line, a word of a million letters): a paste
// of megabytes would hold the program for minutes. A paste is taken only
// within what the field lays out promptly, measured by the text it holds:
// plain text as offered; formatted text (RTF, HTML, Markdown) once
// converted, which is done only for markup within a size whose conversion
// takes a second or two at most. The formats a field would not insert are
// never transferred.
#include "foundation/TextLimits.h"

#include <QObject>
#include <QPlainTextEdit>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class QCoreApplication;
class QTextDocument;
class QDropEvent;
class QAction;
class QContextMenuEvent;
class QLineEdit;
class QMenu;
class QMimeData;

// The formats a text field inserts, the one it prefers first: Markdown
// when it is the first format offered (as Qt reads it), Qt's rich text and
// HTML where the field takes formatted text, then plain text. A field whose
// property kPastesRtf is true (the phrase editor) reads RTF before them all,
// unless withRtf is false. A field that takes no formatted text reads HTML
// and RTF after plain text, for the text they hold when nothing else is
// offered.
inline constexpr char kPastesRtf[] = "pastesRtf";
QStringList PasteFormatsOf(const QWidget* field, bool withRtf = true);

// The first of `formats` that `source` offers (with something in it), read
// once into data of the program's own; the other formats are not read, so
// another program's offer is transferred once. Null when it offers none of
// them, or nothing is left of it by the time it is read. Another program's
// live clipboard, primary selection or drop on X is read on a connection of
// the program's own (platform/SelectionSize.h), by the list of formats that
// program gives, only up to the bytes that show it is surely beyond the
// limit below (then null, and *tooLarge true) and within one deadline of
// two seconds for the whole read, the program's event loop running without
// the user's input meanwhile (when that program did not hand it over by
// then: null, and *notHandedOver true). Qt's own read, which waits for each
// answer of the other program and takes a transfer whole, is never used
// for it.
// `formatRead`, when given, names the format read, or the one refused as
// too large.
std::unique_ptr<QMimeData> ReadPasteOffer(const QMimeData* source, const QStringList& formats,
                                          bool* tooLarge = nullptr, bool* notHandedOver = nullptr,
                                          QString* formatRead = nullptr);

// How long reading another program's offer may take as a whole, its
// answers and every piece of it.
inline constexpr int kPasteReadSeconds = 2;
// The most bytes of a picture read of another program's clipboard for a new
// phrase, or kept to be given back after the program's own paste.
inline constexpr qint64 kClipboardPictureBytes = qint64(8) << 20;

// The X targets plain text (UTF-8 first) and HTML are read from, in the
// order they are looked for among what an owner lists.
QList<QByteArray> TextTargets();
QList<QByteArray> HtmlTargets();
// Text or HTML as another program handed it out under `target`, decoded as
// Qt decodes it: Latin-1 for STRING, HTML in UTF-16 when it starts with a
// byte order mark, else UTF-8; without the zeros some owners end it with.
QString DecodedText(const QByteArray& target, const QByteArray& bytes);
// Runs `read` (a read of another program's offer, bounded by its own
// deadline) on a thread beside the event loop, which goes on without the
// user's input meanwhile, and returns once it has ended, also where the
// loop was left early (the program ends).
void RunBesideTheLoop(const std::function<void()>& read);
// The most bytes read of an offer's data of another kind than text (a
// list of files, a package of phrases from another running copy).
inline constexpr qint64 kOfferDataLimit = qint64(32) << 20;

// The most characters a text field takes in one paste, and the most of the
// sum over the runs where no line may break of each run's length squared
// (one run of 32768 characters): text within both is laid out in under a
// second on an ordinary desktop.
inline constexpr qsizetype kPasteCharsLimit = kPromptTextChars;
inline constexpr qint64 kPasteUnbrokenLimit = qint64(32768) * 32768;

// The most markup of formatted text (in bytes as offered; HTML from the
// program's own offers in characters) a field reads and converts in one
// paste, and the most pieces it inserts of it: paragraphs, runs of
// formatting and table cells (bench/textpaste_bench.cpp, Release build, on
// a desktop busy with builds: every kind of markup at the bound is read,
// refused or taken in at most 0.25 s, RTF refused as soon as its reading
// passes the pieces; the costliest paste taken, a table just within the
// pieces, in 0.4 s); a line and a photo, a word processor's pages of text
// (a run every few words) and a web page of some thousand words are within
// them.
inline constexpr qsizetype kPasteMarkupLimit = 1280 * 1024;
inline constexpr qsizetype kPastePiecesLimit = 30000;
// What a table cell counts for in kPastePiecesLimit beside its paragraphs
// and runs: a field lays a table out cell by cell, some eight times
// slower than a paragraph.
inline constexpr int kPasteCellPieces = 8;
// The most tags of HTML a field converts in one paste: the reader makes an
// element of each, which takes far longer than their text.
inline constexpr qsizetype kPasteTagsLimit = 2 * kPastePiecesLimit;
// Markdown, whose reader in Qt takes far longer for its size.
inline constexpr qsizetype kPasteMarkdownLimit = 64 * 1024;

// Whether a text field lays `text` out promptly, by the limits above.
bool TextLaysOutPromptly(const QString& text);

// The text that `format` of `offer` holds as a field inserts it: plain
// text as it is, formatted text converted (RTF by the program's own reader
// into `document` when given, HTML and Markdown as Qt reads them, also
// into `document`), as the
// field shows it (`formatted`) or as plain text. Nothing when its markup is
// beyond kPasteMarkupLimit or kPasteTagsLimit (it is not converted) or it
// is not what its format says. With `tooManyPieces`, RTF is read only up
// to kPastePiecesLimit paragraphs, runs and cells: beyond, the reading stops
// there, nothing is answered and `tooManyPieces` is set.
std::optional<QString> PastedTextOf(const QMimeData& offer, const QString& format, bool formatted = true,
                                    QTextDocument* document = nullptr, bool* tooManyPieces = nullptr);

// Whether a field takes what `offer` holds: each format's markup within
// kPasteMarkupLimit, the text it holds (PastedTextOf) laid out promptly,
// its paragraphs, runs and table cells within kPastePiecesLimit.
bool PasteFitsTextField(const QMimeData& offer);

// Tells the user in a box over `field` (text 8490) that a paste too large
// for it was refused, once the paste has returned (a drop's source waits
// for its end).
void SayPasteTooLarge(QWidget* field);

// What a text field takes of a paste: ReadPasteOffer's copy of the format
// `field` inserts (PasteFormatsOf, or `formats` when given), measured by
// the text it holds; null when nothing is offered, or when it is too large
// for the field, which the user is then told (text 8490; for formatted
// text beyond what a field converts and inserts at once, 8497 for its
// markup's size, 8522 for its tags, 8521 for its paragraphs and runs), or
// when the other program did not hand it over in time, which the user is
// told too (text 8495). A formatted text refused so gives way to the plain
// text offered beside it, where that fits, saying that the formatting was
// left out and why (text 8496, 8520 when it did not come in time). A field
// that takes no formatted text gets the text of an offer of formatted text
// only, as plain text. `document`, when given, receives the document the
// formatted text the copy holds converts to, for the field to insert
// without converting it again. `movedWithin`: text the user
// drags from one place of the field to another, which the field holds
// already and always takes.
std::unique_ptr<QMimeData> TakePasteOffer(QWidget* field, const QMimeData* source, bool movedWithin = false,
                                          const QStringList& formats = {}, QTextDocument* document = nullptr);

// Whether `source` is another program's clipboard or primary selection
// (not its drop, whose formats came with it): Qt asks its owner for each
// look at it, and waits for the answer on the main thread (seconds, with an
// owner that answers late), so a field looks at it only through
// ReadPasteOffer or EnablePasteByOffer.
bool IsAnotherProgramsClipboard(const QMimeData* source);

// Enables `paste`, the Paste of a context menu, while the clipboard offers
// one of `formats` (what the field's paste takes): the program's own data
// by its formats at once; another program's by the list its owner gives,
// asked on a thread within the paste's deadline, so the menu shows at once
// and Paste stays greyed until the answer came (never Qt's look, which
// waits for the owner on the main thread, five seconds an answer).
void EnablePasteByOffer(QAction* paste, const QStringList& formats);

// The clipboard's text: another program's read as ReadPasteOffer reads it
// (*tooLarge, *notHandedOver as there), the program's own as it is.
QString ClipboardText(bool* tooLarge = nullptr, bool* notHandedOver = nullptr);

// Another program's clipboard read for a new phrase into data of the
// program's own: its text, RTF and HTML (each the first of its formats it
// offers) and, when it offers neither RTF nor HTML, its picture (PNG, BMP,
// JPEG, GIF or TIFF, at most `pictureBytes`), each read as ReadPasteOffer
// reads, within the paste's deadline and bounds, the program answering
// meanwhile. An owner that does not hand one over in time ends the reading
// (*notHandedOver), what came before it kept; a format beyond its bound is
// left out (*tooLarge). Empty data when the clipboard is not another
// program's.
std::unique_ptr<QMimeData> ReadClipboardForPhrase(qint64 pictureBytes, bool* notHandedOver = nullptr,
                                                  bool* tooLarge = nullptr);

// A multi-line plain text field that reads every paste through
// TakePasteOffer, whatever road it comes by: the paste keys, the context
// menu's Paste, paste() (a paste button's), a drop and the middle click all
// end in insertFromMimeData. Every editable plain text field of the program
// is one (the phrase editor, RichTextEdit, reads its pastes the same way).
//
// Its context menu is Qt's, Paste enabled by EnablePasteByOffer.
//
// A drop the field does not take (nothing it reads, or too large) is
// ignored, so that the program it came from keeps its text even when it
// proposed a move.
class PlainTextField : public QPlainTextEdit {
public:
    explicit PlainTextField(QWidget* parent = nullptr);

protected:
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    bool m_movingWithin = false;
    bool m_inserted = false;
};

// A field that reads its pastes itself, through TakePasteOffer, says so by
// this property (true): TextPasteGuard hands it the offer as it is.
inline constexpr char kReadsItsPastes[] = "readsItsPastes";

// Qt's drop into a text field accepts the proposed action once the field's
// insertFromMimeData returned, whether it inserted anything or not: a drop
// the field did not take (`inserted` false) is ignored instead, so that a
// proposed move does not have the source delete its text.
void IgnoreDropNotTaken(QDropEvent* e, bool inserted);

// Whether a drop on `field` (or its viewport) moves text within it.
bool MovesWithin(const QAbstractScrollArea* field, const QDropEvent* e);

// Takes the paste keys (Ctrl+V, Shift+Insert, Ctrl+Shift+Insert) and the
// middle click of every editable QTextEdit and QPlainTextEdit of the
// application and pastes TakePasteOffer's copy through the field's own
// insertFromMimeData: nothing when nothing is offered or it is too large.
//
// In every editable QLineEdit of Qt's own kinds (QLineEdit, and those Qt
// makes for an item view's editing and in its file dialog; a subclass of
// the program's reads its keys itself), also the one inside a spin box or an
// editable QComboBox, it takes the paste keys, the middle click, the context
// menu (a spin box's with its Step up and Step down)
// (StandardLineMenu; the Paste of a menu Qt made elsewhere is rewired as it
// shows) and a drop from elsewhere: the text is read once, another
// program's as ReadPasteOffer reads it, and inserted only when it fits in
// the field's room (its maxLength), else the user is told in a box (text
// 8491) and nothing is inserted, where Qt's own paste cuts the text to the
// room without a word. HTML or RTF offered alone gives its text
// (TakePasteOffer), where Qt's pastes nothing.
class TextPasteGuard : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// Qt's standard context menu of a line edit (the same entries, words and
// keys), whose Paste pastes as the guard's paste keys do. Qt's own, from
// QLineEdit::createStandardContextMenu, reads the whole clipboard on the
// main thread to know whether Paste has anything to paste; this one asks
// only whether it offers what the paste takes, text or the text of HTML or
// RTF (EnablePasteByOffer).
QMenu* StandardLineMenu(QLineEdit* line);

// A paste into `line` (of a kind that reads its keys itself) as the guard
// pastes into Qt's own line edits: from the clipboard, or the primary
// selection when `selection`; the text read once, another program's as
// ReadPasteOffer reads it, inserted only when it fits.
void PasteIntoLineEdit(QLineEdit* line, bool selection = false);

// EnablePasteByOffer for a line edit's Paste: what its paste takes, text,
// else the text of HTML or RTF offered alone.
void EnableLinePasteByOffer(QAction* paste);

// Puts a TextPasteGuard on the application (once).
void GuardTextPastes(QCoreApplication* app);
