// The tray popup end to end, with a real tray host (trayer): a click on the
// icon opens the first level of the phrase files as a menu, a chosen phrase
// goes into the window that had the focus before; Ctrl+click switches the
// program off and on; a double click opens the main window, again at once
// after it was closed with its keys working; a folder
// dragged out of the menu onto the desktop becomes a floating toolbar; a
// request while a menu holds the keyboard is refused, saying so.
#include "store/FileNode.h"
#include "store/FileStorage.h"
#include "store/ContainerNode.h"
#include "store/PhraseRoot.h"
#include "store/Phrase.h"
#include "store/StoreContext.h"
#include "tests/e2e/ProgramOnDesktop.h"

#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <functional>
#include <iterator>
#include <utility>
#include <vector>

namespace {

// Two phrases and a folder with one phrase, and the tray host.
struct TrayPopupOnDesktop : ProgramOnDesktop {
    bool writeMenuPhrases()
    {
        return writePhrases([](PhraseFile* f) {
            for (const char* name : {"Alpha", "Beta"}) {
                auto* p = static_cast<Phrase*>(f->Add(NodeType::Phrase, name, QString(), true));
                p->SetData(QString(name) + " text", {}, {}, nullptr, nullptr, {}, {}, {});
            }
            auto* folder = static_cast<ContainerNode*>(f->Add(NodeType::Folder, "Letters", QString(), true));
            auto* inner = static_cast<Phrase*>(folder->Add(NodeType::Phrase, "Gamma", QString(), true));
            inner->SetData("Gamma text", {}, {}, nullptr, nullptr, {}, {}, {});
        });
    }
    // The {#input} window asked for with the mouse pointer in the screen's
    // bottom right corner (no caret to go by) lies wholly on the screen.
    void inputWindowStaysOnScreen(const char* scale);
    // A second start without the screen, so that what it says goes to its
    // error output only (`said`) and no box of its own takes the focus; its
    // exit code, -1 when it did not end.
    int sendUnseen(const QString& request, QString* said)
    {
        QProcessEnvironment unseen = env;
        unseen.remove("DISPLAY");
        QProcess sender;
        sender.setProcessEnvironment(unseen);
        sender.start(qEnvironmentVariable("KESTROVA_BUILD_DIR") + "/bin/kestrova", {request});
        if (!sender.waitForFinished(40000))
            return -1;
        *said = QString::fromLocal8Bit(sender.readAllStandardError());
        return sender.exitCode();
    }
    // The windows the program shows now and did not show before (a menu
    // that opened), and whether none of them shows any more.
    QStringList windowsNotAmong(const QStringList& before)
    {
        QStringList now = shownWindowIds();
        now.removeIf([&](const QString& id) { return before.contains(id); });
        return now;
    }
    bool allGone(const QStringList& windows)
    {
        return testsupport::waitFor([&] {
            const QStringList shown = shownWindowIds();
            return std::none_of(windows.begin(), windows.end(), [&](const QString& id) { return shown.contains(id); });
        });
    }
    QString activeWindowId()
    {
        QByteArray id;
        x.run({"xdotool", "getactivewindow"}, &id);
        return QString::fromLatin1(id.trimmed());
    }
    // A window of the program is the active one (its menu has the focus).
    bool programActive() { return shownWindowIds().contains(activeWindowId()); }
};

} // namespace

