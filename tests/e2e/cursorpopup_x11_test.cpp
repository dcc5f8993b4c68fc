// The cursor popup end to end: two phrases share a hotkey; the menu opens
// without taking the focus, the keypad's 2 (the item keys by default)
// inserts the second phrase into the other program, which keeps the focus;
// Esc closes the menu and inserts nothing; typing searches the menu.
#include "store/FileNode.h"
#include "store/ContainerNode.h"
#include "store/PhraseRoot.h"
#include "store/Phrase.h"
#include "tests/e2e/ProgramOnDesktop.h"

#include <QFile>
#include <QImage>
#include <QRegularExpression>

namespace {
struct CursorPopupOnDesktop : ProgramOnDesktop {
    // "First phrase" and "Second phrase", both on Ctrl+Alt+K.
    bool writeSharedHotkeyPhrases()
    {
        return writePhrases([](PhraseFile* f) {
            for (const char* name : {"First", "Second"}) {
                auto* p = static_cast<Phrase*>(f->Add(NodeType::Phrase, name, QString(), true));
                p->SetData(QString(name) + " phrase", {}, {}, nullptr, nullptr, {}, {}, {});
                p->SetHotkey(0x400 | 0x800 | 'K');
            }
        });
    }
};
} // namespace


TEST_F(CursorPopupOnDesktop, SharedHotkeyOffersAMenu)
{
    ASSERT_TRUE(writeSharedHotkeyPhrases());
    ASSERT_TRUE(startProgram()) << qPrintable(debugLog());

    ASSERT_TRUE(startTarget());
    auto activeName = [&] {
        QByteArray name;
        x.run({"xdotool", "getactivewindow", "getwindowname"}, &name);
        return QString::fromUtf8(name).trimmed();
    };

    type("a ");
    ASSERT_TRUE(testsupport::waitFor([&] { return readFile(out) == "a "; }));
    x.key({"ctrl+alt+k"});
    ASSERT_TRUE(testsupport::waitFor([&] { return debugLog().contains("ShowPhrasePopup: 2 entries"); }))
        << qPrintable(debugLog().right(3000));
    EXPECT_EQ(activeName(), "kestrova-target"); // the menu took no focus
    ASSERT_TRUE(menuHoldsTheKeyboard(1)) << qPrintable(debugLog().right(3000));
    x.key({"KP_2"});
    EXPECT_TRUE(testsupport::waitFor([&] { return readFile(out) == "a Second phrase"; }, 15000))
        << qPrintable(readFile(out)) << qPrintable(debugLog().right(5000));
    EXPECT_EQ(activeName(), "kestrova-target");

    // Esc: the menu closes and nothing is inserted; typing goes on.
    ASSERT_TRUE(testsupport::waitFor([&] { return debugLog().contains("Paste finished in"); }));
    x.key({"ctrl+alt+k"});
    ASSERT_TRUE(menuHoldsTheKeyboard(2)) << qPrintable(debugLog().right(3000));
    x.key({"Escape"});
    ASSERT_TRUE(testsupport::waitFor([&] { return debugLog().contains("CursorPopupHide: 2"); }));
    ASSERT_TRUE(menuLetTheKeyboardGo()) << qPrintable(debugLog().right(3000));
    type("z");
    EXPECT_TRUE(testsupport::waitFor([&] { return readFile(out) == "a Second phrasez"; })) << qPrintable(readFile(out));

    // Quick search: part of a description typed at the caret, then Enter;
    // what was typed for the menu never reaches the other program.
    x.key({"ctrl+alt+k"});
    ASSERT_TRUE(menuHoldsTheKeyboard(3)) << qPrintable(debugLog().right(3000));
    type("sec");
    x.key({"Return"});
    EXPECT_TRUE(testsupport::waitFor([&] { return readFile(out) == "a Second phrasezSecond phrase"; }, 15000))
        << qPrintable(readFile(out));
    EXPECT_TRUE(debugLog().count("CursorPopup: keyboard released") >= 3);
    if (HasFailure())
        fprintf(stderr, "%s\n", qPrintable(debugLog().right(6000)));
}

