#pragma once
// ItemHandle: an item of the phrase tree (phrase, variable, snippet, folder)
// as it crosses the engine's interfaces. The engine never looks inside: it
// hands the handle back to whoever made it (the store's adapters in app/, the
// fakes of the tests), and only they turn it into their own object again.
// Unlike a bare pointer it converts to and from nothing implicitly, so the
// compiler catches an item passed where something else belongs.
#include <QtGlobal>
#include <cstddef>
#include <type_traits>

class ItemHandle {
public:
    constexpr ItemHandle() = default;
    constexpr ItemHandle(std::nullptr_t) {}

    // The handle of the maker's own object.
    template <typename T>
    static ItemHandle of(T* object)
    {
        ItemHandle h;
        h.m_ptr = const_cast<std::remove_const_t<T>*>(object);
        return h;
    }
    // The maker's object again (only the maker knows T).
    template <typename T>
    T* as() const
    {
        return static_cast<T*>(m_ptr);
    }

    // Posted messages carry the handle in their lParam.
    qintptr toMessageParam() const { return reinterpret_cast<qintptr>(m_ptr); }
    static ItemHandle fromMessageParam(qintptr param)
    {
        ItemHandle h;
        h.m_ptr = reinterpret_cast<void*>(param);
        return h;
    }

    constexpr bool isNull() const { return m_ptr == nullptr; }
    constexpr explicit operator bool() const { return m_ptr != nullptr; }
    friend constexpr bool operator==(ItemHandle a, ItemHandle b) = default;

private:
    void* m_ptr = nullptr;
};
