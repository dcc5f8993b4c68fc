#include "mainwindow/TrayIcon.h"

#include "mainwindow/Texts.h"

#include <QFont>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>

namespace {

QIcon programIcon()
{
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64}) {
        QPixmap pm(size, size);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(QColor(0x2e, 0x6d, 0xb4));
        p.setPen(Qt::NoPen);
        p.drawRoundedRect(QRectF(0, 0, size, size), size / 5.0, size / 5.0);
        QFont f;
        f.setBold(true);
        f.setPixelSize(int(size * 0.7));
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(QRect(0, 0, size, size), Qt::AlignCenter, QStringLiteral("K"));
        icon.addPixmap(pm);
    }
    return icon;
}

} // namespace

TTrayIcon::TTrayIcon(QObject* parent) : QObject(parent)
{
    icon_ = new QSystemTrayIcon(programIcon(), this);
    menu_ = std::make_unique<QMenu>();
    QAction* edit = menu_->addAction(MwText(5101));
    menu_->addSeparator();
    QAction* exit = menu_->addAction(MwText(5102));
    connect(edit, &QAction::triggered, this, [this] {
        if (OnEditPhrases)
            OnEditPhrases();
    });
    connect(exit, &QAction::triggered, this, [this] {
        if (OnExit)
            OnExit();
    });
    icon_->setContextMenu(menu_.get());
    connect(icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
        if ((r == QSystemTrayIcon::Trigger || r == QSystemTrayIcon::DoubleClick) && OnEditPhrases)
            OnEditPhrases();
    });
}

TTrayIcon::~TTrayIcon()
{
    icon_->hide();
}

bool TTrayIcon::SetVisible(bool visible)
{
    if (!visible) {
        icon_->hide();
        return true;
    }
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return false;
    icon_->show();
    return icon_->isVisible();
}

bool TTrayIcon::IsVisible() const
{
    return icon_->isVisible();
}

void TTrayIcon::SetHint(const QString& hint)
{
    icon_->setToolTip(hint);
}

void TTrayIcon::ShowBalloon(const QString& title, const QString& text, int timeoutMs)
{
    if (icon_->isVisible() && QSystemTrayIcon::supportsMessages()) {
        icon_->showMessage(title, text, QSystemTrayIcon::Information, timeoutMs);
        balloonShown_ = true;
    }
}

void TTrayIcon::ClearBalloon()
{
    // QSystemTrayIcon has no call to withdraw a message: an empty one ends it.
    if (balloonShown_ && icon_->isVisible() && QSystemTrayIcon::supportsMessages())
        icon_->showMessage(QString(), QString(), QSystemTrayIcon::NoIcon, 1);
    balloonShown_ = false;
}
