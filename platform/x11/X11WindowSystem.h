#pragma once
// Top-level windows through the window manager's EWMH properties; a
// window's process also through the X-Resource extension.
#include "platform/WindowSystem.h"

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
    // The selection requests for the clipboard's data that reached this
    // process's own connection (seen by an event filter on the application's
    // X events, which also refuses those it must: WindowSystem).
    int clipboardRequests() override;
    std::optional<ClipboardReads> clipboardReadsSince(int mark) override;
    void clipboardChanging(const QMimeData* paste) override;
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
    // The server's time now (a property change's notice on a window of this
    // connection); 0 when it did not come.
    quint32 serverTime();
    unsigned long timeWindow_ = 0, timeAtom_ = 0;
};

} // namespace platform
