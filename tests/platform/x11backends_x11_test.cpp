// The X11 backends of the platform layer against a real server: windows,
// titles, programs and activation; typing Unicode text; global hotkeys.
#include "hook/HookMessages.h"
#include "platform/Messages.h"
#include "platform/Platform.h"
#include "platform/x11/X11Connections.h"
#include "platform/x11/X11GlobalHotkeys.h"
#include "platform/x11/X11Input.h"
#include "platform/x11/X11WindowSystem.h"
#include "tests/support/Wait.h"
#include "tests/support/X11ClientOf.h"
#include "tests/support/XvfbSession.h"
#include <gtest/gtest.h>
#include <QFileInfo>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <poll.h>
#include <thread>

namespace {

// A managed window of this process, with a title and (unless told not to)
// a PID; records the text typed into it.
struct Window_ {
    Display* dpy = nullptr;
    Window win = 0;
    QString typed;
    Window_(const QString& display, const char* title, bool namesPid = true)
    {
        dpy = XOpenDisplay(display.toLatin1().constData());
        win = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 300, 200, 0, 0, 0xffffff);
        XSelectInput(dpy, win, KeyPressMask);
        Xutf8SetWMProperties(dpy, win, title, title, nullptr, 0, nullptr, nullptr, nullptr);
        XChangeProperty(dpy, win, XInternAtom(dpy, "_NET_WM_NAME", False), XInternAtom(dpy, "UTF8_STRING", False),
                        8, PropModeReplace, reinterpret_cast<const unsigned char*>(title), int(strlen(title)));
        long pid = getpid();
        if (namesPid)
            XChangeProperty(dpy, win, XInternAtom(dpy, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(&pid), 1);
        mapped = mapAndWait();
    }
    // The window manager may still be starting when the session reports it
    // ready and can miss the first map request: map again until it is shown.
    bool mapAndWait()
    {
        for (int attempt = 0; attempt < 20; ++attempt) {
            XMapWindow(dpy, win);
            XSync(dpy, False);
            if (testsupport::waitFor([&] {
                    XWindowAttributes a;
                    return XGetWindowAttributes(dpy, win, &a) && a.map_state == IsViewable;
                }, 500))
                return true;
            XUnmapWindow(dpy, win);
        }
        return false;
    }
    bool mapped = false;
    ~Window_() { XCloseDisplay(dpy); }
    void pump()
    {
        while (XPending(dpy) > 0) {
            XEvent ev;
            XNextEvent(dpy, &ev);
            if (ev.type == MappingNotify)
                XRefreshKeyboardMapping(&ev.xmapping);
            if (ev.type == KeyPress) {
                char buf[16];
                KeySym ks;
                const int n = XLookupString(&ev.xkey, buf, sizeof buf, &ks, nullptr);
                if (ks >= 0x1000100) {
                    const char32_t c = char32_t(ks - 0x1000000);
                    typed += QString::fromUcs4(&c, 1);
                } else if (ks >= 0xa0 && ks <= 0xff) {
                    typed += QChar(char16_t(ks));
                } else if (n > 0)
                    typed += QString::fromLatin1(buf, n);
            }
        }
    }
};

struct Recorder : platform::MessageReceiver {
    QList<platform::Message> got;
    void receiveMessage(const platform::Message& m) override { got.append(m); }
};

} // namespace

