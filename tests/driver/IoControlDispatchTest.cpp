/*
 * Sends control codes to a simulated device and compares the error, the byte count and the output
 * buffer with what the dispatch should give. A table drives DeviceIoControl through one open
 * handle, so its rows share one device and run in order; by their expected results no row leaves a
 * monitor or a subscription for the next. A second test reads the status reply field by field. The
 * last test calls dispatchIoControl directly with hand-made requests, to reach the two checks that
 * come before the sizes.
 */
#include "HostedDriver.h"
#include "IoControl.h"

#include "channel/IddChannel.h"

#include <fileapi.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

// The channel's dispatch, from a program's handle on the device's interface: device state,
// file object, the frame codes' sizes, then the control codes and their 32-byte reply.

namespace Vonari {
namespace {

// The dispatch has no handler for this code, yet it checks the reply size first: 31 bytes of
// output give ERROR_BAD_LENGTH, and only the full 32 give ERROR_INVALID_FUNCTION.
constexpr DWORD kUnknownCode = iddControlCode(0x807);
// The exact sizes the dispatch asks for. The table goes one byte below and one above each, so a
// check that merely asked for "at least" this much would fail the rows that are one over.
constexpr size_t kReply = sizeof(IddStatusReply);
constexpr size_t kModes = sizeof(ModeSetRequest);
constexpr size_t kSubscribe = sizeof(FrameSubscribeRequest);
constexpr size_t kRing = sizeof(FrameRingInfo);
constexpr size_t kNext = sizeof(NextFrameRequest);
constexpr size_t kNotice = sizeof(FrameNotice);

// One call and what its caller must see. The sizes are the lengths passed to DeviceIoControl, and
// a size of 0 also passes a null pointer.
struct DispatchCase
{
    const char* name;
    DWORD code;
    size_t input;
    size_t output;
    DWORD error; // ERROR_SUCCESS for a call that succeeds
    // The byte count the call reports: kReply where a status reply comes back, and 0 for failures
    // and for unsubscribing, which succeeds without output.
    DWORD returned;
};

// What passes the dispatch's checks reaches its handler: a plug-in of no modes is refused, a
// mode update finds no monitor and an unplug without one succeeds. The frame channel's refuse a
// zero SID and a next frame without a subscription, and unsubscribing always succeeds.
constexpr DispatchCase kDispatchCases[] = {
    {"subscribe, input one short", IOCTL_IDD_SUBSCRIBE_FRAMES,
     kSubscribe - 1, kRing, ERROR_BAD_LENGTH, 0},
    {"subscribe, input one over", IOCTL_IDD_SUBSCRIBE_FRAMES,
     kSubscribe + 1, kRing, ERROR_BAD_LENGTH, 0},
    {"subscribe, output one short", IOCTL_IDD_SUBSCRIBE_FRAMES,
     kSubscribe, kRing - 1, ERROR_BAD_LENGTH, 0},
    {"subscribe, output one over", IOCTL_IDD_SUBSCRIBE_FRAMES,
     kSubscribe, kRing + 1, ERROR_BAD_LENGTH, 0},
    {"subscribe, exact", IOCTL_IDD_SUBSCRIBE_FRAMES, kSubscribe, kRing, ERROR_INVALID_PARAMETER, 0},
    {"next frame, input one short", IOCTL_IDD_NEXT_FRAME, kNext - 1, kNotice, ERROR_BAD_LENGTH, 0},
    {"next frame, input one over", IOCTL_IDD_NEXT_FRAME, kNext + 1, kNotice, ERROR_BAD_LENGTH, 0},
    {"next frame, output one short", IOCTL_IDD_NEXT_FRAME, kNext, kNotice - 1, ERROR_BAD_LENGTH, 0},
    {"next frame, output one over", IOCTL_IDD_NEXT_FRAME, kNext, kNotice + 1, ERROR_BAD_LENGTH, 0},
    {"next frame, exact", IOCTL_IDD_NEXT_FRAME, kNext, kNotice, ERROR_BAD_COMMAND, 0},
    {"unsubscribe, no buffers", IOCTL_IDD_UNSUBSCRIBE_FRAMES, 0, 0, ERROR_SUCCESS, 0},
    {"unsubscribe, sizes unchecked", IOCTL_IDD_UNSUBSCRIBE_FRAMES, 5, 7, ERROR_SUCCESS, 0},
    {"plug-in, reply one short", IOCTL_IDD_PLUG_IN, kModes, kReply - 1, ERROR_BAD_LENGTH, 0},
    {"plug-in, reply one over", IOCTL_IDD_PLUG_IN, kModes, kReply + 1, ERROR_BAD_LENGTH, 0},
    {"plug-in, modes one short", IOCTL_IDD_PLUG_IN, kModes - 1, kReply, ERROR_BAD_LENGTH, 0},
    {"plug-in, modes one over", IOCTL_IDD_PLUG_IN, kModes + 1, kReply, ERROR_BAD_LENGTH, 0},
    {"plug-in, exact", IOCTL_IDD_PLUG_IN, kModes, kReply, ERROR_INVALID_PARAMETER, 0},
    {"mode update, reply one short", IOCTL_IDD_UPDATE_MODES,
     kModes, kReply - 1, ERROR_BAD_LENGTH, 0},
    {"mode update, reply one over", IOCTL_IDD_UPDATE_MODES,
     kModes, kReply + 1, ERROR_BAD_LENGTH, 0},
    {"mode update, modes one short", IOCTL_IDD_UPDATE_MODES,
     kModes - 1, kReply, ERROR_BAD_LENGTH, 0},
    {"mode update, modes one over", IOCTL_IDD_UPDATE_MODES,
     kModes + 1, kReply, ERROR_BAD_LENGTH, 0},
    {"mode update, exact", IOCTL_IDD_UPDATE_MODES, kModes, kReply, ERROR_NOT_READY, 0},
    {"unplug, reply one short", IOCTL_IDD_UNPLUG, 0, kReply - 1, ERROR_BAD_LENGTH, 0},
    {"unplug, reply one over", IOCTL_IDD_UNPLUG, 0, kReply + 1, ERROR_BAD_LENGTH, 0},
    {"unplug, exact", IOCTL_IDD_UNPLUG, 0, kReply, ERROR_SUCCESS, kReply},
    {"status, reply one short", IOCTL_IDD_STATUS, 0, kReply - 1, ERROR_BAD_LENGTH, 0},
    {"status, reply one over", IOCTL_IDD_STATUS, 0, kReply + 1, ERROR_BAD_LENGTH, 0},
    {"status, exact", IOCTL_IDD_STATUS, 0, kReply, ERROR_SUCCESS, kReply},
    {"status, input not looked at", IOCTL_IDD_STATUS, 9, kReply, ERROR_SUCCESS, kReply},
    {"unknown code", kUnknownCode, 0, kReply, ERROR_INVALID_FUNCTION, 0},
    {"unknown code, reply one short", kUnknownCode, 0, kReply - 1, ERROR_BAD_LENGTH, 0},
};

// Gives each test a newly started device and one handle open on its interface for reading and
// writing.
class IoControlDispatch : public testing::Test
{
protected:
    void SetUp() override
    {
        instanceId = startIddDevice();
        const std::u16string path = sim::interfacePathOf(instanceId);
        file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
    }

