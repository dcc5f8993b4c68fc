// Pastes into the phrase page from another program's primary selection and
// clipboard, whatever state the other program is in: it offers text, offers
// formatted text, owns nothing (after login), has ended, or ends while the
// page asks it for the text. A middle click on the phrase's text, its
// description and its autotext (and none on its Shortcut field), the paste keys and the context menu's Paste
// in the text: the program lives on and each field has the text or is
// unchanged. A macro's input window and form take pastes the same way.
#include "store/Phrase.h"
#include "tests/e2e/ProgramOnDesktop.h"
#include "tests/support/FormattedOffers.h"
#include "platform/SelectionSize.h"
#include "tests/support/SelectionOwner.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <algorithm>
#include <atomic>
#include <memory>
#include <poll.h>
#include <thread>
#include <vector>
#include <QElapsedTimer>
#include <QDir>
#include <QFileInfo>
#include <csignal>
#include <utility>

namespace {

// Owns a selection (argv[3], PRIMARY or CLIPBOARD) from a window that
// never shows (argv[1] the kind, argv[2] a file made once it owns it):
// "text" offers PASTED, "rich" RICH as plain text, HTML and RTF, "foreign"
// only a format no text field reads, "ends" ends when asked for its text.
// What it hands out is written to the file's ".served" neighbour.
const char* const kSelectionOwner = R"(import os, sys, tkinter as tk
kind, flag, selection = sys.argv[1], sys.argv[2], sys.argv[3]
root = tk.Tk(); root.withdraw()
def give(text):
    def handler(offset, length):
        if kind == "ends":
            os._exit(0)
        with open(flag + ".served", "a") as served: served.write(text + "\n")
        return text[int(offset):int(offset) + int(length)]
    return handler
if kind == "foreign":
    root.selection_handle(give("FOREIGN"), selection=selection, type="application/x-foreign", format="UTF8_STRING")
else:
    root.selection_handle(give("RICH" if kind == "rich" else "PASTED"), selection=selection)
if kind == "rich":
    root.selection_handle(give("<b>RICH</b>"), selection=selection, type="text/html", format="UTF8_STRING")
    root.selection_handle(give(r"{\rtf1\ansi {\b RICH}}"), selection=selection, type="text/rtf", format="UTF8_STRING")
root.selection_own(selection=selection)
root.after(200, lambda: open(flag, "w").close())
root.mainloop()
)";

enum class Offer { Text, Rich, ForeignOnly, NoOwner, OwnerGone, OwnerEndsMeanwhile };

std::string offerName(Offer offer)
{
    static const char* const names[] = {"Text", "Rich", "ForeignOnly", "NoOwner", "OwnerGone", "OwnerEndsMeanwhile"};
    return names[int(offer)];
}

// Whether a window owns `selection` (XA_PRIMARY, or the CLIPBOARD atom's name).
bool selectionOwned(const QString& display, const char* selection)
{
    Display* d = XOpenDisplay(display.toLocal8Bit().constData());
    if (!d) return false;
    const Atom atom = qstrcmp(selection, "PRIMARY") == 0 ? XA_PRIMARY : XInternAtom(d, selection, False);
    const bool owned = XGetSelectionOwner(d, atom) != None;
    XCloseDisplay(d);
    return owned;
}

// Sees a client take the keyboard (an open menu of the program, once its
// grab reached the server) by the focus leaving the window that has it with
// the mode of a grab; it watches only, so it never stands in that grab's way.
class KeyboardGrabWatch {
public:
    explicit KeyboardGrabWatch(const QString& display) : d_(XOpenDisplay(display.toLocal8Bit().constData()))
    {
        if (!d_) return;
        int revert = 0;
        XGetInputFocus(d_, &focus_, &revert);
        if (focus_ == None || focus_ == PointerRoot) return;
        XSelectInput(d_, focus_, FocusChangeMask);
        XSync(d_, False);
    }
    ~KeyboardGrabWatch()
    {
        if (d_) XCloseDisplay(d_);
    }
    KeyboardGrabWatch(const KeyboardGrabWatch&) = delete;
    KeyboardGrabWatch& operator=(const KeyboardGrabWatch&) = delete;

    bool taken()
    {
        if (!d_ || focus_ == None || focus_ == PointerRoot) return true; // nothing to watch: no wait
        while (!taken_ && XPending(d_)) {
            XEvent e;
            XNextEvent(d_, &e);
            taken_ = e.type == FocusOut && e.xfocus.mode == NotifyGrab;
        }
        return taken_;
    }

private:
    Display* d_;
    Window focus_ = None;
    bool taken_ = false;
};

class PasteRoads : public ProgramOnDesktop {
protected:
    // The program with the main window showing the phrase "notes" (text
    // "notes text", autotext "nt").
    void showThePhrase()
    {
        ASSERT_TRUE(writePhrases([](PhraseFile* f) {
            auto* p = static_cast<Phrase*>(f->Add(NodeType::Phrase, "notes", QString(), true));
            p->SetData("notes text", {}, {}, nullptr, nullptr, {}, {}, {});
            p->SetAutotext("nt");
        }));
        startTrayHost(); // no box saying there is none
        ASSERT_TRUE(startProgram()) << qPrintable(debugLog());
        window = openMainWindow();
        ASSERT_FALSE(window.isEmpty());
        // The phrase below the selected file.
        press(window, {"Down"});
    }
    // Another program owning the primary selection (or the clipboard),
    // offering `kind`.
    pid_t ownSelection(const QString& kind, const QString& selection = "PRIMARY")
    {
        const QString flag = home.path("owned-" + kind + selection);
        EXPECT_TRUE(home.write("owner.py", kSelectionOwner));
        const pid_t pid = x.spawn({"python3", home.path("owner.py"), kind, flag, selection});
        // A Tk program's start took over 20 s beside a full build.
        EXPECT_TRUE(testsupport::waitFor([&] { return QFile::exists(flag); }, 60000));
        return pid;
    }
    // The phrase as the program saved it once the window closed.
    struct Saved {
        QString description, text, autotext;
        bool rich = false;
    };
    Saved closeAndRead()
    {
        EXPECT_TRUE(closeMainWindowWithEscape()) << "the program ended: " << program.state();
        EXPECT_EQ(program.state(), QProcess::Running);
        PhraseRoot main("tester", "", "");
        PhraseFile* f = savedPhrases(main);
        auto* p = dynamic_cast<Phrase*>(f->LastChild());
        if (!p) return {};
        return {p->Description(), p->PlainText(), p->Autotext(), p->IsRichPhrase()};
    }

