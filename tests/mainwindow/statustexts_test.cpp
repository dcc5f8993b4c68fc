// What the status bar and the tray hint say, over tables of window states.
#include "mainwindow/WindowPlacement.h"
#include "mainwindow/StatusTexts.h"

#include <QRect>
#include <gtest/gtest.h>

namespace {

// Texts as "<id>" or "<id:%s>" so the table shows which text was taken.
QString fakeText(int id)
{
    // These ids carry placeholders, so each expected string shows which id was chosen and which
    // values were filled in. Ids 514 to 518 answer unit words for the time texts, and any other id
    // comes back as "<id>" with nothing to fill.
    switch (id) {
    // Each of these ids takes one string, such as the file name or the protocol.
    case 2730: case 2731: case 2734: case 2739: case 2962: case 6901: case 6904: return QStringLiteral("<%1:%s>").arg(id);
    case 2997: return QStringLiteral("<2997:%d>");
    case 6905: return QStringLiteral("<6905:%s:%s>");
    // Takes a count and a string: in the statistics cases these are the phrases used and the
    // time-saved text.
    case 9: return QStringLiteral("<9:%d:%s>");
    case 869: return QStringLiteral("<869:%s>");
    case 514: return QStringLiteral("hours");
    case 515: return QStringLiteral("days");
    case 516: return QStringLiteral("minutes");
    // Only hours and days have a singular word. Minutes always use 516, which is why an expected
    // text reads "1 minutes".
    case 517: return QStringLiteral("hour");
    case 518: return QStringLiteral("day");
    default: return QStringLiteral("<%1>").arg(id);
    }
}

// A baseline of one selected node in a named local file with a two-step path. Each case changes
// only the fields its state needs.
StatusInput node()
{
    StatusInput in;
    in.hasNode = true;
    in.hasFile = true;
    in.file.fileName = QStringLiteral("/home/u/phrases.wqx");
    in.selectedCount = 1;
    in.path = QStringList{QStringLiteral("Mail"), QStringLiteral("Replies")};
    return in;
}

} // namespace