// "Paste automatically" ticked ("After confirmation"): the typed autotext
// offers its phrase alone at the caret. Enter replaces the autotext with it;
// Esc leaves the typed text, and so does typing on, which reaches the other
// program as typed.
TEST_F(CursorPopupOnDesktop, AnAutotextAfterConfirmationGoesInOnEnter)
{
    ASSERT_TRUE(writePhrases([](PhraseFile* f) {
        auto* p = static_cast<Phrase*>(f->Add(NodeType::Phrase, "Signature", QString(), true));
        p->SetData("Best regards", {}, {}, nullptr, nullptr, {}, {}, {});
        p->SetAutotext("sig");
        p->SetLeftAutoCharsMode(AutotextCharsMode(1));  // prefix "All"
        p->SetRightAutoCharsMode(AutotextCharsMode(0)); // postfix "None"
        p->SetAutoPaste(false);
    }));
    ASSERT_TRUE(startProgram()) << qPrintable(debugLog());
    ASSERT_TRUE(startTarget());
    // The autotext typed; once the menu's Enter and Esc are the program's,
    // the user's answer.
    auto offer = [&](const QString& typed, const QString& before) {
        const qsizetype from = debugLog().size();
        type(typed);
        return testsupport::waitFor([&] {
            const QString log = debugLog();
            return log.indexOf("ShowPhrasePopup: 1 entries", from) >= 0 && wordGrabbedAfter(log, from, 13)
                   && wordGrabbedAfter(log, from, 27) && readFile(out) == before + typed;
        });
    };

    ASSERT_TRUE(offer("a sig ", "")) << qPrintable(readFile(out)) << qPrintable(debugLog().right(3000));
    x.screenshot("autotext-confirmation");
    x.key({"Return"});
    EXPECT_TRUE(testsupport::waitFor([&] { return readFile(out) == "a Best regards "; }, 15000))
        << qPrintable(readFile(out)) << qPrintable(debugLog().right(5000));
    ASSERT_TRUE(testsupport::waitFor([&] { return debugLog().contains("Paste finished in"); }));

    ASSERT_TRUE(offer("sig ", "a Best regards ")) << qPrintable(readFile(out));
    x.key({"Escape"});
    ASSERT_TRUE(testsupport::waitFor([&] { return debugLog().contains("CursorPopupHide: 2"); }));
    type("z");
    EXPECT_TRUE(testsupport::waitFor([&] { return readFile(out) == "a Best regards sig z"; })) << qPrintable(readFile(out));

    ASSERT_TRUE(offer(" sig ", "a Best regards sig z")) << qPrintable(readFile(out));
    type("ok");
    EXPECT_TRUE(testsupport::waitFor([&] { return readFile(out) == "a Best regards sig z sig ok"; }))
        << qPrintable(readFile(out));
    EXPECT_TRUE(debugLog().contains("CursorPopup: typed on, not confirmed"));
    EXPECT_FALSE(debugLog().contains("CursorPopup: keyboard blocked"));
    EXPECT_EQ(debugLog().count("Paste finished in"), 1);
    if (HasFailure())
        fprintf(stderr, "%s\n", qPrintable(debugLog().right(6000)));
}

// A fast typist: the item key follows the hotkey at once, while the menu is
// being opened. It chooses from the menu and never reaches the other program.
TEST_F(CursorPopupOnDesktop, ADigitRightAfterTheHotkeyChoosesFromTheMenu)
{
    ASSERT_TRUE(writeSharedHotkeyPhrases());
    ASSERT_TRUE(startProgram()) << qPrintable(debugLog());
    ASSERT_TRUE(startTarget());
    type("a ");
    ASSERT_TRUE(testsupport::waitFor([&] { return readFile(out) == "a "; }));

    // The key follows as soon as the hook grabs it for the menu on its way:
    // keys typed before that moment still reach the other program (the hook
    // sees them only after the X server delivered them).
    const qsizetype before = debugLog().size();
    x.key({"ctrl+alt+k"});
    ASSERT_TRUE(testsupport::waitFor([&] { return wordGrabbedAfter(debugLog(), before, 0x62); }))  // keypad 2
        << qPrintable(debugLog().right(3000));
    x.key({"KP_2"});
    EXPECT_TRUE(testsupport::waitFor([&] { return readFile(out) == "a Second phrase"; }, 15000))
        << qPrintable(readFile(out));
    ASSERT_TRUE(testsupport::waitFor([&] { return debugLog().contains("Paste finished in"); }));
    // The item keys are the program's only while the menu is open.
    x.key({"KP_2"});
    EXPECT_TRUE(testsupport::waitFor([&] { return readFile(out) == "a Second phrase2"; })) << qPrintable(readFile(out));
    if (HasFailure())
        fprintf(stderr, "%s\n", qPrintable(debugLog().right(6000)));
}

