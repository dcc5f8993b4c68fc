#pragma once
// HotkeyEngine: the registry of every key combination the program intercepts.
// One slot per 16-bit hotkey word; a slot lists the phrase-tree items whose
// hotkey the word is, or null entries for keys the cursor popup borrows.
// Lookups index the slot's state directly and hash to its list: constant
// time, no allocation.
#include <QtGlobal>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "engine/ItemHandle.h"
#include "store/StoreInterfaces.h"


using HotkeyWordValue = std::uint16_t;

enum class HotkeyDataState { hdsAny, hdsSet, hdsNil };

class HotkeyEngine : public store::IHotkeyRegistry {
public:
    static constexpr int SlotCount = 65536;
    // Posts a thread message to the hook (message, wParam, lParam).
    using ThreadPoster = std::function<void(quint32, quintptr, qintptr)>;

    HotkeyEngine();
    ~HotkeyEngine() override;
    HotkeyEngine(const HotkeyEngine&) = delete;
    HotkeyEngine& operator=(const HotkeyEngine&) = delete;

    // The phrase files' loader registers hotkeys on its own thread while the
    // main thread wires the hook in: the poster is set and called under a lock.
    void SetThreadPoster(ThreadPoster poster);
    bool HasThreadPoster() const;

    void hke_RegisterHotkey(HotkeyWordValue AKey, ItemHandle KeyData);
    void hke_UnregisterHotkey(HotkeyWordValue AKey, ItemHandle KeyData);
    void hke_UnregisterHotkeys(ItemHandle KeyData);
    bool IsActiveHotkey(HotkeyWordValue AKey, HotkeyDataState DataState) const;
    // Appends the non-null entries of the slot, in slot order.
    void FindActiveHotkeys(HotkeyWordValue AKey, std::vector<ItemHandle>& AList) const;

    bool Enabled() const { return fEnabled; }
    void SetEnabled(bool Value);

    // The phrase store registers its items' hotkeys through this interface.
    void registerHotkey(quint16 key, DataNode* data) override { hke_RegisterHotkey(key, ItemHandle::of(data)); }
    void unregisterHotkey(quint16 key, DataNode* data) override { hke_UnregisterHotkey(key, ItemHandle::of(data)); }

    // Slot inspection (for tests and diagnostics).
    bool SlotInUse(HotkeyWordValue AKey) const { return curKeyBlockMode[AKey] != 0; }
    int SlotCount_(HotkeyWordValue AKey) const { return curKeyBlockCount[AKey]; }
    const std::vector<ItemHandle>& SlotData(HotkeyWordValue AKey) const;

    // The program-wide registry, created on first use.
    static HotkeyEngine& Global();

private:
    void post(quint32 msg, quintptr w, qintptr l) const;

    struct FreeDeleter {
        void operator()(void* p) const { std::free(p); }
    };
    // The per-key tables come zeroed from calloc, so a start touches none of
    // their pages; the item lists exist only for words in use.
    std::unique_ptr<std::uint8_t[], FreeDeleter> curKeyBlockMode;
    std::unique_ptr<std::int32_t[], FreeDeleter> curKeyBlockCount;
    std::unordered_map<HotkeyWordValue, std::vector<ItemHandle>> curKeyBlockData;
    bool fEnabled = false;
    mutable std::mutex fPosterLock;
    ThreadPoster fPoster;
};

