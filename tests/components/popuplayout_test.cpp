// The popup's arithmetic as tables: which entries fit, the room beside the
// no-overlap rectangle, placement, columns, the wheel, sorting, and the
// quick search driven by a virtual clock.
#include "components/PopupLayout.h"

#include <gtest/gtest.h>

using namespace popup;

namespace {

std::vector<RangeEntry> entries(int n, int h = 32)
{
    return std::vector<RangeEntry>(size_t(n), RangeEntry{h, true, true});
}

} // namespace

TEST(PopupRange, WhatFits)
{
    struct Case {
        const char* name;
        int count, anchor;
        bool fromEnd;
        int fixed, cap, maxItems;
        int start, end;
        bool up, down;
    };
    const Case cases[] = {
        // 100 entries of 32 pixels on a 768-pixel screen: 23 whole ones fit.
        {"hundred on 768", 100, 0, false, 2, 768, 0, 0, 22, false, true},
        {"MaxItems 5 of 20", 20, 0, false, 2, 768, 5, 0, 4, false, true},
        {"at least three", 20, 0, false, 2, 40, 0, 0, 2, false, true},
        {"scrolled to the end", 100, 99, true, 2, 768, 0, 77, 99, true, false},
        {"all fit", 4, 0, false, 2, 768, 0, 0, 3, false, false},
        {"anchor out of range", 10, 50, false, 2, 768, 0, 0, 9, false, false},
    };
    for (const Case& c : cases) {
        const Range r = FillRange(entries(c.count), c.anchor, c.fromEnd, c.fixed, c.cap, 32, c.maxItems);
        EXPECT_EQ(r.start, c.start) << c.name;
        EXPECT_EQ(r.end, c.end) << c.name;
        EXPECT_EQ(r.drawUp, c.up) << c.name;
        EXPECT_EQ(r.drawDown, c.down) << c.name;
        EXPECT_EQ(r.height, c.fixed + 32 * (c.end - c.start + 1)) << c.name;
    }
}

TEST(PopupRange, HiddenEntriesTakeNoRoomAndNoMark)
{
    auto e = entries(6);
    e[0].visible = false;
    e[5].visible = false;
    const Range r = FillRange(e, 0, false, 0, 1000, 32, 0);
    EXPECT_EQ(r.start, 1);
    EXPECT_EQ(r.end, 4);
    EXPECT_FALSE(r.drawUp);
    EXPECT_FALSE(r.drawDown);
}

TEST(PopupPlacement, RoomBesideTheNoOverlapRectangle)
{
    const QRect mon(0, 0, 1024, 768);
    struct Case {
        const char* name;
        QRect rect;
        int mode;
        bool root;
        Side parent;
        Side side;
        int height;
    };
    const Case cases[] = {
        {"mode 1, 40 below: above", QRect(100, 708, 10, 20), 1, true, Side::Bottom, Side::Top, 708},
        {"mode 1, 100 below", QRect(100, 648, 10, 20), 1, true, Side::Bottom, Side::Bottom, 100},
        {"mode 2, room above", QRect(100, 300, 10, 20), 2, true, Side::Bottom, Side::Top, 300},
        {"mode 2, 30 above: the larger room", QRect(100, 30, 10, 20), 2, true, Side::Bottom, Side::Bottom, 718},
        {"mode 0, more room below", QRect(100, 100, 10, 20), 0, true, Side::Top, Side::Bottom, 648},
        {"submenu keeps the parent's side", QRect(100, 100, 10, 20), 0, false, Side::Top, Side::Top, 100},
    };
    for (const Case& c : cases) {
        const HeightRoom h = AvailableHeight(true, c.rect, mon, c.mode, c.root, c.parent, 0);
        EXPECT_EQ(h.side, c.side) << c.name;
        EXPECT_EQ(h.height, c.height) << c.name;
    }
    EXPECT_EQ(AvailableHeight(false, {}, mon, 0, true, Side::Bottom, 300).height, 300);
    EXPECT_EQ(AvailableHeight(false, {}, mon, 0, true, Side::Bottom, 0).height, 768);
}