// {#insert} with an autotext two phrases share and no item number: the same
// menu; the keypad's 2 puts the second phrase where the command stood, Esc cancels the
// rest of the insertion.
TEST_F(CursorPopupOnDesktop, InsertCommandWithSeveralPhrasesOffersTheMenu)
{
    ASSERT_TRUE(writePhrases([](PhraseFile* f) {
        for (const char* name : {"one", "two"}) {
            auto* p = static_cast<Phrase*>(f->Add(NodeType::Phrase, name, QString(), true));
            p->SetData(name, {}, {}, nullptr, nullptr, {}, {}, {});
            p->SetAutotext("shared");
        }
        auto* outer = static_cast<Phrase*>(f->Add(NodeType::Phrase, "Outer", QString(), true));
        outer->SetData("<{#insert shared}>", {}, {}, nullptr, nullptr, {}, {}, {});
        outer->SetHotkey(0x400 | 0x800 | 'J'); // Ctrl+Alt+J
    }));
    ASSERT_TRUE(startProgram()) << qPrintable(debugLog());
    ASSERT_TRUE(startTarget());

    x.key({"ctrl+alt+j"});
    ASSERT_TRUE(testsupport::waitFor([&] { return debugLog().contains("Insert menu: waiting for a choice"); }))
        << qPrintable(debugLog().right(3000));
    x.key({"KP_2"});
    EXPECT_TRUE(testsupport::waitFor([&] { return readFile(out) == "<two>"; }, 15000)) << qPrintable(readFile(out));
    ASSERT_TRUE(testsupport::waitFor([&] { return debugLog().contains("Paste finished in"); }));

    x.key({"ctrl+alt+j"});
    ASSERT_TRUE(testsupport::waitFor([&] { return debugLog().count("Insert menu: waiting for a choice") == 2; }));
    x.key({"Escape"});
    ASSERT_TRUE(testsupport::waitFor([&] { return debugLog().count("Paste finished in") == 2; }))
        << qPrintable(debugLog().right(3000));
    type("z");
    EXPECT_TRUE(testsupport::waitFor([&] { return readFile(out).endsWith("z"); })) << qPrintable(readFile(out));
    // Nothing of the menu and nothing after the command arrived.
    EXPECT_FALSE(readFile(out).mid(5).contains("one"));
    EXPECT_FALSE(readFile(out).mid(5).contains("two"));
    EXPECT_FALSE(readFile(out).mid(5).contains(">"));
    if (HasFailure())
        fprintf(stderr, "%s\n", qPrintable(debugLog().right(6000)));
}

namespace {
// The last "<prefix>x, y" of the debug log as a point; (-1, -1) when none.
// ("Caret from caret: 10, 20" and "Above at 10,20" both read.)
QPoint lastLoggedPoint(const QString& log, const QString& prefix)
{
    const QRegularExpression re(QRegularExpression::escape(prefix) + R"((?:\w+: )?(-?\d+),\s*(-?\d+))");
    QPoint p(-1, -1);
    for (auto it = re.globalMatch(log); it.hasNext();) {
        const auto m = it.next();
        p = QPoint(m.captured(1).toInt(), m.captured(2).toInt());
    }
    return p;
}

// The visible windows of the program that were not there before (by id),
// as xdotool gives their geometry.
QList<QRect> newWindows(testsupport::XvfbSession& x, const QStringList& before, QStringList* all = nullptr)
{
    QByteArray ids;
    x.run({"xdotool", "search", "--onlyvisible", "--classname", "kestrova"}, &ids);
    QList<QRect> out;
    for (const QByteArray& raw : ids.trimmed().split('\n')) {
        const QString id = QString::fromLatin1(raw);
        if (id.isEmpty())
            continue;
        if (all)
            *all << id;
        if (before.contains(id))
            continue;
        out << x.windowGeometry(id);
    }
    return out;
}
} // namespace

