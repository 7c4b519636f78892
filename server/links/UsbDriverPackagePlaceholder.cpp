/*
 * Both functions ignore the path, report their command as unavailable and return false.
 */
#include "links/UsbDriverPackage.h"

#include "host/CommandUnavailable.h"

namespace Vonari {

bool installUsbDriver(const WideString&)
{
    reportCommandUnavailable("--install-usb-driver");
    return false;
}

bool uninstallUsbDriver(const WideString&)
{
    reportCommandUnavailable("--uninstall-usb-driver");
    return false;
}

} // namespace Vonari
