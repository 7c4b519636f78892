/*
 * Function-local statics, built on first call; writing through the returned reference changes
 * later reads.
 */
#include "links/AccessoryIdentity.h"

namespace Vonari {

std::string& accessoryDescription()
{
    static std::string description = "Brevane Link";
    return description;
}

std::string& accessorySerial()
{
    static std::string serial = "0001";
    return serial;
}

} // namespace Vonari
