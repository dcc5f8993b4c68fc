// The phrase's selected text dragged out of its page with the mouse, the way
// a person drags it: pressed on the selection, moved a little at a time until
// the drag shows, carried onto the phrase tree or into another program's text
// field (GTK), and released. Once the button is up the program holds the
// mouse no more: a click into another program's window activates it, and
// another program can take the pointer.
#include "store/Phrase.h"
#include "tests/e2e/ProgramOnDesktop.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {

// A GTK 3 window titled "kestrova-drop-target" with one text field: what
// the field holds goes to the file argv[1]; argv[1] + ".motion" counts the
// drag's moves over it.
const char* const kGtkDropTarget = R"(import os, sys
import gi
gi.require_version("Gtk", "3.0")
from gi.repository import Gtk
out = sys.argv[1]
def keep(path, s):
    with open(path + ".tmp", "w", encoding="utf-8") as f: f.write(s)
    os.replace(path + ".tmp", path)
win = Gtk.Window(title="kestrova-drop-target")
win.set_default_size(360, 80)
entry = Gtk.Entry()
entry.connect("changed", lambda e: keep(out, e.get_text()))
moves = [0]
def motion(widget, context, x, y, time):
    moves[0] += 1
    keep(out + ".motion", str(moves[0]))
    return False
entry.connect("drag-motion", motion)
win.add(entry)
win.connect("destroy", Gtk.main_quit)
win.show_all()
Gtk.main()
)";

// The mouse as a person moves it: XTest on a connection of its own, every
// step sent at once.
class Mouse {
public:
    explicit Mouse(const QString& display) : d_(XOpenDisplay(display.toLocal8Bit().constData())) {}
    ~Mouse()
    {
        if (!d_) return;
        if (down_) button(false);
        XCloseDisplay(d_);
    }
    Mouse(const Mouse&) = delete;
    Mouse& operator=(const Mouse&) = delete;
    bool ok() const { return d_ != nullptr; }

    void moveTo(const QPoint& p)
    {
        XTestFakeMotionEvent(d_, DefaultScreen(d_), p.x(), p.y(), CurrentTime);
        XSync(d_, False);
        at_ = p;
    }
    void button(bool down)
    {
        XTestFakeButtonEvent(d_, 1, down ? True : False, CurrentTime);
        XSync(d_, False);
        down_ = down;
    }
    // Steps of a few pixels towards `to`, each once `between` holds (the
    // program or the other program has seen the one before); false when one
    // did not come to hold in time.
    bool glideTo(const QPoint& to, const std::function<bool()>& between = {})
    {
        const QPoint from = at_;
        const int steps = std::max(1, (to - from).manhattanLength() / 6);
        for (int i = 1; i <= steps; ++i) {
            moveTo(from + (to - from) * i / steps);
            if (between && !testsupport::waitFor(between, 10000)) return false;
        }
        return true;
    }
    // Whether another program can take the pointer now: a grab that is
    // taken is let go at once.
    bool pointerCanBeGrabbed()
    {
        const int r = XGrabPointer(d_, DefaultRootWindow(d_), False, ButtonPressMask, GrabModeAsync, GrabModeAsync,
                                   None, None, CurrentTime);
        if (r == GrabSuccess) XUngrabPointer(d_, CurrentTime);
        XSync(d_, False);
        return r == GrabSuccess;
    }
    QPoint at() const { return at_; }
    // Where the window `id`'s top left corner is on the screen; a null point
    // when the window is gone.
    QPoint originOf(const QString& id)
    {
        XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        Window child = 0;
        int x = 0, y = 0;
        const bool placed = XTranslateCoordinates(d_, id.toULong(), DefaultRootWindow(d_), 0, 0, &x, &y, &child);
        XSync(d_, False);
        XSetErrorHandler(previous);
        return placed ? QPoint(x, y) : QPoint();
    }

private:
    Display* d_;
    QPoint at_;
    bool down_ = false;
};

