#pragma once

#include <string>

namespace Vonari {

// The two identity strings the accessory host presents to the tablet in place of its own
// defaults, UTF-8. The server's start-up writes them once, before any USB object exists;
// the host only reads them.

// Android Open Accessory string 2, "Brevane Link" until written.
std::string& accessoryDescription();
// Android Open Accessory string 5, "0001" until written.
std::string& accessorySerial();

} // namespace Vonari
