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
#include <QObject>
#include <memory>

class QCoreApplication;
class QMimeData;

// What `source` offers to a text field (plain text, HTML, Qt's rich text,
// Markdown, RTF), each read once and kept; null when it offers none of
// them, or nothing is left of it by the time it is read.
std::unique_ptr<QMimeData> ReadPasteOffer(const QMimeData* source);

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
