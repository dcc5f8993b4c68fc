// A folder on the desktop end to end: the program restores its floating
// toolbar where the desktop layout keeps it, and a click on a phrase of the
// toolbar inserts the phrase into the window that had the focus.
#include "store/FileStorage.h"
#include "store/ContainerNode.h"
#include "store/Phrase.h"
#include "store/StoreContext.h"
#include "tests/e2e/ProgramOnDesktop.h"

namespace {

using ToolbarOnDesktop = ProgramOnDesktop;

} // namespace

TEST_F(ToolbarOnDesktop, ClickOnAToolbarPhraseInsertsIntoTheFocusedWindow)
{
    // The folder with its toolbar place, as "Place on Desktop" leaves it.
    store::ScopedStoreContext context;
    FileStorageSettings().SettingsFolder = home.path("config/Kestrova");
    QDir().mkpath(home.path("config/Kestrova"));
    ASSERT_TRUE(writePhrases([](PhraseFile* f) {
        auto* folder = static_cast<ContainerNode*>(f->Add(NodeType::Folder, "Letters", QString(), true));
        for (const char* name : {"Greeting", "Signature"}) {
            auto* p = static_cast<Phrase*>(folder->Add(NodeType::Phrase, name, QString(), true));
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
    ASSERT_TRUE(testsupport::waitFor([&] { return (g = x.windowGeometry(bar)).topLeft() == QPoint(420, 260); }))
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

    // Its close button asks whether to keep it, in a box above the toolbar,
    // its text readable; Yes keeps it.
    ASSERT_TRUE(x.click(bar, g.width() - 12, 7));
    QString box;
    ASSERT_TRUE(testsupport::waitFor([&] { return !(box = visibleWindow("^Question$")).isEmpty(); }, 15000))
        << qPrintable(debugLog().right(3000));
    ASSERT_FALSE(x.settledGeometry(box).isNull());
    const auto stacking = [&] {
        QByteArray list;
        x.run({"xprop", "-root", "_NET_CLIENT_LIST_STACKING"}, &list);
        QList<qulonglong> ids;
        for (const QByteArray& part : list.mid(list.indexOf('#') + 1).split(','))
            ids << part.trimmed().toULongLong(nullptr, 16);
        return ids;
    };
    EXPECT_TRUE(testsupport::waitFor([&] {
        const QList<qulonglong> ids = stacking();
        return ids.contains(box.toULongLong()) && ids.indexOf(box.toULongLong()) > ids.indexOf(bar.toULongLong());
    })) << "the question is beneath the toolbar";
    x.screenshot("toolbar-keep-open-question");
    ASSERT_TRUE(focus(box));
    x.key({"alt+y"});
    ASSERT_TRUE(waitGone("^Question$"));
    x.run({"xdotool", "search", "--onlyvisible", "--name", "^Letters$"}, &still);
    EXPECT_FALSE(still.trimmed().isEmpty());
    if (HasFailure())
        fprintf(stderr, "%s\n", qPrintable(debugLog().right(6000)));
}

// A phrase allowed in one program only: the toolbar shows it while that
// program is in front, and drops it when another one comes forward.
TEST_F(ToolbarOnDesktop, AnEntryForOneProgramShowsOnlyWhileItIsInFront)
{
    store::ScopedStoreContext context;
    FileStorageSettings().SettingsFolder = home.path("config/Kestrova");
    QDir().mkpath(home.path("config/Kestrova"));
    ASSERT_TRUE(writePhrases([](PhraseFile* f) {
        auto* folder = static_cast<ContainerNode*>(f->Add(NodeType::Folder, "Letters", QString(), true));
        for (const char* name : {"Greeting", "Signature"}) {
            auto* p = static_cast<Phrase*>(folder->Add(NodeType::Phrase, name, QString(), true));
            p->SetData(QString(name) + " text", {}, {}, nullptr, nullptr, {}, {}, {});
        }
        static_cast<Phrase*>(folder->LastChild())->SetAllowedApps("xmessage");
        folder->showToolbar = true;
        folder->toolX = 420;
        folder->toolY = 260;
        folder->SaveToolbarSettings();
        folder->SaveDesktopLayout();
    }));
    ASSERT_TRUE(startProgram()) << qPrintable(debugLog());
    ASSERT_TRUE(startTarget());
    ASSERT_TRUE(testsupport::waitFor([&] { return debugLog().contains("Toolbar shown: Letters"); }, 20000));

    // Tk and Xt name no process on their windows, as most programs do
    // (_NET_WM_PID): given here, so that the program can tell them apart.
    auto windowOf = [&](const QStringList& how) {
        QByteArray id;
        testsupport::waitFor([&] {
            id.clear();
            QStringList argv{"xdotool", "search", "--onlyvisible"};
            return x.run(argv + how, &id) == 0 && !id.trimmed().isEmpty();
        });
        return QString::fromLatin1(id.trimmed().split('\n').first());
    };
    auto namePid = [&](const QString& window, qint64 pid) {
        x.run({"xprop", "-id", window, "-f", "_NET_WM_PID", "32c", "-set", "_NET_WM_PID", QString::number(pid)});
    };
    QByteArray targetPid;
    x.run({"pgrep", "-f", home.path("target.py")}, &targetPid);
    const QString target = windowOf({"--name", "^kestrova-target$"});
    namePid(target, targetPid.trimmed().split('\n').first().toLongLong());
    const qint64 otherPid = x.spawn({"xmessage", "-name", "other", "the other program"});
    const QString other = windowOf({"--classname", "^other$"});
    ASSERT_FALSE(other.isEmpty());
    namePid(other, otherPid);

    // Each program in front refills the toolbar with what is allowed there.
    // The last refill is what the toolbar shows: the program may have seen
    // the target come forward before the first look, and activating a window
    // already in front tells it nothing new.
    auto lastRefill = [&] {
        const QString log = debugLog();
        const QString mark = QStringLiteral("Toolbar refilled: Letters, ");
        const qsizetype at = log.lastIndexOf(mark);
        return at < 0 ? QString() : log.mid(at, log.indexOf(QLatin1Char('\n'), at) - at).trimmed();
    };
    auto inFront = [&](const QString& window, const char* exe, const char* shown) {
        x.run({"xdotool", "windowactivate", "--sync", window});
        EXPECT_TRUE(testsupport::waitFor([&] { return lastRefill() == QLatin1String(shown); }))
            << exe << ": " << qPrintable(debugLog().right(3000));
        EXPECT_TRUE(debugLog().contains(QStringLiteral("UpdateAppVis: ") + exe));
    };
    inFront(target, "python", "Toolbar refilled: Letters, 1 entries");
    inFront(other, "xmessage", "Toolbar refilled: Letters, 2 entries");
    inFront(target, "python", "Toolbar refilled: Letters, 1 entries");
}
