#include "platform/x11/X11WindowSystem.h"
#include "platform/x11/X11Connections.h"
#include "platform/x11/X11OwnClient.h"
#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <optional>
#include <X11/Xutil.h>
#include <X11/extensions/XRes.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <iterator>

namespace platform {

namespace {
int ignoreXError(Display*, XErrorEvent*) { return 0; }

// Counts the requests of other programs for the data of the clipboard this
// process owns (the X selection requests its application connection
// receives), and keeps the requestor window of the last of them, so that an
// insertion knows when the target itself has taken a paste (a clipboard
// manager asks too, at once). The filter sees an event before the toolkit
// answers it; it runs on the main thread, as the engine's questions do.
class ClipboardRequestFilter : public QAbstractNativeEventFilter {
public:
    static constexpr int kKept = 1024;
    ClipboardRequestFilter(unsigned long clipboard, unsigned long targets)
        : clipboard_(clipboard), targets_(targets)
    {
    }
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (type != "xcb_generic_event_t")
            return false;
        const auto* ev = static_cast<const xcb_generic_event_t*>(message);
        if ((ev->response_type & 0x7f) != XCB_SELECTION_REQUEST)
            return false;
        const auto* req = static_cast<const xcb_selection_request_event_t*>(message);
        // Asking which formats there are is no fetch of the data yet.
        if (req->selection == clipboard_ && req->target != targets_) {
            const int n = count.load(std::memory_order_relaxed);
            requestors[size_t(n % kKept)] = req->requestor;
            formats[size_t(n % kKept)] = req->target;
            count.store(n + 1, std::memory_order_relaxed);
        }
        return false;
    }
    std::atomic<int> count{0};
    // The requestor windows of the last kKept requests, by count modulo kKept.
    std::array<unsigned long, kKept> requestors{};
    // The format (an atom) each of them asked for.
    std::array<unsigned long, kKept> formats{};

private:
    unsigned long clipboard_, targets_;
};

ClipboardRequestFilter*& requestFilter()
{
    static ClipboardRequestFilter* f = nullptr;
    return f;
}

// The window types nobody types into.
constexpr const char* kNonTargetTypes[] = {
    "_NET_WM_WINDOW_TYPE_DESKTOP",       "_NET_WM_WINDOW_TYPE_DOCK",          "_NET_WM_WINDOW_TYPE_TOOLBAR",
    "_NET_WM_WINDOW_TYPE_MENU",          "_NET_WM_WINDOW_TYPE_SPLASH",        "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU",
    "_NET_WM_WINDOW_TYPE_POPUP_MENU",    "_NET_WM_WINDOW_TYPE_TOOLTIP",       "_NET_WM_WINDOW_TYPE_NOTIFICATION",
    "_NET_WM_WINDOW_TYPE_COMBO",         "_NET_WM_WINDOW_TYPE_DND",
};
} // namespace

X11WindowSystem::X11WindowSystem(const char* display)
{
    XSetErrorHandler(ignoreXError);
    dpy_ = openX11Connection(display);
    if (!dpy_)
        return;
    // All atoms in one round trip to the server (the start waits for it).
    constexpr int kTypes = int(std::size(kNonTargetTypes));
    char* names[kTypes + 2];
    for (int i = 0; i < kTypes; ++i)
        names[i] = const_cast<char*>(kNonTargetTypes[i]);
    names[kTypes] = const_cast<char*>("CLIPBOARD");
    names[kTypes + 1] = const_cast<char*>("TARGETS");
    Atom atoms[kTypes + 2] = {};
    XInternAtoms(dpy_, names, kTypes + 2, False, atoms);
    nonTargetTypes_.assign(atoms, atoms + kTypes);
    clipboardAtom_ = atoms[kTypes];
    // Atoms are the server's: those of this connection hold for the
    // application's own. One filter for the process.
    if (QCoreApplication::instance() && !requestFilter()) {
        requestFilter() = new ClipboardRequestFilter(atoms[kTypes], atoms[kTypes + 1]);
        QCoreApplication::instance()->installNativeEventFilter(requestFilter());
    }
}

int X11WindowSystem::clipboardRequests()
{
    const ClipboardRequestFilter* f = requestFilter();
    return f ? f->count.load(std::memory_order_relaxed) : -1;
}

