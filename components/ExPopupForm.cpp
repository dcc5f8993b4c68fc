// The window of one menu of the phrase popup: painting and the mouse.
#include "components/ExPopupMenu.h"
#include "components/TextPaste.h"
#include "components/VisualHotkeyEdit.h"
#include "foundation/Translator.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>
#include <QWheelEvent>
#include <memory>
#include <utility>

namespace {

// While the program ends, every window is asked to close, and one that
// refuses keeps the program running: the popups' windows let themselves
// be closed then.
class QuitWatch : public QObject {
public:
    // Quitting is true only from the application's Quit event until the next turn of the event
    // loop, when the zero-delay timer clears it again.
    static bool Quitting() { return quitting_; }
    static void Install()
    {
        // The filter is created on the first call only and is parented to the application, so it
        // lives as long as qApp; later calls only touch the function-local static.
        static QuitWatch* watch = [] {
            auto* w = new QuitWatch(qApp);
            qApp->installEventFilter(w);
            return w;
        }();
        (void)watch;
    }

protected:
    // A filter on qApp sees the Quit event sent to the application before the application handles
    // it, so the flag is already set when the windows get their close events.
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (o == qApp && e->type() == QEvent::Quit) {
            quitting_ = true;
            // A quit some other window refused is over with this event.
            QTimer::singleShot(0, this, [] { quitting_ = false; });
        }
        // Returns false so that every event, the Quit event included, still goes on to Qt
        // unchanged.
        return false;
    }

private:
    using QObject::QObject;
    // Static, so ExForm::closeEvent can ask Quitting without holding the watcher object.
    static inline bool quitting_ = false;
};

// The title colour of an uncoloured menu; an inactive title uses it with its saturation lowered by
// 30.
const RgbColor kTitleColor = RGBColor(8, 115, 189);
const RgbColor kSelRect = RGBColor(0, 108, 218);
const RgbColor kSelBack = RGBColor(178, 212, 244);
const RgbColor kFailedSearch = RGBColor(204, 76, 51);

// Runs the colour through ResolveColor before converting it, so named colours such as clMenu
// become concrete values first.
QColor qc(RgbColor c)
{
    return ToQColor(ResolveColor(c));
}

// Maps Qt's modifiers onto the ShiftState bits the menu handlers take. For example, Shift+Ctrl
// gives ssShift | ssCtrl. Other modifiers, such as Meta, add nothing.
ShiftState shiftOf(Qt::KeyboardModifiers m)
{
    ShiftState s = 0;
    if (m & Qt::ShiftModifier)
        s |= ssShift;
    if (m & Qt::ControlModifier)
        s |= ssCtrl;
    if (m & Qt::AltModifier)
        s |= ssAlt;
    return s;
}

// A small chevron pointing right (folders) or a scroll mark up/down.
void drawArrow(QPainter& p, const QRect& cell, int kind, const QColor& color)
{
    // save and restore keep the pen and antialiasing from leaking into the caller's painter.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, 1.6);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    // The chevron is a fixed 4 by 8 (or 8 by 4) shape around the cell's centre, whatever the
    // cell's size. For a cell of (0,0,12,20) the centre is (6,10), and the right chevron runs from
    // (4,6) to (8,10) to (4,14).
    const QPointF c = QRectF(cell).center();
    QPainterPath path;
    if (kind == 0) { // right
        path.moveTo(c + QPointF(-2, -4));
        path.lineTo(c + QPointF(2, 0));
        path.lineTo(c + QPointF(-2, 4));
    } else if (kind == 1) { // up
        path.moveTo(c + QPointF(-4, 2));
        path.lineTo(c + QPointF(0, -2));
        path.lineTo(c + QPointF(4, 2));
    } else { // down
        path.moveTo(c + QPointF(-4, -2));
        path.lineTo(c + QPointF(0, 2));
        path.lineTo(c + QPointF(4, -2));
    }
    p.drawPath(path);
    p.restore();
}

// A magnifier glass for the search button.
void drawMagnifier(QPainter& p, const QRect& cell, const QColor& color)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color, 1.5));
    // The glass covers 20% to 65% of the cell. For a 16-pixel cell at the origin, r starts at
    // (3.2,3.2) and is 7.2 wide. The handle then runs from just inside r's corner to 85% of the
    // cell, ending near (12.6,12.6).
    const QRectF r = QRectF(cell).adjusted(cell.width() * 0.2, cell.height() * 0.2, -cell.width() * 0.35,
                                           -cell.height() * 0.35);
    p.drawEllipse(r);
    p.drawLine(r.bottomRight() - QPointF(r.width() * 0.15, r.height() * 0.15),
               QPointF(cell.right() - cell.width() * 0.15, cell.bottom() - cell.height() * 0.15));
    p.restore();
}

// The picture of a title-bar button, drawn as lines so that it stays sharp
// at every scale.
void drawButtonImage(QPainter& p, const QRect& cell, popup::ButtonType type, bool searchBox, bool searchRunning,
                     const QColor& color)
{
    // While no search runs, the search button shows the magnifier. Once there is match text, it
    // shows the circled cross that resets the search.
    if (type == popup::tbtSearch && !searchRunning) {
        drawMagnifier(p, cell, color);
        return;
    }
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // Every shape is laid out on a 16-unit grid and scaled. With a 24-pixel button, u is 1.5 and
    // the pen is 2.25 pixels wide.
    const qreal u = cell.width() / 16.0; // design units of a 16-pixel button
    QPen pen(color, 1.5 * u);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    const QPointF c = QRectF(cell).center();
    switch (type) {
    case popup::tbtSearch: // reset the running search: a cross in a circle
        p.drawEllipse(c, 6 * u, 6 * u);
        p.drawLine(c + QPointF(-2.5 * u, -2.5 * u), c + QPointF(2.5 * u, 2.5 * u));
        p.drawLine(c + QPointF(2.5 * u, -2.5 * u), c + QPointF(-2.5 * u, 2.5 * u));
        break;
    case popup::tbtClose:
        p.drawLine(c + QPointF(-4 * u, -4 * u), c + QPointF(4 * u, 4 * u));
        p.drawLine(c + QPointF(4 * u, -4 * u), c + QPointF(-4 * u, 4 * u));
        break;
    case popup::tbtPin: { // a pushpin seen from the side
        QPainterPath head;
        head.moveTo(c + QPointF(-3 * u, -6 * u));
        head.lineTo(c + QPointF(3 * u, -6 * u));
        head.moveTo(c + QPointF(-2 * u, -6 * u));
        head.lineTo(c + QPointF(-2 * u, -1 * u));
        head.moveTo(c + QPointF(2 * u, -6 * u));
        head.lineTo(c + QPointF(2 * u, -1 * u));
        head.moveTo(c + QPointF(-5 * u, -1 * u));
        head.lineTo(c + QPointF(5 * u, -1 * u));
        head.moveTo(c + QPointF(0, -1 * u));
        head.lineTo(c + QPointF(0, 6 * u));
        p.drawPath(head);
        break;
    }
    case popup::tbtDropDown:
        drawArrow(p, cell, 2, color);
        break;
    case popup::tbtConfig: // three sliders
        for (int i = -1; i <= 1; ++i) {
            const qreal y = c.y() + i * 4 * u;
            p.drawLine(QPointF(c.x() - 5 * u, y), QPointF(c.x() + 5 * u, y));
            p.drawEllipse(QPointF(c.x() + i * 2.5 * u, y), 1.2 * u, 1.2 * u);
        }
        break;
    case popup::tbtOn:
    case popup::tbtOff: // a power sign, filled while on
        // The arc's angles are in sixteenths of a degree: it starts at 120° and sweeps 240°
        // clockwise. Its rectangle is centred 1 unit below c, the same point where the "on" dot is
        // drawn.
        p.drawArc(QRectF(c.x() - 5 * u, c.y() - 4 * u, 10 * u, 10 * u), 120 * 16, -240 * 16);
        p.drawLine(c + QPointF(0, -6 * u), c + QPointF(0, 0));
        if (type == popup::tbtOn)
            p.drawEllipse(c + QPointF(0, 1 * u), 1 * u, 1 * u);
        break;
    default:
        break;
    }
    Q_UNUSED(searchBox);
    p.restore();
}

} // namespace

