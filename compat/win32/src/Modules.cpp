// The loader: the simulated table of system DLLs, whose exports the stand-ins register
// (Exports.h), and, looked up by address, this process's own ELF objects.

#include "Exports.h"
#include "Failures.h"
#include "Utf.h"

#include <errhandlingapi.h>
#include <libloaderapi.h>
#include <sim/Modules.h>
#include <winerror.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include <dlfcn.h>
#include <unistd.h>

namespace compat {
namespace {

std::vector<RegisteredModule>& registry()
{
    static std::vector<RegisteredModule> modules;
    return modules;
}

} // namespace

const std::vector<RegisteredModule>& registeredModules()
{
    return registry();
}

} // namespace compat

namespace {

using sim::ModulePlace;

// As the loader compares names: without regard to case, ".dll" when no extension is given.
std::u16string folded(std::u16string_view text)
{
    std::u16string result = compat::foldedCase(text);
    if (result.find(u'.') == std::u16string::npos)
        result += u".dll";
    return result;
}

struct Module
{
    std::u16string name; // folded
    ModulePlace home;    // where it lies while no reference holds it
    unsigned loads;
    std::vector<compat::Export> exports;

    ModulePlace place() const { return loads > 0 ? ModulePlace::Loaded : home; }
};

// The table's handles are addresses in this array: never the load address of an ELF object.
constexpr size_t kMaxModules = 32;
char moduleHandles[kMaxModules];

// A module keeps its slot, and so its handle, until it is removed.
using Table = std::array<std::optional<Module>, kMaxModules>;

std::mutex tableLock;

// The registered function of that name, from the module of that name when it has one.
const compat::Export* registeredExport(const std::u16string& module, std::string_view name)
{
    const compat::Export* found = nullptr;
    for (const compat::RegisteredModule& registered : compat::registeredModules()) {
        for (const compat::Export& candidate : registered.exports) {
            if (name != candidate.name)
                continue;
            if (registered.name == module)
                return &candidate;
            if (found == nullptr)
                found = &candidate;
        }
    }
    return found;
}

std::optional<Module>* slotOf(Table& table, const std::u16string& name)
{
    const auto slot = std::ranges::find_if(
        table, [&](const std::optional<Module>& m) { return m && m->name == name; });
    return slot == table.end() ? nullptr : &*slot;
}

void putModule(Table& table, Module module)
{
    std::optional<Module>* slot = slotOf(table, module.name);
    if (slot == nullptr) {
        const auto free =
            std::ranges::find_if(table, [](const std::optional<Module>& m) { return !m; });
        if (free == table.end())
            std::abort(); // more modules than handles
        slot = &*free;
    }
    *slot = std::move(module);
}

void setDefaults(Table& table)
{
    table = Table();
    for (const compat::RegisteredModule& registered : compat::registeredModules()) {
        if (registered.place)
            putModule(table, {registered.name, *registered.place, 0, registered.exports});
    }
}

Table& table()
{
    static Table state = [] {
        Table initial;
        setDefaults(initial);
        return initial;
    }();
    return state;
}

HMODULE handleOf(size_t index)
{
    return reinterpret_cast<HMODULE>(&moduleHandles[index]);
}

std::optional<size_t> indexOf(HMODULE module)
{
    const char* at = reinterpret_cast<const char*>(module);
    if (at < moduleHandles || at >= moduleHandles + kMaxModules)
        return std::nullopt;
    return size_t(at - moduleHandles);
}

// The loaded module behind the handle; null when the handle names none. Called under the lock.
Module* loadedModule(HMODULE handle)
{
    const std::optional<size_t> index = indexOf(handle);
    if (!index)
        return nullptr;
    std::optional<Module>& module = table()[*index];
    return module && module->place() == ModulePlace::Loaded ? &*module : nullptr;
}

// The module of that name in one of the places, with a reference taken for a load.
HMODULE findModule(LPCWSTR name, std::initializer_list<ModulePlace> places, bool load)
{
    if (name == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const std::u16string wanted = folded(name);
    std::lock_guard guard(tableLock);
    Table& modules = table();
    for (size_t i = 0; i < kMaxModules; ++i) {
        std::optional<Module>& module = modules[i];
        if (!module || module->name != wanted ||
            std::ranges::find(places, module->place()) == places.end())
            continue;
        if (load)
            ++module->loads;
        return handleOf(i);
    }
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

// The program's own module: the object the stand-ins are linked into, as
// GetModuleHandleExW answers an address inside it.
HMODULE programModule()
{
    Dl_info info{};
    dladdr(reinterpret_cast<void*>(&GetModuleHandleW), &info);
    return static_cast<HMODULE>(info.dli_fbase);
}

} // namespace

namespace compat {

bool moduleLoaded(std::u16string_view name)
{
    std::lock_guard guard(tableLock);
    const std::optional<Module>* slot = slotOf(table(), folded(name));
    return slot != nullptr && (*slot)->place() == ModulePlace::Loaded;
}

ModuleExports::ModuleExports(std::u16string_view module, std::optional<sim::ModulePlace> place,
                             std::initializer_list<Export> exports)
{
    std::vector<RegisteredModule>& modules = registry();
    const std::u16string name = folded(module);
    auto found = std::ranges::find(modules, name, &RegisteredModule::name);
    if (found == modules.end()) {
        modules.push_back(RegisteredModule{name, place, {}});
        found = modules.end() - 1;
    } else if (found->place != place)
        std::abort(); // two stand-ins disagree on where the module lies
    found->exports.insert(found->exports.end(), exports);
}

} // namespace compat

HMODULE WINAPI GetModuleHandleW(LPCWSTR moduleName)
{
    if (compat::failsByInjection("GetModuleHandleW"))
        return nullptr;
    if (moduleName == nullptr)
        return programModule();
    return findModule(moduleName, {ModulePlace::Loaded}, false);
}

HMODULE WINAPI LoadLibraryW(LPCWSTR fileName)
{
    if (compat::failsByInjection("LoadLibraryW"))
        return nullptr;
    using enum ModulePlace;
    return findModule(fileName, {Loaded, SystemFolder, SearchPath}, true);
}

HMODULE WINAPI LoadLibraryExW(LPCWSTR fileName, HANDLE file, DWORD flags)
{
    if (compat::failsByInjection("LoadLibraryExW"))
        return nullptr;
    if (file != nullptr || flags != LOAD_LIBRARY_SEARCH_SYSTEM32) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    using enum ModulePlace;
    return findModule(fileName, {Loaded, SystemFolder}, true);
}

BOOL WINAPI FreeLibrary(HMODULE libModule)
{
    if (compat::failsByInjection("FreeLibrary"))
        return FALSE;
    std::lock_guard guard(tableLock);
    Module* module = loadedModule(libModule);
    if (module == nullptr) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return FALSE;
    }
    // A module that was loaded before any call took a reference stays loaded.
    if (module->loads > 0)
        --module->loads;
    return TRUE;
}

namespace {

// A library the program is linked with is its load address (GetModuleHandleExW hands those
// out): its export is the definition a call of that name binds to, when that is the library's.
FARPROC linkedLibraryExport(HMODULE module, LPCSTR procName)
{
    Dl_info info;
    if (module == nullptr || dladdr(module, &info) == 0 || info.dli_fbase != module) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    // A name below 0x10000 is an ordinal, which nothing asks a linked library for.
    void* const found =
        reinterpret_cast<uintptr_t>(procName) > 0xFFFF ? dlsym(RTLD_DEFAULT, procName) : nullptr;
    if (found == nullptr || dladdr(found, &info) == 0 || info.dli_fbase != module) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<FARPROC>(found);
}

} // namespace

FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR procName)
{
    if (compat::failsByInjection("GetProcAddress"))
        return nullptr;
    std::lock_guard guard(tableLock);
    const Module* found = loadedModule(module);
    if (found == nullptr)
        return linkedLibraryExport(module, procName);
    // A name below 0x10000 is an ordinal, and no stand-in exports by ordinal.
    if (reinterpret_cast<uintptr_t>(procName) > 0xFFFF) {
        for (const compat::Export& entry : found->exports) {
            if (std::strcmp(entry.name, procName) == 0)
                return entry.function;
        }
    }
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
}