TEST_F(TrayPopupOnDesktop, ClickInsertsIntoThePreviousWindow)
{
    ASSERT_TRUE(writeMenuPhrases());
    startTrayHost();
    ASSERT_TRUE(startProgram()) << qPrintable(debugLog());

    ASSERT_TRUE(startTarget());
    type("a ");
    ASSERT_TRUE(testsupport::waitFor([&] { return readFile(out) == "a "; }));

    // The program's only visible window is its icon inside the tray host.
    QString icon;
    ASSERT_TRUE(testsupport::waitFor([&] { return !(icon = trayIconWindow(x)).isEmpty(); }, 20000));
    // Two quick clicks at one place would make a double click: each click
    // goes to the other corner of the icon.
    bool corner = false;
    auto clickIcon = [&](const QStringList& modifiers = {}) {
        const QString at = (corner = !corner) ? "4" : "18";
        findIconAgain(x, icon);
        for (const QString& m : modifiers)
            x.run({"xdotool", "keydown", m});
        x.run({"xdotool", "mousemove", "--window", icon, at, at, "click", "1"});
        for (const QString& m : modifiers)
            x.run({"xdotool", "keyup", m});
    };

    // The host may still be embedding the icon: click until the program sees
    // it (on a busy machine a click seen late can be followed by another).
    ASSERT_TRUE(testsupport::waitFor([&] {
        clickIcon();
        return testsupport::waitFor([&] { return debugLog().contains("TrayIconMouseUp"); }, 5000);
    }, 30000));
    ASSERT_TRUE(testsupport::waitFor([&] { return debugLog().contains("ShowTrayPopup: 3 entries"); }))
        << qPrintable(debugLog().right(3000));
    const int menus = debugLog().count("ShowTrayPopup:");
    // The menu has the focus now: Down to the second entry, Enter.
    ASSERT_TRUE(testsupport::waitFor([&] {
        QByteArray name;
        x.run({"xdotool", "getactivewindow", "getwindowname"}, &name);
        return !name.trimmed().startsWith("kestrova-target");
    }));
    x.key({"Down", "Down", "Return"});
    EXPECT_TRUE(testsupport::waitFor([&] { return readFile(out) == "a Beta text"; }, 15000)) << qPrintable(readFile(out));
    QByteArray active;
    x.run({"xdotool", "getactivewindow", "getwindowname"}, &active);
    EXPECT_EQ(active.trimmed(), "kestrova-target");

    // Ctrl+click switches the program off, the next one on again.
    clickIcon({"ctrl"});
    EXPECT_TRUE(testsupport::waitFor([&] { return debugLog().contains("Program switched off"); }));
    clickIcon({"ctrl"});
    EXPECT_TRUE(testsupport::waitFor([&] { return debugLog().contains("Program switched on"); }));
    EXPECT_EQ(debugLog().count("ShowTrayPopup:"), menus) << "a Ctrl+click opened the menu";

    // A double click opens the main window, and no menu.
    ASSERT_TRUE(x.click(icon, 4, 4, 2));
    EXPECT_TRUE(testsupport::waitFor([&] {
        QByteArray name;
        x.run({"xdotool", "getactivewindow", "getwindowname"}, &name);
        return name.trimmed().startsWith("Kestrova v"); // the caption carries the version
    })) << qPrintable(debugLog().right(3000));
    EXPECT_EQ(debugLog().count("ShowTrayPopup:"), menus) << "the double click opened the menu";
    if (HasFailure())
        fprintf(stderr, "%s\n", qPrintable(debugLog().right(6000)));
}

// While a menu of the program holds the keyboard (the tray's phrase menu on
// the left button, the icon's own menu on the right, the popup a hotkey of
// two phrases opens at the caret) a request that types is refused at once,
// saying so, as a text and as a command string alike: the menu stays as it
// was and nothing reaches the other program ("x" would choose Exit in the
// icon's menu). Once the menu has closed a request is carried out again.
TEST_F(TrayPopupOnDesktop, ARequestWhileAMenuHoldsTheKeyboardIsRefusedSayingSo)
{
    ASSERT_TRUE(writePhrases([](PhraseFile* f) {
        for (const char* name : {"Alpha", "Beta"}) {
            auto* p = static_cast<Phrase*>(f->Add(NodeType::Phrase, name, QString(), true));
            p->SetData(QString(name) + " text", {}, {}, nullptr, nullptr, {}, {}, {});
            p->SetHotkey(0x400 | 0x800 | 'K');
        }
    }));
    startTrayHost();
    ASSERT_TRUE(startProgram()) << qPrintable(debugLog());
    ASSERT_TRUE(startTarget());
    const QString target = waitForWindow("^kestrova-target$");
    QString icon;
    ASSERT_TRUE(testsupport::waitFor([&] { return !(icon = trayIconWindow(x)).isEmpty(); }, 20000));
    // Clicks on the icon until one opens a menu: the host may still be
    // embedding the icon.
    auto clickForMenu = [&](const char* button, const std::function<bool()>& opened) {
        return testsupport::waitFor([&] {
            findIconAgain(x, icon);
            x.run({"xdotool", "mousemove", "--window", icon, "8", "8", "click", button});
            return testsupport::waitFor(opened, 5000);
        }, 30000);
    };
    int popups = 0;
    const struct {
        const char* menu;
        std::function<bool()> open;
        bool atTheCaret; // the hook holds the keyboard for it
    } menus[] = {
        {"the tray's phrase menu",
         [&] {
             const int shown = debugLog().count("ShowTrayPopup: 2 entries");
             return clickForMenu("1", [&] { return debugLog().count("ShowTrayPopup: 2 entries") > shown; })
                    && testsupport::waitFor([&] { return programActive(); });
         },
         false},
        {"the icon's own menu",
         [&] {
             const QStringList before = shownWindowIds();
             return clickForMenu("3", [&] { return newWindowAmong(before, shownWindowIds()); });
         },
         false},
        {"a hotkey's popup",
         [&] {
             x.key({"ctrl+alt+k"});
             return menuHoldsTheKeyboard(++popups);
         },
         true},
    };
    QString typed;
    for (size_t i = 0; i < std::size(menus); ++i) {
        const auto& m = menus[i];
        SCOPED_TRACE(m.menu);
        ASSERT_TRUE(focus(target));
        ASSERT_TRUE(grabsHeldAgain());
        const QStringList before = shownWindowIds();
        ASSERT_TRUE(m.open()) << qPrintable(debugLog().right(3000));
        const QStringList menuWindows = windowsNotAmong(before);
        ASSERT_FALSE(menuWindows.isEmpty());
        for (const QString request : {"-execphrase=x", "wqx://exectext:x"}) {
            QString said;
            EXPECT_EQ(sendUnseen(request, &said), 2) << qPrintable(request) << " " << qPrintable(said);
            EXPECT_TRUE(said.contains("one of its menus is open")) << qPrintable(said);
        }
        const QStringList shown = shownWindowIds();
        for (const QString& id : menuWindows)
            EXPECT_TRUE(shown.contains(id)) << "the menu closed";
        x.screenshot(QStringLiteral("request-beside-menu-%1").arg(i));
        x.key({"Escape"});
        ASSERT_TRUE(allGone(menuWindows)) << qPrintable(debugLog().right(3000));
        if (m.atTheCaret) {
            ASSERT_TRUE(menuLetTheKeyboardGo()) << qPrintable(debugLog().right(3000));
        }
        EXPECT_EQ(readFile(out), typed);

        // Closed, the menu is in the way no more.
        ASSERT_TRUE(focus(target));
        ASSERT_TRUE(grabsHeldAgain());
        const QString word = QStringLiteral("w%1").arg(i);
        QString said;
        EXPECT_EQ(sendUnseen(i % 2 ? "wqx://exectext:" + word : "-execphrase=" + word, &said), 0) << qPrintable(said);
        typed += word;
        EXPECT_TRUE(testsupport::waitFor([&] { return readFile(out) == typed; }, 15000)) << qPrintable(readFile(out));
    }
    EXPECT_EQ(program.state(), QProcess::Running);
    if (HasFailure())
        fprintf(stderr, "%s\n", qPrintable(debugLog().right(6000)));
}

