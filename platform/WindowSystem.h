#pragma once
// Top-level windows of the desktop: the foreground window, titles, the
// program that owns a window, activation and the window list.
#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace platform {

using WindowId = quint64;  // 0 = no window

enum class WindowShowState { Maximize, Minimize, Restore, Show };

// Why a window is not shown where the user is: minimised, or on another
// of the desktop's workspaces.
enum class WindowAway { No, Minimized, OtherDesktop };

class WindowSystem {
public:
    virtual ~WindowSystem() = default;
    virtual WindowId foregroundWindow() = 0;
    virtual QString windowTitle(WindowId w) = 0;
    virtual qint64 windowPid(WindowId w) = 0;             // 0 when unknown
    virtual QString windowProgramPath(WindowId w) = 0;    // empty when unknown
    virtual bool activateWindow(WindowId w) = 0;
    virtual bool isWindow(WindowId w) = 0;
    // Top-level windows, bottom to top of the stacking order.
    virtual QList<WindowId> windowList() = 0;
    // The window is shown (not minimised or hidden); true where the backend
    // cannot tell.
    virtual bool windowVisible(WindowId w) { Q_UNUSED(w) return true; }
    // Whether the window is minimised or on another workspace; No where the
    // backend cannot tell.
    virtual WindowAway windowAway(WindowId w) { Q_UNUSED(w) return WindowAway::No; }
    // Maximises, minimises, restores or shows a window; false where the
    // backend cannot.
    virtual bool setWindowState(WindowId w, WindowShowState state) { return false; }
    // Whether the window's type allows typing into it: the desktop, docks
    // and panels, notifications, menus, tooltips and splash screens do not.
    virtual bool isTypingTarget(WindowId w) { Q_UNUSED(w) return true; }
    // The top-level client window that holds the keyboard focus, by the
    // server's own answer: 0 when none does (the focus on no window, on the
    // root or on a window of the window manager's). Where the backend cannot
    // tell, the foreground window.
    virtual WindowId focusedWindow() { return foregroundWindow(); }
    // How many times other programs asked this process for the clipboard's
    // data so far; -1 where the backend cannot tell.
    virtual int clipboardRequests() { return -1; }
    // How many of the requests for the clipboard's data after mark (a
    // clipboardRequests() value) came from the program that holds window w,
    // by the requestor each names (a clipboard manager's are another
    // program's); -1 where the backend cannot tell who asked.
    virtual int clipboardFetchesSince(int mark, WindowId w) { Q_UNUSED(mark) Q_UNUSED(w) return -1; }
    // The formats (MIME types) of what the program just put on the clipboard:
    // from now on only a request for one of them counts as a fetch in
    // clipboardFetchesSince. A target that first asks for a format the paste
    // does not have is answered with nothing, and has not fetched the paste
    // until it asks for one it has. Empty: every request for data counts.
    virtual void setClipboardOffer(const QStringList& formats) { Q_UNUSED(formats) }
    // Whether this process still owns the clipboard, by the server's own
    // answer: 1 it does, 0 another program took it, -1 the backend cannot tell.
    // Decided by the owner window's client (the program's own connection to
    // the window system), never by a process id, which a program in a PID
    // namespace of its own sees otherwise than the server.
    virtual int ownsClipboard() { return -1; }
    // Whether the window is one of the program's own, made by its own
    // connection to the window system; false where the backend cannot tell.
    virtual bool isOwnWindow(WindowId w) { Q_UNUSED(w) return false; }
};

} // namespace platform
