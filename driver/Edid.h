#pragma once

#include "DeviceTable.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace Vonari {

class IddDevice;
class ModeSet;

inline constexpr size_t kEdidBytes = 128;
using Edid = std::array<uint8_t, kEdidBytes>;

// The monitor's EDID: the product's fixed identity with the device's table slot as its serial
// number, and one detailed timing from the preferred mode (1920 x 1080 at 60 Hz without one).
// The timing's fields keep only the low bits of what does not fit them.
Edid buildEdid(const ModeSet& modes, int32_t slot);

// The table slot an EDID of ours carries as its serial number; -1 for a description that is
// not one of ours.
int32_t edidSlot(const void* description, size_t size);

// Runs `use` on the device whose monitor the description belongs to, which stays in the device
// table meanwhile; false when no device holds its slot.
template <typename Use>
bool deviceForDescription(const void* description, size_t size, Use&& use)
{
    return DeviceTable::process().withDevice(edidSlot(description, size),
                                             std::forward<Use>(use));
}

} // namespace Vonari