// At double scale, the first thing a double click on the icon does is open
// the main window: its first click opens no menu under the pointer.
TEST_F(TrayPopupOnDesktop, ADoubleClickAtScaleTwoOpensOnlyTheMainWindow)
{
    env.insert("QT_SCALE_FACTOR", "2");
    ASSERT_TRUE(writeMenuPhrases());
    startTrayHost();
    ASSERT_TRUE(startProgram()) << qPrintable(debugLog());
    QString icon;
    ASSERT_TRUE(testsupport::waitFor([&] { return !(icon = trayIconWindow(x)).isEmpty(); }, 20000));
    auto windowActive = [&] {
        QByteArray name;
        x.run({"xdotool", "getactivewindow", "getwindowname"}, &name);
        return name.trimmed().startsWith("Kestrova v");
    };
    // The host may still be embedding the icon: double click until the
    // program sees one, on the icon as it is found each time.
    QString windows;
    ASSERT_TRUE(testsupport::waitFor([&] {
        findIconAgain(x, icon);
        windows.clear();
        for (const auto& [id, g] : programWindows(x))
            windows += QStringLiteral("%1 %2x%3+%4+%5; ").arg(id).arg(g.width()).arg(g.height()).arg(g.x()).arg(g.y());
        x.click(icon, 8, 8, 2);
        return testsupport::waitFor(windowActive, 5000);
    }, 30000)) << "program windows: " << qPrintable(windows) << "\n" << qPrintable(debugLog().right(3000));
    EXPECT_EQ(debugLog().count("ShowTrayPopup:"), 0) << qPrintable(debugLog().right(3000));
    EXPECT_EQ(debugLog().count("TrayIconMouseUp"), 0);
}

// Closed with Escape and opened again from the icon at once, the main window
// takes its keys as before: the context-menu key opens the tree's menu. A
// window shown again that soon gets the keyboard back before the toolkit
// has seen it go, which once left it focused but not active: its shortcuts
// and the context-menu key did nothing until the user clicked elsewhere.
TEST_F(TrayPopupOnDesktop, MainWindowOpenedAgainAtOnceTakesItsKeys)
{
    ASSERT_TRUE(writeMenuPhrases());
    startTrayHost();
    ASSERT_TRUE(startProgram()) << qPrintable(debugLog());
    QString icon;
    ASSERT_TRUE(testsupport::waitFor([&] { return !(icon = trayIconWindow(x)).isEmpty(); }, 20000));
    auto activeWindow = [&] {
        QByteArray id;
        x.run({"xdotool", "getactivewindow"}, &id);
        return QString::fromLatin1(id.trimmed());
    };
    QString window;
    auto windowActive = [&] {
        window = visibleWindow("^Kestrova v[0-9.]+");
        return !window.isEmpty() && activeWindow() == window;
    };
    ASSERT_TRUE(testsupport::waitFor([&] {
        findIconAgain(x, icon);
        x.click(icon, 8, 8, 2);
        return testsupport::waitFor(windowActive, 5000);
    }, 30000)) << qPrintable(debugLog().right(3000));
    for (int round = 1; round <= 4; ++round) {
        SCOPED_TRACE(round);
        const QStringList shown = shownWindowIds();
        x.key({"Menu"});
        ASSERT_TRUE(testsupport::waitFor([&] { return newWindowAmong(shown, shownWindowIds()); }, 10000))
            << "no context menu in the window opened again";
        x.key({"Escape"});
        ASSERT_TRUE(testsupport::waitFor([&] { return !newWindowAmong(shown, shownWindowIds()); }));
        ASSERT_TRUE(testsupport::waitFor([&] { return activeWindow() == window; }));
        x.key({"Escape"});
        ASSERT_TRUE(waitGone("^Kestrova v[0-9.]+"));
        x.click(icon, 8, 8, 2);
        ASSERT_TRUE(testsupport::waitFor(windowActive)) << qPrintable(debugLog().right(3000));
    }
}

