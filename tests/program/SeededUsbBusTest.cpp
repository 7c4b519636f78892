#include "program/ServerProcess.h"
#include "support/fakeusb/FakeUsbSeed.h"

#include <libusb.h>

#include <gtest/gtest.h>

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
        server.setVariable(QStringLiteral("LD_PRELOAD"), QStringLiteral(VONARI_FAKEUSB_SEED));
        if (c.refusedOpens != nullptr)
            server.setVariable(QString::fromLatin1(kFakeUsbRefusedOpensVariable),
                               QString::fromLatin1(c.refusedOpens));
        ASSERT_TRUE(server.start({QStringLiteral("--usb-probe")}));
        ASSERT_TRUE(server.waitForExit());
        EXPECT_TRUE(server.exitedNormally());
        EXPECT_EQ(server.exitCode(), c.exitCode) << server.output().toStdString();
        EXPECT_TRUE(server.output().contains(c.present)) << server.output().toStdString();
        EXPECT_TRUE(server.output().contains(c.verdict)) << server.output().toStdString();
        EXPECT_EQ(server.output().contains("--install-usb-driver"), c.remedy);
    }
}

} // namespace
} // namespace SeededUsbBusTest
} // namespace Vonari