// A right click on the menu offers where it opens; "Above" puts the next
// menu above the caret, and config.xml keeps the choice.
TEST_F(CursorPopupOnDesktop, PositionMenuAboveOpensTheNextMenuAboveTheCaret)
{
    ASSERT_TRUE(writeSharedHotkeyPhrases());
    ASSERT_TRUE(startProgram()) << qPrintable(debugLog());
    ASSERT_TRUE(startTarget());
    // Room above the caret.
    x.run({"xdotool", "search", "--name", "^kestrova-target$", "windowmove", "--sync", "300", "520"});
    QByteArray target;
    x.run({"xdotool", "search", "--name", "^kestrova-target$"}, &target);
    x.run({"xdotool", "windowactivate", "--sync", QString::fromLatin1(target.trimmed().split('\n').first())});
    type("a ");
    ASSERT_TRUE(testsupport::waitFor([&] { return readFile(out) == "a "; }));

    QStringList before;
    newWindows(x, {}, &before);
    // Tk shows no caret to the accessibility bus: the menu goes by the
    // pointer, with more room below it than above.
    x.run({"xdotool", "mousemove", "400", "300"});
    x.key({"ctrl+alt+k"});
    ASSERT_TRUE(testsupport::waitFor([&] { return debugLog().contains("ShowPhrasePopup: 2 entries"); }))
        << qPrintable(debugLog().right(3000));
    QList<QRect> menus;
    ASSERT_TRUE(testsupport::waitFor([&] { return (menus = newWindows(x, before)).size() == 1; })) << menus.size();
    const QPoint caret = lastLoggedPoint(debugLog(), "Caret from ");
    const QRect first = menus.front();
    EXPECT_GE(first.top(), caret.y()) << "automatic: the larger room, below the caret at " << caret.y();

    const QPoint entry = first.topLeft() + QPoint(30, first.height() - 15);
    x.run({"xdotool", "mousemove", QString::number(entry.x()), QString::number(entry.y())});
    x.run({"xdotool", "click", "3"});
    ASSERT_TRUE(testsupport::waitFor([&] { return debugLog().contains("CursorPopup: position menu: "); }))
        << qPrintable(debugLog().right(3000));
    const QPoint above = lastLoggedPoint(debugLog(), "Above at ");
    ASSERT_NE(above, QPoint(-1, -1));
    x.run({"xdotool", "mousemove", QString::number(above.x()), QString::number(above.y())});
    x.run({"xdotool", "click", "1"});
    ASSERT_TRUE(testsupport::waitFor([&] { return debugLog().contains("CursorPopup: position mode 2"); }))
        << qPrintable(debugLog().right(3000));
    EXPECT_TRUE(testsupport::waitFor([&] { return readFile(home.path("config/Kestrova/config.xml")).contains("PositionMode=2"); }))
        << qPrintable(readFile(home.path("config/Kestrova/config.xml")));
    x.key({"Escape"});
    ASSERT_TRUE(testsupport::waitFor([&] { return debugLog().contains("CursorPopupHide: 2"); }));
    ASSERT_TRUE(testsupport::waitFor([&] { return newWindows(x, before).isEmpty(); }));

    x.run({"xdotool", "mousemove", "400", "300"});
    x.key({"ctrl+alt+k"});
    ASSERT_TRUE(testsupport::waitFor([&] { return debugLog().count("ShowPhrasePopup: 2 entries") == 2; }));
    ASSERT_TRUE(testsupport::waitFor([&] { return (menus = newWindows(x, before)).size() == 1; }));
    const QPoint caret2 = lastLoggedPoint(debugLog(), "Caret from ");
    EXPECT_LE(menus.front().bottom(), caret2.y()) << "above the caret at " << caret2.y() << ": "
                                                  << menus.front().top() << ".." << menus.front().bottom();
    if (HasFailure())
        fprintf(stderr, "%s\n", qPrintable(debugLog().right(6000)));
}

