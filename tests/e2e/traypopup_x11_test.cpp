// The tray popup end to end, with a real tray host (trayer): a click on the
// icon opens the first level of the phrase files as a menu, a chosen phrase
// goes into the window that had the focus before; Ctrl+click switches the
// program off and on; a double click opens the main window.
#include "store/QuvFile.h"
#include "store/QuvFolder.h"
#include "store/QuvMainFile.h"
#include "store/QuvPhrase.h"
#include "tests/e2e/ProgramOnDesktop.h"

namespace {

using TrayPopupOnDesktop = ProgramOnDesktop;

// The program's tray icon: its one small visible window (a first-start
// balloon may be up beside it); empty while there is none.
QString trayIconWindow(testsupport::XvfbSession& x)
{
    QByteArray out;
    x.run({"xdotool", "search", "--onlyvisible", "--class", "kestrova"}, &out);
    for (const QByteArray& id : out.trimmed().split('\n')) {
        QByteArray shape;
        if (id.isEmpty() || x.run({"xdotool", "getwindowgeometry", "--shell", QString::fromLatin1(id)}, &shape) != 0)
            continue;
        if (shape.contains("WIDTH=") && shape.contains("HEIGHT=")) {
            const int w = shape.mid(shape.indexOf("WIDTH=") + 6).split('\n').front().toInt();
            const int h = shape.mid(shape.indexOf("HEIGHT=") + 7).split('\n').front().toInt();
            if (w > 0 && w <= 64 && h > 0 && h <= 64)
                return QString::fromLatin1(id);
        }
    }
    return {};
}

} // namespace

