/*
 * Delivers events through QApplication::notify, turning any escaping exception into text for
 * OnUnexpectedError and a false, unhandled result.
 */
#include "app/ProgramApplication.h"

#include "foundation/Errors.h"

bool ProgramApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        const QString text = ExceptionText(std::current_exception());
        if (OnUnexpectedError)
            OnUnexpectedError(text);
        return false;
    }
}
