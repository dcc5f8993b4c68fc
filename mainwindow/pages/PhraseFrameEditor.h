#pragma once
// The phrase page's text editor: formatted text on QTextEdit, with the macro
// insert menu in its context menu, the re-edit of a macro command under the
// pointer, and links that a Ctrl+click opens.
#include <QTextEdit>
#include <QUrl>

class RichTextEdit : public QTextEdit {
    Q_OBJECT
public:
    explicit RichTextEdit(QWidget* parent = nullptr);

    // The context menu at pos (viewport coordinates): the macro insert menu,
    // "Edit macro" when pos lies in a "{#...}" command, then the program's
    // own edit commands (undo, cut, copy, paste, delete, select all). The
    // caller owns the menu.
    QMenu* BuildContextMenu(const QPoint& pos);
    // Shows a newly read document from its first line, the caret at the
    // start. A table read with the full width of a page in fixed column
    // widths (as formatted text stores a table that spans the editor) is
    // laid out across the editor's width again, in the same proportions, so
    // that it never reaches beyond the editor.
    void ShowDocument(QTextDocument* Document);
    static void FitPageWideTables(QTextDocument* Document);
    // Inserts a text at the caret and focuses the editor.
    void InsertAtCaret(const QString& text);
    // Opens the command around document position pos in its dialog and puts
    // the answer in its place; false when there is none or it was cancelled.
    bool EditMacroAt(int pos);
    // Removes the selected text (the context menu's "Delete").
    void deleteSelection();
    // "Word Wrap" (checked: lines wrap at the editor's edge; unchecked: they
    // run on and the horizontal scroll bar shows), in the context menu.
    QAction* WrapAct() const { return wrapAct_; }

Q_SIGNALS:
    // A link was Ctrl+clicked.
    void linkActivated(const QUrl& url);

protected:
    // Formatted text copied in other programs arrives as RTF: it is read
    // through the program's own RTF reader, pictures included. Every paste
    // is read through TakePasteOffer (components/TextPaste.h), in the one
    // format the editor inserts (RTF first); a drop not taken is ignored.
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;
    void dropEvent(QDropEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    // In a table, Tab and Shift+Tab move between cells (Tab in the last
    // cell adds a row), as in word processors; elsewhere Tab is a tab.
    void keyPressEvent(QKeyEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    QAction* wrapAct_ = nullptr;
    bool movingWithin_ = false;
    bool inserted_ = false; // the last insertFromMimeData inserted something
};
