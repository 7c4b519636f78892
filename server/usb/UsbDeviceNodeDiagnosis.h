#pragma once

#include <cstdint>
#include <string>

namespace Vonari {

// One line on why libusb cannot open the device (interfaceNumber -1) or one of its interfaces,
// from what the system knows of its device node; empty when there is nothing to say.
std::string diagnoseDeviceNode(uint16_t vendorId, uint16_t productId, int interfaceNumber);

} // namespace Vonari