TEST(PopupPlacement, WhereMenusGo)
{
    const QRect mon(0, 0, 1024, 768);
    PlaceInput above;
    above.point = {100, 708};
    above.size = {200, 300};
    above.monitor = mon;
    above.useNoOverlap = true;
    above.noOverlap = QRect(100, 708, 1, 20);
    above.side = Side::Top;
    EXPECT_EQ(PlaceMenu(above).pos, QPoint(100, 408)); // bottom touches the rectangle's top

    PlaceInput below = above;
    below.noOverlap = QRect(100, 600, 1, 20);
    below.side = Side::Bottom;
    EXPECT_EQ(PlaceMenu(below).pos, QPoint(100, 468)); // pulled up to end at the monitor bottom

    PlaceInput right;
    right.point = {950, 100};
    right.size = {200, 300};
    right.monitor = mon;
    Placement p = PlaceMenu(right);
    EXPECT_EQ(p.pos, QPoint(750, 100));
    EXPECT_FALSE(p.directionRight);

    // A submenu of a menu that opens to the left stays to the left.
    PlaceInput sub;
    sub.isRoot = false;
    sub.point = {750, 100};
    sub.size = {150, 100};
    sub.monitor = mon;
    sub.directionRight = false;
    sub.parentVisible = true;
    sub.parent = QRect(550, 100, 200, 300);
    p = PlaceMenu(sub);
    EXPECT_EQ(p.pos.x(), 404);
    EXPECT_FALSE(p.directionRight);

    // Past the bottom: the root moves up by its height, a submenu ends at its folder entry.
    PlaceInput low;
    low.point = {10, 700};
    low.size = {100, 200};
    low.monitor = mon;
    EXPECT_EQ(PlaceMenu(low).pos.y(), 500);
    low.isRoot = false;
    low.folderBottom = 730;
    EXPECT_EQ(PlaceMenu(low).pos.y(), 530);

    PlaceInput toolbar = low;
    toolbar.toolbarRoot = true;
    toolbar.point = {5000, 5000};
    EXPECT_EQ(PlaceMenu(toolbar).pos, QPoint(5000, 5000));
}

TEST(PopupColumns, FitTheLimits)
{
    const Metrics m;
    // Too wide: columns shrink in turn, none below 40.
    EXPECT_EQ(FitColumns({300, 600, 100, 0, 20}, 1, 0, 0, 800, 0, m), (Columns{80, 600, 100, 0, 20}));
    EXPECT_EQ(FitColumns({100, 900, 0, 0, 20}, 1, 0, 0, 800, 0, m), (Columns{40, 740, 0, 0, 20}));
    // Too narrow: the caption column grows to the smallest width (plus the extra).
    EXPECT_EQ(FitColumns({10, 20, 0, 0, 12}, 1, 30, 0, 800, 0, m), (Columns{10, 78, 0, 0, 12}));
    EXPECT_EQ(FitColumns({50, 50, 0, 0, 12}, 0, 0, 200, 800, 0, m), (Columns{138, 50, 0, 0, 12}));
    // An open menu never gets narrower.
    EXPECT_EQ(FitColumns({50, 50, 0, 0, 12}, 1, 0, 0, 800, 150, m), (Columns{50, 88, 0, 0, 12}));
    EXPECT_EQ(Metrics::Scaled(192).maxMenuWidth, 1600);
}

TEST(PopupWheel, OneNotchScrollsTheSameBothWays)
{
    EXPECT_EQ(WheelSteps(120, 16), 8);
    EXPECT_EQ(WheelSteps(-120, 16), -8);
    EXPECT_EQ(WheelSteps(0, 16), 0);
}

TEST(PopupSort, Orders)
{
    std::vector<SortKey> keys = {{"b"}, {"A"}, {"-", true}, {"z", false, true}};
    auto sorted = [&](int kind, int dir) {
        auto k = keys;
        std::stable_sort(k.begin(), k.end(), [&](const SortKey& a, const SortKey& b) { return SortLess(a, b, kind, dir); });
        QStringList out;
        for (const auto& e : k)
            out << e.caption;
        return out.join(',');
    };
    EXPECT_EQ(sorted(1, 0), "z,A,b,-");
    EXPECT_EQ(sorted(1, 1), "z,b,A,-");
    keys = {{"abc"}, {"xy"}};
    EXPECT_EQ(sorted(2, 0), "xy,abc");
    EXPECT_EQ(sorted(2, 1), "abc,xy");
}