BOOL WINAPI GetModuleHandleExW(DWORD flags, LPCWSTR moduleName, HMODULE* module)
{
    constexpr DWORD kByAddress =
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
    if (module != nullptr)
        *module = nullptr;
    if (compat::failsByInjection("GetModuleHandleExW"))
        return FALSE;
    if (module == nullptr || flags != kByAddress) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Dl_info info;
    if (dladdr(moduleName, &info) == 0 || info.dli_fbase == nullptr) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return FALSE;
    }
    *module = static_cast<HMODULE>(info.dli_fbase);
    return TRUE;
}

namespace {

// The path a test gave the program; empty: its real one. Guarded by tableLock.
std::u16string programPath;

// The module's full path: the program's own for no module, else the ELF object's at that load
// address. Nothing, with the last error set, for a handle that names neither.
std::optional<std::u16string> modulePath(HMODULE module)
{
    if (module == nullptr) {
        std::lock_guard guard(tableLock);
        if (!programPath.empty())
            return programPath;
    }
    Dl_info info;
    const bool object = module != nullptr && !indexOf(module) && dladdr(module, &info) != 0 &&
                        info.dli_fbase == module;
    if (module != nullptr && !object) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return std::nullopt;
    }
    // The loader names the program itself as it was started; the kernel knows its full path.
    if (object && info.dli_fname != nullptr && info.dli_fname[0] == '/')
        return compat::fromUtf8(info.dli_fname);
    char program[4096];
    const ssize_t length = readlink("/proc/self/exe", program, sizeof program);
    if (length <= 0) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return std::nullopt;
    }
    return compat::fromUtf8(std::string_view(program, size_t(length)));
}