    // The context menu opened by a right click at (atX, atY) of `on` (its
    // place `g`) while `owner` owns the clipboard; the owner ended, Paste
    // chosen: true once the menu is gone. The menu is the new window at the
    // click (a first start's tray balloon may come or go meanwhile).
    bool pasteFromTheMenuAfterTheOwnerEnded(const QString& on, const QRect& g, int atX, int atY, pid_t owner)
    {
        const QStringList before = shownWindowIds();
        const QPoint at = g.topLeft() + QPoint(atX, atY);
        QString menu;
        const auto menuAtTheClick = [&] {
            for (const QString& id : shownWindowIds())
                if (!before.contains(id) && x.windowGeometry(id).adjusted(-3, -3, 3, 3).contains(at)) menu = id;
            return !menu.isEmpty();
        };
        // The menu's letter goes to the menu only once the menu holds the
        // keyboard, which a busy program asks for after it showed the menu.
        KeyboardGrabWatch grab(x.display());
        if (!x.click(on, atX, atY, 1, 3) || !testsupport::waitFor(menuAtTheClick)
            || !testsupport::waitFor([&] { return grab.taken(); })) {
            ADD_FAILURE() << "no menu opened";
            return false;
        }
        ::kill(owner, SIGKILL);
        if (!testsupport::waitFor([&] { return !selectionOwned(x.display(), "CLIPBOARD"); })) {
            ADD_FAILURE() << "the clipboard is still owned";
            return false;
        }
        x.key({"p"});
        const bool gone = testsupport::waitFor([&] {
            return program.state() != QProcess::Running || !shownWindowIds().contains(menu);
        });
        EXPECT_TRUE(gone) << "the menu stayed";
        return gone;
    }

    QString window;
};

class MiddleClickPaste : public PasteRoads, public ::testing::WithParamInterface<Offer> {};

} // namespace

// A middle click on the phrase's text, its description and its autotext.
TEST_P(MiddleClickPaste, PastesWhatIsOfferedOrNothing)
{
    ASSERT_NO_FATAL_FAILURE(showThePhrase());
    const Offer offer = GetParam();
    pid_t owner = 0;
    switch (offer) {
    case Offer::Text: owner = ownSelection("text"); break;
    case Offer::Rich: owner = ownSelection("rich"); break;
    case Offer::ForeignOnly: owner = ownSelection("foreign"); break;
    case Offer::OwnerEndsMeanwhile: owner = ownSelection("ends"); break;
    case Offer::OwnerGone:
        owner = ownSelection("text");
        ::kill(owner, SIGKILL);
        break;
    case Offer::NoOwner: break;
    }
    if (offer == Offer::NoOwner || offer == Offer::OwnerGone) {
        ASSERT_TRUE(testsupport::waitFor([&] { return !selectionOwned(x.display(), "PRIMARY"); }))
            << "something owns the primary selection";
    }
    ASSERT_TRUE(focus(window));

    // The description is at the top of the page, the autotext at its foot,
    // the text fills its middle.
    const QRect g = x.settledGeometry(window);
    // Where the owner offers text, each field has taken it before the next
    // click (what one field asks for is not mistaken for another's answer).
    const QString served = home.path("owned-" + QString::fromStdString(offerName(offer)).toLower() + "PRIMARY.served");
    const bool answers = offer == Offer::Text || offer == Offer::Rich;
    // First the Shortcut field, which takes keys only: the owner is asked
    // once for each of the three fields after it, and never for it.
    ASSERT_TRUE(x.click(window, g.width() * 22 / 25, int(g.height() * 0.763), 1, 2));
    for (const double height : {0.285, 0.82, 0.55}) {
        const qsizetype before = readFile(served).size();
        ASSERT_TRUE(x.click(window, g.width() * 3 / 5, int(g.height() * height), 1, 2));
        if (answers) {
            ASSERT_TRUE(testsupport::waitFor([&] { return readFile(served).size() > before; }))
                << "no paste asked for the text at " << height;
        }
    }
    if (offer == Offer::Text) {
        EXPECT_EQ(readFile(served).count("PASTED"), 3) << "the Shortcut field took the paste";
    }

    const Saved saved = closeAndRead();
    switch (offer) {
    case Offer::Text:
        EXPECT_TRUE(saved.text.contains("PASTED")) << qPrintable(saved.text);
        EXPECT_TRUE(saved.description.contains("PASTED")) << qPrintable(saved.description);
        EXPECT_TRUE(saved.autotext.contains("PASTED")) << qPrintable(saved.autotext);
        break;
    case Offer::Rich:
        EXPECT_TRUE(saved.text.contains("RICH")) << qPrintable(saved.text);
        EXPECT_TRUE(saved.rich) << "the text pasted as RTF is formatted";
        EXPECT_TRUE(saved.description.contains("RICH")) << qPrintable(saved.description);
        EXPECT_TRUE(saved.autotext.contains("RICH")) << qPrintable(saved.autotext);
        break;
    default:
        EXPECT_EQ(saved.text, "notes text");
        EXPECT_EQ(saved.description, "notes");
        EXPECT_EQ(saved.autotext, "nt");
    }
    if (HasFailure())
        fprintf(stderr, "%s\n", qPrintable(debugLog().right(6000)));
}

INSTANTIATE_TEST_SUITE_P(Offers, MiddleClickPaste,
                         ::testing::Values(Offer::Text, Offer::Rich, Offer::ForeignOnly, Offer::NoOwner,
                                           Offer::OwnerGone, Offer::OwnerEndsMeanwhile),
                         [](const ::testing::TestParamInfo<Offer>& info) { return offerName(info.param); });

// Ctrl+V and Shift+Insert (the clipboard) and Ctrl+Shift+Insert (the primary
// selection) in the phrase's text while nothing owns either: nothing is
// pasted, and what is typed next arrives.
TEST_F(PasteRoads, PasteKeysWithNothingOfferedPasteNothing)
{
    ASSERT_NO_FATAL_FAILURE(showThePhrase());
    // The text (Alt+D, Tab), its start.
    x.key({"alt+d", "Tab", "ctrl+Home"});
    ASSERT_TRUE(testsupport::waitFor([&] {
        return !selectionOwned(x.display(), "PRIMARY") && !selectionOwned(x.display(), "CLIPBOARD");
    })) << "something owns the clipboard or the primary selection";
    x.key({"ctrl+v", "shift+Insert", "ctrl+shift+Insert"});
    type("!");
    const Saved saved = closeAndRead();
    EXPECT_EQ(saved.text, "!notes text");
    if (HasFailure())
        fprintf(stderr, "%s\n", qPrintable(debugLog().right(6000)));
}

// The text's context menu while another program owns the clipboard offers
// Paste; that program ends before Paste is chosen: nothing is pasted, and
// what is typed next arrives.
TEST_F(PasteRoads, ContextMenuPasteAfterTheOwnerEndedPastesNothing)
{
    ASSERT_NO_FATAL_FAILURE(showThePhrase());
    const pid_t owner = ownSelection("text", "CLIPBOARD");
    ASSERT_TRUE(focus(window));
    const QRect g = x.settledGeometry(window);
    ASSERT_TRUE(pasteFromTheMenuAfterTheOwnerEnded(window, g, g.width() * 3 / 5, int(g.height() * 0.55), owner))
        << qPrintable(debugLog().right(3000));
    ASSERT_EQ(program.state(), QProcess::Running) << "the program ended";
    x.key({"ctrl+Home"});
    type("!");
    const Saved saved = closeAndRead();
    EXPECT_EQ(saved.text, "!notes text");
    if (HasFailure())
        fprintf(stderr, "%s\n", qPrintable(debugLog().right(6000)));
}