// The context-menu button of a selected entry: the owner's picture, else
// three dots.
void ExForm::paintCtxButton(QPainter& p, ExMenuItem* m, const QRect& cell, bool dark, const QColor& color)
{
    // An empty cell means CtxButtonRect left no room for the button, so nothing is drawn.
    if (cell.isEmpty())
        return;
    QPixmap picture;
    // The owner may fill the picture, choosing it by whether the background is dark. A picture
    // left null falls back to the three dots below.
    if (m->OnItemCtxButton)
        m->OnItemCtxButton(m, dark, picture);
    if (!picture.isNull()) {
        // The size is in logical pixels, so a pixmap with a device pixel ratio of 2 that is 32
        // pixels wide is centred as 16 pixels.
        const QSize sz = picture.deviceIndependentSize().toSize();
        p.drawPixmap(QRect(cell.center() - QPoint(sz.width() / 2, sz.height() / 2), sz), picture);
        return;
    }
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    const QPointF c = QRectF(cell).center();
    for (int i = -1; i <= 1; ++i)
        p.drawEllipse(c + QPointF(0, i * 4.0), 1.4, 1.4);
    p.restore();
}

ExForm::ExForm(ExMenuItem* menu, bool takesFocus, bool toolbar) : QWidget(nullptr), fMenu(menu)
{
    // A window that takes no focus also asks to bypass the X11 window manager, so showing it does
    // not pull the focus from the program being typed into.
    Qt::WindowFlags f = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;
    if (!takesFocus)
        f |= Qt::WindowDoesNotAcceptFocus | Qt::X11BypassWindowManagerHint;
    setWindowFlags(f);
    // A toolbar shows without taking the focus; a click may still activate it.
    setAttribute(Qt::WA_ShowWithoutActivating, !takesFocus || toolbar);
    if (ExPopupMenu* p = menu->ParentPopup())
        setAcceptDrops(p->DragDropEnabled);
    // paintEvent fills the whole rectangle itself, so Qt need not erase the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Tracking delivers moves without a button held; these drive selection by hovering,
    // title-button hovering and the sizing cursors.
    setMouseTracking(true);
    setFocusPolicy(takesFocus ? Qt::StrongFocus : Qt::NoFocus);
    // When the 150 ms delay fires, the window raises and activates itself. It checks again at that
    // moment, so being active already or holding a mouse button cancels the step.
    fForegroundDelay.setSingleShot(true);
    fForegroundDelay.setInterval(150);
    fForegroundDelay.callOnTimeout(this, [this] {
        if (isActiveWindow() || QGuiApplication::mouseButtons() != Qt::NoButton)
            return;
        raise();
        activateWindow();
    });
    setObjectName(QStringLiteral("TExForm"));
    // Called by every form; only the first call creates the watcher.
    QuitWatch::Install();
    if (ExPopupMenu* p = menu->ParentPopup()) {
        // A menu without a parent popup keeps Qt's default font and no minimum width.
        setFont(p->TextFont);
        setMinimumWidth(p->Metrics.minMenuWidth);
    }
}

bool ExForm::event(QEvent* e)
{
    // Deactivating any of this menu's windows restarts the foreground move count. Only the root
    // menu's deactivation is reported to the popup, and activating any of its windows stops the
    // popup's pending hide.
    if (ExPopupMenu* p = fMenu->ParentPopup()) {
        if (e->type() == QEvent::WindowDeactivate)
            fForeground.Restart(); // a toolbar counts the moves again
        if (e->type() == QEvent::WindowDeactivate && !fMenu->ParentMenu())
            p->formDeactivated();
        else if (e->type() == QEvent::WindowActivate)
            p->fHideTimer.stop();
    }
    // Always passes the event on, so Qt's own activation and paint handling continue.
    return QWidget::event(e);
}

void ExForm::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    ExPopupMenu* pop = fMenu->ParentPopup();
    // Colour precedence: the menu's own colour, else the popup's background for its caption
    // column, else clMenu.
    const RgbColor back = fMenu->MenuColor != clMenu ? fMenu->MenuColor
                                                    : (pop ? pop->GetBackgroundColor(pop->CapIndex()) : clMenu);
    p.fillRect(rect(), qc(back));
    // Frame.
    p.setPen(fMenu->MenuColor == clMenu ? QColor(128, 128, 128) : qc(ChangeBrightness(ResolveColor(back), -26)));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    if (fMenu->TitleHeight() > 0)
        paintTitle(p);
    // Only the scrolled-in range is painted. The i >= 0 test keeps the loop from running when
    // VisStart is negative.
    for (int i = fMenu->VisStart(); i >= 0 && i <= fMenu->VisEnd(); ++i) {
        ExCustomMenuItem* c = fMenu->Child(i);
        if (c->ItemVisible)
            paintEntry(p, c, fMenu->ItemRect(c), c == fMenu->SelectedItem());
    }
    bool first = true;
    for (int i = 0; i < fMenu->StaticCount(); ++i) {
        ExCustomMenuItem* c = fMenu->StaticItem(i);
        const QRect r = fMenu->ItemRect(c);
        if (r.isEmpty())
            continue;
        // The dividing line is drawn once, above the first static entry that has a rectangle, and
        // only when the menu also has ordinary entries.
        if (first && fMenu->ChildCount() > 0) {
            // The line between the entries and the static area.
            const int y = r.top() - popup::kSeparatorHeight / 2;
            p.setPen(fMenu->MenuColor == clMenu ? QColor(192, 192, 192)
                                                : qc(ChangeBrightness(ResolveColor(back), -16)));
            p.drawLine(r.left() + 2, y, r.right() - 2, y);
        }
        first = false;
        paintEntry(p, c, r, c == fMenu->SelectedItem());
    }
}

