#include "platform/sim/SimWindowSystem.h"

namespace platform {

const SimWindowSystem::Window* SimWindowSystem::find(WindowId w) const
{
    for (const Window& win : windows)
        if (win.id == w)
            return &win;
    return nullptr;
}

int SimWindowSystem::clipboardFetchesSince(int mark, WindowId w)
{
    if (!seesClipboardRequests || mark < 0)
        return -1;
    const qint64 pid = windowPid(w);
    int fetches = 0;
    for (int i = mark; i < clipboardRequesters.size(); ++i) {
        const WindowId by = clipboardRequesters[i];
        if (by == w || (pid != 0 && windowPid(by) == pid))
            ++fetches;
    }
    return fetches;
}

QString SimWindowSystem::windowTitle(WindowId w)
{
    const Window* win = find(w);
    return win ? win->title : QString();
}

qint64 SimWindowSystem::windowPid(WindowId w)
{
    const Window* win = find(w);
    return win ? win->pid : 0;
}

QString SimWindowSystem::windowProgramPath(WindowId w)
{
    const Window* win = find(w);
    return win ? win->programPath : QString();
}

bool SimWindowSystem::activateWindow(WindowId w)
{
    activations.append(w);
    if (refuseActivation || !find(w))
        return false;
    for (int i = 0; i < windows.size(); ++i)
        if (windows[i].id == w) {
            windows.append(windows.takeAt(i));
            break;
        }
    foreground = w;
    return true;
}

QList<WindowId> SimWindowSystem::windowList()
{
    QList<WindowId> ids;
    for (const Window& win : windows)
        ids.append(win.id);
    return ids;
}

WindowId SimWindowSystem::addWindow(const QString& title, const QString& programPath, qint64 pid)
{
    Window win{nextId_++, title, pid, programPath};
    windows.append(win);
    return win.id;
}

void SimWindowSystem::removeWindow(WindowId w)
{
    for (int i = 0; i < windows.size(); ++i)
        if (windows[i].id == w) {
            windows.removeAt(i);
            break;
        }
    if (foreground == w)
        foreground = 0;
}

} // namespace platform
