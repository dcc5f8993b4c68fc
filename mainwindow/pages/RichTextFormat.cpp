/*
 * Formatting helpers shared by the formatted-text editors: tool bar icons taken from the desktop
 * theme or painted on a 16-unit grid, and commands that change character, paragraph, list and link
 * formats through the editor's text cursor. Every command returns at once when the editor is
 * read-only and acts on a copy of the editor's cursor, so the caret stays where it was. Character
 * commands also set the format the editor applies to what is typed next. KeepFocusInEditor sets up
 * a tool bar so that clicking its buttons leaves the keyboard in the editor those commands act on.
 */
#include "mainwindow/pages/RichTextFormat.h"

#include <QToolBar>

#include <QFont>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QTextList>

namespace richtext {

// Drawn at 16 and 32 pixels, so it stays sharp on doubled scale.
QIcon FormatIcon(const char* themeName, const QString& kind, const QPalette& palette)
{
    // When the theme has an icon of this name it is returned as it is, and kind is never looked
    // at.
    const QIcon themed = QIcon::fromTheme(QLatin1String(themeName));
    if (!themed.isNull()) return themed;
    QIcon icon;
    // Each size is painted on its own transparent pixmap, and the icon picks the one that suits
    // the size asked for.
    for (int px : {16, 32}) {
        QPixmap pm(px, px);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        // Every coordinate below is on a 16 by 16 grid that the scale stretches, so a point at x 8
        // lands on pixel 8 at 16 pixels and on pixel 16 at 32.
        p.scale(px / 16.0, px / 16.0);
        const QColor ink = palette.color(QPalette::ButtonText);
        p.setPen(QPen(ink, 1.2));
        // Draws one horizontal stroke per span, from x first to x second, on rows 3 units apart:
        // four spans give rows at y 3.5, 6.5, 9.5 and 12.5.
        auto lines = [&](const QList<std::pair<double, double>>& spans) {
            for (int i = 0; i < spans.size(); ++i) p.drawLine(QPointF(spans[i].first, 3.5 + 3 * i), QPointF(spans[i].second, 3.5 + 3 * i));
        };
        // Centres text in the top 15 rows in a 13-pixel serif font with the given styles.
        auto letter = [&](const QString& text, bool bold, bool italic, bool underline) {
            QFont f(QStringLiteral("DejaVu Serif"));
            f.setPixelSize(13);
            f.setBold(bold);
            f.setItalic(italic);
            f.setUnderline(underline);
            p.setFont(f);
            p.drawText(QRectF(0, 0, 16, 15), Qt::AlignCenter, text);
        };
        // A kind not in this chain draws nothing, which leaves a transparent icon.
        if (kind == u"font") letter(QStringLiteral("Aa"), false, false, false);
        else if (kind == u"bold") letter(QStringLiteral("B"), true, false, false);
        else if (kind == u"italic") letter(QStringLiteral("I"), false, true, false);
        else if (kind == u"underline") letter(QStringLiteral("U"), false, false, true);
        else if (kind == u"strikethrough") {
            // Strike-out has no flag in letter, so the same font set-up is repeated here with it.
            QFont f(QStringLiteral("DejaVu Serif"));
            f.setPixelSize(13);
            f.setStrikeOut(true);
            p.setFont(f);
            p.drawText(QRectF(0, 0, 16, 15), Qt::AlignCenter, QStringLiteral("S"));
        } else if (kind == u"rule") {
            p.drawLine(QPointF(1, 8), QPointF(15, 8));
        } else if (kind == u"more") letter(QStringLiteral("\u00B6"), false, false, false);
        else if (kind == u"color") {
            // A bold A in the top 12 rows over a red bar from y 12.5 to 15.5.
            QFont f(QStringLiteral("DejaVu Sans"));
            f.setPixelSize(11);
            f.setBold(true);
            p.setFont(f);
            p.drawText(QRectF(0, 0, 16, 12), Qt::AlignCenter, QStringLiteral("A"));
            p.fillRect(QRectF(2, 12.5, 12, 3), QColor(200, 30, 30));
        } else if (kind == u"left") lines({{2, 14}, {2, 10}, {2, 14}, {2, 9}});
        else if (kind == u"center") lines({{2, 14}, {4, 12}, {2, 14}, {5, 11}});
        else if (kind == u"right") lines({{2, 14}, {6, 14}, {2, 14}, {7, 14}});
        else if (kind == u"justify") lines({{2, 14}, {2, 14}, {2, 14}, {2, 14}});
        else if (kind == u"bullets" || kind == u"numbers") {
            // Three rows 4.5 units apart (y 3.5, 8 and 12.5), each a stroke from x 7 to 14 with a
            // dot or the row's number, 1 to 3, at its left.
            for (int i = 0; i < 3; ++i) {
                const double y = 3.5 + 4.5 * i;
                p.drawLine(QPointF(7, y), QPointF(14, y));
                if (kind == u"bullets") {
                    p.setBrush(ink);
                    p.drawEllipse(QPointF(3.5, y), 1.3, 1.3);
                } else {
                    QFont f(QStringLiteral("DejaVu Sans"));
                    f.setPixelSize(5);
                    p.setFont(f);
                    p.drawText(QRectF(0, y - 3, 6, 6), Qt::AlignCenter, QString::number(i + 1));
                }
            }
        } else if (kind == u"picture") {
            p.drawRect(QRectF(1.5, 3.5, 13, 10));
            p.setBrush(QColor(60, 140, 60));
            p.drawPolygon(QPolygonF({QPointF(3, 12), QPointF(7, 7), QPointF(10, 10), QPointF(11.5, 8.5), QPointF(13, 12)}));
            p.setBrush(QColor(230, 180, 40));
            p.drawEllipse(QPointF(11.5, 6), 1.2, 1.2);
        } else if (kind == u"table") {
            // A frame with two rules across it and one down the middle, for a grid of three rows
            // and two columns.
            p.drawRect(QRectF(1.5, 2.5, 13, 11));
            p.drawLine(QPointF(1.5, 6), QPointF(14.5, 6));
            p.drawLine(QPointF(1.5, 9.75), QPointF(14.5, 9.75));
            p.drawLine(QPointF(8, 2.5), QPointF(8, 13.5));
        } else if (kind == u"link") {
            // Two overlapping rounded rectangles, drawn with a thicker pen.
            p.setPen(QPen(ink, 1.6));
            p.drawRoundedRect(QRectF(1.5, 5.5, 8, 5), 2.5, 2.5);
            p.drawRoundedRect(QRectF(6.5, 5.5, 8, 5), 2.5, 2.5);
        }
        // Painting ends before the pixmap goes into the icon, so the icon gets the finished
        // picture.
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}

void MergeFormat(QTextEdit* m, const QTextCharFormat& f)
{
    if (m->isReadOnly()) return;
    // A copy of the editor's cursor: formatting through it changes the text but not the caret or
    // the editor's selection.
    QTextCursor c = m->textCursor();
    // Without a selection the word under the caret takes the format, as in
    // word processors; between words only what is typed next.
    if (!c.hasSelection()) {
        QTextCursor word = c;
        word.select(QTextCursor::WordUnderCursor);
        // The word counts only when the caret lies strictly inside it: in "hello world" with the
        // caret at 5, right after "hello", the word ends at 5, so the caret is not inside it and
        // only what is typed next takes the format.
        if (word.hasSelection() && word.selectionStart() < c.position() && word.selectionEnd() > c.position())
            c = word;
    }
    if (c.hasSelection()) c.mergeCharFormat(f);
    // This sets the format for what is typed next; the editor also merges it onto its own
    // selection, if any.
    m->mergeCurrentCharFormat(f);
}

QTextCharFormat FontFormat(const QFont& font)
{
    QTextCharFormat f;
    f.setFontFamilies({font.family()});
    // A font sized in pixels reports -1 here, so no size is set and the text keeps its own.
    if (font.pointSizeF() > 0) f.setFontPointSize(font.pointSizeF());
    f.setFontWeight(font.weight());
    f.setFontItalic(font.italic());
    f.setFontUnderline(font.underline());
    f.setFontStrikeOut(font.strikeOut());
    return f;
}

void MergeParagraph(QTextEdit* edit, const QTextBlockFormat& format)
{
    if (edit->isReadOnly()) return;
    QTextCursor c = edit->textCursor();
    // Merges into each paragraph the selection touches, or only the caret's paragraph when there
    // is no selection.
    c.mergeBlockFormat(format);
    edit->setTextCursor(c);
}

void ToggleList(QTextEdit* m, int style)
{
    if (m->isReadOnly()) return;
    QTextCursor c = m->textCursor();
    // One edit block, so a single undo takes back the whole change.
    c.beginEditBlock();
    QTextList* list = c.currentList();
    // Only the list at the caret is compared: the same style ends the list for the selected
    // paragraphs, another style restyles that list, and no list makes a new one.
    if (list && list->format().style() == QTextListFormat::Style(style)) {
        // The same command again ends the list for these paragraphs.
        QTextCursor r = c;
        const int end = c.selectionEnd();
        r.setPosition(c.selectionStart());
        // Walks from the paragraph at the selection's start through each one that starts at or
        // before its end, taking each out of whatever list it belongs to.
        for (QTextBlock b = r.block(); b.isValid() && b.position() <= end; b = b.next())
            if (QTextList* l = b.textList()) {
                l->remove(b);
                QTextCursor bc(b);
                QTextBlockFormat bf = b.blockFormat();
                // The paragraph's own indent is set back to 0, so it returns to the margin once it
                // is out of the list.
                bf.setIndent(0);
                bc.setBlockFormat(bf);
            }
    } else if (list) {
        // The list format is shared by all of the list's paragraphs, so the new style reaches
        // those outside the selection too.
        QTextListFormat lf = list->format();
        lf.setStyle(QTextListFormat::Style(style));
        list->setFormat(lf);
    } else {
        QTextListFormat lf;
        lf.setStyle(QTextListFormat::Style(style));
        // The selected paragraphs, or the caret's paragraph, become one new list.
        c.createList(lf);
    }
    c.endEditBlock();
}

void ApplyLink(QTextEdit* m, const QString& url, const QBrush& linkBrush)
{
    if (m->isReadOnly()) return;
    QTextCursor c = m->textCursor();
    // At first f holds only the link properties, so merging it leaves every other format as it
    // was.
    QTextCharFormat f;
    f.setAnchor(!url.isEmpty());
    f.setAnchorHref(url);
    // With no selection an empty address does nothing; with one, the link is taken away but the
    // underline and colour stay.
    if (url.isEmpty()) {
        // An empty address takes the link away.
        if (c.hasSelection()) c.mergeCharFormat(f);
        return;
    }
    f.setFontUnderline(true);
    f.setForeground(linkBrush);
    if (!c.hasSelection()) {
        // Without a selection the address itself goes in at the caret as the link's text, and c
        // ends up just after it.
        c.insertText(url, f);
        // What is typed after the link is no part of it.
        QTextCharFormat after = c.charFormat();
        after.setAnchor(false);
        after.setAnchorHref(QString());
        after.clearProperty(QTextFormat::ForegroundBrush);
        after.setFontUnderline(false);
        // The caret is moved first, because setting the editor's cursor also sets its current
        // format, which would otherwise overwrite the one set next.
        m->setTextCursor(c);
        m->setCurrentCharFormat(after);
        return;
    }
    // With a selection the link is merged over it, keeping the rest of its formatting.
    c.mergeCharFormat(f);
}

void KeepFocusInEditor(QToolBar* toolBar, QWidget* editor)
{
    // With ClickFocus and the editor as focus proxy, a click on the bar itself sends the focus to
    // the editor.
    toolBar->setFocusPolicy(Qt::ClickFocus);
    toolBar->setFocusProxy(editor);
    // Only the widgets of actions that are on the bar at this moment are covered, so this is
    // called after the last action has been added.
    for (QAction* a : toolBar->actions())
        if (QWidget* w = toolBar->widgetForAction(a))
            w->setFocusPolicy(Qt::NoFocus);
}

} // namespace richtext
