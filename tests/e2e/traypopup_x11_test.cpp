// The tray popup end to end, with a real tray host (trayer): a click on the
// icon opens the first level of the phrase files as a menu, a chosen phrase
// goes into the window that had the focus before; Ctrl+click switches the
// program off and on; a double click opens the main window; a folder
// dragged out of the menu onto the desktop becomes a floating toolbar.
#include "store/QuvFile.h"
#include "store/QuvFileStorage.h"
#include "store/QuvFolder.h"
#include "store/QuvMainFile.h"
#include "store/QuvPhrase.h"
#include "store/StoreContext.h"
#include "tests/e2e/ProgramOnDesktop.h"

#include <QImage>
#include <utility>
#include <vector>

namespace {

// The program's visible windows with their geometry.
std::vector<std::pair<QString, QRect>> programWindows(testsupport::XvfbSession& x)
{
    std::vector<std::pair<QString, QRect>> windows;
    QByteArray out;
    x.run({"xdotool", "search", "--onlyvisible", "--class", "kestrova"}, &out);
    for (const QByteArray& id : out.trimmed().split('\n')) {
        const QRect g = id.isEmpty() ? QRect() : x.windowGeometry(QString::fromLatin1(id));
        if (!g.isNull())
            windows.emplace_back(QString::fromLatin1(id), g);
    }
    return windows;
}

// The program's tray icon: its one small visible window (a first-start
// balloon may be up beside it); empty while there is none.
QString trayIconWindow(testsupport::XvfbSession& x)
{
    for (const auto& [id, g] : programWindows(x))
        if (g.width() > 0 && g.width() <= 64 && g.height() > 0 && g.height() <= 64)
            return id;
    return {};
}

// Two phrases and a folder with one phrase, and the tray host.
struct TrayPopupOnDesktop : ProgramOnDesktop {
    bool writeMenuPhrases()
    {
        return writePhrases([](TQuvFile* f) {
            for (const char* name : {"Alpha", "Beta"}) {
                auto* p = static_cast<TQuvPhrase*>(f->Add(QuvDataType::Phrase, name, QString(), true));
                p->SetData(QString(name) + " text", {}, {}, nullptr, nullptr, {}, {}, {});
            }
            auto* folder = static_cast<TCustomQuvFolder*>(f->Add(QuvDataType::Folder, "Letters", QString(), true));
            auto* inner = static_cast<TQuvPhrase*>(folder->Add(QuvDataType::Phrase, "Gamma", QString(), true));
            inner->SetData("Gamma text", {}, {}, nullptr, nullptr, {}, {}, {});
        });
    }
    // The {#input} window asked for with the mouse pointer in the screen's
    // bottom right corner (no caret to go by) lies wholly on the screen.
    void inputWindowStaysOnScreen(const char* scale);
    void startTrayHost()
    {
        x.spawn({"trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "120", "--height",
                 "24", "--SetDockType", "true", "--transparent", "false"});
    }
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

