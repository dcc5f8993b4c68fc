#pragma once
// Types text into a widget as key presses and releases, the way the user does.
#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

namespace testsupport {

inline void keyClicks(QWidget* w, const QString& text)
{
    for (QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &release);
    }
}

} // namespace testsupport
