// A folder on the desktop end to end: the program restores its floating
// toolbar where the desktop layout keeps it, and a click on a phrase of the
// toolbar inserts the phrase into the window that had the focus.
#include "store/QuvFileStorage.h"
#include "store/QuvFolder.h"
#include "store/QuvPhrase.h"
#include "store/StoreContext.h"
#include "tests/e2e/ProgramOnDesktop.h"

namespace {

using ToolbarOnDesktop = ProgramOnDesktop;

// The geometry of a window as xdotool gives it (x, y, width, height).
QRect windowGeometry(testsupport::XvfbSession& x, const QString& id)
{
    QByteArray shape;
    if (x.run({"xdotool", "getwindowgeometry", "--shell", id}, &shape) != 0)
        return {};
    auto value = [&shape](const char* key) {
        const int at = shape.indexOf(key);
        return at < 0 ? -1 : shape.mid(at + int(strlen(key))).split('\n').front().toInt();
    };
    return QRect(value("X="), value("Y="), value("WIDTH="), value("HEIGHT="));
}

} // namespace

TEST_F(ToolbarOnDesktop, ClickOnAToolbarPhraseInsertsIntoTheFocusedWindow)
{
    // The folder with its toolbar place, as "Place on Desktop" leaves it.
    store::ScopedStoreContext context;
    FileStorageSettings().SettingsFolder = home.path("config/Kestrova");
    QDir().mkpath(home.path("config/Kestrova"));
    ASSERT_TRUE(writePhrases([](TQuvFile* f) {
        auto* folder = static_cast<TCustomQuvFolder*>(f->Add(QuvDataType::Folder, "Letters", QString(), true));
        for (const char* name : {"Greeting", "Signature"}) {
            auto* p = static_cast<TQuvPhrase*>(folder->Add(QuvDataType::Phrase, name, QString(), true));
            p->SetData(QString(name) + " text", {}, {}, nullptr, nullptr, {}, {}, {});
        }
        folder->showToolbar = true;
        folder->toolX = 420;
        folder->toolY = 260;
        folder->SaveToolbarSettings();
        folder->SaveDesktopLayout();
    }));
    ASSERT_TRUE(QFile::exists(home.path("config/Kestrova/quvdesktop.xml")));
    ASSERT_TRUE(startProgram()) << qPrintable(debugLog());
    ASSERT_TRUE(startTarget());
    type("a ");
    ASSERT_TRUE(testsupport::waitFor([&] { return readFile(out) == "a "; }));

    // The toolbar shows at its place without taking the focus.
    QString bar;
    ASSERT_TRUE(testsupport::waitFor([&] {
        QByteArray id;
        x.run({"xdotool", "search", "--onlyvisible", "--name", "^Letters$"}, &id);
        bar = QString::fromLatin1(id.trimmed().split('\n').first());
        return !bar.isEmpty();
    }, 20000)) << qPrintable(debugLog().right(3000));
    QRect g;
    ASSERT_TRUE(testsupport::waitFor([&] { return (g = windowGeometry(x, bar)).topLeft() == QPoint(420, 260); }))
        << g.x() << "," << g.y();
    QByteArray active;
    x.run({"xdotool", "getactivewindow", "getwindowname"}, &active);
    EXPECT_EQ(active.trimmed(), "kestrova-target");

    // The last entry is "Signature": a click on it.
    x.run({"xdotool", "mousemove", "--window", bar, "30", QString::number(g.height() - 20)});
    x.run({"xdotool", "mousemove", "--window", bar, "32", QString::number(g.height() - 12), "click", "1"});
    EXPECT_TRUE(testsupport::waitFor([&] { return readFile(out) == "a Signature text"; }, 15000))
        << qPrintable(readFile(out));
    x.run({"xdotool", "getactivewindow", "getwindowname"}, &active);
    EXPECT_EQ(active.trimmed(), "kestrova-target");
    // Still on the desktop after the choice.
    QByteArray still;
    x.run({"xdotool", "search", "--onlyvisible", "--name", "^Letters$"}, &still);
    EXPECT_FALSE(still.trimmed().isEmpty());
    if (HasFailure())
        fprintf(stderr, "%s\n", qPrintable(debugLog().right(6000)));
}
