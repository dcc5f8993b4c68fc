/*
 * Keeps top-level windows inside a screen's work area. NearestRect matches a window's client
 * rectangle, widened by its frame margins, to one of the work areas from ScreenWorkAreas.
 * FitInWorkArea then shrinks and moves that rectangle inside the area, and FitOnScreen applies the
 * result. KeepOnScreen does this once and leaves a ScreenKeeper event filter that fits the window
 * again after each showing, each resize and moves made early on.
 */
#include "components/ScreenFit.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QVariant>
#include <QWidget>

// Overlap area decides first, and only a strictly larger overlap replaces the best, so on a tie
// the earlier rectangle wins; distance counts only while nothing overlapping has been found.
// Example: a 100x100 rectangle at (2000,100) against (0,0,1920x1080) and (1920,0,1920x1080)
// overlaps only the second, by 10000, so 1 is returned.
qsizetype NearestRect(const QList<QRect>& rects, const QRect& r)
{
    qsizetype best = -1;
    qint64 bestOverlap = 0, bestDistance = -1;
    const QPoint c = r.topLeft();
    for (qsizetype i = 0; i < rects.size(); ++i) {
        const QRect& a = rects[i];
        const QRect o = a.intersected(r);
        const qint64 overlap = o.isEmpty() ? 0 : qint64(o.width()) * o.height();
        // Distance along each axis from the top-left corner to rectangle a, zero when the corner
        // lies within that axis's span.
        const qint64 dx = c.x() < a.left() ? a.left() - c.x() : c.x() > a.right() ? c.x() - a.right() : 0;
        const qint64 dy = c.y() < a.top() ? a.top() - c.y() : c.y() > a.bottom() ? c.y() - a.bottom() : 0;
        const qint64 distance = dx * dx + dy * dy;
        if (overlap > bestOverlap || (bestOverlap == 0 && overlap == 0 && (bestDistance < 0 || distance < bestDistance))) {
            best = i;
            bestOverlap = overlap;
            bestDistance = distance;
        }
    }
    return best;
}

QRect WorkAreaFor(const QRect& r, const QList<QRect>& areas)
{
    const qsizetype best = NearestRect(areas, r);
    return best < 0 ? QRect() : areas[best];
}

QRect FitInWorkArea(const QRect& frame, const QList<QRect>& areas)
{
    const QRect area = WorkAreaFor(frame, areas);
    // An empty list of work areas leaves the frame as it is.
    if (area.isEmpty())
        return frame;
    // Size is bounded first, so the moves below always end inside the area. Example: area
    // (0,0,1920x1040) and a 400x300 frame at (1800,1000): the right edge 2199 moves to 1919 and
    // the bottom 1299 to 1039, giving the corner (1520,740).
    QRect g(frame.topLeft(), frame.size().boundedTo(area.size()));
    if (g.right() > area.right())
        g.moveRight(area.right());
    if (g.bottom() > area.bottom())
        g.moveBottom(area.bottom());
    if (g.left() < area.left())
        g.moveLeft(area.left());
    if (g.top() < area.top())
        g.moveTop(area.top());
    return g;
}

QRect FitClientInWorkArea(const QRect& client, const QMargins& m, const QList<QRect>& areas)
{
    return FitInWorkArea(client.marginsAdded(m), areas).marginsRemoved(m);
}

// The primary area goes first, so NearestRect ties favour it; the loop skips the primary so it is
// not listed twice.
QList<QRect> ScreenWorkAreas()
{
    QList<QRect> areas;
    if (QScreen* primary = QGuiApplication::primaryScreen())
        areas << primary->availableGeometry();
    for (QScreen* s : QGuiApplication::screens())
        if (s != QGuiApplication::primaryScreen())
            areas << s->availableGeometry();
    return areas;
}

void FitOnScreen(QWidget* w)
{
    if (!w || !w->isWindow())
        return;
    const QRect client = w->geometry();
    // Before the window manager has framed it, the frame is not known yet.
    const QRect frame = w->frameGeometry();
    const QMargins m(client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
                     frame.bottom() - client.bottom());
    const QRect fitted = FitClientInWorkArea(client, m, ScreenWorkAreas());
    if (fitted == client)
        return;
    if (fitted.size() != client.size())
        w->resize(fitted.size().expandedTo(w->minimumSize().boundedTo(fitted.size())));
    // The frame's corner is the fitted client corner less the left and top margins, and move
    // positions a top-level window by its frame.
    w->move(fitted.topLeft() - QPoint(m.left(), m.top()));
}

namespace {

// Fits its window at every showing, when it grows while shown, and while
// the window manager frames it (the first second after a showing).
class ScreenKeeper : public QObject {
public:
    explicit ScreenKeeper(QWidget* w) : QObject(w), w_(w) { w->installEventFilter(this); }

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (o != w_)
            return false;
        switch (e->type()) {
        case QEvent::Show:
            // Before the window is mapped, so it never shows off the screen.
            shown_.start();
            FitOnScreen(w_);
            fitSoon();
            break;
        case QEvent::Resize:
            if (w_->isVisible())
                fitSoon();
            break;
        case QEvent::Move:
            if (w_->isVisible() && shown_.isValid() && shown_.elapsed() < 1000)
                fitSoon();
            break;
        default:
            break;
        }
        return false;
    }

private:
    // Several events in one pass of the event loop queue a single fit, run after they are handled;
    // the QPointer check skips it if the widget is gone or hidden by then.
    void fitSoon()
    {
        if (pending_)
            return;
        pending_ = true;
        QPointer<QWidget> w = w_;
        QTimer::singleShot(0, this, [this, w] {
            pending_ = false;
            if (w && w->isVisible())
                FitOnScreen(w);
        });
    }
    QWidget* w_;
    QElapsedTimer shown_;
    bool pending_ = false;
};

} // namespace

void KeepOnScreen(QWidget* w)
{
    if (!w || w->property("kestrovaKeptOnScreen").toBool())
        return;
    w->setProperty("kestrovaKeptOnScreen", true);
    if (w->isVisible())
        FitOnScreen(w);
    new ScreenKeeper(w);
}