// A path that does not fit is cut to the buffer, with its null, and the call answers the
// buffer's size with ERROR_INSUFFICIENT_BUFFER.
template <typename Char>
DWORD copyModulePath(std::basic_string_view<Char> path, Char* fileName, DWORD size)
{
    if (fileName == nullptr || size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    const size_t copied = std::min<size_t>(path.size(), size - 1);
    std::ranges::copy(path.substr(0, copied), fileName);
    fileName[copied] = 0;
    if (copied < path.size()) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    return DWORD(copied);
}

// GetModuleFileNameA and GetModuleFileNameW, by name.
template <typename Char>
DWORD moduleFileName(std::string_view function, HMODULE module, Char* fileName, DWORD size)
{
    if (compat::failsByInjection(function))
        return 0;
    const std::optional<std::u16string> path = modulePath(module);
    if (!path)
        return 0;
    if constexpr (std::is_same_v<Char, char>)
        return copyModulePath(std::string_view(compat::toUtf8(*path)), fileName, size);
    else
        return copyModulePath(std::u16string_view(*path), fileName, size);
}

} // namespace

DWORD WINAPI GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size)
{
    return moduleFileName("GetModuleFileNameA", module, fileName, size);
}

DWORD WINAPI GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size)
{
    return moduleFileName("GetModuleFileNameW", module, fileName, size);
}

namespace sim {

void setModule(std::u16string_view name, ModulePlace place,
               std::initializer_list<std::string_view> exports)
{
    Module module{folded(name), place, 0, {}};
    for (const std::string_view wanted : exports) {
        const compat::Export* found = registeredExport(module.name, wanted);
        if (found == nullptr)
            std::abort(); // no stand-in has such a function
        module.exports.push_back(*found);
    }
    std::lock_guard guard(tableLock);
    putModule(table(), std::move(module));
}

void removeModule(std::u16string_view name)
{
    std::lock_guard guard(tableLock);
    if (std::optional<Module>* slot = slotOf(table(), folded(name)))
        slot->reset();
}

void removeExport(std::u16string_view module, std::string_view function)
{
    std::lock_guard guard(tableLock);
    if (std::optional<Module>* slot = slotOf(table(), folded(module)))
        std::erase_if((*slot)->exports,
                      [&](const compat::Export& e) { return function == e.name; });
}

unsigned loadCount(std::u16string_view module)
{
    std::lock_guard guard(tableLock);
    const std::optional<Module>* slot = slotOf(table(), folded(module));
    return slot != nullptr ? (*slot)->loads : 0;
}

void setProgramPath(std::u16string_view path)
{
    std::lock_guard guard(tableLock);
    programPath = path;
}

void resetModules()
{
    {
        std::lock_guard guard(tableLock);
        setDefaults(table());
        programPath.clear();
    }
    resetDpiAwareness();
}

} // namespace sim