TEST(X11Backends, WindowsTitlesProgramsAndActivation)
{
    testsupport::XvfbSession x;
    ASSERT_TRUE(x.ok()) << x.error().toStdString();
    const QByteArray d = x.display().toLatin1();
    platform::X11WindowSystem ws(d.constData());
    ASSERT_TRUE(ws.ok());
    Window_ a(x.display(), "Ärger first");
    Window_ b(x.display(), "second");
    ASSERT_TRUE(a.mapped && b.mapped);
    ASSERT_TRUE(testsupport::waitFor([&] { return ws.windowList().size() == 2; }));
    EXPECT_EQ(ws.windowTitle(a.win), QStringLiteral("Ärger first"));
    EXPECT_EQ(ws.windowPid(b.win), qint64(getpid()));
    EXPECT_EQ(ws.windowProgramPath(b.win), QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget());
    ASSERT_TRUE(ws.activateWindow(a.win));
    EXPECT_TRUE(testsupport::waitFor([&] { return ws.foregroundWindow() == a.win; }));
    ASSERT_TRUE(ws.activateWindow(b.win));
    EXPECT_TRUE(testsupport::waitFor([&] { return ws.foregroundWindow() == b.win; }));
    // The window manager raises the window after it announces the focus.
    EXPECT_TRUE(testsupport::waitFor([&] { return ws.windowList().last() == b.win; }));  // on top
    EXPECT_FALSE(ws.isWindow(0x7fffff0));
    EXPECT_FALSE(ws.activateWindow(0x7fffff0));

    // Window states through the window manager.
    auto state = [&] {
        QByteArray out;
        x.run({"xprop", "-id", QString::number(b.win), "_NET_WM_STATE", "WM_STATE"}, &out);
        return QString::fromUtf8(out);
    };
    ASSERT_TRUE(ws.setWindowState(b.win, platform::WindowShowState::Maximize));
    EXPECT_TRUE(testsupport::waitFor([&] { return state().contains("_NET_WM_STATE_MAXIMIZED_HORZ"); })) << qPrintable(state());
    ASSERT_TRUE(ws.setWindowState(b.win, platform::WindowShowState::Restore));
    EXPECT_TRUE(testsupport::waitFor([&] { return !state().contains("MAXIMIZED"); })) << qPrintable(state());
    ASSERT_TRUE(ws.setWindowState(b.win, platform::WindowShowState::Minimize));
    EXPECT_TRUE(testsupport::waitFor([&] { return state().contains("Iconic"); })) << qPrintable(state());
    ASSERT_TRUE(ws.setWindowState(b.win, platform::WindowShowState::Show));
    EXPECT_TRUE(testsupport::waitFor([&] { return state().contains("Normal"); })) << qPrintable(state());
}

// Windows that name no process (_NET_WM_PID) still have their program:
// the server tells the process of the client that made the window.
TEST(X11Backends, AWindowWithoutAProcessPropertyHasItsProgram)
{
    testsupport::XvfbSession x;
    ASSERT_TRUE(x.ok()) << x.error().toStdString();
    const QByteArray d = x.display().toLatin1();
    platform::X11WindowSystem ws(d.constData());
    ASSERT_TRUE(ws.ok());
    Window_ own(x.display(), "own, unnamed", false);
    ASSERT_TRUE(own.mapped);
    const pid_t other = x.spawn({"xmessage", "-name", "kestrova-other", "another program"});
    ASSERT_GT(other, 0);
    QByteArray id;
    ASSERT_TRUE(testsupport::waitFor([&] {
        id.clear();
        return x.run({"xdotool", "search", "--onlyvisible", "--classname", "^kestrova-other$"}, &id) == 0
               && !id.trimmed().isEmpty();
    }, 20000));
    QByteArray named;
    x.run({"xprop", "-id", QString::fromLatin1(id.trimmed().split('\n').first()), "_NET_WM_PID"}, &named);
    ASSERT_TRUE(named.contains("not found")) << named.constData();

    struct Case {
        platform::WindowId win;
        qint64 pid;
        QString program;
    } cases[] = {
        {own.win, getpid(), QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()},
        {platform::WindowId(id.trimmed().split('\n').first().toULong()), other,
         QFileInfo(QStringLiteral("/proc/%1/exe").arg(other)).symLinkTarget()},
        {0x7fffff0, 0, QString()},  // no such window
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ws.windowPid(c.win), c.pid) << c.win;
        EXPECT_EQ(ws.windowProgramPath(c.win), c.program) << c.win;
    }
    EXPECT_TRUE(cases[1].program.endsWith(QStringLiteral("/xmessage"))) << qPrintable(cases[1].program);
}

