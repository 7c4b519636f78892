#pragma once

#include <cstdint>
#include <string>

namespace Vonari {

// One line on why libusb cannot open the device (interfaceNumber -1) or one of its interfaces,
// from the system's device node for it: its description and instance id, the driver bound or
// the compatible ids of a node without one, and its problem. Safe on any thread.
std::string diagnoseDeviceNode(uint16_t vendorId, uint16_t productId, int interfaceNumber);

} // namespace Vonari