TEST(PopupSearch, CaptionMatching)
{
    struct Case {
        const char* name;
        QString caption, typed;
        bool mustStart, caseSensitive;
        bool matched;
        int start, end;
    };
    const Case cases[] = {
        {"umlaut folds by Unicode", "Ärger", "ä", true, false, true, 0, 1},
        {"umlaut inside", "Großer Ärger", "ärg", false, false, true, 7, 10},
        {"capital sharp s", QString::fromUtf8("STRA\u1E9EE"), QString::fromUtf8("stra\u00DF"), true, false, true, 0, 5},
        {"Greek", "Σοφία", "σοφ", true, false, true, 0, 3},
        {"must start", "Mail signature", "ail", true, false, false, -1, 0},
        {"anywhere", "Mail signature", "ail", false, false, true, 1, 4},
        {"case-sensitive", "Mail", "mail", true, true, false, -1, 0},
        {"quoted: whole caption only", "mail", "\"MAIL\"", true, false, true, 0, 4},
        {"quoted: not a prefix", "Mail signature", "\"mail\"", false, false, false, -1, 0},
        {"empty", "x", "", true, false, true, -1, 0},
    };
    for (const Case& c : cases) {
        SearchOptions o;
        o.mustStart = c.mustStart;
        o.caseSensitive = c.caseSensitive;
        const MatchResult r = MatchCaption(c.caption, c.typed, {}, o);
        EXPECT_EQ(r.matched, c.matched) << c.name;
        if (c.matched) {
            EXPECT_EQ(r.start, c.start) << c.name;
            EXPECT_EQ(r.end, c.end) << c.name;
        }
    }
}

namespace {
QuickSearch::Entry entry(const char* caption)
{
    QuickSearch::Entry e;
    e.caption = QString::fromUtf8(caption);
    return e;
}
QuickSearch::Entry separatorEntry(const char* caption)
{
    QuickSearch::Entry e = entry(caption);
    e.separator = true;
    return e;
}
} // namespace

TEST(PopupSearch, QuickJumpSplitsOnAPause)
{
    const std::vector<QuickSearch::Entry> list = {entry("Mail"), entry("Mail signature"), entry("Signature")};
    auto typeAt = [](QuickSearch& s, const QString& text, qint64& now, int gap, const auto& entries) {
        for (QChar c : text) {
            now += gap;
            s.TypeChar(c, now);
            // The delayed search runs when 300 ms pass without a character.
            if (s.Due(now + QuickSearch::kDelayMs - 1) && gap >= QuickSearch::kDelayMs)
                s.Run(entries);
        }
    };
    auto runDue = [](QuickSearch& s, qint64& now, const auto& entries) {
        now += QuickSearch::kDelayMs;
        ASSERT_TRUE(s.Due(now));
        s.Run(entries);
    };

    QuickSearch paused;
    qint64 now = 1000;
    typeAt(paused, "mai", now, 80, list);
    runDue(paused, now, list); // the pause: 'mai' shows both Mail entries
    EXPECT_EQ(paused.Visible(), (std::vector<bool>{true, true, false}));
    now += 300;
    typeAt(paused, "sig", now, 80, list);
    runDue(paused, now, list);
    EXPECT_EQ(paused.MatchText(), "maisig");
    EXPECT_EQ(paused.Visible(), (std::vector<bool>{false, true, false}));
    EXPECT_EQ(paused.Matches()[1].end, 8); // "Mail sig" is highlighted
    // The next character continues the new part.
    typeAt(paused, "n", now, 80, list);
    runDue(paused, now, list);
    EXPECT_EQ(paused.MatchText(), "maisign");

    QuickSearch fast;
    now = 1000;
    typeAt(fast, "maisig", now, 80, list);
    runDue(fast, now, list);
    EXPECT_TRUE(fast.MatchText().isEmpty());
    EXPECT_TRUE(fast.Failed());

    // A rhythm break without a search in between: quick typing, then a gap of
    // more than 3.3 times the mean.
    QuickSearch rhythm;
    now = 1000;
    typeAt(rhythm, "mai", now, 40, list);
    now += 200;
    typeAt(rhythm, "s", now, 0, list);
    typeAt(rhythm, "ig", now, 40, list);
    runDue(rhythm, now, list);
    EXPECT_EQ(rhythm.MatchText(), "maisig");
}

