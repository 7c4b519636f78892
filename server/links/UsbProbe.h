#pragma once

namespace Vonari {

// Prints the USB probe report, opening and claiming the accessory interface only when asked.
// 0 nothing wrong, 1 cannot probe, 2 fault diagnosed.
int usbProbe(bool openAndClaim);

} // namespace Vonari
