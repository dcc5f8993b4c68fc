/*
 * Starts a private Xvfb server, optionally with openbox, and drives it for desktop tests. The
 * constructor reads the display number that Xvfb writes into a pipe (startServer), writes a
 * changed openbox configuration, starts openbox and waits until it manages windows and has run its
 * startup command. Every process started goes into children_, and the destructor stops them in
 * reverse order and then the server. Keyboard input is built as a list of Strokes on one
 * connection (key, type, addKeysym) and then replayed by send on a fresh connection under a server
 * grab. Window places come from xdotool, xwininfo and xprop, and settled() polls them until they
 * hold still.
 */
#include "tests/support/XvfbSession.h"

#include "tests/support/Screenshots.h"
#include "tests/support/Wait.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <algorithm>
#include <cstring>
#include <functional>
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

namespace {

pid_t spawnWithEnv(const QStringList& argv, const QString& display, int keepFd = -1)
{
    // The arguments are converted before fork, so the child only uses buffers that are already
    // built.
    std::vector<QByteArray> args;
    for (const QString& a : argv)
        args.push_back(a.toLocal8Bit());
    QByteArray disp = display.toLocal8Bit();
    pid_t pid = fork();
    if (pid == 0) {
        // Makes the child the leader of its own process group, so stopProcess can signal it and
        // everything it starts at once.
        setpgid(0, 0);
        if (!disp.isEmpty())
            setenv("DISPLAY", disp.constData(), 1);
        // TestMain sets the offscreen platform for the tests themselves; a child on the X display
        // must not inherit it.
        unsetenv("QT_QPA_PLATFORM");
        int devnull = open("/dev/null", O_RDWR);
        if (devnull >= 0) {
            dup2(devnull, 0);
            // With KESTROVA_TEST_VERBOSE set, the child's output still reaches the test's
            // terminal.
            if (!getenv("KESTROVA_TEST_VERBOSE")) {
                dup2(devnull, 1);
                dup2(devnull, 2);
            }
        }
        // Of the descriptors above 2, only keepFd survives exec: Xvfb gets the write end of the
        // -displayfd pipe, and no child holds the test's other files, pipes or sockets.
        for (int fd = 3; fd < 1024; ++fd)
            if (fd != keepFd)
                close(fd);
        std::vector<char*> cargv;
        for (auto& a : args)
            cargv.push_back(a.data());
        cargv.push_back(nullptr);
        execvp(cargv[0], cargv.data());
        // Runs only when exec failed; _exit skips the parent's atexit handlers and the stdio
        // buffers copied by fork.
        _exit(127);
    }
    return pid;
}

void stopProcess(pid_t pid)
{
    if (pid <= 0)
        return;
    // Signals the group first and then the process itself, so the process is reached even when it
    // does not lead that group.
    kill(-pid, SIGTERM);
    kill(pid, SIGTERM);
    QDeadlineTimer deadline(3000);
    // Polls for up to 3 s every 5 ms; after that SIGKILL and a blocking waitpid, so no zombie is
    // left behind.
    while (!deadline.hasExpired()) {
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        QThread::msleep(5);
    }
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// The key symbol of one character: Latin-1 ones are their own symbol, the
// rest the Unicode symbol X reserves for them.
KeySym keysymOfCharacter(char32_t c)
{
    if (c == U'\n')
        return XK_Return;
    if (c == U'\t')
        return XK_Tab;
    // Printable ASCII and Latin-1 map to themselves, so 'A' (0x41) gives 0x41 and 'é' (0xe9) gives
    // 0xe9, while '€' (U+20AC) gives 0x010020AC.
    if ((c >= 0x20 && c < 0x7f) || (c >= 0xa0 && c <= 0xff))
        return KeySym(c);
    return KeySym(0x01000000 | c);
}

// A key's name as xdotool takes it: its modifier words, X's key symbol
// names ("KP_2", "Return", "ctrl+End"'s "End"), or a single character.
KeySym keysymOfName(const QString& name)
{
    static const struct {
        const char* word;
        KeySym keysym;
    } modifiers[] = {{"ctrl", XK_Control_L}, {"control", XK_Control_L}, {"alt", XK_Alt_L},
                     {"shift", XK_Shift_L},  {"super", XK_Super_L},     {"meta", XK_Meta_L}};
    // The modifier words are checked first and without regard to case, so both "ctrl" and "Ctrl"
    // give Control_L even though neither is an X key symbol name.
    for (const auto& m : modifiers)
        if (name.compare(QLatin1String(m.word), Qt::CaseInsensitive) == 0)
            return m.keysym;
    const KeySym named = XStringToKeysym(name.toLatin1().constData());
    if (named != NoSymbol)
        return named;
    const QList<uint> code = name.toUcs4();
    // A single character that is not a symbol name goes through keysymOfCharacter ("é" gives
    // 0xe9); a longer unknown name gives NoSymbol.
    return code.size() == 1 ? keysymOfCharacter(code.front()) : NoSymbol;
}

} // namespace

XvfbSession::XvfbSession(bool withWindowManager) : XvfbSession(withWindowManager, QStringLiteral("1280x1024")) {}

XvfbSession::XvfbSession(bool withWindowManager, const QString& screenSize, bool overTcp) : overTcp_(overTcp)
{
    // On failure startServer has set error_, and ok_ stays false.
    if (!startServer(screenSize))
        return;
    if (withWindowManager) {
        // openbox runs its --startup command once it manages windows: the
        // marker file it creates is the signal that the desktop is ready.
        readyMarker_ = QStringLiteral("/tmp/kestrova-wm-ready-%1-%2").arg(getpid()).arg(display_.mid(1));
        // The name holds the test's pid and the display number without its ':', so parallel
        // sessions never share a marker; it is removed first, so a stale file cannot signal
        // readiness.
        QFile::remove(readyMarker_);
        QStringList argv{"openbox", "--sm-disable", "--startup", "touch " + readyMarker_};
        if (writeWindowManagerConfig())
            argv << "--config-file" << wmConfig_;
        wm_ = spawnWithEnv(argv, display_);
        // The window manager also goes into children_, so the destructor stops it like any other
        // helper.
        children_.push_back(wm_);
        if (!waitForWindowManager(30000)) {
            error_ = QStringLiteral("window manager did not start on ") + display_;
            return;
        }
    }
    ok_ = true;
}

XvfbSession::~XvfbSession()
{
    // Helpers are stopped in the reverse order of their start, and the server last, so no client
    // outlives its display.
    for (auto it = children_.rbegin(); it != children_.rend(); ++it)
        stopProcess(*it);
    stopProcess(xvfb_);
    if (!wmConfig_.isEmpty())
        QFile::remove(wmConfig_);
}

bool XvfbSession::writeWindowManagerConfig()
{
    // The desktop's own configuration with one change: a window that is
    // minimised or shown again from there is not animated. openbox slides
    // its frame for a fraction of a second, while a test may already look
    // for the window's place to click in it.
    QString dirs = qEnvironmentVariable("XDG_CONFIG_DIRS");
    if (dirs.isEmpty())
        dirs = QStringLiteral("/etc/xdg");
    QByteArray rc;
    // The first readable rc.xml in the XDG search order is used.
    for (const QString& dir : dirs.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        QFile f(dir + QStringLiteral("/openbox/rc.xml"));
        if (f.open(QIODevice::ReadOnly)) {
            rc = f.readAll();
            break;
        }
    }
    const QRegularExpression animate(QStringLiteral("<animateIconify>\\s*\\w+\\s*</animateIconify>"));
    QString text = QString::fromUtf8(rc);
    // Without a file or without an animateIconify element, openbox starts with no --config-file.
    if (rc.isEmpty() || !text.contains(animate))
        return false; // openbox's own defaults; the tests wait for places to settle
    text.replace(animate, QStringLiteral("<animateIconify>no</animateIconify>"));
    wmConfig_ = QStringLiteral("/tmp/kestrova-wm-rc-%1-%2.xml").arg(getpid()).arg(display_.mid(1));
    QFile out(wmConfig_);
    // On a failed write wmConfig_ is cleared, so the constructor passes no file and the destructor
    // removes none.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(text.toUtf8()) < 0) {
        wmConfig_.clear();
        return false;
    }
    return true;
}