// A search that finds nothing is tried once more with its last typed part
// matched from the caption's start, when allowed.
TEST(PopupSearch, BackSearchRetriesTheLastPartFromTheStart)
{
    const std::vector<QuickSearch::Entry> list = {entry("Mail sig"), entry("Sign for mail")};
    for (const bool back : {false, true}) {
        SCOPED_TRACE(back ? "back search" : "none");
        QuickSearch s;
        s.options.mustStart = false;
        s.options.allowBackSearch = back;
        qint64 now = 1000;
        auto typeAndRun = [&](const QString& text) {
            for (QChar c : text)
                s.TypeChar(c, now += 60);
            now += QuickSearch::kDelayMs;
            return s.Run(list);
        };
        ASSERT_TRUE(typeAndRun("mai"));
        now += 600; // a pause: a new part
        ASSERT_TRUE(typeAndRun("sig"));
        EXPECT_EQ(s.Visible(), (std::vector<bool>{true, false}));
        EXPECT_EQ(typeAndRun("n"), back); // "sign" stands before "mai" only in the second
        EXPECT_EQ(s.Visible(), (std::vector<bool>{!back, back}));
    }
}

TEST(PopupSearch, FailureKeepsTheFilterAndBackspace)
{
    const std::vector<QuickSearch::Entry> list = {entry("Alpha"), separatorEntry("-"), entry("Beta"), separatorEntry("-"),
                                                 entry("Alfred")};
    QuickSearch s;
    s.options.quickJump = false;
    EXPECT_FALSE(s.TypeChar(QChar(8), 0)); // nothing to delete
    s.TypeChar('a', 0);
    s.TypeChar('l', 10);
    ASSERT_TRUE(s.Due(310));
    EXPECT_TRUE(s.Run(list));
    // A separator shows only after an entry shown since the last one.
    EXPECT_EQ(s.Visible(), (std::vector<bool>{true, true, false, false, true}));
    s.TypeChar('x', 400);
    EXPECT_FALSE(s.Run(list));
    EXPECT_TRUE(s.Failed());
    EXPECT_EQ(s.MatchText(), "al");
    EXPECT_EQ(s.Visible(), (std::vector<bool>{true, true, false, false, true}));
    // Emptying the text runs at once and shows everything.
    s.TypeChar(QChar(127), 500);
    EXPECT_TRUE(s.Due(500));
    EXPECT_TRUE(s.Run(list));
    EXPECT_FALSE(s.Active());
    EXPECT_EQ(s.Visible(), std::vector<bool>(5, true));
}

TEST(PopupSearch, FirstLetterJump)
{
    const std::vector<QString> caps = {"Öl", "Pause", "-", "post", "Rest"};
    const std::vector<bool> sel = {true, true, false, true, true};
    EXPECT_EQ(NextByFirstChar(caps, sel, -1, 'p'), 1);
    EXPECT_EQ(NextByFirstChar(caps, sel, 1, 'p'), 3);
    EXPECT_EQ(NextByFirstChar(caps, sel, 3, 'P'), 1); // wraps
    EXPECT_EQ(NextByFirstChar(caps, sel, 1, QChar(0xF6)), 0);
    EXPECT_EQ(NextByFirstChar(caps, sel, 0, 'x'), -1);
}

