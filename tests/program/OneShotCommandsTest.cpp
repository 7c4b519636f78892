#include "program/OneShotCommands.h"

#include "program/OptionTable.h"
#include "program/ServerProcess.h"
#include "support/DriverPackageFile.h"
#include "support/ManualClock.h"
#include "base/WideString.h"
#include "usb/UsbLogCapture.h"

#include <sim/Machine.h>
#include <windows.h>

#include <QCommandLineParser>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <string>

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

// A server that holds its stop event and never lets go: --stop sets the event, waits its 15
// seconds on the clock it was given, then says the server is still shutting down and ends with
// exit code 1.
TEST(OneShotCommands, StopGivesUpOnAServerThatStays)
{
    // Named objects of the test's own, so that no server another test runs is asked to stop.
    const std::string sharedNames = sim::namespaceRoot();
    QTemporaryDir names;
    sim::setNamespaceRoot(names.path().toStdString());
    const HANDLE holder = CreateEventW(nullptr, TRUE, FALSE, W("Local\\VonariServerStop"));
    ASSERT_NE(holder, nullptr);
    QCommandLineParser parser;
    addOptions(parser);
    ASSERT_TRUE(parser.parse({QStringLiteral("VonariServer"), QStringLiteral("--stop")}));
    ManualClock clock(ManualClock::Pauses::Pass);
    const int64_t askedNs = clock.nowNs();
    std::optional<int> result;
    const CapturedStreams streams =
        captureStreams([&] { result = runOneShotCommand(parser, clock); });
    EXPECT_EQ(result, 1);
    EXPECT_GE(clock.nowNs() - askedNs, std::chrono::nanoseconds(15s).count());
    EXPECT_TRUE(streams.out.ends_with("asked to stop, still shutting down\n")) << streams.out;
    EXPECT_EQ(WaitForSingleObject(holder, 0), WAIT_OBJECT_0);
    CloseHandle(holder);
    sim::setNamespaceRoot(sharedNames);
}

// The program's machine starts empty: the package beside it is staged and bound to nothing, and
// removing it from a store that never held it succeeds. Without a path, each command takes the
// package beside the program, as the probe's advice runs it.
// Standard error also carries the display log's lines, so only the "[usb]" ones are compared.
TEST(OneShotCommands, TheUsbDriverCommandsEndWithTheirResultAndLines)
{
    const QString kPackage = usbDriverPackageBesideServer();
    const QByteArray kStaged =
        "[usb] USB driver package staged\n[usb] USB driver staged; it will bind when the KV-4 "
        "is connected and the Glance app is open\n";
    const struct
    {
        QStringList arguments;
        int exitCode;
        QByteArray out;
        QByteArray err;
    } cases[] = {
        {{QStringLiteral("--install-usb-driver"), kPackage}, 0, kStaged, ""},
        {{QStringLiteral("--install-usb-driver")}, 0, kStaged, ""},
        {{QStringLiteral("--install-usb-driver"), QStringLiteral("--usb-debug"),
          QStringLiteral("1")},
         0, kStaged, ""},
        {{QStringLiteral("--uninstall-usb-driver"), kPackage}, 0, "", ""},
        {{QStringLiteral("--uninstall-usb-driver")}, 0, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        ServerProcess server;
        ASSERT_TRUE(server.start(c.arguments));
        ASSERT_TRUE(server.waitForExit());
        EXPECT_TRUE(server.exitedNormally());
        EXPECT_EQ(server.exitCode(), c.exitCode) << server.errors().constData();
        EXPECT_EQ(server.output(), c.out);
        QByteArray usbErrors;
        for (const QByteArray& line : server.errors().split('\n')) {
            if (line.startsWith("[usb]"))
                usbErrors += line + '\n';
        }
        EXPECT_EQ(usbErrors, c.err);
    }
}

// The runs share one machine, as programs on Windows do: each sees the device the one before
// made, restarted or removed. Standard error also carries the display log's lines, which are
// left out.
TEST(OneShotCommands, TheDisplayDriverCommandsEndWithTheirResultAndLines)
{
    const DriverPackageFile packageFile(QStringLiteral("VonariIdd.inf"));
    ASSERT_TRUE(packageFile.valid());
    const QString package = packageFile.file();
    const struct
    {
        QStringList arguments;
        int exitCode;
        QByteArray out;
        QByteArray err;
    } cases[] = {
        {{QStringLiteral("--install-driver"), package}, 0, "virtual display driver installed\n",
         ""},
        {{QStringLiteral("--install-driver"), package}, 0,
         "virtual display device already present\nvirtual display driver installed\n", ""},
        {{QStringLiteral("--repair-driver")}, 0, "virtual display device restarted\n", ""},
        {{QStringLiteral("--uninstall-driver"), package}, 0, "", ""},
        {{QStringLiteral("--repair-driver")}, 1, "",
         "there is no virtual display device to restart\n"},
        // No device and no path: nothing to remove.
        {{QStringLiteral("--uninstall-driver")}, 0, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        ServerProcess server;
        ASSERT_TRUE(server.start(c.arguments));
        ASSERT_TRUE(server.waitForExit());
        EXPECT_TRUE(server.exitedNormally());
        EXPECT_EQ(server.exitCode(), c.exitCode);
        EXPECT_EQ(server.output(), c.out);
        QByteArray ownErrors;
        for (const QByteArray& line : server.errors().split('\n')) {
            if (!line.isEmpty() && !line.startsWith('['))
                ownErrors += line + '\n';
        }
        EXPECT_EQ(ownErrors, c.err);
    }
}

} // namespace
} // namespace Vonari