TEST_F(TrayPopupOnDesktop, ClickInsertsIntoThePreviousWindow)
{
    ASSERT_TRUE(writePhrases([](TQuvFile* f) {
        for (const char* name : {"Alpha", "Beta"}) {
            auto* p = static_cast<TQuvPhrase*>(f->Add(QuvDataType::Phrase, name, QString(), true));
            p->SetData(QString(name) + " text", {}, {}, nullptr, nullptr, {}, {}, {});
        }
        auto* folder = static_cast<TCustomQuvFolder*>(f->Add(QuvDataType::Folder, "Letters", QString(), true));
        auto* inner = static_cast<TQuvPhrase*>(folder->Add(QuvDataType::Phrase, "Gamma", QString(), true));
        inner->SetData("Gamma text", {}, {}, nullptr, nullptr, {}, {}, {});
    }));
    x.spawn({"trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "120", "--height",
             "24", "--SetDockType", "true", "--transparent", "false"});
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

    // The host may still be embedding the icon: click until the program sees it.
    ASSERT_TRUE(testsupport::waitFor([&] {
        clickIcon();
        return testsupport::waitFor([&] { return debugLog().contains("TrayIconMouseUp"); }, 1000);
    }));
    ASSERT_TRUE(testsupport::waitFor([&] { return debugLog().contains("ShowTrayPopup: 3 entries"); }))
        << qPrintable(debugLog().right(3000));
    // The menu has the focus now: Down to the second entry, Enter.
    ASSERT_TRUE(testsupport::waitFor([&] {
        QByteArray name;
        x.run({"xdotool", "getactivewindow", "getwindowname"}, &name);
        return !name.trimmed().startsWith("kestrova-target");
    }));
    x.run({"xdotool", "key", "Down", "Down", "Return"});
    EXPECT_TRUE(testsupport::waitFor([&] { return readFile(out) == "a Beta text"; }, 15000)) << qPrintable(readFile(out));
    QByteArray active;
    x.run({"xdotool", "getactivewindow", "getwindowname"}, &active);
    EXPECT_EQ(active.trimmed(), "kestrova-target");

    // Ctrl+click switches the program off, the next one on again.
    clickIcon({"ctrl"});
    EXPECT_TRUE(testsupport::waitFor([&] { return debugLog().contains("Program switched off"); }));
    clickIcon({"ctrl"});
    EXPECT_TRUE(testsupport::waitFor([&] { return debugLog().contains("Program switched on"); }));
    EXPECT_EQ(debugLog().count("ShowTrayPopup:"), 1);

    // A double click opens the main window.
    x.run({"xdotool", "mousemove", "--window", icon, "4", "4", "click", "--repeat", "2", "--delay", "80", "1"});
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
    ASSERT_TRUE(writePhrases([](TQuvFile* f) {
        for (const char* name : {"Alpha", "Beta"}) {
            auto* p = static_cast<TQuvPhrase*>(f->Add(QuvDataType::Phrase, name, QString(), true));
            p->SetData(QString(name) + " text", {}, {}, nullptr, nullptr, {}, {}, {});
        }
        auto* folder = static_cast<TCustomQuvFolder*>(f->Add(QuvDataType::Folder, "Letters", QString(), true));
        auto* inner = static_cast<TQuvPhrase*>(folder->Add(QuvDataType::Phrase, "Gamma", QString(), true));
        inner->SetData("Gamma text", {}, {}, nullptr, nullptr, {}, {}, {});
    }));
    x.spawn({"trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "120", "--height",
             "24", "--SetDockType", "true", "--transparent", "false"});
    ASSERT_TRUE(startProgram()) << qPrintable(debugLog());
    QString icon;
    ASSERT_TRUE(testsupport::waitFor([&] { return !(icon = trayIconWindow(x)).isEmpty(); }, 20000));
    ASSERT_TRUE(testsupport::waitFor([&] {
        x.run({"xdotool", "mousemove", "--window", icon, "8", "8", "click", "1"});
        return testsupport::waitFor([&] { return debugLog().contains("ShowTrayPopup: 3 entries"); }, 1500);
    })) << qPrintable(debugLog().right(3000));

    // The menu: the program's visible window larger than its icon.
    QRect menu;
    ASSERT_TRUE(testsupport::waitFor([&] {
        QByteArray out;
        x.run({"xdotool", "search", "--onlyvisible", "--class", "kestrova"}, &out);
        for (const QByteArray& id : out.trimmed().split('\n')) {
            QByteArray shape;
            if (id.isEmpty() || x.run({"xdotool", "getwindowgeometry", "--shell", QString::fromLatin1(id)}, &shape))
                continue;
            auto value = [&shape](const char* key) {
                const int at = shape.indexOf(key);
                return at < 0 ? -1 : shape.mid(at + int(strlen(key))).split('\n').front().toInt();
            };
            if (value("WIDTH=") > 64 && value("HEIGHT=") > 64)
                menu = QRect(value("X="), value("Y="), value("WIDTH="), value("HEIGHT="));
        }
        return menu.isValid();
    })) << qPrintable(debugLog().right(3000));

    // "Letters", the third entry below the title bar (32 pixels, entries 31 at 96 dpi), selected by the keys.
    x.run({"xdotool", "key", "Down", "Down", "Down"});
    const QPoint letters(menu.x() + 30, menu.y() + 32 + 2 * 31 + 15);
    const QPoint drop(120, 420);
    auto at = [](QPoint p) { return QStringList{QString::number(p.x()), QString::number(p.y())}; };
    x.run(QStringList{"xdotool", "mousemove"} + at(letters));
    x.run({"xdotool", "mousedown", "1"});
    x.run(QStringList{"xdotool", "mousemove"} + at(letters + QPoint(0, 12)));
    x.run(QStringList{"xdotool", "mousemove"} + at(drop));
    x.run({"xdotool", "mouseup", "1"});

    QString bar;
    ASSERT_TRUE(testsupport::waitFor([&] {
        QByteArray id;
        x.run({"xdotool", "search", "--onlyvisible", "--name", "^Letters$"}, &id);
        bar = QString::fromLatin1(id.trimmed().split('\n').first());
        return !bar.isEmpty();
    }, 15000)) << qPrintable(debugLog().right(3000));
    QByteArray shape;
    x.run({"xdotool", "getwindowgeometry", "--shell", bar}, &shape);
    EXPECT_TRUE(shape.contains("X=120\n") && shape.contains("Y=420\n")) << shape.constData();
    EXPECT_EQ(debugLog().count("Paste finished in"), 0);
    if (HasFailure())
        fprintf(stderr, "%s\n", qPrintable(debugLog().right(6000)));
}