TEST(X11Backends, TypesTextAndCatchesGlobalHotkeys)
{
    testsupport::XvfbSession x;
    ASSERT_TRUE(x.ok()) << x.error().toStdString();
    const QByteArray d = x.display().toLatin1();
    platform::X11WindowSystem ws(d.constData());
    platform::X11Input input(d.constData());
    ASSERT_TRUE(input.ok());
    Window_ w(x.display(), "editor");
    ASSERT_TRUE(w.mapped);
    ASSERT_TRUE(testsupport::waitFor([&] { return ws.windowList().size() == 1; }));
    ASSERT_TRUE(ws.activateWindow(w.win));
    ASSERT_TRUE(testsupport::waitFor([&] { return ws.foregroundWindow() == w.win; }));
    for (const QString& ch : {QStringLiteral("a"), QStringLiteral("B"), QStringLiteral("é"), QStringLiteral("€")})
        ASSERT_TRUE(input.unicodeChar(ch));
    input.flush();
    EXPECT_TRUE(testsupport::waitFor([&] {
        w.pump();
        return w.typed.size() >= 4;
    }));
    EXPECT_EQ(w.typed, QStringLiteral("aBé€")) << w.typed.toStdString();

    // The hotkeys of the program: its own window (the editor) gets their
    // keys, where they are no hotkeys; another program's window never does.
    // The editor's client stands for the program's own.
    const platform::X11Client own = testsupport::X11ClientOf(w.dpy, w.win);
    ASSERT_TRUE(own.mask);
    platform::X11GlobalHotkeys hk(d.constData(), own);
    Recorder rec;
    platform::MessageQueue q(&rec);
    ASSERT_TRUE(hk.registerHotkey(&q, 0x0641, platform::MOD_SHIFT | platform::MOD_CONTROL, 'A'));
    EXPECT_FALSE(hk.registerHotkey(&q, 0x0641, platform::MOD_SHIFT | platform::MOD_CONTROL, 'A'));
    ASSERT_EQ(x.run({"xdotool", "key", "ctrl+shift+a", "b"}), 0);
    EXPECT_TRUE(testsupport::waitFor([&] {
        w.pump();
        return w.typed.endsWith(QStringLiteral("b"));
    }));
    EXPECT_EQ(w.typed.right(2), QString(QChar(1)) + QLatin1Char('b')) << "Ctrl+Shift+A typed into the program's own window";
    EXPECT_TRUE(rec.got.isEmpty()) << "no hotkey there";
    Window_ other(x.display(), "other program", false);
    ASSERT_TRUE(other.mapped);
    ASSERT_TRUE(ws.activateWindow(other.win));
    ASSERT_TRUE(testsupport::waitFor([&] { return ws.foregroundWindow() == other.win; }));
    // The grabs are taken again a moment after the focus left.
    ASSERT_TRUE(testsupport::waitFor([&] {
        x.run({"xdotool", "key", "ctrl+shift+a"});
        return !rec.got.isEmpty();
    }));
    rec.got.clear();
    ASSERT_EQ(x.run({"xdotool", "key", "ctrl+shift+a"}), 0);
    ASSERT_TRUE(testsupport::waitFor([&] { return !rec.got.isEmpty(); }));
    EXPECT_EQ(rec.got[0].msg, hookmsg::WM_HOTKEY);
    EXPECT_EQ(rec.got[0].wParam, 0x0641u);
    ASSERT_EQ(x.run({"xdotool", "key", "--clearmodifiers", "capslock", "ctrl+shift+a", "capslock"}), 0);
    EXPECT_TRUE(testsupport::waitFor([&] { return rec.got.size() == 2; }));  // Caps Lock on: still caught
    EXPECT_TRUE(hk.unregisterHotkey(&q, 0x0641));
    EXPECT_FALSE(hk.unregisterHotkey(&q, 0x0641));

    // A new keyboard map moves keys to other keycodes (a German layout has Z
    // where the US one has Y): the grab moves with its key.
    ASSERT_TRUE(hk.registerHotkey(&q, 0x065A, platform::MOD_SHIFT | platform::MOD_CONTROL, 'Z'));
    ASSERT_EQ(x.run({"setxkbmap", "-layout", "de"}), 0);
    rec.got.clear();
    EXPECT_TRUE(testsupport::waitFor([&] {
        x.run({"xdotool", "key", "ctrl+shift+z"});
        return !rec.got.isEmpty();
    }, 10000));
    // Ctrl+Shift+Y is not caught: a hotkey pressed after it comes alone
    // (one pressed before it ends what the presses above brought).
    ASSERT_TRUE(hk.registerHotkey(&q, 0x0641, platform::MOD_SHIFT | platform::MOD_CONTROL, 'A'));
    const auto caughtAfter = [&](const char* keys) {
        rec.got.clear();
        EXPECT_EQ(x.run({"xdotool", "key", keys, "ctrl+shift+a"}), 0);
        EXPECT_TRUE(testsupport::waitFor([&] { return !rec.got.isEmpty() && rec.got.back().wParam == 0x0641u; }));
        return rec.got.size() - 1;
    };
    caughtAfter("ctrl+shift+a");
    EXPECT_EQ(caughtAfter("ctrl+shift+y"), 0);
    EXPECT_EQ(caughtAfter("ctrl+shift+z"), 1);
}