int X11WindowSystem::clipboardFetchesSince(int mark, WindowId w)
{
    const ClipboardRequestFilter* f = requestFilter();
    if (!f || !dpy_ || mark < 0 || !w)
        return -1;
    // The requestor's client and the window's, by the server's X-Resource
    // answer: the same process (a program may ask on a connection of its
    // own), never a clipboard manager. A window's own _NET_WM_PID is not
    // asked: a program in a sandbox names its process there as it sees it.
    // Looked up once for each paste: a window's or a client's number may
    // serve another program later.
    if (w != pidOfTarget_.first || mark != cacheMark_) {
        pidOfTarget_ = {w, clientPid(w)};
        requestorPids_.clear();
        cacheMark_ = mark;
    }
    // Where the server cannot name the target's process (a client connected
    // over the network, a server without X-Resource), a request from a
    // client it cannot name either is the target's: one it names is a
    // program on this machine, such as a clipboard manager.
    const qint64 target = pidOfTarget_.second;
    const int n = f->count.load(std::memory_order_relaxed);
    int fetches = 0;
    for (int i = std::max(mark, n - ClipboardRequestFilter::kKept); i < n; ++i) {
        const unsigned long requestor = f->requestors[size_t(i % ClipboardRequestFilter::kKept)];
        // A format the paste does not have hands the target nothing.
        if (!offered(f->formats[size_t(i % ClipboardRequestFilter::kKept)]))
            continue;
        auto known = requestorPids_.constFind(requestor);
        if (known == requestorPids_.constEnd())
            known = requestorPids_.insert(requestor, clientPid(requestor));
        if (*known == target)
            ++fetches;
    }
    return fetches;
}

void X11WindowSystem::setClipboardOffer(const QStringList& formats)
{
    offer_ = formats;
    offeredTargets_.clear();
}

bool X11WindowSystem::offered(unsigned long target)
{
    if (offer_.isEmpty())
        return true;
    auto known = offeredTargets_.constFind(target);
    if (known != offeredTargets_.constEnd())
        return *known;
    QByteArray name;
    if (char* n = dpy_ ? XGetAtomName(dpy_, target) : nullptr) {
        name = n;
        XFree(n);
    }
    // The names Qt hands text and pictures out under, besides their MIME types.
    static const QByteArrayList kTextNames = {"UTF8_STRING", "STRING", "TEXT", "COMPOUND_TEXT"};
    const QString type = QString::fromLatin1(name).section(QLatin1Char(';'), 0, 0).trimmed();
    bool has = offer_.contains(type, Qt::CaseInsensitive);
    if (!has && kTextNames.contains(name))
        has = offer_.contains(QStringLiteral("text/plain"));
    if (!has && type.startsWith(QLatin1String("image/")))
        has = offer_.contains(QStringLiteral("application/x-qt-image"));
    offeredTargets_.insert(target, has);
    return has;
}

int X11WindowSystem::ownsClipboard()
{
    if (!dpy_)
        return -1;
    const Window owner = XGetSelectionOwner(dpy_, clipboardAtom_);
    if (owner == None)
        return 0;
    // The owner window's client: the program's own connection, whatever
    // process id the server knows the program by.
    const X11Client own = applicationClient();
    if (!own.mask)
        return -1;
    return own.made(owner) ? 1 : 0;
}

bool X11WindowSystem::isOwnWindow(WindowId w)
{
    return applicationClient().made(static_cast<unsigned long>(w));
}

bool X11WindowSystem::isTypingTarget(WindowId w)
{
    if (!dpy_ || !w || Window(w) == DefaultRootWindow(dpy_))
        return false;
    // The first type the window names is the one that counts.
    const QByteArray v = property(w, "_NET_WM_WINDOW_TYPE", XA_ATOM);
    if (v.size() < int(sizeof(long)))
        return true;
    const unsigned long first = *reinterpret_cast<const unsigned long*>(v.constData());
    return std::find(nonTargetTypes_.begin(), nonTargetTypes_.end(), first) == nonTargetTypes_.end();
}

X11WindowSystem::~X11WindowSystem()
{
    if (dpy_)
        XCloseDisplay(dpy_);
}

QByteArray X11WindowSystem::property(WindowId w, const char* name, unsigned long type, int* formatOut)
{
    if (!dpy_ || !w)
        return {};
    Atom prop = XInternAtom(dpy_, name, False);
    Atom actualType;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy_, Window(w), prop, 0, 1 << 16, False, type, &actualType, &format, &n,
                           &after, &data) != Success || !data)
        return {};
    const int unit = format == 32 ? int(sizeof(long)) : format / 8;
    QByteArray out(reinterpret_cast<const char*>(data), int(n) * unit);
    XFree(data);
    if (formatOut)
        *formatOut = format;
    return out;
}

WindowId X11WindowSystem::foregroundWindow()
{
    if (!dpy_)
        return 0;
    QByteArray v = property(DefaultRootWindow(dpy_), "_NET_ACTIVE_WINDOW", XA_WINDOW);
    if (v.size() >= int(sizeof(long)))
        return WindowId(*reinterpret_cast<const unsigned long*>(v.constData()));
    // Without a window manager that names it: the top-level window that has
    // the keyboard, not the child of it that does.
    return focusedWindow();
}

