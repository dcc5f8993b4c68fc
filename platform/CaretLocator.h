#pragma once
// Where the text caret of the program the user types in is, so that menus
// open beside it: the caret itself where the focused application exposes it
// on the accessibility bus, else the mouse pointer, else the centre of the
// focused window.
#include "platform/WindowSystem.h"

#include <QPoint>
#include <QRect>
#include <optional>

namespace platform {

class CaretLocator {
public:
    virtual ~CaretLocator() = default;
    // The caret rectangle (screen pixels) of the focused text in window w's
    // program; none when the program exposes no caret.
    virtual std::optional<QRect> accessibleCaret(WindowId w) = 0;
    // The mouse pointer; none when it cannot be read.
    virtual std::optional<QPoint> pointer() = 0;
    // The window's frame on the screen; none when unknown.
    virtual std::optional<QRect> windowRect(WindowId w) = 0;
};

struct CaretPlace {
    enum Source { None, Caret, Pointer, WindowCentre };
    Source source = None;
    // The area a menu must not cover: the caret, or one pixel at the
    // pointer or the window's centre.
    QRect rect;
};

// The rules: the caret, else the pointer, else the window's centre. A mouse
// hotkey (atMouse) asks for the pointer first.
CaretPlace LocateCaret(CaretLocator& locator, WindowId focused, bool atMouse);

// The desktop counts device pixels, Qt's windows scaled ones: each screen
// keeps its origin and scales from there. Points on no screen stay as they are.
QRect ToLogicalPixels(const QRect& devicePixels);

CaretLocator* caretLocator();
void setCaretLocator(CaretLocator* l);

} // namespace platform
