#include "components/DragRelease.h"

#include <QCoreApplication>
#include <QDrag>
#include <QDropEvent>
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

// The editable text field a drag comes from (its source: the field or its
// viewport); null for any other.
QAbstractScrollArea* draggedFrom(QObject* source)
{
    auto* area = qobject_cast<QAbstractScrollArea*>(source);
    if (!area) area = textFieldOf(source);
    auto* rich = qobject_cast<QTextEdit*>(area);
    auto* plain = qobject_cast<QPlainTextEdit*>(area);
    const bool editable = (rich && !rich->isReadOnly()) || (plain && !plain->isReadOnly());
    return editable ? area : nullptr;
}

QTextCursor cursorOf(QAbstractScrollArea* field)
{
    if (auto* rich = qobject_cast<QTextEdit*>(field)) return rich->textCursor();
    return static_cast<QPlainTextEdit*>(field)->textCursor();
}

void setCursorOf(QAbstractScrollArea* field, const QTextCursor& c)
{
    if (auto* rich = qobject_cast<QTextEdit*>(field)) rich->setTextCursor(c);
    else static_cast<QPlainTextEdit*>(field)->setTextCursor(c);
}

class DragReleaseGuard : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
            // Over a window of the program: the drag moves its text, as Qt's
            // own drag does.
            if (QAbstractScrollArea* field = draggedFrom(static_cast<QDropEvent*>(event)->source())) {
                if (field != dragged_) showSelection();
                dragged_ = field;
                showSelection();
            }
            break;
        case QEvent::DragLeave:
            hideSelection();
            break;
        case QEvent::MouseMove:
        case QEvent::MouseButtonRelease:
            // The drag has ended (its loop takes every mouse event meanwhile).
            if (dragged_) endDrag();
            break;
        default: break;
        }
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
    // Qt's drag out of a text field takes its text out of the field when the
    // drop moves it, wherever it lands: dropped into another program, the
    // text left the phrase without a word. While the pointer is outside the
    // program's windows the field holds no selection, so a move that ends
    // there removes nothing (another program gets a copy); back over one
    // of them, or once the drag has ended, the selection is there again.
    void hideSelection()
    {
        if (!dragged_ || hidden_) return;
        kept_ = cursorOf(dragged_);
        if (!kept_.hasSelection()) return;
        QTextCursor none = kept_;
        none.clearSelection();
        hidden_ = true;
        setCursorOf(dragged_, none);
        // The drag ends with its object.
        for (QObject* from : {static_cast<QObject*>(dragged_), static_cast<QObject*>(dragged_->viewport())})
            for (QDrag* drag : from->findChildren<QDrag*>(QString(), Qt::FindDirectChildrenOnly))
                connect(drag, &QObject::destroyed, this, &DragReleaseGuard::endDrag, Qt::UniqueConnection);
    }
    void showSelection()
    {
        if (!hidden_) return;
        hidden_ = false;
        if (dragged_ && !kept_.isNull()) setCursorOf(dragged_, kept_);
    }
    void endDrag()
    {
        showSelection();
        dragged_ = nullptr;
        kept_ = QTextCursor();
    }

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
    QPointer<QAbstractScrollArea> dragged_; // the field whose text is dragged
    QTextCursor kept_;                       // its selection, while hidden
    bool hidden_ = false;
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
