// The window of one menu of the phrase popup: painting and the mouse.
#include "components/ExPopupMenu.h"
#include "components/VisualHotkeyEdit.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QWheelEvent>
#include <utility>

namespace {

const TColor kTitleColor = RGBColor(8, 115, 189);
const TColor kSelRect = RGBColor(0, 108, 218);
const TColor kSelBack = RGBColor(178, 212, 244);
const TColor kFailedSearch = RGBColor(204, 76, 51);

QColor qc(TColor c)
{
    return ToQColor(ResolveColor(c));
}

TShiftState shiftOf(Qt::KeyboardModifiers m)
{
    TShiftState s = 0;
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
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, 1.6);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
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
    const QRectF r = QRectF(cell).adjusted(cell.width() * 0.2, cell.height() * 0.2, -cell.width() * 0.35,
                                           -cell.height() * 0.35);
    p.drawEllipse(r);
    p.drawLine(r.bottomRight() - QPointF(r.width() * 0.15, r.height() * 0.15),
               QPointF(cell.right() - cell.width() * 0.15, cell.bottom() - cell.height() * 0.15));
    p.restore();
}

} // namespace

TExForm::TExForm(TExMenuItem* menu, bool takesFocus) : QWidget(nullptr), fMenu(menu)
{
    Qt::WindowFlags f = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;
    if (!takesFocus)
        f |= Qt::WindowDoesNotAcceptFocus | Qt::X11BypassWindowManagerHint;
    setWindowFlags(f);
    setAttribute(Qt::WA_ShowWithoutActivating, !takesFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    setFocusPolicy(takesFocus ? Qt::StrongFocus : Qt::NoFocus);
    setObjectName(QStringLiteral("TExForm"));
    if (TExPopupMenu* p = menu->ParentPopup()) {
        setFont(p->TextFont);
        setMinimumWidth(p->Metrics.minMenuWidth);
    }
}

bool TExForm::event(QEvent* e)
{
    if (TExPopupMenu* p = fMenu->ParentPopup()) {
        if (e->type() == QEvent::WindowDeactivate && !fMenu->ParentMenu())
            p->formDeactivated();
        else if (e->type() == QEvent::WindowActivate)
            p->fHideTimer.stop();
    }
    return QWidget::event(e);
}

void TExForm::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    TExPopupMenu* pop = fMenu->ParentPopup();
    const TColor back = fMenu->MenuColor != clMenu ? fMenu->MenuColor
                                                    : (pop ? pop->GetBackgroundColor(pop->CapIndex()) : clMenu);
    p.fillRect(rect(), qc(back));
    // Frame.
    p.setPen(fMenu->MenuColor == clMenu ? QColor(128, 128, 128) : qc(ChangeBrightness(ResolveColor(back), -26)));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    if (fMenu->TitleHeight() > 0)
        paintTitle(p);
    for (int i = fMenu->VisStart(); i >= 0 && i <= fMenu->VisEnd(); ++i) {
        TExCustomMenuItem* c = fMenu->Child(i);
        if (c->ItemVisible)
            paintEntry(p, c, fMenu->ItemRect(c), c == fMenu->SelectedItem());
    }
    bool first = true;
    for (int i = 0; i < fMenu->StaticCount(); ++i) {
        TExCustomMenuItem* c = fMenu->StaticItem(i);
        const QRect r = fMenu->ItemRect(c);
        if (r.isEmpty())
            continue;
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

void TExForm::paintTitle(QPainter& p)
{
    TExPopupMenu* pop = fMenu->ParentPopup();
    const int h = fMenu->TitleHeight();
    const QRect bar(popup::kBevel, popup::kBevel, width() - 2 * popup::kBevel, h);
    const bool active = isActiveWindow() || (pop && pop->PopupShowMode() != psmNormal);
    const TColor title = fMenu->MenuColor == clMenu
                             ? (active ? kTitleColor : ChangeSaturation(kTitleColor, -30))
                             : ChangeBrightness(ResolveColor(fMenu->MenuColor), active ? -50 : -30);
    p.fillRect(bar, qc(title));
    const int bs = pop ? pop->Metrics.buttonSize : 16;
    const QRect button(width() - bs - popup::kBevel - 4, popup::kBevel + (h - bs) / 2, bs, bs);
    const QString typed = fMenu->SearchText();
    int textRight = button.left() - 4;
    if (!typed.isEmpty()) {
        // The search field: white, inset 2 pixels (3 at the bottom).
        const QRect field = bar.adjusted(2, 2, -(bar.right() - button.left() + 4), -3);
        p.fillRect(field, Qt::white);
        QFont f = font();
        f.setBold(true);
        p.setFont(f);
        p.setPen(fMenu->SearchFailed() ? qc(kFailedSearch) : QColor(0, 0, 0));
        p.drawText(field.adjusted(6, 0, -2, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   QFontMetrics(f).elidedText(typed, Qt::ElideLeft, field.width() - 8));
        p.setFont(font());
        drawMagnifier(p, button, QColor(255, 255, 255));
        return;
    }
    QString caption = fMenu->MenuText();
    if (caption.isEmpty() && pop)
        caption = pop->SearchHint;
    p.setPen(QColor(255, 255, 255));
    p.drawText(QRect(popup::kBevel + 8, popup::kBevel, textRight - popup::kBevel - 8, h),
               Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               fontMetrics().elidedText(caption, Qt::ElideRight, textRight - popup::kBevel - 8));
    drawMagnifier(p, button, QColor(255, 255, 255));
}

void TExForm::paintEntry(QPainter& p, TExCustomMenuItem* item, const QRect& r, bool selected)
{
    TExPopupMenu* pop = fMenu->ParentPopup();
    TColor back = item->MenuColor != clMenu ? item->MenuColor
                  : fMenu->MenuColor != clMenu ? fMenu->MenuColor
                                               : (pop ? pop->GetBackgroundColor(pop->CapIndex()) : clMenu);
    back = ResolveColor(back);
    const bool coloured = item->MenuColor != clMenu || fMenu->MenuColor != clMenu;
    const TColor selRect = coloured ? ChangeBrightness(back, -50) : kSelRect;
    const TColor selBack = coloured ? ChangeBrightness(back, -30) : kSelBack;
    const bool dark = ContrastTextColor(back) == RGBColor(255, 255, 255);
    p.fillRect(r, ToQColor(back));
    if (item->IsSeparator()) {
        p.setPen(coloured ? ToQColor(ChangeBrightness(back, -16)) : QColor(192, 192, 192));
        const int y = r.top() + r.height() / 2;
        p.drawLine(r.left() + 2, y, r.right() - 2, y);
        return;
    }
    if (selected) {
        const QRect s = r.adjusted(2, 1, -2, -1);
        p.fillRect(s, ToQColor(BlendColors(back, selBack, 0.5)));
        p.setPen(ToQColor(BlendColors(back, selRect, 0.5)));
        p.drawRect(s.adjusted(0, 0, -1, -1));
    }
    auto* m = dynamic_cast<TExMenuItem*>(item);
    if (!m)
        return;
    const QColor arrowColor = dark ? QColor(255, 255, 255) : QColor(64, 64, 64);
    if (m->IsFolder())
        drawArrow(p, QRect(r.right() - 8 - 8, r.top(), 12, r.height()), 0, arrowColor);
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
    int x = r.left() + 8;
    const int textTop = r.top() + (r.height() - fMenu->TextHeight()) / 2;
    for (int col = 0; col < popup::kColumns; ++col) {
        const int w = cols[size_t(col)];
        QString text = m->GetCaption(col);
        if (col == 4 && selected && pop && !m->IsFolder() && pop->PopupShowMode() == psmPassive &&
            pop->ExecuteKey != 13 && pop->ExecuteKey != 0 && pop->ShowAddStr && !pop->GetExecuteKeyText().isEmpty())
            text += QStringLiteral(" (") + pop->GetExecuteKeyText() + QLatin1Char(')');
        if (!text.isEmpty() && w > 0) {
            const QRect cell(x, textTop, std::max(0, w - 8 - (col == 4 ? 12 : 0)), fMenu->TextHeight());
            const QString shown = fm.elidedText(text, Qt::ElideRight, cell.width());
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
        x += w;
    }
    p.setFont(font());
}

void TExForm::mouseMoveEvent(QMouseEvent* e)
{
    const QPoint pos = e->position().toPoint();
    TExPopupMenu* pop = fMenu->ParentPopup();
    if (pop && pop->OLEDragStarted) {
        if (e->buttons() & Qt::LeftButton)
            return;
        pop->OLEDragStarted = false;
    }
    if (fDragItem && (e->buttons() & Qt::LeftButton) && popup::DragStarts(pos - fDragStart)) {
        TExCustomMenuItem* item = std::exchange(fDragItem, nullptr);
        TExPopupDragType type = pdtNone;
        if (pop && pop->OnDragStart && item == fMenu->SelectedItem()) {
            pop->OnDragStart(pop, item, pos, type);
            if (type == pdtItem) {
                pop->OLEDragStarted = true;
                return;
            }
        }
    }
    if (fLastMouse == QPoint(-1, -1)) {
        fLastMouse = pos; // the first move after showing only records where the mouse is
        return;
    }
    if (pos == fLastMouse)
        return;
    fLastMouse = pos;
    TExCustomMenuItem* item = fMenu->ItemAt(pos);
    if (item && item->Selectable())
        fMenu->Select(item, false, true);
}

void TExForm::mousePressEvent(QMouseEvent* e)
{
    e->accept();
    fDragItem = nullptr;
    if (e->button() != Qt::LeftButton)
        return;
    TExCustomMenuItem* item = fMenu->ItemAt(e->position().toPoint());
    if (item && item == fMenu->SelectedItem() && !item->IsSeparator()) {
        fDragItem = item;
        fDragStart = e->position().toPoint();
    }
}

void TExForm::mouseReleaseEvent(QMouseEvent* e)
{
    fDragItem = nullptr;
    TExPopupMenu* pop = fMenu->ParentPopup();
    if (!pop)
        return;
    if (pop->OLEDragStarted) {
        pop->OLEDragStarted = false;
        return;
    }
    if (pop->SkipClick) {
        pop->SkipClick = false;
        return;
    }
    const QPoint pos = e->position().toPoint();
    TExCustomMenuItem* item = fMenu->ItemAt(pos);
    if (!item)
        return;
    const int button = e->button() == Qt::RightButton ? 2 : 1;
    if (button == 2)
        fMenu->HideSubItems();
    bool handled = false;
    if (pop->OnMouse)
        pop->OnMouse(item, button, shiftOf(e->modifiers()), e->globalPosition().toPoint(), handled);
    if (handled || button != 1 || !item->Selectable())
        return;
    if (fMenu->OpenChild() && fMenu->OpenChild()->Sticky) {
        fMenu->OpenChild()->Sticky = false;
        fMenu->Select(item, false, true);
        return;
    }
    fMenu->Select(item, false, true);
    auto* folder = dynamic_cast<TExMenuItem*>(item);
    if (folder && folder->IsFolder()) {
        fMenu->openSubmenu(folder, false);
        return;
    }
    // Executed after this event, like a posted message.
    QPointer<TExForm> self = this;
    QTimer::singleShot(0, this, [self] {
        if (self)
            self->fMenu->ExecuteSelected();
    });
}

void TExForm::wheelEvent(QWheelEvent* e)
{
    fMenu->Wheel(e->angleDelta().y(), e->position().toPoint());
}

void TExForm::keyPressEvent(QKeyEvent* e)
{
    TExPopupMenu* pop = fMenu->ParentPopup();
    if (!pop)
        return;
    const quint8 vk = VirtualKeyOf(e->key(), e->modifiers(), e->nativeVirtualKey());
    TExMenuItem* m = pop->CurrentMenu() ? pop->CurrentMenu() : fMenu;
    m->DoKey(vk, shiftOf(e->modifiers()), true);
    const QString text = e->text();
    const bool navigation = vk == 13 || vk == 27 || vk == 37 || vk == 46 || vk == 9;
    // The character of a key the menu used is dropped once.
    if (m->fSkipChar)
        m->fSkipChar = false;
    else if (!text.isEmpty() && !navigation && !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
        for (QChar c : text)
            m->DoChar(c);
}

void TExForm::keyReleaseEvent(QKeyEvent* e)
{
    TExPopupMenu* pop = fMenu->ParentPopup();
    if (!pop || e->isAutoRepeat())
        return;
    const quint8 vk = VirtualKeyOf(e->key(), e->modifiers(), e->nativeVirtualKey());
    TExMenuItem* m = pop->CurrentMenu() ? pop->CurrentMenu() : fMenu;
    m->DoKey(vk, shiftOf(e->modifiers()), false);
}
