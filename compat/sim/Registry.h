#pragma once

// The registry that RegGetValueW reads. It starts as this machine's: the firmware description
// under HKEY_LOCAL_MACHINE\HARDWARE\DESCRIPTION\System\BIOS comes from the firmware's files
// (Linux's DMI folder), and nothing else exists. Tests lay values of their own over it;
// resetRegistry takes them away again.

#include <minwindef.h>
#include <winreg.h>

#include <string>
#include <string_view>

namespace sim {

// Key paths and value names match without regard to case, as on Windows.
void setRegistryString(HKEY root, std::u16string_view key, std::u16string_view name,
                       std::u16string_view text);
void setRegistryDword(HKEY root, std::u16string_view key, std::u16string_view name, DWORD number);
// The value is missing from then on, also when the firmware's files have it.
void removeRegistryValue(HKEY root, std::u16string_view key, std::u16string_view name);

// The folder the firmware's files are read from; /sys/class/dmi/id until a test says otherwise.
void setFirmwareFolder(std::string folder);

// Drops every value a test set and reads the firmware from its own folder again.
void resetRegistry();

} // namespace sim
