/*
 * Tracks which outside window is the paste target and keeps one AutoWordRec per target window.
 * Activations reach onWindowActivated from poll(), which a QTimer runs once StartTracking starts
 * it, or from other callers; they move fWndBeforePopup unless the window is ignored, is no typing
 * target, or a run-time macro window is open. GetWndBeforePopup asks Keyboard::FindTargetWindow
 * again only when ReCheckWnd is set or no target is known, and GetTargetWindowRecord creates the
 * target's record on first use. SetModalWindowCount saves the target when the first macro window
 * opens and restores it when the last one closes.
 */
#include "engine/TargetWindow.h"

#include "engine/Keyboard.h"
#include "foundation/Logger.h"
#include "platform/Platform.h"

#include <QFileInfo>


namespace {
// Window id as at least eight upper-case hex digits for the log: 0x1a2b gives "00001A2B".
QString hex8(platform::WindowId w)
{
    return QStringLiteral("%1").arg(quint64(w), 8, 16, QLatin1Char('0')).toUpper();
}
}

TargetWindow::TargetWindow(QObject* parent) : QObject(parent)
{
    // The program's own windows (popups, forms) never become the target.
    m_ignore = [](platform::WindowId w) {
        auto* ws = platform::windowSystem();
        return ws && ws->isOwnWindow(w);
    };
    // The timer only runs after StartTracking starts it with a positive interval.
    connect(&m_poll, &QTimer::timeout, this, &TargetWindow::poll);
}

platform::WindowId TargetWindow::GetWndBeforePopup()
{
    // The cached target is reused unless a recheck was asked for; with no target yet the lookup
    // runs whatever the flag says.
    if (!ReCheckWnd && fWndBeforePopup != 0)
        return fWndBeforePopup;
    // FindTargetWindow gets the current target as its default; a result of 0 or an ignored window
    // keeps the old target, which may itself be 0.
    const platform::WindowId w = Keyboard::FindTargetWindow(fWndBeforePopup);
    if (w != 0 && !(m_ignore && m_ignore(w))) {
        AppLogger().Add(QStringLiteral("Found window: %1").arg(hex8(w)), true, Logger::lcWindows);
        fWndBeforePopup = w;
    } else {
        AppLogger().Add(QStringLiteral("Reusing window: %1").arg(hex8(fWndBeforePopup)), true, Logger::lcWindows);
    }
    // Cleared on both branches, so the next call reuses the cache until onWindowActivated asks for
    // a recheck again.
    ReCheckWnd = false;
    return fWndBeforePopup;
}

AutoWordRec& TargetWindow::AddTargetWindowRecord(platform::WindowId Wnd, platform::WindowId EditControl)
{
    AutoWordRec r;
    r.MainWindow = Wnd;
    r.EditControl = EditControl;
    if (auto* ws = platform::windowSystem()) {
        const QString path = ws->windowProgramPath(Wnd);
        // Only the file name of the program path is kept; without a window system AppExe stays
        // empty.
        r.AppExe = QFileInfo(path).fileName();
    }
    m_records.push_back(r);
    // The reference points into m_records, so a later push_back or purge can invalidate it.
    return m_records.back();
}

void TargetWindow::PurgeTargetWindowRecords()
{
    auto* ws = platform::windowSystem();
    if (!ws)
        return;
    // Walks backwards so that an erase does not shift records not yet visited; records whose
    // MainWindow is 0 are always kept.
    for (int i = int(m_records.size()) - 1; i >= 0; --i)
        if (m_records[i].MainWindow != 0 && !ws->isWindow(m_records[i].MainWindow))
            m_records.erase(m_records.begin() + i);
}

AutoWordRec* TargetWindow::GetTargetWindowRecord()
{
    // May run the window lookup and write to the log.
    const platform::WindowId target = GetWndBeforePopup();
    if (target == 0)
        return nullptr;
    for (auto& r : m_records)
        if (r.MainWindow == target)
            return &r;
    // The first use of a target adds its record with no edit control.
    return &AddTargetWindowRecord(target, 0);
}

void TargetWindow::ResetTargetInput()
{
    // Does nothing without a target; a missing record is created and then cleared, while
    // SentenceStart, Corrected and HasManualInput stay as they were.
    if (AutoWordRec* r = GetTargetWindowRecord()) {
        r->Text.clear();
        r->Pos = 0;
        r->SelStart = 0;
        r->SelCount = 0;
    }
}