bool XvfbSession::startServer(const QString& screenSize)
{
    int fds[2];
    if (pipe(fds) != 0) {
        error_ = QStringLiteral("pipe failed");
        return false;
    }
    // Over TCP any local client may connect: the session is the test's own.
    const QStringList listen = overTcp_ ? QStringList{"-listen", "tcp", "-ac"} : QStringList{"-nolisten", "tcp"};
    // The screen gets depth 24 ("1280x1024" gives "1280x1024x24"); -noreset keeps the server's
    // state when its last client disconnects; the pipe's write end is passed as keepFd so it
    // survives exec.
    xvfb_ = spawnWithEnv(QStringList{"Xvfb", "-displayfd", QString::number(fds[1]), "-screen", "0", screenSize + "x24"}
                             + listen + QStringList{"-noreset", "+extension", "XTEST", "+extension", "XInputExtension"},
                         QString(), fds[1]);
    // Only Xvfb now holds the write end, so read returns end of file as soon as Xvfb exits without
    // writing a number.
    close(fds[1]);
    QByteArray number;
    QDeadlineTimer deadline(20000);
    pollfd p{fds[0], POLLIN, 0};
    while (!deadline.hasExpired()) {
        int r = poll(&p, 1, 100);
        if (r > 0) {
            char buf[32];
            ssize_t n = read(fds[0], buf, sizeof buf);
            if (n <= 0)
                break;
            // The number may arrive in pieces; the loop reads until a newline comes, end of file,
            // the 20 s deadline, or the server's exit.
            number.append(buf, int(n));
            if (number.contains('\n'))
                break;
        }
        if (waitpid(xvfb_, nullptr, WNOHANG) == xvfb_) {
            // The server has been reaped, so -1 keeps the destructor from signalling a pid that
            // may already belong to another process.
            xvfb_ = -1;
            break;
        }
    }
    close(fds[0]);
    // For example "5\n" becomes "5" and the display ":5".
    number = number.trimmed();
    if (number.isEmpty()) {
        error_ = QStringLiteral("Xvfb did not start (is the xvfb package installed?)");
        return false;
    }
    display_ = QStringLiteral(":") + QString::fromLatin1(number);
    return true;
}

