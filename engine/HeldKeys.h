#pragma once
// The user's keys an insertion's keyboard block held away from the target:
// kept in the order they came, without allocating (the hook's keys reach
// them one by one), and sent after the phrase, each key with the
// modifiers the user pressed with it.
#include <QtGlobal>
#include <array>
#include <bitset>

class HeldKeys {
public:
    // A key the block held. A press the program used itself (a hotkey, Esc,
    // a menu's key) is `used`: neither it nor its release goes on. A
    // release goes on only after its press did.
    void Hold(quint8 vk, bool down, bool used = false);
    bool Empty() const { return m_count == 0; }
    // Sends what was held, in order, as the program's own keys (marked
    // extraInfo), then releases every key it pressed whose release the user
    // has not made yet; the list is empty afterwards. The number of key
    // events sent.
    int SendAll(quint32 extraInfo);
    void Clear();

private:
    struct Key {
        quint8 vk;
        bool down;
    };
    // A typist's keys over many seconds of waiting.
    static constexpr int kMaxKeys = 512;
    std::array<Key, kMaxKeys> m_keys{};
    int m_count = 0;
    std::bitset<256> m_pressed; // held presses whose release has not come
    std::bitset<256> m_used;    // presses the program used: their release is dropped
};
