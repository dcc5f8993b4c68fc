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
        bool own = false;          // a window of the program's own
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
    int clipboardRequests() override { return seesClipboardRequests ? int(clipboardRequesters.size()) : -1; }
    // The requests after mark from windows of w's process (by pid, else the
    // window itself).
    int clipboardFetchesSince(int mark, WindowId w) override;
    int ownsClipboard() override { return -1; }
    bool isOwnWindow(WindowId w) override
    {
        const Window* win = find(w);
        return win && win->own;
    }
    // Another program asks for the clipboard's data from its window by.
    void askClipboard(WindowId by) { clipboardRequesters.append(by); }

    // Adds a window on top of the stack; returns its id.
    WindowId addWindow(const QString& title, const QString& programPath = {}, qint64 pid = 0);
    void removeWindow(WindowId w);
    const Window* find(WindowId w) const;

    QList<Window> windows;        // bottom to top
    WindowId foreground = 0;
    QList<WindowId> activations;  // every activateWindow call
    bool refuseActivation = false;
    // Whether the backend sees the clipboard's requests (false: it cannot
    // tell, as a backend without them); each request by its window.
    bool seesClipboardRequests = false;
    QList<WindowId> clipboardRequesters;

private:
    WindowId nextId_ = 0x100;
};

} // namespace platform
