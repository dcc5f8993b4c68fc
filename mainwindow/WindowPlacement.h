#pragma once
// Where the main window stands on the screen: its size limits, the place,
// size and splitter it was left with (kept in config.xml by the program),
// and the rules that keep it on the screen.
#include <QRect>

// Size limits of the main window in design pixels (96 dots per inch).
struct WindowLimits {
    int MinWidth = 760;
    int MinHeight = 550;
    int MinRightWidth = 400;
    int DefaultWidth = 750;
    int DefaultHeight = 570;

    WindowLimits Scaled(double dpiScale) const;
};

// The window's place as it was left: position applied only when the saved
// one lies on the desktop (HasLeft, HasTop).
struct WindowPlacement {
    double MainSplitter = 30.0;
    bool Maximized = false;
    bool HasLeft = false;
    bool HasTop = false;
    QRect Geometry;
};

// A window rectangle made to fit the screen's available area: no larger
// than it, and moved inside it.
QRect FitToScreen(const QRect& geometry, const QRect& available);

// Where a shown window's client area goes so that its whole frame (title
// bar and borders) lies in the screen's available area. FrameKnown is false
// while the window manager has not framed the window yet (the frame is the
// client area): nothing can be fitted then, and the client stays as it is.
struct FrameFit {
    bool FrameKnown = false;
    QRect Client;
};
FrameFit FitFrameToScreen(const QRect& client, const QRect& frame, const QRect& available);

// The window's size when nothing was kept: the design default (never below
// the minimum), widened to show content of contentWidth (the ribbon with
// every group open), and no larger than the screen's available area.
QSize DefaultWindowSize(const WindowLimits& scaled, int contentWidth, const QSize& available);

// Width of the left pane for a window width and splitter percentage.
int SplitterPaneWidth(int windowWidth, double mainSplitter);
