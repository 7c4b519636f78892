#pragma once

#include "base/Rect.h"
#include "channel/IddChannel.h"
#include "windows/ComRef.h"

#include <d3d11.h>
#include <dxgi1_2.h>
#include <windows.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Vonari {

// The server's client of the virtual display driver's frame requests: a handle opened for
// overlapped I/O, a subscription made for the process's user, the ring's textures opened by
// name on a Direct3D device of its own, and one next-frame request kept outstanding so that a
// frame arriving between two waits is already there. It runs on the capture thread only and
// has no thread or lock of its own: the driver's completions reach it through the wait event,
// and a slot's keyed mutex is all that keeps the driver's writes and its reads apart. Failures
// answer false or a wait code, with at most one line on standard error.
class IddFrameClient
{
public:
    // What waitFrame and takeFrame found.
    static constexpr int kNothing = 0; // nothing yet, or a notice without a frame to read
    static constexpr int kFrame = 1;   // a slot is held: read it, then releaseHeldSlot
    static constexpr int kRenewed = 2; // the ring was renewed, or the notice was stale
    static constexpr int kLost = 3;    // the channel is gone

    // A frame held, valid until releaseHeldSlot.
    struct Frame
    {
        ID3D11Texture2D* texture = nullptr;
        uint32_t width = 0;
        uint32_t height = 0;
        bool wholeFrame = false;
        // Clipped to the ring; none when empty.
        const Rect* dirty = nullptr;
        std::size_t dirtyCount = 0;
    };

    IddFrameClient();
    ~IddFrameClient();
    IddFrameClient(const IddFrameClient&) = delete;
    IddFrameClient& operator=(const IddFrameClient&) = delete;

    // The driver's interface, a wait event and the process user's SID; true at once when open.
    bool open();
    // Subscribes (again) and opens the ring's slots; true also while the driver has no ring.
    bool subscribe();
    // Waits up to `milliseconds` for the outstanding request, sending one when none is.
    int waitFrame(DWORD milliseconds, Frame& frame);
    // What a notice means for the client; a frame leaves its slot held.
    int takeFrame(const FrameNotice& notice, Frame& frame);
    void releaseHeldSlot();
    // A device and immediate context on the default adapter, unless there are both.
    bool ensureDevice();
    void releaseDevice();
    void closeSlots();
    // Cancels the outstanding request and waits for its end.
    void cancelWait();
    void close();

    bool ringReady() const { return ready_; }
    uint32_t width() const { return width_; }
    uint32_t height() const { return height_; }
    ID3D11Device* device() const { return device_.get(); }
    ID3D11DeviceContext* context() const { return context_.get(); }

private:
    struct Slot
    {
        ComRef<ID3D11Texture2D> texture;
        ComRef<IDXGIKeyedMutex> mutex;
    };

    bool readProcessUser();
    // The reply of a subscription, waited for when the driver pends it.
    bool sendSubscription(FrameRingInfo& ring);
    // The device made anew on the ring's render adapter unless it is there already.
    bool placeDeviceOn(LUID renderLuid);
    // On the adapter, or a hardware device on the default adapter for none; a failed lookup
    // of the adapter fails as the device would.
    bool createDevice(IDXGIAdapter* adapter, HRESULT lookup);
    bool openSlots(const FrameRingInfo& ring);
    void keepRects(const FrameNotice& notice);

    HANDLE handle_ = INVALID_HANDLE_VALUE;
    HANDLE waitEvent_ = nullptr;
    OVERLAPPED overlapped_{};
    NextFrameRequest request_{};
    FrameNotice notice_{};
    bool outstanding_ = false;
    std::array<uint8_t, kIddMaxSidBytes> sid_{};
    uint32_t sidLength_ = 0;
    ComRef<ID3D11Device> device_;
    ComRef<ID3D11DeviceContext> context_;
    std::vector<Slot> slots_;
    int32_t heldSlot_ = -1;
    uint32_t ringId_ = 0;
    uint32_t width_ = 0;
    uint32_t height_ = 0;
    bool ready_ = false;
    std::array<Rect, kIddMaxRects> rects_{};
    std::size_t rectCount_ = 0;
};

} // namespace Vonari
