#pragma once
// A private X server (Xvfb) with a window manager (openbox) for desktop tests.
// Each session takes a free display number from the server itself
// (-displayfd), so tests can run in parallel. Everything started is stopped
// in the destructor.
#include <QRect>
#include <QString>
#include <QStringList>
#include <QProcessEnvironment>
#include <sys/types.h>
#include <vector>

namespace testsupport {

// `env` for the program itself, with its home and XDG folders (runtime
// folder made with user access only) below `home`.
QProcessEnvironment withProgramHome(QProcessEnvironment env, const QString& home);

class XvfbSession {
public:
    explicit XvfbSession(bool withWindowManager = true);
    // A screen of another size ("2560x1600"); with overTcp the server also
    // listens on TCP, for clients connected as over the network (tcpDisplay).
    XvfbSession(bool withWindowManager, const QString& screenSize, bool overTcp = false);
    ~XvfbSession();
    XvfbSession(const XvfbSession&) = delete;
    XvfbSession& operator=(const XvfbSession&) = delete;

    bool ok() const { return ok_; }
    QString error() const { return error_; }
    QString display() const { return display_; }     // ":N"
    // The display as a client on the network names it ("127.0.0.1:N"); the
    // server names no process for such a client. Empty unless overTcp.
    QString tcpDisplay() const { return overTcp_ ? QStringLiteral("127.0.0.1") + display_ : QString(); }
    pid_t serverPid() const { return xvfb_; }
    // Environment for child processes: DISPLAY set, offscreen platform unset.
    QProcessEnvironment environment() const;
    // environment() for the program itself (withProgramHome).
    QProcessEnvironment programEnvironment(const QString& home) const;

    // Starts a helper process on this display; it is killed with the session.
    pid_t spawn(const QStringList& argv);
    // Runs a command on this display and waits for it (xdotool, xprop...).
    int run(const QStringList& argv, QByteArray* out = nullptr, int timeoutMs = 10000);
    // The ids of the windows `xdotool search` finds with these arguments
    // ("--onlyvisible", "--name", "^Title$"). xdotool walks the window tree
    // and ends on an X error, printing nothing, when a window goes away under
    // it (a menu closing, a balloon whose time is up): such a search is made
    // again, so an empty answer means no window matched.
    QStringList searchWindows(const QStringList& args);
    // `count` clicks of `button` at (x, y) inside the window `id` (an X window
    // id, decimal as xdotool prints it). The pointer move and every press and
    // release reach the server in one batch of XTest requests, sent while the
    // server is grabbed, so they carry time stamps a few milliseconds apart
    // however loaded the machine is: two clicks are a double click for the
    // program, and nothing the program does after the first one (a menu shown
    // under the pointer) comes between them.
    // False when the window is gone.
    bool click(const QString& id, int x, int y, int count = 1, int button = 1);
    // Key combinations in xdotool's notation ("ctrl+alt+f", "KP_2", "Return",
    // "a"), pressed and released one after the other. Like click(), every
    // press and release reaches the server in one batch under a server grab:
    // a modifier is down for the key it goes with whatever the scheduler
    // does, and nothing the program does in between (a grab, a window shown)
    // comes between a modifier and its key. A combination that needs the
    // program to have acted on the one before it (a field focused, a menu
    // shown) belongs in a call of its own after a wait. Keypad keys go
    // through xdotool, which gives them Num Lock. False when a name has no
    // key symbol.
    bool key(const QStringList& combinations);
    // The text typed in one such batch, Shift where a character needs it.
    // A character the keyboard map lacks is given a spare key code of its
    // own that keeps it for the rest of the session (a mapping put back
    // right after the key would reach a busy program before the key does).
    bool type(const QString& text);
    // A window's place and size as xdotool gives them; a null rectangle when
    // xdotool cannot tell (a part it does not give is -1).
    QRect windowGeometry(const QString& id);
    // A framed window's frame on the screen (the window and the window
    // manager's frame extents); a null rectangle when it cannot be told.
    QRect frameGeometry(const QString& id);
    // The same once the window holds still: two equal reads, some
    // milliseconds apart, within the deadline; a null rectangle when it
    // moved or resized until then. What a click at a place read once could
    // miss: a window the window manager is still placing or sliding in.
    QRect settledGeometry(const QString& id, int timeoutMs = 10000);
    QRect settledFrame(const QString& id, int timeoutMs = 10000);
    // The whole screen as a picture for a person to look at, when
    // KESTROVA_SCREENSHOT_DIR asks for them (tests/support/Screenshots.h).
    void screenshot(const QString& name);
    // The keyboard focus set to no window, as a window manager that keeps
    // the focus to itself leaves it.
    bool focusNone();
    // The window manager's process (-1 without one): a test may stop it
    // (SIGSTOP) to see what the program does when it does not answer.
    pid_t windowManagerPid() const { return wm_; }

private:
    struct Stroke {
        unsigned keycode;
        bool down;
    };
    bool send(const std::vector<Stroke>& strokes);
    bool addKeysym(void* display, unsigned long keysym, std::vector<Stroke>& strokes);
    bool startServer(const QString& screenSize);
    bool waitForWindowManager(int timeoutMs);
    bool writeWindowManagerConfig();
    pid_t xvfb_ = -1;
    pid_t wm_ = -1;
    std::vector<pid_t> children_;
    QString display_;
    QString readyMarker_;
    QString wmConfig_;
    QString error_;
    bool ok_ = false;
    bool overTcp_ = false;
};

} // namespace testsupport
