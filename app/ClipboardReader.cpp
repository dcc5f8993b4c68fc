/*
 * Reads the X clipboard on a worker thread that has its own display connection, so a slow or
 * hostile owner can delay only the worker. Request, Stop and SetProgramOwns share flags with run()
 * under mutex_, and the condition variable wakes the worker. For each read, run() asks for TARGETS
 * and then for text, HTML and RTF through convert(), which waits on X events with deadlines and
 * byte bounds and handles incremental transfers. Results and give-ups are queued to the object's
 * own thread as the Read and GaveUp signals.
 */
#include "app/ClipboardReader.h"
#include "platform/x11/X11Connections.h"

#include <QByteArray>
#include <QList>
#include <QMetaObject>
#include <QStringDecoder>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <chrono>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Refused means the owner gave no data for this target, so the caller moves on to the next target.
// Late, TooLarge and Stopped end the whole read.
enum class Got { Ok, Refused, Late, TooLarge, Stopped };

// The worker's own connection and the atoms it asks with.
struct Connection {
    Display* dpy = nullptr;
    Window win = 0;
    Atom clipboard = 0, targets = 0, utf8 = 0, textUtf8 = 0, html = 0, rtf = 0, rtfApp = 0, richText = 0, incr = 0,
         prop = 0;

    bool open()
    {
        dpy = XOpenDisplay(nullptr);
        if (!dpy)
            return false;
        const Window root = DefaultRootWindow(dpy);
        // The 1x1 window is never mapped; it exists only to receive the selection and property
        // events.
        win = XCreateSimpleWindow(dpy, root, -10, -10, 1, 1, 0, 0, 0);
        // PropertyNotify carries the pieces of an incremental transfer.
        XSelectInput(dpy, win, PropertyChangeMask);
        auto atom = [this](const char* name) { return XInternAtom(dpy, name, False); };
        clipboard = atom("CLIPBOARD");
        targets = atom("TARGETS");
        utf8 = atom("UTF8_STRING");
        textUtf8 = atom("text/plain;charset=utf-8");
        html = atom("text/html");
        rtf = atom("text/rtf");
        rtfApp = atom("application/rtf");
        richText = atom("text/richtext");
        incr = atom("INCR");
        // The property on this window into which every owner writes its answer.
        prop = atom("KESTROVA_CLIPBOARD_READ");
        XFlush(dpy);
        return true;
    }
    ~Connection()
    {
        if (!dpy)
            return;
        if (win)
            XDestroyWindow(dpy, win);
        XCloseDisplay(dpy);
    }
    // Drops what is queued for the window from an earlier, abandoned request.
    void drain()
    {
        // XSync first pulls every event the server still holds for this window into the queue, so
        // the loops below discard all of them.
        XSync(dpy, False);
        XEvent ev;
        while (XCheckWindowEvent(dpy, win, PropertyChangeMask, &ev)) {
        }
        while (XCheckTypedWindowEvent(dpy, win, SelectionNotify, &ev)) {
        }
    }
};

// Waits for an event of the type on the worker's window until the deadline.
Got waitForEvent(Connection& c, int wakeFd, Clock::time_point deadline, int type, XEvent& ev)
{
    switch (platform::waitForXEvent(c.dpy, c.win, type, deadline, ev, wakeFd)) {
    case platform::XWait::Event:
        return Got::Ok;
    case platform::XWait::Woken:
        return Got::Stopped;
    case platform::XWait::Late:
    // A lost connection is reported the same way as a timeout, so the owner is given up rather
    // than the worker stopping.
    case platform::XWait::Lost:
        break;
    }
    return Got::Late;
}

// Takes the property off the window (deleting it); its bytes, its type.
// An item of format 32 is a long in memory.
Got takeProperty(Connection& c, std::int64_t maxBytes, QByteArray& out, Atom& type)
{
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    // One long more than the bound is asked for. Example: with maxBytes 4 MiB, 1048577 longs are
    // requested, so a larger property shows up as data left over or as too many items.
    const long longs = long(maxBytes / 4 + 1);
    if (XGetWindowProperty(c.dpy, c.win, c.prop, 0, longs, True, AnyPropertyType, &type, &format, &items, &after,
                           &data) != Success) {
        type = None;
        return Got::Refused;
    }
    // With format 32 Xlib returns each item as a long, which can be 8 bytes in memory; the size
    // check counts 4 bytes per item, the copy uses the in-memory unit.
    const std::size_t unit = format == 32 ? sizeof(long) : format == 16 ? 2 : 1;
    Got r = Got::Ok;
    if (after > 0 || std::int64_t(items) * (format == 32 ? 4 : format / 8) > maxBytes)
        r = Got::TooLarge;
    else if (data && items > 0)
        out.append(reinterpret_cast<const char*>(data), qsizetype(items * unit));
    if (data)
        XFree(data);
    if (r != Got::Ok)
        XDeleteProperty(c.dpy, c.win, c.prop);
    return r;
}

