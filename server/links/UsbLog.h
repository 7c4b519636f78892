#pragma once

namespace Vonari {

// The "[usb]" log's detail: 0 faults only, 1 state changes, 2 every transfer and libusb's own
// log. Set once at start-up, before any USB object exists.
void setUsbLogLevel(int level);

} // namespace Vonari