namespace {

// A macro's window over the other program's text field (which owns no
// clipboard), opened by a request that runs `macro` there.
class MacroWindowPaste : public PasteRoads {
protected:
    // The window titled `title` active, the program started, the text field
    // (content in `out`) shown and focused when the request came.
    QString runInTheTarget(const QString& macro, const QString& title)
    {
        requestInTheTarget(macro);
        const QString window = waitForWindow(title);
        EXPECT_FALSE(window.isEmpty()) << qPrintable(debugLog().right(3000));
        EXPECT_TRUE(testsupport::waitFor([&] {
            QByteArray active;
            x.run({"xdotool", "getactivewindow"}, &active);
            return QString::fromUtf8(active).trimmed() == window;
        })) << "the macro's window is not the active one";
        return window;
    }
    // The program started, the text field shown and focused, a request
    // to run `macro` there sent.
    void requestInTheTarget(const QString& macro)
    {
        EXPECT_TRUE(writePhrases([](PhraseFile* f) { f->Add(NodeType::Phrase, "unused", QString(), true); }));
        startTrayHost();
        EXPECT_TRUE(startProgram()) << qPrintable(debugLog());
        EXPECT_TRUE(home.write("target.py", kTarget));
        x.spawn({"python3", home.path("target.py"), out, ""});
        const QString target = waitForWindow("^kestrova-target$");
        EXPECT_TRUE(!target.isEmpty() && focus(target));
        request.setProcessEnvironment(env);
        request.start(qEnvironmentVariable("KESTROVA_BUILD_DIR") + "/bin/kestrova", {"-execphrase=" + macro});
    }
    // What the macro typed into the text field, once it is `expected`.
    QString typed(const QString& expected)
    {
        testsupport::waitFor([&] { return readFile(out) == expected; }, 15000);
        return readFile(out);
    }
    QProcess request;
};

} // namespace

// The input window's paste button while no program owns the clipboard:
// nothing is pasted, and the answer typed next is what the macro inserts.
TEST_F(MacroWindowPaste, InputWindowsPasteButtonWithNoOwnerPastesNothing)
{
    ASSERT_TRUE(testsupport::waitFor([&] { return !selectionOwned(x.display(), "CLIPBOARD"); }))
        << "something owns the clipboard";
    const QString window = runInTheTarget("Hi {#input -head Your name -single}!", "^Your name$");
    ASSERT_FALSE(window.isEmpty());
    // The button beside the field: the next in the tab order.
    x.key({"Tab", "space"});
    x.screenshot("input-window-pasted-nothing");
    x.key({"shift+Tab"});
    x.type("Ann");
    x.key({"Return"});
    EXPECT_EQ(typed("Hi Ann!"), "Hi Ann!");
    EXPECT_EQ(program.state(), QProcess::Running) << "the program ended";
    if (HasFailure())
        fprintf(stderr, "%s\n", qPrintable(debugLog().right(6000)));
}

// A form's multi-line field: its context menu opened while another program
// owns the clipboard, that program ended before Paste is chosen: nothing is
// pasted, and the form answers with the field's text.
TEST_F(MacroWindowPaste, FormFieldsContextMenuPasteAfterTheOwnerEndedPastesNothing)
{
    const pid_t owner = ownSelection("text", "CLIPBOARD");
    const QString window = runInTheTarget("{#form -text Pastes}{#formeditbox -def kept}", "^Pastes$");
    ASSERT_FALSE(window.isEmpty());
    // The field fills the form's top; its menu opens where it is clicked.
    const QRect g = x.settledGeometry(window);
    ASSERT_TRUE(pasteFromTheMenuAfterTheOwnerEnded(window, g, g.width() / 2, g.height() / 4, owner))
        << qPrintable(debugLog().right(3000));
    const bool focused = focus(window);
    ASSERT_EQ(program.state(), QProcess::Running) << "the program ended";
    ASSERT_TRUE(focused);
    x.key({"ctrl+Return"});
    EXPECT_EQ(typed("kept"), "kept");
    if (HasFailure())
        fprintf(stderr, "%s\n", qPrintable(debugLog().right(6000)));
}

namespace {

// Owns the clipboard (argv[1] a file made once it owns it) offering each
// argv[2..] "type=path": the file's bytes in that type ("text" the plain
// text), handed out piece by piece as X asks.
const char* const kLargeOwner = R"(import sys, tkinter as tk
flag = sys.argv[1]
root = tk.Tk(); root.withdraw()
for spec in sys.argv[2:]:
    kind, path = spec.split("=", 1)
    data = open(path, encoding="latin-1").read()
    def handler(offset, length, data=data):
        return data[int(offset):int(offset) + int(length)]
    if kind == "text":
        root.selection_handle(handler, selection="CLIPBOARD")
    else:
        root.selection_handle(handler, selection="CLIPBOARD", type=kind, format="UTF8_STRING")
root.selection_own(selection="CLIPBOARD")
root.after(200, lambda: open(flag, "w").close())
root.mainloop()
)";

constexpr qsizetype kMB = 1024 * 1024;

QByteArray rtfOfSize(qsizetype bytes) { return "{\\rtf1\\ansi " + QByteArray("word ").repeated(bytes / 5) + "}"; }

// An offer whose markup or text is large, the field it is pasted into,
// what the field then holds (empty: it is refused, as it was) and whether
// a box says so.
struct LargeOffer {
    const char* name;
    bool intoDescription;
    QList<std::pair<QString, QByteArray>> formats;
    QString taken;
    bool told = true;
    bool formatted = false;
};

// Another program's clipboard offering each of `formats` ("text" the plain
// text) whole, each in one answer, as word processors and browsers hand
// out what they copied; played on a connection and a thread of the test's
// own until it goes. A format whose name ends in "!" is listed but never
// handed over (a program busy with it).
class ClipboardOwner {
public:
    ClipboardOwner(const QString& display, const QList<std::pair<QString, QByteArray>>& formats)
    {
        dpy_ = XOpenDisplay(display.toLocal8Bit().constData());
        if (!dpy_) return;
        win_ = XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), -10, -10, 1, 1, 0, 0, 0);
        targets_ = XInternAtom(dpy_, "TARGETS", False);
        for (const auto& [type, bytes] : formats) {
            if (type == "text") {
                for (const char* name : {"UTF8_STRING", "STRING", "TEXT", "text/plain;charset=utf-8", "text/plain"})
                    offered_.emplace_back(XInternAtom(dpy_, name, False), bytes);
            } else if (type.endsWith('!')) {
                const Atom held = XInternAtom(dpy_, type.chopped(1).toLatin1().constData(), False);
                offered_.emplace_back(held, bytes);
                held_.push_back(held);
            } else {
                offered_.emplace_back(XInternAtom(dpy_, type.toLatin1().constData(), False), bytes);
            }
        }
        clipboard_ = XInternAtom(dpy_, "CLIPBOARD", False);
        XSetSelectionOwner(dpy_, clipboard_, win_, CurrentTime);
        XSync(dpy_, False);
        owns_ = XGetSelectionOwner(dpy_, clipboard_) == win_;
        thread_ = std::thread([this] { run(); });
    }
    ~ClipboardOwner()
    {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (dpy_) XCloseDisplay(dpy_);
    }
    bool owns() const { return owns_; }

