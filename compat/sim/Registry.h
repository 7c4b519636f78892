#pragma once

// The machine's one registry, under HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER: keys with string,
// number and byte values, kept in a file under the namespace root (<sim/Machine.h>), so that the
// processes a test starts, which inherit the root, share it with the test. The firmware
// description under HKEY_LOCAL_MACHINE\HARDWARE\DESCRIPTION\System\BIOS comes from the
// firmware's files (Linux's DMI folder) wherever no value stored there lies over it; likewise
// the taskbar's theme, the value "SystemUsesLightTheme" of HKEY_CURRENT_USER's key
// Software\Microsoft\Windows\CurrentVersion\Themes\Personalize, comes from the notification
// area of the X display named by DISPLAY (1 when its panel is light, 0 when dark), and is
// missing without one. After resetRegistry nothing else exists.

#include <minwindef.h>
#include <winreg.h>

#include <string>
#include <string_view>

namespace sim {

// Key paths and value names match without regard to case, as on Windows. The key and the keys
// above it are created as needed.
void setRegistryString(HKEY root, std::u16string_view key, std::u16string_view name,
                       std::u16string_view text);
void setRegistryDword(HKEY root, std::u16string_view key, std::u16string_view name, DWORD number);
void setRegistryBinary(HKEY root, std::u16string_view key, std::u16string_view name,
                       std::string_view bytes);
// The value is missing from then on, also when the firmware's files have it.
void removeRegistryValue(HKEY root, std::u16string_view key, std::u16string_view name);

// The folder the firmware's files are read from; /sys/class/dmi/id until a test says otherwise.
void setFirmwareFolder(std::string folder);

// RegNotifyChangeKeyValue refuses REG_NOTIFY_THREAD_AGNOSTIC (ERROR_INVALID_PARAMETER) from now
// on, as Windows before 8 does.
void refuseThreadAgnosticNotify();

// Empties the registry under the present namespace root, ends every change watch of this
// process, accepts the thread-agnostic flag again and reads the firmware from its own folder
// again.
void resetRegistry();

} // namespace sim
