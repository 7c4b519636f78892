#pragma once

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
    // The device in the slot; null for an empty slot or a value that is no slot.
    IddDevice* at(int32_t slot) const;

private:
    mutable SRWLOCK lock = SRWLOCK_INIT;
    IddDevice* entries[kSlots] = {};
};

} // namespace Vonari
