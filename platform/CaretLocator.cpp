#include "platform/CaretLocator.h"

#include <atomic>

namespace platform {

namespace {
std::atomic<CaretLocator*> gLocator{nullptr};

CaretPlace at(CaretPlace::Source source, QPoint p)
{
    return {source, QRect(p, QSize(1, 1))};
}
} // namespace

CaretLocator* caretLocator() { return gLocator.load(); }
void setCaretLocator(CaretLocator* l) { gLocator = l; }

CaretPlace LocateCaret(CaretLocator& locator, WindowId focused, bool atMouse)
{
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
