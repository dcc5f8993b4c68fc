/*
 * Tests HotkeyEngine as a registry of hotkey words, where each word's slot holds one entry per
 * registration. The fixture's thread poster records what the registry would send to the hook.
 * Every registration posts 1034 with 1, and removing a word's last entry posts 1034 with 0.
 * Enabling posts 1030 and then each blocked word in ascending order. Queries answer only while the
 * registry is enabled.
 */
#include "engine/HotkeyEngine.h"

#include <gtest/gtest.h>
#include <tuple>

namespace {

struct Posted {
    quint32 msg;
    quintptr w;
    qintptr l;
    bool operator==(const Posted& o) const { return msg == o.msg && w == o.w && l == o.l; }
};

struct Registry : ::testing::Test {
    std::vector<Posted> posted; // outlives the registry, which posts when it goes
    HotkeyEngine hk;
    // The values are unimportant; a and b only give ItemHandle::of two distinct addresses.
    int a = 1, b = 2;
    ItemHandle ha = ItemHandle::of(&a), hb = ItemHandle::of(&b);
    void SetUp() override
    {
        // The poster is set before any test registers, so every post is captured.
        hk.SetThreadPoster([this](quint32 m, quintptr w, qintptr l) { posted.push_back({m, w, l}); });
    }
};

TEST_F(Registry, RegistrationsCountEntriesAndBlockTheWord)
{
    hk.hke_RegisterHotkey(0x441, ha);
    // A duplicate registration adds a second entry and posts again.
    hk.hke_RegisterHotkey(0x441, ha);
    EXPECT_EQ(hk.SlotCount_(0x441), 2);
    EXPECT_EQ(posted, (std::vector<Posted>{{1034, 0x441, 1}, {1034, 0x441, 1}}));

    posted.clear();
    hk.hke_UnregisterHotkey(0x441, hb); // not there: nothing
    EXPECT_TRUE(posted.empty());
    // Removing one of two entries leaves the word blocked, so nothing is posted.
    hk.hke_UnregisterHotkey(0x441, ha);
    EXPECT_EQ(hk.SlotCount_(0x441), 1);
    EXPECT_TRUE(hk.SlotInUse(0x441));
    EXPECT_TRUE(posted.empty());
    hk.hke_UnregisterHotkey(0x441, ha);
    EXPECT_FALSE(hk.SlotInUse(0x441));
    EXPECT_EQ(posted, (std::vector<Posted>{{1034, 0x441, 0}}));
}

TEST_F(Registry, QueriesFollowEnabledAndDataState)
{
    // A nullptr entry makes the word answer hdsNil and hdsAny queries but never hdsSet ones.
    hk.hke_RegisterHotkey(10, nullptr); // popup-only word
    hk.hke_RegisterHotkey(20, ha);
    hk.hke_RegisterHotkey(20, nullptr); // phrase plus popup
    std::vector<ItemHandle> list;

    // Disabled: nothing answers, but the slots keep their entries.
    EXPECT_FALSE(hk.IsActiveHotkey(20, HotkeyDataState::hdsAny));
    hk.FindActiveHotkeys(20, list);
    EXPECT_TRUE(list.empty());

    posted.clear();
    hk.SetEnabled(true);
    // Enabling re-announces every blocked word in ascending order.
    EXPECT_EQ(posted, (std::vector<Posted>{{1030, 1, 0}, {1034, 10, 1}, {1034, 20, 1}}));

    using S = HotkeyDataState;
    const std::tuple<HotkeyWordValue, S, bool> cases[] = {
        {10, S::hdsAny, true}, {10, S::hdsNil, true}, {10, S::hdsSet, false},
        {20, S::hdsAny, true}, {20, S::hdsNil, true}, {20, S::hdsSet, true},
        {30, S::hdsAny, false}, {30, S::hdsNil, false},
    };
    for (auto [word, state, expected] : cases)
        EXPECT_EQ(hk.IsActiveHotkey(word, state), expected) << word << " " << int(state);

    // Only non-nil handles are returned, so word 10 yields nothing.
    hk.FindActiveHotkeys(10, list);
    EXPECT_TRUE(list.empty());
    hk.FindActiveHotkeys(20, list);
    EXPECT_EQ(list, (std::vector<ItemHandle>{ha}));

    posted.clear();
    hk.SetEnabled(true); // unchanged: nothing posted
    EXPECT_TRUE(posted.empty());
}

TEST_F(Registry, UnregisterAllNilFreesPopupWordsButKeepsPhrases)
{
    hk.hke_RegisterHotkey(13, nullptr);
    hk.hke_RegisterHotkey(0x241, ha);
    hk.hke_RegisterHotkey(0x241, nullptr);
    hk.hke_RegisterHotkey(0x241, hb);
    posted.clear();
    // Nil entries are removed from every slot. Word 13 is left empty and is unblocked, while 0x241
    // keeps ha and hb and posts nothing.
    hk.hke_UnregisterHotkeys(nullptr);
    EXPECT_FALSE(hk.SlotInUse(13));
    EXPECT_EQ(hk.SlotData(0x241), (std::vector<ItemHandle>{ha, hb}));
    EXPECT_EQ(posted, (std::vector<Posted>{{1034, 13, 0}}));
}

} // namespace
