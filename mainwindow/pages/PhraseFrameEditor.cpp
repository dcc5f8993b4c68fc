#include "mainwindow/pages/PhraseFrameEditor.h"

#include "components/MacroCommandEditor.h"
#include "components/TextPaste.h"
#include "foundation/RtfDocument.h"
#include "macrodialogs/MacroInsertMenu.h"
#include "mainwindow/Texts.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QTextTable>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextDocumentFragment>
#include <QMouseEvent>
#include <QTextBlock>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QTimer>

namespace {

const char* const kRtfFormats[] = {"text/rtf", "application/rtf", "text/richtext"};

// The RTF format `source` offers; empty when none.
QString rtfFormatOf(const QMimeData* source)
{
    for (const char* f : kRtfFormats)
        if (source->hasFormat(QLatin1String(f))) return QLatin1String(f);
    return {};
}

} // namespace

RichTextEdit::RichTextEdit(QWidget* parent) : QTextEdit(parent)
{
    setObjectName(QStringLiteral("RichMemo"));
    setTabChangesFocus(false);
    setAcceptRichText(true);
    setProperty(kPastesRtf, true);
    setProperty(kReadsItsPastes, true);
    wrapAct_ = new QAction(MwText(7656), this);
    wrapAct_->setObjectName(QStringLiteral("WrapAct"));
    wrapAct_->setProperty("Tag", 7656);
    wrapAct_->setCheckable(true);
    wrapAct_->setChecked(true);
    connect(wrapAct_, &QAction::toggled, this, [this](bool on) {
        setLineWrapMode(on ? WidgetWidth : NoWrap);
        setHorizontalScrollBarPolicy(on ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOn);
    });
}

void RichTextEdit::FitPageWideTables(QTextDocument* Document)
{
    // Formatted text keeps a table that spans the editor as fixed columns
    // over the width of a page with 1-inch margins (9360 twips, 624 pixels);
    // written back, percentages of the width give the same columns again.
    constexpr double pagePixels = 624.0;
    const bool undo = Document->isUndoRedoEnabled();
    const bool modified = Document->isModified();
    Document->setUndoRedoEnabled(false);
    QList<QTextTable*> tables;
    for (QTextFrame::iterator it = Document->rootFrame()->begin(); !it.atEnd(); ++it)
        if (auto* t = qobject_cast<QTextTable*>(it.currentFrame())) tables.append(t);
    for (QTextTable* t : tables) {
        QTextTableFormat f = t->format();
        const QList<QTextLength> widths = f.columnWidthConstraints();
        double total = 0;
        bool fixed = !widths.isEmpty();
        for (const QTextLength& w : widths) {
            fixed = fixed && w.type() == QTextLength::FixedLength;
            total += w.rawValue();
        }
        if (!fixed || total < pagePixels - 2) continue;
        QList<QTextLength> shares;
        for (const QTextLength& w : widths) shares.append(QTextLength(QTextLength::PercentageLength, 100.0 * w.rawValue() / total));
        f.setColumnWidthConstraints(shares);
        f.setWidth(QTextLength(QTextLength::PercentageLength, 100));
        t->setFormat(f);
    }
    Document->setUndoRedoEnabled(undo);
    Document->setModified(modified);
}

void RichTextEdit::ShowDocument(QTextDocument* Document)
{
    FitPageWideTables(Document);
    setDocument(Document);
    moveCursor(QTextCursor::Start);
    const auto toTop = [this] {
        verticalScrollBar()->setValue(0);
        horizontalScrollBar()->setValue(horizontalScrollBar()->minimum());
    };
    toTop();
    // The page may still change size before it is shown; the text keeps its
    // first line at the top unless the user moved meanwhile.
    QTimer::singleShot(0, this, [this, toTop, Document] {
        if (document() == Document && textCursor().position() == 0) toTop();
    });
}

void RichTextEdit::InsertAtCaret(const QString& text)
{
    if (text.isEmpty() || isReadOnly()) return;
    textCursor().insertText(text);
    if (isVisible()) setFocus();
}

