#pragma once

// The server's side of the driver's frame requests, as the tests of the frame channel and the
// frame loop make them: subscriptions, next-frame requests kept outstanding on overlapped
// handles, and the reading of an announced slot through its texture opened by name.

#include "RingSlots.h"
#include "support/Accounts.h"
#include "windows/ComRef.h"

#include "channel/IddChannel.h"

#include <d3d11_1.h>
#include <dxgi1_2.h>
#include <handleapi.h>
#include <ioapiset.h>
#include <sim/Direct3D.h>
#include <synchapi.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace Vonari {

inline constexpr DWORD kReadWrite = DXGI_SHARED_RESOURCE_READ | DXGI_SHARED_RESOURCE_WRITE;

// A rectangle as left, top, right, bottom, comparable and printable.
using Box = std::array<int32_t, 4>;

inline std::vector<Box> rectsOf(const FrameNotice& notice)
{
    std::vector<Box> boxes;
    for (uint32_t i = 0; i < notice.rectCount && i < kIddMaxRects; ++i) {
        const FrameRect& r = notice.rects[i];
        boxes.push_back({r.left, r.top, r.right, r.bottom});
    }
    return boxes;
}

struct Subscription
{
    BOOL result;
    DWORD error;
    DWORD returned;
    FrameRingInfo info;
};

inline Subscription subscribeFrames(HANDLE file, uint32_t slotsWanted = 0,
                                    const std::vector<uint8_t>& sid = kSubscriberSid,
                                    uint32_t version = IDD_PROTOCOL_VERSION)
{
    FrameSubscribeRequest request{};
    request.version = version;
    request.slotsWanted = slotsWanted;
    request.sidLength = uint32_t(sid.size());
    std::copy(sid.begin(), sid.end(), request.sid);
    Subscription s{};
    std::memset(&s.info, 0xEE, sizeof s.info);
    SetLastError(ERROR_SUCCESS);
    s.result = DeviceIoControl(file, IOCTL_IDD_SUBSCRIBE_FRAMES, &request, sizeof request,
                               &s.info, sizeof s.info, &s.returned, nullptr);
    s.error = s.result ? ERROR_SUCCESS : GetLastError();
    return s;
}

// One next-frame request kept outstanding on an overlapped handle. It ends before it goes: a
// request still kept is cancelled and waited for.
class PendingFrame
{
public:
    PendingFrame(HANDLE file, uint32_t ringId)
        : file(file)
    {
        overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        const NextFrameRequest request{IDD_PROTOCOL_VERSION, ringId};
        std::memset(&notice, 0xEE, sizeof notice);
        DWORD returned = 0;
        SetLastError(ERROR_SUCCESS);
        answeredAtOnce = DeviceIoControl(file, IOCTL_IDD_NEXT_FRAME,
                                         const_cast<NextFrameRequest*>(&request), sizeof request,
                                         &notice, sizeof notice, &returned, &overlapped)
                         != FALSE;
        sendError = answeredAtOnce ? ERROR_SUCCESS : GetLastError();
    }
    ~PendingFrame()
    {
        if (!done()) {
            CancelIoEx(file, &overlapped);
            finish();
        }
        CloseHandle(overlapped.hEvent);
    }
    PendingFrame(const PendingFrame&) = delete;
    PendingFrame& operator=(const PendingFrame&) = delete;

    bool done()
    {
        DWORD bytes = 0;
        return GetOverlappedResult(file, &overlapped, &bytes, FALSE) != FALSE
               || GetLastError() != ERROR_IO_INCOMPLETE;
    }
    // ERROR_SUCCESS with the notice in place, or the request's error; waits for it.
    DWORD finish()
    {
        DWORD bytes = 0;
        if (GetOverlappedResult(file, &overlapped, &bytes, TRUE) == FALSE)
            return GetLastError();
        EXPECT_EQ(bytes, sizeof(FrameNotice));
        return ERROR_SUCCESS;
    }
    // Waits at most a while: a request nobody answers is cancelled.
    DWORD finishWithin(DWORD milliseconds)
    {
        if (WaitForSingleObject(overlapped.hEvent, milliseconds) != WAIT_OBJECT_0)
            CancelIoEx(file, &overlapped);
        return finish();
    }

    const HANDLE file;
    OVERLAPPED overlapped{};
    FrameNotice notice;
    bool answeredAtOnce = false;
    DWORD sendError = ERROR_SUCCESS;
};

// The client's view of a ring's slot, opened by its name.
inline ComRef<ID3D11Texture2D> openRingSlot(ID3D11Device* server, const FrameRingInfo& ring,
                                            int32_t slot)
{
    ComRef<ID3D11Device1> device1;
    EXPECT_EQ(server->QueryInterface(IID_PPV_ARGS(device1.put())), S_OK);
    ComRef<ID3D11Texture2D> opened;
    EXPECT_EQ(device1->OpenSharedResourceByName(text(ring.slotNames[slot]).c_str(), kReadWrite,
                                                IID_PPV_ARGS(opened.put())),
              S_OK);
    return opened;
}

// What the server does with an announced slot: key 1, copy, key 0. The first pixel byte; every
// byte of the slot must be the same.
inline uint8_t readRingSlot(ID3D11Device* server, const FrameRingInfo& ring, int32_t slot)
{
    const ComRef<ID3D11Texture2D> opened = openRingSlot(server, ring, slot);
    if (opened.get() == nullptr)
        return 0;
    ComRef<IDXGIKeyedMutex> mutex;
    EXPECT_EQ(opened->QueryInterface(IID_PPV_ARGS(mutex.put())), S_OK);
    EXPECT_EQ(mutex->AcquireSync(kIddSlotKeyPublished, kIddServerAcquireMs), S_OK);
    const std::vector<uint8_t> pixels = sim::texturePixels(opened.get());
    EXPECT_EQ(mutex->ReleaseSync(kIddSlotKeyFree), S_OK);
    EXPECT_TRUE(std::ranges::all_of(pixels, [&](uint8_t p) { return p == pixels[0]; }));
    return pixels.empty() ? 0 : pixels[0];
}

} // namespace Vonari
