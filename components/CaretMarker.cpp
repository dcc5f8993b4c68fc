/*
 * The caret marker is a frameless, always-on-top tool window that never takes focus and lets input
 * pass through. MarkCaret grows the caret rectangle by the frame thickness on every side, and
 * paintEvent fills only the ring between that outer rectangle and the caret.
 */
#include "components/CaretMarker.h"

#include <QPainter>

// The thickness is clamped to at least 1, so a size of 0 or less still draws a one-pixel frame.
CaretMarker::CaretMarker(int size)
    : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus
                           | Qt::WindowTransparentForInput | Qt::X11BypassWindowManagerHint),
      size_(std::max(1, size))
{
    setObjectName(QStringLiteral("CaretMarker"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
}

void CaretMarker::MarkCaret(const QRect& caret)
{
    // A null rectangle hides the marker and keeps its last geometry.
    if (caret.isNull()) {
        hide();
        return;
    }
    // The frame lies around the caret, which stays visible inside it.
    const QRect r = caret.adjusted(-size_, -size_, size_, size_);
    // For example, caret (100,200, 2×18) with size 3 gives (97,197, 8×24). Geometry is set and
    // show is called only when needed, so repeated calls for an unmoved caret do nothing.
    if (geometry() != r)
        setGeometry(r);
    if (!isVisible())
        show();
}

void CaretMarker::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setPen(Qt::NoPen);
    p.setBrush(Colour());
    const QRect all = rect();
    QRegion frame(all);
    // Removing the inner rectangle from the clip region leaves the caret area unpainted and
    // see-through because of the translucent background.
    frame -= QRegion(all.adjusted(size_, size_, -size_, -size_));
    p.setClipRegion(frame);
    p.drawRect(all);
}