class EditorDrag : public ProgramOnDesktop {
protected:
    // The main window showing the phrase "notes", its text selected whole.
    void showTheSelectedText()
    {
        ASSERT_TRUE(writePhrases([](PhraseFile* f) {
            auto* p = static_cast<Phrase*>(f->Add(NodeType::Phrase, "notes", QString(), true));
            p->SetData("dragged words", {}, {}, nullptr, nullptr, {}, {}, {});
        }));
        startTrayHost(); // no box saying there is none
        ASSERT_TRUE(startProgram()) << qPrintable(debugLog());
        window = openMainWindow();
        ASSERT_FALSE(window.isEmpty());
        // The phrase below the selected file; its text (Alt+D, Tab), all of it.
        press(window, {"Down"});
        x.key({"alt+d", "Tab", "ctrl+a"});
        // Its size; where it is, the X server tells (startDrag).
        page = x.settledGeometry(window);
        ASSERT_FALSE(page.isNull());
    }
    // The other program's text field at the screen's foot, shown; its window.
    QString startGtkField()
    {
        EXPECT_TRUE(home.write("drop-target.py", kGtkDropTarget));
        // GTK's Python bindings are the system's.
        x.spawn({"/usr/bin/python3", home.path("drop-target.py"), dropped});
        const QString id = waitForWindow("^kestrova-drop-target$");
        if (id.isEmpty()) return id;
        x.run({"xdotool", "windowmove", "--sync", id, "20", "880"});
        x.settledGeometry(id);
        return id;
    }
    // Pressed on the selection's first letter and moved out of the field
    // to the left, as a hand heading for the tree does: the drag starts
    // once the pointer has left the field. Then a little at a time until
    // the program shows its drag window (a text's is one pixel, without a
    // picture); false when no drag started.
    bool startDrag(Mouse& mouse)
    {
        page.moveTopLeft(mouse.originOf(window));
        const QPoint onText = page.topLeft() + QPoint(int(page.width() * 0.318), int(page.height() * 0.437));
        mouse.moveTo(onText);
        const QStringList before = shownWindowIds();
        mouse.button(true);
        const auto dragShows = [&] {
            for (const QString& id : shownWindowIds())
                if (!before.contains(id) && x.windowGeometry(id).size() == QSize(1, 1)) return true;
            return false;
        };
        for (int step = 1; step <= 8 && !dragShows(); ++step) {
            mouse.moveTo(onText - QPoint(10 + 2 * step, 0));
            testsupport::waitFor(dragShows, 300);
        }
        return testsupport::waitFor(dragShows, 10000);
    }
    // The selected text dragged out of the field with the other program's
    // field shown (`field`), the button still down.
    void dragTheSelection(Mouse& mouse)
    {
        ASSERT_TRUE(mouse.ok());
        ASSERT_NO_FATAL_FAILURE(showTheSelectedText());
        field = startGtkField();
        ASSERT_FALSE(field.isEmpty());
        ASSERT_TRUE(focus(window));
        ASSERT_TRUE(startDrag(mouse)) << "no drag started";
    }
    // After the release: the pointer free for another program, and a click
    // into `other` activating it.
    void expectTheMouseFree(Mouse& mouse, const QString& other)
    {
        EXPECT_TRUE(testsupport::waitFor([&] { return mouse.pointerCanBeGrabbed(); }, 5000))
            << "the pointer is still held";
        QRect g = x.settledGeometry(other);
        ASSERT_FALSE(g.isNull());
        g.moveTopLeft(mouse.originOf(other));
        mouse.moveTo(g.center());
        mouse.button(true);
        mouse.button(false);
        EXPECT_TRUE(testsupport::waitFor([&] {
            QByteArray active;
            x.run({"xdotool", "getactivewindow"}, &active);
            return active.trimmed() == other.toLatin1();
        }, 5000)) << "a click into another program's window did not activate it";
        EXPECT_TRUE(mouse.pointerCanBeGrabbed()) << "the pointer is held again";
        EXPECT_EQ(program.state(), QProcess::Running);
    }
    void TearDown() override
    {
        if (HasFailure()) fprintf(stderr, "%s\n", qPrintable(debugLog().right(6000)));
        ProgramOnDesktop::TearDown();
    }

    QString window, field;
    QRect page;
    const QString dropped = home.path("dropped.txt");
};

} // namespace

// The selection dropped into another program's text field: the field has
// the words, the phrase keeps them (a drop outside the program copies), and
// the mouse is free.
TEST_F(EditorDrag, DroppedIntoAnotherProgramsFieldLeavesTheMouseFree)
{
    Mouse mouse(x.display());
    ASSERT_NO_FATAL_FAILURE(dragTheSelection(mouse));
    x.screenshot("editordrag-dragging");
    QRect g = x.settledGeometry(field);
    g.moveTopLeft(mouse.originOf(field));
    ASSERT_TRUE(mouse.glideTo(g.center()));
    const auto moves = [&] { return readFile(dropped + ".motion").toInt(); };
    ASSERT_TRUE(testsupport::waitFor([&] { return moves() > 0; })) << "the drag did not reach the field";
    // The program sends a move on only once the field has answered the one
    // before (whether it takes the text), and drops a move that comes
    // meanwhile: the hand goes on moving a little until one more arrives,
    // and the drop after it is taken.
    const int seen = moves();
    bool answered = false;
    for (int step = 1; step <= 50 && !answered; ++step) {
        mouse.moveTo(g.center() + QPoint(step % 2 ? 4 : 0, 0));
        answered = testsupport::waitFor([&] { return moves() > seen; }, 200);
    }
    ASSERT_TRUE(answered) << "the field did not answer";
    mouse.button(false);
    EXPECT_TRUE(testsupport::waitFor([&] { return readFile(dropped).contains("dragged words"); }))
        << qPrintable(readFile(dropped));
    x.screenshot("editordrag-dropped");
    expectTheMouseFree(mouse, field);

    ASSERT_TRUE(closeMainWindowWithEscape());
    PhraseRoot main("tester", "", "");
    PhraseFile* f = savedPhrases(main);
    auto* p = f ? dynamic_cast<Phrase*>(f->LastChild()) : nullptr;
    ASSERT_TRUE(p);
    EXPECT_EQ(p->PlainText(), "dragged words") << "the text left the phrase";
}

// The selection dropped onto the phrase file in the tree (a new phrase of
// it): the mouse is free, and the phrase is there.
TEST_F(EditorDrag, DroppedOntoThePhraseTreeLeavesTheMouseFree)
{
    Mouse mouse(x.display());
    ASSERT_NO_FATAL_FAILURE(dragTheSelection(mouse));
    // The file's node, the tree's first line.
    ASSERT_TRUE(mouse.glideTo(page.topLeft() + QPoint(int(page.width() * 0.12), int(page.height() * 0.275))));
    mouse.button(false);
    x.screenshot("editordrag-tree");
    expectTheMouseFree(mouse, field);

    ASSERT_TRUE(closeMainWindowWithEscape());
    PhraseRoot main("tester", "", "");
    PhraseFile* f = savedPhrases(main);
    QStringList texts;
    for (DataNode* d = f->FirstChild(); d; d = d->NextData())
        if (auto* p = dynamic_cast<Phrase*>(d)) texts << p->PlainText();
    EXPECT_TRUE(texts.contains("dragged words")) << qPrintable(texts.join('|'));
}
