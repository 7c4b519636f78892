#pragma once

#include <QMetaType>

#include <cstdint>
#include <string>

namespace Vonari {

// The USB accessory host's progress, copied whole from the USB threads to the main thread.
struct UsbStatus
{
    int32_t state = 0; // 0 disabled
    int32_t fault = 0; // 0 none
    uint16_t vid = 0;
    uint16_t pid = 0;
    std::string serial; // UTF-8; empty when the device gave none
    std::string detail; // UTF-8; the cause of a fault
};

} // namespace Vonari

Q_DECLARE_METATYPE(Vonari::UsbStatus)
