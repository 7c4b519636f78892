#pragma once

#include "SlimLockGuard.h"

#include <windows.h>

#include <cstdint>

namespace Vonari {

class IddDevice;

// The process's devices, at most four, each in the first entry free when it came. A device's
// slot becomes its monitor's EDID serial number.
class DeviceTable
{
public:
    static constexpr int32_t kSlots = 4;
    static constexpr int32_t kNoSlot = -1;

    static DeviceTable& process();

    // The slot the device takes, or kNoSlot when every one is taken.
    int32_t enter(IddDevice* device);
    void leave(int32_t slot);
    // Runs `use` on the device in the slot with the table held, so that the device cannot leave
    // it, and be freed, until `use` is done; false for an empty slot or a value that is no slot.
    // The table is taken before the device's own locks, never under them.
    template <typename Use>
    bool withDevice(int32_t slot, Use&& use) const
    {
        if (slot < 0 || slot >= kSlots)
            return false;
        SlimLockGuard guard(lock, SlimLockGuard::Mode::Shared);
        if (entries[slot] == nullptr)
            return false;
        use(*entries[slot]);
        return true;
    }

private:
    mutable SRWLOCK lock = SRWLOCK_INIT;
    IddDevice* entries[kSlots] = {};
};

} // namespace Vonari
