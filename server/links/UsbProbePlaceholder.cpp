/*
 * Reports the probe as unavailable, under the option that matches openAndClaim, and returns 1.
 */
#include "links/UsbProbe.h"

#include "host/CommandUnavailable.h"

namespace Vonari {

int usbProbe(bool openAndClaim)
{
    reportCommandUnavailable(openAndClaim ? "--usb-probe" : "--usb-probe-readonly");
    return 1;
}

} // namespace Vonari