    // A double click opens the main window.
    ASSERT_TRUE(x.click(icon, 4, 4, 2));
    EXPECT_TRUE(testsupport::waitFor([&] {
        QByteArray name;
        x.run({"xdotool", "getactivewindow", "getwindowname"}, &name);
        return name.trimmed().startsWith("Kestrova v"); // the caption carries the version
    })) << qPrintable(debugLog().right(3000));
    if (HasFailure())
        fprintf(stderr, "%s\n", qPrintable(debugLog().right(6000)));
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
        x.run({"xdotool", "mousemove", "--window", icon, "8", "8", "click", "1"});
        return testsupport::waitFor([&] { return debugLog().contains("ShowTrayPopup: 3 entries"); }, 5000);
    }, 30000)) << qPrintable(debugLog().right(3000));

    // The menu: the program's visible window larger than its icon.
    QRect menu;
    ASSERT_TRUE(testsupport::waitFor([&] {
        for (const auto& [id, g] : programWindows(x))
            if (g.width() > 64 && g.height() > 64)
                menu = g;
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

// A screenshot for a person to look at, when asked for.
void screenshot(testsupport::XvfbSession& x, const QString& name)
{
    const QString dir = qEnvironmentVariable("KESTROVA_SCREENSHOT_DIR");
    if (!dir.isEmpty())
        x.run({"import", "-window", "root", dir + "/" + name + ".png"});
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
    // The host may still be embedding the icon: the picture settles first.
    ASSERT_TRUE(testsupport::waitFor([&] {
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
    screenshot(x, "tray-off");

    // Right click: "Edit phrases", the on/off entry, "Exit".
    x.run({"xdotool", "mousemove", "--window", icon, "8", "8", "click", "3"});
    ASSERT_TRUE(testsupport::waitFor([&] {
        for (const auto& [id, g] : programWindows(x))
            if (g.width() > 64)
                return true;
        return false;
    })) << qPrintable(debugLog().right(3000));
    screenshot(x, "tray-off-menu");
    x.key({"Down", "Down", "Return"});
    EXPECT_TRUE(testsupport::waitFor([&] { return debugLog().contains("Program switched on"); }))
        << qPrintable(debugLog().right(3000));
    EXPECT_TRUE(testsupport::waitFor([&] { return windowPixels(x, icon, file) == on; })) << "the icon stayed off";
}

void TrayPopupOnDesktop::inputWindowStaysOnScreen(const char* scale)
{
    env.insert("QT_SCALE_FACTOR", scale);
    ASSERT_TRUE(writePhrases([](TQuvFile* f) {
        auto* p = static_cast<TQuvPhrase*>(f->Add(QuvDataType::Phrase, "Ask", QString(), true));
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
    screenshot(x, QStringLiteral("input-corner-x%1").arg(scale));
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

// While the main window is open the floating toolbars are off the desktop
// and a macro's open input window is cancelled; Esc closes the window and
// the toolbar is back at its place.
TEST_F(TrayPopupOnDesktop, ToolbarsStepAsideWhileTheMainWindowIsOpen)
{
    store::ScopedStoreContext context;
    FileStorageSettings().SettingsFolder = home.path("config/Kestrova");
    QDir().mkpath(home.path("config/Kestrova"));
    ASSERT_TRUE(writePhrases([](TQuvFile* f) {
        auto* folder = static_cast<TCustomQuvFolder*>(f->Add(QuvDataType::Folder, "Letters", QString(), true));
        auto* p = static_cast<TQuvPhrase*>(folder->Add(QuvDataType::Phrase, "Greeting", QString(), true));
        p->SetData("Greeting text", {}, {}, nullptr, nullptr, {}, {}, {});
        folder->showToolbar = true;
        folder->toolX = 420;
        folder->toolY = 260;
        folder->SaveToolbarSettings();
        folder->SaveDesktopLayout();
        auto* ask = static_cast<TQuvPhrase*>(f->Add(QuvDataType::Phrase, "Ask", QString(), true));
        ask->SetData("Hi {#input -head Your name}!", {}, {}, nullptr, nullptr, {}, {}, {});
        ask->SetHotkey(0x400 | 0x800 | 'I');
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
    x.key({"ctrl+alt+i"});
    ASSERT_TRUE(testsupport::waitFor([&] { return visible("^Your name$"); }, 15000)) << qPrintable(debugLog().right(3000));

    ASSERT_FALSE(openMainWindow().isEmpty()) << qPrintable(debugLog().right(3000));
    EXPECT_TRUE(testsupport::waitFor([&] { return !visible("^Letters$") && !visible("^Your name$"); }))
        << qPrintable(debugLog().right(3000));
    EXPECT_TRUE(debugLog().contains("Macro window cancelled"));
    screenshot(x, "window-open-no-toolbar");
    ASSERT_TRUE(closeMainWindowWithEscape());
    EXPECT_TRUE(testsupport::waitFor([&] { return visible("^Letters$"); })) << qPrintable(debugLog().right(3000));
    // The cancelled input ends the phrase: what follows it never comes.
    EXPECT_FALSE(testsupport::waitFor([&] { return readFile(out).contains("!"); }, 1500)) << qPrintable(readFile(out));
}
