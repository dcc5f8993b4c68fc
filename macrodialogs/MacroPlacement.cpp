/*
 * Works out where a macro popup or window goes. PopupPlacementRect takes the scene's caret when it
 * lies inside both the target window and the desktop. Otherwise it takes the last good caret, but
 * only once, and then byMode's rectangle for the current Mode. PlaceMacroWindow returns a saved
 * point when it falls inside a work area. Otherwise it sets the window right of and above that
 * rectangle and clamps it into the nearest work area. m_lastCaret carries the last good caret from
 * one call to the next.
 */
#include "macrodialogs/MacroPlacement.h"
#include "components/ScreenFit.h"

namespace macrodialogs {

namespace {

// Union of all work areas; uniting with a null rectangle yields the other one, so an empty list
// gives a null rectangle.
QRect desktopOf(const QList<QRect>& areas)
{
    QRect r;
    for (const QRect& a : areas)
        r = r.united(a);
    return r;
}

// A zero-size rectangle at the centre, halves truncated.
QRect centreOf(const QRect& r) { return QRect(r.x() + r.width() / 2, r.y() + r.height() / 2, 0, 0); }

} // namespace

QRect NotifyAreaPoint(const QRect& tray, const QList<QRect>& screens, const QRect& primaryWorkArea, bool collapse)
{
    QRect r = tray;
    // A negative index means no screen matched, and the primary work area is used instead.
    const qsizetype m = NearestRect(screens, tray);
    if (m < 0) {
        r = primaryWorkArea;
    } else {
        // Right and bottom edges counted as the first pixel outside.
        const QRect& s = screens[m];
        const int sl = s.x(), st = s.y(), sr = s.x() + s.width(), sb = s.y() + s.height();
        const int rl = r.x(), rt = r.y(), rr = r.x() + r.width(), rb = r.y() + r.height();
        // The first matching edge test wins, so a rectangle touching several screen edges takes
        // the earliest branch. Example: screen 0,0 1920x1080 and tray 0,1040 1920x40 match here,
        // and left becomes 1920-12 = 1908.
        if (sl == rl && sb == rb) { // along the bottom
            r.setLeft(rr - 12);
        } else if (sr == rr && st == rt) { // down the right side
            // Down the right side: the point sits 12 px in from the right edge and at the tray's
            // bottom.
            r.setLeft(rr - 12);
            r.setTop(rb);
        } else if (sl == rl && st == rt) { // the top left corner
            // Top left: the point sits just right of the tray, 12 px below its top.
            r.setLeft(rr);
            r.setTop(rt + 12);
        } else if (sl < rl && st == rt) { // along the top
            r.setTop(rt + 12);
        }
    }
    // Collapsing keeps only the top-left corner as a zero-size rectangle.
    if (collapse)
        r = QRect(r.topLeft(), QSize(0, 0));
    return r;
}

bool IsCaretRectInWindow(const QRect& c, const QRect& w, const QRect& d)
{
    // A null caret or one with any edge at coordinate 0 is unusable. right() and bottom() are
    // inclusive here, unlike in NotifyAreaPoint.
    if (c.isNull() || c.left() == 0 || c.top() == 0 || c.right() == 0 || c.bottom() == 0)
        return false;
    auto inside = [&](const QRect& r) {
        return c.left() >= r.left() && c.right() <= r.right() && c.top() >= r.top() && c.bottom() <= r.bottom();
    };
    return inside(d) && inside(w);
}

QRect MacroPlacement::PopupPlacementRect(const PlacementScene& s)
{
    const QRect desktop = desktopOf(s.workAreas);
    // A usable caret is remembered for the next call.
    if (IsCaretRectInWindow(s.caret, s.target, desktop)) {
        m_lastCaret = s.caret;
        return s.caret;
    }
    // Both fallback paths clear the cache, so a second unusable caret in a row goes to byMode.
    QRect r = IsCaretRectInWindow(m_lastCaret, s.target, desktop) ? m_lastCaret : byMode(s);
    m_lastCaret = QRect();
    return r;
}

QRect MacroPlacement::byMode(const PlacementScene& s) const
{
    // Null when there are no work areas.
    const QRect primary = s.workAreas.isEmpty() ? QRect() : s.workAreas.front();
    switch (Mode) {
    case PlaceOwnerCentre:
        return centreOf(s.rootOwner.isNull() ? primary : s.rootOwner);
    case PlaceWorkAreaCentre:
        return centreOf(primary);
    case PlaceScreenCentre: {
        // The index found among the screens is used in workAreas; an index beyond workAreas falls
        // back to the primary.
        const qsizetype i = NearestRect(s.screens.isEmpty() ? s.workAreas : s.screens, s.target);
        return centreOf(i < 0 || i >= s.workAreas.size() ? primary : s.workAreas[i]);
    }
    case PlaceAtPointer:
        return QRect(s.cursor, QSize(0, 0));
    // Without a stored rectangle this falls through to the tray point.
    case PlaceStoredPopup:
        if (m_storedPopup)
            return *m_storedPopup;
        break;
    default:
        break;
    }
    return NotifyAreaPoint(s.trayArea, s.screens.isEmpty() ? s.workAreas : s.screens, primary, true);
}

QPoint MacroPlacement::PlaceMacroWindow(const QSize& frame, int titleHeight, const std::optional<QPoint>& saved,
                                         const PlacementScene& s, bool* usedSaved)
{
    // Cleared first so every return path leaves a defined value.
    if (usedSaved)
        *usedSaved = false;
    // The saved point is kept only while some work area contains it.
    if (saved) {
        for (const QRect& a : s.workAreas) {
            if (a.contains(*saved)) {
                if (usedSaved)
                    *usedSaved = true;
                return *saved;
            }
        }
    }
    // No work areas: the origin.
    if (s.workAreas.isEmpty())
        return {};
    const QRect anchor = PopupPlacementRect(s);
    // Right of the anchor and above it by the title plus 4 px. Example: anchor 500,300 2x16 with
    // titleHeight 24 gives 502,272.
    QPoint p(anchor.left() + anchor.width(), anchor.top() - titleHeight - 4);
    // The work area of the screen nearest to the anchor.
    const QRect area = s.workAreas[qMax<qsizetype>(0, NearestRect(s.workAreas, QRect(anchor.topLeft(), QSize(1, 1))))];
    // Example: area 0,0 1920x1040 with frame width 400 and x 1700 overflows, so x becomes 1520. A
    // frame wider than the area takes this branch and ends left of the area.
    if (p.x() + frame.width() > area.left() + area.width())
        p.setX(area.left() + area.width() - frame.width());
    else if (p.x() < area.left())
        p.setX(area.left());
    if (p.y() + frame.height() > area.top() + area.height())
        p.setY(area.top() + area.height() - frame.height());
    else if (p.y() < area.top())
        p.setY(area.top());
    return p;
}

} // namespace macrodialogs
