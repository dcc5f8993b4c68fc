#pragma once
// A scripted window list for tests.
#include "platform/WindowSystem.h"
#include <QElapsedTimer>
#include <QList>
#include <QMimeData>
#include <QPointer>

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
    int clipboardRequests() override { return seesClipboardRequests ? int(requests.size()) : -1; }
    std::optional<ClipboardReads> clipboardReadsSince(int mark) override;
    void clipboardChanging(const QMimeData* paste) override;
    int ownsClipboard() override { return -1; }
    bool isOwnWindow(WindowId w) override
    {
        const Window* win = find(w);
        return win && win->own;
    }
    // Another program asks for the clipboard's data in `format`, naming the
    // event time `time` (0: none, else a serverTime() value): true when it
    // is answered with the data, false when it is refused (a format the
    // program's paste lacks, or a time before the clipboard took what it
    // holds).
    bool askClipboard(const QString& format = QStringLiteral("text/plain"), quint32 time = 0);
    // The window system's time now in milliseconds, never 0.
    quint32 serverTime();

    // Adds a window on top of the stack; returns its id.
    WindowId addWindow(const QString& title, const QString& programPath = {}, qint64 pid = 0);
    void removeWindow(WindowId w);
    const Window* find(WindowId w) const;

    QList<Window> windows;        // bottom to top
    WindowId foreground = 0;
    QList<WindowId> activations;  // every activateWindow call
    bool refuseActivation = false;
    // Whether the backend sees the clipboard's requests (false: it cannot
    // tell, as a backend without them), and each request.
    bool seesClipboardRequests = false;
    QList<ClipboardRequest> requests;

private:
    WindowId nextId_ = 0x100;
    QElapsedTimer clock_;
    QPointer<const QMimeData> paste_; // the program's paste while the clipboard holds it
    quint32 changed_ = 0;             // when the clipboard took what it holds
};

} // namespace platform
