#pragma once
// Another program's offer on an X selection, played by the test on a
// connection and a thread of its own: it lists TARGETS and one target, and
// answers late, in pieces of any format, or without end, as told; it can
// also drop its offer on a window by XDnD. It sees the requestor's window
// of a transfer go (the requestor closed its connection).
#include <QByteArray>
#include <QString>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <atomic>
#include <chrono>
#include <mutex>
#include <poll.h>
#include <thread>
#include <vector>

namespace testsupport {

class SelectionOwner {
public:
    struct Offer {
        const char* selection = "CLIPBOARD";
        const char* target = "UTF8_STRING";
        long long bytes = 0;   // what it hands out; < 0: a transfer without end
        int format = 8;        // of each piece: 8, 16 or 32
        int piece = 65536;     // bytes of each piece; more go incrementally
        long long announced = -1; // the INCR's value: bytes, or one piece when without end
        int targetsLateMs = 0; // before answering TARGETS
        int dataLateMs = 0;    // before answering the data
    };

    SelectionOwner(const QString& display, Offer offer) : offer_(offer)
    {
        // A requestor may close its window while a piece is on its way, as
        // for a real owner, which does not end for that.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        dpy_ = XOpenDisplay(display.toLatin1().constData());
        if (!dpy_) return;
        win_ = XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), -10, -10, 1, 1, 0, 0, 0);
        XSelectInput(dpy_, win_, PropertyChangeMask);
        sel_ = XInternAtom(dpy_, offer_.selection, False);
        targets_ = XInternAtom(dpy_, "TARGETS", False);
        target_ = XInternAtom(dpy_, offer_.target, False);
        incr_ = XInternAtom(dpy_, "INCR", False);
        XSetSelectionOwner(dpy_, sel_, win_, CurrentTime);
        XSync(dpy_, False);
        owns_ = XGetSelectionOwner(dpy_, sel_) == win_;
        thread_ = std::thread([this] { run(); });
    }
    ~SelectionOwner()
    {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (dpy_) XCloseDisplay(dpy_);
    }
    SelectionOwner(const SelectionOwner&) = delete;
    SelectionOwner& operator=(const SelectionOwner&) = delete;

    bool owns() const { return owns_; }
    int dataRequests() const { return dataRequests_; }
    int requests() const { return requests_; } // any, TARGETS among them
    long long served() const { return served_; }
    // The last incremental transfer has ended: its end was sent, or its
    // requestor's window is gone (the requestor closed its connection).
    bool requestorGone() const { return requestorGone_; }
    bool finishedDrop() const { return finished_; }
    bool dropAccepted() const { return accepted_; }

    // Drags the offer over `target` (a top-level window) to (x, y) within
    // it and drops it there, as XDnD has it, once the window says it would
    // take it; false when it did not within `ms`.
    bool dropOn(Window target, int x, int y, int ms = 10000)
    {
        dropTarget_ = target;
        dropX_ = x;
        dropY_ = y;
        dropAsked_ = true;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!dropSent_ && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return dropSent_;
    }

