// A phrase's paste into a field that reads the clipboard late, as a busy
// program does: the field gets the phrase, never what the user had copied,
// the text after the paste comes after it, and the user's clipboard is
// back afterwards; also while a clipboard manager fetches every new owner's
// text the moment it takes the clipboard.
#include "foundation/HotkeyWord.h"
#include "store/Phrase.h"
#include "tests/e2e/ProgramOnDesktop.h"

#include <QElapsedTimer>
#include <QImage>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <atomic>
#include <mutex>
#include <thread>

namespace {

// A text field that reads the clipboard argv[2] ms after its paste key
// (never when negative), its text kept in argv[1]; the user's own clipboard
// ("USERCLIP") it puts there as it starts. argv[3] says how it reads: "self"
// asks for text itself, "helper" has another process read it (xclip, as
// programs under a compatibility layer read through a process of the
// layer's), "toolkit" takes Tk's own paste (text, else the older text format).
const char* const kLateField = R"(import os, subprocess, sys, tkinter as tk
out, late = sys.argv[1], int(sys.argv[2])
how = sys.argv[3] if len(sys.argv) > 3 else "self"
root = tk.Tk(); root.title("kestrova-late-field")
root.clipboard_clear(); root.clipboard_append("USERCLIP")
t = tk.Text(root, width=60, height=6); t.pack(); t.focus_force()
def read():
    if how == "toolkit":
        t.tk.call("tk_textPaste", t)
        return
    if how == "helper":
        p = subprocess.run(["xclip", "-o", "-selection", "clipboard"], capture_output=True, timeout=10)
        s = p.stdout.decode("utf-8", "replace") if p.returncode == 0 else "<nothing: xclip %d>" % p.returncode
    else:
        try:
            s = root.selection_get(selection="CLIPBOARD", type="UTF8_STRING")
        except tk.TclError as e:
            s = "<nothing: %s>" % e
    t.insert("insert", s)
def paste(event):
    if late >= 0:
        root.after(late, read)
    return "break"
t.bind("<<Paste>>", paste)
last = [None]
def dump():
    s = t.get("1.0", "end-1c")
    if s != last[0]:
        last[0] = s
        with open(out + ".tmp", "w", encoding="utf-8") as f: f.write(s)
        os.replace(out + ".tmp", out)
    root.after(20, dump)
root.after(20, dump)
root.mainloop()
)";

// A clipboard manager: the moment another program owns the clipboard, it
// fetches its text (on a connection and a thread of its own).
class ClipboardManager {
public:
    explicit ClipboardManager(const QString& display)
    {
        dpy_ = XOpenDisplay(display.toLatin1().constData());
        if (!dpy_)
            return;
        win_ = XCreateSimpleWindow(dpy_, DefaultRootWindow(dpy_), -10, -10, 1, 1, 0, 0, 0);
        clipboard_ = XInternAtom(dpy_, "CLIPBOARD", False);
        utf8_ = XInternAtom(dpy_, "UTF8_STRING", False);
        prop_ = XInternAtom(dpy_, "KESTROVA_TEST_MANAGER", False);
        thread_ = std::thread([this] { run(); });
    }
    ~ClipboardManager()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        if (dpy_)
            XCloseDisplay(dpy_);
    }
    ClipboardManager(const ClipboardManager&) = delete;
    ClipboardManager& operator=(const ClipboardManager&) = delete;

    bool ok() const { return dpy_ != nullptr; }
    QStringList fetched() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return fetched_;
    }