private:
    void answer(const XSelectionRequestEvent& req)
    {
        if (std::find(held_.begin(), held_.end(), req.target) != held_.end()) return;
        Atom property = req.property == None ? req.target : req.property;
        if (req.target == targets_) {
            std::vector<long> list{long(targets_)};
            for (const auto& [atom, bytes] : offered_) list.push_back(long(atom));
            XChangeProperty(dpy_, req.requestor, property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(list.data()), int(list.size()));
        } else {
            const auto it = std::find_if(offered_.begin(), offered_.end(), [&](const auto& o) { return o.first == req.target; });
            if (it == offered_.end()) {
                property = None;
            } else {
                XChangeProperty(dpy_, req.requestor, property, req.target, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(it->second.constData()), int(it->second.size()));
            }
        }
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
    void run()
    {
        while (!stop_) {
            while (!stop_ && XPending(dpy_)) {
                XEvent ev;
                XNextEvent(dpy_, &ev);
                if (ev.type == SelectionRequest) answer(ev.xselectionrequest);
            }
            pollfd fd = {ConnectionNumber(dpy_), POLLIN, 0};
            ::poll(&fd, 1, 20);
        }
    }
    Display* dpy_ = nullptr;
    Window win_ = 0;
    Atom targets_ = 0, clipboard_ = 0;
    std::vector<std::pair<Atom, QByteArray>> offered_;
    std::vector<Atom> held_;
    bool owns_ = false;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

class LargePaste : public PasteRoads, public ::testing::WithParamInterface<LargeOffer> {};

} // namespace

// Ctrl+V of a large offer, measured by the text the field would insert: one
// too large is refused with a box promptly (the offer is not read whole,
// let alone laid out), which closes with Return, and the phrase is as it
// was; formatted text whose markup is large but its text not is taken; one
// refused with plain text beside it gives that, saying so.
TEST_P(LargePaste, IsTakenByItsTextOrRefusedSayingSoPromptly)
{
    ASSERT_NO_FATAL_FAILURE(showThePhrase());
    const LargeOffer& offer = GetParam();
    QStringList args = {"python3", home.path("large-owner.py"), home.path("large-owned")};
    for (const auto& [type, bytes] : offer.formats) {
        const QString path = home.path("offer-" + QString(type).replace('/', '-'));
        ASSERT_TRUE(home.write(QFileInfo(path).fileName(), bytes));
        args << type + "=" + path;
    }
    // Offers of a few megabytes come whole in one answer, as word processors
    // and browsers hand them out (Tk's pieces of 4000 bytes take a loaded
    // machine seconds for a megabyte, beyond the read's deadline); larger
    // ones from a Tk program, piece by piece.
    std::unique_ptr<ClipboardOwner> owner;
    if (std::all_of(offer.formats.begin(), offer.formats.end(), [](const auto& f) { return f.second.size() <= 4 * kMB; })) {
        owner = std::make_unique<ClipboardOwner>(x.display(), offer.formats);
        ASSERT_TRUE(owner->owns());
    } else {
        ASSERT_TRUE(home.write("large-owner.py", kLargeOwner));
        x.spawn(args);
        ASSERT_TRUE(testsupport::waitFor([&] { return QFile::exists(home.path("large-owned")); }, 30000));
    }
    ASSERT_TRUE(focus(window));
    // The description (Alt+D), or the text after it.
    x.key(offer.intoDescription ? QStringList{"alt+d", "End"} : QStringList{"alt+d", "Tab", "ctrl+End"});
    ASSERT_TRUE(testsupport::waitFor([&] { return grabsAsideIn(debugLog()) == 1; }, 5000));
    const QStringList before = shownWindowIds();
    // The box, by its title: a tray balloon that comes meanwhile is a new
    // window of the program too.
    auto boxShown = [&] {
        for (const QString& id : shownWindowIds()) {
            if (before.contains(id))
                continue;
            QByteArray name;
            x.run({"xdotool", "getwindowname", id}, &name);
            if (name.trimmed() == "Kestrova")
                return true;
        }
        return false;
    };
    QElapsedTimer clock;
    clock.start();
    x.key({"ctrl+v"});
    if (offer.told) {
        // A deadline a loaded machine meets (the time is printed): before, such
        // a paste held the program for seconds to minutes.
        const bool told = testsupport::waitFor(boxShown, 15000);
        const qint64 ms = clock.elapsed();
        ASSERT_TRUE(told) << "no box within 15 s" << qPrintable(debugLog().right(3000));
        fprintf(stderr, "%s: the box after %lld ms\n", offer.name, static_cast<long long>(ms));
        x.screenshot(QStringLiteral("large-paste-") + offer.name);
        x.key({"Return"});
        ASSERT_TRUE(testsupport::waitFor([&] { return !boxShown(); })) << "the box stayed";
    } else {
        x.screenshot(QStringLiteral("large-paste-") + offer.name);
    }
    const Saved saved = closeAndRead();
    if (offer.taken.isEmpty()) {
        EXPECT_EQ(saved.text, "notes text");
        EXPECT_EQ(saved.description, "notes");
    } else if (offer.intoDescription) {
        EXPECT_EQ(saved.description, "notes" + offer.taken);
    } else {
        EXPECT_TRUE(saved.text.startsWith("notes text" + offer.taken)) << qPrintable(saved.text.left(80));
        EXPECT_EQ(saved.rich, offer.formatted);
    }
    if (HasFailure())
        fprintf(stderr, "%s\n", qPrintable(debugLog().right(6000)));
}

INSTANTIATE_TEST_SUITE_P(
    Offers, LargePaste,
    ::testing::Values(
        LargeOffer{"RtfOnly1MB", false, {{"text/rtf", rtfOfSize(kMB)}}},
        LargeOffer{"RtfOnly50MB", false, {{"text/rtf", rtfOfSize(50 * kMB)}}},
        LargeOffer{"ShortTextBesideRtf1MB", false, {{"text", "short"}, {"text/rtf", rtfOfSize(kMB)}}, "short"},
        LargeOffer{"HtmlOnly1MB", false, {{"text/html", QByteArray("<p>word ").repeated(kMB / 8)}}},
        LargeOffer{"Plain50MB", false, {{"text", QByteArray(50 * kMB, 'x')}}},
        LargeOffer{"Plain50MBIntoDescription", true, {{"text", QByteArray(50 * kMB, 'x')}}},
        LargeOffer{"PhotoRtf", false, {{"text/rtf", testsupport::photoRtf()}}, testsupport::kPhotoLine, false, true},
        LargeOffer{"WordProcessorRtfBesideTextAndHtml",
                   false,
                   {{"text", "word word"}, {"text/html", "<b>word</b>"}, {"text/rtf", testsupport::wordProcessorRtf()}},
                   "word word word",
                   false,
                   true},
        LargeOffer{"Html1MBAround10000Characters", false, {{"text/html", testsupport::styledHtml().toUtf8()}},
                   "word word word", false, true},
        LargeOffer{"SmallRtfOnlyIntoDescription", true, {{"text/rtf", "{\\rtf1\\ansi {\\b RICH}}"}}, "RICH", false},
        LargeOffer{"RtfTable12000Rows", false, {{"text/rtf", testsupport::rtfTable(12000)}}},
        // The formatted text not handed over in time: the text beside it, the box saying so.
        LargeOffer{"ShortTextBesideRtfNotHandedOver", false, {{"text", "short"}, {"text/rtf!", "{\\rtf1 {\\b late}}"}},
                   "short"}),
    [](const ::testing::TestParamInfo<LargeOffer>& info) { return std::string(info.param.name); });