namespace {

// The input module typing into a window in front that reads its events on
// a thread of its own.
struct TypingIntoAWindow : ::testing::Test {
    testsupport::XvfbSession x;
    QByteArray d = x.display().toLatin1();
    platform::X11WindowSystem ws{d.constData()};
    platform::X11Input input{d.constData()};
    std::unique_ptr<Window_> w;
    std::mutex m;
    QString typed;  // what the window has read so far
    std::atomic<bool> stop{false};
    std::thread reader;

    void SetUp() override
    {
        ASSERT_TRUE(x.ok()) << x.error().toStdString();
        ASSERT_TRUE(input.ok());
        w = std::make_unique<Window_>(x.display(), "editor");
        ASSERT_TRUE(w->mapped);
        ASSERT_TRUE(testsupport::waitFor([&] { return ws.windowList().size() == 1; }));
        ASSERT_TRUE(ws.activateWindow(w->win));
        ASSERT_TRUE(testsupport::waitFor([&] { return ws.foregroundWindow() == w->win; }));
        reader = std::thread([this] {
            while (!stop) {
                pollfd fd{ConnectionNumber(w->dpy), POLLIN, 0};
                ::poll(&fd, 1, 20);
                w->pump();
                std::lock_guard<std::mutex> lock(m);
                typed = w->typed;
            }
        });
    }
    void TearDown() override
    {
        stop = true;
        if (reader.joinable())
            reader.join();
    }
    QString typedSoFar()
    {
        std::lock_guard<std::mutex> lock(m);
        return typed;
    }
};

} // namespace

// More distinct characters outside the layout than there are spare keycodes,
// typed without pause into a target that reads its events on a thread of its
// own: every key must come out as the character it was typed for, although
// the spare keycodes are re-mapped many times while the target is reading.
TEST_F(TypingIntoAWindow, TypesLongTextThroughReusedSpareKeycodes)
{

    QString distinct;  // Cyrillic and Greek small letters, Latin-1 letters
    for (char16_t c = 0x430; c <= 0x44f; ++c)
        distinct += QChar(c);
    for (char16_t c = 0x3b1; c <= 0x3c9; ++c)
        if (c != 0x3c2)
            distinct += QChar(c);
    distinct += QStringLiteral("üßäöéèñ");
    QString text;
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < distinct.size(); ++i) {
            const int n = int(distinct.size());  // odd: forwards, backwards, every second one
            text += distinct[round == 0 ? i : round == 1 ? n - 1 - i : (i * 2) % n];
            if (i % 9 == 0)
                text += QStringLiteral("x");
            if (i % 13 == 0)
                text += QString(distinct[i]) + distinct[i];  // the same character again at once
        }
    for (const QChar ch : text)
        ASSERT_TRUE(input.unicodeChar(QString(ch)));
    input.flush();
    EXPECT_GT(distinct.size(), input.spareKeycodeCount());
    EXPECT_GT(input.spareKeycodeCount(), 0);
    EXPECT_TRUE(testsupport::waitFor([&] { return typedSoFar().size() >= text.size(); }));
    EXPECT_EQ(typedSoFar(), text) << typedSoFar().toStdString();
}

