#include "mainwindow/TrayIcon.h"

#include "mainwindow/Texts.h"

#include "components/TrayIconEx.h"

#include <QFont>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPixmap>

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

TTrayIcon::TTrayIcon(QObject* parent, std::unique_ptr<ITrayBackend> backend)
    : QObject(parent), icon_(std::make_unique<TTrayIconEx>(std::move(backend)))
{
    icon_->SetIcon(programIcon());
    icon_->SetBalloonTimeout(2000);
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
    icon_->SetPopupMenu(menu_.get());
    icon_->OnClick = [this] {
        const Qt::KeyboardModifiers mods = QGuiApplication::queryKeyboardModifiers();
        if (OnClick)
            OnClick(mods & Qt::ControlModifier, mods & Qt::ShiftModifier);
    };
    icon_->OnBalloonClick = [this] {
        const QString text = icon_->BalloonHint();
        const int kind = balloonKind_;
        icon_->SetBalloonTitle(QString());
        icon_->SetBalloonHint(QString());
        icon_->HideBalloonHint();
        const bool ctrl = QGuiApplication::queryKeyboardModifiers() & Qt::ControlModifier;
        if (OnBalloonClick)
            OnBalloonClick(kind, text, ctrl);
    };
    icon_->OnDblClick = [this] {
        if (OnDoubleClick)
            OnDoubleClick();
    };
}

TTrayIcon::~TTrayIcon()
{
    icon_->SetVisible(false);
}

bool TTrayIcon::SetVisible(bool visible)
{
    if (icon_->SetVisible(visible) || !visible)
        return true;
    if (!icon_->Backend()->IsAvailable() && !noTrayReported_) {
        noTrayReported_ = true;
        if (OnNoTray)
            OnNoTray();
    }
    return false;
}

bool TTrayIcon::IsVisible() const
{
    return icon_->Visible();
}

void TTrayIcon::SetHint(const QString& hint)
{
    icon_->SetHint(hint);
}

TBalloonAction BalloonClickAction(int kind, bool ctrl)
{
    switch (kind) {
    case 1: return TBalloonAction::EditFirstAutocorrect;
    case 2: return TBalloonAction::EditBalloonPhrase;
    case 4: return ctrl ? TBalloonAction::CopyText : TBalloonAction::InsertText;
    case 7: case 9: return TBalloonAction::OpenWindow;
    case 11: return TBalloonAction::EditWithBubble;
    case 12: return TBalloonAction::NewPhraseWizard;
    case 15: return TBalloonAction::EditAutotextHint;
    case 17: return TBalloonAction::EditFlagged;
    case 18: return TBalloonAction::OpenLastSelected;
    default: return TBalloonAction::None;
    }
}

void TTrayIcon::ShowBalloonOfKind(const QString& title, const QString& text, int kind, int timeoutMs)
{
    ShowBalloon(title, text, timeoutMs);
    balloonKind_ = kind;
}

void TTrayIcon::ShowBalloon(const QString& title, const QString& text, int timeoutMs)
{
    balloonKind_ = 0;
    icon_->SetBalloonTitle(title);
    icon_->SetBalloonHint(text);
    icon_->BalloonFlags = bfInfo;
    icon_->SetBalloonTimeout(timeoutMs);
    icon_->ShowBalloonHint();
}

void TTrayIcon::ClearBalloon()
{
    icon_->HideBalloonHint();
}