TEST(PopupHints, PlainTextIsCutAndNeverRepeatsAWholeCaption)
{
    const QString thirty = QString(30, 'x');
    struct Case {
        QString text, caption;
        bool whole;
        int length;
        QString want;
    } cases[] = {
        {thirty, "c", true, 10, QString(9, 'x') + QChar(0x2026)},
        {thirty, "c", true, 30, thirty},
        {"Kind regards", " Kind regards ", true, 1024, ""},          // only repeats the caption
        {"Kind regards", "Kind regards", false, 1024, "Kind regards"}, // the caption is cut: it shows
        {"anything", "c", true, 0, ""},                               // no length, no hint
    };
    for (const Case& c : cases)
        EXPECT_EQ(popup::PlainHintText(c.text, c.caption, c.whole, c.length), c.want) << c.text.toStdString();
}

TEST(PopupHints, BesideTheMenuWhereThereIsRoom)
{
    const QRect monitor(0, 0, 1024, 768);
    const QSize hint(200, 60);
    struct Case {
        QRect menu;
        int entryTop;
        bool opensRight;
        QPoint want;
    } cases[] = {
        {QRect(100, 100, 300, 400), 150, true, {406, 150}},  // right, 6 pixels off
        {QRect(700, 100, 300, 400), 150, true, {494, 150}},  // no room right: left
        {QRect(400, 100, 300, 400), 150, false, {194, 150}}, // opens left: left
        {QRect(100, 100, 300, 400), 150, false, {406, 150}}, // opens left, no room there: right
        {QRect(100, 300, 300, 460), 740, true, {406, 708}},  // moved up to end at the bottom
    };
    for (const Case& c : cases)
        EXPECT_EQ(popup::HintPosition(c.menu, c.entryTop, hint, monitor, c.opensRight), c.want)
            << c.menu.x() << "," << c.entryTop;
}

TEST(PopupTitleBar, ButtonsBySituation)
{
    struct Case {
        const char* name;
        TitleInput in;
        std::array<ButtonType, 3> buttons;
        bool shown;
    };
    auto in = [](auto f) {
        TitleInput t;
        f(t);
        return t;
    };
    const Case cases[] = {
        {"plain menu without caption: nothing", in([](TitleInput&) {}), {tbtNone, tbtNone, tbtNone}, false},
        {"caption: pin", in([](TitleInput& t) { t.canPin = true; }), {tbtPin, tbtNone, tbtNone}, true},
        {"search offered", in([](TitleInput& t) { t.canPin = true; t.searchOffered = true; }),
         {tbtPin, tbtNone, tbtSearch}, true},
        {"search box shown: drop-down, no pin",
         in([](TitleInput& t) { t.canPin = true; t.searchOffered = true; t.searchBoxShown = true; }),
         {tbtNone, tbtDropDown, tbtSearch}, true},
        {"search running: no drop-down",
         in([](TitleInput& t) { t.searchOffered = true; t.searchBoxShown = true; t.searchRunning = true; }),
         {tbtNone, tbtNone, tbtSearch}, true},
        {"owner's button", in([](TitleInput& t) { t.customButton = tbtConfig; }), {tbtNone, tbtConfig, tbtNone}, true},
        {"toolbar root: close, always shown", in([](TitleInput& t) { t.toolbar = true; t.showTitleBar = 0; }),
         {tbtClose, tbtNone, tbtNone}, true},
        {"toolbar root with its search box", in([](TitleInput& t) {
             t.toolbar = true; t.searchOffered = true; t.searchBoxShown = true; }),
         {tbtNone, tbtDropDown, tbtSearch}, true},
        {"toolbar submenu: pin, never close", in([](TitleInput& t) { t.toolbar = true; t.isRoot = false; t.canPin = true; }),
         {tbtPin, tbtNone, tbtNone}, true},
        {"root only: submenu has none", in([](TitleInput& t) { t.showTitleBar = 1; t.isRoot = false; t.canPin = true; }),
         {tbtNone, tbtNone, tbtNone}, false},
        {"static entry: none", in([](TitleInput& t) { t.isStatic = true; t.canPin = true; }),
         {tbtNone, tbtNone, tbtNone}, false},
    };
    for (const Case& c : cases) {
        const TitleBar t = ComposeTitleBar(c.in);
        EXPECT_EQ(t.buttons, c.buttons) << c.name;
        EXPECT_EQ(t.shown, c.shown) << c.name;
    }
}

