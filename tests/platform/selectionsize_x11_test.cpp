// Reading another program's offer within a bound of bytes and one deadline
// for the whole read, against owners that answer late, send pieces of any
// format, or send without end; what is left of a transfer cut short is
// dropped by a drain that ends, its connection with it.
#include "platform/SelectionSize.h"
#include "tests/support/SelectionOwner.h"
#include "tests/support/Wait.h"
#include "tests/support/XvfbSession.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

using platform::SelectionOutcome;
using Offer = testsupport::SelectionOwner::Offer;

// The threads of this process that drop what is left of a transfer.
int drainThreads()
{
    int n = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& t : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(t + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == platform::kDrainThreadName) ++n;
    }
    return n;
}

class SelectionRead : public ::testing::Test {
protected:
    // The reader opens the display DISPLAY names, as the program does.
    void SetUp() override
    {
        ASSERT_TRUE(x.ok()) << x.error().toStdString();
        setenv("DISPLAY", x.display().toLatin1().constData(), 1);
    }
    // Every drain of the test ended.
    void TearDown() override
    {
        EXPECT_TRUE(testsupport::waitFor([] { return drainThreads() == 0; }, platform::kDrainMs + 5000));
    }
    platform::SelectionRead read(std::int64_t bound, int wholeMs = 2000)
    {
        return platform::ReadSelectionUpTo("CLIPBOARD", {"UTF8_STRING"}, bound, wholeMs);
    }
    testsupport::XvfbSession x;
};

struct Case {
    const char* name;
    Offer offer;
    std::int64_t bound;
    SelectionOutcome outcome;
    std::int64_t size; // Read: the bytes; TooLarge: at least
};

class SelectionReadCases : public SelectionRead, public ::testing::WithParamInterface<Case> {};

} // namespace

TEST_P(SelectionReadCases, EndsAsTheOwnerHandsItOut)
{
    const Case& c = GetParam();
    testsupport::SelectionOwner owner(x.display(), c.offer);
    ASSERT_TRUE(owner.owns());
    // The rows that count what comes have time for it on a loaded machine;
    // the late ones keep the paste's own deadline.
    const bool counts = c.outcome == SelectionOutcome::Read || c.outcome == SelectionOutcome::TooLarge;
    const platform::SelectionRead got = read(c.bound, counts ? 10000 : 2000);
    EXPECT_EQ(int(got.outcome), int(c.outcome));
    if (c.outcome == SelectionOutcome::Read) {
        EXPECT_EQ(got.size, c.size);
        EXPECT_EQ(got.bytes.size(), c.size);
    } else {
        EXPECT_TRUE(got.bytes.isEmpty());
    }
    if (c.outcome == SelectionOutcome::TooLarge) {
        EXPECT_GT(got.size, c.bound);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Owners, SelectionReadCases,
    ::testing::Values(
        // Within the bound: at once, incrementally, in 16- and 32-bit pieces.
        Case{"Small", Offer{.bytes = 5}, 100, SelectionOutcome::Read, 5},
        Case{"Incremental", Offer{.bytes = 300000, .piece = 65536}, 400000, SelectionOutcome::Read, 300000},
        Case{"Incremental32Bit", Offer{.bytes = 300000, .format = 32, .piece = 65536}, 400000,
             SelectionOutcome::Read, 300000},
        Case{"Single16Bit", Offer{.bytes = 1000, .format = 16}, 2000, SelectionOutcome::Read, 1000},
        // Over it: announced, or counted piece by piece whatever the format
        // (an owner that announces less than it sends, or sends without end).
        Case{"Announced50MB", Offer{.bytes = 50 << 20}, 1500000, SelectionOutcome::TooLarge, 0},
        Case{"LateThen50MB", Offer{.bytes = 50 << 20, .dataLateMs = 1200}, 1500000, SelectionOutcome::TooLarge, 0},
        Case{"UnderAnnounced32Bit", Offer{.bytes = 4 << 20, .format = 32, .announced = 4}, 1500000,
             SelectionOutcome::TooLarge, 0},
        // A few pieces over the bound: counted within the deadline on a loaded machine too.
        Case{"WithoutEnd32Bit", Offer{.bytes = -1, .format = 32}, 300000, SelectionOutcome::TooLarge, 0},
        // Late beyond the deadline, for the data or for each answer.
        Case{"DataLate3s", Offer{.bytes = 5, .dataLateMs = 3000}, 100, SelectionOutcome::NotHandedOver, 0},
        Case{"EveryAnswerLate1500ms", Offer{.bytes = 5, .targetsLateMs = 1500, .dataLateMs = 1500}, 100,
             SelectionOutcome::NotHandedOver, 0},
        // Listed, not the target asked for.
        Case{"OtherTarget", Offer{.target = "text/html", .bytes = 5}, 100, SelectionOutcome::NotOffered, 0}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Reads of a transfer in many pieces, one after another as pastes come: each
// piece is taken as it comes, none waits for the deadline while the reader
// sleeps beside a notice it already holds.
TEST_F(SelectionRead, ReadsOfATransferInPiecesAreEachHandedOver)
{
    constexpr std::int64_t kBytes = 1200000;
    testsupport::SelectionOwner owner(x.display(), Offer{.bytes = kBytes, .piece = 65536});
    ASSERT_TRUE(owner.owns());
    int late = 0, other = 0;
    for (int i = 0; i < 1000; ++i) {
        const platform::SelectionRead got = read(2 * kBytes);
        if (got.outcome == SelectionOutcome::NotHandedOver)
            ++late;
        else if (got.outcome != SelectionOutcome::Read || got.size != kBytes)
            ++other;
    }
    EXPECT_EQ(late, 0);
    EXPECT_EQ(other, 0);
}

TEST_F(SelectionRead, NothingOwnedIsNotOffered)
{
    EXPECT_EQ(int(read(100).outcome), int(SelectionOutcome::NotOffered));
}

// A transfer without end cut short: its drain ends within its time, the
// connection with it (the owner sees the requestor's window go), and the
// owner serves the next request.
TEST_F(SelectionRead, DrainOfATransferWithoutEndEndsWithItsConnection)
{
    testsupport::SelectionOwner owner(x.display(), Offer{.bytes = -1});
    ASSERT_TRUE(owner.owns());
    // A few pieces over the bound, with time for them on a loaded machine.
    ASSERT_EQ(int(read(300000, 10000).outcome), int(SelectionOutcome::TooLarge));
    EXPECT_EQ(drainThreads(), 1);
    const auto gone = [&] { return owner.requestorGone() && drainThreads() == 0; };
    EXPECT_TRUE(testsupport::waitFor(gone, 10000));
    EXPECT_GT(owner.served(), 300000);
}

// More transfers cut short at once than drains run: the ones beyond close
// their connection at once.
TEST_F(SelectionRead, DrainsBeyondTheirNumberCloseAtOnce)
{
    std::vector<std::unique_ptr<testsupport::SelectionOwner>> owners;
    for (int i = 0; i <= platform::kDrains; ++i) {
        owners.push_back(std::make_unique<testsupport::SelectionOwner>(x.display(), Offer{.bytes = -1}));
        ASSERT_TRUE(owners.back()->owns());
        // Beside the drains under way, which keep the server busy: time enough.
        ASSERT_EQ(int(read(100000, 10000).outcome), int(SelectionOutcome::TooLarge));
    }
    EXPECT_EQ(drainThreads(), platform::kDrains);
    EXPECT_TRUE(testsupport::waitFor([&] { return owners.back()->requestorGone(); }, 1000));
}
