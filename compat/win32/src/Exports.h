#pragma once

// How a stand-in makes its functions reachable through GetProcAddress: beside the functions, at
// namespace scope in its own source, one registrar per module it exports from:
//
//     const compat::ModuleExports user32(u"user32.dll", sim::ModulePlace::Loaded, {
//         {"SetProcessDPIAware", compat::exported(&SetProcessDPIAware)},
//     });
//
// The loader's default table (sim::resetModules) is every registered module in its place with
// all its exports. The stand-ins are linked whole (compat/CMakeLists.txt), so a source that
// nothing names but its registrar still registers.

#include <libloaderapi.h>
#include <sim/Modules.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace compat {

// GetProcAddress hands every export out as a FARPROC; void (*)() converts to and from any
// function type without a cast warning.
template <typename Function>
FARPROC exported(Function function)
{
    return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(function));
}

struct Export
{
    const char* name;
    FARPROC function;
};

struct RegisteredModule
{
    std::u16string name; // lower case, with its extension
    // Nothing: the module is missing from the default table, and a test that wants it puts it
    // there with sim::setModule.
    std::optional<sim::ModulePlace> place;
    std::vector<Export> exports;
};

// Registers during static initialisation. Registrars naming the same module (in any case, with
// or without ".dll") add to its exports and must agree on its place.
class ModuleExports
{
public:
    ModuleExports(std::u16string_view module, std::optional<sim::ModulePlace> place,
                  std::initializer_list<Export> exports);
};

// Every registration so far, one entry per module.
const std::vector<RegisteredModule>& registeredModules();

// Whether the module is in the process now, as GetModuleHandleW finds it, for the stand-ins
// whose behaviour depends on it; leaves the last error and injected failures alone.
bool moduleLoaded(std::u16string_view name);

} // namespace compat
