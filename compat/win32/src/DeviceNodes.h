#pragma once

// The device tree as SetupAPI's device information sets read and change it.

#include <cfgmgr32.h>
#include <sim/DeviceTree.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace compat {

struct DeviceNode
{
    DEVINST handle;
    sim::Device device;
    // The hardware-id property in UTF-16 units as stored: as last written, else the device's
    // ids, each with its null, and one more null.
    std::u16string hardwareIdValue;
};

// The ids as a multi-string: each with its null, then one more; empty for no ids.
std::u16string multiString(const std::vector<std::u16string>& strings);
// A multi-string's strings, up to its first empty one or its end.
std::vector<std::u16string> stringsOf(std::u16string_view value);

std::vector<DeviceNode> deviceNodes();
std::optional<DeviceNode> deviceNode(std::u16string_view instanceId);
// Puts a new device in the tree; nothing when its id is taken. A device without an id gets the
// prefix and the first four-digit number free under it.
std::optional<DeviceNode> addNewDevice(sim::Device device, std::u16string_view idPrefix);
// Puts a device the driver host started in this process in the tree, or in the place of the
// one with its instance id; this process alone sees it.
void putHostedDevice(sim::Device device);
// False when the tree lacks the device.
bool changeDevice(std::u16string_view instanceId,
                  const std::function<void(sim::Device&)>& change);
// Keeps the value as written; the device's ids become its strings up to the first empty one or
// the value's end.
bool writeHardwareIds(std::u16string_view instanceId, std::u16string value);

} // namespace compat
