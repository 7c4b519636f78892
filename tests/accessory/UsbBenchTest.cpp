#include "usb/UsbBench.h"

#include "accessory/BenchClient.h"
#include "base/Clock.h"
#include "support/ConfigManager.h"
#include "support/ManualClock.h"
#include "support/WaitUntil.h"
#include "support/fakeusb/FakeUsbBus.h"
#include "usb/UsbAoaHost.h"
#include "usb/UsbFormat.h"
#include "usb/UsbLogCapture.h"
#include "usb/UsbStatus.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace Vonari {
namespace {

using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::ElementsAreArray;
using Opening = BenchClient::Opening;
using Script = BenchClient::Script;

const std::string kWaiting = "USB bench: waiting for a KV-4...";
const std::string kCableUp = "cable up. Tap Connect in the KV-4 app...";
const std::string kNoSession = "no client session";
const std::string kStalled = "  the client stopped answering";
const std::string kSpeedNote = "  (USB 2.0 high speed peaks near 40 MB/s; full speed, which means "
                               "a bad cable or hub, near 1 MB/s)";
constexpr double kBytesPerMiB = 1024.0 * 1024.0;
// The bench's latency series, and the throughput Pings it keeps unanswered at most.
constexpr int kLatencyPings = 50;
constexpr size_t kOutstandingPings = 4;
constexpr uint32_t kLatencyPingBytes = 8;

struct BenchRun
{
    int result = -1;
    std::vector<std::string> lines; // the bench's own, without the "[usb]" log's
    double seconds = 0;
};

BenchRun runBench(int seconds, int kib, const UsbBenchLimits& limits = {},
                  Clock& clock = Clock::steady(), Clock& pollClock = Clock::steady())
{
    BenchRun run;
    const auto start = std::chrono::steady_clock::now();
    const CapturedStreams streams =
        captureStreams([&] { run.result = usbBench(clock, pollClock, seconds, kib, limits); });
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::istringstream out(streams.out);
    for (std::string line; std::getline(out, line);) {
        if (!line.starts_with("[usb]"))
            run.lines.push_back(line);
    }
    return run;
}

struct Latency
{
    double best;
    double median;
    double worst;
    int samples;
};

std::optional<Latency> latencyFigures(const std::string& line)
{
    static const std::regex pattern(
        R"(  latency: (\d+\.\d\d) ms best, (\d+\.\d\d) ms median, (\d+\.\d\d) ms worst \((\d+) samples\))");
    std::smatch match;
    if (!std::regex_match(line, match, pattern))
        return std::nullopt;
    return Latency{std::stod(match[1]), std::stod(match[2]), std::stod(match[3]),
                   std::stoi(match[4])};
}

struct Throughput
{
    double rate;
    double mib;
    double seconds;
    uint64_t frames;
    int kib;
};

std::optional<Throughput> throughputFigures(const std::string& line)
{
    static const std::regex pattern(
        R"(  throughput: (\d+\.\d\d) MB/s \((\d+\.\d) MiB in (\d+\.\d) s, (\d+) frames of (\d+) KiB\))");
    std::smatch match;
    if (!std::regex_match(line, match, pattern))
        return std::nullopt;
    return Throughput{std::stod(match[1]), std::stod(match[2]), std::stod(match[3]),
                      std::stoull(match[4]), std::stoi(match[5])};
}

// The figures agree with one another as printed: MiB from the frames, the rate from both.
void expectConsistent(const Throughput& figures)
{
    const double mib = double(figures.frames) * (figures.kib * 1024.0 + 12) / kBytesPerMiB;
    EXPECT_NEAR(figures.mib, mib, 0.051);
    if (figures.seconds > 0) {
        EXPECT_NEAR(figures.rate, mib / figures.seconds, mib / figures.seconds * 0.06 + 0.006);
    }
}

std::vector<BenchClient::Frame> framesOfType(const std::vector<BenchClient::Frame>& frames,
                                             UsbFrameType type, uint32_t length)
{
    std::vector<BenchClient::Frame> found;
    for (const BenchClient::Frame& frame : frames) {
        if (frame.type == type && frame.length == length)
            found.push_back(frame);
    }
    return found;
}

size_t pingsSeen(const BenchClient& client)
{
    const std::vector<BenchClient::Frame> frames = client.frames();
    return size_t(std::ranges::count(frames, UsbFrameType::Ping, &BenchClient::Frame::type));
}

std::vector<uint8_t> bytesOf(const std::string& text)
{
    return {text.begin(), text.end()};
}

// The bench starts a host of its own, which finds the system's device notifications.
class UsbBenchTest : public testing::Test
{
protected:
    UsbBenchTest() { installConfigManager(); }

