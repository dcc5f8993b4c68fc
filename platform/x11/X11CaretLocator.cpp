// The AT-SPI headers come first: they use names that Qt defines as macros.
#include <atspi/atspi.h>

#include "platform/DynamicLibrary.h"
#include "platform/LibrarySonames.h"
#include "platform/Platform.h"
#include "platform/x11/X11CaretLocator.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <QByteArray>
#include <vector>

namespace platform {

namespace {

// libatspi, opened when a caret is first looked for (platform/DynamicLibrary.h);
// the GLib and GObject functions come through it from the libraries it needs.
struct AtspiApi {
    // One pointer for each function used below, filled from the names listed in loadAtspi.
    decltype(&atspi_init) init;
    decltype(&atspi_set_timeout) set_timeout;
    decltype(&atspi_get_desktop) get_desktop;
    decltype(&atspi_accessible_get_state_set) get_state_set;
    decltype(&atspi_state_set_contains) state_set_contains;
    decltype(&atspi_accessible_get_text_iface) get_text_iface;
    decltype(&atspi_text_get_caret_offset) get_caret_offset;
    decltype(&atspi_text_get_character_extents) get_character_extents;
    decltype(&atspi_accessible_get_child_count) get_child_count;
    decltype(&atspi_accessible_get_child_at_index) get_child_at_index;
    decltype(&atspi_accessible_get_process_id) get_process_id;
    decltype(&g_object_ref) object_ref;
    decltype(&g_object_unref) object_unref;
    decltype(&g_error_free) error_free;
    decltype(&g_free) free;
};

const AtspiApi* loadAtspi(QString* error)
{
    // The table is static, so it is built at the first call and reused by every later one.
    static LibraryTable<AtspiApi> table(QStringLiteral("libatspi"), KESTROVA_SONAME_ATSPI, [](AtspiApi& a) {
        return Symbols{{"atspi_init", a.init},
                       {"atspi_set_timeout", a.set_timeout},
                       {"atspi_get_desktop", a.get_desktop},
                       {"atspi_accessible_get_state_set", a.get_state_set},
                       {"atspi_state_set_contains", a.state_set_contains},
                       {"atspi_accessible_get_text_iface", a.get_text_iface},
                       {"atspi_text_get_caret_offset", a.get_caret_offset},
                       {"atspi_text_get_character_extents", a.get_character_extents},
                       {"atspi_accessible_get_child_count", a.get_child_count},
                       {"atspi_accessible_get_child_at_index", a.get_child_at_index},
                       {"atspi_accessible_get_process_id", a.get_process_id},
                       {"g_object_ref", a.object_ref},
                       {"g_object_unref", a.object_unref},
                       {"g_error_free", a.error_free},
                       {"g_free", a.free}};
    });
    return table.get(error);
}

// The table once busReachable has loaded it; nothing below runs before.
const AtspiApi& lib()
{
    return *loadAtspi(nullptr);
}

// Frees a GObject reference when it goes out of scope.
template <typename T>
struct Ref {
    T* p = nullptr;
    explicit Ref(T* v = nullptr) : p(v) {}
    // Only a non-null pointer is released, so an empty Ref or one that was moved from releases
    // nothing.
    ~Ref()
    {
        if (p)
            lib().object_unref(p);
    }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    // Moving clears the source so that only the new owner unrefs, which lets Refs live in the
    // std::vector used as a stack.
    Ref(Ref&& o) noexcept : p(o.p) { o.p = nullptr; }
};

bool hasState(AtspiAccessible* a, AtspiStateType s)
{
    // The state set is its own reference and is released when set leaves scope; a null set counts
    // as lacking the state.
    Ref<AtspiStateSet> set(lib().get_state_set(a));
    return set.p && lib().state_set_contains(set.p, s);
}

// Freeing and resetting lets the same GError* be passed again, since each call needs it null.
void clear(GError*& e)
{
    if (e)
        lib().error_free(e);
    e = nullptr;
}

// The caret of a text object in screen pixels; the character before it
// when the caret stands after the last one (which has no extents).
std::optional<QRect> caretOf(AtspiAccessible* a)
{
    Ref<AtspiText> text(lib().get_text_iface(a));
    if (!text.p)
        return std::nullopt;
    GError* e = nullptr;
    const gint offset = lib().get_caret_offset(text.p, &e);
    if (e || offset < 0) {
        clear(e);
        return std::nullopt;
    }
    // Tries the caret's character first, then the one before it. For a caret at offset 5 after
    // five characters, offset 5 has no extents, so character 4 is used.
    for (gint at : {offset, offset - 1}) {
        if (at < 0)
            continue;
        AtspiRect* r = lib().get_character_extents(text.p, at, ATSPI_COORD_TYPE_SCREEN, &e);
        if (e || !r) {
            clear(e);
            continue;
        }
        // The result is a 1-pixel-wide rect at the left edge of the caret's own character, or at
        // the right edge (x + width) of the character before it.
        const QRect rect(at == offset ? r->x : r->x + r->width, r->y, 1, r->height);
        lib().free(r);
        // A zero height or a rect at the origin is treated as no position, and the next candidate
        // is tried.
        if (rect.height() > 0 && (rect.x() != 0 || rect.y() != 0))
            return rect;
    }
    return std::nullopt;
}

} // namespace

X11CaretLocator::X11CaretLocator(const char* display) : displayName_(display)
{
}

Display* X11CaretLocator::display()
{
    // Opens at most once: opened_ stays true after a failure, so a display that cannot be reached
    // is not tried again and dpy_ stays null.
    if (!opened_) {
        opened_ = true;
        dpy_ = XOpenDisplay(displayName_.isNull() ? nullptr : displayName_.constData());
    }
    return dpy_;
}

X11CaretLocator::~X11CaretLocator()
{
    // When nothing is remembered, this calls no library function.
    remember(nullptr, 0);
    if (dpy_)
        XCloseDisplay(dpy_);
}

void X11CaretLocator::remember(void* accessible, qint64 pid)
{
    // Takes the new reference before dropping the old one, so remembering the object already held
    // never frees it in between.
    if (accessible)
        lib().object_ref(accessible);
    if (lastFocused_)
        lib().object_unref(lastFocused_);
    lastFocused_ = accessible;
    lastPid_ = pid;
}

bool X11CaretLocator::busReachable()
{
    if (busState_ >= 0)
        return busState_ == 1;
    // Set to 0 before any check, so every early return below leaves a lasting answer of no bus.
    busState_ = 0;
    // Without a session bus or an announced accessibility bus, connecting
    // would start a bus of its own: no caret then.
    bool announced = qEnvironmentVariableIsSet("AT_SPI_BUS_ADDRESS")
                     || qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS");
    if (!announced && display()) {
        // With only_if_exists set to True, an atom that no client has made yields None and the
        // property read is skipped.
        const Atom prop = XInternAtom(dpy_, "AT_SPI_BUS", True);
        Atom type = 0;
        int format = 0;
        unsigned long n = 0, after = 0;
        unsigned char* data = nullptr;
        // Reads up to 1024 32-bit units of the root window's property; any non-empty value counts
        // as announced.
        if (prop != None
            && XGetWindowProperty(dpy_, DefaultRootWindow(dpy_), prop, 0, 1024, False, AnyPropertyType, &type,
                                  &format, &n, &after, &data)
                   == Success
            && data && n > 0)
            announced = true;
        if (data)
            XFree(data);
    }
    if (!announced)
        return false;
    QString unavailable;
    const AtspiApi* atspi = loadAtspi(&unavailable);
    if (!atspi) {
        // The caret is then placed by the window and the pointer alone.
        qWarning("The caret of other programs cannot be found: %s", qPrintable(unavailable));
        return false;
    }
    // 0 and 1 are both accepted; 1 means the library was already initialized.
    const int rc = atspi->init();
    if (rc != 0 && rc != 1)
        return false;
    // A program that does not answer must not hold up the menu.
    atspi->set_timeout(250, 1000);
    busState_ = 1;
    return true;
}

std::optional<QRect> X11CaretLocator::accessibleCaret(WindowId w)
{
    WindowSystem* ws = windowSystem();
    // The accessible tree is matched to the window only through its process id, so a window
    // without a pid gets no caret.
    const qint64 pid = ws ? ws->windowPid(w) : 0;
    if (pid <= 0 || !busReachable())
        return std::nullopt;
    // The remembered object is reused only while it still belongs to the same process and still
    // has focus; otherwise the whole tree is searched again.
    if (lastFocused_ && lastPid_ == pid) {
        auto* last = static_cast<AtspiAccessible*>(lastFocused_);
        if (hasState(last, ATSPI_STATE_FOCUSED))
            return caretOf(last);
    }
    // Forgetting before the search means a search that fails leaves nothing remembered.
    remember(nullptr, 0);
    Ref<AtspiAccessible> desktop(lib().get_desktop(0));
    if (!desktop.p)
        return std::nullopt;
    GError* e = nullptr;
    const gint apps = lib().get_child_count(desktop.p, &e);
    clear(e);
    // Each child of the desktop is an application. Only the first one whose process id matches is
    // searched, and its result is final.
    for (gint i = 0; i < apps; ++i) {
        Ref<AtspiAccessible> app(lib().get_child_at_index(desktop.p, i, &e));
        clear(e);
        if (!app.p)
            continue;
        const guint appPid = lib().get_process_id(app.p, &e);
        clear(e);
        if (qint64(appPid) != pid)
            continue;
        // Depth first through what is shown, to the focused object.
        std::vector<Ref<AtspiAccessible>> stack;
        // The app is referenced again because app's own Ref unrefs it at the end of the loop body;
        // each stack entry owns its own reference.
        stack.emplace_back(static_cast<AtspiAccessible*>(lib().object_ref(app.p)));
        int visited = 0;
        // visited counts objects taken off the stack, so with MaxVisited at 400 the search stops
        // after 400 checks even if the focused object lies deeper.
        while (!stack.empty() && visited++ < MaxVisited) {
            // Moving the entry out before pop_back keeps the pop from releasing the object still
            // in use.
            Ref<AtspiAccessible> a(std::move(stack.back()));
            stack.pop_back();
            if (hasState(a.p, ATSPI_STATE_FOCUSED)) {
                remember(a.p, pid);
                return caretOf(a.p);
            }
            const gint n = lib().get_child_count(a.p, &e);
            clear(e);
            // Children are pushed last to first so that the first child is popped first. Children
            // that are not showing are never pushed, so their subtrees are skipped.
            for (gint c = n - 1; c >= 0; --c) {
                Ref<AtspiAccessible> child(lib().get_child_at_index(a.p, c, &e));
                clear(e);
                if (child.p && hasState(child.p, ATSPI_STATE_SHOWING))
                    stack.push_back(std::move(child));
            }
        }
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<QPoint> X11CaretLocator::pointer()
{
    // Coordinates are taken relative to the default root window, which gives screen pixels.
    if (!display())
        return std::nullopt;
    Window root = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned int mask = 0;
    // XQueryPointer returns False when the pointer is on another screen than this root.
    if (!XQueryPointer(dpy_, DefaultRootWindow(dpy_), &root, &child, &rx, &ry, &wx, &wy, &mask))
        return std::nullopt;
    return QPoint(rx, ry);
}

std::optional<QRect> X11CaretLocator::windowRect(WindowId w)
{
    if (w == 0 || !display())
        return std::nullopt;
    XWindowAttributes attr;
    if (!XGetWindowAttributes(dpy_, Window(w), &attr))
        return std::nullopt;
    Window child = 0;
    int x = 0, y = 0;
    // Translating the window's origin to root coordinates gives its screen position. The size
    // comes from the attributes and does not include the border.
    XTranslateCoordinates(dpy_, Window(w), DefaultRootWindow(dpy_), 0, 0, &x, &y, &child);
    return QRect(x, y, attr.width, attr.height);
}

} // namespace platform