bool XvfbSession::focusNone()
{
    Display* dpy = XOpenDisplay(display_.toLocal8Bit().constData());
    if (!dpy)
        return false;
    XSetInputFocus(dpy, None, RevertToNone, CurrentTime);
    XSync(dpy, False);
    // Starts as a value other than None, so the result is true only when the server reports no
    // focus.
    Window focus = 1;
    int revert = 0;
    XGetInputFocus(dpy, &focus, &revert);
    XCloseDisplay(dpy);
    return focus == None;
}

bool XvfbSession::waitForWindowManager(int timeoutMs)
{
    Display* dpy = XOpenDisplay(display_.toLocal8Bit().constData());
    if (!dpy)
        return false;
    Atom check = XInternAtom(dpy, "_NET_SUPPORTING_WM_CHECK", False);
    QDeadlineTimer deadline(timeoutMs);
    bool found = false;
    // An EWMH window manager sets _NET_SUPPORTING_WM_CHECK on the root window to one window; the
    // property is polled every 20 ms until it holds exactly one value.
    while (!deadline.hasExpired() && !found) {
        Atom type;
        int format;
        unsigned long n, after;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(dpy, DefaultRootWindow(dpy), check, 0, 1, False, XA_WINDOW, &type, &format, &n,
                               &after, &data) == Success
            && data && n == 1)
            found = true;
        if (data)
            XFree(data);
        if (!found)
            QThread::msleep(20);
    }
    XCloseDisplay(dpy);
    // The startup marker is then awaited within the same deadline, since openbox may set the
    // property before it runs its --startup command.
    while (found && !QFile::exists(readyMarker_)) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(10);
    }
    QFile::remove(readyMarker_);
    return found;
}