void TargetWindow::onWindowActivated(platform::WindowId w)
{
    if (w == 0)
        return;
    if (m_ignore && m_ignore(w)) {
        AppLogger().Add(QStringLiteral("Activated window is a Float -> Ignore"), true, Logger::lcWindows);
        return;
    }
    auto* ws = platform::windowSystem();
    // Without a window system this check is skipped.
    if (ws && !ws->isTypingTarget(w)) {
        AppLogger().Add(QStringLiteral("Activated window is no typing target (dock, desktop, notification) -> Ignore"),
                        true, Logger::lcWindows);
        return;
    }
    if (m_modalCount == 0) {
        // Activating the current target again does not call OnTargetChanged.
        if (w == fWndBeforePopup) {
            AppLogger().Add(QStringLiteral("Same window activated: %1").arg(hex8(w)), true, Logger::lcWindows);
            return;
        }
        // A reported window that is not the foreground window is still taken, but marked
        // uncertain, so the next GetWndBeforePopup looks it up again.
        ReCheckWnd = !(ws && ws->foregroundWindow() == w);
        fWndBeforePopup = w;
        AppLogger().Add(QStringLiteral("Window activated: %1").arg(hex8(w)), true, Logger::lcWindows);
        if (ReCheckWnd)
            AppLogger().Add(QStringLiteral("Window could be wrong. ReCheck needed."), true, Logger::lcWindows);
        if (OnTargetChanged)
            OnTargetChanged(w);
    } else {
        // A run-time macro window is open: the insertion goes on into the
        // window from before it, whatever the user activates meanwhile.
        AppLogger().Add(QStringLiteral("Window activated while a macro window is open: %1").arg(hex8(w)), true,
                        Logger::lcWindows);
    }
}

void TargetWindow::onHookPaste(platform::WindowId w, const QString& clipboardText)
{
    AutoWordRec* r = GetTargetWindowRecord();
    if (!r || r->MainWindow != w)
        return;
    QString text = clipboardText;
    // CRLF becomes a single CR, so a pasted "a\r\nb" adds three characters.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\r"));
    // Pos is clamped into the text: Pos 10 with a 4-character Text inserts at 4, and Pos becomes 4
    // plus the pasted length.
    const int pos = std::clamp(r->Pos, 0, int(r->Text.size()));
    r->Text.insert(pos, text);
    r->Pos = pos + int(text.size());
    r->Corrected = true;
}

void TargetWindow::SetModalWindowCount(int N)
{
    // A negative count is taken as 0, so an extra DecModalWindowCount cannot drive it below zero.
    if (N < 0)
        N = 0;
    // Only the moves from 0 to positive and back act: Inc, Inc, Dec, Dec saves the target on the
    // first Inc and restores it on the last Dec.
    if (m_modalCount == 0 && N > 0)
        m_savedTarget = GetWndBeforePopup();
    else if (m_modalCount > 0 && N == 0)
        fWndBeforePopup = m_savedTarget;
    m_modalCount = N;
}

void TargetWindow::StartTracking(int intervalMs)
{
    // Zero or negative stops the timer; the target and the records stay.
    if (intervalMs <= 0) {
        m_poll.stop();
        return;
    }
    // Taking the current foreground window here keeps the first poll from reporting it as a new
    // activation.
    if (auto* ws = platform::windowSystem())
        m_lastSeen = ws->foregroundWindow();
    // A target is only looked up when none is known yet.
    if (fWndBeforePopup == 0)
        fWndBeforePopup = Keyboard::FindTargetWindow(0);
    m_poll.start(intervalMs);
}

void TargetWindow::poll()
{
    auto* ws = platform::windowSystem();
    if (!ws)
        return;
    // Now and then, while nothing else runs: the records of closed windows go.
    if (++m_pollCount % kPurgeEveryPolls == 0)
        PurgeTargetWindowRecords();
    // An unchanged foreground window is reported once, not on every poll.
    const platform::WindowId fg = ws->foregroundWindow();
    if (fg == m_lastSeen)
        return;
    m_lastSeen = fg;
    // fg may be 0, which onWindowActivated drops; m_lastSeen still becomes 0, so the next non-zero
    // foreground window is reported.
    onWindowActivated(fg);
}