void ExForm::paintTitle(QPainter& p)
{
    ExPopupMenu* pop = fMenu->ParentPopup();
    const int h = fMenu->TitleHeight();
    // The bar is inset by kBevel on the left, top and right, inside the one-pixel frame.
    const QRect bar(popup::kBevel, popup::kBevel, width() - 2 * popup::kBevel, h);
    // Passive popups and toolbars always keep the active title colour; a normal popup fades its
    // title only while its window is inactive.
    const bool active = isActiveWindow() || (pop && (pop->PopupShowMode() != psmNormal || pop->ToolbarMode()));
    // A coloured menu's title is its own colour darkened by 50 while active and by 30 while
    // inactive.
    const RgbColor title = fMenu->MenuColor == clMenu
                             ? (active ? kTitleColor : ChangeSaturation(kTitleColor, -30))
                             : ChangeBrightness(ResolveColor(fMenu->MenuColor), active ? -50 : -30);
    p.fillRect(bar, qc(title));
    // All three slots are tried; paintButton skips a slot whose rectangle is empty.
    for (int slot = 0; slot < 3; ++slot)
        paintButton(p, slot);
    const int textRight = titleTextRight();
    // With the search box shown, neither caption nor logo is drawn. SyncSearchEdit places the
    // QuickSearchEdit on this same rectangle.
    if (fMenu->SearchBoxShown()) {
        // The search field, white; the edit lies on it.
        p.fillRect(searchFieldRect(), Qt::white);
        return;
    }
    // The caption; a menu without one shows the logo, and, when it can be
    // searched, names the search.
    QString caption = fMenu->MenuText();
    QFont f = font();
    f.setBold(!caption.isEmpty());
    int left = bar.left() + 8;
    if (caption.isEmpty() && pop) {
        // At 192 logical DPI or more (twice 96) the big logo is used if there is one; otherwise
        // the small one is used.
        const QPixmap& logo = logicalDpiX() >= 192 && !pop->BigLogo.isNull() ? pop->BigLogo : pop->SmallLogo;
        const QSize ls = logo.deviceIndependentSize().toSize();
        // The logo is drawn only if it fits the bar's height and ends before the text limit; the
        // text then starts 6 pixels after it.
        if (!logo.isNull() && ls.height() <= h && left + ls.width() <= textRight) {
            p.drawPixmap(QRect(QPoint(left, bar.top() + (h - ls.height()) / 2), ls), logo);
            left += ls.width() + 6;
        }
    }
    // A menu with neither caption nor title text but with quick search enabled shows the search
    // hint, after the logo if one was drawn.
    if (caption.isEmpty() && fMenu->QuickSearchEnabled() && pop)
        caption = pop->SearchHint;
    p.setFont(f);
    p.setPen(QColor(255, 255, 255));
    // The width is clamped to zero, so a very narrow window gives an empty rectangle rather than a
    // negative one. The text is cut with an ellipsis at the buttons.
    p.drawText(QRect(left, bar.top(), std::max(0, textRight - left), h),
               Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               QFontMetrics(f).elidedText(caption, Qt::ElideRight, std::max(0, textRight - left)));
    // Puts back the widget's unbolded font, so the painter does not keep the title's font.
    p.setFont(font());
}

int ExForm::titleTextRight() const
{
    ExPopupMenu* pop = fMenu->ParentPopup();
    const int h = fMenu->TitleHeight();
    // Without a popup, a 16-pixel button size is assumed, matching paintButton.
    const int bs = pop ? pop->Metrics.buttonSize : 16;
    // The text ends before the leftmost button.
    int right = width() - popup::kBevel - 1 - 4;
    // right starts 4 pixels inside the frame and moves to 4 pixels before each button that exists.
    // For example, a leftmost button at x = 150 gives 146.
    for (int slot = 0; slot < 3; ++slot) {
        const QRect r = popup::TitleButtonRect(fMenu->TitleButtons(), slot, width(), h, bs);
        if (!r.isEmpty())
            right = std::min(right, r.left() - 4);
    }
    return right;
}

QRect ExForm::searchFieldRect() const
{
    const int h = fMenu->TitleHeight();
    if (h <= 0)
        return {};
    // Inset 2 pixels from the bar (3 at the bottom).
    const int left = popup::kBevel + 2;
    // The field spans from the bar's left edge to the caption's right limit. Its height is h - 5,
    // so with h = 20 it is 15 pixels high.
    return QRect(left, popup::kBevel + 2, std::max(0, titleTextRight() - left), h - 5);
}

void ExForm::paintButton(QPainter& p, int slot)
{
    ExPopupMenu* pop = fMenu->ParentPopup();
    const int bs = pop ? pop->Metrics.buttonSize : 16;
    const popup::TitleBar& bar = fMenu->TitleButtons();
    const QRect r = popup::TitleButtonRect(bar, slot, width(), fMenu->TitleHeight(), bs);
    if (r.isEmpty())
        return;
    // The image is button-sized, centred in the bar; a hovered one lies on a lighter square.
    const QRect cell(r.left(), r.top() + (r.height() - bs) / 2, bs, bs);
    // The hovered slot gets a translucent white rounded square that is 2 pixels larger on each
    // side.
    if (slot == fHoverButton) {
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 60));
        p.drawRoundedRect(QRectF(cell).adjusted(-2, -2, 2, 2), 3, 3);
        p.restore();
    }
    // The fifth argument tells the search button whether a search is running (match text not
    // empty), which switches its picture.
    drawButtonImage(p, cell, bar.buttons[size_t(slot)], fMenu->SearchBoxShown(), !fMenu->MatchText().isEmpty(),
                    QColor(255, 255, 255));
}