// Asks the owner to convert the clipboard to target; its answer within the
// deadlines, at most maxBytes (an incremental transfer piece by piece).
Got convert(Connection& c, int wakeFd, Atom target, int answerMs, Clock::time_point overall, std::int64_t maxBytes,
            QByteArray& out)
{
    out.clear();
    c.drain();
    // Deleting first ensures that a stale value cannot be taken as the answer.
    XDeleteProperty(c.dpy, c.win, c.prop);
    XConvertSelection(c.dpy, c.clipboard, target, c.prop, c.win, CurrentTime);
    // Each wait gets answerMs but never runs past the overall deadline. Example: answerMs 1000
    // with 200 ms left overall gives a 200 ms wait.
    auto deadline = [&] { return std::min(Clock::now() + std::chrono::milliseconds(answerMs), overall); };
    XEvent ev;
    const auto first = deadline();
    for (;;) {
        const Got g = waitForEvent(c, wakeFd, first, SelectionNotify, ev);
        if (g != Got::Ok)
            return g;
        // A SelectionNotify for another selection or target, left from an earlier request, is
        // skipped.
        if (ev.xselection.selection == c.clipboard && ev.xselection.target == target)
            break;
    }
    if (ev.xselection.property == None)
        return Got::Refused;
    Atom type = None;
    const Got g = takeProperty(c, maxBytes, out, type);
    // The INCR property's value only announces the size. Its deletion in takeProperty signals the
    // owner to send the first piece.
    if (g != Got::Ok || type != c.incr)
        return g;
    // Incremental: the deletion above asked for the first piece; each piece
    // is a new value of the property, an empty one ends the transfer.
    out.clear();
    for (;;) {
        const auto until = deadline();
        for (;;) {
            const Got w = waitForEvent(c, wakeFd, until, PropertyNotify, ev);
            if (w != Got::Ok)
                return w;
            if (ev.xproperty.atom == c.prop && ev.xproperty.state == PropertyNewValue)
                break;
        }
        QByteArray piece;
        Atom pieceType = None;
        // The remaining bound shrinks with each piece, so the sum of all pieces stays within
        // maxBytes.
        const Got p = takeProperty(c, maxBytes - out.size(), piece, pieceType);
        if (p != Got::Ok)
            return p;
        // A notice from before (the owner setting the property that started
        // the transfer): no piece there yet.
        if (pieceType == None)
            continue;
        if (piece.isEmpty())
            return Got::Ok;
        out += piece;
    }
}

QString decodeText(const QByteArray& bytes)
{
    // A byte-order mark of either order selects UTF-16, and the decoder consumes the mark.
    if (bytes.size() >= 2 && ((uchar(bytes[0]) == 0xFF && uchar(bytes[1]) == 0xFE) ||
                              (uchar(bytes[0]) == 0xFE && uchar(bytes[1]) == 0xFF))) {
        QStringDecoder dec(QStringDecoder::Utf16, QStringDecoder::Flag::ConvertInitialBom);
        return dec.decode(bytes);
    }
    QString s = QString::fromUtf8(bytes);
    // Owners that append NUL terminators would otherwise leave them in the text.
    while (s.endsWith(QChar(0)))
        s.chop(1);
    return s;
}

} // namespace

ClipboardReader::ClipboardReader(QObject* parent, Limits limits) : QObject(parent), limits_(limits) {}

ClipboardReader::~ClipboardReader() { Stop(); }

bool ClipboardReader::Start()
{
    // Calling Start again while running does nothing and reports success.
    if (worker_.joinable())
        return true;
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return false;
    // Non-blocking, so the write in Stop never blocks; it wakes a worker waiting inside
    // waitForXEvent.
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0)
        return false;
    {
        std::lock_guard lock(mutex_);
        stop_ = false;
    }
    worker_ = std::thread([this] { run(); });
    return true;
}

void ClipboardReader::Stop()
{
    if (!worker_.joinable())
        return;
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
        // A request still queued is dropped, so the worker leaves at once instead of reading
        // first.
        pending_ = false;
    }
    const std::uint64_t one = 1;
    // Two wakes are needed: the eventfd for a worker blocked on the X server, the condition
    // variable for one idle between reads.
    [[maybe_unused]] const auto n = ::write(wakeFd_, &one, sizeof one);
    wake_.notify_all();
    worker_.join();
    ::close(wakeFd_);
    wakeFd_ = -1;
}

void ClipboardReader::Request(bool changed, bool own)
{
    {
        std::lock_guard lock(mutex_);
        // Flags left from a request already taken are cleared, so only requests not yet taken up
        // merge together.
        if (!pending_) {
            pendingChanged_ = false;
            pendingOwn_ = false;
        }
        pending_ = true;
        pendingChanged_ = pendingChanged_ || changed;
        pendingOwn_ = pendingOwn_ || own;
    }
    wake_.notify_all();
}

