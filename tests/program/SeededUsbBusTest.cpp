#include "program/ServerProcess.h"
#include "support/ScopedVariable.h"
#include "support/fakeusb/FakeUsbSeed.h"
#include "support/fakeusb/SeededUsbVariables.h"

#include <libusb.h>
#include <sim/Machine.h>

#include <gtest/gtest.h>

#include <string>

// The server's USB bus seeded from its environment, as the tray's end-to-end runs seed it: the
// probe meets the tablet the seed put there, and the fault its refused opens make.

namespace Vonari {
namespace SeededUsbBusTest {
namespace {

TEST(SeededUsbBus, TheProbeMeetsTheSeededTabletAndItsFault)
{
    const struct
    {
        const char* refusedOpens; // null: the variable is not set
        int exitCode;
        QByteArray present;
        QByteArray verdict;
        bool remedy;
    } cases[] = {
        {nullptr, 0, "0 USB device(s) present", "No Android device found on the bus.", false},
        {"-12", 2, "1 USB device(s) present",
         "driver-missing: Your KV-4 needs the Brevane Link USB driver", true},
        {"-3", 2, "1 USB device(s) present", "access-denied: Windows would not grant access",
         false},
    };
    static_assert(LIBUSB_ERROR_NOT_SUPPORTED == -12 && LIBUSB_ERROR_ACCESS == -3);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.refusedOpens != nullptr ? c.refusedOpens : "unset");
        ServerProcess server;
        seedUsbBus(server, c.refusedOpens);
        ASSERT_TRUE(server.start({QStringLiteral("--usb-probe")}));
        ASSERT_TRUE(server.waitForExit());
        EXPECT_TRUE(server.exitedNormally());
        EXPECT_EQ(server.exitCode(), c.exitCode) << server.output().toStdString();
        EXPECT_TRUE(server.output().contains(c.present)) << server.output().toStdString();
        EXPECT_TRUE(server.output().contains(c.verdict)) << server.output().toStdString();
        EXPECT_EQ(server.output().contains("--install-usb-driver"), c.remedy);
    }
}

// A code the seed cannot read ends the program before it runs on an empty bus, with the
// simulated machine's refusal code rather than a crash.
TEST(SeededUsbBus, ACodeTheSeedCannotReadEndsTheProgramWithALine)
{
    for (const char* refusedOpens : {"x", "12", "0", "-12x", " -12", "-99999999999"}) {
        SCOPED_TRACE(refusedOpens);
        ServerProcess server;
        seedUsbBus(server, refusedOpens);
        ASSERT_TRUE(server.start({QStringLiteral("--usb-probe")}));
        ASSERT_TRUE(server.waitForExit());
        EXPECT_TRUE(server.exitedNormally());
        EXPECT_EQ(server.exitCode(), sim::kRefusedSettingExitCode);
        EXPECT_TRUE(server.errors().contains(
            "fakeusb: VONARI_FAKEUSB_REFUSED_OPENS is not a libusb error code: "
            + QByteArray(refusedOpens) + "\n"))
            << server.errors().toStdString();
        EXPECT_FALSE(server.output().contains("USB device(s) present"));
    }
}

// A library the test run already preloads stays preloaded beside the seed: the dynamic loader
// names the one that cannot be found, and the probe still meets the seeded tablet.
TEST(SeededUsbBus, TheSeedJoinsWhatTheRunAlreadyPreloads)
{
    const std::string kept = "/nonexistent/libvonari-kept-preload.so";
    const ScopedVariable preload("LD_PRELOAD", kept);
    ServerProcess server;
    seedUsbBus(server, "-12");
    ASSERT_TRUE(server.start({QStringLiteral("--usb-probe")}));
    ASSERT_TRUE(server.waitForExit());
    EXPECT_TRUE(server.errors().contains(QByteArray::fromStdString(kept)))
        << server.errors().toStdString();
    EXPECT_TRUE(server.output().contains("1 USB device(s) present"))
        << server.output().toStdString();
}

} // namespace
} // namespace SeededUsbBusTest
} // namespace Vonari
