#pragma once

// The system's DLLs as the loader finds them, and the DPI awareness that user32 and shcore set.
// After resetModules the machine is a current Windows: user32.dll is loaded and exports
// SetProcessDpiAwarenessContext and SetProcessDPIAware, shcore.dll is in the system folder and
// exports SetProcessDpiAwareness, no other module exists (no dbghelp.dll, no cfgmgr32.dll:
// see <sim/DeviceNotifications.h>), the process's DPI awareness is unset and every awareness
// context is known.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

// Where the loader finds a module.
enum class ModulePlace {
    Loaded,       // already in the process: GetModuleHandleW answers it
    SystemFolder, // in the system folder: any LoadLibrary call loads it
    SearchPath,   // elsewhere: LoadLibraryW loads it, a system-folder-only load does not
};

// Puts the module in the table, or replaces it; names match without regard to case. Each
// export must name a function of the stand-in, else the call aborts. A module loaded by a
// LoadLibrary call is Loaded from then on.
void setModule(std::u16string_view name, ModulePlace place,
               std::initializer_list<std::string_view> exports);
void removeModule(std::u16string_view name);

// The awareness as an awareness context's value: -1 unaware, -2 system aware, -3 per monitor,
// -4 per monitor version 2; 0 while unset. Setting it stands for an application manifest.
void setDpiAwareness(intptr_t context);
intptr_t dpiAwareness();
// Without version 2 (Windows 10 before the Creators Update), SetProcessDpiAwarenessContext
// refuses -4.
void setPerMonitorV2Known(bool known);

// The calls made to exported functions, in order, written as "Name(argument)" or "Name()".
std::vector<std::string> exportCalls();

void resetModules();

} // namespace sim