void ClipboardReader::SetProgramOwns(bool owns)
{
    std::lock_guard lock(mutex_);
    programOwns_ = owns;
}

void ClipboardReader::run()
{
    Connection c;
    if (!c.open())
        return;
    Window givenUp = None;
    ClipboardEntry last;
    bool haveLast = false;
    Clock::time_point quickUntil{};
    for (;;) {
        bool changed = false, own = false;
        {
            std::unique_lock lock(mutex_);
            // Fast polling lasts until quickUntil, which is set after each small read that was not
            // the program's own.
            const bool quick = Clock::now() < quickUntil;
            const int every = quick ? limits_.quickPollMs : limits_.pollMs;
            const auto woken = [this] { return stop_ || pending_; };
            if (every > 0)
                wake_.wait_for(lock, std::chrono::milliseconds(every), woken);
            else
                wake_.wait(lock, woken);
            if (stop_)
                return;
            // A look of its own, unless the program holds the clipboard.
            if (!pending_ && programOwns_)
                continue;
            pending_ = false;
            changed = pendingChanged_;
            own = pendingOwn_;
            pendingChanged_ = pendingOwn_ = false;
        }
        const Window owner = XGetSelectionOwner(c.dpy, c.clipboard);
        // An owner given up stays given up only while it keeps the clipboard and no change is
        // announced.
        if (changed || owner != givenUp)
            givenUp = None;
        if (owner != None && owner == givenUp)
            continue;
        ClipboardEntry entry;
        QString why;
        if (owner != None) {
            // The whole read, every target together, is bounded by five single answers. Example:
            // 5000 ms when answerMs is 1000.
            const auto overall = Clock::now() + std::chrono::milliseconds(limits_.answerMs * 5);
            auto ask = [&](Atom target, QByteArray& out) {
                const Got g = convert(c, wakeFd_, target, limits_.answerMs, overall, limits_.maxBytes, out);
                if (g == Got::Late)
                    why = QStringLiteral("no answer in time");
                else if (g == Got::TooLarge)
                    why = QStringLiteral("more than %1 bytes offered").arg(limits_.maxBytes);
                return g;
            };
            QByteArray bytes;
            Got g = ask(c.targets, bytes);
            if (g == Got::Stopped)
                return;
            QList<Atom> offered;
            if (g == Got::Ok)
                for (qsizetype i = 0; i + qsizetype(sizeof(long)) <= bytes.size(); i += sizeof(long))
                    offered << Atom(*reinterpret_cast<const long*>(bytes.constData() + i));
            // No usable TARGETS list: the text targets are tried blindly in turn, and HTML and RTF
            // are not asked for.
            const bool all = offered.isEmpty();
            auto read = [&](std::initializer_list<Atom> choices, bool text, QString& into) {
                for (Atom a : choices) {
                    if (!all && !offered.contains(a))
                        continue;
                    QByteArray data;
                    const Got r = ask(a, data);
                    if (r == Got::Refused)
                        continue;
                    if (r != Got::Ok)
                        return r;
                    into = text ? decodeText(data) : QString::fromLatin1(data);
                    return r;
                }
                // No offered target, or every one refused, counts as success with that field left
                // empty.
                return Got::Ok;
            };
            if (why.isEmpty())
                g = read({c.utf8, c.textUtf8, XA_STRING}, true, entry.text);
            if (g != Got::Stopped && why.isEmpty() && !all)
                g = read({c.html}, true, entry.html);
            // RTF is asked for only when some text was read.
            if (g != Got::Stopped && why.isEmpty() && !all && !entry.text.isEmpty())
                g = read({c.rtf, c.rtfApp, c.richText}, false, entry.rtf);
            if (g == Got::Stopped)
                return;
        }
        if (!why.isEmpty()) {
            // The read that failed resets haveLast, so the next successful read is always sent.
            givenUp = owner;
            haveLast = false;
            QMetaObject::invokeMethod(this, [this, why] { Q_EMIT GaveUp(why); }, Qt::QueuedConnection);
            continue;
        }
        const bool same = haveLast && last.text == entry.text && last.html == entry.html && last.rtf == entry.rtf;
        // An unchanged timed look stays silent; a request that announced a change is answered even
        // with the same contents.
        if (same && !changed)
            continue;
        last = entry;
        haveLast = true;
        // Example: with quickUpTo 65536, a read of 70000 characters in total leaves the poll rate
        // unchanged, so a large offer is not reread every quickPollMs.
        if (!own && entry.text.size() + entry.html.size() + entry.rtf.size() <= limits_.quickUpTo)
            quickUntil = Clock::now() + std::chrono::milliseconds(limits_.quickForMs);
        QMetaObject::invokeMethod(this, [this, entry, own] { Q_EMIT Read(entry, own); }, Qt::QueuedConnection);
    }
}