// A folder dragged out of the tray menu with the mouse and let go on the
// desktop becomes a floating toolbar there; nothing is inserted.
TEST_F(TrayPopupOnDesktop, FolderDraggedOntoTheDesktopBecomesAToolbarThere)
{
    ASSERT_TRUE(writeMenuPhrases());
    startTrayHost();
    ASSERT_TRUE(startProgram()) << qPrintable(debugLog());
    QString icon;
    ASSERT_TRUE(testsupport::waitFor([&] { return !(icon = trayIconWindow(x)).isEmpty(); }, 20000));
    ASSERT_TRUE(testsupport::waitFor([&] {
        findIconAgain(x, icon);
        x.run({"xdotool", "mousemove", "--window", icon, "8", "8", "click", "1"});
        return testsupport::waitFor([&] { return debugLog().contains("ShowTrayPopup: 3 entries"); }, 5000);
    }, 30000)) << qPrintable(debugLog().right(3000));

    // The menu: the program's visible window larger than its icon.
    QRect menu;
    QString menuId;
    ASSERT_TRUE(testsupport::waitFor([&] {
        for (const auto& [id, g] : programWindows(x))
            if (g.width() > 64 && g.height() > 64) {
                menu = g;
                menuId = id;
            }
        return menu.isValid();
    })) << qPrintable(debugLog().right(3000));

    // "Letters", the third entry below the title bar (32 pixels, entries 31 at 96 dpi), selected by the keys.
    x.key({"Down", "Down", "Down"});
    const QPoint letters(menu.x() + 30, menu.y() + 32 + 2 * 31 + 15);
    const QPoint drop(120, 420);
    auto at = [](QPoint p) { return QStringList{QString::number(p.x()), QString::number(p.y())}; };
    x.run(QStringList{"xdotool", "mousemove"} + at(letters));
    x.run({"xdotool", "mousedown", "1"});
    x.run(QStringList{"xdotool", "mousemove"} + at(letters + QPoint(0, 12)));
    x.run(QStringList{"xdotool", "mousemove"} + at(drop));
    x.run({"xdotool", "mouseup", "1"});

    QByteArray shape;
    ASSERT_TRUE(testsupport::waitFor([&] {
        shape.clear();
        return x.run({"xdotool", "search", "--onlyvisible", "--name", "^Letters$", "getwindowgeometry", "--shell",
                      "%1"},
                     &shape) == 0
               && shape.contains("WIDTH=");
    }, 15000)) << qPrintable(debugLog().right(3000));
    EXPECT_TRUE(shape.contains("X=120\n") && shape.contains("Y=420\n")) << shape.constData();
    EXPECT_EQ(debugLog().count("Paste finished in"), 0);
    // The menu stays open with the keyboard until Escape.
    ASSERT_TRUE(testsupport::waitFor([&] { return activeWindowId() == menuId; }));
    x.key({"Escape"});
    ASSERT_TRUE(allGone({menuId})) << qPrintable(debugLog().right(3000));

    // The clipboard history switched on, then off from the user's shell while
    // the menu shows it: refused while the menu holds the keyboard, saying
    // so, and carried out once it has closed; the next menu has the first
    // level as it is. (A menu whose entries leave the store closes:
    // tests/mainwindow/popupremoval_gui_test.cpp.)
    ASSERT_EQ(runSecond({"wqx://setsetting:doClipCache,1"}), 0);
    const QStringList before = shownWindowIds();
    ASSERT_TRUE(testsupport::waitFor([&] {
        x.run({"xdotool", "mousemove", "--window", icon, "8", "8", "click", "1"});
        return testsupport::waitFor([&] { return debugLog().contains("ShowTrayPopup: 4 entries"); }, 5000);
    }, 30000)) << qPrintable(debugLog().right(3000));
    // The menu has the focus.
    QString menuWindow;
    ASSERT_TRUE(testsupport::waitFor([&] {
        menuWindow = activeWindowId();
        return windowsNotAmong(before).contains(menuWindow);
    }));
    QString said;
    EXPECT_EQ(sendUnseen("wqx://setsetting:doClipCache,0", &said), 2) << qPrintable(said);
    EXPECT_TRUE(said.contains("one of its menus is open")) << qPrintable(said);
    x.key({"Escape"});
    ASSERT_TRUE(allGone({menuWindow})) << qPrintable(debugLog().right(3000));
    ASSERT_EQ(runSecond({"wqx://setsetting:doClipCache,0"}), 0);
    EXPECT_TRUE(testsupport::waitFor([&] { return debugLog().contains("Setting doClipCache = false"); }));
    const int shown = debugLog().count("ShowTrayPopup: 3 entries");
    ASSERT_TRUE(testsupport::waitFor([&] {
        x.run({"xdotool", "mousemove", "--window", icon, "8", "8", "click", "1"});
        return testsupport::waitFor([&] { return debugLog().count("ShowTrayPopup: 3 entries") > shown; }, 5000);
    }, 30000)) << qPrintable(debugLog().right(3000));
    if (HasFailure())
        fprintf(stderr, "%s\n", qPrintable(debugLog().right(6000)));
}