    void TearDown() override { CloseHandle(file); }

    // Kept for the test that needs the device object itself and not a handle.
    std::u16string instanceId;
    HANDLE file = INVALID_HANDLE_VALUE;
};

TEST_F(IoControlDispatch, EachCodeChecksItsSizesBeforeItsHandler)
{
    // A fill that is not zero, so that even a zero written into the output buffer shows.
    constexpr std::byte kUntouched{0xEE};
    for (const DispatchCase& c : kDispatchCases) {
        SCOPED_TRACE(c.name);
        std::vector<std::byte> input(c.input);
        // The protocol version goes at the front of an otherwise zeroed request, so an exact
        // plug-in gets past the version check and is refused for its count of 0, with
        // ERROR_INVALID_PARAMETER. The size test keeps the copy out of empty inputs.
        if (c.input >= sizeof(uint32_t))
            std::memcpy(input.data(), &IDD_PROTOCOL_VERSION, sizeof(uint32_t));
        std::vector<std::byte> output(c.output, kUntouched);
        // No row expects 99, so an expected 0 has to be written by the call.
        DWORD returned = 99;
        // A call that succeeds need not set the last error, so the error of the row before could
        // still be there when this one expects ERROR_SUCCESS.
        SetLastError(ERROR_SUCCESS);
        const BOOL result =
            DeviceIoControl(file, c.code, input.empty() ? nullptr : input.data(), DWORD(c.input),
                            output.empty() ? nullptr : output.data(), DWORD(c.output), &returned,
                            nullptr);
        EXPECT_EQ(result, c.error == ERROR_SUCCESS ? TRUE : FALSE);
        EXPECT_EQ(GetLastError(), c.error);
        EXPECT_EQ(returned, c.returned);
        // A call that reports no bytes must not have written any: for a status reply one short,
        // all 31 bytes still hold the fill.
        if (c.returned == 0) {
            EXPECT_EQ(std::count(output.begin(), output.end(), kUntouched), ptrdiff_t(c.output));
        }
    }
}

TEST_F(IoControlDispatch, TheStatusWithoutAMonitorIsZerosWithVersionAndReserved)
{
    IddStatusReply reply;
    // Filled beforehand, so each zero checked below was written by the driver and is not left over
    // from the buffer.
    std::memset(&reply, 0xEE, sizeof reply);
    DWORD returned = 0;
    ASSERT_TRUE(DeviceIoControl(file, IOCTL_IDD_STATUS, nullptr, 0, &reply, sizeof reply,
                                &returned, nullptr));
    EXPECT_EQ(returned, sizeof reply);
    EXPECT_EQ(reply.version, 2u);
    EXPECT_EQ(reply.monitorPresent, 0u);
    EXPECT_EQ(reply.width, 0u);
    EXPECT_EQ(reply.height, 0u);
    // Not zero as the name suggests: the reply carries 2 here, with a monitor or without.
    EXPECT_EQ(reply.reserved, 2u);
    EXPECT_EQ(reply.targetId, 0u);
    EXPECT_EQ(reply.adapterLuidLow, 0u);
    EXPECT_EQ(reply.adapterLuidHigh, 0);
}

// What a program's handle never sends: a device whose state is gone, a request without a file
// object. Both complete without information.
TEST_F(IoControlDispatch, NoDeviceStateComesBeforeNoFileObject)
{
    // The request sent to this object has no file object either, so it would fail both checks; the
    // status it gets tells which one comes first.
    const DeviceLessObject gone;
    // Room for a full reply and a known code, so neither the sizes nor the code can be the reason
    // for the refusal.
    sim::Request withoutFile(nullptr, {}, kReply);
    dispatchIoControl(gone.as<WDFDEVICE>(), withoutFile.handle(), kReply, 0, IOCTL_IDD_STATUS);
    ASSERT_TRUE(withoutFile.completed());
    EXPECT_EQ(withoutFile.status(), STATUS_INVALID_DEVICE_STATE);
    EXPECT_EQ(withoutFile.information(), 0u);

    // A new request, as the first is already completed. This time the device is the running one,
    // which leaves the absent file object as the only thing wrong.
    sim::Request again(nullptr, {}, kReply);
    dispatchIoControl(sim::deviceObjectOf(instanceId), again.handle(), kReply, 0,
                      IOCTL_IDD_STATUS);
    ASSERT_TRUE(again.completed());
    EXPECT_EQ(again.status(), STATUS_INVALID_DEVICE_REQUEST);
    EXPECT_EQ(again.information(), 0u);
}

} // namespace
} // namespace Vonari