namespace {

// The threads of process `pid` that drop what is left of a transfer.
int drainThreadsOf(qint64 pid)
{
    int n = 0;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& t : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(t + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == platform::kDrainThreadName) ++n;
    }
    return n;
}

using OwnerOffer = testsupport::SelectionOwner::Offer;

// Another program that hands its offer out late, without end, or drops 50 MB.
class SlowOwnerPaste : public PasteRoads {
protected:
    // The box of the program that came since `before`, by its title.
    bool boxShownSince(const QStringList& before)
    {
        for (const QString& id : shownWindowIds()) {
            if (before.contains(id)) continue;
            QByteArray name;
            x.run({"xdotool", "getwindowname", id}, &name);
            if (name.trimmed() == "Kestrova") return true;
        }
        return false;
    }
    // The field (the description, else the text) focused, its place within
    // the window in `at`.
    void focusField(bool description, QPoint* at = nullptr)
    {
        ASSERT_TRUE(focus(window));
        x.key(description ? QStringList{"alt+d", "End"} : QStringList{"alt+d", "Tab", "ctrl+End"});
        ASSERT_TRUE(testsupport::waitFor([&] { return grabsAsideIn(debugLog()) == 1; }, 5000));
        const QRect g = x.settledGeometry(window);
        if (at) *at = QPoint(g.width() * 3 / 5, int(g.height() * (description ? 0.285 : 0.55)));
    }
    // Waits for the box that says no (printing its time since `clock`),
    // closes it, and finds the phrase as it was.
    void refusedAndUnchanged(const QStringList& before, const QElapsedTimer& clock, const char* row)
    {
        const bool told = testsupport::waitFor([&] { return boxShownSince(before); }, 15000);
        ASSERT_TRUE(told) << "no box within 15 s" << qPrintable(debugLog().right(3000));
        fprintf(stderr, "%s: the box after %lld ms\n", row, static_cast<long long>(clock.elapsed()));
        x.screenshot(QStringLiteral("slow-owner-") + row);
        x.key({"Return"});
        ASSERT_TRUE(testsupport::waitFor([&] { return !boxShownSince(before); })) << "the box stayed";
        const Saved saved = closeAndRead();
        EXPECT_EQ(saved.text, "notes text");
        EXPECT_EQ(saved.description, "notes");
    }
    Window windowId() const { return Window(window.toULongLong()); }
};

struct SlowOffer {
    const char* name;
    bool intoDescription;
    OwnerOffer offer;
};

class SlowOwnerPastes : public SlowOwnerPaste, public ::testing::WithParamInterface<SlowOffer> {};

} // namespace

// Whether the program's window `w` answers a window manager's ping within
// `ms`: the answer goes to the root window.
bool answersPing(const QString& display, Window w, int ms)
{
    Display* d = XOpenDisplay(display.toLocal8Bit().constData());
    if (!d) return false;
    const Window root = DefaultRootWindow(d);
    XSelectInput(d, root, StructureNotifyMask);
    const Atom protocols = XInternAtom(d, "WM_PROTOCOLS", False);
    const Atom ping = XInternAtom(d, "_NET_WM_PING", False);
    XEvent ask = {};
    ask.xclient.type = ClientMessage;
    ask.xclient.window = w;
    ask.xclient.message_type = protocols;
    ask.xclient.format = 32;
    ask.xclient.data.l[0] = long(ping);
    ask.xclient.data.l[1] = CurrentTime;
    ask.xclient.data.l[2] = long(w);
    XSendEvent(d, w, False, NoEventMask, &ask);
    XFlush(d);
    bool answered = false;
    testsupport::waitFor([&] {
        while (!answered && XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
            answered = e.type == ClientMessage && e.xclient.message_type == protocols
                       && Atom(e.xclient.data.l[0]) == ping && Window(e.xclient.data.l[2]) == w;
        }
        return answered;
    }, ms);
    XCloseDisplay(d);
    return answered;
}

// Ctrl+V while another program answers late: the program answers while
// the owner holds its answer back, then a box says no (too large, or not
// handed over within the read's deadline).
TEST_P(SlowOwnerPastes, IsRefusedSayingWhy)
{
    ASSERT_NO_FATAL_FAILURE(showThePhrase());
    const SlowOffer& row = GetParam();
    testsupport::SelectionOwner owner(x.display(), row.offer);
    ASSERT_TRUE(owner.owns());
    ASSERT_NO_FATAL_FAILURE(focusField(row.intoDescription));
    const QStringList before = shownWindowIds();
    QElapsedTimer clock;
    clock.start();
    x.key({"ctrl+v"});
    // An owner that lists its formats late may be asked for nothing more
    // within the read's deadline.
    ASSERT_TRUE(testsupport::waitFor(
        [&] { return row.offer.targetsLateMs > 0 ? owner.requests() > 0 : owner.dataRequests() > 0; }, 10000))
        << "nothing asked for";
    EXPECT_TRUE(answersPing(x.display(), windowId(), 1000)) << "no answer while the offer was read";
    EXPECT_EQ(owner.served(), 0) << "the ping was answered only once the offer was handed over";
    ASSERT_NO_FATAL_FAILURE(refusedAndUnchanged(before, clock, row.name));
    EXPECT_EQ(program.state(), QProcess::Running);
    if (HasFailure())
        fprintf(stderr, "%s\n", qPrintable(debugLog().right(6000)));
}

INSTANTIATE_TEST_SUITE_P(
    Owners, SlowOwnerPastes,
    ::testing::Values(SlowOffer{"Late50MB", false, OwnerOffer{.bytes = 50 << 20, .dataLateMs = 1500}},
                      SlowOffer{"Late50MBIntoDescription", true, OwnerOffer{.bytes = 50 << 20, .dataLateMs = 1500}},
                      SlowOffer{"EveryAnswerLate", false, OwnerOffer{.bytes = 5, .targetsLateMs = 1500, .dataLateMs = 1500}},
                      SlowOffer{"NeverHandedOver", true, OwnerOffer{.bytes = 5, .dataLateMs = 30000}}),
    [](const ::testing::TestParamInfo<SlowOffer>& info) { return std::string(info.param.name); });