bool RichTextEdit::EditMacroAt(int pos)
{
    IMacroCommandEditor* editor = MacroCommandEditor();
    int start = 0, length = 0;
    if (!editor || isReadOnly() || !macrodialogs::MacroCommandAt(document()->toRawText(), pos, start, length))
        return false;
    QTextCursor c(document());
    c.setPosition(start);
    c.setPosition(start + length, QTextCursor::KeepAnchor);
    const std::optional<QString> text = editor->EditCommand(this, c.selectedText());
    if (!text || text->isEmpty()) return false;
    c.insertText(*text);
    setTextCursor(c);
    return true;
}

QMenu* RichTextEdit::BuildContextMenu(const QPoint& pos)
{
    auto* menu = new QMenu(this);
    const bool editable = !isReadOnly();
    const bool selection = textCursor().hasSelection();
    if (editable) {
        // A right click outside the selection moves the caret there first,
        // so the macro goes where the user clicked.
        const QTextCursor at = cursorForPosition(pos);
        if (!selection) setTextCursor(at);
        auto* macros = macrodialogs::MacroInsertMenu::ForPhraseEditor(MwText, this);
        connect(menu, &QObject::destroyed, macros, &QObject::deleteLater);
        macros->setTitle(MwText(543));
        connect(macros, &macrodialogs::MacroInsertMenu::commandChosen, this, &RichTextEdit::InsertAtCaret);
        menu->addMenu(macros)->setObjectName(QStringLiteral("MacroItem"));
        int start = 0, length = 0;
        const int docPos = at.position();
        IMacroCommandEditor* editor = MacroCommandEditor();
        if (editor && macrodialogs::MacroCommandAt(document()->toRawText(), docPos, start, length)) {
            QTextCursor c(document());
            c.setPosition(start);
            c.setPosition(start + length, QTextCursor::KeepAnchor);
            QAction* edit = menu->addAction(MwText(6833));
            edit->setObjectName(QStringLiteral("EditMacroItem"));
            edit->setEnabled(editor->CanEdit(c.selectedText()));
            connect(edit, &QAction::triggered, this, [this, docPos] { EditMacroAt(docPos); });
        }
        menu->addSeparator();
    }
    const auto add = [this, menu](const char* name, int textId, const QKeySequence& keys, bool enabled,
                                  void (RichTextEdit::*slot)()) {
        QAction* a = menu->addAction(MwText(textId));
        a->setObjectName(QLatin1String(name));
        a->setShortcut(keys);
        a->setEnabled(enabled);
        connect(a, &QAction::triggered, this, slot);
    };
    add("EditUndo", 270, QKeySequence::Undo, editable && document()->isUndoAvailable(), &RichTextEdit::undo);
    menu->addSeparator();
    add("EditCut", 271, QKeySequence::Cut, editable && selection, &RichTextEdit::cut);
    add("EditCopy", 272, QKeySequence::Copy, selection, &RichTextEdit::copy);
    add("EditPaste", 273, QKeySequence::Paste, editable, &RichTextEdit::paste);
    // Whether the clipboard offers what the editor pastes, asked of another
    // program beside the event loop: the menu shows at once.
    if (editable) EnablePasteByOffer(menu->findChild<QAction*>(QStringLiteral("EditPaste")), PasteFormatsOf(this));
    add("EditDelete", 274, QKeySequence(), editable && selection, &RichTextEdit::deleteSelection);
    menu->addSeparator();
    add("EditSelectAll", 275, QKeySequence::SelectAll, !document()->isEmpty(), &RichTextEdit::selectAll);
    menu->addSeparator();
    wrapAct_->setText(MwText(7656));
    menu->addAction(wrapAct_);
    return menu;
}

