/*
 * Sends plug-in, unplug and status requests to the virtual display driver as blocking
 * DeviceIoControl calls, all answered by an IddStatusReply. iddAttach, iddDetach and iddStatus go
 * through iddControl, which logs failures and rejects another protocol version before a caller
 * reads the reply; iddAnswers goes straight to sendControl to skip both. The only state between
 * calls is the caller's handle, which openIddControl has to fill first.
 */
#include "windows/IddControl.h"

#include "base/Log.h"
#include "windows/IddInterface.h"

#include <fileapi.h>
#include <handleapi.h>
#include <ioapiset.h>

#include <algorithm>
#include <cstring>

namespace Vonari {

bool openIddControl(HANDLE& handle)
{
    if (handle != INVALID_HANDLE_VALUE)
        return true;
    const WideString path = iddInterfacePath();
    if (path.empty()) {
        logError("virtual display driver is not installed");
        return false;
    }
    // Opened without FILE_FLAG_OVERLAPPED, which is what lets sendControl pass no OVERLAPPED and
    // block until the driver answers.
    const HANDLE opened = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (opened == INVALID_HANDLE_VALUE) {
        logError("cannot open virtual display driver: %lu",
                 static_cast<unsigned long>(GetLastError()));
        return false;
    }
    // Written on success only, so after a failure the handle still reads as none and a later call
    // tries again.
    handle = opened;
    return true;
}

void closeIddControl(HANDLE& handle)
{
    if (handle != INVALID_HANDLE_VALUE)
        CloseHandle(handle);
    handle = INVALID_HANDLE_VALUE;
}

namespace {

// One synchronous request into the zeroed reply; the system's error is the last error.
bool sendControl(HANDLE handle, DWORD code, const void* input, DWORD inputSize,
                 IddStatusReply& reply)
{
    // Callers pass an uninitialized reply; zeroing it gives fields that a short answer does not
    // reach a defined value.
    std::memset(&reply, 0, sizeof reply);
    DWORD returned = 0;
    return DeviceIoControl(handle, code, const_cast<void*>(input), inputSize, &reply,
                           DWORD(sizeof reply), &returned, nullptr);
}

} // namespace

bool iddControl(HANDLE handle, DWORD code, const void* input, DWORD inputSize,
                IddStatusReply& reply)
{
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    if (!sendControl(handle, code, input, inputSize, reply)) {
        logError("virtual display ioctl %lx failed: %lu", static_cast<unsigned long>(code),
                 static_cast<unsigned long>(GetLastError()));
        return false;
    }
    if (reply.version != IDD_PROTOCOL_VERSION) {
        logError("virtual display driver speaks protocol %u, expected %u",
                 unsigned(reply.version), unsigned(IDD_PROTOCOL_VERSION));
        return false;
    }
    return true;
}

ModeSetRequest buildModeSet(const std::vector<DisplayMode>& modes, int preferredIndex)
{
    constexpr uint32_t kRefreshHz = 60;
    ModeSetRequest request{};
    request.version = IDD_PROTOCOL_VERSION;
    request.count = uint32_t(std::min<size_t>(modes.size(), kIddMaxModes));
    for (uint32_t i = 0; i < request.count; ++i)
        request.modes[i] = {uint32_t(modes[i].backingWidth()), uint32_t(modes[i].backingHeight()),
                            kRefreshHz, 1};
    // With three entries sent, index 2 stays 2, while 3 and -1 both become 0. An empty list gives
    // count 0 and index 0.
    const bool sent = preferredIndex >= 0 && uint32_t(preferredIndex) < request.count;
    request.preferredIndex = sent ? uint32_t(preferredIndex) : 0;
    return request;
}

bool iddAttach(HANDLE handle, const std::vector<DisplayMode>& modes, int preferredIndex)
{
    if (modes.empty())
        return false;
    const ModeSetRequest request = buildModeSet(modes, preferredIndex);
    IddStatusReply reply;
    // A request that succeeds but leaves no monitor still counts as a failed attach.
    return iddControl(handle, IOCTL_IDD_PLUG_IN, &request, DWORD(sizeof request), reply)
           && reply.monitorPresent != 0;
}

bool iddDetach(HANDLE handle)
{
    IddStatusReply reply;
    // False also when the request itself failed, so it does not prove that a monitor is still
    // there.
    return iddControl(handle, IOCTL_IDD_UNPLUG, nullptr, 0, reply) && reply.monitorPresent == 0;
}

bool iddStatus(HANDLE handle, IddStatusReply& reply)
{
    return iddControl(handle, IOCTL_IDD_STATUS, nullptr, 0, reply);
}

bool iddAnswers(HANDLE handle)
{
    IddStatusReply reply;
    return handle != INVALID_HANDLE_VALUE
           && sendControl(handle, IOCTL_IDD_STATUS, nullptr, 0, reply);
}

} // namespace Vonari
