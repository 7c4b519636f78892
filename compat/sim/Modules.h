#pragma once

// The system's DLLs as the loader finds them. After resetModules the table holds every module
// a stand-in registers, each in its usual place with every function the stand-in has: today
// user32.dll (loaded, with the DPI calls of <sim/DpiAwareness.h>), shcore.dll (in the system
// folder, with GetDpiForMonitor of <sim/Displays.h> too), ntdll.dll and kernel32.dll (loaded,
// with the calls of <sim/WindowsVersion.h>),
// winmm.dll (in the system folder, with those of <sim/MultimediaTimer.h>), dbghelp.dll (in
// the system folder, with the dump, stack-walk and symbol calls of <dbghelp.h>), dwmapi.dll
// (in the system folder, with the call of <sim/DesktopComposition.h>), dxgi.dll and d3d11.dll
// (in the system folder, with CreateDXGIFactory1 and D3D11CreateDevice of <sim/Direct3D.h>),
// powrprof.dll (in the system folder, with the power-plan calls of <sim/PowerPlans.h>) and
// combase.dll (in the system folder, with the runtime calls of <sim/GraphicsCapture.h>, which
// also adds CreateDirect3D11DeviceFromDXGIDevice to d3d11.dll).
// cfgmgr32.dll is known but missing until a test puts it there (see
// <sim/DeviceNotifications.h>), and no other module exists.
//
// LoadLibraryW and LoadLibraryExW take a reference on the module they find, FreeLibrary drops
// one; a module a LoadLibrary call brought in goes back to its place when its last reference
// goes. A module that is Loaded in the table stays loaded.

#include <sim/DpiAwareness.h>

#include <initializer_list>
#include <string_view>

namespace sim {

// Where the loader finds a module.
enum class ModulePlace {
    Loaded,       // already in the process: GetModuleHandleW answers it
    SystemFolder, // in the system folder: any LoadLibrary call loads it
    SearchPath,   // elsewhere: LoadLibraryW loads it, a system-folder-only load does not
};

// Puts the module in the table, or replaces it (dropping its references); names match without
// regard to case, with or without ".dll". Each export must name a function a stand-in
// registers, else the call aborts.
void setModule(std::u16string_view name, ModulePlace place,
               std::initializer_list<std::string_view> exports);
// From then on loads fail with ERROR_MOD_NOT_FOUND, and so do calls on its handle.
void removeModule(std::u16string_view name);
// GetProcAddress fails for that function with ERROR_PROC_NOT_FOUND from then on.
void removeExport(std::u16string_view module, std::string_view function);

// The references the LoadLibrary calls took on the module and FreeLibrary has not dropped; 0
// for a module the table does not hold.
unsigned loadCount(std::u16string_view module);

// GetModuleFileNameW and GetModuleFileNameA answer this path for the program itself from now
// on; empty: its real path, as after a reset.
void setProgramPath(std::u16string_view path);

// Also puts back the DPI awareness the modules' calls set (sim::resetDpiAwareness).
void resetModules();

} // namespace sim
