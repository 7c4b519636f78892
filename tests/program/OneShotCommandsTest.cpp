#include "program/OneShotCommands.h"

#include "program/OptionTable.h"
#include "support/ManualClock.h"
#include "usb/UsbLogCapture.h"

#include <QCommandLineParser>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>

namespace Vonari {
namespace {

using namespace std::chrono_literals;

// No tablet on this machine's bus: the bench gives up once its 20-second wait for a pipe is
// over, on the clock it was given, and the process is to end with exit code 1.
TEST(OneShotCommands, TheUsbBenchWithoutATabletEndsWithExitCodeOne)
{
    QCommandLineParser parser;
    addOptions(parser);
    ASSERT_TRUE(parser.parse({QStringLiteral("VonariServer"), QStringLiteral("--usb-bench"),
                              QStringLiteral("1")}));
    const UsbLogLevelScope level(usbLogLevel());
    ManualClock clock;
    std::optional<int> result;
    const CapturedStreams streams = captureStreams([&] {
        std::future<std::optional<int>> run =
            std::async(std::launch::async, [&] { return runOneShotCommand(parser, clock); });
        const bool waiting = clock.awaitWaitOf(20s);
        clock.advance(20s);
        EXPECT_TRUE(waiting);
        ASSERT_EQ(run.wait_for(10s), std::future_status::ready);
        result = run.get();
    });
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(streams.out.starts_with("USB bench: waiting for a KV-4...\n")) << streams.out;
    EXPECT_NE(streams.out.find("no accessory pipe: "), std::string::npos) << streams.out;
}

} // namespace
} // namespace Vonari
