// The yardstick of the start-up benchmark: the least a Qt Widgets tray
// program does before it is ready (an application, a tray icon with a menu
// and a hidden main window), then "ready" on standard output once its event
// loop runs. It waits for SIGTERM.
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTimer>
#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);

    QMainWindow window;
    window.setCentralWidget(new QLabel(QStringLiteral("main window")));

    QPixmap pm(22, 22);
    pm.fill(Qt::transparent);
    QPainter(&pm).fillRect(pm.rect(), QColor(0x2e, 0x6d, 0xb4));
    QSystemTrayIcon tray{QIcon(pm)};
    QMenu menu;
    QObject::connect(menu.addAction(QStringLiteral("Show")), &QAction::triggered, &window, &QWidget::show);
    menu.addAction(QStringLiteral("Exit"), &app, &QCoreApplication::quit);
    tray.setContextMenu(&menu);
    tray.show();

    QTimer::singleShot(0, [] {
        std::puts("ready");
        std::fflush(stdout);
    });
    return QApplication::exec();
}
