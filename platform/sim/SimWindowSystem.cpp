/*
 * Implements the scripted window system for tests. Windows sit in a list ordered bottom to top,
 * and every lookup by id goes through find, so an unknown id gives an empty title, pid 0 or no
 * path. activateWindow logs each call before deciding, then raises the window to the top and makes
 * it the foreground window. Clipboard requests are judged against the time the program last
 * changed the clipboard.
 */
#include "platform/sim/SimWindowSystem.h"

namespace platform {

const SimWindowSystem::Window* SimWindowSystem::find(WindowId w) const
{
    for (const Window& win : windows)
        if (win.id == w)
            return &win;
    return nullptr;
}

quint32 SimWindowSystem::serverTime()
{
    if (!clock_.isValid())
        clock_.start();
    // Adding 1 keeps the result off 0, which askClipboard and changed_ treat as no time; a call
    // right after the clock starts gives 1.
    return quint32(clock_.elapsed()) + 1;
}

std::optional<ClipboardReads> SimWindowSystem::clipboardReadsSince(int mark)
{
    if (!seesClipboardRequests || mark < 0)
        return std::nullopt;
    return readsAnsweringKey(requests.mid(mark));
}

void SimWindowSystem::clipboardChanging(const QMimeData* paste)
{
    paste_ = paste;
    changed_ = serverTime();
}

bool SimWindowSystem::askClipboard(const QString& format, quint32 time)
{
    ClipboardRequest r;
    r.time = time;
    // A time of 0 on either side skips the check, so a request without a time or before any change
    // is never stale.
    r.stale = time != 0 && changed_ != 0 && timeBefore(time, changed_);
    r.lacking = !r.stale && paste_ && !paste_->hasFormat(format);
    requests.append(r);
    return !r.stale && !r.lacking;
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
            // Taking the window out and appending it moves it to the end, which is the top of the
            // stack.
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