// Forty distinct characters the layout lacks, announced before they are
// typed: they get their keys in one mapping change and arrive exactly in a
// target that reads its events on a thread of its own.
TEST_F(TypingIntoAWindow, TypesManyCharactersOffTheLayoutInOneMappingChange)
{
    for (int round = 0; round < 3; ++round) {
        QString text;  // CJK ideographs, new ones each round, with Latin between
        for (int i = 0; i < 40; ++i) {
            text += QChar(char16_t(0x4e00 + round * 40 + i));
            if (i % 10 == 9)
                text += QLatin1Char('a');
        }
        const int changesBefore = input.mappingChangeCount();
        input.prepareText(text);
        for (const QChar ch : text)
            ASSERT_TRUE(input.unicodeChar(QString(ch)));
        input.flush();
        if (input.spareSlotCount() >= 40) {
            EXPECT_EQ(input.mappingChangeCount() - changesBefore, 1) << round;
        }
        EXPECT_TRUE(testsupport::waitFor([&] { return typedSoFar().endsWith(text); })) << round;
    }
    EXPECT_GE(input.spareSlotCount(), 40);
}

// The desktop, docks and notifications are no place to type into; ordinary
// windows and dialogs are.
TEST(X11Backends, WindowTypesThatAreNoTypingTarget)
{
    testsupport::XvfbSession x(false);
    ASSERT_TRUE(x.ok()) << x.error().toStdString();
    const QByteArray d = x.display().toLatin1();
    platform::X11WindowSystem ws(d.constData());
    Display* dpy = XOpenDisplay(d.constData());
    ASSERT_NE(dpy, nullptr);
    struct Row {
        const char* type; // nullptr: no type given
        bool target;
    } rows[] = {
        {nullptr, true},
        {"_NET_WM_WINDOW_TYPE_NORMAL", true},
        {"_NET_WM_WINDOW_TYPE_DIALOG", true},
        {"_NET_WM_WINDOW_TYPE_DOCK", false},
        {"_NET_WM_WINDOW_TYPE_DESKTOP", false},
        {"_NET_WM_WINDOW_TYPE_NOTIFICATION", false},
        {"_NET_WM_WINDOW_TYPE_TOOLTIP", false},
    };
    for (const Row& r : rows) {
        const Window w = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 10, 10, 0, 0, 0);
        if (r.type) {
            Atom a = XInternAtom(dpy, r.type, False);
            XChangeProperty(dpy, w, XInternAtom(dpy, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(&a), 1);
        }
        XSync(dpy, False);
        EXPECT_EQ(ws.isTypingTarget(w), r.target) << (r.type ? r.type : "none");
    }
    EXPECT_FALSE(ws.isTypingTarget(DefaultRootWindow(dpy)));
    XCloseDisplay(dpy);
}

