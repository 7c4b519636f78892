#include "usb/UsbDeviceNodeDiagnosis.h"

namespace Vonari {

// Nothing is read of the device nodes yet, so there is never anything to add.
std::string diagnoseDeviceNode(uint16_t, uint16_t, int)
{
    return {};
}

} // namespace Vonari