TEST(StatusTexts, StatusLineTakesTheFirstStateThatApplies)
{
    struct Case {
        const char* what;
        std::function<void(StatusInput&)> set;
        const char* expected;
        bool state;
    };
    // The cases run from the highest precedence down, and some also set a lower state to show
    // which one wins. The override beats block reason 5, a cache copy beats read-only and a failed
    // upload, block reason 5 beats read-only, and block reason 1 leaves the read-only text. In the
    // statistics, 90061 seconds is 86400 + 3600 + 61, read as "1 day, 1 hour", and 12.1 money
    // saved shows as 13. 60 seconds saved is too little, so the path is shown.
    const Case cases[] = {
        {"override text wins over every state", [](StatusInput& i) { i.overrideText = "Saving"; i.file.blockReason = 5; }, "Saving", true},
        {"cache copy", [](StatusInput& i) { i.file.fromCache = true; i.file.readOnly = true; }, "<2734:/home/u/phrases.wqx>", true},
        {"block reason 5", [](StatusInput& i) { i.file.blockReason = 5; i.file.readOnly = true; }, "<853>", true},
        {"block reason 10", [](StatusInput& i) { i.file.blockReason = 10; }, "<955>", true},
        {"block reason 12: not available", [](StatusInput& i) { i.file.blockReason = 12; }, "<335>", true},
        {"block reason 11 names the file", [](StatusInput& i) { i.file.blockReason = 11; }, "<2962:/home/u/phrases.wqx>", true},
        {"network file without write access", [](StatusInput& i) { i.file.networkNoWrite = true; }, "<2735>", true},
        {"in use by another user", [](StatusInput& i) { i.file.busyUser = "ann"; }, "<2731:ann>", true},
        {"read-only web file", [](StatusInput& i) { i.file.readOnly = true; i.file.fileType = 2; }, "<2739:/home/u/phrases.wqx>", true},
        {"read-only web file reached over https", [](StatusInput& i) { i.file.readOnly = true; i.file.fileType = 2; i.file.protocol = "HTTPS"; }, "<6905:/home/u/phrases.wqx:HTTPS>", true},
        {"the last upload failed", [](StatusInput& i) { i.file.uploadFailed = true; i.file.fileType = 3; i.isPhraseFile = true; }, "<6901:/home/u/phrases.wqx>", true},
        {"the cache copy before a failed upload", [](StatusInput& i) { i.file.uploadFailed = true; i.file.fromCache = true; }, "<2734:/home/u/phrases.wqx>", true},
        {"read-only local file (also newer version)", [](StatusInput& i) { i.file.readOnly = true; i.file.blockReason = 1; }, "<2730:/home/u/phrases.wqx>", true},
        {"node may not change", [](StatusInput& i) { i.canChange = false; }, "<2733>", true},
        {"inactive folder", [](StatusInput& i) { i.inactive = true; }, "<2738>", true},
        {"a phrase file shows its type and location", [](StatusInput& i) { i.isPhraseFile = true; i.file.fileType = 3; }, "<2973>: /home/u/phrases.wqx", true},
        {"and the protocol that reached it", [](StatusInput& i) { i.isPhraseFile = true; i.file.fileType = 3; i.file.protocol = "FTPS"; }, "<2973>: /home/u/phrases.wqx<6904:FTPS>", true},
        {"three selected in the tree", [](StatusInput& i) { i.selectedCount = 3; }, "<2997:3>", true},
        {"two selected in the list", [](StatusInput& i) { i.selectedCount = 2; i.listView = true; }, "<2997:2>", true},
        {"one selected: the path", [](StatusInput&) {}, "Mail \u00bb Replies", false},
        {"little time saved: still the path", [](StatusInput& i) { i.secondsSaved = 60; i.phrasesUsed = 4; }, "Mail \u00bb Replies", false},
        {"statistics", [](StatusInput& i) { i.secondsSaved = 3 * 3600 + 120; i.phrasesUsed = 40; }, "<9:40:3 hours, 2 minutes>", false},
        {"statistics with money, rounded up", [](StatusInput& i) { i.secondsSaved = 90061; i.phrasesUsed = 7; i.moneySaved = 12.1; }, "<9:7:1 day, 1 hour <82> 13>", false},
        {"no node, nothing saved", [](StatusInput& i) { i = StatusInput{}; }, "", false},
    };
    for (const Case& c : cases) {
        // Every case starts from a fresh baseline, so no setting carries over to the next case.
        StatusInput in = node();
        c.set(in);
        const StatusLine line = ComputeStatusLine(in, fakeText);
        EXPECT_EQ(line.text, QString::fromUtf8(c.expected)) << c.what;
        // stateText is true for every state message, and false for the path, the statistics and
        // the empty line.
        EXPECT_EQ(line.stateText, c.state) << c.what;
        // The hand pointer belongs to the statistics line only.
        EXPECT_EQ(line.statistics, QString::fromUtf8(c.expected).startsWith(QLatin1String("<9:"))) << c.what;
    }
}

TEST(StatusTexts, TimeSavedNamesDaysHoursAndMinutesLeavingOutZeros)
{
    const struct {
        qint64 seconds;
        const char* text;
    } cases[] = {
        {86400 + 3600 + 60, "1 day, 1 hour"}, // minutes only without days
        {2 * 86400 + 60, "2 days"},           // zero hours left out
        {86400 + 5 * 3600, "1 day, 5 hours"},
        {3600 + 59, "1 hour"},
        {2 * 3600 + 60, "2 hours, 1 minutes"}, // one text for the minutes
        {5 * 60 + 59, "5 minutes"},          // seconds are not shown
        {3 * 3600, "3 hours"},
        {59, ""},
        {0, ""},
    };
    // With days, minutes are left out: 86400 + 3600 + 60 gives "1 day, 1 hour". Without days,
    // minutes follow hours: 2 * 3600 + 60 gives "2 hours, 1 minutes". Leftover seconds are
    // dropped, and anything under a minute gives an empty text.
    for (const auto& c : cases) EXPECT_EQ(TimeSavedText(c.seconds, fakeText), QString::fromUtf8(c.text)) << c.seconds;
}