// The start opens the backends' connections ahead on a thread: they reach
// the display the program was started on, each is handed out once, and a
// backend that asks for more than were opened gets a new one.
TEST(X11Connections, OpenedAheadForTheDefaultDisplayEachTakenOnce)
{
    testsupport::XvfbSession x(false);
    ASSERT_TRUE(x.ok()) << x.error().toStdString();
    const QByteArray d = x.display().toLatin1();
    const QByteArray before = qgetenv("DISPLAY");
    qputenv("DISPLAY", d);
    platform::prepareX11();
    platform::prepareX11(); // once per process: a second call opens nothing more
    std::vector<Display*> taken;
    for (int i = 0; i < 4; ++i) {
        Display* c = platform::openX11Connection(nullptr);
        ASSERT_NE(c, nullptr) << "connection " << i;
        EXPECT_EQ(QByteArray(DisplayString(c)), d);
        taken.push_back(c);
    }
    std::sort(taken.begin(), taken.end());
    EXPECT_EQ(std::unique(taken.begin(), taken.end()), taken.end()) << "a connection was handed out twice";
    for (Display* c : taken)
        XCloseDisplay(c);
    qputenv("DISPLAY", before);
}

// Without a window manager nobody answers a request to activate a window:
// the window is given the keyboard directly, and it counts as the window in
// front (the top-level window, not the child of it that has the focus).
TEST(X11Backends, WithoutAWindowManagerActivationGivesTheKeyboard)
{
    testsupport::XvfbSession x(false);
    ASSERT_TRUE(x.ok()) << x.error().toStdString();
    const QByteArray d = x.display().toLatin1();
    platform::X11WindowSystem ws(d.constData());
    Display* dpy = XOpenDisplay(d.constData());
    ASSERT_NE(dpy, nullptr);
    const Window w = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 50, 50, 0, 0, 0);
    const Window child = XCreateSimpleWindow(dpy, w, 0, 0, 10, 10, 0, 0, 0);
    XMapWindow(dpy, child);
    XMapWindow(dpy, w);
    XSync(dpy, False);
    ASSERT_TRUE(testsupport::waitFor([&] { return ws.windowVisible(w); }));
    XSetInputFocus(dpy, None, RevertToNone, CurrentTime);
    XSync(dpy, False);
    EXPECT_EQ(ws.focusedWindow(), 0u);
    EXPECT_TRUE(ws.activateWindow(w));
    EXPECT_TRUE(testsupport::waitFor([&] { return ws.focusedWindow() == w; }));
    XSetInputFocus(dpy, child, RevertToParent, CurrentTime);
    XSync(dpy, False);
    EXPECT_EQ(ws.foregroundWindow(), w);
    XCloseDisplay(dpy);
}

// A window that is not shown says why: minimised, or on another workspace.
TEST(X11Backends, AWindowAwaySaysWhere)
{
    testsupport::XvfbSession x;
    ASSERT_TRUE(x.ok()) << x.error().toStdString();
    const QByteArray d = x.display().toLatin1();
    platform::X11WindowSystem ws(d.constData());
    Display* dpy = XOpenDisplay(d.constData());
    ASSERT_NE(dpy, nullptr);
    const Window w = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 50, 50, 0, 0, 0);
    XMapWindow(dpy, w);
    XSync(dpy, False);
    ASSERT_TRUE(testsupport::waitFor([&] { return ws.windowVisible(w) && ws.windowList().contains(w); }));
    EXPECT_EQ(ws.windowAway(w), platform::WindowAway::No);
    const QString id = QString::number(w);
    x.run({"xdotool", "set_desktop_for_window", id, "1"});
    EXPECT_TRUE(testsupport::waitFor([&] { return ws.windowAway(w) == platform::WindowAway::OtherDesktop; }));
    x.run({"xdotool", "set_desktop_for_window", id, "0"});
    ASSERT_TRUE(testsupport::waitFor([&] { return ws.windowVisible(w); }));
    XIconifyWindow(dpy, w, DefaultScreen(dpy));
    XSync(dpy, False);
    EXPECT_TRUE(testsupport::waitFor([&] { return ws.windowAway(w) == platform::WindowAway::Minimized; }));
    EXPECT_FALSE(ws.windowVisible(w));
    XCloseDisplay(dpy);
}
