#include "links/TcpInfoSampler.h"

#include "support/ManualClock.h"

#include <gtest/gtest.h>

namespace Vonari {
namespace {

constexpr SOCKET kSocket = 7;

// The figures a test hands the sampler, as the TCP stack would report them.
class FakeFigures final : public TcpFigureSource
{
public:
    bool sendBufferBytes(SOCKET, int& bytes) const override
    {
        bytes = sendBuffer;
        return sendBufferKnown;
    }

    bool tcpInfo(SOCKET, TCP_INFO_v0& out) const override
    {
        ++infoReads;
        out = info;
        return infoKnown;
    }

    bool sendBufferKnown = true;
    int sendBuffer = 0;
    bool infoKnown = true;
    TCP_INFO_v0 info{};
    mutable int infoReads = 0;
};

class TcpInfoSamplerTest : public testing::Test
{
protected:
    LinkStats sampleAt(uint64_t micros)
    {
        clock.advance(int64_t(micros) * 1000 - clock.nowNs());
        LinkStats stats;
        sampler.sample(kSocket, stats);
        return stats;
    }

    FakeFigures figures;
    ManualClock clock{ManualClock::Waits::Stand, 0};
    TcpInfoSampler sampler{figures, clock};
};

struct RateStep
{
    const char* what;
    uint64_t atMicros;
    uint64_t bytesOut;
    uint32_t bytesRetransmitted;
    int64_t rate;
};

// One sampler through a run of samples; the clock starts at 0, which is a time like any other.
constexpr RateStep kRateSteps[] = {
    {"nothing sent yet: no rate point", 0, 0, 0, 0},
    {"the first bytes sent make the first point", 0, 5'000, 0, 0},
    {"400 ms later is too soon", 400'000, 400'000, 0, 0},
    {"1 s after the first point", 1'000'000, 1'005'000, 0, 1'000'000},
    {"499,999 us after the point is too soon", 1'499'999, 9'000'000, 0, 1'000'000},
    {"bytes going back change nothing", 1'500'000, 1'000'000, 0, 1'000'000},
    {"retransmitted bytes are not new bytes", 2'000'000, 1'605'000, 100'000, 500'000},
    {"a later point", 3'000'000, 2'605'000, 100'000, 1'000'000},
    {"more retransmitted than sent is nothing sent", 3'200'000, 100'000, 200'000, 1'000'000},
    {"an uneven interval, in integer arithmetic", 3'750'000, 3'405'000, 100'000, 1'066'666},
};

TEST_F(TcpInfoSamplerTest, RateMovesAtMostEvery500MillisecondsFromSentBytes)
{
    for (const RateStep& step : kRateSteps) {
        SCOPED_TRACE(step.what);
        figures.info.BytesOut = step.bytesOut;
        figures.info.BytesRetrans = step.bytesRetransmitted;
        EXPECT_EQ(sampleAt(step.atMicros).sendRate, step.rate);
    }
}

TEST_F(TcpInfoSamplerTest, FiguresAreAddedAndTheRoundTripTimeIsSet)
{
    figures.sendBuffer = 65'536;
    figures.info.RttUs = 250;
    figures.info.Cwnd = 43'690;
    figures.info.BytesInFlight = 1'000;
    LinkStats stats;
    stats.capacityBytes = 1;
    stats.rttMicros = 9'999;
    stats.congestionWindow = 2;
    stats.outstandingBytes = 3;
    stats.queuedBytes = 4;
    sampler.sample(kSocket, stats);
    EXPECT_EQ(stats.capacityBytes, 65'537);
    EXPECT_EQ(stats.rttMicros, 250);
    EXPECT_EQ(stats.congestionWindow, 43'692);
    EXPECT_EQ(stats.outstandingBytes, 1'003);
    EXPECT_EQ(stats.queuedBytes, 4);

    figures.info.RttUs = 0;
    sampler.sample(kSocket, stats);
    EXPECT_EQ(stats.rttMicros, 250);
}

TEST_F(TcpInfoSamplerTest, TheSendBufferSizeIsReadAgainOnlyOnceTheRateIntervalHasPassed)
{
    figures.sendBuffer = 65'536;
    EXPECT_EQ(sampleAt(0).capacityBytes, 65'536);
    figures.sendBuffer = 131'072;
    EXPECT_EQ(sampleAt(TcpInfoSampler::kRateIntervalMicros - 1).capacityBytes, 65'536);
    EXPECT_EQ(sampleAt(TcpInfoSampler::kRateIntervalMicros).capacityBytes, 131'072);
}

TEST_F(TcpInfoSamplerTest, FailedQueriesLeaveTheirFiguresOutButTheRateStays)
{
    figures.info.BytesOut = 1'000;
    sampleAt(1'000'000);
    figures.info.BytesOut = 501'000;
    ASSERT_EQ(sampleAt(1'500'000).sendRate, 1'000'000);

    figures.sendBufferKnown = false;
    figures.infoKnown = false;
    figures.sendBuffer = 65'536;
    figures.info.RttUs = 250;
    const LinkStats stats = sampleAt(9'000'000);
    EXPECT_EQ(stats.capacityBytes, 0);
    EXPECT_EQ(stats.rttMicros, 0);
    EXPECT_EQ(stats.congestionWindow, 0);
    EXPECT_EQ(stats.sendRate, 1'000'000);
}

// Two samples, the figures of the stack changing between them as the first one leaves them.
struct SettledCase
{
    const char* what;
    int64_t firstQueued;
    uint32_t firstInFlight;
    bool firstKnown;
    int64_t firstHanded;
    int64_t secondQueued;
    int64_t secondHanded;
    bool secondReads;
};

constexpr int64_t kUnknown = TcpInfoSampler::kHandedUnknown;

constexpr SettledCase kSettledCases[] = {
    {"all acknowledged and nothing handed over since", 0, 0, true, 500, 0, 500, false},
    {"bytes handed over since", 0, 0, true, 500, 0, 600, true},
    {"bytes queued since", 0, 0, true, 500, 10, 500, true},
    {"bytes were in flight", 0, 1, true, 500, 0, 500, true},
    {"bytes were queued", 10, 0, true, 500, 0, 500, true},
    {"the last read failed", 0, 0, false, 500, 0, 500, true},
    {"the sender counts nothing", 0, 0, true, kUnknown, 0, kUnknown, true},
};

TEST_F(TcpInfoSamplerTest, AnIdleSocketKeepsItsFiguresWithoutAReadUntilItIsGivenBytes)
{
    for (const SettledCase& test : kSettledCases) {
        SCOPED_TRACE(test.what);
        TcpInfoSampler fresh{figures, clock};
        figures.infoReads = 0;
        figures.infoKnown = test.firstKnown;
        figures.info = TCP_INFO_v0{};
        figures.info.RttUs = 250;
        figures.info.Cwnd = 43'690;
        figures.info.BytesInFlight = test.firstInFlight;
        figures.info.BytesOut = 5'000;
        LinkStats first;
        first.queuedBytes = test.firstQueued;
        fresh.sample(kSocket, first, test.firstHanded);

        // What a read would find now; kept figures are those of the first read.
        figures.infoKnown = true;
        figures.info.RttUs = 900;
        figures.info.Cwnd = 1;
        LinkStats second;
        second.queuedBytes = test.secondQueued;
        fresh.sample(kSocket, second, test.secondHanded);
        EXPECT_EQ(figures.infoReads, test.secondReads ? 2 : 1);
        EXPECT_EQ(second.rttMicros, test.secondReads ? 900 : 250);
        EXPECT_EQ(second.congestionWindow, test.secondReads ? 1 : 43'690);
    }
}

TEST_F(TcpInfoSamplerTest, KeptFiguresMoveTheRateAsReadOnesWould)
{
    figures.info.BytesOut = 1'000;
    LinkStats stats;
    sampler.sample(kSocket, stats, 1'000);
    figures.info.BytesOut = 501'000;
    clock.advance(500'000'000);
    stats = {};
    sampler.sample(kSocket, stats, 501'000);
    ASSERT_EQ(stats.sendRate, 1'000'000);
    // Nothing was sent in the next interval: the rate falls to 0 without another read.
    clock.advance(500'000'000);
    stats = {};
    sampler.sample(kSocket, stats, 501'000);
    EXPECT_EQ(figures.infoReads, 2);
    EXPECT_EQ(stats.sendRate, 0);
}

TEST_F(TcpInfoSamplerTest, NoSocketAddsNothing)
{
    figures.sendBuffer = 65'536;
    figures.info.RttUs = 250;
    LinkStats stats;
    sampler.sample(INVALID_SOCKET, stats);
    EXPECT_EQ(stats.capacityBytes, 0);
    EXPECT_EQ(stats.rttMicros, 0);
}

} // namespace
} // namespace Vonari
