#include "DeviceTable.h"

#include "SlimLockGuard.h"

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

IddDevice* DeviceTable::at(int32_t slot) const
{
    if (slot < 0 || slot >= kSlots)
        return nullptr;
    SlimLockGuard guard(lock, SlimLockGuard::Mode::Shared);
    return entries[slot];
}

} // namespace Vonari