// An owner that sends without end: refused, and the thread and the
// connection that drop the rest of its transfer are gone within 10 s.
TEST_F(SlowOwnerPaste, TransferWithoutEndIsRefusedAndLetGo)
{
    ASSERT_NO_FATAL_FAILURE(showThePhrase());
    testsupport::SelectionOwner owner(x.display(), OwnerOffer{.bytes = -1});
    ASSERT_TRUE(owner.owns());
    ASSERT_NO_FATAL_FAILURE(focusField(false));
    const QStringList before = shownWindowIds();
    x.key({"ctrl+v"});
    ASSERT_TRUE(testsupport::waitFor([&] { return boxShownSince(before); }, 15000)) << qPrintable(debugLog().right(3000));
    QElapsedTimer refused;
    refused.start();
    const bool letGo = testsupport::waitFor(
        [&] { return owner.requestorGone() && drainThreadsOf(program.processId()) == 0; }, 10000);
    EXPECT_TRUE(letGo) << "after " << refused.elapsed() << " ms: " << drainThreadsOf(program.processId())
                       << " drain threads, requestor " << (owner.requestorGone() ? "gone" : "there");
    x.key({"Return"});
    ASSERT_TRUE(testsupport::waitFor([&] { return !boxShownSince(before); })) << "the box stayed";
    const Saved saved = closeAndRead();
    EXPECT_EQ(saved.text, "notes text");
    if (HasFailure())
        fprintf(stderr, "%s\n", qPrintable(debugLog().right(6000)));
}

// 50 MB dropped by another program onto the description and the text: the
// program answers while it reads the drop (the owner hands it over late),
// a box says no, and the drop is finished (refused).
TEST_F(SlowOwnerPaste, Drop50MBIsRefused)
{
    ASSERT_NO_FATAL_FAILURE(showThePhrase());
    ASSERT_TRUE(answersPing(x.display(), windowId(), 10000)) << "the window answers no ping";
    for (const bool description : {true, false}) {
        SCOPED_TRACE(description ? "onto the description" : "onto the text");
        testsupport::SelectionOwner owner(
            x.display(), OwnerOffer{.selection = "XdndSelection", .bytes = 50 << 20, .dataLateMs = 1500});
        ASSERT_TRUE(owner.owns());
        QPoint at;
        ASSERT_NO_FATAL_FAILURE(focusField(description, &at));
        const QStringList before = shownWindowIds();
        QElapsedTimer clock;
        clock.start();
        ASSERT_TRUE(owner.dropOn(windowId(), at.x(), at.y())) << "the window took no drop";
        ASSERT_TRUE(testsupport::waitFor([&] { return owner.dataRequests() > 0; }, 10000)) << "the drop was not read";
        // Asked while the owner still holds the data back.
        EXPECT_TRUE(answersPing(x.display(), windowId(), 1000)) << "no answer while the drop was read";
        EXPECT_EQ(owner.served(), 0) << "the ping was answered only once the drop was handed over";
        const bool told = testsupport::waitFor([&] { return boxShownSince(before); }, 15000);
        ASSERT_TRUE(told) << "no box within 15 s" << qPrintable(debugLog().right(3000));
        fprintf(stderr, "drop %s: the box after %lld ms\n", description ? "description" : "text",
                static_cast<long long>(clock.elapsed()));
        x.screenshot(QStringLiteral("drop-50MB-") + (description ? "description" : "text"));
        EXPECT_TRUE(testsupport::waitFor([&] { return owner.finishedDrop(); }, 10000)) << "the drop was not finished";
        x.key({"Return"});
        ASSERT_TRUE(testsupport::waitFor([&] { return !boxShownSince(before); })) << "the box stayed";
    }
    const Saved saved = closeAndRead();
    EXPECT_EQ(saved.text, "notes text");
    EXPECT_EQ(saved.description, "notes");
    if (HasFailure())
        fprintf(stderr, "%s\n", qPrintable(debugLog().right(6000)));
}

namespace {

// A right click into a field while another program holds the clipboard and
// answers its list of formats late or never: the phrase editor's text, a
// spin box (the Insert table window's Columns, its menu opened by the
// keyboard), and a form's multi-line field.
enum class MenuField { PhraseEditor, SpinBox, FormField };

struct SlowMenu {
    const char* name;
    MenuField field;
    int lateMs; // the owner's answers, each
};

class SlowOwnerMenus : public MacroWindowPaste, public ::testing::WithParamInterface<SlowMenu> {};

} // namespace

// The menu shows within 2.5 s (before, Qt read the clipboard for it on the
// main thread: no menu for 6 s and more, the program deaf meanwhile), the
// program answers while the owner holds its answer back, and Escape closes
// the menu.
TEST_P(SlowOwnerMenus, ShowAtOnceWhileTheOwnerIsLate)
{
    const SlowMenu& row = GetParam();
    QString on;
    QPoint click;
    testsupport::SelectionOwner owner(
        x.display(), OwnerOffer{.bytes = 5, .targetsLateMs = row.lateMs, .dataLateMs = row.lateMs});
    ASSERT_TRUE(owner.owns());
    if (row.field == MenuField::PhraseEditor) {
        ASSERT_NO_FATAL_FAILURE(showThePhrase());
        ASSERT_TRUE(focus(window));
        x.key({"alt+d", "Tab", "ctrl+End"});
        ASSERT_TRUE(testsupport::waitFor([&] { return grabsAsideIn(debugLog()) == 1; }, 5000));
        on = window;
        const QRect g = x.settledGeometry(window);
        click = QPoint(g.width() * 3 / 5, int(g.height() * 0.55));
    } else if (row.field == MenuField::SpinBox) {
        ASSERT_NO_FATAL_FAILURE(showThePhrase());
        ASSERT_TRUE(focus(window));
        // The toolbar's Insert table button, above the text.
        const QRect g = x.settledGeometry(window);
        ASSERT_TRUE(x.click(window, int(g.width() * 0.6413), int(g.height() * 0.379)));
        on = waitForWindow("^Insert table$", 10000);
        ASSERT_FALSE(on.isEmpty()) << "no Insert table window";
        ASSERT_TRUE(focus(on));
        x.key({"alt+c"}); // the Columns field
    } else {
        on = runInTheTarget("{#form -text Pastes}{#formeditbox -def kept}", "^Pastes$");
        ASSERT_FALSE(on.isEmpty());
        const QRect g = x.settledGeometry(on);
        click = QPoint(g.width() / 2, g.height() / 4);
    }
    // The spin box's menu by the keyboard: a new window anywhere.
    const bool byKeys = row.field == MenuField::SpinBox;
    const QPoint at = x.settledGeometry(on).topLeft() + click;
    const QStringList before = shownWindowIds();
    QElapsedTimer clock;
    clock.start();
    if (byKeys) {
        x.key({"Menu"});
    } else {
        ASSERT_TRUE(x.click(on, click.x(), click.y(), 1, 3));
    }
    QString menu;
    ASSERT_TRUE(testsupport::waitFor([&] {
        for (const QString& id : shownWindowIds())
            if (!before.contains(id) && (byKeys || x.windowGeometry(id).adjusted(-3, -3, 3, 3).contains(at))) menu = id;
        return !menu.isEmpty();
    }, 15000)) << "no menu within 15 s" << qPrintable(debugLog().right(3000));
    const qint64 ms = clock.elapsed();
    fprintf(stderr, "%s: the menu after %lld ms\n", row.name, static_cast<long long>(ms));
    EXPECT_LE(ms, 2500) << "the menu came late";
    // Asked while the owner still holds its list back.
    EXPECT_TRUE(answersPing(x.display(), Window(on.toULongLong()), 1000)) << "no answer while the owner is late";
    if (row.lateMs > 5000) EXPECT_EQ(owner.served(), 0);
    x.screenshot(QStringLiteral("slow-owner-menu-") + row.name);
    x.key({"Escape"});
    EXPECT_TRUE(testsupport::waitFor([&] { return !shownWindowIds().contains(menu); })) << "the menu stayed";
    ASSERT_EQ(program.state(), QProcess::Running);
    if (row.field == MenuField::FormField) {
        ASSERT_TRUE(focus(on));
        x.key({"ctrl+Return"});
        EXPECT_EQ(typed("kept"), "kept");
    } else {
        if (byKeys) {
            x.key({"Escape"}); // the Insert table window, inserting nothing
            ASSERT_TRUE(waitGone("^Insert table$"));
        }
        const Saved saved = closeAndRead();
        EXPECT_EQ(saved.text, "notes text");
    }
    if (HasFailure())
        fprintf(stderr, "%s\n", qPrintable(debugLog().right(6000)));
}

