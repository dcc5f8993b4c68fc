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
// within what the field lays out promptly.
#include "foundation/TextLimits.h"

#include <QObject>
#include <QPlainTextEdit>
#include <memory>

class QCoreApplication;
class QDropEvent;
class QMimeData;

// What `source` offers to a text field (plain text, HTML, Qt's rich text,
// Markdown, RTF), each read once and kept; null when it offers none of
// them, or nothing is left of it by the time it is read.
std::unique_ptr<QMimeData> ReadPasteOffer(const QMimeData* source);

// The most characters a text field takes in one paste, and the most of the
// sum over the runs where no line may break of each run's length squared
// (one run of 32768 characters): text within both is laid out in under a
// second on an ordinary desktop.
inline constexpr qsizetype kPasteCharsLimit = kPromptTextChars;
inline constexpr qint64 kPasteUnbrokenLimit = qint64(32768) * 32768;

// Whether a field lays out the text `offer` holds (its plain text, else its
// HTML) promptly, by the limits above.
bool PasteFitsTextField(const QMimeData& offer);

// What a text field takes of a paste: ReadPasteOffer's copy of `source`;
// null when nothing is offered, or when it is too large for the field,
// which the user is then told in a box over `field` (text 8490) once the
// paste has returned. `movedWithin`: text the user drags from one place of
// the field to another, which the field holds already and always takes.
std::unique_ptr<QMimeData> TakePasteOffer(QWidget* field, const QMimeData* source, bool movedWithin = false);

// A multi-line plain text field that reads every paste through
// TakePasteOffer, whatever road it comes by: the paste keys, the context
// menu's Paste, paste() (a paste button's), a drop and the middle click all
// end in insertFromMimeData. Every editable plain text field of the program
// is one (the phrase editor, RichTextEdit, reads its pastes the same way).
class PlainTextField : public QPlainTextEdit {
public:
    using QPlainTextEdit::QPlainTextEdit;

protected:
    void insertFromMimeData(const QMimeData* source) override;
    void dropEvent(QDropEvent* e) override;

private:
    bool m_movingWithin = false;
};

// Whether a drop on `field` (or its viewport) moves text within it.
bool MovesWithin(const QAbstractScrollArea* field, const QDropEvent* e);

// Takes the paste keys (Ctrl+V, Shift+Insert, Ctrl+Shift+Insert) and the
// middle click of every editable QTextEdit and QPlainTextEdit of the
// application and pastes ReadPasteOffer's copy through the field's own
// insertFromMimeData: nothing when nothing is offered.
class TextPasteGuard : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// Puts a TextPasteGuard on the application (once).
void GuardTextPastes(QCoreApplication* app);