namespace {

// The pixels of a window as the X server shows them.
QImage windowPixels(testsupport::XvfbSession& x, const QString& id, const QString& file)
{
    QFile::remove(file);
    if (x.run({"import", "-window", id, file}) != 0)
        return {};
    return QImage(file).convertToFormat(QImage::Format_RGB32);
}

} // namespace

// Switched off (Ctrl+click), the tray icon looks different; the right-click
// menu's on/off entry switches the program on again and the first icon
// returns.
TEST_F(TrayPopupOnDesktop, TheOffStateShowsInTheIconAndTheMenuSwitchesItBack)
{
    ASSERT_TRUE(writeMenuPhrases());
    startTrayHost();
    ASSERT_TRUE(startProgram()) << qPrintable(debugLog());
    QString icon;
    ASSERT_TRUE(testsupport::waitFor([&] { return !(icon = trayIconWindow(x)).isEmpty(); }, 20000));
    const QString file = home.path("icon.png");
    QImage on;
    // The host may still be embedding the icon: its window is looked for
    // again and the picture settles first.
    ASSERT_TRUE(testsupport::waitFor([&] {
        findIconAgain(x, icon);
        const QImage a = windowPixels(x, icon, file);
        on = windowPixels(x, icon, file);
        return !on.isNull() && a == on;
    }));

    ASSERT_TRUE(testsupport::waitFor([&] {
        x.run({"xdotool", "keydown", "ctrl"});
        x.run({"xdotool", "mousemove", "--window", icon, "6", "6", "click", "1"});
        x.run({"xdotool", "keyup", "ctrl"});
        return testsupport::waitFor([&] { return debugLog().contains("Program switched off"); }, 5000);
    }, 30000)) << qPrintable(debugLog().right(3000));
    EXPECT_TRUE(testsupport::waitFor([&] {
        const QImage now = windowPixels(x, icon, file);
        return !now.isNull() && now != on;
    })) << "the icon did not change";
    x.screenshot("tray-off");

    // Right click: "Edit phrases", the on/off entry, "Exit".
    x.run({"xdotool", "mousemove", "--window", icon, "8", "8", "click", "3"});
    ASSERT_TRUE(testsupport::waitFor([&] {
        for (const auto& [id, g] : programWindows(x))
            if (g.width() > 64)
                return true;
        return false;
    })) << qPrintable(debugLog().right(3000));
    x.screenshot("tray-off-menu");
    x.key({"Down", "Down", "Return"});
    EXPECT_TRUE(testsupport::waitFor([&] { return debugLog().contains("Program switched on"); }))
        << qPrintable(debugLog().right(3000));
    EXPECT_TRUE(testsupport::waitFor([&] { return windowPixels(x, icon, file) == on; })) << "the icon stayed off";
}

void TrayPopupOnDesktop::inputWindowStaysOnScreen(const char* scale)
{
    env.insert("QT_SCALE_FACTOR", scale);
    ASSERT_TRUE(writePhrases([](PhraseFile* f) {
        auto* p = static_cast<Phrase*>(f->Add(NodeType::Phrase, "Ask", QString(), true));
        p->SetData("Hi {#input -head Your name}!", {}, {}, nullptr, nullptr, {}, {}, {});
        p->SetHotkey(0x400 | 0x800 | 'I');
    }));
    startTrayHost();
    ASSERT_TRUE(startProgram()) << qPrintable(debugLog());
    ASSERT_TRUE(startTarget());
    x.run({"xdotool", "mousemove", "1275", "1019"});
    x.key({"ctrl+alt+i"});
    QString win;
    ASSERT_TRUE(testsupport::waitFor([&] {
        QByteArray id;
        x.run({"xdotool", "search", "--onlyvisible", "--name", "^Your name$"}, &id);
        win = QString::fromLatin1(id.trimmed().split('\n').first());
        return !win.isEmpty();
    }, 15000)) << qPrintable(debugLog().right(3000));
    // The client area as the X server has it (xwininfo: absolute corner and
    // size; the frame's title bar lies above it). Once the window manager
    // has framed it, the window settles inside the screen.
    QRect g;
    EXPECT_TRUE(testsupport::waitFor([&] {
        QByteArray info;
        x.run({"xwininfo", "-id", win}, &info);
        auto value = [&info](const char* key) {
            const int at = info.indexOf(key);
            return at < 0 ? -1 : info.mid(at + int(strlen(key))).split('\n').front().trimmed().toInt();
        };
        g = QRect(value("Absolute upper-left X:"), value("Absolute upper-left Y:"), value("Width:"), value("Height:"));
        return g.isValid() && QRect(0, 0, 1280, 1024).contains(g) && g.top() >= 16;
    })) << g.x() << "," << g.y() << " " << g.width() << "x" << g.height();
    x.screenshot(QStringLiteral("input-corner-x%1").arg(scale));
    x.key({"Escape"});
}


