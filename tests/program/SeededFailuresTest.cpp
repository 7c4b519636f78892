#include "program/ServerProcess.h"

#include <sim/Machine.h>

#include <gtest/gtest.h>

// Failures a child server's machine starts with, as a test that runs it arms them: the USB
// driver's install, which succeeds on the machine as the server finds it, fails at the armed
// call and says so, and a name no stand-in fails under stops the child at its first failable
// call with a line that says why, rather than run it unarmed.

namespace Vonari {
namespace SeededFailuresTest {
namespace {

TEST(SeededFailures, TheChildFailsWhereItsEnvironmentArmedIt)
{
    const struct
    {
        const char* failing;
        bool refused;
    } cases[] = {
        {"SetupCopyOEMInfW=5", false},
        {"GetFileAttributesW=2,SetupCopyOEMInfW=5", false},
        {"NoSuchCall=5", true},
        {"SetupCopyOEMInfW", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failing);
        ServerProcess server;
        server.setVariable(QString::fromLatin1(sim::kFailingVariable),
                           QString::fromLatin1(c.failing));
        ASSERT_TRUE(server.start({QStringLiteral("--install-usb-driver"), usbDriverPackageBesideServer()}));
        ASSERT_TRUE(server.waitForExit());
        EXPECT_TRUE(server.exitedNormally());
        EXPECT_EQ(server.exitCode(), 1) << server.errors().toStdString();
        EXPECT_EQ(server.errors().contains("VONARI_SIM_FAILING names no stand-in's failure: "),
                  c.refused)
            << server.errors().toStdString();
        EXPECT_FALSE(server.output().contains("USB driver staged"));
    }
}

} // namespace
} // namespace SeededFailuresTest
} // namespace Vonari
