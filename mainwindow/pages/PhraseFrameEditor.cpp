#include "mainwindow/pages/PhraseFrameEditor.h"

#include "components/MacroCommandEditor.h"
#include "macrodialogs/MacroInsertMenu.h"
#include "mainwindow/Texts.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QTextBlock>

TRichMemo::TRichMemo(QWidget* parent) : QTextEdit(parent)
{
    setObjectName(QStringLiteral("RichMemo"));
    setTabChangesFocus(false);
    setAcceptRichText(true);
}

void TRichMemo::InsertAtCaret(const QString& text)
{
    if (text.isEmpty() || isReadOnly()) return;
    textCursor().insertText(text);
    if (isVisible()) setFocus();
}

bool TRichMemo::EditMacroAt(int pos)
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

QMenu* TRichMemo::BuildContextMenu(const QPoint& pos)
{
    QMenu* menu = createStandardContextMenu(pos);
    QAction* first = menu->actions().value(0);
    if (!isReadOnly()) {
        // A right click outside the selection moves the caret there first,
        // so the macro goes where the user clicked.
        const QTextCursor at = cursorForPosition(pos);
        if (!textCursor().hasSelection()) setTextCursor(at);
        auto* macros = new macrodialogs::TMacroInsertMenu(MwText, this);
        connect(menu, &QObject::destroyed, macros, &QObject::deleteLater);
        macros->setTitle(MwText(543));
        connect(macros, &macrodialogs::TMacroInsertMenu::commandChosen, this, &TRichMemo::InsertAtCaret);
        menu->insertMenu(first, macros)->setObjectName(QStringLiteral("MacroItem"));
        int start = 0, length = 0;
        const int docPos = at.position();
        IMacroCommandEditor* editor = MacroCommandEditor();
        if (editor && macrodialogs::MacroCommandAt(document()->toRawText(), docPos, start, length)) {
            QTextCursor c(document());
            c.setPosition(start);
            c.setPosition(start + length, QTextCursor::KeepAnchor);
            QAction* edit = new QAction(MwText(6833), menu);
            edit->setObjectName(QStringLiteral("EditMacroItem"));
            edit->setEnabled(editor->CanEdit(c.selectedText()));
            connect(edit, &QAction::triggered, this, [this, docPos] { EditMacroAt(docPos); });
            menu->insertAction(first, edit);
        }
        menu->insertSeparator(first);
    }
    return menu;
}

void TRichMemo::contextMenuEvent(QContextMenuEvent* e)
{
    QMenu* menu = BuildContextMenu(e->pos());
    menu->exec(e->globalPos());
    delete menu;
}

void TRichMemo::mouseReleaseEvent(QMouseEvent* e)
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