TEST_F(TrayPopupOnDesktop, InputWindowNearTheCornerStaysOnScreen)
{
    inputWindowStaysOnScreen("1");
}

TEST_F(TrayPopupOnDesktop, InputWindowNearTheCornerStaysOnScreenAtScaleTwo)
{
    inputWindowStaysOnScreen("2");
}

// While the main window is open the floating toolbars are off the desktop;
// Esc closes the window and the toolbar is back at its place. (Over a
// macro's input window the window does not open: the input comes forward,
// minimizedwindow_x11_test.)
TEST_F(TrayPopupOnDesktop, ToolbarsStepAsideWhileTheMainWindowIsOpen)
{
    store::ScopedStoreContext context;
    FileStorageSettings().SettingsFolder = home.path("config/Kestrova");
    QDir().mkpath(home.path("config/Kestrova"));
    ASSERT_TRUE(writePhrases([](PhraseFile* f) {
        auto* folder = static_cast<ContainerNode*>(f->Add(NodeType::Folder, "Letters", QString(), true));
        auto* p = static_cast<Phrase*>(folder->Add(NodeType::Phrase, "Greeting", QString(), true));
        p->SetData("Greeting text", {}, {}, nullptr, nullptr, {}, {}, {});
        folder->showToolbar = true;
        folder->toolX = 420;
        folder->toolY = 260;
        folder->SaveToolbarSettings();
        folder->SaveDesktopLayout();
    }));
    startTrayHost();
    ASSERT_TRUE(startProgram()) << qPrintable(debugLog());
    auto visible = [&](const char* name) {
        QByteArray id;
        x.run({"xdotool", "search", "--onlyvisible", "--name", name}, &id);
        return !id.trimmed().isEmpty();
    };
    ASSERT_TRUE(testsupport::waitFor([&] { return visible("^Letters$"); }, 20000)) << qPrintable(debugLog().right(3000));
    ASSERT_TRUE(startTarget());

    ASSERT_FALSE(openMainWindow().isEmpty()) << qPrintable(debugLog().right(3000));
    EXPECT_TRUE(testsupport::waitFor([&] { return !visible("^Letters$"); })) << qPrintable(debugLog().right(3000));
    x.screenshot("window-open-no-toolbar");
    ASSERT_TRUE(closeMainWindowWithEscape());
    EXPECT_TRUE(testsupport::waitFor([&] { return visible("^Letters$"); })) << qPrintable(debugLog().right(3000));
}

namespace {

// The other program for a picture: a Tk window that, on Ctrl+C, puts a
// PNG picture (the file argv[1]) on the clipboard and no text.
const char* const kTrayPictureTarget = R"(import subprocess, sys, tkinter as tk
root = tk.Tk(); root.title("kestrova-picture")
tk.Label(root, text="a picture to copy", width=40, height=10).pack(); root.focus_force()
# Tk's own clipboard sends text only: a PNG's bytes (with their NULs) are
# offered by xclip, as a picture program would.
def copy(_):
    subprocess.Popen(["xclip", "-selection", "clipboard", "-t", "image/png", "-i", sys.argv[1]])
root.bind_all("<Control-c>", copy)
root.mainloop()
)";

