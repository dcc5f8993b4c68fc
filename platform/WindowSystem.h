#pragma once
// Top-level windows of the desktop: the foreground window, titles, the
// program that owns a window, activation and the window list.
#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <optional>

class QMimeData;

namespace platform {

using WindowId = quint64;  // 0 = no window

enum class WindowShowState { Maximize, Minimize, Restore, Show };

// Why a window is not shown where the user is: minimised, or on another
// of the desktop's workspaces.
enum class WindowAway { No, Minimized, OtherDesktop };

// A request of another program for the data of the clipboard this process
// owns, as the backend saw it.
struct ClipboardRequest {
    quint32 time = 0;     // the event time the requestor named; 0: none
    bool lacking = false; // for a format the paste on the clipboard lacks: refused
    bool stale = false;   // named a time before the clipboard took what it holds: refused
};

// The requests that answer one paste key.
struct ClipboardReads {
    int requests = 0;     // every request after the key that answers it
    int lacking = 0;      // of them, for a format the paste lacks
    bool untimed = false; // one of them named no event time
};

// True when window system time a comes before b (the times wrap).
inline bool timeBefore(quint32 a, quint32 b) { return qint32(a - b) < 0; }

// The reads among `requests` (those after a key's mark) that answer the
// key: every one but those that named a time before the clipboard took the
// paste, which were meant for what it held before (a late look for an
// earlier key) and were refused.
template <class Requests>
ClipboardReads readsAnsweringKey(const Requests& requests)
{
    ClipboardReads reads;
    for (const ClipboardRequest& r : requests) {
        if (r.stale)
            continue;
        ++reads.requests;
        if (r.lacking)
            ++reads.lacking;
        if (r.time == 0)
            reads.untimed = true;
    }
    return reads;
}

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
    // The requests for the clipboard's data after mark (a
    // clipboardRequests() value taken at a paste key) that answer the key,
    // whoever made them (the target itself, or a process of its own that
    // reads for it): a request that names an event time before the
    // clipboard took the paste was meant for what it held before and does
    // not count; one that names none counts. nullopt where the backend
    // cannot tell.
    virtual std::optional<ClipboardReads> clipboardReadsSince(int mark)
    {
        Q_UNUSED(mark)
        return std::nullopt;
    }
    // The program is about to put `paste` on the clipboard (nullptr: what
    // it gives back in place of its paste). From then on every request is
    // answered at once: one for a format the paste lacks is refused, and so
    // is one that names an event time before this moment, since it was
    // meant for what the clipboard held before; never with what the
    // clipboard holds now in place of that.
    virtual void clipboardChanging(const QMimeData* paste) { Q_UNUSED(paste) }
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