void ExForm::paintEntry(QPainter& p, ExCustomMenuItem* item, const QRect& r, bool selected)
{
    ExPopupMenu* pop = fMenu->ParentPopup();
    // Precedence: the entry's colour, then the menu's colour, then the popup's background; the
    // result is resolved once for all the arithmetic below.
    RgbColor back = item->MenuColor != clMenu ? item->MenuColor
                  : fMenu->MenuColor != clMenu ? fMenu->MenuColor
                                               : (pop ? pop->GetBackgroundColor(pop->CapIndex()) : clMenu);
    back = ResolveColor(back);
    const bool coloured = item->MenuColor != clMenu || fMenu->MenuColor != clMenu;
    // Coloured entries take their selection colours from their own background (darkened by 50 for
    // the border and 30 for the fill); uncoloured ones use the fixed blue pair.
    const RgbColor selRect = coloured ? ChangeBrightness(back, -50) : kSelRect;
    const RgbColor selBack = coloured ? ChangeBrightness(back, -30) : kSelBack;
    // The background counts as dark when white is its contrast text colour; this turns the arrows
    // and the context button white.
    const bool dark = ContrastTextColor(back) == RGBColor(255, 255, 255);
    p.fillRect(r, ToQColor(back));
    // A separator gets only its middle line: it is never shown as selected and has no text.
    if (item->IsSeparator()) {
        p.setPen(coloured ? ToQColor(ChangeBrightness(back, -16)) : QColor(192, 192, 192));
        const int y = r.top() + r.height() / 2;
        p.drawLine(r.left() + 2, y, r.right() - 2, y);
        return;
    }
    if (selected) {
        // The selection box is inset 2 pixels at the sides and 1 at the top and bottom. Its fill
        // and border are half-way blends toward the selection colours.
        const QRect s = r.adjusted(2, 1, -2, -1);
        p.fillRect(s, ToQColor(BlendColors(back, selBack, 0.5)));
        p.setPen(ToQColor(BlendColors(back, selRect, 0.5)));
        p.drawRect(s.adjusted(0, 0, -1, -1));
    }
    // Entries that are not ExMenuItem get only the background and the selection.
    auto* m = dynamic_cast<ExMenuItem*>(item);
    if (!m)
        return;
    const QColor arrowColor = dark ? QColor(255, 255, 255) : QColor(64, 64, 64);
    // Folders show the right arrow in a 12-pixel cell 16 pixels from the right edge. Only a
    // selected non-folder can show the context button, and only when the popup enables it.
    if (m->IsFolder())
        drawArrow(p, QRect(r.right() - 8 - 8, r.top(), 12, r.height()), 0, arrowColor);
    else if (selected && pop && pop->ShowContextMenuButton)
        paintCtxButton(p, m, fMenu->CtxButtonRect(m), dark, arrowColor);
    int textLeft = r.left() + 8;
    // The icon column exists only when the popup has images. For a 16x16 ImageSize the divider is
    // at left + 23 and the text starts at left + 31.
    if (pop && !pop->Images.isEmpty()) {
        // The icon column and its divider.
        const QSize is = pop->ImageSize;
        const int lineX = r.left() + 3 + is.width() + 4;
        p.setPen(coloured ? ToQColor(ChangeBrightness(back, -16)) : QColor(192, 192, 192));
        p.drawLine(lineX, r.top(), lineX, r.bottom());
        // An ImageIndex outside the list draws no icon, but the column and its divider stay.
        if (m->ImageIndex >= 0 && m->ImageIndex < pop->Images.size()) {
            const QRect cell(r.left() + 3, r.top() + (r.height() - is.height()) / 2, is.width(), is.height());
            pop->Images[m->ImageIndex].paint(&p, cell, Qt::AlignCenter,
                                             m->MenuEnabled ? QIcon::Normal : QIcon::Disabled);
        }
        textLeft = lineX + 8;
    }
    // Scroll marks on the first and last shown entries.
    if (!item->IsStatic()) {
        const int idx = fMenu->IndexOf(item);
        const QRect mark(r.right() - 8 - 8, r.top(), 12, r.height());
        if (idx == fMenu->VisStart() && fMenu->DrawUp())
            drawArrow(p, mark, 1, arrowColor);
        else if (idx == fMenu->VisEnd() && fMenu->DrawDown())
            drawArrow(p, mark, 2, arrowColor);
    }
    QFont f = font();
    f.setBold(m->Bold);
    p.setFont(f);
    const QFontMetrics fm(f);
    const popup::Columns& cols = fMenu->ColumnWidths();
    const int cap = pop ? pop->CapIndex() : 0;
    // x is where each column starts; the columns follow one another by ColumnWidths, and only
    // column 0's text is pushed right past the icons.
    int x = r.left() + 8;
    const int textTop = r.top() + (r.height() - fMenu->TextHeight()) / 2;
    for (int col = 0; col < popup::kColumns; ++col) {
        const int w = cols[size_t(col)];
        QString text = m->GetCaption(col);
        // In passive mode, the selected non-folder's column 4 appends the execute key's name in
        // parentheses. This happens only if ShowAddStr is set, the key has a name and it is
        // neither 13 nor 0.
        if (col == 4 && selected && pop && !m->IsFolder() && pop->PopupShowMode() == psmPassive &&
            pop->ExecuteKey != 13 && pop->ExecuteKey != 0 && pop->ShowAddStr && !pop->GetExecuteKeyText().isEmpty())
            text += QStringLiteral(" (") + pop->GetExecuteKeyText() + QLatin1Char(')');
        if (!text.isEmpty() && w > 0) {
            // Column 0 starts after the icons.
            const int left = col == 0 ? textLeft : x;
            // The text box is the column width minus 8, minus 12 more in column 4, minus column
            // 0's shift past the icons. For example, w = 200 with textLeft 31 pixels past x gives
            // 161.
            const QRect cell(left, textTop, std::max(0, w - 8 - (col == 4 ? 12 : 0) - (left - x)),
                             fMenu->TextHeight());
            const QString shown = fm.elidedText(text, Qt::ElideRight, cell.width());
            // Disabled entries are grey only while unselected; a selected disabled entry uses its
            // highlight text colour.
            if (!m->MenuEnabled && !selected) {
                p.setPen(QColor(160, 160, 160));
            } else {
                p.setPen(qc(selected ? m->GetHighlightTextColor(col) : m->GetTextColor(col)));
            }
            p.drawText(cell, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
            // The matched part of a quick search, from the caption's start to the match end.
            if (col == cap && m->MatchStart >= 0 && m->MatchEnd > 0 && !selected) {
                const QString part = text.left(m->MatchEnd);
                if (shown.startsWith(part)) {
                    p.setPen(qc(pop ? clMenuHighlight : clMenuHighlight));
                    p.drawText(cell, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, part);
                }
            }
        }
        // x advances even past empty columns, so the following columns stay aligned in every row.
        x += w;
    }
    p.setFont(font());
}

// Moving, sizing and the title bar; true when the event was used here.
bool ExForm::titleMouse(QMouseEvent* e)
{
    ExPopupMenu* pop = fMenu->ParentPopup();
    // Without a popup the title takes nothing and the event goes on to the entry handling.
    if (!pop)
        return false;
    const QPoint pos = e->position().toPoint();
    const QPoint global = e->globalPosition().toPoint();
    const int bs = pop->Metrics.buttonSize;
    const int h = fMenu->TitleHeight();
    const bool isRoot = !fMenu->ParentMenu();
    switch (e->type()) {
    case QEvent::MouseMove: {
        // The window follows the pointer from where the press found it. For example, a press at
        // global (500,300) with the window at (400,250), then the pointer at (520,310), moves the
        // window to (420,260).
        if (fTrack == Moving) {
            move(fPressGeometry.topLeft() + global - fPressGlobal);
            return true;
        }
        if (fTrack == Sizing) {
            // Only the edges named in fEdges move by the pointer's displacement. ResizeTo gets
            // false while dragging and true once, on release.
            QRect g = fPressGeometry;
            const QPoint d = global - fPressGlobal;
            if (fEdges & popup::seLeft)
                g.setLeft(g.left() + d.x());
            if (fEdges & popup::seRight)
                g.setRight(g.right() + d.x());
            if (fEdges & popup::seTop)
                g.setTop(g.top() + d.y());
            if (fEdges & popup::seBottom)
                g.setBottom(g.bottom() + d.y());
            fMenu->ResizeTo(fEdges, g, false);
            return true;
        }
        // Only a root menu has sizing zones; SizingZone is told which directions may resize and
        // whether the menu is collapsed.
        const int zone = isRoot ? popup::SizingZone(pos, size(), pop->CanResizeWidth, pop->CanResizeHeight,
                                                     fMenu->Collapsed())
                                : popup::seNone;
        // Corners get diagonal cursors, left or right edges the horizontal one, top or bottom the
        // vertical one. A separator in the body shows the move cursor when the popup may be moved.
        if (zone == (popup::seLeft | popup::seTop) || zone == (popup::seRight | popup::seBottom))
            setCursor(Qt::SizeFDiagCursor);
        else if (zone == (popup::seRight | popup::seTop) || zone == (popup::seLeft | popup::seBottom))
            setCursor(Qt::SizeBDiagCursor);
        else if (zone & (popup::seLeft | popup::seRight))
            setCursor(Qt::SizeHorCursor);
        else if (zone)
            setCursor(Qt::SizeVerCursor);
        else if (pos.y() >= h && pop->CanMove && fMenu->ItemAt(pos) && fMenu->ItemAt(pos)->IsSeparator())
            setCursor(Qt::SizeAllCursor);
        else
            unsetCursor();
        // Below the title, or with no title, any hover is cleared and false is returned, so the
        // move still selects entries.
        if (pos.y() >= h || h == 0) {
            if (fHoverButton >= 0) {
                fHoverButton = -1;
                pop->ShowToolTip(QString(), {});
                update();
            }
            return false;
        }
        // The tooltip and the repaint of the title strip happen only when the hovered slot
        // changes, not on every move.
        const int slot = popup::TitleButtonAt(fMenu->TitleButtons(), pos, width(), h, bs);
        if (slot != fHoverButton) {
            fHoverButton = slot;
            update(QRect(0, 0, width(), h + popup::kBevel));
            QString tip;
            if (slot >= 0)
                tip = pop->ButtonHint(fMenu->TitleButtons().buttons[size_t(slot)], !fMenu->MatchText().isEmpty());
            pop->ShowToolTip(tip, global + QPoint(16, 16));
        }
        return true;
    }
    case QEvent::MouseButtonPress: {
        // Presses with buttons other than the left are used up only inside the title bar.
        if (e->button() != Qt::LeftButton)
            return pos.y() < h;
        const int zone = isRoot ? popup::SizingZone(pos, size(), pop->CanResizeWidth, pop->CanResizeHeight,
                                                     fMenu->Collapsed())
                                : popup::seNone;
        // Stored for every left press. Moving and sizing measure from them, and the release
        // compares against them to tell a real move from a click.
        fPressGlobal = global;
        fPressGeometry = geometry();
        if (zone != popup::seNone) {
            fTrack = Sizing;
            fEdges = zone;
            return true;
        }
        if (pos.y() < h) {
            // Into the search box of a passive popup: the popup turns active.
            if (pop->PopupShowMode() == psmPassive && fMenu->SearchBoxShown() &&
                popup::TitleButtonAt(fMenu->TitleButtons(), pos, width(), h, bs) < 0) {
                pop->ActivateSearch(fMenu);
                return true;
            }
            if (popup::TitleDragArea(width(), h, bs).contains(pos)) {
                fTrack = Moving;
                // A single click closes the hint and the submenus, once it
                // is clear that no double click follows.
                fTitleClick.Press(pop->Now());
                // The single click is judged after kDelayMs. A double click in that time cancels
                // it through fTitleClick.DoubleClick.
                pop->Later(popup::TitleClick::kDelayMs, this, [this] { checkTitleClick(); });
            }
            return true;
        }
        ExCustomMenuItem* item = fMenu->ItemAt(pos);
        // A separator also serves as a handle for moving, except while the menu is collapsed.
        if (pop->CanMove && item && item->IsSeparator() && !fMenu->Collapsed()) {
            fTrack = Moving;
            return true;
        }
        return false;
    }
    case QEvent::MouseButtonRelease: {
        if (fTrack != None) {
            // Sizing always commits the final geometry. A move is reported only if the pointer or
            // the window actually changed, so a plain title click calls no EndMove.
            const auto track = std::exchange(fTrack, None);
            if (track == Sizing)
                fMenu->ResizeTo(fEdges, geometry(), true);
            else if (pos != mapFromGlobal(fPressGlobal) || geometry() != fPressGeometry)
                fMenu->EndMove();
            return true;
        }
        if (pos.y() >= h)
            return false;
        // Every button other than the right counts as 1 (left); the right counts as 2.
        const int button = e->button() == Qt::RightButton ? 2 : 1;
        const int slot = popup::TitleButtonAt(fMenu->TitleButtons(), pos, width(), h, bs);
        if (slot >= 0) {
            // The button may close this window: it acts after this event.
            QPointer<ExForm> self = this;
            // The guard drops the action if the form was deleted before the queued call runs.
            QTimer::singleShot(0, this, [self, slot, button, global] {
                if (self)
                    self->fMenu->TitleButtonClick(slot, button, global);
            });
        } else if (button == 2 && pop->OnMouse) {
            bool handled = false;
            pop->OnMouse(fMenu, 2, shiftOf(e->modifiers()), global, handled);
        }
        return true;
    }
    default:
        return false;
    }
}

void ExForm::mouseDoubleClickEvent(QMouseEvent* e)
{
    ExPopupMenu* pop = fMenu->ParentPopup();
    const QPoint pos = e->position().toPoint();
    // Only a left double click in the title's drag area is taken here; any other double click is
    // handled as a second press.
    if (pop && e->button() == Qt::LeftButton && fMenu->TitleHeight() > 0 &&
        popup::TitleDragArea(width(), fMenu->TitleHeight(), pop->Metrics.buttonSize).contains(pos)) {
        // No single click then; a toolbar's menu collapses or expands.
        fTitleClick.DoubleClick();
        fTrack = None;
        if (pop->ToolbarMode()) {
            fMenu->SetCollapsed(!fMenu->Collapsed());
            // The owner keeps the toolbar's state, as after a move.
            if (!fMenu->ParentMenu() && pop->OnToolbarMove)
                pop->OnToolbarMove(fMenu);
        }
        return;
    }
    // Passing the double click on as a press keeps a fast second click on an entry working like a
    // normal one.
    mousePressEvent(e);
}

void ExForm::checkTitleClick()
{
    ExPopupMenu* pop = fMenu->ParentPopup();
    // Nothing happens if a double click cancelled the click or it was already handled.
    if (!pop || !fTitleClick.Pending())
        return;
    const qint64 now = pop->Now();
    if (!fTitleClick.Due(now)) {
        // Woken before its time: wait for the rest.
        pop->Later(int(std::max<qint64>(1, fTitleClick.DueAt() - now)), this, [this] { checkTitleClick(); });
        return;
    }
    // The hint is hidden only if it belongs to this menu; the submenus are always closed.
    if (pop->fHintMenu == fMenu)
        pop->HideHint();
    fMenu->HideSubItems();
}

void ExForm::foregroundByMouse(const QPoint& pos)
{
    ExPopupMenu* pop = fMenu->ParentPopup();
    // Only the root window of a toolbar that can take focus counts, and only while it is inactive
    // and not being moved or sized.
    if (!pop || !pop->ToolbarMode() || fMenu->ParentMenu() || fTrack != None || isActiveWindow() ||
        (windowFlags() & Qt::WindowDoesNotAcceptFocus))
        return;
    // Not counted while collapsed without a search, inside an update, or
    // while another popup of the program is open.
    if ((fMenu->Collapsed() && fMenu->SearchText().isEmpty()) || fMenu->fUpdateCount > 0 ||
        ExPopupMenu::OpenPopupCount() > 0)
        return;
    // The delay starts when fForeground.Move reports true. A delay already running is not
    // restarted, so the 150 ms count from the first report.
    if (!fForeground.Move(pos) || fForegroundDelay.isActive())
        return;
    fForegroundDelay.start();
}

void ExForm::leaveEvent(QEvent* e)
{
    // Leaving the window clears the hovered button and its tooltip, which no further move would
    // otherwise remove.
    if (fHoverButton >= 0) {
        fHoverButton = -1;
        if (ExPopupMenu* pop = fMenu->ParentPopup())
            pop->ShowToolTip(QString(), {});
        update();
    }
    QWidget::leaveEvent(e);
}

void ExForm::closeEvent(QCloseEvent* e)
{
    // The program ends: nothing to ask.
    if (QuitWatch::Quitting()) {
        // During quitting the close is accepted, so this window does not keep the program running.
        e->accept();
        return;
    }
    // The window manager's close asks like the close button; the window
    // itself goes only with its menu.
    e->ignore();
    QPointer<ExForm> self = this;
    QTimer::singleShot(0, this, [self] {
        if (self)
            self->fMenu->RequestClose();
    });
}

void ExForm::dragEnterEvent(QDragEnterEvent* e)
{
    ExPopupMenu* pop = fMenu->ParentPopup();
    // Only drags that carry URLs are accepted, and only while the popup allows drops.
    if (pop && pop->DragDropEnabled && e->mimeData()->hasUrls())
        e->acceptProposedAction();
}

void ExForm::dragMoveEvent(QDragMoveEvent* e)
{
    // The entry under the pointer becomes selected.
    ExCustomMenuItem* item = fMenu->ItemAt(e->position().toPoint());
    // Qt sends moves only after the enter was accepted; each one selects the selectable entry
    // under the pointer, which keeps the target visible.
    if (item && item->Selectable() && item != fMenu->SelectedItem())
        fMenu->Select(item, false, true);
    e->acceptProposedAction();
}

void ExForm::dropEvent(QDropEvent* e)
{
    ExPopupMenu* pop = fMenu->ParentPopup();
    if (!pop || !pop->DragDropEnabled || !pop->OnDrop)
        return;
    // Another program's drop is read as a paste is, within its deadline
    // and the program answering meanwhile: Qt's read waits for that
    // program's answer on the main thread.
    const QPointer<ExForm> alive(this);
    // Only the URI list is read. Because events run during the read, the window may be gone
    // afterwards, which the alive pointer shows.
    const std::unique_ptr<QMimeData> dropped = ReadPasteOffer(e->mimeData(), {QStringLiteral("text/uri-list")});
    if (!alive)
        return;
    QStringList files;
    // Only local files are passed on; a drop with none, or with nothing read, is ignored.
    for (const QUrl& u : dropped ? dropped->urls() : QList<QUrl>())
        if (u.isLocalFile())
            files << u.toLocalFile();
    if (files.isEmpty()) {
        e->ignore();
        return;
    }
    Qt::DropAction action = e->proposedAction();
    ExCustomMenuItem* item = fMenu->ItemAt(e->position().toPoint());
    // A drop on a separator or other unselectable entry is given to the owner with no item.
    if (item && !item->Selectable())
        item = nullptr;
    // The owner may change the action, and that action is reported back to the drag source.
    pop->OnDrop(pop, item, files, shiftOf(e->modifiers()), mapToGlobal(e->position().toPoint()), action);
    e->setDropAction(action);
    e->accept();
}

void ExForm::mouseMoveEvent(QMouseEvent* e)
{
    // Every move counts toward a toolbar's foregrounding before anything else, even moves the
    // title handling then takes.
    foregroundByMouse(e->globalPosition().toPoint());
    if (titleMouse(e))
        return;
    const QPoint pos = e->position().toPoint();
    ExPopupMenu* pop = fMenu->ParentPopup();
    if (pop && pop->OLEDragStarted) {
        // While a drag the owner started is still held, moves do nothing. The first move without
        // the left button clears the flag.
        if (e->buttons() & Qt::LeftButton)
            return;
        pop->OLEDragStarted = false;
    }
    if (fFolderDrag)
        return; // the dragged folder stays selected
    // A drag starts only from the entry that was already selected when pressed, once the pointer
    // has passed DragStarts' threshold. Clearing fDragItem makes it start once per press.
    if (fDragItem && (e->buttons() & Qt::LeftButton) && popup::DragStarts(pos - fDragStart)) {
        ExCustomMenuItem* item = std::exchange(fDragItem, nullptr);
        ExPopupDragType type = pdtNone;
        if (pop && pop->OnDragStart && item == fMenu->SelectedItem()) {
            QPointer<ExForm> self = this;
            pop->OnDragStart(pop, item, pos, type);
            // OnDragStart may run its own event loop; the guard shows whether the form survived
            // it.
            if (!self)
                return; // the menu closed while the owner's drag ran
            if (type == pdtItem) {
                pop->OLEDragStarted = true;
                return;
            }
            if (type == pdtFolder) {
                // The button stays grabbed by this window until it goes up.
                fFolderDrag = item;
                fMenu->HideSubItems();
                if (pop->fHintMenu)
                    pop->HideHint();
                setCursor(Qt::DragMoveCursor);
                return;
            }
        }
    }
    if (fLastMouse == QPoint(-1, -1)) {
        fLastMouse = pos; // the first move after showing only records where the mouse is
        return;
    }
    // A move event at the same position changes nothing, so a selection made with the keys stays.
    if (pos == fLastMouse)
        return;
    fLastMouse = pos;
    ExCustomMenuItem* item = fMenu->ItemAt(pos);
    if (item && item->Selectable())
        fMenu->Select(item, false, true);
}

void ExForm::mousePressEvent(QMouseEvent* e)
{
    // The press is always accepted, and any pending foregrounding stops, since a click activates
    // the window itself.
    e->accept();
    fForegroundDelay.stop();
    fDragItem = nullptr;
    // A collapsed menu shows only its title, so presses elsewhere do nothing.
    if (titleMouse(e) || fMenu->Collapsed())
        return;
    if (e->button() != Qt::LeftButton)
        return;
    ExCustomMenuItem* item = fMenu->ItemAt(e->position().toPoint());
    // Pressing the entry that is already selected makes it the drag candidate for mouseMoveEvent.
    if (item && item == fMenu->SelectedItem() && !item->IsSeparator()) {
        fDragItem = item;
        fDragStart = e->position().toPoint();
    }
}

void ExForm::endFolderDrag(QPoint screenPos)
{
    ExCustomMenuItem* item = std::exchange(fFolderDrag, nullptr);
    unsetCursor();
    ExPopupMenu* pop = fMenu->ParentPopup();
    // Let go over the popup itself (this menu or another of its windows): nothing.
    const QWidget* under = QApplication::widgetAt(screenPos);
    // Releasing over this window, or over any other window of the same popup, ends the drag
    // without an action.
    if (frameGeometry().contains(screenPos) || (under && pop && pop->IsOwnWindow(under->window())))
        return;
    // The entry may have gone while the button was down.
    if (pop && pop->OnDragEnd && fMenu->IndexOf(item) >= 0)
        pop->OnDragEnd(pop, item, screenPos, pdtFolder);
}

void ExForm::mouseReleaseEvent(QMouseEvent* e)
{
    fDragItem = nullptr;
    // A folder drag ends on any release, before the title or click handling.
    if (fFolderDrag) {
        endFolderDrag(e->globalPosition().toPoint());
        return;
    }
    ExPopupMenu* pop = fMenu->ParentPopup();
    if (!pop || titleMouse(e))
        return;
    if (pop->OLEDragStarted) {
        pop->OLEDragStarted = false;
        return;
    }
    // SkipClick swallows exactly one release and is then cleared.
    if (pop->SkipClick) {
        pop->SkipClick = false;
        return;
    }
    const QPoint pos = e->position().toPoint();
    ExCustomMenuItem* item = fMenu->ItemAt(pos);
    if (!item)
        return;
    int button = e->button() == Qt::RightButton ? 2 : 1;
    // The context-menu button counts as a right click.
    if (button == 1 && fMenu->CtxButtonRect(item).contains(pos))
        button = 2;
    if (button == 2)
        fMenu->HideSubItems();
    // An entry that stands for another menu takes its data from that menu.
    DataNode* data = item->fRealMenu ? item->fRealMenu->Data : item->Data;
    // If OnEntryMenu returns true, the right click ends there; otherwise OnMouse and then the
    // entry's own action get it.
    if (button == 2 && data && pop->OnEntryMenu
        && pop->OnEntryMenu(data, shiftOf(e->modifiers()), e->globalPosition().toPoint()))
        return;
    bool handled = false;
    if (pop->OnMouse)
        pop->OnMouse(item, button, shiftOf(e->modifiers()), e->globalPosition().toPoint(), handled);
    if (!handled && button == 2 && item->OnRightClick) {
        // After this event: the action may close the popup.
        QTimer::singleShot(0, this, item->OnRightClick);
        return;
    }
    if (handled || button != 1 || !item->Selectable())
        return;
    // When the open submenu is sticky, the first click only releases it and selects the entry; the
    // next click acts.
    if (fMenu->OpenChild() && fMenu->OpenChild()->Sticky) {
        fMenu->OpenChild()->Sticky = false;
        fMenu->Select(item, false, true);
        return;
    }
    fMenu->Select(item, false, true);
    auto* folder = dynamic_cast<ExMenuItem*>(item);
    // Folders open their submenu on click; every other selectable entry is executed on the next
    // loop turn, guarded against deletion.
    if (folder && folder->IsFolder()) {
        fMenu->openSubmenu(folder, false);
        return;
    }
    // Executed after this event, like a posted message.
    QPointer<ExForm> self = this;
    QTimer::singleShot(0, this, [self] {
        if (self)
            self->fMenu->ExecuteSelected();
    });
}

void ExForm::wheelEvent(QWheelEvent* e)
{
    // Passes the vertical wheel delta, commonly 120 per notch, with the pointer position;
    // horizontal scrolling is not used.
    fMenu->Wheel(e->angleDelta().y(), e->position().toPoint());
}

void ExForm::keyPressEvent(QKeyEvent* e)
{
    ExPopupMenu* pop = fMenu->ParentPopup();
    if (!pop)
        return;
    const quint8 vk = VirtualKeyOf(e->key(), e->modifiers(), e->nativeVirtualKey());
    // Keys go to the popup's current menu, which may be another window than the one that got the
    // event.
    ExMenuItem* m = pop->CurrentMenu() ? pop->CurrentMenu() : fMenu;
    m->DoKey(vk, shiftOf(e->modifiers()), true);
    const QString text = e->text();
    // Virtual keys 13, 27, 37, 46 and 9 (Enter, Escape, Left, Delete, Tab) never produce a typed
    // character, and neither do chords with Ctrl or Alt.
    const bool navigation = vk == 13 || vk == 27 || vk == 37 || vk == 46 || vk == 9;
    // The character of a key the menu used is dropped once; a menu
    // collapsed to its title bar takes characters only into its search box.
    if (m->fSkipChar)
        m->fSkipChar = false;
    else if (m->Collapsed() && !m->SearchBoxShown())
        return;
    else if (!text.isEmpty() && !navigation && !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
        for (QChar c : text)
            m->DoChar(c);
}

void ExForm::keyReleaseEvent(QKeyEvent* e)
{
    ExPopupMenu* pop = fMenu->ParentPopup();
    // Auto-repeats are skipped, so the menu sees one release per physical key.
    if (!pop || e->isAutoRepeat())
        return;
    const quint8 vk = VirtualKeyOf(e->key(), e->modifiers(), e->nativeVirtualKey());
    ExMenuItem* m = pop->CurrentMenu() ? pop->CurrentMenu() : fMenu;
    m->DoKey(vk, shiftOf(e->modifiers()), false);
}

// ---------------------------------------------------------------- the search box

namespace {

QString langText(int id)
{
    // Falls back to the built-in text when no translator is loaded or it has no text for the id.
    const QString t = AppTranslator().IsLoaded() ? AppTranslator().TranslateStr(id) : QString();
    return t.isEmpty() ? DefaultLanguageText(id) : t;
}

// The edit commands of the box's context menu ("&Undo" ... "Select &All").
constexpr int txtUndo = 270, txtCut = 271, txtCopy = 272, txtPaste = 273, txtDelete = 274, txtSelectAll = 275;

bool isModifierKey(quint8 k)
{
    // Shift, Ctrl and Alt (16 to 18), the Windows keys (91, 92) and their left and right variants
    // (160 to 165) go to the menu, so its shortcuts see them.
    return k == 16 || k == 17 || k == 18 || k == 91 || k == 92 || (k >= 160 && k <= 165);
}

} // namespace

// The search box: an edit in the title bar. Typed characters go through the
// menu's quick search (so a passive popup, whose keys come from its owner,
// and a focused box search alike); the keys that move or choose go to the
// menu; editing in place (cut, paste, delete, undo) becomes the search's
// text as well.
class QuickSearchEdit : public QLineEdit {
public:
    QuickSearchEdit(ExForm* form, ExMenuItem* menu) : QLineEdit(form), fMenu(menu)
    {
        setObjectName(QStringLiteral("QuickSearchEdit"));
        setFrame(false);
        setAutoFillBackground(true);
        setTextMargins(4, 0, 2, 0);
        setContextMenuPolicy(Qt::DefaultContextMenu);
        // textEdited fires only for the user's edits, not for setText, so SyncSearchEdit's updates
        // do not loop back into the search.
        connect(this, &QLineEdit::textEdited, this, [this](const QString& text) { fMenu->searchEdited(text); });
    }

protected:
    void keyPressEvent(QKeyEvent* e) override
    {
        // Qt's paste reads another program's clipboard on the main thread,
        // waiting for its owner: it is read as every field's paste is.
        if (e->matches(QKeySequence::Paste)) {
            e->accept();
            // Ctrl+Shift+Insert pastes the primary selection where the platform has one; every
            // other paste takes the clipboard.
            const bool selection = e->key() == Qt::Key_Insert
                                   && e->modifiers() == (Qt::ControlModifier | Qt::ShiftModifier);
            PasteIntoLineEdit(this, selection && QGuiApplication::clipboard()->supportsSelection());
            return;
        }
        ExPopupMenu* pop = fMenu->ParentPopup();
        if (!pop) {
            QLineEdit::keyPressEvent(e);
            return;
        }
        e->accept();
        const Qt::KeyboardModifiers mods = e->modifiers();
        const quint8 vk = VirtualKeyOf(e->key(), mods, e->nativeVirtualKey());
        const ShiftState shift = shiftOf(mods);
        // Ctrl+Backspace ends the search but leaves the box shown.
        if (vk == 8 && (mods & Qt::ControlModifier)) {
            fMenu->EndSearch(); // the box stays
            return;
        }
        const bool none = !hasSelectedText();
        // The keys the menu needs: modifiers, Enter, Escape, Up, Down, Page Up, Page Down, Home
        // and End. Right and Left count only at the text's end or start with nothing selected,
        // besides the execute key and the static hotkeys.
        const bool toMenu = isModifierKey(vk) || vk == 13 || vk == 27 || vk == 38 || vk == 40 || vk == 33 ||
                            vk == 34 || vk == 36 || vk == 35 ||
                            (vk == 39 && none && cursorPosition() >= text().size()) ||
                            (vk == 37 && none && cursorPosition() < 1) ||
                            KeyToExShortcut(vk, shift, false) == pop->ExecuteKey ||
                            pop->StaticHotkeyIndex(KeyToExShortcut(vk, shift, false)) >= 0;
        if (toMenu) {
            fMenu->DoKey(vk, shift, true);
            // The edit handles no character for a key it passed on, so the menu's skip flag is
            // cleared here.
            fMenu->fSkipChar = false;
            return;
        }
        // Tab is neither edited nor passed on.
        if (vk == 9)
            return;
        // During quick jump, Backspace and printable characters go to DoChar instead of the edit.
        // Control characters and DEL are left out.
        if (pop->QuickJumpActive && !(mods & (Qt::ControlModifier | Qt::AltModifier))) {
            if (vk == 8) {
                fMenu->DoChar(QChar(8));
                return;
            }
            const QString t = e->text();
            if (!t.isEmpty() && t.at(0).unicode() >= 32) {
                for (QChar c : t)
                    if (c.unicode() >= 32 && c.unicode() != 127)
                        fMenu->DoChar(c);
                return;
            }
        }
        // Everything else edits normally, and the edit reaches the search through textEdited.
        QLineEdit::keyPressEvent(e);
    }

    void keyReleaseEvent(QKeyEvent* e) override
    {
        QLineEdit::keyReleaseEvent(e);
        if (e->isAutoRepeat())
            return;
        // A part of the text selected by the keys becomes all of it.
        if (hasSelectedText() && selectedText().size() < text().size())
            selectAll();
        const quint8 vk = VirtualKeyOf(e->key(), e->modifiers(), e->nativeVirtualKey());
        // The release goes to the menu for the key whose press it last got, or for the execute
        // key. Key 93 is never passed on.
        if (vk != 93 && (vk == fMenu->fLastKeyDown || fMenu->matchesExecuteKey(vk, shiftOf(e->modifiers()))))
            fMenu->DoKey(vk, shiftOf(e->modifiers()), false);
    }

    void focusInEvent(QFocusEvent* e) override
    {
        QLineEdit::focusInEvent(e);
        // The keys are the box's now: no submenu stays open beside it.
        if (hasFocus() && fMenu->OpenChild())
            fMenu->HideSubItems();
    }

    void mousePressEvent(QMouseEvent* e) override
    {
        // Activate first, so a passive popup turns active before the edit takes the click.
        activate();
        QLineEdit::mousePressEvent(e);
    }

    void mouseReleaseEvent(QMouseEvent* e) override
    {
        // The middle click pastes the primary selection, read as a paste is.
        if (e->button() == Qt::MiddleButton && QGuiApplication::clipboard()->supportsSelection()) {
            deselect();
            PasteIntoLineEdit(this, true);
            e->accept();
            return;
        }
        QLineEdit::mouseReleaseEvent(e);
    }

    void contextMenuEvent(QContextMenuEvent* e) override
    {
        ExPopupMenu* pop = fMenu->ParentPopup();
        // An owner callback replaces the standard edit menu entirely.
        if (pop && pop->OnQsBtnClick) {
            pop->OnQsBtnClick(fMenu, e->globalPos());
            return;
        }
        activate();
        QMenu menu(this);
        menu.setObjectName(QStringLiteral("QuickSearchEditMenu"));
        const bool sel = hasSelectedText();
        const auto add = [&](const char* name, int id, bool enabled, auto slot) {
            QAction* a = menu.addAction(langText(id));
            a->setObjectName(QLatin1String(name));
            a->setEnabled(enabled);
            connect(a, &QAction::triggered, this, slot);
        };
        add("EditUndo", txtUndo, isUndoAvailable(), &QLineEdit::undo);
        menu.addSeparator();
        add("EditCut", txtCut, sel, &QLineEdit::cut);
        add("EditCopy", txtCopy, sel, &QLineEdit::copy);
        add("EditPaste", txtPaste, true, [this] { PasteIntoLineEdit(this); });
        // Lets the paste action's enabled state follow what the clipboard offers.
        EnableLinePasteByOffer(menu.findChild<QAction*>(QStringLiteral("EditPaste")));
        add("EditDelete", txtDelete, sel, &QLineEdit::del);
        menu.addSeparator();
        add("EditSelectAll", txtSelectAll, !text().isEmpty(), &QLineEdit::selectAll);
        menu.exec(e->globalPos());
    }

private:
    // A click into the box of a passive popup makes the popup active.
    void activate()
    {
        ExPopupMenu* pop = fMenu->ParentPopup();
        if (pop && pop->PopupShowMode() == psmPassive)
            pop->ActivateSearch(fMenu);
    }
    ExMenuItem* fMenu;
};

QLineEdit* ExForm::SearchEdit() const
{
    return fSearchEdit;
}

bool ExForm::SearchHasSelection() const
{
    // A hidden box counts as having no selection, whatever its text.
    return fSearchEdit && fSearchEdit->isVisible() && fSearchEdit->hasSelectedText();
}

void ExForm::SyncSearchEdit()
{
    ExPopupMenu* pop = fMenu->ParentPopup();
    const bool shown = pop && fMenu->SearchBoxShown() && fMenu->TitleHeight() > 0;
    // The edit is created the first time the box is shown; afterwards it is only hidden, never
    // deleted.
    if (!shown && !fSearchEdit)
        return;
    if (!fSearchEdit)
        fSearchEdit = new QuickSearchEdit(this, fMenu);
    QLineEdit* edit = fSearchEdit;
    // The edit takes focus only when its form can; a passive form's edit stays focus-less.
    const bool passive = focusPolicy() == Qt::NoFocus;
    edit->setFocusPolicy(passive ? Qt::NoFocus : Qt::StrongFocus);
    if (shown) {
        const QString typed = fMenu->SearchText();
        // Setting the text only when it differs keeps the caret and the edit's undo history during
        // typing.
        if (edit->text() != typed)
            edit->setText(typed); // the caret at the end
        edit->setPlaceholderText(pop->SearchHint);
        QFont f = font();
        // The text is bold once something is typed, matching a bold caption. A failed search turns
        // it reddish.
        f.setBold(!typed.isEmpty());
        edit->setFont(f);
        QPalette pal = edit->palette();
        pal.setColor(QPalette::Base, Qt::white);
        pal.setColor(QPalette::Window, Qt::white);
        pal.setColor(QPalette::Text, fMenu->SearchFailed() ? qc(kFailedSearch) : QColor(0, 0, 0));
        // The hint: silver on a dark box, grey on a light one.
        pal.setColor(QPalette::PlaceholderText, QColor(128, 128, 128));
        edit->setPalette(pal);
        // The edit is repositioned on every call, so it follows the title's buttons and the
        // window's width.
        edit->setGeometry(searchFieldRect());
        edit->show();
    } else if (edit->isVisible()) {
        edit->hide();
    }
    // A passive popup never takes the focus; its box still shows where the
    // typed characters go.
    const bool caret = shown && passive;
    if (caret != fSearchCaret) {
        fSearchCaret = caret;
        // Synthetic focus events make the edit draw its caret without taking the real focus.
        // fSearchCaret sends each change once.
        QFocusEvent ev(caret ? QEvent::FocusIn : QEvent::FocusOut, Qt::OtherFocusReason);
        QCoreApplication::sendEvent(edit, &ev);
    }
}