WindowId X11WindowSystem::focusedWindow()
{
    if (!dpy_)
        return 0;
    Window focus = None;
    int revert = 0;
    XGetInputFocus(dpy_, &focus, &revert);
    const Window root = DefaultRootWindow(dpy_);
    if (focus == None || focus == PointerRoot || focus == root)
        return 0;
    const Atom wmState = XInternAtom(dpy_, "WM_STATE", False);
    const auto isClient = [&](Window w) { return !property(w, "WM_STATE", wmState).isEmpty(); };
    // Up from the focused window (a client's own or one of its children) to
    // the client window the window manager manages.
    Window topLevel = None;
    for (Window w = focus; w != None && w != root;) {
        if (isClient(w))
            return WindowId(w);
        Window rootOut = None, parent = None, *children = nullptr;
        unsigned int n = 0;
        if (!XQueryTree(dpy_, w, &rootOut, &parent, &children, &n))
            return 0;
        if (children)
            XFree(children);
        if (parent == root)
            topLevel = w;
        w = parent;
    }
    if (topLevel == None)
        return 0;
    // A frame the window manager gave the focus to holds the client below it.
    Window rootOut = None, parent = None, *children = nullptr;
    unsigned int n = 0;
    WindowId client = 0;
    if (XQueryTree(dpy_, topLevel, &rootOut, &parent, &children, &n) && children) {
        for (unsigned int i = 0; i < n && !client; ++i)
            if (isClient(children[i]))
                client = WindowId(children[i]);
        XFree(children);
    }
    if (client)
        return client;
    // Without a window manager a shown top-level window is the client
    // itself; an unmapped or override-redirect one (a window manager's
    // own) is none.
    XWindowAttributes a{};
    if (!XGetWindowAttributes(dpy_, topLevel, &a) || a.override_redirect || a.map_state != IsViewable)
        return 0;
    return WindowId(topLevel);
}

QString X11WindowSystem::windowTitle(WindowId w)
{
    if (!dpy_)
        return {};
    QByteArray v = property(w, "_NET_WM_NAME", XInternAtom(dpy_, "UTF8_STRING", False));
    if (!v.isEmpty())
        return QString::fromUtf8(v);
    XTextProperty tp;
    if (XGetWMName(dpy_, Window(w), &tp) && tp.value) {
        QString s = QString::fromLatin1(reinterpret_cast<const char*>(tp.value), int(tp.nitems));
        XFree(tp.value);
        return s;
    }
    return {};
}

qint64 X11WindowSystem::windowPid(WindowId w)
{
    QByteArray v = property(w, "_NET_WM_PID", XA_CARDINAL);
    if (v.size() >= int(sizeof(long)))
        return qint64(*reinterpret_cast<const unsigned long*>(v.constData()));
    // Many programs name no process on their windows: the server knows
    // the local client that made the window.
    return clientPid(w);
}

qint64 X11WindowSystem::clientPid(WindowId w)
{
    if (!dpy_ || !w)
        return 0;
    if (resPids_ < 0) {
        int event = 0, error = 0, major = 0, minor = 0;
        resPids_ = XResQueryExtension(dpy_, &event, &error) && XResQueryVersion(dpy_, &major, &minor)
                           && (major > 1 || (major == 1 && minor >= 2))
                       ? 1
                       : 0;
    }
    if (!resPids_)
        return 0;
    XResClientIdSpec spec{XID(w), XRES_CLIENT_ID_PID_MASK};
    long count = 0;
    XResClientIdValue* ids = nullptr;
    if (XResQueryClientIds(dpy_, 1, &spec, &count, &ids) != Success)
        return 0;
    qint64 pid = 0;
    for (long i = 0; i < count && pid <= 0; ++i)
        pid = XResGetClientPid(&ids[i]);
    XResClientIdsDestroy(count, ids);
    return pid > 0 ? pid : 0;
}

QString X11WindowSystem::windowProgramPath(WindowId w)
{
    const qint64 pid = windowPid(w);
    if (pid <= 0)
        return {};
    return QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
}

