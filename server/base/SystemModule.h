#pragma once

#include <windows.h>
#include <libloaderapi.h>

namespace Vonari {

// A system DLL, taken by the safest way that finds it: as already loaded, else from the system
// folder only, else by the normal search. Null when none finds it. A module loaded here stays
// loaded for the life of the process.
HMODULE systemModule(LPCWSTR name);

// A function of a module looked up at run time; null when the module or the function is
// missing.
template <typename Function>
Function moduleFunction(HMODULE module, const char* name)
{
    if (module == nullptr)
        return nullptr;
    // Through void (*)(), which converts to and from any function type without a warning.
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

} // namespace Vonari
