#pragma once

// Control requests on handles to the hosted driver's interface, as the server's control client
// sends them: one DeviceIoControl, one buffer for the request and its status reply.

#include "HostedDriver.h"

#include "channel/IddChannel.h"

#include <fileapi.h>
#include <handleapi.h>
#include <ioapiset.h>
#include <sim/Monitors.h>
#include <sim/SwapChains.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace Vonari {

inline ModeSetRequest modeRequest(std::vector<ModeEntry> entries, uint32_t preferred)
{
    ModeSetRequest request{};
    request.version = IDD_PROTOCOL_VERSION;
    request.count = uint32_t(entries.size());
    request.preferredIndex = preferred;
    for (size_t i = 0; i < entries.size() && i < kIddMaxModes; ++i)
        request.modes[i] = entries[i];
    return request;
}

// Six modes, the preferred one (index 2) 1920 x 1080.
inline const ModeSetRequest kSixModes =
    modeRequest({{1280, 720, 60, 1}, {1600, 900, 60, 1}, {1920, 1080, 60, 1},
                 {2560, 1440, 60, 1}, {1584, 1184, 60, 1}, {3168, 2368, 60000, 1001}},
                2);
inline const ModeSetRequest kOneOtherMode = modeRequest({{2560, 1600, 120, 1}}, 0);
inline const ModeSetRequest kRefusedModes = modeRequest({}, 0);

struct Answer
{
    BOOL ok;
    DWORD error; // ERROR_SUCCESS when ok
    DWORD returned;
    IddStatusReply reply; // as the caller's buffer holds it after the call
};

inline Answer sendControl(HANDLE handle, DWORD code, const ModeSetRequest* modes = nullptr)
{
    Answer answer{};
    std::memset(&answer.reply, 0xEE, sizeof answer.reply);
    SetLastError(ERROR_SUCCESS);
    // As the server sends it: the request in the buffer that takes the reply.
    std::vector<std::byte> buffer(sizeof(ModeSetRequest));
    if (modes != nullptr)
        std::memcpy(buffer.data(), modes, sizeof *modes);
    answer.ok = DeviceIoControl(handle, code, modes != nullptr ? buffer.data() : nullptr,
                                modes != nullptr ? DWORD(sizeof *modes) : 0, buffer.data(),
                                DWORD(sizeof(IddStatusReply)), &answer.returned, nullptr);
    answer.error = answer.ok ? DWORD(ERROR_SUCCESS) : GetLastError();
    if (answer.returned == sizeof(IddStatusReply))
        std::memcpy(&answer.reply, buffer.data(), sizeof answer.reply);
    return answer;
}

// A started device with two handles on its interface. The system's calls into the driver must
// all come back in time: one that does not means the driver called the class extension while
// holding a lock its callbacks take. The monitor gets no swap-chain: these tests are about its
// modes, not its frames.
class TwoHandles : public testing::Test
{
protected:
    void SetUp() override
    {
        sim::holdSwapChains();
        start();
    }

    void TearDown() override
    {
        closeBoth();
        EXPECT_EQ(sim::lateDriverCalls(), 0u);
    }

    void start()
    {
        instanceId = startIddDevice();
        a = open();
        b = open();
    }

    HANDLE open() const
    {
        const std::u16string path = sim::interfacePathOf(instanceId);
        const HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                          OPEN_EXISTING, 0, nullptr);
        EXPECT_NE(handle, INVALID_HANDLE_VALUE);
        return handle;
    }

    void close(HANDLE& handle)
    {
        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
        handle = INVALID_HANDLE_VALUE;
    }

    void closeBoth()
    {
        close(a);
        close(b);
    }

    std::vector<sim::MonitorRecord> monitors() const { return sim::monitorsOf(instanceId); }

    std::u16string instanceId;
    HANDLE a = INVALID_HANDLE_VALUE;
    HANDLE b = INVALID_HANDLE_VALUE;
};

} // namespace Vonari
