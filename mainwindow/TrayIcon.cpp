/*
 * Shows the program's tray icon and its popup menu, drawing the icon itself so it fits any size
 * the tray asks for: grey with a pause badge when the program is off. The menu's entries, clicks
 * on the icon and clicks on a balloon go to callbacks the owner may set; any left unset are
 * ignored. Each balloon can carry a kind number, which the owner turns into an action through
 * BalloonClickAction. Menu texts are read again each time the menu opens, and the on/off entry's
 * theme icon is looked up lazily.
 */
#include "mainwindow/TrayIcon.h"

#include "mainwindow/Texts.h"

#include "components/TrayIconEx.h"

#include <QPen>
#include <QPolygonF>
#include <QGuiApplication>
#include <QIcon>
#include <QIconEngine>
#include <QMenu>
#include <QPainter>
#include <QPixmap>

#include <algorithm>

namespace {

// Text ids passed to MwText for the on/off entry's two states and the hints entry.
enum : int { txtSwitchOff = 7750, txtSwitchOn = 7751, txtPhraseHints = 7752 };

// The on/off entry's icon: what a click on it does.
QIcon onOffIcon(bool off)
{
    // The icon shows what a click does: when off, a start sign; when on, a pause sign.
    return QIcon::fromTheme(off ? QStringLiteral("media-playback-start") : QStringLiteral("media-playback-pause"));
}

} // namespace

namespace {

// Switched off, the tile goes grey and a pause sign sits in its corner,
// so the state shows at a glance after the balloon has gone.
void paintProgramIcon(QPainter& p, const QRectF& r, bool off)
{
    // The tile is a square of the rect's shorter side, centred in it; for a 32x24 rect the side is
    // 24 and the square is shifted 4 to the right.
    const qreal size = std::min(r.width(), r.height());
    p.save();
    p.translate(r.center() - QPointF(size / 2, size / 2));
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(off ? QColor(0x80, 0x80, 0x80) : QColor(0x2e, 0x6d, 0xb4));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(0, 0, size, size), size / 5.0, size / 5.0);
    // The letter is drawn as strokes: no font is loaded for the tray.
    QPen pen(off ? QColor(0xdd, 0xdd, 0xdd) : QColor(Qt::white), std::max(1.5, size * 0.13));
    pen.setCapStyle(Qt::SquareCap);
    pen.setJoinStyle(Qt::MiterJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // The strokes are fractions of the side; at 32 the stem runs at x 10.56 from y 7.04 to 24.96,
    // and the angle's ends sit at x 22.4.
    const qreal top = size * 0.22, bottom = size * 0.78, stem = size * 0.33, arm = size * 0.7;
    const qreal mid = size * 0.5;
    p.drawLine(QPointF(stem, top), QPointF(stem, bottom));
    // The angle's point is moved half a pen width right of the stem's centre line, so it meets the
    // stem's right edge rather than its middle.
    p.drawPolyline(QPolygonF({QPointF(arm, top), QPointF(stem + pen.widthF() * 0.5, mid), QPointF(arm, bottom)}));
    if (off) {
        // The badge is a circle 0.55 of the side across, in the bottom-right corner; at 32 it is
        // 17.6 across and starts at 14.4.
        const qreal d = size * 0.55;
        const QRectF badge(size - d, size - d, d, d);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xc6, 0x28, 0x28));
        p.drawEllipse(badge);
        p.setBrush(Qt::white);
        // Two bars, each centred vertically on the badge, sit on either side of its centre with a
        // gap between them.
        const qreal barW = d * 0.18, barH = d * 0.5, gap = d * 0.14;
        const QPointF c = badge.center();
        p.drawRect(QRectF(c.x() - gap / 2 - barW, c.y() - barH / 2, barW, barH));
        p.drawRect(QRectF(c.x() + gap / 2, c.y() - barH / 2, barW, barH));
    }
    p.restore();
}

// Drawn at the size the tray asks for, when it asks.
class ProgramIconEngine : public QIconEngine {
public:
    explicit ProgramIconEngine(bool off) : off_(off) {}
    void paint(QPainter* p, const QRect& rect, QIcon::Mode, QIcon::State) override
    {
        paintProgramIcon(*p, rect, off_);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap pm(size);
        // Filled transparent first, so the corners outside the rounded tile stay see-through.
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        paint(&p, QRect(QPoint(0, 0), size), mode, state);
        return pm;
    }
    // The copy keeps the off state, so a copied icon draws the same.
    QIconEngine* clone() const override { return new ProgramIconEngine(off_); }
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        // Only the sizes offered to the tray; paint draws at any rect it is given.
        return {{16, 16}, {22, 22}, {24, 24}, {32, 32}, {48, 48}, {64, 64}};
    }

private:
    bool off_;
};

} // namespace

QIcon TrayIcon::ProgramIcon(bool off)
{
    return QIcon(new ProgramIconEngine(off));
}