private:
    using Clock = std::chrono::steady_clock;

    void sleepUnlessStopped(int ms)
    {
        const auto until = Clock::now() + std::chrono::milliseconds(ms);
        while (!stop_ && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    void notify(const XSelectionRequestEvent& req, Atom property)
    {
        XEvent ev = {};
        ev.xselection.type = SelectionNotify;
        ev.xselection.requestor = req.requestor;
        ev.xselection.selection = req.selection;
        ev.xselection.target = req.target;
        ev.xselection.property = property;
        ev.xselection.time = req.time;
        XSendEvent(dpy_, req.requestor, False, 0, &ev);
        XFlush(dpy_);
    }
    // Writes `bytes` bytes of the offer in its format onto the property.
    void write(Window w, Atom property, long long bytes)
    {
        const int unit = offer_.format / 8;
        const int items = int(bytes / unit);
        std::vector<long> longs(offer_.format == 32 ? items : 0, 0x78787878);
        std::vector<short> shorts(offer_.format == 16 ? items : 0, 0x7878);
        QByteArray chars(offer_.format == 8 ? items : 0, 'x');
        const unsigned char* data = offer_.format == 32   ? reinterpret_cast<const unsigned char*>(longs.data())
                                    : offer_.format == 16 ? reinterpret_cast<const unsigned char*>(shorts.data())
                                                          : reinterpret_cast<const unsigned char*>(chars.constData());
        XChangeProperty(dpy_, w, property, XInternAtom(dpy_, offer_.target, False), offer_.format, PropModeReplace,
                        data, items);
        served_ += bytes;
        XFlush(dpy_);
    }
    void request(const XSelectionRequestEvent& req)
    {
        const Atom property = req.property == None ? req.target : req.property;
        ++requests_;
        if (req.target == targets_) {
            sleepUnlessStopped(offer_.targetsLateMs);
            long list[] = {long(targets_), long(target_)};
            XChangeProperty(dpy_, req.requestor, property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(list), 2);
            notify(req, property);
            return;
        }
        if (req.target != target_) {
            notify(req, None);
            return;
        }
        ++dataRequests_;
        sleepUnlessStopped(offer_.dataLateMs);
        if (offer_.bytes >= 0 && offer_.bytes <= offer_.piece) {
            write(req.requestor, property, offer_.bytes);
            notify(req, property);
            return;
        }
        // Incremental: the requestor's deletes ask for each piece.
        requestor_ = req.requestor;
        property_ = property;
        left_ = offer_.bytes;
        requestorGone_ = false;
        XSelectInput(dpy_, requestor_, PropertyChangeMask | StructureNotifyMask);
        long announced = long(offer_.announced >= 0 ? offer_.announced : offer_.bytes >= 0 ? offer_.bytes : offer_.piece);
        XChangeProperty(dpy_, requestor_, property_, incr_, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&announced), 1);
        notify(req, property);
    }
    void nextPiece()
    {
        if (left_ == 0) { // the end: a piece of nothing
            write(requestor_, property_, 0);
            endTransfer();
            return;
        }
        const long long piece = left_ < 0 ? offer_.piece : std::min<long long>(left_, offer_.piece);
        write(requestor_, property_, piece);
        if (left_ > 0) left_ -= piece;
    }
    void endTransfer()
    {
        if (!requestor_) return;
        XSelectInput(dpy_, requestor_, 0);
        requestor_ = 0;
        requestorGone_ = true;
    }
    void clientMessage(Window to, const char* type, long l0, long l1, long l2, long l3, long l4)
    {
        XEvent ev = {};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = to;
        ev.xclient.message_type = XInternAtom(dpy_, type, False);
        ev.xclient.format = 32;
        long l[] = {l0, l1, l2, l3, l4};
        for (int i = 0; i < 5; ++i) ev.xclient.data.l[i] = l[i];
        XSendEvent(dpy_, to, False, NoEventMask, &ev);
        XFlush(dpy_);
    }
    void startDrop()
    {
        dropAsked_ = false;
        // XDnD gives the pointer's place on the screen: the window's own
        // place asked of the server (a window manager's frame moves it).
        int rootX = 0, rootY = 0;
        Window child = 0;
        XTranslateCoordinates(dpy_, dropTarget_, DefaultRootWindow(dpy_), dropX_, dropY_, &rootX, &rootY, &child);
        const long dropAt = (long(rootX) << 16) | (rootY & 0xffff);
        clientMessage(dropTarget_, "XdndEnter", long(win_), 5L << 24, long(XInternAtom(dpy_, "UTF8_STRING", False)),
                      long(XInternAtom(dpy_, "text/plain;charset=utf-8", False)),
                      long(XInternAtom(dpy_, "text/plain", False)));
        clientMessage(dropTarget_, "XdndPosition", long(win_), 0, dropAt, CurrentTime,
                      long(XInternAtom(dpy_, "XdndActionCopy", False)));
    }
    void run()
    {
        const Atom status = XInternAtom(dpy_, "XdndStatus", False);
        const Atom finished = XInternAtom(dpy_, "XdndFinished", False);
        while (!stop_) {
            if (dropAsked_) startDrop();
            while (!stop_ && XPending(dpy_)) {
                XEvent ev;
                XNextEvent(dpy_, &ev);
                if (ev.type == SelectionRequest) {
                    request(ev.xselectionrequest);
                } else if (ev.type == PropertyNotify && requestor_ && ev.xproperty.window == requestor_
                           && ev.xproperty.atom == property_ && ev.xproperty.state == PropertyDelete) {
                    nextPiece();
                } else if (ev.type == DestroyNotify && requestor_ && ev.xdestroywindow.window == requestor_) {
                    requestor_ = 0;
                    requestorGone_ = true;
                } else if (ev.type == ClientMessage && ev.xclient.message_type == status && !dropSent_) {
                    accepted_ = ev.xclient.data.l[1] & 1;
                    if (accepted_) {
                        clientMessage(dropTarget_, "XdndDrop", long(win_), 0, CurrentTime, 0, 0);
                        dropSent_ = true;
                    }
                } else if (ev.type == ClientMessage && ev.xclient.message_type == finished) {
                    finished_ = true;
                }
            }
            pollfd fd = {ConnectionNumber(dpy_), POLLIN, 0};
            ::poll(&fd, 1, 20);
        }
    }

    Offer offer_;
    Display* dpy_ = nullptr;
    Window win_ = 0;
    Atom sel_ = 0, targets_ = 0, target_ = 0, incr_ = 0;
    bool owns_ = false;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<int> dataRequests_{0}, requests_{0};
    std::atomic<long long> served_{0};
    std::atomic<bool> requestorGone_{false};
    Window requestor_ = 0;
    Atom property_ = 0;
    long long left_ = 0;
    std::atomic<bool> dropAsked_{false}, dropSent_{false}, accepted_{false}, finished_{false};
    std::atomic<Window> dropTarget_{0};
    std::atomic<int> dropX_{0}, dropY_{0};
};

} // namespace testsupport
