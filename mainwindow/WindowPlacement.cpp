/*
 * Geometry helpers for the main window that keep no state: they scale design-pixel limits, move a
 * rectangle or a framed window into the screen's available area, size a window that has no kept
 * place, and turn the splitter percentage into a pane width. The caller passes the available
 * rectangle and the current geometry on each call.
 */
#include "mainwindow/WindowPlacement.h"

#include <QMargins>
#include <QSize>

#include <algorithm>
#include "components/ScreenFit.h"

#include <cmath>

WindowLimits WindowLimits::Scaled(double s) const
{
    WindowLimits r;
    // Each limit is truncated toward zero, so at a scale of 1.75 a DefaultHeight of 570 (997.5)
    // becomes 997.
    r.MinWidth = int(MinWidth * s);
    r.MinHeight = int(MinHeight * s);
    r.MinRightWidth = int(MinRightWidth * s);
    r.DefaultWidth = int(DefaultWidth * s);
    r.DefaultHeight = int(DefaultHeight * s);
    return r;
}

QRect FitToScreen(const QRect& geometry, const QRect& available)
{
    return FitInWorkArea(geometry, {available});
}

FrameFit FitFrameToScreen(const QRect& client, const QRect& frame, const QRect& available)
{
    // A frame equal to the client, or one that does not enclose it, is treated as not yet known.
    if (frame == client || !frame.contains(client))
        return {false, client};
    const QRect fitted = FitToScreen(frame, available);
    // Already inside the available area: the client comes back as it was, with no margin
    // arithmetic applied.
    if (fitted == frame)
        return {true, client};
    // Placed by its client area: moving a framed window by its frame's
    // corner lands it a title bar's height too low on a scaled screen.
    const QMargins margins(client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
                           frame.bottom() - client.bottom());
    // The margins are the frame's thickness on each side. Removing them from the fitted frame
    // keeps the client at the same offset inside it, for example 8 px in from the left and 31 px
    // down from the top.
    return {true, fitted.marginsRemoved(margins)};
}

int SplitterPaneWidth(int windowWidth, double mainSplitter)
{
    // Rounded up: a 1001 px window at 30 % gives 300.3, so the pane is 301 px wide.
    return int(std::ceil(windowWidth * mainSplitter / 100.0));
}

QSize DefaultWindowSize(const WindowLimits& scaled, int contentWidth, const QSize& available)
{
    QSize size(std::max({scaled.DefaultWidth, scaled.MinWidth, contentWidth}),
               std::max(scaled.DefaultHeight, scaled.MinHeight));
    if (!available.isEmpty())
        size = size.boundedTo(available);
    return size;
}