bool X11WindowSystem::activateWindow(WindowId w)
{
    if (!dpy_ || !isWindow(w))
        return false;
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = Window(w);
    ev.xclient.message_type = XInternAtom(dpy_, "_NET_ACTIVE_WINDOW", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = 2;  // from a pager: the window manager obeys
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy_, DefaultRootWindow(dpy_), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
    XRaiseWindow(dpy_, Window(w));
    // Without a window manager nobody answers the request: the window is
    // given the keyboard here (an error, for a window not shown, is ignored).
    if (!windowManagerRuns())
        XSetInputFocus(dpy_, Window(w), RevertToParent, CurrentTime);
    XSync(dpy_, False);
    return true;
}

bool X11WindowSystem::windowManagerRuns()
{
    const auto windowIn = [](const QByteArray& v) {
        return v.size() >= int(sizeof(long)) ? *reinterpret_cast<const unsigned long*>(v.constData()) : 0UL;
    };
    const unsigned long check = windowIn(property(DefaultRootWindow(dpy_), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW));
    return check != 0 && windowIn(property(check, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW)) == check;
}

bool X11WindowSystem::setWindowState(WindowId w, WindowShowState state)
{
    if (!dpy_ || !isWindow(w))
        return false;
    const Window win = Window(w);
    if (state == WindowShowState::Minimize) {
        XIconifyWindow(dpy_, win, DefaultScreen(dpy_));
        XSync(dpy_, False);
        return true;
    }
    // _NET_WM_STATE: 1 adds, 0 removes both maximised states.
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = win;
    ev.xclient.message_type = XInternAtom(dpy_, "_NET_WM_STATE", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = state == WindowShowState::Maximize ? 1 : 0;
    ev.xclient.data.l[1] = long(XInternAtom(dpy_, "_NET_WM_STATE_MAXIMIZED_VERT", False));
    ev.xclient.data.l[2] = long(XInternAtom(dpy_, "_NET_WM_STATE_MAXIMIZED_HORZ", False));
    ev.xclient.data.l[3] = 2;
    if (state != WindowShowState::Show)
        XSendEvent(dpy_, DefaultRootWindow(dpy_), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
    if (state != WindowShowState::Maximize)
        XMapRaised(dpy_, win); // out of the minimised state
    XSync(dpy_, False);
    return true;
}

bool X11WindowSystem::isWindow(WindowId w)
{
    if (!dpy_ || !w)
        return false;
    XWindowAttributes attrs;
    return XGetWindowAttributes(dpy_, Window(w), &attrs) != 0;
}

QList<WindowId> X11WindowSystem::windowList()
{
    QList<WindowId> out;
    if (!dpy_)
        return out;
    QByteArray v = property(DefaultRootWindow(dpy_), "_NET_CLIENT_LIST_STACKING", XA_WINDOW);
    const auto* ids = reinterpret_cast<const unsigned long*>(v.constData());
    for (int i = 0; i < v.size() / int(sizeof(long)); ++i)
        out.append(WindowId(ids[i]));
    return out;
}

} // namespace platform

namespace platform {

bool X11WindowSystem::windowVisible(WindowId w)
{
    if (!dpy_ || !w)
        return false;
    XWindowAttributes attrs{};
    if (!XGetWindowAttributes(dpy_, Window(w), &attrs) || attrs.map_state != IsViewable)
        return false;
    // A minimised window stays mapped under some window managers.
    const Atom hidden = XInternAtom(dpy_, "_NET_WM_STATE_HIDDEN", False);
    const QByteArray v = property(w, "_NET_WM_STATE", XA_ATOM);
    const auto* atoms = reinterpret_cast<const unsigned long*>(v.constData());
    for (int i = 0; i < v.size() / int(sizeof(long)); ++i)
        if (atoms[i] == hidden)
            return false;
    return true;
}

WindowAway X11WindowSystem::windowAway(WindowId w)
{
    if (!dpy_ || !w)
        return WindowAway::No;
    const auto cardinal = [this](WindowId of, const char* name, unsigned long type) -> std::optional<unsigned long> {
        const QByteArray v = property(of, name, type);
        if (v.size() < int(sizeof(long)))
            return std::nullopt;
        return *reinterpret_cast<const unsigned long*>(v.constData());
    };
    // On all workspaces: 0xFFFFFFFF.
    const auto desktop = cardinal(w, "_NET_WM_DESKTOP", XA_CARDINAL);
    const auto current = cardinal(DefaultRootWindow(dpy_), "_NET_CURRENT_DESKTOP", XA_CARDINAL);
    if (desktop && current && *desktop != 0xFFFFFFFFUL && *desktop != *current)
        return WindowAway::OtherDesktop;
    const auto state = cardinal(w, "WM_STATE", XInternAtom(dpy_, "WM_STATE", False));
    constexpr unsigned long kIconicState = 3;
    if (state && *state == kIconicState)
        return WindowAway::Minimized;
    const Atom hidden = XInternAtom(dpy_, "_NET_WM_STATE_HIDDEN", False);
    const QByteArray v = property(w, "_NET_WM_STATE", XA_ATOM);
    const auto* atoms = reinterpret_cast<const unsigned long*>(v.constData());
    for (int i = 0; i < v.size() / int(sizeof(long)); ++i)
        if (atoms[i] == hidden)
            return WindowAway::Minimized;
    return WindowAway::No;
}

} // namespace platform