// The tray menu and what follows from it: a phrase copied with Ctrl and the
// balloon that says so, the new-phrase entry's buttons, a toolbar's balloon.
struct TrayBalloonsOnDesktop : TrayPopupOnDesktop {
    // Clicks the tray icon until the program shows its menu (the host may
    // still be embedding the icon); true once the menu has the focus.
    bool openTrayMenu()
    {
        QString icon;
        if (!testsupport::waitFor([&] { return !(icon = trayIconWindow(x)).isEmpty(); }, 20000))
            return false;
        const int shown = debugLog().count("ShowTrayPopup:");
        const bool opened = testsupport::waitFor([&] {
            findIconAgain(x, icon);
            x.run({"xdotool", "mousemove", "--window", icon, "8", "8", "click", "1"});
            return testsupport::waitFor([&] { return debugLog().count("ShowTrayPopup:") > shown; }, 5000);
        }, 30000);
        return opened && !trayMenu().isEmpty();
    }
    // The open tray menu: the program's visible window larger than its icon
    // that is no main window.
    QString trayMenu()
    {
        QString menu;
        testsupport::waitFor([&] {
            for (const auto& [id, g] : programWindows(x))
                if (g.width() > 64 && g.height() > 64 && !isMainWindow(id))
                    menu = id;
            return !menu.isEmpty();
        });
        return menu;
    }
    bool isMainWindow(const QString& id)
    {
        QByteArray name;
        x.run({"xdotool", "getwindowname", id}, &name);
        return name.startsWith("Kestrova v");
    }
    // A click on the menu's last entry, the static new-phrase entry (the
    // keys do not reach it), with the given button.
    void clickNewPhraseEntry(int button)
    {
        const QString menu = trayMenu();
        const int height = x.windowGeometry(menu).height();
        x.run({"xdotool", "mousemove", "--window", menu, "30", QString::number(height - 12), "click",
               QString::number(button)});
    }
    // The tray balloon: a program window that is neither the icon, a main
    // window nor a menu; empty while there is none.
    QString balloon()
    {
        const QString icon = trayIconWindow(x);
        for (const auto& [id, g] : programWindows(x))
            if (id != icon && !isMainWindow(id) && g.height() < 200 && g.width() > 64)
                return id;
        return {};
    }
    bool mainWindowActive()
    {
        return testsupport::waitFor([&] {
            QByteArray name;
            x.run({"xdotool", "getactivewindow", "getwindowname"}, &name);
            return name.trimmed().startsWith("Kestrova v");
        });
    }
    // The phrase of that description in the default phrase file as it is on disk.
    template <typename Check>
    bool phraseOnDisk(const QString& description, const Check& check)
    {
        PhraseRoot main("tester", "", "");
        auto* f = static_cast<PhraseFile*>(main.Add(NodeType::File, "read", QString(), false));
        f->SetLocationText(0, home.path("data/Kestrova/Kestrova.wqx"));
        f->LoadByLocation();
        for (DataNode* c = f->FirstChild(); c; c = c->NextData())
            if (auto* p = dynamic_cast<Phrase*>(c); p && p->Description() == description)
                return check(*p);
        return false;
    }
};

} // namespace

// Ctrl with the choice of a phrase copies it: a balloon says so, and its
// click opens the main window at that phrase.
TEST_F(TrayBalloonsOnDesktop, APhraseCopiedWithCtrlIsShownByTheBalloonsClick)
{
    ASSERT_TRUE(writeMenuPhrases());
    startTrayHost();
    ASSERT_TRUE(startProgram()) << qPrintable(debugLog());
    ASSERT_TRUE(startTarget());
    ASSERT_TRUE(openTrayMenu()) << qPrintable(debugLog().right(3000));
    x.key({"Down", "Down", "ctrl+Return"});
    EXPECT_TRUE(testsupport::waitFor([&] { return readFile(clip) == "Beta text"; })) << qPrintable(readFile(clip));
    ASSERT_TRUE(testsupport::waitFor(
        [&] { return debugLog().contains("Tray balloon 9: \"Beta\" has been copied to the clipboard."); }))
        << qPrintable(debugLog().right(3000));
    EXPECT_EQ(debugLog().count("Paste finished in"), 0) << "the copy was inserted too";
    QString shown;
    ASSERT_TRUE(testsupport::waitFor([&] { return !(shown = balloon()).isEmpty(); })) << "no balloon window";
    x.screenshot("copied-phrase-balloon");
    x.run({"xdotool", "mousemove", "--window", shown, "20", "20", "click", "1"});
    EXPECT_TRUE(mainWindowActive()) << qPrintable(debugLog().right(3000));
    EXPECT_TRUE(testsupport::waitFor([&] { return debugLog().contains("Editor opens at: Beta"); }))
        << qPrintable(debugLog().right(3000));
}

// The tray menu's new-phrase entry: the right button opens the main window
// and takes nothing from the other program.
TEST_F(TrayBalloonsOnDesktop, TheNewPhraseEntrysRightButtonOpensTheMainWindow)
{
    ASSERT_TRUE(writeMenuPhrases());
    startTrayHost();
    ASSERT_TRUE(startProgram()) << qPrintable(debugLog());
    ASSERT_TRUE(startTarget());
    ASSERT_TRUE(openTrayMenu()) << qPrintable(debugLog().right(3000));
    clickNewPhraseEntry(3);
    EXPECT_TRUE(mainWindowActive()) << qPrintable(debugLog().right(3000));
    x.screenshot("new-phrase-entry-right-button");
    EXPECT_FALSE(debugLog().contains("New phrase from the selection")) << "the selection was taken";
}