TEST(PopupTitleBar, ButtonGeometryAndDragArea)
{
    TitleBar bar;
    bar.buttons = {tbtClose, tbtNone, tbtSearch};
    // Width 200, title 33, buttons 16: slot 0 at 200-16-1-4 = 179; slot 2
    // skips the empty slot 1 and lies one button further left.
    EXPECT_EQ(TitleButtonRect(bar, 0, 200, 33, 16), QRect(179, 1, 16, 32));
    EXPECT_EQ(TitleButtonRect(bar, 1, 200, 33, 16), QRect());
    EXPECT_EQ(TitleButtonRect(bar, 2, 200, 33, 16), QRect(160, 1, 16, 32));
    EXPECT_EQ(TitleButtonAt(bar, {185, 10}, 200, 33, 16), 0);
    EXPECT_EQ(TitleButtonAt(bar, {165, 30}, 200, 33, 16), 2);
    EXPECT_EQ(TitleButtonAt(bar, {150, 10}, 200, 33, 16), -1);
    EXPECT_EQ(TitleButtonAt(bar, {185, 40}, 200, 33, 16), -1); // below the bar
    // The drag area stops before the three button cells, present or not.
    EXPECT_EQ(TitleDragArea(200, 33, 16), QRect(0, 0, 200 - 48 - 1 - 10, 33));
    EXPECT_TRUE(TitleDragArea(200, 0, 16).isEmpty());
    // Doubled scale: everything doubles with the button size.
    EXPECT_EQ(TitleButtonRect(bar, 2, 400, 66, 32), QRect(400 - 32 - 1 - 4 - 35, 1, 32, 65));
}

TEST(PopupResize, SizingZones)
{
    const QSize s(200, 300);
    struct Case {
        QPoint pos;
        bool w, h, collapsed;
        int edges;
    };
    const Case cases[] = {
        {{1, 150}, true, true, false, seLeft},
        {{198, 150}, true, true, false, seRight},
        {{100, 2}, true, true, false, seTop},
        {{100, 297}, true, true, false, seBottom},
        {{1, 1}, true, true, false, seLeft | seTop},
        {{199, 299}, true, true, false, seRight | seBottom},
        {{1, 1}, false, true, false, seTop},          // corners only when both apply
        {{1, 150}, false, true, false, seNone},
        {{100, 297}, true, true, true, seNone},        // collapsed: no top or bottom zone
        {{198, 297}, true, true, true, seRight},
        {{100, 150}, true, true, false, seNone},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SizingZone(c.pos, s, c.w, c.h, c.collapsed), c.edges) << c.pos.x() << "," << c.pos.y();
}

TEST(PopupResize, WidthAndEntryLimits)
{
    auto input = [](QSize proposed, int count) {
        ResizeInput in;
        in.proposed = proposed;
        in.minWidth = 70;
        in.maxWidth = 800;
        in.fixedHeight = 2 + 33;
        in.entryHeight = 32;
        in.entries = entries(count);
        return in;
    };
    // Wider than the largest width: stops there and says so.
    ResizeResult r = ResizeMenu(input({900, 35 + 5 * 32}, 20));
    EXPECT_EQ(r.size, QSize(800, 35 + 5 * 32));
    EXPECT_TRUE(r.atMaxWidth);
    EXPECT_EQ(r.maxItems, 5);
    EXPECT_FALSE(r.heightExceeded);
    // Narrower than the smallest: raised. A height between entries snaps down.
    r = ResizeMenu(input({20, 35 + 5 * 32 + 20}, 20));
    EXPECT_EQ(r.size, QSize(70, 35 + 5 * 32));
    EXPECT_FALSE(r.atMaxWidth);
    // Never fewer than three entries.
    r = ResizeMenu(input({300, 10}, 20));
    EXPECT_EQ(r.maxItems, 3);
    EXPECT_EQ(r.size.height(), 35 + 3 * 32);
    // All of more than ten fit: no limit (200); all of few fit: their count.
    r = ResizeMenu(input({300, 2000}, 12));
    EXPECT_EQ(r.maxItems, 200);
    EXPECT_TRUE(r.heightExceeded);
    r = ResizeMenu(input({300, 2000}, 6));
    EXPECT_EQ(r.maxItems, 6);
    EXPECT_FALSE(r.heightExceeded);

    const QString w = QStringLiteral("Width %d"), wm = QStringLiteral("Width %d (largest)"),
                  n = QStringLiteral("%d entries"), all = QStringLiteral("All entries");
    const ResizeResult wide = ResizeMenu(input({900, 35 + 5 * 32}, 20));
    EXPECT_EQ(ResizeHintText(seRight, wide, w, wm, n, all), QStringLiteral("Width 800 (largest)"));
    EXPECT_EQ(ResizeHintText(seBottom, wide, w, wm, n, all), QStringLiteral("5 entries"));
    EXPECT_EQ(ResizeHintText(seLeft | seBottom, wide, w, wm, n, all), QStringLiteral("Width 800 (largest)\r5 entries"));
    EXPECT_EQ(ResizeHintText(seTop, ResizeMenu(input({300, 2000}, 12)), w, wm, n, all), QStringLiteral("All entries"));
}

