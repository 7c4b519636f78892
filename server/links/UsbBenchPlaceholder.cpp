/*
 * Reports the bench command as unavailable and returns 1, whatever the arguments.
 */
#include "links/UsbBench.h"

#include "host/CommandUnavailable.h"

namespace Vonari {

int usbBench(int, int)
{
    reportCommandUnavailable("--usb-bench");
    return 1;
}

} // namespace Vonari
