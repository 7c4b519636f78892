#pragma once

#include "FrameChannel.h"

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
// state lock; the state lock is never held across a call into the class extension.
class IddDevice
{
public:
    // Takes the first free slot of the process's device table.
    explicit IddDevice(WDFDEVICE device);
    // Leaves the device table.
    ~IddDevice();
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
    // Ends the handle's roles: its subscription, its ownership of the monitor.
    void onHandleClosed(WDFFILEOBJECT file);
    FrameChannel& frameChannel() { return frames; }

    // The reply every control request carries.
    IddStatusReply statusReply() const;
    // The monitor's requests. Each writes the status reply.
    NTSTATUS plugIn(WDFFILEOBJECT caller, const ModeSetRequest& modes, IddStatusReply& reply);
    NTSTATUS updateModes(WDFFILEOBJECT caller, const ModeSetRequest& modes, IddStatusReply& reply);
    NTSTATUS unplug(WDFFILEOBJECT caller, IddStatusReply& reply);

private:
    const WDFDEVICE device;
    IDDCX_ADAPTER adapter = nullptr;
    IDDCX_MONITOR monitor = nullptr;
    WDFFILEOBJECT owner = nullptr; // the handle whose plug-in made the monitor
    const int32_t slot;
    uint32_t committedWidth = 0;
    uint32_t committedHeight = 0;
    LUID adapterLuid{};
    uint32_t targetId = 0;
    // Its lock is never held together with the two below.
    FrameChannel frames;
    // Over adapter, monitor, owner, committed size, LUID and target id.
    mutable SRWLOCK stateLock;
    SRWLOCK operationLock;
};

} // namespace Vonari
