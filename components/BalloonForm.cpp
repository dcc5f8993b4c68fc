/*
 * Works out where a speech-balloon window goes relative to an anchor rectangle, then cuts and
 * paints the window in that shape. ChooseBalloonPosition picks the tail's side and end from the
 * work area, and BalloonOrigin turns that choice into the window's top-left corner. The form keeps
 * the chosen placement in fPosition, and Outline builds its rounded body and triangular tail from
 * it. The same path is used twice: as the window mask after each resize, and as the outline drawn
 * in paintEvent.
 */
#include "components/BalloonForm.h"

#include <QPainter>
#include <QPainterPath>
#include <QRegion>

BalloonPlacement ChooseBalloonPosition(QPoint p, int anchorWidth, QSize balloon, const QRect& workArea,
                                       BalloonAnchorKind kind)
{
    BalloonPlacement pos = bpBottomLeft;
    // A help balloon is measured from the anchor's left edge; the others also add the anchor's
    // width.
    const int reach = kind == BalloonAnchorKind::Help ? p.x() + balloon.width()
                                                       : p.x() + anchorWidth + balloon.width();
    // QRect::right() is one pixel short of the edge, so the +1 compares against the true edge. For
    // example, x 900 + width 100 + balloon 300 = 1300 exceeds a right edge of 1024, which gives
    // bpBottomRight.
    if (reach > workArea.right() + 1)
        pos = bpBottomRight;
    // Bottom placements put the balloon above the anchor; if it would rise past the work area's
    // top, it moves to the top side while keeping its end. For example, y 100 − height 150 < 0
    // turns bpBottomRight into bpTopRight.
    if (p.y() - balloon.height() < workArea.top())
        pos = pos == bpBottomRight ? bpTopRight : bpTopLeft;
    return pos;
}

QPoint BalloonOrigin(BalloonPlacement pos, const QRect& anchor, QSize balloon, int indent, BalloonAnchorKind kind)
{
    const QPoint p = anchor.topLeft();
    const int right = anchor.x() + anchor.width();
    int x = p.x();
    if (pos == bpTopRight || pos == bpBottomRight) {
        // At the right end, the balloon extends left of the anchor; for example, x 500, width 300
        // and indent 15 give 500 − 300 + 15 − 2 = 213.
        x = p.x() - balloon.width() + indent - 2;
    } else {
        switch (kind) {
        case BalloonAnchorKind::WizardCheckBox: x = p.x() - indent + 7; break;
        case BalloonAnchorKind::WizardControl:
        case BalloonAnchorKind::WizardRect: x = right - indent - 3; break;
        case BalloonAnchorKind::Help: x = right - indent + 2; break;
        }
    }
    const bool bottom = pos == bpBottomLeft || pos == bpBottomRight;
    // Bottom placements sit 2 pixels above the anchor, and top placements sit 2 pixels below its
    // bottom.
    const int y = bottom ? p.y() - balloon.height() - 2 : anchor.y() + anchor.height() + 2;
    return {x, y};
}

BalloonForm::BalloonForm(QWidget* parent)
    : ScaledForm(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setAttribute(Qt::WA_TranslucentBackground, false);
    // Background fill is off because paintEvent fills the balloon's outline itself.
    setAutoFillBackground(false);
    setPalette([this] {
        QPalette p = palette();
        p.setColor(QPalette::Window, p.color(QPalette::ToolTipBase));
        p.setColor(QPalette::WindowText, p.color(QPalette::ToolTipText));
        return p;
    }());
}

void BalloonForm::SetBalloonPosition(BalloonPlacement p)
{
    fPosition = p;
}

QPainterPath BalloonForm::Outline() const
{
    const int ind = BalloonIndent(), r = S(5);
    const bool bottom = TailAtBottom();
    const bool rightEnd = fPosition == bpTopRight || fPosition == bpBottomRight;
    // Half-pixel offsets keep the 1-pixel pen sharp. The body is shorter by the indent to leave
    // room for the tail, and it is shifted down by the indent when the tail is on top; with bpNone
    // it stays shortened.
    QRectF body(0.5, bottom ? 0.5 : ind + 0.5, width() - 1.0, height() - ind - 1.0);
    QPainterPath path;
    path.addRoundedRect(body, r, r);
    if (fPosition != bpNone) {
        const double tipX = rightEnd ? width() - ind : ind;
        // The tail's base is one indent wide and its tip lines up with one end of it; for example,
        // with width 200 and indent 15, a right-end tail has its base from 170 to 185 and its tip
        // at 185.
        const double baseA = rightEnd ? width() - 2.0 * ind : ind, baseB = rightEnd ? width() - ind : 2.0 * ind;
        const double edge = bottom ? body.bottom() : body.top();
        const double tipY = bottom ? height() - 0.5 : 0.5;
        QPainterPath tail;
        tail.moveTo(baseA, edge);
        tail.lineTo(tipX, tipY);
        tail.lineTo(baseB, edge);
        tail.closeSubpath();
        path = path.united(tail);
    }
    return path.simplified();
}

void BalloonForm::ApplyShape()
{
    // A mask is only set when the window has a non-zero size, because Outline depends on width and
    // height.
    if (width() > 0 && height() > 0)
        setMask(QRegion(Outline().toFillPolygon().toPolygon(), Qt::WindingFill).united(QRegion()));
    update();
}

void BalloonForm::resizeEvent(QResizeEvent* e)
{
    ScaledForm::resizeEvent(e);
    // Every resize re-cuts the mask, since the outline scales with the window's size.
    ApplyShape();
}

void BalloonForm::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The black pen draws the same path that forms the mask, so the border follows the window's
    // shaped edge.
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(palette().color(QPalette::Window));
    p.drawPath(Outline());
}
