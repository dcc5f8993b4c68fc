// A second start's request while a menu of the program holds the keyboard
// (the tray icon's menus, the cursor popup and its search) or a box waits
// for the user: refused at once, saying which, and never handed over; once
// it has gone the next request is taken at once. A floating toolbar holds
// no keyboard and refuses nothing.
#include "app/DesktopProgram.h"
#include "app/SingleInstance.h"
#include "components/ExPopupMenu.h"
#include "mainwindow/Texts.h"
#include "tests/support/Wait.h"

#include <QCoreApplication>
#include <QDialog>
#include <QLocalSocket>
#include <QMenu>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>

namespace {

// What the server answers a text sent now: the answer's byte and what
// follows it up to the close, or up to a moment after a 1 (taken).
QByteArray answerTo(const InstanceNames& names, const QString& text)
{
    QLocalSocket s;
    s.connectToServer(names.socketPath);
    if (!s.waitForConnected(5000))
        return "no connection";
    s.write(EncodeInstanceFrame(icExecPhrase, text));
    s.flush();
    QByteArray got;
    testsupport::waitFor([&] {
        got += s.readAll();
        return got.startsWith('\x01') || s.state() == QLocalSocket::UnconnectedState;
    }, 10000);
    return got + s.readAll();
}

void entryIn(ExPopupMenu& menu)
{
    auto* entry = new ExMenuItem();
    entry->SetCaption(0, QStringLiteral("Entry"));
    menu.Items()->Add(entry);
}

} // namespace

TEST(RequestsBesideMenus, ARequestIsRefusedWhileAMenuHoldsTheKeyboardAndTakenOnceItClosed)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const InstanceNames names = InstanceNames::ForFolder(dir.path());
    InstanceServer server(names);
    ASSERT_TRUE(server.Start()) << qPrintable(server.error());
    QStringList received;
    QObject::connect(&server, &InstanceServer::requestReceived,
                     [&](quint32, const QString& text) { received << text; });
    // As the program wires it.
    QObject watchOwner;
    server.SetBusyReason(RequestBlockedBy);
    WatchForBoxesAndMenus(server, &watchOwner);

    ExPopupMenu tray, cursor, toolbar;
    for (ExPopupMenu* m : {&tray, &cursor, &toolbar})
        entryIn(*m);
    toolbar.SetToolbarMode(true);
    QMenu trayMenu;
    trayMenu.addAction(QStringLiteral("Exit"));
    QDialog box;
    box.setModal(true);

    const QByteArray menuOpen = QByteArray(1, '\0') + MwText(8027).toUtf8();
    const QByteArray boxUp = QByteArray(1, '\0') + MwText(8026).toUtf8();
    const struct {
        const char* what;
        std::function<void()> open, close;
        QByteArray answer;
    } rows[] = {
        {"the tray's phrase menu", [&] { tray.Popup({80, 80}, 0, psmNormal); }, [&] { tray.Hide(hrClosed); }, menuOpen},
        {"the cursor popup", [&] { cursor.Popup({80, 80}, 0, psmPassive); }, [&] { cursor.Hide(hrClosed); },
         menuOpen},
        {"the cursor popup's search",
         [&] {
             cursor.Popup({80, 80}, 0, psmPassive);
             cursor.ActivateSearch(cursor.Items());
         },
         [&] { cursor.Hide(hrClosed); }, menuOpen},
        {"the tray icon's own menu", [&] { trayMenu.popup({80, 80}); }, [&] { trayMenu.hide(); }, menuOpen},
        {"a box", [&] { box.show(); }, [&] { box.hide(); }, boxUp},
        {"a floating toolbar", [&] { toolbar.Popup({80, 80}, 0, psmNormal); }, [&] { toolbar.Hide(hrClosed); },
         "\x01"},
    };
    QStringList taken;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        row.open();
        QCoreApplication::processEvents(); // what the program does before the next request
        EXPECT_EQ(answerTo(names, QStringLiteral("during")), row.answer);
        if (row.answer == "\x01")
            taken << QStringLiteral("during");
        row.close();
        QCoreApplication::processEvents();
        EXPECT_EQ(answerTo(names, QStringLiteral("after")), "\x01");
        taken << QStringLiteral("after");
        ASSERT_TRUE(testsupport::waitFor([&] { return received.size() >= taken.size(); }, 5000));
        EXPECT_EQ(received.join(", "), taken.join(", "));
    }
    EXPECT_EQ(ExPopupMenu::OpenPopupCount(), 0);
}
