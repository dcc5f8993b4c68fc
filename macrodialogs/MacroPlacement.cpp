#include "macrodialogs/MacroPlacement.h"

namespace macrodialogs {

namespace {

QRect desktopOf(const QList<QRect>& areas)
{
    QRect r;
    for (const QRect& a : areas)
        r = r.united(a);
    return r;
}

} // namespace

bool IsCaretRectInWindow(const QRect& c, const QRect& w, const QRect& d)
{
    if (c.isNull() || c.left() == 0 || c.top() == 0 || c.right() == 0 || c.bottom() == 0)
        return false;
    auto inside = [&](const QRect& r) {
        return c.left() >= r.left() && c.right() <= r.right() && c.top() >= r.top() && c.bottom() <= r.bottom();
    };
    return inside(d) && inside(w);
}

QRect TMacroPlacement::PopupPlacementRect(const PlacementScene& s)
{
    const QRect desktop = desktopOf(s.workAreas);
    if (IsCaretRectInWindow(s.caret, s.target, desktop)) {
        m_lastCaret = s.caret;
        return s.caret;
    }
    QRect r = IsCaretRectInWindow(m_lastCaret, s.target, desktop) ? m_lastCaret : QRect(s.cursor, QSize(0, 0));
    m_lastCaret = QRect();
    return r;
}

QPoint TMacroPlacement::PlaceMacroWindow(const QSize& frame, int titleHeight, const std::optional<QPoint>& saved,
                                         const PlacementScene& s, bool* usedSaved)
{
    if (usedSaved)
        *usedSaved = false;
    if (saved) {
        for (const QRect& a : s.workAreas) {
            if (a.contains(*saved)) {
                if (usedSaved)
                    *usedSaved = true;
                return *saved;
            }
        }
    }
    if (s.workAreas.isEmpty())
        return {};
    const QRect anchor = PopupPlacementRect(s);
    QPoint p(anchor.left() + anchor.width(), anchor.top() - titleHeight - 4);
    // The work area of the screen nearest to the anchor.
    QRect area = s.workAreas.front();
    qint64 best = -1;
    for (const QRect& a : s.workAreas) {
        const QPoint c = anchor.topLeft();
        const qint64 dx = c.x() < a.left() ? a.left() - c.x() : c.x() > a.right() ? c.x() - a.right() : 0;
        const qint64 dy = c.y() < a.top() ? a.top() - c.y() : c.y() > a.bottom() ? c.y() - a.bottom() : 0;
        const qint64 d = dx * dx + dy * dy;
        if (best < 0 || d < best) {
            best = d;
            area = a;
        }
    }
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