    UsbLogLevelScope level{0};
    FakeUsbBus bus;
};

// A tablet still in its normal mode, switched by the bench's host, with a client that echoes
// every Ping: the whole run and everything it writes.
TEST_F(UsbBenchTest, MeasuresAnEchoingTabletFromSwitchToGoodbye)
{
    FakeTablet& tablet = bus.plug();
    const BenchClient client(tablet, {});
    const BenchRun run = runBench(1, 64);
    EXPECT_EQ(run.result, 0);
    ASSERT_EQ(run.lines.size(), 7u) << testing::PrintToString(run.lines);
    EXPECT_THAT(std::vector(run.lines.begin(), run.lines.begin() + 4),
                ElementsAre(kWaiting, kCableUp, "session up.", ""));
    const std::optional<Latency> latency = latencyFigures(run.lines[4]);
    ASSERT_TRUE(latency) << run.lines[4];
    EXPECT_EQ(latency->samples, 50);
    EXPECT_LE(latency->best, latency->median);
    EXPECT_LE(latency->median, latency->worst);
    EXPECT_LT(latency->worst, 2000);
    const std::optional<Throughput> throughput = throughputFigures(run.lines[5]);
    ASSERT_TRUE(throughput) << run.lines[5];
    EXPECT_EQ(throughput->kib, 64);
    EXPECT_GE(throughput->seconds, 1.0);
    EXPECT_LT(throughput->seconds, 5.0);
    EXPECT_GT(throughput->frames, 0u);
    expectConsistent(*throughput);
    EXPECT_EQ(run.lines[6], kSpeedNote);

    ASSERT_TRUE(client.waitForGoodbye(5000));
    const std::vector<BenchClient::Frame> frames = client.frames();
    EXPECT_FALSE(client.garbled());
    ASSERT_GE(frames.size(), 52u);
    EXPECT_EQ(frames.front().bytes,
              bytesOf(usbFrame(kHelloAck, hexBytes("020001000000"))));
    EXPECT_EQ(frames.back().bytes,
              bytesOf(usbFrame(kGoodbye, hexBytes("00"))));
    // One sequence across both phases: 50 latency Pings of 8 bytes, then full-size frames.
    const std::vector<BenchClient::Frame> latencyPings =
        framesOfType(frames, UsbFrameType::Ping, kLatencyPingBytes);
    ASSERT_EQ(latencyPings.size(), 50u);
    for (uint64_t i = 0; i < latencyPings.size(); ++i) {
        EXPECT_EQ(latencyPings[i].sequence, i + 1);
        EXPECT_EQ(latencyPings[i].bytes.size(), 20u);
    }
    const std::vector<BenchClient::Frame> bulkPings =
        framesOfType(frames, UsbFrameType::Ping, 64 * 1024);
    EXPECT_EQ(frames.size(), 2 + latencyPings.size() + bulkPings.size());
    for (uint64_t i = 0; i < bulkPings.size(); ++i) {
        EXPECT_EQ(bulkPings[i].sequence, 51 + i);
        EXPECT_TRUE(bulkPings[i].zeroTail);
    }
    // Every Ping written was echoed; at most four were still unanswered at the report.
    EXPECT_LE(throughput->frames, bulkPings.size());
    EXPECT_GE(throughput->frames + 4, bulkPings.size());
}

// A run of the bench on a clock of the test's, which moveTime moves while the bench runs. A run
// still waiting after that is ended by an hour's time, so that a failing test does not hang.
template <typename MoveTime>
BenchRun runBenchOnClock(int seconds, int kib, const UsbBenchLimits& limits, MoveTime moveTime)
{
    ManualClock clock;
    // The host's arrival poller waits apart, so that a wait the test awaits is the bench's.
    ManualClock pollClock;
    std::future<BenchRun> running = std::async(
        std::launch::async, [&] { return runBench(seconds, kib, limits, clock, pollClock); });
    moveTime(clock);
    if (running.wait_for(10s) != std::future_status::ready) {
        ADD_FAILURE() << "the bench still waits";
        clock.advance(1h);
    }
    return running.get();
}

// Moves the clock on by limit once a wait that long has begun.
void waitOut(ManualClock& clock, std::chrono::milliseconds limit)
{
    EXPECT_TRUE(clock.awaitWaitOf(limit));
    clock.advance(limit);
}

struct NoPipeCase
{
    const char* name;
    std::optional<FakeTabletSetup> tablet;
    std::chrono::milliseconds forPipe;
    std::chrono::milliseconds hostPause; // after the host's first look at the bus
    std::vector<std::string> lines;
};

class UsbBenchWithoutPipe : public UsbBenchTest, public testing::WithParamInterface<NoPipeCase>
{
};

// The host's fault, or its absence, is the reason given; the wait is the injected one.
TEST_P(UsbBenchWithoutPipe, ReportsTheHostsFaultAndFails)
{
    const NoPipeCase& c = GetParam();
    if (c.tablet)
        bus.plug(*c.tablet);
    const BenchRun run = runBenchOnClock(10, 256, {.forPipe = c.forPipe}, [&](ManualClock& clock) {
        // What the host found stands once it pauses after its first look at the bus.
        EXPECT_TRUE(clock.awaitWaitOf(c.hostPause));
        waitOut(clock, c.forPipe);
    });
    EXPECT_EQ(run.result, 1);
    EXPECT_THAT(run.lines, ElementsAreArray(c.lines));
    EXPECT_LT(run.seconds, 10.0);
    EXPECT_EQ(bus.liveContexts(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    UsbBench, UsbBenchWithoutPipe,
    testing::Values(
        NoPipeCase{"NoTablet",
                   std::nullopt,
                   300ms,
                   UsbAoaHost::kIdleDelay,
                   {kWaiting, "no accessory pipe: No fault."}},
        NoPipeCase{"AccessoryWithoutItsInterface",
                   FakeTabletSetup{.inAccessoryMode = true, .accessoryInterface = false},
                   1000ms,
                   UsbAoaHost::kFaultDelay,
                   {kWaiting,
                    "no accessory pipe: " + usbFaultMessage(UsbStatus::NoAccessoryInterface),
                    "  " + formatVidPid(0x18D1, 0x2D01) + " has no accessory interface"}}),
    [](const testing::TestParamInfo<NoPipeCase>& info) { return std::string(info.param.name); });

struct GreetingCase
{
    const char* name;
    Opening opening;
    std::chrono::milliseconds forHello;
    std::vector<std::string> lines;
};

class UsbBenchGreeting : public UsbBenchTest, public testing::WithParamInterface<GreetingCase>
{
};

// No session means no HelloAck, and result 2; only silence waits out the limit.
TEST_P(UsbBenchGreeting, WithoutAHelloEndsWithNoClientSession)
{
    const GreetingCase& c = GetParam();
    const BenchClient client(bus.plug({.inAccessoryMode = true}), {.opening = c.opening});
    const BenchRun run = runBenchOnClock(10, 256, {.forHello = c.forHello}, [&](ManualClock& clock) {
        if (c.opening == Opening::Silent)
            waitOut(clock, c.forHello);
    });
    EXPECT_EQ(run.result, 2);
    EXPECT_THAT(run.lines, ElementsAreArray(c.lines));
    EXPECT_LT(run.seconds, 10.0);
    EXPECT_TRUE(client.frames().empty());
}

INSTANTIATE_TEST_SUITE_P(
    UsbBench, UsbBenchGreeting,
    testing::Values(GreetingCase{"SilentClient", Opening::Silent, 300ms,
                                 {kWaiting, kCableUp, kNoSession}},
                    GreetingCase{"OlderProtocol", Opening::OlderProtocol, 60s,
                                 {kWaiting, kCableUp,
                                  "  the client speaks the older VNCT protocol, which has",
                                  "  no frame this bench can borrow. Update the client.",
                                  kNoSession}},
                    GreetingCase{"UnpluggedBeforeHello", Opening::Unplug, 60s,
                                 {kWaiting, kCableUp, kNoSession}}),
    [](const testing::TestParamInfo<GreetingCase>& info) { return std::string(info.param.name); });

struct SilenceCase
{
    const char* name;
    int answeredPings;
    std::optional<int> latencySamples; // none: "no answer"
    uint64_t frames;
};

class UsbBenchSilence : public UsbBenchTest, public testing::WithParamInterface<SilenceCase>
{
};

// A client that falls silent ends the latency series at the unanswered Ping and the throughput
// phase at the stall limit, long before its seconds are up; the figures so far are reported.
TEST_P(UsbBenchSilence, ReportsWhatWasAnsweredBeforeTheClientFellSilent)
{
    const SilenceCase& c = GetParam();
    const BenchClient client(bus.plug({.inAccessoryMode = true}),
                             {.answeredPings = c.answeredPings});
    // Once the client has seen the Ping it leaves unanswered, the bench waits only for what
    // never comes; during the throughput phase that is four Pings later.
    const auto waitOutOnceSeen = [&](ManualClock& clock, size_t pings,
                                     std::chrono::milliseconds limit) {
        EXPECT_TRUE(waitUntil([&] { return pingsSeen(client) >= pings; }));
        waitOut(clock, limit);
    };
    const BenchRun run = runBenchOnClock(
        30, 4, {.perPing = 200ms, .stall = 300ms}, [&](ManualClock& clock) {
            size_t pings = size_t(c.answeredPings) + kOutstandingPings;
            if (c.answeredPings < kLatencyPings) {
                waitOutOnceSeen(clock, size_t(c.answeredPings) + 1, 200ms);
                ++pings;
            }
            waitOutOnceSeen(clock, pings, 300ms);
        });
    EXPECT_EQ(run.result, 0);
    ASSERT_EQ(run.lines.size(), 8u) << testing::PrintToString(run.lines);
    if (c.latencySamples) {
        const std::optional<Latency> latency = latencyFigures(run.lines[4]);
        ASSERT_TRUE(latency) << run.lines[4];
        EXPECT_EQ(latency->samples, *c.latencySamples);
    } else {
        EXPECT_EQ(run.lines[4], "  latency: no answer");
    }
    EXPECT_EQ(run.lines[5], kStalled);
    const std::optional<Throughput> throughput = throughputFigures(run.lines[6]);
    ASSERT_TRUE(throughput) << run.lines[6];
    EXPECT_EQ(throughput->frames, c.frames);
    EXPECT_LT(throughput->seconds, 5.0);
    expectConsistent(*throughput);
    EXPECT_EQ(run.lines[7], kSpeedNote);
    EXPECT_TRUE(client.waitForGoodbye(5000));
}

INSTANTIATE_TEST_SUITE_P(
    UsbBench, UsbBenchSilence,
    testing::Values(SilenceCase{"NeverAnswers", 0, std::nullopt, 0},
                    SilenceCase{"DuringTheLatencySeries", 20, 20, 0},
                    SilenceCase{"DuringTheThroughputPhase", 60, 50, 10}),
    [](const testing::TestParamInfo<SilenceCase>& info) { return std::string(info.param.name); });

std::string brokenHeader(char reserved6)
{
    std::string bytes = BenchClient::pong(0x37);
    bytes[6] = reserved6;
    return bytes;
}

std::string overlongHeader()
{
    std::string bytes(kUsbFrameHeaderBytes, '\0');
    writeUsbFrameHeader(bytes.data(), UsbFrameType::Pong, kUsbMaxPayloadBytes + 1);
    return bytes;
}

struct BadHeaderCase
{
    const char* name;
    std::vector<std::string> interjection; // written after the Pong of the 55th Ping
    uint64_t extraPongs;                   // whole Pongs among those bytes
};

class UsbBenchBadHeader : public UsbBenchTest, public testing::WithParamInterface<BadHeaderCase>
{
};

// Bytes that break the framing mid-run are skipped up to the next magic and the count goes on:
// the client's Goodbye at the 70th Ping ends the phase with every Pong before it counted.
TEST_P(UsbBenchBadHeader, ResynchronisesAtTheNextMagicAndCountsOn)
{
    const BadHeaderCase& c = GetParam();
    const BenchClient client(
        bus.plug({.inAccessoryMode = true}),
        {.goodbyeAt = 70, .interjectAfter = 55, .interjection = c.interjection});
    const BenchRun run = runBench(30, 4);
    EXPECT_EQ(run.result, 0);
    ASSERT_EQ(run.lines.size(), 7u) << testing::PrintToString(run.lines);
    const std::optional<Latency> latency = latencyFigures(run.lines[4]);
    ASSERT_TRUE(latency) << run.lines[4];
    EXPECT_EQ(latency->samples, 50);
    const std::optional<Throughput> throughput = throughputFigures(run.lines[5]);
    ASSERT_TRUE(throughput) << run.lines[5];
    EXPECT_EQ(throughput->frames, 19 + c.extraPongs);
    expectConsistent(*throughput);
    EXPECT_EQ(run.lines[6], kSpeedNote);
}

INSTANTIATE_TEST_SUITE_P(
    UsbBench, UsbBenchBadHeader,
    testing::Values(
        BadHeaderCase{"NoMagicAtAll", {"not a frame, only noise"}, 0},
        BadHeaderCase{"ReservedByteSet", {brokenHeader(1)}, 0},
        BadHeaderCase{"PayloadTooLong", {overlongHeader()}, 0},
        BadHeaderCase{"PartialMagicBeforeTheNextFrame", {"noise VNR"}, 0},
        BadHeaderCase{"MagicSplitAcrossWrites",
                      {"noise-noise-VN", BenchClient::pong(55).substr(2)},
                      1}),
    [](const testing::TestParamInfo<BadHeaderCase>& info) { return std::string(info.param.name); });

struct ClampCase
{
    const char* name;
    int seconds;
    int kib;
    int frameKib;
};

class UsbBenchClamping : public UsbBenchTest, public testing::WithParamInterface<ClampCase>
{
};

// Seconds below 1 run a one-second phase; the frame size stays within 4..4096 KiB.
TEST_P(UsbBenchClamping, KeepsSecondsAndFrameSizeInRange)
{
    const ClampCase& c = GetParam();
    const BenchClient client(bus.plug({.inAccessoryMode = true}), {});
    const BenchRun run = runBench(c.seconds, c.kib);
    EXPECT_EQ(run.result, 0);
    ASSERT_EQ(run.lines.size(), 7u) << testing::PrintToString(run.lines);
    const std::optional<Throughput> throughput = throughputFigures(run.lines[5]);
    ASSERT_TRUE(throughput) << run.lines[5];
    EXPECT_EQ(throughput->kib, c.frameKib);
    EXPECT_GE(throughput->seconds, 1.0);
    EXPECT_LT(throughput->seconds, 5.0);
    // How many frames one real second moves depends on the machine's load, and may be none on
    // a busy one; every bulk ping that went out has the clamped size.
    for (const BenchClient::Frame& frame : client.frames()) {
        if (frame.type == UsbFrameType::Ping && frame.length != kLatencyPingBytes) {
            EXPECT_EQ(frame.length, uint32_t(c.frameKib) * 1024);
        }
    }
    const std::vector<BenchClient::Frame> bulkPings =
        framesOfType(client.frames(), UsbFrameType::Ping, uint32_t(c.frameKib) * 1024);
    EXPECT_GE(bulkPings.size(), throughput->frames);
}

INSTANTIATE_TEST_SUITE_P(
    UsbBench, UsbBenchClamping,
    testing::Values(ClampCase{"ZeroSecondsTinyFrames", 0, 1, 4},
                    ClampCase{"NegativeSecondsHugeFrames", -5, 100000, 4096},
                    ClampCase{"WithinRange", 1, 300, 300}),
    [](const testing::TestParamInfo<ClampCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace Vonari
