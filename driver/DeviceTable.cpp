/*
 * Gives a device the lowest free slot and empties it again in leave, which waits for any
 * withDevice in progress and ignores kNoSlot, so a failed enter needs no special case.
 */
#include "DeviceTable.h"

namespace Vonari {

DeviceTable& DeviceTable::process()
{
    static DeviceTable table;
    return table;
}

int32_t DeviceTable::enter(IddDevice* device)
{
    SlimLockGuard guard(lock, SlimLockGuard::Mode::Exclusive);
    for (int32_t slot = 0; slot < kSlots; ++slot) {
        if (entries[slot] == nullptr) {
            entries[slot] = device;
            return slot;
        }
    }
    return kNoSlot;
}

void DeviceTable::leave(int32_t slot)
{
    if (slot < 0 || slot >= kSlots)
        return;
    SlimLockGuard guard(lock, SlimLockGuard::Mode::Exclusive);
    entries[slot] = nullptr;
}

} // namespace Vonari