private:
    void run()
    {
        Window last = None;
        while (!stop_) {
            const Window owner = XGetSelectionOwner(dpy_, clipboard_);
            if (owner != None && owner != last) {
                last = owner;
                fetch();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    void fetch()
    {
        XConvertSelection(dpy_, clipboard_, utf8_, prop_, win_, CurrentTime);
        XFlush(dpy_);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        XEvent ev;
        while (std::chrono::steady_clock::now() < until && !stop_) {
            if (!XCheckTypedWindowEvent(dpy_, win_, SelectionNotify, &ev)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            QString text;
            if (ev.xselection.property != None) {
                Atom type = None;
                int format = 0;
                unsigned long n = 0, after = 0;
                unsigned char* data = nullptr;
                if (XGetWindowProperty(dpy_, win_, prop_, 0, 1 << 20, True, AnyPropertyType, &type, &format, &n,
                                       &after, &data) == Success && data) {
                    text = QString::fromUtf8(reinterpret_cast<const char*>(data), int(n));
                    XFree(data);
                }
            }
            std::lock_guard<std::mutex> lock(mutex_);
            fetched_.append(text);
            return;
        }
    }

    Display* dpy_ = nullptr;
    Window win_ = None;
    Atom clipboard_ = None, utf8_ = None, prop_ = None;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    mutable std::mutex mutex_;
    QStringList fetched_;
};

struct PasteHandoverOnDesktop : ProgramOnDesktop {
    PasteHandoverOnDesktop() = default;
    explicit PasteHandoverOnDesktop(OverTcp tcp) : ProgramOnDesktop(tcp) {}
    // The late field, until it shows with the focus and the user's text on
    // the clipboard; on `display` when given (its client connected there),
    // reading `how` (see kLateField).
    bool startLateField(int lateMs, const QString& display = QString(), const QString& how = QStringLiteral("self"))
    {
        if (!home.write("late-field.py", kLateField))
            return false;
        QStringList argv{"python3", home.path("late-field.py"), out, QString::number(lateMs), how};
        if (!display.isEmpty())
            argv = QStringList{"env", "DISPLAY=" + display} + argv;
        x.spawn(argv);
        QString id;
        return testsupport::waitFor([&] { return !(id = visibleWindow("^kestrova-late-field$")).isEmpty(); })
               && focus(id) && testsupport::waitFor([&] { return clipboardText() == QLatin1String("USERCLIP"); });
    }
    // A formatted phrase on Ctrl+Alt+J, and the program started.
    bool startWithFormattedPhrase(const char* plain, const char* rtf)
    {
        return writePhrases([&](PhraseFile* f) {
                   auto* p = static_cast<Phrase*>(f->Add(NodeType::Phrase, "Formatted", QString(), true));
                   p->SetData(plain, rtf, {}, nullptr, nullptr, {}, {}, {});
                   p->SetHotkey(hkCtrl | hkAlt | 'J');
               })
               && startProgram();
    }
    // A typed phrase on Ctrl+Alt+K whose file command pastes a small RTF
    // file (or `file`, made by the caller) between its typed "S" and "--END",
    // and the program started.
    bool startWithFilePhrase(const QString& file = QString())
    {
        if (file.isEmpty() && !home.write("small.rtf", "{\\rtf1\\ansi R}"))
            return false;
        const QString phrase = QStringLiteral("S{#insertfile ") + (file.isEmpty() ? home.path("small.rtf") : file)
                               + QStringLiteral("}--END");
        return writePhrases([&](PhraseFile* f) {
                   auto* p = static_cast<Phrase*>(f->Add(NodeType::Phrase, "With a file", QString(), true));
                   p->SetData(phrase, {}, {}, nullptr, nullptr, {}, {}, {});
                   p->SetPasteType(1);
                   p->SetHotkey(hkCtrl | hkAlt | 'K');
               })
               && startProgram();
    }
    // The field gets `expected` (never the user's clipboard in its place),
    // and the user's clipboard is back afterwards.
    void expectFieldThenUsersClipboard(const QString& expected)
    {
        EXPECT_TRUE(testsupport::waitFor(
            [&] { return readFile(out) == expected || readFile(out).contains(QLatin1String("USERCLIP")); }, 30000))
            << qPrintable(readFile(out));
        EXPECT_TRUE(testsupport::waitFor([&] { return clipboardText() == QLatin1String("USERCLIP"); }, 10000))
            << qPrintable(clipboardText());
        EXPECT_EQ(readFile(out), expected);
        if (HasFailure())
            fprintf(stderr, "%s\n", qPrintable(debugLog().right(6000)));
    }
    QString clipboardText()
    {
        QByteArray text;
        x.run({"xclip", "-o", "-selection", "clipboard"}, &text, 5000);
        return QString::fromUtf8(text);
    }
};

} // namespace

// A formatted phrase goes by the clipboard into a field that reads it a
// second after its Ctrl+V: the field gets the phrase, and the user's own
// clipboard is back afterwards.
TEST_F(PasteHandoverOnDesktop, AFieldThatReadsASecondLateGetsTheFormattedPhrase)
{
    ASSERT_TRUE(startWithFormattedPhrase("Hello bold", "{\\rtf1\\ansi Hello {\\b bold}}"));
    ASSERT_TRUE(startLateField(1000));

    x.key({"ctrl+alt+j"});
    expectFieldThenUsersClipboard(QStringLiteral("Hello bold"));
}

// A formatted phrase, its hotkey pressed twice at once, into a field that
// reads the clipboard 2 s after each Ctrl+V: the second insertion's paste
// waits until the field fetched the first, so the field gets the phrase
// twice, never the user's clipboard, which is back afterwards.
TEST_F(PasteHandoverOnDesktop, TwoInsertionsIntoAFieldThatReadsTwoSecondsLateGetThePhraseTwice)
{
    ASSERT_TRUE(startWithFormattedPhrase("Rich phrase words", "{\\rtf1\\ansi Rich {\\b phrase} words}"));
    ASSERT_TRUE(startLateField(2000));

    x.key({"ctrl+alt+j", "ctrl+alt+j"});
    expectFieldThenUsersClipboard(QStringLiteral("Rich phrase wordsRich phrase words"));
}

// The field's client is connected over TCP, as a program shown over the
// network is, so the server names no process for it: its request after the
// paste key is still its fetch, and the user's clipboard comes back only
// after it, though it reads a second late.
struct PasteHandoverOverTcp : PasteHandoverOnDesktop {
    PasteHandoverOverTcp() : PasteHandoverOnDesktop(OverTcp{}) {}
};

TEST_F(PasteHandoverOverTcp, AFieldWhoseProcessTheServerCannotNameGetsThePhrase)
{
    ASSERT_TRUE(startWithFormattedPhrase("Hello bold", "{\\rtf1\\ansi Hello {\\b bold}}"));
    ASSERT_TRUE(startLateField(1000, x.tcpDisplay()));

    x.key({"ctrl+alt+j"});
    expectFieldThenUsersClipboard(QStringLiteral("Hello bold"));
}

// A field that never reads the clipboard on its Ctrl+V: once the paste's
// bound passed, the insertion stops there (the text after the paste is not
// typed), the user's clipboard is back, and a balloon says why.
TEST_F(PasteHandoverOnDesktop, APasteNeverFetchedStopsThePhraseAndSaysSo)
{
    startTrayHost();
    ASSERT_TRUE(startWithFilePhrase()) << qPrintable(debugLog());
    ASSERT_TRUE(startLateField(-1));

    x.key({"ctrl+alt+k"});
    EXPECT_TRUE(testsupport::waitFor([&] { return debugLog().contains("Tray balloon: The phrase did not go in whole"); },
                                     20000));
    x.screenshot("paste-not-taken-balloon");
    EXPECT_TRUE(testsupport::waitFor([&] { return clipboardText() == QLatin1String("USERCLIP"); }, 10000))
        << qPrintable(clipboardText());
    EXPECT_TRUE(testsupport::waitFor([&] { return debugLog().contains("Paste finished in"); }));
    EXPECT_EQ(readFile(out), QLatin1String("S"));
    if (HasFailure())
        fprintf(stderr, "%s\n", qPrintable(debugLog().right(6000)));
}

// A file command's paste while a clipboard manager fetches every new owner's
// text at once, into a field that reads 400 ms late: the manager's fetch is
// not the field's, which gets the file's text, and the text typed after the
// paste comes after it.
TEST_F(PasteHandoverOnDesktop, AManagersFetchDoesNotPassForTheLateFields)
{
    ASSERT_TRUE(startWithFilePhrase()) << qPrintable(debugLog());
    ClipboardManager manager(x.display());
    ASSERT_TRUE(manager.ok());
    ASSERT_TRUE(startLateField(400));
    ASSERT_TRUE(testsupport::waitFor([&] { return manager.fetched().contains(QLatin1String("USERCLIP")); }));

    x.key({"ctrl+alt+k"});
    const auto field = [&] { return readFile(out).remove(QLatin1Char('\n')); };
    EXPECT_TRUE(testsupport::waitFor([&] { return field() == QLatin1String("SR--END"); }, 20000))
        << qPrintable(readFile(out));
    EXPECT_TRUE(testsupport::waitFor([&] { return clipboardText() == QLatin1String("USERCLIP"); }, 10000))
        << qPrintable(clipboardText());
    EXPECT_EQ(field(), QLatin1String("SR--END"));
    // The manager did fetch the paste, before the field asked for it.
    EXPECT_TRUE(manager.fetched().contains(QLatin1String("R")) || manager.fetched().contains(QLatin1String("R\n")))
        << qPrintable(manager.fetched().join(QLatin1Char('|')));
    if (HasFailure())
        fprintf(stderr, "%s\n", qPrintable(debugLog().right(6000)));
}

// A field whose clipboard another process reads (its Ctrl+V runs xclip, as
// a program under a compatibility layer reads through a process of the
// layer's): that process's read is the field's, so the phrase goes in whole
// and in order within 3 s, and the user's clipboard comes back.
TEST_F(PasteHandoverOnDesktop, AFieldWhoseClipboardAHelperReadsGetsThePhraseWhole)
{
    ASSERT_TRUE(startWithFilePhrase()) << qPrintable(debugLog());
    ASSERT_TRUE(startLateField(0, QString(), QStringLiteral("helper")));

    QElapsedTimer sinceKey;
    sinceKey.start();
    x.key({"ctrl+alt+k"});
    const auto field = [&] { return readFile(out).remove(QLatin1Char('\n')); };
    EXPECT_TRUE(testsupport::waitFor([&] { return field() == QLatin1String("SR--END"); }, 3000))
        << qPrintable(readFile(out)) << " after " << sinceKey.elapsed() << " ms";
    EXPECT_TRUE(testsupport::waitFor([&] { return clipboardText() == QLatin1String("USERCLIP"); }, 10000))
        << qPrintable(clipboardText());
    EXPECT_EQ(field(), QLatin1String("SR--END"));
    EXPECT_EQ(debugLog().indexOf("Tray balloon"), -1);
    if (HasFailure())
        fprintf(stderr, "%s\n", qPrintable(debugLog().right(6000)));
}

// A picture pasted into a Tk field, which takes text alone: its requests for
// text are refused at once, so it gets nothing for the picture (never the
// user's clipboard, which comes back), the phrase goes on, and a balloon says
// the field does not take pictures.
TEST_F(PasteHandoverOnDesktop, APictureIntoAFieldOfTextGivesItNothingAndThePhraseGoesOn)
{
    startTrayHost();
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    ASSERT_TRUE(picture.save(home.path("pic.png")));
    ASSERT_TRUE(startWithFilePhrase(home.path("pic.png"))) << qPrintable(debugLog());
    ASSERT_TRUE(startLateField(0, QString(), QStringLiteral("toolkit")));

    x.key({"ctrl+alt+k"});
    EXPECT_TRUE(testsupport::waitFor([&] { return readFile(out) == QLatin1String("S--END"); }, 20000))
        << qPrintable(readFile(out));
    EXPECT_TRUE(testsupport::waitFor([&] { return clipboardText() == QLatin1String("USERCLIP"); }, 10000))
        << qPrintable(clipboardText());
    EXPECT_TRUE(testsupport::waitFor(
        [&] { return debugLog().contains("Tray balloon: The picture of the phrase was not inserted"); }, 10000));
    x.screenshot("picture-refused-balloon");
    // A late paste of the field's own would show the user's clipboard now.
    EXPECT_EQ(readFile(out), QLatin1String("S--END"));
    EXPECT_EQ(debugLog().indexOf("did not take its paste"), -1);
    if (HasFailure())
        fprintf(stderr, "%s\n", qPrintable(debugLog().right(6000)));
}
