#include "app/BadHotkeyQuestion.h"

#include "components/VisualHotkeyEdit.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFocusEvent>
#include <QPointer>
#include <QTimer>
#include <memory>

namespace {

VisualHotkeyEdit* HotkeyFieldOf(QWidget* w)
{
    for (; w; w = w->parentWidget())
        if (auto* edit = qobject_cast<VisualHotkeyEdit*>(w))
            return edit;
    return nullptr;
}

// Whether the user moved the focus: the program's own focus changes (a
// window coming up, a popup, a command's setFocus) have other reasons.
bool LeftByUser(Qt::FocusReason reason)
{
    return reason == Qt::MouseFocusReason || reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason
           || reason == Qt::ShortcutFocusReason;
}

// Sees every focus loss of the application: the reason comes only with the event.
class BadHotkeyWatch : public QObject {
public:
    BadHotkeyWatch(QObject* context, std::function<bool(VisualHotkeyEdit*)> ask)
        : QObject(context), ask_(std::move(ask))
    {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::FocusOut && o->isWidgetType())
            left(static_cast<QWidget*>(o), static_cast<QFocusEvent*>(e)->reason());
        return false;
    }

private:
    void left(QWidget* from, Qt::FocusReason reason)
    {
        VisualHotkeyEdit* field = HotkeyFieldOf(from);
        QWidget* now = QApplication::focusWidget();
        if (!field || !field->IsBadHotkey() || !LeftByUser(reason) || HotkeyFieldOf(now) == field)
            return;
        // A press on a button takes the focus; its click comes with the
        // release, which a box shown in between would swallow.
        QPointer<QAbstractButton> button(reason == Qt::MouseFocusReason ? qobject_cast<QAbstractButton*>(now) : nullptr);
        auto clicked = std::make_shared<bool>(false);
        QMetaObject::Connection seen;
        if (button)
            seen = connect(button, &QAbstractButton::clicked, this, [clicked] { *clicked = true; });
        // Once the event that moved the focus is done, like a posted message.
        QPointer<VisualHotkeyEdit> edit(field);
        QTimer::singleShot(0, this, [this, edit, button, clicked, seen] {
            // Settled meanwhile: the click stored the page, which asked.
            bool asked = false;
            if (edit && edit->IsBadHotkey())
                edit->SettleWord([&](VisualHotkeyEdit* f) {
                    asked = true;
                    return ask_(f);
                });
            QObject::disconnect(seen);
            if (asked && button && !*clicked && button->isVisible() && button->isEnabled())
                button->click();
        });
    }

    std::function<bool(VisualHotkeyEdit*)> ask_;
};

} // namespace

void WatchBadHotkeyFields(QObject* context, std::function<bool(VisualHotkeyEdit* field)> ask)
{
    new BadHotkeyWatch(context, std::move(ask));
}