// A folder and a phrase share the hotkey: a search typed at the top of the
// menu finds the phrase inside the folder, and Enter inserts it.
TEST_F(CursorPopupOnDesktop, ASearchAtTheTopFindsAPhraseInAFolder)
{
    ASSERT_TRUE(writePhrases([](PhraseFile* f) {
        auto* first = static_cast<Phrase*>(f->Add(NodeType::Phrase, "First", QString(), true));
        first->SetData("First phrase", {}, {}, nullptr, nullptr, {}, {}, {});
        first->SetHotkey(0x400 | 0x800 | 'K');
        auto* folder = static_cast<ContainerNode*>(f->Add(NodeType::Folder, "Letters", QString(), true));
        folder->SetHotkey(0x400 | 0x800 | 'K');
        for (const char* name : {"Greeting", "Signature"}) {
            auto* p = static_cast<Phrase*>(folder->Add(NodeType::Phrase, name, QString(), true));
            p->SetData(QString(name) + " text", {}, {}, nullptr, nullptr, {}, {}, {});
        }
    }));
    ASSERT_TRUE(startProgram()) << qPrintable(debugLog());
    ASSERT_TRUE(startTarget());
    type("a ");
    ASSERT_TRUE(testsupport::waitFor([&] { return readFile(out) == "a "; }));
    x.key({"ctrl+alt+k"});
    ASSERT_TRUE(menuHoldsTheKeyboard(1)) << qPrintable(debugLog().right(3000));
    type("sig");
    x.key({"Return"});
    EXPECT_TRUE(testsupport::waitFor([&] { return readFile(out) == "a Signature text"; }, 15000))
        << qPrintable(readFile(out)) << qPrintable(debugLog().right(4000));
}

namespace {

// The longest run of white pixels in row y of the image, and whether a dark
// pixel (text) lies inside it.
struct WhiteRun {
    int length = 0;
    bool text = false;
};
WhiteRun longestWhiteRun(const QImage& img, int y0, int y1)
{
    WhiteRun best;
    for (int y = y0; y <= y1 && y < img.height(); ++y) {
        int start = -1;
        for (int x = 0; x <= img.width(); ++x) {
            const bool white = x < img.width() && img.pixelColor(x, y) == QColor(Qt::white);
            if (white && start < 0)
                start = x;
            if (!white && start >= 0) {
                if (x - start > best.length)
                    best.length = x - start;
                start = -1;
            }
        }
    }
    // Text: dark pixels between the field's white on the same rows.
    for (int y = y0; y <= y1 && y < img.height(); ++y)
        for (int x = 0; x < img.width() / 2; ++x)
            if (img.pixelColor(x, y).lightness() < 90 && img.pixelColor(x, y).blue() < 120)
                best.text = true;
    return best;
}

QImage windowImage(testsupport::XvfbSession& x, const QString& id, const QString& file)
{
    QFile::remove(file);
    if (x.run({"import", "-window", id, file}) != 0)
        return {};
    return QImage(file).convertToFormat(QImage::Format_RGB32);
}

struct SearchBoxOnDesktop : CursorPopupOnDesktop {
    void typedSearchShowsInTheBox(const char* scale);
};

// Typed at the caret of the other program while the menu holds the
// keyboard, a search shows in the menu's search box (white, the text in
// black) and narrows the menu; Enter inserts what it found.
void SearchBoxOnDesktop::typedSearchShowsInTheBox(const char* scale)
{
    env.insert("QT_SCALE_FACTOR", scale);
    const int s = QByteArray(scale).toInt();
    ASSERT_TRUE(writeSharedHotkeyPhrases());
    ASSERT_TRUE(startProgram()) << qPrintable(debugLog());
    ASSERT_TRUE(startTarget());
    type("a ");
    ASSERT_TRUE(testsupport::waitFor([&] { return readFile(out) == "a "; }));
    QStringList before;
    newWindows(x, {}, &before);
    x.key({"ctrl+alt+k"});
    ASSERT_TRUE(menuHoldsTheKeyboard(1)) << qPrintable(debugLog().right(3000));
    QString menu;
    ASSERT_TRUE(testsupport::waitFor([&] {
        QStringList all;
        newWindows(x, before, &all);
        for (const QString& id : all)
            if (!before.contains(id))
                menu = id;
        return !menu.isEmpty();
    }));
    const QString file = home.path("menu.png");
    const QImage closed = windowImage(x, menu, file);
    ASSERT_FALSE(closed.isNull());
    // The title bar's rows: a white field spans much of the bar only once
    // the box shows.
    const int y0 = 5 * s, y1 = 10 * s;
    EXPECT_LT(longestWhiteRun(closed, y0, y1).length, closed.width() / 3);

    type("sec");
    QImage searched;
    EXPECT_TRUE(testsupport::waitFor([&] {
        searched = windowImage(x, menu, file);
        const WhiteRun run = longestWhiteRun(searched, y0, y1);
        return searched.height() < closed.height() && run.length >= searched.width() / 3 && run.text;
    })) << closed.width() << "x" << closed.height() << " -> " << searched.width() << "x" << searched.height();
    x.screenshot(QStringLiteral("popup-search-x%1").arg(scale));
    EXPECT_EQ(readFile(out), "a ") << "the search reached the other program";
    x.key({"Return"});
    EXPECT_TRUE(testsupport::waitFor([&] { return readFile(out) == "a Second phrase"; }, 15000))
        << qPrintable(readFile(out));
    if (HasFailure())
        fprintf(stderr, "%s\n", qPrintable(debugLog().right(6000)));
}

} // namespace

