#include "links/UsbLog.h"

// This build writes no "[usb]" log, so the level has nothing to govern.

namespace Vonari {

void setUsbLogLevel(int) {}

} // namespace Vonari
