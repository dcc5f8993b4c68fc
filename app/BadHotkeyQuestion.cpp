#include "app/BadHotkeyQuestion.h"

#include "components/VisualHotkeyEdit.h"

#include <QApplication>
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

} // namespace

void WatchBadHotkeyFields(QObject* context, std::function<bool(QWidget* owner)> ask)
{
    auto asking = std::make_shared<bool>(false);
    QObject::connect(qApp, &QApplication::focusChanged, context, [context, ask, asking](QWidget* old, QWidget* now) {
        VisualHotkeyEdit* left = HotkeyFieldOf(old);
        if (!left || *asking || HotkeyFieldOf(now) == left || !left->IsBadHotkey())
            return;
        // After the focus change is complete, like a posted message.
        QPointer<VisualHotkeyEdit> field(left);
        QTimer::singleShot(0, context, [field, ask, asking] {
            if (!field || !field->IsBadHotkey() || *asking)
                return;
            if ((field->Hotkey() & 0xFF) == 0) {
                field->SetHotkey(0);
                return;
            }
            *asking = true;
            const bool keep = ask(field->window());
            *asking = false;
            // Answered once: the page does not ask again when it stores the word.
            if (field && keep)
                field->KeepWord();
            else if (field)
                field->SetHotkey(0);
        });
    });
}
