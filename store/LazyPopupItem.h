#pragma once
// A popup entry whose own entries may wait until the popup first needs them
// (the submenu opened, searched, counted or walked by the keys), so a popup
// costs what it shows rather than the whole tree.
#include "store/StoreInterfaces.h"

#include <functional>

namespace store {

class ILazyPopupItem {
public:
    virtual ~ILazyPopupItem() = default;
    // fill makes the entries, once, when they are first needed.
    virtual void setFiller(std::function<void(IPopupItem*)> fill) = 0;
};

} // namespace store
