// Where a menu for the target opens: the caret, else the pointer, else the
// window's centre; a mouse hotkey asks for the pointer first.
#include "platform/CaretLocator.h"
#include "platform/sim/SimCaretLocator.h"

#include <gtest/gtest.h>

using platform::CaretPlace;

TEST(CaretLocator, FallsBackFromCaretToPointerToWindowCentre)
{
    const platform::WindowId w = 0x42;
    const QRect caret(300, 200, 1, 16), frame(100, 100, 400, 300);
    const QPoint mouse(50, 60);
    struct Case {
        const char* name;
        bool hasCaret, hasPointer, hasFrame, atMouse;
        platform::WindowId focused;
        CaretPlace::Source source;
        QRect rect;
    } cases[] = {
        {"caret first", true, true, true, false, w, CaretPlace::Caret, caret},
        {"no caret: pointer", false, true, true, false, w, CaretPlace::Pointer, QRect(mouse, QSize(1, 1))},
        {"no pointer: centre", false, false, true, false, w, CaretPlace::WindowCentre, QRect(frame.center(), QSize(1, 1))},
        {"mouse hotkey: pointer before caret", true, true, true, true, w, CaretPlace::Pointer, QRect(mouse, QSize(1, 1))},
        {"mouse hotkey without pointer: caret", true, false, true, true, w, CaretPlace::Caret, caret},
        {"no target window: pointer", true, true, true, false, 0, CaretPlace::Pointer, QRect(mouse, QSize(1, 1))},
        {"nothing known", false, false, false, false, w, CaretPlace::None, QRect()},
    };
    for (const Case& c : cases) {
        platform::SimCaretLocator sim;
        if (c.hasCaret)
            sim.carets[w] = caret;
        if (c.hasPointer)
            sim.pointerAt = mouse;
        if (c.hasFrame)
            sim.frames[w] = frame;
        const CaretPlace place = platform::LocateCaret(sim, c.focused, c.atMouse);
        EXPECT_EQ(place.source, c.source) << c.name;
        EXPECT_EQ(place.rect, c.rect) << c.name;
    }
}
