#pragma once

#include "usb/UsbAccessoryIdentity.h"

#include <string>
#include <utility>

namespace Vonari {

// Sets the process-wide identity the host sends the tablet, as main sets it before the listener
// exists, and puts the old one back when the test ends.
class AccessoryIdentityScope
{
public:
    AccessoryIdentityScope(std::string description, std::string serial)
        : savedDescription_(std::exchange(accessoryDescription(), std::move(description)))
        , savedSerial_(std::exchange(accessorySerial(), std::move(serial)))
    {
    }
    ~AccessoryIdentityScope()
    {
        accessoryDescription() = savedDescription_;
        accessorySerial() = savedSerial_;
    }

    AccessoryIdentityScope(const AccessoryIdentityScope&) = delete;
    AccessoryIdentityScope& operator=(const AccessoryIdentityScope&) = delete;

private:
    std::string savedDescription_;
    std::string savedSerial_;
};

} // namespace Vonari
