#pragma once
// The caret through the accessibility bus (AT-SPI), the pointer and window
// frames through Xlib.
#include "platform/CaretLocator.h"

#include <QByteArray>

typedef struct _XDisplay Display;

namespace platform {

class X11CaretLocator : public CaretLocator {
public:
    explicit X11CaretLocator(const char* display = nullptr);
    ~X11CaretLocator() override;
    // The X connection is opened at the first question, not at start.
    bool ok() { return display() != nullptr; }

    std::optional<QRect> accessibleCaret(WindowId w) override;
    std::optional<QPoint> pointer() override;
    std::optional<QRect> windowRect(WindowId w) override;

    // How many accessible objects one caret search visits at most, so that
    // a program with a huge tree cannot hold up the menu.
    int MaxVisited = 400;

private:
    bool busReachable();
    void remember(void* accessible, qint64 pid);
    Display* display();
    QByteArray displayName_;
    bool opened_ = false;
    Display* dpy_ = nullptr;
    // The focused object found last and its program: asked first next time,
    // since the user mostly goes on typing in the same field.
    void* lastFocused_ = nullptr;
    qint64 lastPid_ = 0;
    int busState_ = -1; // -1 not tried, 0 no bus, 1 connected
};

} // namespace platform
