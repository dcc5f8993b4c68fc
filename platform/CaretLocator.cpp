/*
 * Picks where a popup should appear from the answers of a caret locator, and converts device-pixel
 * rectangles into Qt's logical pixels screen by screen; the active locator is a process-wide
 * atomic pointer.
 */
#include "platform/CaretLocator.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <atomic>

namespace platform {

namespace {
std::atomic<CaretLocator*> gLocator{nullptr};

CaretPlace at(CaretPlace::Source source, QPoint p)
{
    return {source, QRect(p, QSize(1, 1))};
}
} // namespace

QRect ToLogicalPixels(const QRect& r)
{
    for (QScreen* s : QGuiApplication::screens()) {
        const QRect g = s->geometry();
        const qreal dpr = s->devicePixelRatio();
        // The first screen whose device-pixel area (its origin, with the size times the ratio)
        // holds the top-left converts the rectangle. For example, with origin (1920,0) and ratio
        // 1.5, the point (2220,300) becomes (2120,200). Using the exclusive bottom-right keeps the
        // size a difference, with a minimum of 1.
        if (dpr <= 0 || !QRect(g.topLeft(), g.size() * dpr).contains(r.topLeft()))
            continue;
        auto logical = [&](QPoint p) { return g.topLeft() + (p - g.topLeft()) / dpr; };
        const QPoint tl = logical(r.topLeft());
        const QPoint br = logical(r.bottomRight() + QPoint(1, 1));
        return QRect(tl, QSize(std::max(1, br.x() - tl.x()), std::max(1, br.y() - tl.y())));
    }
    return r;
}

CaretLocator* caretLocator() { return gLocator.load(); }
void setCaretLocator(CaretLocator* l) { gLocator = l; }

CaretPlace LocateCaret(CaretLocator& locator, WindowId focused, bool atMouse)
{
    // With atMouse set but no pointer readable, the usual caret-first order follows.
    if (atMouse)
        if (const auto p = locator.pointer())
            return at(CaretPlace::Pointer, *p);
    if (focused != 0)
        if (const auto r = locator.accessibleCaret(focused); r && r->isValid())
            return {CaretPlace::Caret, *r};
    if (const auto p = locator.pointer())
        return at(CaretPlace::Pointer, *p);
    if (focused != 0)
        if (const auto r = locator.windowRect(focused); r && r->isValid())
            return at(CaretPlace::WindowCentre, r->center());
    return {};
}

} // namespace platform