TEST_F(SearchBoxOnDesktop, TypedSearchShowsInTheBox)
{
    typedSearchShowsInTheBox("1");
}

TEST_F(SearchBoxOnDesktop, TypedSearchShowsInTheBoxAtScaleTwo)
{
    typedSearchShowsInTheBox("2");
}

// Confirmations in a row, as a user answers them all day: each of Return,
// the keypad's Enter and a click, ten times, for a phrase set to "After
// confirmation" and for one with "Paste automatically" ticked beside
// word-ending characters. Every time the typed autotext is replaced by the
// phrase, and nothing of the answer (a new line) reaches the other program.
TEST_F(CursorPopupOnDesktop, EveryConfirmationReplacesTheAutotext)
{
    ASSERT_TRUE(writePhrases([](PhraseFile* f) {
        auto* sig = static_cast<Phrase*>(f->Add(NodeType::Phrase, "Signature", QString(), true));
        sig->SetData("Best regards", {}, {}, nullptr, nullptr, {}, {}, {});
        sig->SetAutotext("sig");
        sig->SetLeftAutoCharsMode(AutotextCharsMode(1));  // prefix "All"
        sig->SetRightAutoCharsMode(AutotextCharsMode(0)); // postfix "None"
        sig->SetAutoPaste(false);
        auto* adr = static_cast<Phrase*>(f->Add(NodeType::Phrase, "Address", QString(), true));
        adr->SetData("Main Street 1", {}, {}, nullptr, nullptr, {}, {}, {});
        adr->SetAutotext("adr");
        adr->SetLeftAutoCharsMode(AutotextCharsMode(2));  // word-ending characters
        adr->SetRightAutoCharsMode(AutotextCharsMode(2));
        adr->SetAutoPaste(false);
    }));
    ASSERT_TRUE(startProgram()) << qPrintable(debugLog());
    ASSERT_TRUE(startTarget());

    QString text;
    int pastes = 0;
    for (const auto& word : {std::pair<QString, QString>{"sig ", "Best regards "},
                             std::pair<QString, QString>{"adr ", "Main Street 1 "}}) {
        // Named references, not a structured binding: the lambdas below
        // capture them, which clang before 16 does not allow for bindings.
        const QString& typed = word.first;
        const QString& phrase = word.second;
        for (const char* answer : {"Return", "KP_Enter", "click"}) {
            for (int round = 1; round <= 10; ++round) {
                const QString where = QStringLiteral("%1 by %2, round %3").arg(typed.trimmed(), answer).arg(round);
                const QStringList before = shownWindowIds();
                const qsizetype from = debugLog().size();
                type(typed);
                QString menu;
                ASSERT_TRUE(testsupport::waitFor([&] {
                    const QString log = debugLog();
                    for (const QString& id : shownWindowIds())
                        if (!before.contains(id))
                            menu = id;
                    return !menu.isEmpty() && log.indexOf("ShowPhrasePopup: 1 entries", from) >= 0
                           && wordGrabbedAfter(log, from, 13) && wordGrabbedAfter(log, from, 27)
                           && readFile(out) == text + typed;
                })) << qPrintable(where) << ": " << qPrintable(readFile(out)) << qPrintable(debugLog().right(3000));
                if (QLatin1String(answer) == "click") {
                    const QRect r = x.windowGeometry(menu);
                    ASSERT_TRUE(x.click(menu, 30, r.height() - 12)) << qPrintable(where);
                } else {
                    // Held as a hand holds it: still down when the program
                    // has chosen.
                    x.run({"xdotool", "keydown", answer});
                    testsupport::waitFor([&] { return debugLog().indexOf("CursorPopup: chosen", from) >= 0; }, 5000);
                    x.run({"xdotool", "keyup", answer});
                }
                text += phrase;
                ++pastes;
                ASSERT_TRUE(testsupport::waitFor([&] {
                    return readFile(out) == text && debugLog().count("Paste finished in") == pastes;
                }, 15000)) << qPrintable(where) << ": \"" << qPrintable(readFile(out).right(60)) << "\"\n"
                           << qPrintable(debugLog().mid(from));
            }
        }
    }
}

