#pragma once

// The system's swap-chains for a hosted driver's monitors (<iddcx.h>), and the desktop a test
// scripts for them.
//
// What it models: after every commit that makes a monitor's path active the system assigns
// the monitor a new swap-chain on the render adapter, from its own thread, unassigning the one
// before first; at the monitor's departure it unassigns it from inside IddCxMonitorDeparture,
// on the caller's thread. A swap-chain is handed back when the driver deletes its object.
// Each IddCxSwapChainReleaseAndAcquireBuffer takes the next step of the device's desktop
// script: a frame (its surface made on the device the driver set, every byte the frame's
// fill), a pause (E_PENDING once), or a failure (that result once); an empty script answers
// E_PENDING. Writing a step sets the swap-chain's new-frame event. Frame numbers count from 1
// per swap-chain. Calls on a swap-chain that was unassigned answer DXGI_ERROR_ACCESS_LOST.
//
// Can be made to fail (sim::failNext): IddCxMonitorSetupHardwareCursor,
// IddCxSwapChainSetDevice, IddCxSwapChainReleaseAndAcquireBuffer, IddCxSwapChainGetDirtyRects
// and IddCxSwapChainFinishedProcessingFrame.

#include <iddcx.h>
#include <wdf.h>

#include <cstdint>
#include <string_view>
#include <thread>
#include <vector>

namespace sim {

struct DesktopStep
{
    enum class Kind
    {
        Frame,
        Pause,
        Failure,
    };
    Kind kind = Kind::Frame;
    UINT width = 0;
    UINT height = 0;
    uint8_t fill = 0;
    std::vector<RECT> dirtyRects;
    UINT moveRegions = 0;
    bool protectedSurface = false;
    HRESULT failure = S_OK;
};

DesktopStep desktopFrame(UINT width, UINT height, uint8_t fill, std::vector<RECT> dirtyRects);
DesktopStep desktopPause();
DesktopStep desktopFailure(HRESULT result);

// Appends to the device's script and wakes its swap-chain.
void writeDesktop(std::u16string_view instanceId, DesktopStep step);
// Steps not yet acquired.
size_t desktopStepsLeft(std::u16string_view instanceId);

// The LUID new swap-chains render on; {0x1000, 0}, the displays' default adapter, after a reset.
void setRenderAdapter(LUID luid);

// From now on until the reset the system assigns nothing on its own after a commit.
void holdSwapChains();
// Assigns the device's newest monitor a new swap-chain on the system's thread (unassigning the
// one before); the driver's status, STATUS_IO_TIMEOUT for a late answer.
NTSTATUS assignSwapChain(std::u16string_view instanceId);
// Unassigns the device's current swap-chain on the system's thread; STATUS_SUCCESS when none.
NTSTATUS unassignSwapChain(std::u16string_view instanceId);

// One swap-chain the system assigned, oldest first.
struct SwapChainRecord
{
    NTSTATUS assignStatus = 0;
    bool unassigned = false;
    bool handedBack = false;
    unsigned deviceSets = 0; // successful IddCxSwapChainSetDevice calls
    LUID deviceAdapter{};    // the adapter of the device set last
    unsigned framesAcquired = 0;
    unsigned framesFinished = 0;
    UINT dirtyRectCapacity = 0; // as the last IddCxSwapChainGetDirtyRects asked
    std::thread::id caller;     // the thread of the last acquire
    int callerPriority = 0;     // its THREAD_PRIORITY_ value then
};
std::vector<SwapChainRecord> swapChainsOf(std::u16string_view instanceId);

// One IddCxMonitorSetupHardwareCursor call, failed ones included.
struct HardwareCursorSetup
{
    IDDCX_MONITOR monitor;
    IDDCX_CURSOR_CAPS caps;
    HANDLE event;
};
std::vector<HardwareCursorSetup> hardwareCursorSetups();

// Hands back what drivers kept and forgets scripts, records and the hold; the driver host's
// reset does it once the devices are removed.
void resetSwapChains();

} // namespace sim
