/*
 * Makes one named call fail through sim::failNext, runs the driver's entry or a device start, and
 * compares the status and the event log with what is expected. The set-up calls are driven from a
 * table; the creation of the driver and a refused event source have tests of their own. The last
 * two tests call logError and logInfo directly to check the length limit and the plain text form.
 */
#include "EventLog.h"
#include "HostedDriver.h"

#include <sim/Machine.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Each framework and class-extension call of the driver's set-up failing: the status it
// returns and the one entry it writes; and the reporter itself.

namespace Vonari {
namespace {

struct SetUpFailure
{
    // Name under which sim::failNext finds the call to fail.
    const char* function;
    NTSTATUS status;
    const char16_t* entry;
};

// An entry is the text of the call, then " failed with 0x" and the status in eight hex digits.
constexpr SetUpFailure kSetUpFailures[] = {
    {"IddCxDeviceInitConfig", STATUS_INSUFFICIENT_RESOURCES,
     u"IddCxDeviceInitConfig(init,&config) failed with 0xC000009A"},
    {"WdfDeviceCreate", STATUS_UNSUCCESSFUL,
     u"WdfDeviceCreate(&init,&deviceAttributes,&device) failed with 0xC0000001"},
    {"IddCxDeviceInitialize", STATUS_NOT_SUPPORTED,
     u"IddCxDeviceInitialize(device) failed with 0xC00000BB"},
    {"WdfDeviceCreateDeviceInterface", STATUS_ACCESS_DENIED,
     u"WdfDeviceCreateDeviceInterface(device, &GUID_DEVINTERFACE_VONARIIDD,nullptr) failed with "
     u"0xC0000022"},
    {"IddCxAdapterInitAsync", STATUS_DEVICE_NOT_READY,
     u"IddCxAdapterInitAsync(&in,&out) failed with 0xC00000A3"},
};

TEST(DriverFailures, EachSetUpCallThatFailsEndsTheStartWithItsStatusAndEntry)
{
    for (const SetUpFailure& failure : kSetUpFailures) {
        SCOPED_TRACE(failure.function);
        sim::failNext(failure.function, DWORD(failure.status));
        const sim::StartedDevice started = sim::startDevice(DriverEntry);
        EXPECT_EQ(started.status, failure.status);
        EXPECT_TRUE(sim::startedDevices().empty());
        EXPECT_EQ(driverLog(EVENTLOG_ERROR_TYPE), std::vector<std::u16string>{failure.entry});
        // Puts the machine back, log included, so the next failure starts from nothing.
        sim::reset();
    }
    // No failed device kept a slot of the table.
    EXPECT_EQ(startedIddDevice(startIddDevice())->tableSlot(), 0);
}

TEST(DriverFailures, AFailedDriverCreationIsTheEntrysStatusWithItsEntry)
{
    sim::failNext("WdfDriverCreate", DWORD(STATUS_INSUFFICIENT_RESOURCES));
    EXPECT_EQ(DriverEntry(nullptr, nullptr), STATUS_INSUFFICIENT_RESOURCES);
    EXPECT_EQ(driverLog(EVENTLOG_ERROR_TYPE),
              std::vector<std::u16string>{u"WdfDriverCreate(driverObject,registryPath,&attributes,"
                                          u"&config, WDF_NO_HANDLE) failed with 0xC000009A"});
    // The armed failure counts for one call, so the second try goes through.
    EXPECT_EQ(DriverEntry(nullptr, nullptr), STATUS_SUCCESS);
}

TEST(DriverFailures, ASourceThatCannotBeRegisteredWritesNothing)
{
    sim::failNext("RegisterEventSourceW", ERROR_ACCESS_DENIED);
    // Gives the driver something to report: this failure writes an entry when the event source can
    // be registered.
    sim::failNext("WdfDeviceCreate", DWORD(STATUS_UNSUCCESSFUL));
    EXPECT_EQ(sim::startDevice(DriverEntry).status, STATUS_UNSUCCESSFUL);
    EXPECT_TRUE(sim::eventLog().empty());
    EXPECT_EQ(sim::openEventSources(), 0u);
}

// An error entry holds at most 255 units and its terminator; a longer one is not written.
TEST(EventLogReporter, AnErrorEntryThatDoesNotFitIsNotWritten)
{
    // The suffix is 23 characters long, so fits has 232 and the entry comes to exactly 255. One
    // more x makes 256, and that entry must be missing.
    const std::string fits(255 - std::string(" failed with 0x00000000").size(), 'x');
    logError(fits.c_str(), STATUS_UNSUCCESSFUL);
    logError((fits + "x").c_str(), STATUS_UNSUCCESSFUL);
    const std::vector<std::u16string> written = driverLog(EVENTLOG_ERROR_TYPE);
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].size(), 255u);
    EXPECT_EQ(written[0].substr(fits.size()), u" failed with 0xC0000001");
    EXPECT_EQ(sim::openEventSources(), 0u);
}

TEST(EventLogReporter, AnInformationEntryIsItsText)
{
    // No status is appended, in contrast to an error entry.
    logInfo("teardown: complete");
    EXPECT_EQ(driverLog(EVENTLOG_INFORMATION_TYPE),
              std::vector<std::u16string>{u"teardown: complete"});
    EXPECT_TRUE(driverLog(EVENTLOG_ERROR_TYPE).empty());
}

} // namespace
} // namespace Vonari
