#pragma once

#include "Edid.h"
#include "FrameChannel.h"
#include "FrameLoop.h"
#include "ModeSet.h"

#include "channel/IddChannel.h"

#include <iddcx.h>
#include <wdf.h>
#include <windows.h>

#include <cstdint>

namespace Vonari {

// The driver's state of one device object, from its addition to its cleanup. The framework
// and the class extension call in on threads of their own, possibly at once.
//
// Locks: the operation lock (plug-in, unplug, mode update, handle cleanup) is taken before the
// state lock; the state lock is never held across a call into the class extension, whose
// monitor calls may ask the mode callbacks, which take it, on another thread and wait for them.
// The frame channel's lock is never taken under the state lock.
class IddDevice
{
public:
    // Takes the first free slot of the process's device table.
    explicit IddDevice(WDFDEVICE device);
    IddDevice(const IddDevice&) = delete;
    IddDevice& operator=(const IddDevice&) = delete;

    int32_t tableSlot() const { return slot; }
    bool hasAdapter() const;

    // On every D0 entry: starts the adapter's initialisation unless an adapter exists.
    NTSTATUS initAdapter();
    // Keeps the adapter when its initialisation succeeded, else forgets it.
    NTSTATUS adapterInitFinished(IDDCX_ADAPTER initialised, NTSTATUS status);
    // Records the active size of the first active path of this device's monitor, else 0 x 0.
    NTSTATUS commitModes(const IDARG_IN_COMMITMODES& committed);
    // Any handle of the device is being cleaned up: ends its subscription and, for the owner,
    // the monitor.
    void onHandleClosed(WDFFILEOBJECT file);
    FrameChannel& frameChannel() { return frames; }
    // The device goes: the frame loop ends, the device leaves the table, then the channel is
    // torn down; its adapter and monitor lead to no device any more.
    void teardown();

    // The system's swap-chain for the monitor: declares the hardware cursor and starts the
    // frame loop; unassigning stops it.
    NTSTATUS assignSwapChain(IDDCX_SWAPCHAIN swapChain, HANDLE newFrame, LUID renderLuid);
    void unassignSwapChain();

    // The control requests. Each fills the status reply, also when it fails.
    NTSTATUS onPlugIn(WDFFILEOBJECT caller, const ModeSetRequest& request, IddStatusReply& reply);
    NTSTATUS onUpdateModes(WDFFILEOBJECT caller, const ModeSetRequest& request,
                           IddStatusReply& reply);
    NTSTATUS onUnplug(WDFFILEOBJECT caller, IddStatusReply& reply);
    // Width and height: the committed size, else the preferred mode's, while a monitor exists.
    void fillStatus(IddStatusReply& reply) const;

    // The system's mode questions (see ModeSet); an empty mode set has no monitor modes.
    NTSTATUS monitorModes(IDDCX_MONITOR_MODE* buffer, UINT capacity, UINT& count,
                          UINT& preferredIndex) const;
    UINT targetModes(IDDCX_TARGET_MODE* buffer, UINT capacity) const;

private:
    // Under the operation lock, without the state lock.
    NTSTATUS createMonitor(WDFFILEOBJECT caller);
    NTSTATUS updateModes();
    void departMonitor();

    const WDFDEVICE device;
    IDDCX_ADAPTER adapter = nullptr;
    IDDCX_MONITOR monitor = nullptr;
    WDFFILEOBJECT owner = nullptr; // the handle whose plug-in made the monitor
    const int32_t slot;
    ModeSet modes;
    Edid edid{}; // built when the monitor is made
    // Its lock is never held together with the state lock.
    FrameChannel frames;
    // Ends before the channel goes.
    FrameLoop loop;
    // Made at the first assignment and never waited on: the pointer reaches the client through
    // the server's own cursor messages. Both are touched only by assignments, which the system
    // makes one at a time.
    HANDLE cursorEvent = nullptr;
    bool cursorFailureLogged = false;
    uint32_t committedWidth = 0;
    uint32_t committedHeight = 0;
    LUID adapterLuid{};
    uint32_t targetId = 0;
    // Over adapter, monitor, owner, modes, EDID, committed size, LUID and target id.
    mutable SRWLOCK stateLock;
    SRWLOCK operationLock;
};

} // namespace Vonari
