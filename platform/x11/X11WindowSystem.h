#pragma once
// Top-level windows through the window manager's EWMH properties; a
// window's process also through the X-Resource extension.
#include "platform/WindowSystem.h"

#include <QHash>
#include <utility>
#include <vector>

typedef struct _XDisplay Display;

namespace platform {

class X11WindowSystem : public WindowSystem {
public:
    explicit X11WindowSystem(const char* display = nullptr);
    ~X11WindowSystem() override;
    bool ok() const { return dpy_ != nullptr; }

    WindowId foregroundWindow() override;
    QString windowTitle(WindowId w) override;
    qint64 windowPid(WindowId w) override;
    QString windowProgramPath(WindowId w) override;
    bool activateWindow(WindowId w) override;
    bool isWindow(WindowId w) override;
    QList<WindowId> windowList() override;
    bool windowVisible(WindowId w) override;
    WindowAway windowAway(WindowId w) override;
    bool setWindowState(WindowId w, WindowShowState state) override;
    bool isTypingTarget(WindowId w) override;
    WindowId focusedWindow() override;
    // The selection requests for the clipboard that reached this process's
    // own connection (seen by an event filter on the application's X events).
    int clipboardRequests() override;
    // The requests since mark whose requestor window belongs to the process
    // of w's client (X-Resource); -1 where the server tells no process.
    int clipboardFetchesSince(int mark, WindowId w) override;
    void setClipboardOffer(const QStringList& formats) override;
    // The clipboard's owner window was made by the application's own
    // connection (X11Client).
    int ownsClipboard() override;
    bool isOwnWindow(WindowId w) override;

private:
    QByteArray property(WindowId w, const char* name, unsigned long type, int* format = nullptr);
    // The process of the local client that made the window (X-Resource), 0 when unknown.
    qint64 clientPid(WindowId w);
    // A window manager that follows the desktop's conventions runs: its
    // check window, named on the root, names itself.
    bool windowManagerRuns();
    Display* dpy_ = nullptr;
    int resPids_ = -1;  // whether the server tells clients' processes; -1 not yet asked
    std::vector<unsigned long> nonTargetTypes_;  // atoms of the window types nobody types into
    unsigned long clipboardAtom_ = 0;
    // The process of the last paste's target, and of the requestors seen.
    std::pair<WindowId, qint64> pidOfTarget_{0, 0};
    int cacheMark_ = -1;
    QHash<unsigned long, qint64> requestorPids_;
    // Whether a request for the format `target` (an atom) asks for what the
    // paste on the clipboard has (setClipboardOffer).
    bool offered(unsigned long target);
    QStringList offer_;
    QHash<unsigned long, bool> offeredTargets_;
};

} // namespace platform
