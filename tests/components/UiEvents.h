/*
 * Helpers that drive a widget in-process by sending synthetic events straight to it, so each has
 * taken effect before the call returns. Each key is a press then a release, and a click presses
 * and releases one button.
 */
#pragma once
// Key and mouse events sent straight to a widget (the user played in-process).
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

namespace uievents {

inline void key(QWidget* w, Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier, const QString& text = {})
{
    QKeyEvent press(QEvent::KeyPress, k, m, text);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, k, m, text);
    QApplication::sendEvent(w, &release);
}

inline void type(QWidget* w, const QString& text)
{
    // Each character is sent as the key of its upper-case code, with the character itself as the
    // event's text.
    for (QChar c : text)
        key(w, Qt::Key(c.toUpper().unicode()), Qt::NoModifier, QString(c));
}

inline void click(QWidget* w, QPoint at = {-1, -1}, Qt::MouseButton b = Qt::LeftButton)
{
    if (at == QPoint(-1, -1))
        at = w->rect().center();
    const QPointF local(at), global(w->mapToGlobal(at));
    QMouseEvent press(QEvent::MouseButtonPress, local, global, b, b, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, b, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &release);
}

} // namespace uievents