TrayIcon::TrayIcon(QObject* parent, std::unique_ptr<ITrayBackend> backend)
    : QObject(parent), icon_(std::make_unique<TrayIconEx>(std::move(backend)))
{
    icon_->SetIcon(ProgramIcon(false));
    icon_->SetBalloonTimeout(2000);
    menu_ = std::make_unique<QMenu>();
    QAction* edit = menu_->addAction(MwText(5101));
    onOff_ = menu_->addAction(QString());
    hints_ = menu_->addAction(MwText(txtPhraseHints));
    hints_->setCheckable(true);
    menu_->addSeparator();
    QAction* exit = menu_->addAction(MwText(5102));
    SetProgramOff(false);
    connect(edit, &QAction::triggered, this, [this] {
        if (OnEditPhrases)
            OnEditPhrases();
    });
    connect(onOff_, &QAction::triggered, this, [this] {
        if (OnSwitchOnOff)
            OnSwitchOnOff();
    });
    // The entry shows the state the program reports back, not the click.
    connect(hints_, &QAction::triggered, this, [this](bool checked) {
        // Qt has already flipped the check mark; it is flipped back, and the owner sets the real
        // state through SetHintsShown.
        hints_->setChecked(!checked);
        if (OnToggleHints)
            OnToggleHints();
    });
    // The texts follow the language chosen after the icon was made.
    connect(menu_.get(), &QMenu::aboutToShow, this, [this, edit, exit] {
        edit->setText(MwText(5101));
        exit->setText(MwText(5102));
        hints_->setText(MwText(txtPhraseHints));
        // Rewrites the on/off text in the language now in use.
        SetProgramOff(off_);
        // Looked up in the icon theme only when the menu first opens.
        if (onOff_->icon().isNull())
            onOff_->setIcon(onOffIcon(off_));
        if (OnMenuOpening)
            OnMenuOpening();
    });
    connect(exit, &QAction::triggered, this, [this] {
        if (OnExit)
            OnExit();
    });
    icon_->SetPopupMenu(menu_.get());
    icon_->OnClick = [this] {
        const Qt::KeyboardModifiers mods = icon_->ClickModifiers();
        if (OnClick)
            OnClick(mods & Qt::ControlModifier, mods & Qt::ShiftModifier);
    };
    icon_->OnBalloonClick = [this] {
        // Text and kind are read before the balloon is cleared; Ctrl is read as it is at the
        // click.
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

TrayIcon::~TrayIcon()
{
    // Hidden before the wrapper goes, so no icon stays behind in the tray.
    icon_->SetVisible(false);
}

bool TrayIcon::SetVisible(bool visible)
{
    // Hiding counts as success even when the backend fails. A failed show calls OnNoTray only when
    // the backend reports no tray, and only the first time.
    if (icon_->SetVisible(visible) || !visible)
        return true;
    if (!icon_->Backend()->IsAvailable() && !noTrayReported_) {
        noTrayReported_ = true;
        if (OnNoTray)
            OnNoTray();
    }
    return false;
}

bool TrayIcon::IsVisible() const
{
    return icon_->Visible();
}

void TrayIcon::SetHint(const QString& hint)
{
    icon_->SetHint(hint);
}

// Kinds 7 and 9 share an action; kind 4 copies with Ctrl held and inserts otherwise. Any other
// kind, including the 0 that ShowBalloon sets, gives None.
BalloonAction BalloonClickAction(int kind, bool ctrl)
{
    switch (kind) {
    case 1: return BalloonAction::EditFirstAutocorrect;
    case 2: return BalloonAction::EditBalloonPhrase;
    case 4: return ctrl ? BalloonAction::CopyText : BalloonAction::InsertText;
    case 7: case 9: return BalloonAction::OpenWindow;
    case 11: return BalloonAction::EditWithBubble;
    case 12: return BalloonAction::NewPhraseWizard;
    case 15: return BalloonAction::EditAutotextHint;
    case 17: return BalloonAction::EditFlagged;
    case 18: return BalloonAction::OpenLastSelected;
    default: return BalloonAction::None;
    }
}

void TrayIcon::ShowBalloonOfKind(const QString& title, const QString& text, int kind, int timeoutMs)
{
    ShowBalloon(title, text, timeoutMs);
    // Set after ShowBalloon, which resets the kind to 0.
    balloonKind_ = kind;
}

void TrayIcon::ShowBalloon(const QString& title, const QString& text, int timeoutMs)
{
    balloonKind_ = 0;
    icon_->SetBalloonTitle(title);
    icon_->SetBalloonHint(text);
    icon_->BalloonFlags = bfInfo;
    icon_->SetBalloonTimeout(timeoutMs);
    icon_->ShowBalloonHint();
}

void TrayIcon::SetProgramOff(bool off)
{
    // The icon is rebuilt only on a state change or when none is set yet.
    if (off != off_ || icon_->Icon().isNull())
        icon_->SetIcon(ProgramIcon(off));
    off_ = off;
    onOff_->setText(MwText(off ? txtSwitchOn : txtSwitchOff));
    // The entry's icon is changed only once the first menu opening has loaded one, keeping the
    // theme lookup lazy.
    if (!onOff_->icon().isNull())
        onOff_->setIcon(onOffIcon(off));
}

void TrayIcon::SetHintsShown(bool shown)
{
    hints_->setChecked(shown);
}

void TrayIcon::ClearBalloon()
{
    icon_->HideBalloonHint();
}