void RichTextEdit::keyPressEvent(QKeyEvent* e)
{
    const bool tab = e->key() == Qt::Key_Tab && !(e->modifiers() & ~Qt::KeypadModifier);
    const bool backtab = e->key() == Qt::Key_Backtab;
    QTextTable* table = textCursor().currentTable();
    if ((tab || backtab) && table && !isReadOnly()) {
        const QTextTableCell cell = table->cellAt(textCursor());
        int row = cell.row(), column = cell.column() + (tab ? cell.columnSpan() : -1);
        if (column >= table->columns()) {
            column = 0;
            ++row;
        } else if (column < 0) {
            column = table->columns() - 1;
            --row;
        }
        if (row < 0) return;
        if (row >= table->rows()) table->appendRows(1);
        const QTextTableCell next = table->cellAt(row, column);
        QTextCursor c = next.lastCursorPosition();
        c.setPosition(next.firstCursorPosition().position(), QTextCursor::KeepAnchor);
        setTextCursor(c);
        return;
    }
    QTextEdit::keyPressEvent(e);
}

void RichTextEdit::deleteSelection()
{
    if (!isReadOnly()) textCursor().removeSelectedText();
}

bool RichTextEdit::canInsertFromMimeData(const QMimeData* source) const
{
    // Asked while a drag passes over the editor: the formats offered are
    // enough, nothing is read before the paste. Another program's
    // clipboard is not looked at here (Qt would wait for its owner's
    // answer on the main thread): the paste reads it.
    if (IsAnotherProgramsClipboard(source)) return true;
    return source
           && (!rtfFormatOf(source).isEmpty() || source->hasText() || source->hasHtml()
               || source->hasFormat(QStringLiteral("application/x-qrichtext"))
               || source->hasFormat(QStringLiteral("text/markdown")));
}

void RichTextEdit::insertFromMimeData(const QMimeData* data)
{
    // Another program's offer is read once, and only in the format the
    // editor inserts: Qt's reading crashes on one that has no formats left
    // (no owner, or the owner ended meanwhile). A text too large to lay out
    // promptly is refused, saying so; formatted text comes converted.
    QTextDocument pasted;
    const std::unique_ptr<QMimeData> offer = TakePasteOffer(this, data, movingWithin_, {}, &pasted);
    inserted_ = offer != nullptr;
    if (!offer) return;
    if (offer->hasText()) return QTextEdit::insertFromMimeData(offer.get());
    if (rtfFormatOf(offer.get()).isEmpty()) {
        // HTML or Markdown, converted once already.
        textCursor().insertFragment(QTextDocumentFragment(&pasted));
        ensureCursorVisible();
        return;
    }
    // Pictures travel as resources of the document: they get names of their
    // own here so that they cannot meet the pictures already in the text.
    static int pasteCount = 0;
    struct Picture {
        int position, length;
        QTextImageFormat format;
    };
    QList<Picture> pictures;
    for (QTextBlock b = pasted.begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment frag = it.fragment();
            if (frag.isValid() && frag.charFormat().isImageFormat())
                pictures.append({frag.position(), frag.length(), frag.charFormat().toImageFormat()});
        }
    for (Picture& p : pictures) {
        const QVariant bytes = pasted.resource(QTextDocument::ImageResource, QUrl(p.format.name()));
        const QString name = QStringLiteral("rtfpict:pasted%1").arg(++pasteCount);
        document()->addResource(QTextDocument::ImageResource, QUrl(name), bytes);
        p.format.setName(name);
        QTextCursor c(&pasted);
        c.setPosition(p.position);
        c.setPosition(p.position + p.length, QTextCursor::KeepAnchor);
        c.setCharFormat(p.format);
    }
    textCursor().insertFragment(QTextDocumentFragment(&pasted));
    ensureCursorVisible();
}

void RichTextEdit::dropEvent(QDropEvent* e)
{
    const QScopedValueRollback moving(movingWithin_, MovesWithin(this, e));
    inserted_ = false;
    QTextEdit::dropEvent(e);
    IgnoreDropNotTaken(e, inserted_);
}

void RichTextEdit::contextMenuEvent(QContextMenuEvent* e)
{
    QMenu* menu = BuildContextMenu(e->pos());
    menu->exec(e->globalPos());
    delete menu;
}

void RichTextEdit::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton && (e->modifiers() & Qt::ControlModifier)) {
        const QString href = anchorAt(e->position().toPoint());
        if (!href.isEmpty()) {
            Q_EMIT linkActivated(QUrl(href));
            e->accept();
            return;
        }
    }
    QTextEdit::mouseReleaseEvent(e);
}
