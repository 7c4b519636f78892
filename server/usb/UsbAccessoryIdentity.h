#pragma once

#include <string>

namespace Vonari {

// What the tablet learns of this computer when it is asked to become its accessory: the
// machine's model text and its network name, UTF-8. With USB, main sets both once, before the
// listener and the host exist; afterwards they are only read. Empty stands for the default.
std::string& accessoryDescription();
std::string& accessorySerial();

// ACCESSORY_SEND_STRING's strings, by index: manufacturer, model, description, version, URI,
// serial.
inline constexpr int kAccessoryIdentityCount = 6;
inline constexpr int kAccessoryDescriptionIndex = 2;
inline constexpr int kAccessorySerialIndex = 5;

// The string of that index, with the defaults in place of an empty description or serial.
std::string accessoryIdentity(int index);

} // namespace Vonari
