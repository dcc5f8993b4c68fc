#include "platform/x11/X11WindowSystem.h"
#include "platform/x11/X11Connections.h"
#include "platform/x11/X11OwnClient.h"
#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QMimeData>
#include <QPointer>
#include <QtGui/qguiapplication_platform.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <optional>
#include <X11/Xutil.h>
#include <X11/extensions/XRes.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <iterator>

namespace platform {

namespace {
int ignoreXError(Display*, XErrorEvent*) { return 0; }

// Sees every request of other programs for the data of the clipboard this
// process owns (the X selection requests its application connection
// receives) before the toolkit answers it, and keeps what each was, so that
// an insertion knows when the target has taken a paste. While the clipboard
// holds the program's paste, a request for a format the paste lacks is
// refused here at once (the toolkit would answer it with a property it
// never wrote, which a requestor waits on), and so is one that names an
// event time before the clipboard took what it holds: it was meant for
// what was there before, never for what is there now. It runs on the main
// thread, as the engine's questions do.
class ClipboardRequestFilter : public QAbstractNativeEventFilter {
public:
    static constexpr int kKept = 1024;
    ClipboardRequestFilter(xcb_connection_t* connection, const unsigned long atoms[4])
        : connection_(connection), clipboard_(atoms[0]), targets_(atoms[1]), timestamp_(atoms[2]), multiple_(atoms[3])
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
        // Asking which formats there are, or since when, fetches no data.
        if (req->selection != clipboard_ || req->target == targets_ || req->target == timestamp_)
            return false;
        ClipboardRequest r;
        r.time = req->time;
        r.stale = changed_ != 0 && req->time != 0 && timeBefore(req->time, changed_);
        r.lacking = !r.stale && paste_ && req->target != multiple_ && !offered(req->target);
        kept[size_t(count % kKept)] = r;
        ++count;
        if ((!r.stale && !r.lacking) || !connection_)
            return false;
        refuse(*req);
        return true;
    }
    // The program is about to put paste (nullptr: something else) on the
    // clipboard at the window system's time `time` (0: unknown).
    void changing(const QMimeData* paste, quint32 time)
    {
        paste_ = paste;
        offer_ = paste ? paste->formats() : QStringList();
        offeredTargets_.clear();
        if (time != 0)
            changed_ = time;
    }
    int count = 0;
    // The last kKept requests, by count modulo kKept.
    std::array<ClipboardRequest, kKept> kept{};

private:
    // The answer that the requestor gets nothing.
    void refuse(const xcb_selection_request_event_t& req)
    {
        union {
            xcb_selection_notify_event_t event;
            char bytes[32];
        } notify{};
        notify.event.response_type = XCB_SELECTION_NOTIFY;
        notify.event.time = req.time;
        notify.event.requestor = req.requestor;
        notify.event.selection = req.selection;
        notify.event.target = req.target;
        notify.event.property = XCB_NONE;
        xcb_send_event(connection_, 0, req.requestor, XCB_EVENT_MASK_NO_EVENT, notify.bytes);
        xcb_flush(connection_);
    }
    // Whether the paste has the format `target` (an atom), under the names
    // the toolkit hands text and pictures out by besides their MIME types.
    bool offered(unsigned long target)
    {
        auto known = offeredTargets_.constFind(target);
        if (known != offeredTargets_.constEnd())
            return *known;
        QByteArray name;
        if (xcb_get_atom_name_reply_t* reply =
                xcb_get_atom_name_reply(connection_, xcb_get_atom_name(connection_, xcb_atom_t(target)), nullptr)) {
            name = QByteArray(xcb_get_atom_name_name(reply), xcb_get_atom_name_name_length(reply));
            free(reply);
        }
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
    xcb_connection_t* connection_;
    unsigned long clipboard_, targets_, timestamp_, multiple_;
    QPointer<const QMimeData> paste_; // the program's paste while the toolkit holds it
    QStringList offer_;
    QHash<unsigned long, bool> offeredTargets_;
    quint32 changed_ = 0;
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
    constexpr const char* kClipboardNames[] = {"CLIPBOARD", "TARGETS", "TIMESTAMP", "MULTIPLE"};
    constexpr int kClipboard = int(std::size(kClipboardNames));
    char* names[kTypes + kClipboard];
    for (int i = 0; i < kTypes; ++i)
        names[i] = const_cast<char*>(kNonTargetTypes[i]);
    for (int i = 0; i < kClipboard; ++i)
        names[kTypes + i] = const_cast<char*>(kClipboardNames[i]);
    Atom atoms[kTypes + kClipboard] = {};
    XInternAtoms(dpy_, names, kTypes + kClipboard, False, atoms);
    nonTargetTypes_.assign(atoms, atoms + kTypes);
    clipboardAtom_ = atoms[kTypes];
    // Atoms are the server's: those of this connection hold for the
    // application's own. One filter for the process, answering on the
    // application's connection.
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (app && !requestFilter()) {
        auto* x11 = app->nativeInterface<QNativeInterface::QX11Application>();
        requestFilter() = new ClipboardRequestFilter(x11 ? x11->connection() : nullptr, atoms + kTypes);
        app->installNativeEventFilter(requestFilter());
    }
}

int X11WindowSystem::clipboardRequests()
{
    const ClipboardRequestFilter* f = requestFilter();
    return f ? f->count : -1;
}

std::optional<ClipboardReads> X11WindowSystem::clipboardReadsSince(int mark)
{
    const ClipboardRequestFilter* f = requestFilter();
    if (!f || mark < 0)
        return std::nullopt;
    std::vector<ClipboardRequest> since;
    for (int i = std::max(mark, f->count - ClipboardRequestFilter::kKept); i < f->count; ++i)
        since.push_back(f->kept[size_t(i % ClipboardRequestFilter::kKept)]);
    return readsAnsweringKey(since);
}

void X11WindowSystem::clipboardChanging(const QMimeData* paste)
{
    if (ClipboardRequestFilter* f = requestFilter())
        f->changing(paste, serverTime());
}

quint32 X11WindowSystem::serverTime()
{
    if (!dpy_)
        return 0;
    // A property appended to on a window of this connection: the server
    // stamps its notice with its time now.
    if (!timeWindow_) {
        XSetWindowAttributes attrs{};
        attrs.event_mask = PropertyChangeMask;
        timeWindow_ = XCreateWindow(dpy_, DefaultRootWindow(dpy_), -1, -1, 1, 1, 0, 0, InputOnly, CopyFromParent,
                                    CWEventMask, &attrs);
        timeAtom_ = XInternAtom(dpy_, "_KESTROVA_TIME", False);
    }
    XChangeProperty(dpy_, timeWindow_, timeAtom_, XA_INTEGER, 8, PropModeAppend, nullptr, 0);
    XEvent ev{};
    if (waitForXEvent(dpy_, timeWindow_, PropertyNotify, std::chrono::steady_clock::now() + std::chrono::seconds(1),
                      ev)
        != XWait::Event)
        return 0;
    return quint32(ev.xproperty.time);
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