QProcessEnvironment XvfbSession::environment() const
{
    // The system environment already holds the XDG folders that TestMain set for this run.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display_);
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    return env;
}

QProcessEnvironment withProgramHome(QProcessEnvironment env, const QString& home)
{
    const QString runtime = home + QStringLiteral("/runtime");
    // The runtime folder is made with access for its owner only.
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_STATE_HOME"), home + QStringLiteral("/state"));
    env.insert(QStringLiteral("HOME"), home);
    return env;
}

QProcessEnvironment XvfbSession::programEnvironment(const QString& home) const
{
    return withProgramHome(environment(), home);
}

pid_t XvfbSession::spawn(const QStringList& argv)
{
    pid_t pid = spawnWithEnv(argv, display_);
    children_.push_back(pid);
    return pid;
}

int XvfbSession::run(const QStringList& argv, QByteArray* out, int timeoutMs)
{
    QProcess p;
    p.setProcessEnvironment(environment());
    // argv must not be empty: its first entry is the program, the rest its arguments.
    p.start(argv.first(), argv.mid(1));
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(1000);
        // A timeout or a crash gives -1, and *out is filled only when the command finished.
        return -1;
    }
    if (out)
        *out = p.readAllStandardOutput();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

QStringList XvfbSession::searchWindows(const QStringList& args)
{
    QDeadlineTimer deadline(10000);
    do {
        QProcess p;
        p.setProcessEnvironment(environment());
        p.start(QStringLiteral("xdotool"), QStringList{QStringLiteral("search")} + args);
        if (!p.waitForFinished(10000)) {
            p.kill();
            p.waitForFinished(1000);
            return {};
        }
        // A normal exit without "X Error" on stderr ends the loop whatever the exit code, so a
        // search that matches nothing returns an empty list at once; only an X error is retried,
        // for up to 10 s.
        if (p.exitStatus() == QProcess::NormalExit && !p.readAllStandardError().contains("X Error"))
            return QString::fromLatin1(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    } while (!deadline.hasExpired());
    return {};
}

bool XvfbSession::click(const QString& id, int x, int y, int count, int button)
{
    bool ok = false;
    // Trimmed, so an id copied from xdotool's output with its trailing newline is accepted.
    const Window window = id.trimmed().toULong(&ok);
    if (!ok)
        return false;
    Display* dpy = XOpenDisplay(display_.toLocal8Bit().constData());
    if (!dpy)
        return false;
    // A window that is gone answers with an X error, not a crash of the test.
    XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    Window child = 0;
    int rootX = 0, rootY = 0;
    // Converts the window-relative point to root coordinates: a window whose corner is at (100,50)
    // and a point (10,10) give (110,60).
    const bool placed = XTranslateCoordinates(dpy, window, DefaultRootWindow(dpy), x, y, &rootX, &rootY, &child);
    if (placed) {
        // The server serves no other client while it is grabbed: the program
        // cannot show a window under the pointer between the clicks, however
        // late the server or the program gets the processor.
        XGrabServer(dpy);
        XTestFakeMotionEvent(dpy, DefaultScreen(dpy), rootX, rootY, CurrentTime);
        for (int i = 0; i < count; ++i) {
            // Each click is a press and a release, so count 2 makes a double click.
            XTestFakeButtonEvent(dpy, unsigned(button), True, CurrentTime);
            XTestFakeButtonEvent(dpy, unsigned(button), False, CurrentTime);
        }
        XUngrabServer(dpy);
        XSync(dpy, False);
    }
    XSetErrorHandler(previous);
    XCloseDisplay(dpy);
    return placed;
}

// The press and release of one key symbol added to `strokes`, Shift
// around them where the symbol is on the key's second level.
bool XvfbSession::addKeysym(void* display, unsigned long keysym, std::vector<Stroke>& strokes)
{
    Display* dpy = static_cast<Display*>(display);
    KeyCode code = XKeysymToKeycode(dpy, keysym);
    bool needsShift = false;
    // A symbol on level 0 of its key is pressed alone; on level 1 it needs Shift: 'A' sits on the
    // second level of the key whose first level is 'a'.
    if (code != 0 && XkbKeycodeToKeysym(dpy, code, 0, 0) != keysym) {
        needsShift = XkbKeycodeToKeysym(dpy, code, 0, 1) == keysym;
        if (!needsShift)
            code = 0; // only in another group or level: not reachable by Shift alone
    }
    if (code == 0) {
        // A key code without symbols takes this one on both levels, for good.
        int low = 0, high = 0, perCode = 0;
        XDisplayKeycodes(dpy, &low, &high);
        KeySym* map = XGetKeyboardMapping(dpy, KeyCode(low), high - low + 1, &perCode);
        if (!map)
            return false;
        // Searches down from the highest key code for one whose symbols are all NoSymbol.
        for (int kc = high; kc >= low && code == 0; --kc) {
            const KeySym* syms = map + (kc - low) * perCode;
            if (std::all_of(syms, syms + perCode, [](KeySym k) { return k == NoSymbol; }))
                code = KeyCode(kc);
        }
        XFree(map);
        if (code == 0)
            return false;
        KeySym both[2] = {keysym, keysym};
        // Two symbols for one key code, so the symbol is there with and without Shift; XSync makes
        // the server hold the new mapping before any stroke is sent.
        XChangeKeyboardMapping(dpy, code, 2, both, 1);
        XSync(dpy, False);
    }
    const KeyCode shift = XKeysymToKeycode(dpy, XK_Shift_L);
    if (needsShift)
        strokes.push_back({shift, true});
    strokes.push_back({code, true});
    strokes.push_back({code, false});
    if (needsShift)
        strokes.push_back({shift, false});
    return true;
}

bool XvfbSession::send(const std::vector<Stroke>& strokes)
{
    Display* dpy = XOpenDisplay(display_.toLocal8Bit().constData());
    if (!dpy)
        return false;
    // The grab keeps other clients from being served between the strokes, which all reach the
    // server in one batch.
    XGrabServer(dpy);
    for (const Stroke& s : strokes)
        XTestFakeKeyEvent(dpy, s.keycode, s.down ? True : False, CurrentTime);
    XUngrabServer(dpy);
    XSync(dpy, False);
    XCloseDisplay(dpy);
    return true;
}

bool XvfbSession::key(const QStringList& combinations)
{
    // A keypad key's second level needs Num Lock, which xdotool handles.
    for (const QString& combination : combinations)
        if (IsKeypadKey(keysymOfName(combination.split(QLatin1Char('+')).back())))
            return run(QStringList{"xdotool", "key"} + combinations) == 0;
    Display* dpy = XOpenDisplay(display_.toLocal8Bit().constData());
    if (!dpy)
        return false;
    std::vector<Stroke> strokes;
    bool ok = true;
    for (const QString& combination : combinations) {
        const QStringList names = combination.split(QLatin1Char('+'), Qt::SkipEmptyParts);
        std::vector<KeyCode> held;
        // Every name before the last is a modifier pressed in order and released in reverse after
        // the key: "ctrl+alt+f" gives Control down, Alt down, f down and up, Alt up, Control up.
        for (int i = 0; i + 1 < names.size(); ++i) {
            const KeyCode modifier = XKeysymToKeycode(dpy, keysymOfName(names[i]));
            if (modifier == 0) {
                ok = false;
                break;
            }
            held.push_back(modifier);
            strokes.push_back({modifier, true});
        }
        // An empty combination such as "" or "+" has no last name and fails.
        const KeySym last = names.isEmpty() ? NoSymbol : keysymOfName(names.back());
        ok = ok && last != NoSymbol && addKeysym(dpy, last, strokes);
        for (auto it = held.rbegin(); it != held.rend(); ++it)
            strokes.push_back({*it, false});
        if (!ok)
            break;
    }
    // The connection is closed before send opens its own; a mapping change made by addKeysym was
    // already synced.
    XCloseDisplay(dpy);
    return ok && send(strokes);
}

bool XvfbSession::type(const QString& text)
{
    Display* dpy = XOpenDisplay(display_.toLocal8Bit().constData());
    if (!dpy)
        return false;
    std::vector<Stroke> strokes;
    bool ok = true;
    // toUcs4 makes a character outside the Basic Multilingual Plane one code point; "Hi\n" gives
    // Shift around h, then i, then Return.
    for (char32_t c : text.toUcs4())
        ok = ok && addKeysym(dpy, keysymOfCharacter(c), strokes);
    XCloseDisplay(dpy);
    return ok && send(strokes);
}

QRect XvfbSession::windowGeometry(const QString& id)
{
    QByteArray shape;
    if (run({"xdotool", "getwindowgeometry", "--shell", id}, &shape) != 0)
        return {};
    const auto value = [&shape](const char* key) {
        // A key the output lacks gives -1 for that part of the rectangle.
        const int at = shape.indexOf(key);
        return at < 0 ? -1 : shape.mid(at + int(strlen(key))).split('\n').front().toInt();
    };
    return QRect(value("X="), value("Y="), value("WIDTH="), value("HEIGHT="));
}

QRect XvfbSession::frameGeometry(const QString& id)
{
    // xwininfo's absolute corner: xdotool counts a framed window's offset
    // inside its frame twice.
    QByteArray info;
    if (run({"xwininfo", "-id", id}, &info) != 0)
        return {};
    const auto value = [&info](const char* key) {
        const qsizetype at = info.indexOf(key);
        return at < 0 ? -1 : info.mid(at + qsizetype(strlen(key))).split('\n').front().trimmed().toInt();
    };
    // xwininfo's absolute corner with the window's own width and height.
    const QRect client(value("Absolute upper-left X:"), value("Absolute upper-left Y:"), value("Width:"),
                       value("Height:"));
    QByteArray out;
    run({"xprop", "-id", id, "_NET_FRAME_EXTENTS"}, &out);
    // xprop prints a line like "_NET_FRAME_EXTENTS(CARDINAL) = 1, 1, 20, 1": the part after '='
    // gives left, right, top and bottom; without the property there are not four parts and the
    // result is a null rectangle.
    const QStringList parts = QString::fromLatin1(out).section('=', 1).split(',', Qt::SkipEmptyParts);
    if (client.width() <= 0 || client.height() <= 0 || parts.size() != 4)
        return {};
    const int left = parts[0].trimmed().toInt(), right = parts[1].trimmed().toInt();
    const int top = parts[2].trimmed().toInt(), bottom = parts[3].trimmed().toInt();
    // A client (100,120) of 400x300 with extents 1, 1, 20, 1 gives a frame at (99,100) of 402x321.
    return client.adjusted(-left, -top, right, bottom);
}

namespace {

// The place `read` gives once two reads some milliseconds apart agree.
QRect settled(const std::function<QRect()>& read, int timeoutMs)
{
    QRect last = read(), now;
    QElapsedTimer since;
    since.start();
    // Each check waits at least 50 ms after the last read that changed; two equal reads that are
    // not null end the wait, and a change starts the 50 ms again.
    const bool still = waitFor([&] {
        if (since.elapsed() < 50)
            return false;
        now = read();
        if (now == last && !now.isNull())
            return true;
        last = now;
        since.restart();
        return false;
    }, timeoutMs);
    return still ? now : QRect();
}

} // namespace

QRect XvfbSession::settledGeometry(const QString& id, int timeoutMs)
{
    return settled([&] { return windowGeometry(id); }, timeoutMs);
}

QRect XvfbSession::settledFrame(const QString& id, int timeoutMs)
{
    return settled([&] { return frameGeometry(id); }, timeoutMs);
}

void XvfbSession::screenshot(const QString& name)
{
    // ImageMagick's import takes the root window through run, so it reads this session's display;
    // nothing is taken when screenshotPath gives no path.
    if (const QString path = screenshotPath(name); !path.isEmpty()) run({"import", "-window", "root", path});
}

} // namespace testsupport
