#pragma once
// A scripted window list for tests.
#include "platform/WindowSystem.h"
#include <QList>

namespace platform {

class SimWindowSystem : public WindowSystem {
public:
    struct Window {
        WindowId id;
        QString title;
        qint64 pid = 0;
        QString programPath;
        bool visible = true;
        bool typingTarget = true;  // false: a dock, the desktop, a notification ...
    };
    WindowId foregroundWindow() override { return foreground; }
    QString windowTitle(WindowId w) override;
    qint64 windowPid(WindowId w) override;
    QString windowProgramPath(WindowId w) override;
    bool activateWindow(WindowId w) override;
    bool isWindow(WindowId w) override { return find(w) != nullptr; }
    QList<WindowId> windowList() override;
    bool windowVisible(WindowId w) override
    {
        const Window* win = find(w);
        return win && win->visible;
    }
    bool isTypingTarget(WindowId w) override
    {
        const Window* win = find(w);
        return !win || win->typingTarget;
    }
    int clipboardRequests() override { return clipboardRequestCount; }

    // Adds a window on top of the stack; returns its id.
    WindowId addWindow(const QString& title, const QString& programPath = {}, qint64 pid = 0);
    void removeWindow(WindowId w);
    const Window* find(WindowId w) const;

    QList<Window> windows;        // bottom to top
    WindowId foreground = 0;
    QList<WindowId> activations;  // every activateWindow call
    bool refuseActivation = false;
    int clipboardRequestCount = -1;  // -1: not known, as a backend that cannot tell

private:
    WindowId nextId_ = 0x100;
};

} // namespace platform
