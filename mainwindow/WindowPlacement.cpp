#include "mainwindow/WindowPlacement.h"

#include <QSize>

#include <algorithm>
#include <cmath>

TWindowLimits TWindowLimits::Scaled(double s) const
{
    TWindowLimits r;
    r.MinWidth = int(MinWidth * s);
    r.MinHeight = int(MinHeight * s);
    r.MinRightWidth = int(MinRightWidth * s);
    r.DefaultWidth = int(DefaultWidth * s);
    r.DefaultHeight = int(DefaultHeight * s);
    return r;
}

QRect FitToScreen(const QRect& geometry, const QRect& available)
{
    if (available.isEmpty())
        return geometry;
    QRect g(geometry.topLeft(), geometry.size().boundedTo(available.size()));
    if (g.right() > available.right())
        g.moveRight(available.right());
    if (g.bottom() > available.bottom())
        g.moveBottom(available.bottom());
    if (g.left() < available.left())
        g.moveLeft(available.left());
    if (g.top() < available.top())
        g.moveTop(available.top());
    return g;
}

int SplitterPaneWidth(int windowWidth, double mainSplitter)
{
    return int(std::ceil(windowWidth * mainSplitter / 100.0));
}

QSize DefaultWindowSize(const TWindowLimits& scaled, int contentWidth, const QSize& available)
{
    QSize size(std::max({scaled.DefaultWidth, scaled.MinWidth, contentWidth}),
               std::max(scaled.DefaultHeight, scaled.MinHeight));
    if (!available.isEmpty())
        size = size.boundedTo(available);
    return size;
}
