#include "program/FlightStreamer.h"

#include "base/FlightKind.h"
#include "base/FlightRecorder.h"
#include "base/ServerOptions.h"
#include "program/CommandLine.h"
#include "program/OptionTable.h"
#include "support/FreshProcess.h"
#include "support/LogCapture.h"
#include "support/TcpPeer.h"
#include "support/WaitUntil.h"

#include <QCommandLineParser>
#include <QHostAddress>
#include <QTcpServer>
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <string>
#include <thread>

// The streamer thread as a viewer meets it. It starts once per process, so each test runs in a
// process of its own.

namespace Vonari {
namespace {

constexpr int kStreamerPatienceMs = 10000;
// Far more than fits in one turn of the stream, so several turns' text reaches a viewer.
constexpr uint64_t kUnreadRecords = 1'000'000;

// The streamer started on a port this test holds, so that it always takes the fallback and never
// the port a real server would use.
class StreamerOnFallbackPort
{
public:
    StreamerOnFallbackPort()
    {
        if (!held.listen(QHostAddress::LocalHost, 0))
            return;
        FlightStreamer::start(held.serverPort());
    }

    // 0 when the streamer does not listen.
    uint16_t port() const { return FlightStreamer::port(); }

    QTcpServer held;
};

// Until the viewer has the whole header.
bool waitForBegin(const TcpPeer& viewer)
{
    return waitUntil([&] { return viewer.received().contains("begin\n"); }, kStreamerPatienceMs);
}

TEST(FlightStreamerTest, ListensOnAFreeLoopbackPortWhenItsOwnIsTaken)
{
    runInFreshProcess([] {
        const StreamerOnFallbackPort streamer;
        const uint16_t port = streamer.port();
        ASSERT_NE(port, 0);
        EXPECT_NE(port, streamer.held.serverPort());

        TcpPeer viewer(port);
        ASSERT_TRUE(waitForBegin(viewer));
        EXPECT_TRUE(viewer.received().startsWith("voflight 1 server "));
    });
}

TEST(FlightStreamerTest, ASecondViewerWaitsUntilTheFirstHasGone)
{
    runInFreshProcess([] {
        const StreamerOnFallbackPort streamer;
        const uint16_t port = streamer.port();
        ASSERT_NE(port, 0);
        FlightRecorder& recorder = FlightRecorder::instance();

        TcpPeer first(port);
        ASSERT_TRUE(waitForBegin(first));
        TcpPeer second(port);
        ASSERT_TRUE(second.waitConnected());
        // A round trip with the first viewer: the streamer is busy with it, not with the second.
        first.send("t");
        ASSERT_TRUE(waitUntil([&] { return first.received().contains("\nclock "); }, kStreamerPatienceMs));
        EXPECT_EQ(second.receivedCount(), 0);

        first.close();
        ASSERT_TRUE(waitForBegin(second));
        EXPECT_TRUE(recorder.hasReader());
        second.close();
        EXPECT_TRUE(waitUntil([&] { return !recorder.hasReader(); }, kStreamerPatienceMs));
    });
}

// Records keep the stream busy while the first viewer stops reading and resets the connection;
// a SIGPIPE on the streamer's next send would end the process.
TEST(FlightStreamerTest, AViewerThatVanishesMidStreamLeavesTheStreamerServing)
{
    runInFreshProcess([] {
        std::signal(SIGPIPE, SIG_DFL);
        const StreamerOnFallbackPort streamer;
        const uint16_t port = streamer.port();
        ASSERT_NE(port, 0);
        FlightRecorder& recorder = FlightRecorder::instance();
        std::atomic<bool> writing{true};
        std::thread writer([&] {
            for (uint32_t value = 0; writing.load(); ++value)
                FlightRecorder::mark(FlightKind::Queue, value);
        });

        {
            TcpPeer vanishing(port);
            ASSERT_TRUE(waitUntil([&] { return vanishing.received().contains("\nr "); },
                                  kStreamerPatienceMs));
            // Text that arrives from here on stays unread, so the close resets the connection.
            vanishing.setReading(false);
            const uint64_t from = recorder.newestSeq();
            ASSERT_TRUE(waitUntil([&] { return recorder.newestSeq() > from + kUnreadRecords; },
                                  kStreamerPatienceMs));
            vanishing.close();
        }
        TcpPeer next(port);
        EXPECT_TRUE(waitUntil([&] { return next.received().contains("\nr "); }, kStreamerPatienceMs));
        next.close();
        writing = false;
        writer.join();
        EXPECT_TRUE(waitUntil([&] { return !recorder.hasReader(); }, kStreamerPatienceMs));
    });
}

bool applyArguments(const QStringList& arguments)
{
    QCommandLineParser parser;
    addOptions(parser);
    ServerOptions options;
    return parser.parse(arguments) && applyOptions(parser, arguments, options);
}

struct ProfileCase
{
    const char* name;
    bool profile;
};

const ProfileCase kProfileCases[] = {{"WithProfile", true}, {"WithoutProfile", false}};

class FlightStreamerOptionsTest : public testing::TestWithParam<ProfileCase>
{
};

// The stream starts in every serving run; only --profile makes the recorder take records with
// no viewer connected.
TEST_P(FlightStreamerOptionsTest, ApplyingTheOptionsStartsTheStream)
{
    const bool profile = GetParam().profile;
    runInFreshProcess([profile] {
        QStringList arguments{QStringLiteral("VonariServer")};
        if (profile)
            arguments << QStringLiteral("--profile");
        LogCapture console;
        const bool applied = applyArguments(arguments);
        ASSERT_TRUE(applied);
        EXPECT_NE(FlightStreamer::port(), 0);
        EXPECT_EQ(FlightRecorder::instance().hasReader(), profile);
    });
}

INSTANTIATE_TEST_SUITE_P(Profile, FlightStreamerOptionsTest, testing::ValuesIn(kProfileCases),
                         [](const testing::TestParamInfo<ProfileCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace Vonari