namespace {
// What the clipboard holds in a format, as another program reads it; "none"
// when it holds nothing in that format.
QString clipboardAs(testsupport::XvfbSession& x, const QString& format)
{
    static const char* const script = R"(import sys, tkinter as tk
r = tk.Tk(); r.withdraw()
try:
    d = r.selection_get(selection="CLIPBOARD", type=sys.argv[1])
    if d.startswith("0x"): d = bytes(int(b, 16) for b in d.split()).decode("utf-8", "replace")
    sys.stdout.write(d)
except tk.TclError: sys.stdout.write("none")
)";
    QByteArray out;
    x.run({"python3", "-c", script, format}, &out);
    return QString::fromUtf8(out);
}
} // namespace

// The data menu of a phrase: Shift with the right button on its entry in the
// menu at the caret. Paste puts it into the other program with its
// formatting, Paste without formatting as plain text; the copy entries put
// it on the clipboard with and without its formatting; Place on Desktop
// shows its folder as a toolbar. The Open entries, for the link a phrase
// holds, are disabled.
TEST_F(CursorPopupOnDesktop, TheDataMenuOfAPhraseEntry)
{
    ASSERT_TRUE(writePhrases([](PhraseFile* f) {
        auto* folder = static_cast<ContainerNode*>(f->Add(NodeType::Folder, "Letters", QString(), true));
        auto* note = static_cast<Phrase*>(folder->Add(NodeType::Phrase, "Note", QString(), true));
        note->SetData("note text", {}, {}, nullptr, nullptr, {}, {}, {});
        note->SetHotkey(0x400 | 0x800 | 'K');
        auto* greeting = static_cast<Phrase*>(folder->Add(NodeType::Phrase, "Greeting", QString(), true));
        greeting->SetData("Hello bold", "{\\rtf1\\ansi Hello {\\b bold}}", {}, nullptr, nullptr, {}, {}, {});
        greeting->SetHotkey(0x400 | 0x800 | 'K');
    }));
    ASSERT_TRUE(startProgram()) << qPrintable(debugLog());
    // The formats each paste offers, as the target saw them.
    const QString offered = home.path("pasted.TARGETS");
    ASSERT_TRUE(startPasteTarget(home.path("pasted"), {"TARGETS"}));

    int menus = 0;
    // The data menu of the menu's last entry (Greeting); the entry's point.
    auto dataMenuEntry = [&](const QString& entry) {
        const QStringList before = shownWindowIds();
        const qsizetype from = debugLog().size();
        x.key({"ctrl+alt+k"});
        QString menu;
        if (!menuHoldsTheKeyboard(++menus) || !testsupport::waitFor([&] {
                for (const QString& id : shownWindowIds())
                    if (!before.contains(id))
                        menu = id;
                return !menu.isEmpty();
            }))
            return QPoint(-1, -1);
        const QRect r = x.windowGeometry(menu);
        // The hook holds the keyboard for the menu: the Shift the program
        // goes by is the one the hook reports.
        x.run({"xdotool", "keydown", "shift"});
        testsupport::waitFor([&] { return debugLog().indexOf("Shift Down", from) >= 0; });
        x.run({"xdotool", "mousemove", QString::number(r.x() + 30), QString::number(r.bottom() - 12), "click", "3"});
        const bool shown = testsupport::waitFor([&] { return debugLog().indexOf("DataPopup: Greeting: ", from) >= 0; });
        x.run({"xdotool", "keyup", "shift"});
        if (shown)
            x.screenshot("data-menu");
        if (!shown)
            return QPoint(-1, -1);
        const QString log = debugLog().mid(from);
        EXPECT_TRUE(log.contains("; Open (disabled) at ") && log.contains("; Open domain (disabled) at ")
                    && log.contains("; Open folder (disabled) at "))
            << "a phrase without a link opens nothing";
        return lastLoggedPoint(log, entry + " at ");
    };
    auto choose = [&](const QString& entry) {
        const QPoint at = dataMenuEntry(entry);
        if (at == QPoint(-1, -1))
            return false;
        x.run({"xdotool", "mousemove", QString::number(at.x()), QString::number(at.y()), "click", "1"});
        return true;
    };

    ASSERT_TRUE(choose("Paste")) << qPrintable(debugLog().right(3000));
    EXPECT_TRUE(testsupport::waitFor([&] { return readFile(out) == "Hello bold"; }, 15000))
        << qPrintable(readFile(out)) << qPrintable(debugLog().right(4000));
    EXPECT_TRUE(readFile(offered).contains("text/rtf")) << qPrintable(readFile(offered));
    ASSERT_TRUE(testsupport::waitFor([&] { return debugLog().count("Paste finished in") == 1; }));

    QFile::remove(offered);
    ASSERT_TRUE(choose("Paste without formatting")) << qPrintable(debugLog().right(3000));
    EXPECT_TRUE(testsupport::waitFor([&] { return readFile(out) == "Hello boldHello bold"; }, 15000))
        << qPrintable(readFile(out));
    ASSERT_TRUE(testsupport::waitFor([&] { return debugLog().count("Paste finished in") == 2; }));
    EXPECT_FALSE(readFile(offered).contains("text/rtf")) << qPrintable(readFile(offered));

    ASSERT_TRUE(choose("Copy to clipboard")) << qPrintable(debugLog().right(3000));
    EXPECT_TRUE(testsupport::waitFor([&] { return clipboardAs(x, "text/rtf").contains("\\b"); }))
        << qPrintable(clipboardAs(x, "text/rtf"));
    EXPECT_EQ(clipboardAs(x, "UTF8_STRING"), "Hello bold");

    ASSERT_TRUE(choose("Copy to clipboard without formatting")) << qPrintable(debugLog().right(3000));
    EXPECT_TRUE(testsupport::waitFor([&] { return !clipboardAs(x, "TARGETS").contains("text/rtf"); }))
        << qPrintable(clipboardAs(x, "TARGETS"));
    EXPECT_EQ(clipboardAs(x, "UTF8_STRING"), "Hello bold");

    ASSERT_TRUE(choose("Place on Desktop")) << qPrintable(debugLog().right(3000));
    EXPECT_TRUE(testsupport::waitFor([&] { return debugLog().contains("Toolbar shown: Letters"); }))
        << qPrintable(debugLog().right(3000));
    EXPECT_EQ(readFile(out), "Hello boldHello bold") << "nothing else reached the other program";
    if (HasFailure())
        fprintf(stderr, "%s\n", qPrintable(debugLog().right(6000)));
}
