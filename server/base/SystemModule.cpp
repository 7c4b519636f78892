#include "base/SystemModule.h"

namespace Vonari {

HMODULE systemModule(LPCWSTR name)
{
    if (const HMODULE loaded = GetModuleHandleW(name))
        return loaded;
    if (const HMODULE system = LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32))
        return system;
    return LoadLibraryW(name);
}

} // namespace Vonari
