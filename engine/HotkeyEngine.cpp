/*
 * Keeps, for each 16-bit hotkey word, the item handles registered to it, and tells the hook
 * through the poster when a word starts or stops being blocked or the registry is switched on or
 * off. Two calloc'd tables indexed by the word hold each slot's in-use flag and list length, and
 * the lists live in a map only for words in use; register and unregister keep all three in step.
 * Queries answer only while enabled. Posts made with no poster set are dropped, and enabling
 * replays the block message for every word in use.
 */
#include "engine/HotkeyEngine.h"

#include <algorithm>
#include <new>

namespace {
constexpr quint32 kMsgBlock = 1030;    // registry enabled / disabled
constexpr quint32 kMsgBlockKey = 1034; // block / stop blocking one word
}

// Because the word is 16 bits and each table has SlotCount (65536) entries, any word indexes them
// without a range check.
HotkeyEngine::HotkeyEngine()
    : curKeyBlockMode(static_cast<std::uint8_t*>(std::calloc(SlotCount, sizeof(std::uint8_t)))),
      curKeyBlockCount(static_cast<std::int32_t*>(std::calloc(SlotCount, sizeof(std::int32_t))))
{
    // Throwing here stops a null table from being indexed by every later call.
    if (!curKeyBlockMode || !curKeyBlockCount)
        throw std::bad_alloc();
}

const std::vector<ItemHandle>& HotkeyEngine::SlotData(HotkeyWordValue AKey) const
{
    // A static empty list gives unused words a reference that outlives the call.
    static const std::vector<ItemHandle> none;
    const auto it = curKeyBlockData.find(AKey);
    return it == curKeyBlockData.end() ? none : it->second;
}

HotkeyEngine::~HotkeyEngine()
{
    // SetEnabled(false) tells the hook the registry is off if it was on; anything the poster
    // throws is swallowed, because a destructor must not throw.
    try {
        SetEnabled(false);
    } catch (...) {
    }
}

HotkeyEngine& HotkeyEngine::Global()
{
    static HotkeyEngine instance;
    return instance;
}

void HotkeyEngine::SetThreadPoster(ThreadPoster poster)
{
    const std::lock_guard<std::mutex> lock(fPosterLock);
    fPoster = std::move(poster);
}

bool HotkeyEngine::HasThreadPoster() const
{
    const std::lock_guard<std::mutex> lock(fPosterLock);
    return bool(fPoster);
}

void HotkeyEngine::post(quint32 msg, quintptr w, qintptr l) const
{
    // Called under the lock: once the poster is replaced, the old one (and
    // the hook link it posts to) is not used any more.
    const std::lock_guard<std::mutex> lock(fPosterLock);
    if (fPoster)
        fPoster(msg, w, l);
}

void HotkeyEngine::hke_RegisterHotkey(HotkeyWordValue AKey, ItemHandle KeyData)
{
    auto& entries = curKeyBlockData[AKey];
    entries.push_back(KeyData);
    // Registering the same handle twice adds a second entry and raises the count, so it takes one
    // unregister per registration.
    curKeyBlockCount[AKey] = static_cast<std::int32_t>(entries.size());
    curKeyBlockMode[AKey] = 1;
    // Posted on every registration, even while disabled and even when the word was already
    // blocked.
    post(kMsgBlockKey, AKey, 1);
}

void HotkeyEngine::hke_UnregisterHotkey(HotkeyWordValue AKey, ItemHandle KeyData)
{
    if (curKeyBlockMode[AKey] == 0)
        return;
    const auto slot = curKeyBlockData.find(AKey);
    if (slot == curKeyBlockData.end())
        return;
    auto& entries = slot->second;
    // Only the first matching entry goes: a list {A, A} becomes {A} with count 1, and the word
    // stays blocked.
    auto it = std::find(entries.begin(), entries.end(), KeyData);
    if (it == entries.end())
        return;
    entries.erase(it);
    curKeyBlockCount[AKey] = static_cast<std::int32_t>(entries.size());
    // The unblock message goes out only when the last entry leaves.
    if (entries.empty()) {
        curKeyBlockData.erase(slot);
        curKeyBlockMode[AKey] = 0;
        post(kMsgBlockKey, AKey, 0);
    }
}

void HotkeyEngine::hke_UnregisterHotkeys(ItemHandle KeyData)
{
    // In word order, as the hook is told.
    std::vector<HotkeyWordValue> emptied;
    for (auto& [w, entries] : curKeyBlockData) {
        // remove keeps the other handles in their order; an unchanged end means the handle was not
        // in this list.
        auto newEnd = std::remove(entries.begin(), entries.end(), KeyData);
        if (newEnd == entries.end())
            continue;
        entries.erase(newEnd, entries.end());
        curKeyBlockCount[w] = static_cast<std::int32_t>(entries.size());
        if (entries.empty())
            emptied.push_back(w);
    }
    // The map's iteration order is unspecified, so sorting sends the unblock messages in ascending
    // word order; erasing after the loop keeps the loop's iterators valid.
    std::sort(emptied.begin(), emptied.end());
    for (HotkeyWordValue w : emptied) {
        curKeyBlockData.erase(w);
        curKeyBlockMode[w] = 0;
        post(kMsgBlockKey, static_cast<quintptr>(w), 0);
    }
}

bool HotkeyEngine::IsActiveHotkey(HotkeyWordValue AKey, HotkeyDataState DataState) const
{
    const bool active = fEnabled && curKeyBlockMode[AKey] != 0;
    // hdsAny needs only the flag, and an inactive word answers false for every state.
    if (!active || DataState == HotkeyDataState::hdsAny)
        return active;
    const std::vector<ItemHandle>& entries = SlotData(AKey);
    switch (DataState) {
    case HotkeyDataState::hdsNil:
        // hdsNil holds when the list has a null entry and hdsSet when it has a non-null one, so a
        // list {null, item} satisfies both.
        return entries.empty() || std::find(entries.begin(), entries.end(), nullptr) != entries.end();
    case HotkeyDataState::hdsSet:
        return std::any_of(entries.begin(), entries.end(), [](ItemHandle p) { return p != nullptr; });
    default:
        return false;
    }
}

void HotkeyEngine::FindActiveHotkeys(HotkeyWordValue AKey, std::vector<ItemHandle>& AList) const
{
    if (!fEnabled || curKeyBlockMode[AKey] == 0)
        return;
    for (ItemHandle p : SlotData(AKey))
        if (p)
            AList.push_back(p);
}

void HotkeyEngine::SetEnabled(bool Value)
{
    if (Value == fEnabled)
        return;
    fEnabled = Value;
    // The on/off message goes first. Enabling then sends one block message per word in use, in
    // ascending order, while disabling sends no per-word unblocks and leaves the flags set.
    post(kMsgBlock, Value ? 1 : 0, 0);
    if (Value) {
        for (int w = 0; w < SlotCount; ++w)
            if (curKeyBlockMode[w] != 0)
                post(kMsgBlockKey, static_cast<quintptr>(w), 1);
    }
}