INSTANTIATE_TEST_SUITE_P(
    Owners, SlowOwnerMenus,
    ::testing::Values(SlowMenu{"SpinBoxOwnerNeverAnswers", MenuField::SpinBox, 30000},
                      SlowMenu{"SpinBoxOwnerLate", MenuField::SpinBox, 1500},
                      SlowMenu{"PhraseEditorOwnerNeverAnswers", MenuField::PhraseEditor, 30000},
                      SlowMenu{"PhraseEditorOwnerLate", MenuField::PhraseEditor, 1500},
                      SlowMenu{"FormFieldOwnerNeverAnswers", MenuField::FormField, 30000},
                      SlowMenu{"FormFieldOwnerLate", MenuField::FormField, 1500}),
    [](const ::testing::TestParamInfo<SlowMenu>& info) { return std::string(info.param.name); });

// {#insertclipboard} while the clipboard's owner never answers: the
// insertion goes on within about two seconds without the clipboard's text
// (before, Qt's read held the program five seconds for each of its looks).
TEST_F(MacroWindowPaste, InsertClipboardGoesOnWhenTheOwnerNeverAnswers)
{
    testsupport::SelectionOwner owner(x.display(), OwnerOffer{.bytes = 5, .targetsLateMs = 30000, .dataLateMs = 30000});
    ASSERT_TRUE(owner.owns());
    ASSERT_NO_FATAL_FAILURE(requestInTheTarget("A{#insertclipboard}B"));
    // From the moment the program asked the owner (Qt's read waited five
    // seconds for its first answer alone).
    ASSERT_TRUE(testsupport::waitFor([&] { return owner.requests() > 0; }, 15000)) << "the owner was not asked";
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(typed("AB"), "AB") << qPrintable(debugLog().right(3000));
    const qint64 ms = clock.elapsed();
    fprintf(stderr, "typed %lld ms after the owner was asked\n", static_cast<long long>(ms));
    EXPECT_LE(ms, 4000) << "the insertion waited for the owner";
    EXPECT_TRUE(debugLog().contains("Clipboard text not inserted")) << "no word of it in the log";
    EXPECT_EQ(program.state(), QProcess::Running);
    if (HasFailure())
        fprintf(stderr, "%s\n", qPrintable(debugLog().right(6000)));
}

// 50 MB dropped by another program onto the phrase tree, the owner handing
// it over late: the program answers meanwhile, a box says why nothing was
// added, the drop is finished (refused), and an end asked for right after
// is carried out promptly (Qt's own read of such a drop held the program
// for seconds, and its end for as long again).
TEST_F(SlowOwnerPaste, Drop50MBOntoTheTreeIsRefused)
{
    ASSERT_NO_FATAL_FAILURE(showThePhrase());
    ASSERT_TRUE(answersPing(x.display(), windowId(), 10000)) << "the window answers no ping";
    testsupport::SelectionOwner owner(x.display(),
                                      OwnerOffer{.selection = "XdndSelection", .bytes = 50 << 20, .dataLateMs = 1500});
    ASSERT_TRUE(owner.owns());
    ASSERT_TRUE(focus(window));
    // The phrase "notes", the tree's second row.
    const QRect g = x.settledGeometry(window);
    const QStringList before = shownWindowIds();
    ASSERT_TRUE(owner.dropOn(windowId(), g.width() / 12, int(g.height() * 0.308))) << "the tree took no drop";
    ASSERT_TRUE(testsupport::waitFor([&] { return owner.dataRequests() > 0; }, 10000)) << "the drop was not read";
    EXPECT_TRUE(answersPing(x.display(), windowId(), 1000)) << "no answer while the drop was read";
    EXPECT_EQ(owner.served(), 0) << "the ping was answered only once the drop was handed over";
    ASSERT_TRUE(testsupport::waitFor([&] { return boxShownSince(before); }, 15000))
        << "no box within 15 s" << qPrintable(debugLog().right(3000));
    x.screenshot("drop-50MB-tree");
    EXPECT_TRUE(testsupport::waitFor([&] { return owner.finishedDrop(); }, 10000)) << "the drop was not finished";
    x.key({"Return"});
    ASSERT_TRUE(testsupport::waitFor([&] { return !boxShownSince(before); })) << "the box stayed";
    const Saved saved = closeAndRead();
    EXPECT_EQ(saved.description, "notes");
    EXPECT_EQ(saved.text, "notes text");
    QElapsedTimer ending;
    ending.start();
    EXPECT_EQ(runSecond({"-shutdown"}), 0);
    EXPECT_TRUE(program.waitForFinished(5000)) << "the program did not end within 5 s";
    fprintf(stderr, "tree drop: ended %lld ms after -shutdown\n", static_cast<long long>(ending.elapsed()));
    if (HasFailure())
        fprintf(stderr, "%s\n", qPrintable(debugLog().right(6000)));
}

// A phrase pasted by the clipboard while the clipboard's owner never
// answers: the program reads the user's clipboard, to give it back after
// the paste, only within the paste's two seconds (before, Qt's read held
// it five seconds for each format), answering meanwhile; the phrase goes
// in, and the clipboard is not left holding it.
TEST_F(MacroWindowPaste, PhrasePastedWhileTheOwnerNeverAnswersGoesInPromptly)
{
    testsupport::SelectionOwner owner(x.display(), OwnerOffer{.bytes = 5, .targetsLateMs = 30000, .dataLateMs = 30000});
    ASSERT_TRUE(owner.owns());
    // Longer than the texts the program types key by key: it is pasted.
    const QString phrase = "P" + QString(800, QLatin1Char('x')) + "Q";
    ASSERT_NO_FATAL_FAILURE(requestInTheTarget(phrase));
    ASSERT_TRUE(testsupport::waitFor([&] { return owner.requests() > 0; }, 15000)) << "the owner was not asked";
    QElapsedTimer clock;
    clock.start();
    // The main thread is the one that answers; asked while the owner is silent.
    const auto programWindow = [&] {
        QByteArray ids;
        x.run({"xdotool", "search", "--pid", QString::number(program.processId())}, &ids);
        const QList<QByteArray> list = ids.trimmed().split('\n');
        return list.isEmpty() ? Window(None) : Window(list.last().toULongLong());
    };
    const Window w = programWindow();
    ASSERT_NE(w, Window(None)) << "no window of the program to ask";
    EXPECT_TRUE(answersPing(x.display(), w, 1000)) << "no answer while the owner is silent";
    EXPECT_EQ(owner.served(), 0);
    EXPECT_EQ(typed(phrase), phrase) << qPrintable(debugLog().right(3000));
    const qint64 ms = clock.elapsed();
    fprintf(stderr, "pasted %lld ms after the owner was asked\n", static_cast<long long>(ms));
    EXPECT_LE(ms, 3500) << "the paste waited for the owner";
    EXPECT_TRUE(testsupport::waitFor([&] { return debugLog().contains("cannot be given back whole"); }))
        << "no word of it in the log";
    EXPECT_TRUE(testsupport::waitFor([&] { return !selectionOwned(x.display(), "CLIPBOARD"); }, 10000))
        << "the clipboard still holds the phrase";
    EXPECT_EQ(program.state(), QProcess::Running);
    if (HasFailure())
        fprintf(stderr, "%s\n", qPrintable(debugLog().right(6000)));
}

