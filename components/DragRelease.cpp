#include "components/DragRelease.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextCursor>
#include <QTextEdit>

namespace {

// The text field whose viewport `viewport` is; null for any other widget.
QAbstractScrollArea* textFieldOf(QObject* viewport)
{
    auto* w = qobject_cast<QWidget*>(viewport);
    if (!w) return nullptr;
    auto* area = qobject_cast<QAbstractScrollArea*>(w->parentWidget());
    if (!area || area->viewport() != w) return nullptr;
    return qobject_cast<QTextEdit*>(area) || qobject_cast<QPlainTextEdit*>(area) ? area : nullptr;
}

class DragReleaseGuard : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && textFieldOf(watched))
                pressed_ = static_cast<QWidget*>(watched);
            break;
        case QEvent::MouseButtonRelease:
            if (watched == pressed_ && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
                pressed_ = nullptr;
            break;
        case QEvent::Timer:
            if (pressed_ && watched == pressed_->parentWidget()
                && !(QGuiApplication::mouseButtons() & Qt::LeftButton))
                releaseLeftButton();
            break;
        default: break;
        }
        return false;
    }

private:
    // The release the field did not hear, handed to it now.
    void releaseLeftButton()
    {
        QWidget* viewport = pressed_;
        pressed_ = nullptr;
        QAbstractScrollArea* field = textFieldOf(viewport);
        if (!field) return;
        auto* rich = qobject_cast<QTextEdit*>(field);
        auto* plain = qobject_cast<QPlainTextEdit*>(field);
        // A release after a pressed selection puts the caret where it
        // lands: the selection stays as the drag left it instead.
        const QTextCursor kept = rich ? rich->textCursor() : plain->textCursor();
        const QPoint outside(-1, -1);
        QMouseEvent release(QEvent::MouseButtonRelease, outside, viewport->mapToGlobal(outside), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &release);
        if (rich) rich->setTextCursor(kept);
        else plain->setTextCursor(kept);
    }

    QPointer<QWidget> pressed_;
};

} // namespace

void GuardDragReleases(QCoreApplication* app)
{
    static const QString name = QStringLiteral("DragReleaseGuard");
    if (!app || app->findChild<QObject*>(name, Qt::FindDirectChildrenOnly)) return;
    auto* guard = new DragReleaseGuard(app);
    guard->setObjectName(name);
    app->installEventFilter(guard);
}