// A title press is a single click only once its 500 ms pass without a
// double click; the time comes from the caller's clock.
TEST(PopupTitleClick, SingleOnlyWhenNoDoubleClickFollows)
{
    struct Case {
        const char* name;
        std::vector<std::pair<char, qint64>> steps; // 'p' press, 'd' double click, '?' asked at time
        std::vector<bool> due;                      // the answers of the '?' steps
    } cases[] = {
        {"alone", {{'p', 1000}, {'?', 1499}, {'?', 1500}, {'?', 1600}}, {false, true, false}},
        {"double click", {{'p', 1000}, {'d', 1200}, {'?', 1500}}, {false}},
        {"second press restarts", {{'p', 1000}, {'p', 1400}, {'?', 1500}, {'?', 1900}}, {false, true}},
        {"nothing pressed", {{'?', 5000}}, {false}},
    };
    for (const Case& c : cases) {
        TitleClick t;
        std::vector<bool> got;
        for (auto [what, at] : c.steps) {
            if (what == 'p')
                t.Press(at);
            else if (what == 'd')
                t.DoubleClick();
            else
                got.push_back(t.Due(at));
        }
        EXPECT_EQ(got, c.due) << c.name;
    }
}

// Moves of the mouse over a toolbar shown without the focus: the first one
// only records; a jump of more than 2 pixels or the third small move asks
// for the foreground, once until the count starts again.
TEST(PopupForeground, BigMoveOrThirdSmallOne)
{
    struct Case {
        const char* name;
        std::vector<QPoint> moves;
        int takesAt; // index of the move that asks, -1 none
    } cases[] = {
        {"first move only records", {{50, 50}}, -1},
        {"jump of 3 pixels", {{50, 50}, {53, 50}}, 1},
        {"2 pixels is small", {{50, 50}, {52, 50}, {54, 50}}, -1},
        {"third small move", {{50, 50}, {51, 50}, {52, 51}, {53, 51}}, 3},
        {"no move is no move", {{50, 50}, {50, 50}, {50, 50}, {50, 50}}, -1},
        {"once only", {{50, 50}, {60, 50}, {70, 50}, {80, 50}}, 1},
    };
    for (const Case& c : cases) {
        ForegroundByMouse f;
        int at = -1;
        for (size_t i = 0; i < c.moves.size(); ++i)
            if (f.Move(c.moves[i]))
                at = at < 0 ? int(i) : 100; // 100: asked twice
        EXPECT_EQ(at, c.takesAt) << c.name;
    }
    // Counted again after the window lost the foreground.
    ForegroundByMouse f;
    f.Move({0, 0});
    EXPECT_TRUE(f.Move({10, 0}));
    f.Restart();
    EXPECT_FALSE(f.Move({20, 0}));
    EXPECT_TRUE(f.Move({30, 0}));
}
