#include "program/ServerProcess.h"

#include <sim/Machine.h>

#include <gtest/gtest.h>

// Failures a child server's machine starts with, as a test that runs it arms them: the USB
// driver's install, which succeeds on the machine as the server finds it, fails at the armed
// call and says so, and a list with an entry the stand-ins cannot read stops the child at its
// first failable call with a line that says why, rather than run it unarmed.

namespace Vonari {
namespace SeededFailuresTest {
namespace {

TEST(SeededFailures, TheChildFailsWhereItsEnvironmentArmedIt)
{
    const struct
    {
        const char* failing;
        int exitCode;
        const char* error; // the line on standard error that names the failure
    } cases[] = {
        {"SetupCopyOEMInfW=5", 1, "[usb] error: cannot stage the USB driver package: 5\n"},
        {"GetFileAttributesW=2", 1, "[usb] error: no USB driver package at the given path\n"},
        // Armed but never reached before the second entry fires.
        {"UpdateDriverForPlugAndPlayDevicesW=87,SetupCopyOEMInfW=1223", 1,
         "[usb] error: cannot stage the USB driver package: 1223\n"},
        {"NoSuchCall=5", sim::kRefusedSettingExitCode,
         "VONARI_SIM_FAILING names no stand-in's failure: NoSuchCall=5\n"},
        // The whole list is read before anything runs.
        {"SetupCopyOEMInfW=5,NoSuchCall=5", sim::kRefusedSettingExitCode,
         "VONARI_SIM_FAILING names no stand-in's failure: NoSuchCall=5\n"},
        {"SetupCopyOEMInfW", sim::kRefusedSettingExitCode,
         "VONARI_SIM_FAILING names no stand-in's failure: SetupCopyOEMInfW\n"},
        {"SetupCopyOEMInfW=", sim::kRefusedSettingExitCode,
         "VONARI_SIM_FAILING gives no error a DWORD holds: SetupCopyOEMInfW=\n"},
        {"SetupCopyOEMInfW=x", sim::kRefusedSettingExitCode,
         "VONARI_SIM_FAILING gives no error a DWORD holds: SetupCopyOEMInfW=x\n"},
        {"SetupCopyOEMInfW=5x", sim::kRefusedSettingExitCode,
         "VONARI_SIM_FAILING gives no error a DWORD holds: SetupCopyOEMInfW=5x\n"},
        {"SetupCopyOEMInfW=-5", sim::kRefusedSettingExitCode,
         "VONARI_SIM_FAILING gives no error a DWORD holds: SetupCopyOEMInfW=-5\n"},
        {"SetupCopyOEMInfW=4294967296", sim::kRefusedSettingExitCode,
         "VONARI_SIM_FAILING gives no error a DWORD holds: SetupCopyOEMInfW=4294967296\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failing);
        ServerProcess server;
        server.setVariable(QString::fromLatin1(sim::kFailingVariable),
                           QString::fromLatin1(c.failing));
        ASSERT_TRUE(server.start(
            {QStringLiteral("--install-usb-driver"), usbDriverPackageBesideServer()}));
        ASSERT_TRUE(server.waitForExit());
        EXPECT_TRUE(server.exitedNormally());
        EXPECT_EQ(server.exitCode(), c.exitCode) << server.errors().toStdString();
        EXPECT_TRUE(server.errors().contains(c.error)) << server.errors().toStdString();
        EXPECT_FALSE(server.output().contains("USB driver staged"));
    }
}

} // namespace
} // namespace SeededFailuresTest
} // namespace Vonari
