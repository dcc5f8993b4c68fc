// Commands that act on the desktop: programs, documents and addresses,
// windows by title, waits, keyboard layouts, the mouse and the facts of
// the program and the system.
//
// Every wait ends: by its condition, its time-out (a default one where the
// command gives none) or the user's Esc, which cancels the insertion.
#include "engine/macro/MacroServices.h"
#include "engine/macro/MacroUser.h"
#include "engine/macro/Macros.h"
#include "foundation/StringParsing.h"

#include <QFileInfo>
#include <QProcess>

namespace macro {

namespace {

// Returns the host's desktop; when there is none it also sets ErrNotAvailable, so each caller only
// has to return false on null.
MacroDesktop* desktopOf(MacroUnit& u)
{
    MacroDesktop* d = u.host().desktop();
    if (!d)
        u.setError(ErrNotAvailable);
    return d;
}

// How waitUntil ended; pause folds TimedOut into Done, because running out the time is the goal of
// a pause.
enum class WaitEnd { Done, TimedOut, Cancelled };

// Waits until ready() or ms have passed on the host's clock (ms < 0: only
// ready() ends it), a step of at most stepMs at a time.
template <class Ready>
WaitEnd waitUntil(MacroUnit& u, MacroDesktop& d, qint64 ms, int stepMs, Ready ready)
{
    // Elapsed time is measured from this single reading of the host's clock, not by adding up the
    // steps, so slow steps still count in full.
    const qint64 start = u.host().tickCount();
    for (;;) {
        // The condition is tested before Esc and the time-out, so a condition already met ends as
        // Done even with ms 0.
        if (ready())
            return WaitEnd::Done;
        if (d.cancelRequested())
            return WaitEnd::Cancelled;
        // Example: ms 25, stepMs 10 and a clock that advances exactly: the loop waits 10, 10 and
        // then 5 (the step is clamped to what is left), then left is 0 and the wait ends TimedOut.
        const qint64 left = ms - (u.host().tickCount() - start);
        if (ms >= 0 && left <= 0)
            return WaitEnd::TimedOut;
        d.waitStep(int(ms >= 0 ? qMin<qint64>(left, stepMs) : stepMs));
    }
}

// A pause of ms that only Esc cuts short.
WaitEnd pause(MacroUnit& u, MacroDesktop& d, qint64 ms, int stepMs)
{
    // ready() is never true, so only the time-out or Esc can end the wait; with a negative ms only
    // Esc does.
    return waitUntil(u, d, ms, stepMs, [] { return false; }) == WaitEnd::Cancelled ? WaitEnd::Cancelled
                                                                                    : WaitEnd::Done;
}

bool timedWait(MacroUnit& u, MacroDesktop& d, qint64 ms, int stepMs)
{
    // Esc turns into the command's ErrUserCancelled error; a pause that runs to its end succeeds.
    if (pause(u, d, ms, stepMs) == WaitEnd::Cancelled) {
        u.setError(ErrUserCancelled);
        return false;
    }
    return true;
}

} // namespace

// ---- programs, documents, addresses ----

bool MacroRun(MacroUnit& u, const QString& options)
{
    if (options.isEmpty()) {
        u.setError(ErrEmptyOptions);
        return false;
    }
    MacroOptions o{"-file", "-params", "-workdir"};
    // When no -file is given, the text returned by the scan is taken as the program.
    QString free = o.scan(options);
    const QString file = TrimQuotes((o.has(0) ? o.value(0) : free).trimmed());
    if (file.isEmpty()) {
        u.setError(ErrEmptyOptions);
        return false;
    }
    MacroDesktop* d = desktopOf(u);
    if (!d)
        return false;
    // Parameters follow the usual quoting rules and never pass a shell.
    const QStringList args = QProcess::splitCommand(TrimQuotes(o.value(1).trimmed()));
    // The desktop's error id becomes the command's error; 0 means the program started.
    const int error = d->startProgram(file, args, TrimQuotes(o.value(2).trimmed()));
    u.setError(error);
    return error == 0;
}

bool MacroOpen(MacroUnit& u, const QString& options)
{
    if (options.isEmpty()) {
        u.setError(ErrEmptyOptions);
        return false;
    }
    // The options are checked as they stand, not trimmed, so blanks around the path make this
    // check fail with ErrFileNotFound.
    if (!QFileInfo(options).isFile()) {
        u.setError(ErrFileNotFound);
        return false;
    }
    MacroDesktop* d = desktopOf(u);
    if (!d)
        return false;
    const int error = d->openDocument(options);
    u.setError(error);
    return error == 0;
}

bool MacroOpenFolder(MacroUnit& u, const QString& options)
{
    const QString text = options.trimmed();
    if (text.isEmpty()) {
        u.setError(ErrEmptyOptions);
        return false;
    }
    MacroDesktop* d = desktopOf(u);
    if (!d)
        return false;
    // "/select,<path>" selects the file in its folder.
    static const QLatin1String select("/select,");
    int error;
    // Example: "/select,docs/a.txt" opens the absolute folder of docs/a.txt with a.txt selected;
    // any other text is opened as a folder with nothing selected.
    if (text.startsWith(select, Qt::CaseInsensitive)) {
        const QString file = TrimQuotes(text.mid(select.size()).trimmed());
        error = d->openFolder(QFileInfo(file).absolutePath(), file);
    } else {
        error = d->openFolder(TrimQuotes(text), QString());
    }
    u.setError(error);
    return error == 0;
}

bool MacroUrl(MacroUnit& u, const QString& options)
{
    MacroOptions o{"-wait", "-timeout"};
    const QString address = o.scan(options).trimmed();
    if (address.isEmpty()) {
        u.setError(ErrEmptyOptions);
        return false;
    }
    MacroDesktop* d = desktopOf(u);
    if (!d)
        return false;
    // With -wait the page load is awaited; a missing, unreadable or negative -timeout becomes 0,
    // which means no limit.
    if (o.has(0)) {
        qint64 timeout = 0;
        if (!MacroStrToInt(o.value(1), timeout) || timeout < 0)
            timeout = 0;
        return OpenUrlAndWait(u, address, timeout);
    }
    const int error = d->openDocument(address);
    u.setError(error);
    return error == 0;
}

bool OpenUrlAndWait(MacroUnit& u, const QString& url, qint64 timeoutMs)
{
    MacroServices* s = u.host().services();
    // AwaitServiceJob fails when the desktop is missing, so after it succeeds the desktop
    // dereferenced below is present.
    if (!AwaitServiceJob(u, s ? s->openPageAndWait(url, timeoutMs) : nullptr, QStringLiteral("Waiting for the page ") + url))
        return false;
    // The page has loaded; it gets one more second to settle.
    return timedWait(u, *u.host().desktop(), 1000, 10);
}

// ---- windows ----

bool MacroFocus(MacroUnit& u, const QString& options)
{
    if (options.isEmpty()) {
        u.setError(ErrEmptyOptions);
        return false;
    }
    MacroOptions o{"-windowstate"};
    // Both pattern and titles are lowercased, so the wildcard match ignores case.
    const QString pattern = o.scan(options).trimmed().toLower();
    WindowState state = WindowState::Unchanged;
    static const std::pair<const char*, WindowState> states[] = {
        {"maximize", WindowState::Maximize}, {"minimize", WindowState::Minimize}, {"restore", WindowState::Restore},
        {"hide", WindowState::Hide},         {"show", WindowState::Show}};
    // A -windowstate value that names none of these states leaves the window's state unchanged.
    for (const auto& [name, s] : states)
        if (o.value(0).compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            state = s;
    MacroDesktop* d = desktopOf(u);
    if (!d)
        return false;
    for (const DesktopWindow& w : d->windows()) {
        // Titles are cut to 260 characters before matching; windows with blank titles are skipped.
        const QString title = w.title.left(260).toLower().trimmed();
        if (title.isEmpty() || !MatchWildcardText(pattern, title))
            continue;
        // Only the first matching window, in the order windows() gives, is activated; the 300 ms
        // pause after it gives the activation time to take effect.
        d->activateWindow(w.id, state);
        return timedWait(u, *d, 300, 10);
    }
    u.setError(ErrNoWindow);
    return false;
}

// ---- waits ----

bool MacroSleep(MacroUnit& u, const QString& options)
{
    if (options.isEmpty()) {
        u.setError(ErrEmptyOptions);
        return false;
    }
    qint64 ms;
    // Blanks around the number are refused as ErrNotANumber, although MacroStrToInt alone might
    // accept them.
    if (!MacroStrToInt(options, ms) || options.trimmed() != options) {
        u.setError(ErrNotANumber);
        return false;
    }
    MacroDesktop* d = desktopOf(u);
    if (!d)
        return false;
    // The pause is clamped to 0..10000 ms: 20000 waits 10 seconds, and -5 ends at once.
    return timedWait(u, *d, qBound(qint64(0), ms, qint64(10000)), 2);
}

bool MacroWaitFor(MacroUnit& u, const QString& options)
{
    // "-timeout" before "-time", which is its prefix.
    MacroOptions o{"-timeout", "-datetime", "-time", "-input", "-chars", "-window", "-webpageloaded"};
    o.scan(options);
    // The condition is the option that comes first in the text; for "-chars ab -time 500", -chars
    // wins and -time is ignored.
    int condition = -1;
    for (int i = 1; i < 7; ++i)
        if (o.has(i) && (condition < 0 || o.position(i) < o.position(condition)))
            condition = i;
    qint64 timeout = 0;
    if (o.has(0) && (!MacroStrToInt(o.value(0), timeout) || timeout < 0))
        timeout = 0;
    MacroDesktop* d = u.host().desktop();
    // Set in advance, so every false return below that sets nothing else reports ErrWaitFor;
    // finish replaces it only on Esc.
    u.setError(ErrWaitFor);
    if (!d)
        return false;
    const QString value = condition >= 0 ? o.value(condition) : QString();
    auto finish = [&](WaitEnd end) {
        if (end == WaitEnd::Cancelled)
            u.setError(ErrUserCancelled);
        return end == WaitEnd::Done;
    };
    switch (condition) {
    case 2: { // -time
        qint64 ms;
        if (!MacroStrToInt(value, ms))
            return false;
        // A negative time waits 0 ms; a value that is not a number fails the command.
        return finish(pause(u, *d, qMax<qint64>(0, ms), 1));
    }
    case 1: { // -datetime
        const QDateTime now = u.host().now();
        QDateTime target = StrToDateTimeDelphi(value, u.m_formatSettings);
        if (!target.isValid())
            return false;
        // A date at or before 1899-12-30 means the value held only a time, which is then taken as
        // today's: "14:30" read at 10:00 waits four and a half hours, and a target already past
        // waits 0 ms.
        if (target.date() <= QDate(1899, 12, 30))
            target.setDate(now.date());
        const qint64 ms = qMax<qint64>(0, now.msecsTo(target));
        return finish(pause(u, *d, ms, 5));
    }
    case 3:
    case 4:
    case 5: {
        // A wait that nothing can signal is refused.
        WaitKind kind = condition == 3 ? WaitKind::Key : condition == 4 ? WaitKind::Chars : WaitKind::Window;
        qint64 key = 0;
        // A key code must be a number from 1 to 0xFFFF; chars and window waits need a non-empty
        // value.
        if (value.isEmpty() || (kind == WaitKind::Key && (!MacroStrToInt(value, key) || key <= 0 || key > 0xFFFF)))
            return false;
        const quint64 handle = d->beginWait(kind, kind == WaitKind::Key ? QString::number(key) : value);
        // A handle of 0 means the desktop could not start the wait.
        if (!handle)
            return false;
        // Without a positive -timeout these waits still end, after kDefaultWaitTimeoutMs.
        const qint64 limit = timeout > 0 ? timeout : kDefaultWaitTimeoutMs;
        const WaitEnd end = waitUntil(u, *d, limit, 50, [&] { return d->waitSignalled(handle); });
        // The wait is ended whatever the outcome, Esc and time-out included.
        d->endWait(handle);
        return finish(end);
    }
    case 6: { // -webpageloaded
        if (value.isEmpty())
            return false;
        if (OpenUrlAndWait(u, value, timeout))
            return true;
        // Esc keeps ErrUserCancelled; any other failure of the page wait is reported as
        // ErrWaitFor.
        if (u.GetMacroError() != ErrUserCancelled)
            u.setError(ErrWaitFor);
        return false;
    }
    default: // no condition
        return false;
    }
}

// ---- keyboard layouts, mouse, facts ----

bool MacroSetLayout(MacroUnit& u, const QString& options)
{
    MacroDesktop* d = desktopOf(u);
    if (!d)
        return false;
    // The desktop's answer is not checked: the command succeeds whenever a desktop exists.
    d->setKeyboardLayout(options.trimmed());
    return true;
}

bool MacroGetLayout(MacroUnit& u, const QString&)
{
    MacroDesktop* d = desktopOf(u);
    if (!d)
        return false;
    u.setResult(d->keyboardLayout());
    return true;
}

// The text as the keys of the given layout would type it in the current
// one: the driver types what comes back, key by key, without delay.
bool MacroConvertLayout(MacroUnit& u, const QString& options)
{
    MacroOptions o{"-text", "-layout"};
    o.scan(options);
    MacroDesktop* d = desktopOf(u);
    if (!d)
        return false;
    const QString keys = d->convertLayout(o.value(0), o.value(1));
    // A null string means the conversion is not available; an empty but non-null result is
    // accepted.
    if (keys.isNull()) {
        u.setError(ErrNotAvailable);
        return false;
    }
    // The keys go to m_typeKeys, not to the result, so the driver types them.
    u.m_typeKeys = keys;
    return true;
}

bool MacroMousePosition(MacroUnit& u, const QString& options)
{
    MacroOptions o{"-x", "-y", "-rel"};
    o.scan(options);
    qint64 x = 0, y = 0;
    // Unreadable coordinates count as 0.
    if (!MacroStrToInt(o.value(0), x))
        x = 0;
    if (!MacroStrToInt(o.value(1), y))
        y = 0;
    MacroDesktop* d = desktopOf(u);
    if (!d)
        return false;
    QPoint to{int(x), int(y)};
    // With -rel the numbers are an offset: -x 10 -y -5 with the mouse at (100,200) moves it to
    // (110,195).
    if (o.has(2))
        to += d->mousePosition();
    if (!d->moveMouse(to)) {
        u.setError(ErrNotAvailable);
        return false;
    }
    return true;
}

bool MacroMouseX(MacroUnit& u, const QString&)
{
    MacroDesktop* d = desktopOf(u);
    if (d)
        u.setResult(QString::number(d->mousePosition().x()));
    return d != nullptr;
}

bool MacroMouseY(MacroUnit& u, const QString&)
{
    MacroDesktop* d = desktopOf(u);
    if (d)
        u.setResult(QString::number(d->mousePosition().y()));
    return d != nullptr;
}

bool MacroCursor(MacroUnit& u, const QString&)
{
    u.m_cursorMarker = 0;
    return true;
}

bool MacroProgramVersion(MacroUnit& u, const QString&)
{
    MacroDesktop* d = desktopOf(u);
    // The result is the desktop's program title; without a desktop the command fails with
    // ErrNotAvailable.
    if (d)
        u.setResult(d->programTitle());
    return d != nullptr;
}

bool MacroOs(MacroUnit& u, const QString&)
{
    MacroDesktop* d = desktopOf(u);
    if (d)
        u.setResult(d->systemName());
    return d != nullptr;
}

} // namespace macro