// A selection holding only a picture: the new-phrase entry makes a picture
// phrase of it, opened in the main window and kept in the phrase file.
TEST_F(TrayBalloonsOnDesktop, ASelectedPictureBecomesAPicturePhrase)
{
    ASSERT_TRUE(writeMenuPhrases());
    // Noise, so that the PNG is over a megabyte, as a photo's would be: the
    // owner hands so much over in pieces (INCR), not in one answer.
    QImage picture(800, 500, QImage::Format_RGB32);
    quint32 seed = 7;
    for (int row = 0; row < picture.height(); ++row)
        for (int col = 0; col < picture.width(); ++col)
            picture.setPixel(col, row, 0xff000000u | ((seed = seed * 1664525u + 1013904223u) >> 8));
    ASSERT_TRUE(picture.save(home.path("noise.png")));
    ASSERT_GT(QFileInfo(home.path("noise.png")).size(), 1 << 20);
    ASSERT_TRUE(home.write("picture.py", kTrayPictureTarget));
    startTrayHost();
    ASSERT_TRUE(startProgram()) << qPrintable(debugLog());
    x.spawn({"python3", home.path("picture.py"), home.path("noise.png")});
    QByteArray id;
    ASSERT_TRUE(testsupport::waitFor([&] {
        id.clear();
        return x.run({"xdotool", "search", "--onlyvisible", "--name", "^kestrova-picture$"}, &id) == 0
               && !id.trimmed().isEmpty();
    }, 20000));
    x.run({"xdotool", "windowactivate", "--sync", QString::fromLatin1(id.trimmed().split('\n').first())});
    ASSERT_TRUE(openTrayMenu()) << qPrintable(debugLog().right(3000));
    clickNewPhraseEntry(1);
    static const QRegularExpression taken(QStringLiteral("New phrase from the selection: 0 characters, picture of ([0-9]+) bytes"));
    ASSERT_TRUE(testsupport::waitFor([&] {
        const QRegularExpressionMatch m = taken.match(debugLog());
        return m.hasMatch() && m.captured(1).toInt() > 0;
    })) << qPrintable(debugLog().right(3000));
    EXPECT_TRUE(mainWindowActive()) << qPrintable(debugLog().right(3000));
    x.screenshot("picture-phrase-from-selection");
    EXPECT_EQ(runSecond({"-shutdown"}), 0);
    ASSERT_TRUE(program.waitForFinished(30000));
    EXPECT_TRUE(phraseOnDisk("New Picture Phrase", [&](Phrase& p) {
        QImage kept;
        return p.Metafile() && p.GetGraphic(kept) && kept.convertToFormat(QImage::Format_RGB32) == picture;
    }));
}

// A folder placed on the desktop from the main window, for another program
// than the one in front: once the window closes a balloon says why no
// toolbar shows.
TEST_F(TrayBalloonsOnDesktop, AToolbarForAnotherProgramIsExplainedByABalloon)
{
    ASSERT_TRUE(writePhrases([](PhraseFile* f) {
        auto* folder = static_cast<ContainerNode*>(f->Add(NodeType::Folder, "Letters", QString(), true));
        auto* p = static_cast<Phrase*>(folder->Add(NodeType::Phrase, "Greeting", QString(), true));
        p->SetData("Greeting text", {}, {}, nullptr, nullptr, {}, {}, {});
        folder->SetAllowedApps("xmessage");
    }));
    startTrayHost();
    ASSERT_TRUE(startProgram()) << qPrintable(debugLog());
    ASSERT_TRUE(startTarget());
    // Tk names no process on its window (_NET_WM_PID): the program finds it
    // all the same.
    ASSERT_TRUE(testsupport::waitFor([&] { return debugLog().contains("UpdateAppVis: python"); }))
        << qPrintable(debugLog().right(3000));

    const QString window = openMainWindow();
    ASSERT_FALSE(window.isEmpty()) << qPrintable(debugLog().right(3000));
    // The file, then its folder (Right expands a closed node, or enters an open one).
    press(window, {"ctrl+Home", "Right", "Right"});
    // "Place on Desktop", just above the sharing menu at the tree menu's end.
    ASSERT_TRUE(keysThenNewWindow({"Menu"})) << qPrintable(debugLog().right(4000));
    x.key({"Up", "Up", "Return"});
    ASSERT_TRUE(testsupport::waitFor([&] { return debugLog().contains("PlaceOnDesktop: Letters"); }))
        << qPrintable(debugLog().right(3000));
    ASSERT_TRUE(closeMainWindowWithEscape());
    EXPECT_TRUE(testsupport::waitFor([&] {
        return debugLog().contains("Tray balloon 19: The phrase toolbar is not available in the current application.");
    })) << qPrintable(debugLog().right(3000));
    x.screenshot("toolbar-restricted-balloon");
    QByteArray shownToolbar;
    x.run({"xdotool", "search", "--onlyvisible", "--name", "^Letters$"}, &shownToolbar);
    EXPECT_TRUE(shownToolbar.trimmed().isEmpty()) << "the toolbar shows where it may not be used";
}