// The user's own Ctrl+V in another program while the clipboard's owner
// never answers: the program goes on answering (it reads no clipboard on
// the main thread for it).
TEST_F(MacroWindowPaste, UsersPasteInTheTargetWhileTheOwnerNeverAnswers)
{
    testsupport::SelectionOwner owner(x.display(), OwnerOffer{.bytes = 5, .targetsLateMs = 30000, .dataLateMs = 30000});
    ASSERT_TRUE(owner.owns());
    ASSERT_NO_FATAL_FAILURE(showThePhrase());
    const Window main = Window(window.toULongLong());
    ASSERT_TRUE(home.write("target.py", kTarget));
    x.spawn({"python3", home.path("target.py"), out, ""});
    const QString target = waitForWindow("^kestrova-target$");
    ASSERT_TRUE(!target.isEmpty() && focus(target));
    x.key({"ctrl+v"});
    ASSERT_TRUE(testsupport::waitFor([&] { return owner.requests() > 0; }, 15000)) << "the target did not paste";
    EXPECT_TRUE(answersPing(x.display(), main, 1000)) << "no answer while the owner is silent";
    EXPECT_EQ(owner.served(), 0);
    EXPECT_EQ(program.state(), QProcess::Running);
    if (HasFailure())
        fprintf(stderr, "%s\n", qPrintable(debugLog().right(6000)));
}

namespace {

struct TreeOffer {
    const char* name;
    OwnerOffer offer;
};

class SlowOwnerTreePaste : public SlowOwnerPaste, public ::testing::WithParamInterface<TreeOffer> {};

} // namespace

// The tree's Paste of another program's node package that its owner does
// not hand over, or that is beyond the paste's bound: the package is read
// as a paste reads it, the program answering meanwhile (before, Qt's read
// held it five seconds and more), a box says why, and nothing is added.
TEST_P(SlowOwnerTreePaste, IsRefusedSayingWhy)
{
    const TreeOffer& row = GetParam();
    testsupport::SelectionOwner owner(x.display(), row.offer);
    ASSERT_TRUE(owner.owns());
    ASSERT_NO_FATAL_FAILURE(showThePhrase());
    // Paste follows the owner's list, asked on a thread as the tree's
    // commands are looked at: the keys again until the program asks for
    // the package.
    const QStringList before = shownWindowIds();
    QElapsedTimer clock;
    ASSERT_TRUE(testsupport::waitFor([&] {
        press(window, {"ctrl+v"});
        clock.start();
        return testsupport::waitFor([&] { return owner.dataRequests() > 0; }, 1000);
    }, 15000)) << "the package was not asked for";
    if (row.offer.dataLateMs > 0) {
        EXPECT_TRUE(answersPing(x.display(), windowId(), 1000)) << "no answer while the owner holds the package back";
        EXPECT_EQ(owner.served(), 0);
    }
    ASSERT_TRUE(testsupport::waitFor([&] { return boxShownSince(before); }, 15000))
        << "no box within 15 s" << qPrintable(debugLog().right(3000));
    const qint64 ms = clock.elapsed();
    fprintf(stderr, "%s: the box after %lld ms\n", row.name, static_cast<long long>(ms));
    EXPECT_LE(ms, 4000) << "the box came late";
    x.screenshot(QStringLiteral("tree-paste-") + row.name);
    x.key({"Return"});
    ASSERT_TRUE(testsupport::waitFor([&] { return !boxShownSince(before); })) << "the box stayed";
    const Saved saved = closeAndRead();
    EXPECT_EQ(saved.description, "notes") << "nothing was added";
    if (HasFailure())
        fprintf(stderr, "%s\n", qPrintable(debugLog().right(6000)));
}

INSTANTIATE_TEST_SUITE_P(
    Owners, SlowOwnerTreePaste,
    ::testing::Values(
        TreeOffer{"NeverHandedOver", OwnerOffer{.target = "application/x-kestrova-xml", .bytes = 5, .dataLateMs = 30000}},
        TreeOffer{"BeyondTheBound", OwnerOffer{.target = "application/x-kestrova-xml", .bytes = 2 << 20}}),
    [](const ::testing::TestParamInfo<TreeOffer>& info) { return std::string(info.param.name); });

namespace {

struct GivenBack {
    const char* name;
    OwnerOffer offer;
};

class OwnersClipboardGivenBack : public MacroWindowPaste, public ::testing::WithParamInterface<GivenBack> {};

} // namespace

// A phrase pasted by the clipboard while another program holds it with a
// formatted text or a picture: the phrase goes in,
// and the clipboard gets back what that program offered, in its format.
TEST_P(OwnersClipboardGivenBack, AfterThePaste)
{
    const GivenBack& row = GetParam();
    testsupport::SelectionOwner owner(x.display(), row.offer);
    ASSERT_TRUE(owner.owns());
    const QString phrase = "P" + QString(800, QLatin1Char('x')) + "Q";
    ASSERT_NO_FATAL_FAILURE(requestInTheTarget(phrase));
    EXPECT_EQ(typed(phrase), phrase) << qPrintable(debugLog().right(3000));
    QByteArray back;
    EXPECT_TRUE(testsupport::waitFor([&] {
        back.clear();
        x.run({"xclip", "-o", "-selection", "clipboard", "-t", row.offer.target}, &back, 5000);
        return back == QByteArray(int(row.offer.bytes), 'x');
    }, 10000)) << back.size() << " bytes back";
    EXPECT_FALSE(debugLog().contains("cannot be given back whole"));
    if (HasFailure())
        fprintf(stderr, "%s\n", qPrintable(debugLog().right(6000)));
}

INSTANTIATE_TEST_SUITE_P(
    Owners, OwnersClipboardGivenBack,
    ::testing::Values(GivenBack{"Html", OwnerOffer{.target = "text/html", .bytes = 5}},
                      GivenBack{"Picture", OwnerOffer{.target = "image/png", .bytes = 60000}}),
    [](const ::testing::TestParamInfo<GivenBack>& info) { return std::string(info.param.name); });
