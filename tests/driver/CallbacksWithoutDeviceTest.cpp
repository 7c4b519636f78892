/*
 * Calls the driver's callbacks directly on an object that has no device behind it and checks the
 * returned status and the error entries. The table pairs each call with its expected outcome, and
 * a single test runs through it with one shared object. The event log is shared too, so it is
 * emptied after each case.
 */
#include "HostedDriver.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

// The callbacks that receive an object without a device behind it: the texts they log and
// the statuses they return.

namespace Vonari {
namespace {

struct Case
{
    const char* name;
    // Casts the object to the handle type its callback takes and returns the callback's status
    // unchanged.
    std::function<NTSTATUS(const DeviceLessObject&)> call;
    NTSTATUS status;
    const char16_t* entry; // null for a silent one
};

const IDARG_IN_ADAPTER_INIT_FINISHED kFinished{STATUS_SUCCESS};
// A commit without paths, which is expected to succeed even though no device is there.
const IDARG_IN_COMMITMODES kNoPaths{0, nullptr};

const Case kCases[] = {
    {"adapter init finished",
     [](const DeviceLessObject& o) {
         return EvtAdapterInitFinished(o.as<IDDCX_ADAPTER>(), &kFinished);
     },
     STATUS_INVALID_DEVICE_STATE, u"EvtAdapterInitFinished: no device failed with 0xC0000184"},
    {"default modes",
     [](const DeviceLessObject& o) {
         // The arguments are null as well, but the expected status and entry speak of the missing
         // device.
         return EvtMonitorGetDefaultModes(o.as<IDDCX_MONITOR>(), nullptr, nullptr);
     },
     STATUS_INVALID_DEVICE_STATE, u"EvtMonitorGetDefaultModes: no device failed with 0xC0000184"},
    {"target modes",
     [](const DeviceLessObject& o) {
         return EvtMonitorQueryTargetModes(o.as<IDDCX_MONITOR>(), nullptr, nullptr);
     },
     STATUS_INVALID_DEVICE_STATE,
     u"EvtMonitorQueryTargetModes: no device failed with 0xC0000184"},
    {"assign swap-chain",
     [](const DeviceLessObject& o) {
         return EvtMonitorAssignSwapChain(o.as<IDDCX_MONITOR>(), nullptr);
     },
     STATUS_INVALID_DEVICE_STATE, u"EvtMonitorAssignSwapChain: no device failed with 0xC0000184"},
    {"commit modes",
     [](const DeviceLessObject& o) {
         return EvtAdapterCommitModes(o.as<IDDCX_ADAPTER>(), &kNoPaths);
     },
     STATUS_SUCCESS, nullptr},
    {"unassign swap-chain",
     [](const DeviceLessObject& o) { return EvtMonitorUnassignSwapChain(o.as<IDDCX_MONITOR>()); },
     STATUS_SUCCESS, nullptr},
    {"D0 entry",
     [](const DeviceLessObject& o) {
         return EvtDeviceD0Entry(o.as<WDFDEVICE>(), WdfPowerDeviceD3Final);
     },
     STATUS_INVALID_DEVICE_STATE, nullptr},
};

// Status and entry are compared separately, since one does not follow from the other: D0 entry
// fails without writing an entry.
TEST(CallbacksWithoutDevice, FailOrPassAsEachIsMeantToWithItsEntry)
{
    const DeviceLessObject object;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.call(object), c.status);
        const std::vector<std::u16string> written = driverLog(EVENTLOG_ERROR_TYPE);
        EXPECT_EQ(written, c.entry != nullptr ? std::vector<std::u16string>{c.entry}
                                              : std::vector<std::u16string>{});
        // Without this, the next case would also find the entry of the one before.
        sim::resetEventLog();
    }
}

} // namespace
} // namespace Vonari