TEST(StatusTexts, TrayHintNamesWhatTheProgramIsDoing)
{
    struct Case {
        TrayState state;
        const char* expected;
    };
    // Loading and disabled together expect the loading text, so loading is checked before
    // disabled.
    TrayState loadingAndOff;
    loadingAndOff.loading = true;
    loadingAndOff.disabled = true;
    TrayState off;
    off.disabled = true;
    TrayState busy;
    // The busy users are joined with ", " into the one placeholder of text 869.
    busy.busyUsers = QStringList{"ann", "bo"};
    TrayState blocked;
    // A list with reasons other than 0 and 1 expects one text, and the list {0, 1} expects
    // another. In every case the hint begins with the given title and a line break.
    blocked.blockReasons = {0, 3, 9};
    TrayState idle;
    idle.blockReasons = {0, 1};
    const Case cases[] = {
        {loadingAndOff, "K v1\n<2940>"}, {off, "K v1\n<870>"},       {busy, "K v1\n<869:ann, bo>"},
        {blocked, "K v1\n<2706>"},       {idle, "K v1\n<2818>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TrayHintText(QStringLiteral("K v1"), c.state, fakeText), QString::fromUtf8(c.expected));
}

TEST(StatusTexts, AWindowLargerThanTheScreenIsMadeToFitIt)
{
    const QRect screen(0, 0, 800, 500);
    struct Case {
        QRect in, out;
    };
    // Each axis is fitted on its own. A height of 570 on a 500 screen becomes 500 at y 0. x 400
    // with width 750 ends at 1150, past 800, so x becomes 800 - 750 = 50. A negative origin moves
    // to 0, and a window larger in both directions becomes the screen itself.
    const Case cases[] = {
        {{10, 10, 750, 570}, {10, 0, 750, 500}},      // too tall: shrunk, moved up
        {{400, 100, 750, 300}, {50, 100, 750, 300}},  // hangs over the right edge
        {{-50, -20, 300, 200}, {0, 0, 300, 200}},     // starts left of and above the screen
        {{100, 100, 2000, 2000}, {0, 0, 800, 500}},
        {{20, 30, 300, 200}, {20, 30, 300, 200}},     // fits: unchanged
    };
    for (const Case& c : cases) EXPECT_EQ(FitToScreen(c.in, screen), c.out) << c.in.x() << "," << c.in.y();
    // Positions are taken against the given screen rectangle, not the origin: a window from x 1900
    // to 2500 lies inside a screen from 1600 to 2880 and is left as it is.
    EXPECT_EQ(FitToScreen(QRect(1900, 0, 600, 400), QRect(1600, 0, 1280, 1024)), QRect(1900, 0, 600, 400))
        << "a second monitor's own area";
}

TEST(StatusTexts, AFramedWindowIsFittedByItsWholeFrame)
{
    const QRect screen(0, 0, 1280, 800);
    struct Case {
        const char* what;
        QRect client, frame;
        bool known;
        QRect out;
    };
    // The margins are the client's offsets inside the frame: left 1, top 10, right 1, bottom 3. In
    // the first case the frame is 813 high on an 800 screen, so the client moves to y 10 and is
    // 800 - 13 = 787 high. In the second the frame ends at 290 + 613 = 903, 103 past the bottom,
    // so the client moves up from 300 to 197. In the last the client is cut to 1280 - 2 = 1278
    // wide at x 1.
    const Case cases[] = {
        // Title bar 10, borders 1, bottom edge 3 (a double-scale frame).
        {"kept at the top, as high as the screen", {100, 0, 900, 800}, {99, -10, 902, 813}, true, {100, 10, 900, 787}},
        {"below the screen's bottom", {100, 300, 900, 600}, {99, 290, 902, 613}, true, {100, 197, 900, 600}},
        {"inside: unchanged", {100, 50, 900, 600}, {99, 40, 902, 613}, true, {100, 50, 900, 600}},
        {"not framed yet: left as it is", {100, 0, 900, 800}, {100, 0, 900, 800}, false, {100, 0, 900, 800}},
        {"wider than the screen", {-5, 20, 1400, 500}, {-6, 10, 1402, 513}, true, {1, 20, 1278, 500}},
    };
    for (const Case& c : cases) {
        const FrameFit fit = FitFrameToScreen(c.client, c.frame, screen);
        // The case whose frame equals its client expects FrameKnown false and the client
        // untouched.
        EXPECT_EQ(fit.FrameKnown, c.known) << c.what;
        EXPECT_EQ(fit.Client, c.out) << c.what;
        if (c.known) {
            // The frame is rebuilt around the fitted client from the case's left and top offsets
            // plus the fixed right 1 and bottom 3, and the whole of it must lie on the screen.
            EXPECT_TRUE(screen.contains(fit.Client.marginsAdded(QMargins(c.client.left() - c.frame.left(),
                                                                         c.client.top() - c.frame.top(), 1, 3))))
                << c.what;
        }
    }
}
