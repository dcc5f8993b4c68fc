#pragma once
// The program's application object: an exception that escapes an event
// handler is caught here and reported (OnUnexpectedError) instead of ending
// the program; the event counts as not handled. Pastes into its text fields
// go through TextPasteGuard (components/TextPaste.h); a text field hears the
// button release a drag out of it took (components/DragRelease.h).
#include "components/DragRelease.h"
#include "components/TextPaste.h"

#include <QApplication>
#include <functional>

class ProgramApplication : public QApplication {
public:
    ProgramApplication(int& argc, char** argv) : QApplication(argc, argv)
    {
        GuardTextPastes(this);
        GuardDragReleases(this);
    }
    bool notify(QObject* receiver, QEvent* event) override;
    static inline std::function<void(const QString& text)> OnUnexpectedError;
};
