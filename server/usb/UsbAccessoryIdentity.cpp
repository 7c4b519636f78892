/*
 * Looks up identity strings by index, taking the description and serial from function-local
 * statics that callers may overwrite through the returned references, and the rest from a fixed
 * table.
 */
#include "usb/UsbAccessoryIdentity.h"

#include <array>

namespace Vonari {

namespace {

constexpr char kDefaultDescription[] = "Brevane Link";
constexpr char kDefaultSerial[] = "0001";

// The fixed strings; the description and the serial are filled in when they are asked for.
constexpr std::array<const char*, kAccessoryIdentityCount> kIdentity = {
    "Brevane", "Vonari", kDefaultDescription, "26.8.14", "https://brevane.com", kDefaultSerial,
};

} // namespace

std::string& accessoryDescription()
{
    static std::string description = kDefaultDescription;
    return description;
}

std::string& accessorySerial()
{
    static std::string serial = kDefaultSerial;
    return serial;
}

std::string accessoryIdentity(int index)
{
    // Valid indices run from 0 to 5; -1 or 6 gives an empty string instead of reading outside the
    // table.
    if (index < 0 || index >= kAccessoryIdentityCount)
        return {};
    if (index == kAccessoryDescriptionIndex && !accessoryDescription().empty())
        return accessoryDescription();
    if (index == kAccessorySerialIndex && !accessorySerial().empty())
        return accessorySerial();
    return kIdentity[size_t(index)];
}

} // namespace Vonari
