#pragma once
// Formatting commands of the pages' formatted-text editors (the phrase page
// and the TextExpander snippet page): each works on the editor's selection,
// or, without one, on the word under the caret and what is typed next.
#include <QBrush>
#include <QIcon>
#include <QString>

class QFont;
class QPalette;
class QTextBlockFormat;
class QTextCharFormat;
class QTextEdit;
class QToolBar;
class QWidget;

namespace richtext {

// A tool bar icon: the desktop theme's `themeName`, else one drawn here of
// `kind` (font, bold, italic, underline, strikethrough, rule, more, color,
// left, center, right, justify, bullets, numbers, picture, table, link).
QIcon FormatIcon(const char* themeName, const QString& kind, const QPalette& palette);

// Character format on the selection, else the word around the caret, and
// on what is typed next. Nothing in a read-only editor.
void MergeFormat(QTextEdit* edit, const QTextCharFormat& f);
// The font's family, size, weight, slant, underline and strike-out.
QTextCharFormat FontFormat(const QFont& font);
// The paragraphs of the selection take `format`.
void MergeParagraph(QTextEdit* edit, const QTextBlockFormat& format);
// Makes the paragraphs a list of `style`; the same style again ends it.
void ToggleList(QTextEdit* edit, int style);
// Makes the selection a link to url drawn in `linkBrush`, or inserts the
// address as one; an empty address takes a link away.
void ApplyLink(QTextEdit* edit, const QString& url, const QBrush& linkBrush);

// A click on the tool bar leaves the keyboard in the editor, so what is
// typed next goes on into it: the buttons take no focus, and the tool bar
// passes a click's focus on to the editor (else the nearest window part
// that takes focus on a click would get it).
void KeepFocusInEditor(QToolBar* toolBar, QWidget* editor);

} // namespace richtext
