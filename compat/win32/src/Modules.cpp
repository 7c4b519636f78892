// The loader: the simulated table of system DLLs with the stand-in's DPI and device notification
// calls as their exports, and, looked up by address, this process's own ELF objects.

#include <cfgmgr32.h>
#include <libloaderapi.h>
#include <shellscalingapi.h>
#include <sim/Modules.h>
#include <winerror.h>
#include <winuser.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <unistd.h>

namespace {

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

const Export kExports[] = {
    {"SetProcessDpiAwarenessContext", exported(&SetProcessDpiAwarenessContext)},
    {"SetProcessDPIAware", exported(&SetProcessDPIAware)},
    {"SetProcessDpiAwareness", exported(&SetProcessDpiAwareness)},
    {"CM_Register_Notification", exported(&CM_Register_Notification)},
    {"CM_Unregister_Notification", exported(&CM_Unregister_Notification)},
};

struct Module
{
    std::u16string name; // folded
    sim::ModulePlace place;
    std::vector<FARPROC> exports;
    std::vector<std::string> exportNames;
};

// The table's handles are addresses in this array: never the load address of an ELF object.
constexpr size_t kMaxModules = 16;
char moduleHandles[kMaxModules];

struct Machine
{
    // A module keeps its slot, and so its handle, until it is removed.
    std::array<std::optional<Module>, kMaxModules> modules;
    intptr_t awareness = 0;
    bool perMonitorV2Known = true;
    std::vector<std::string> calls;
};

std::mutex machineLock;

std::u16string folded(std::u16string_view text)
{
    std::u16string result(text);
    std::ranges::transform(result, result.begin(), [](char16_t c) {
        return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c;
    });
    return result;
}

void putModule(Machine& state, std::u16string_view name, sim::ModulePlace place,
               std::initializer_list<std::string_view> exports)
{
    Module module{folded(name), place, {}, {}};
    for (std::string_view wanted : exports) {
        const auto found = std::ranges::find_if(
            kExports, [&](const Export& e) { return wanted == e.name; });
        if (found == std::end(kExports))
            std::abort(); // the stand-in has no such function
        module.exports.push_back(found->function);
        module.exportNames.emplace_back(wanted);
    }
    auto slot = std::ranges::find_if(
        state.modules, [&](const std::optional<Module>& m) { return m && m->name == module.name; });
    if (slot == state.modules.end())
        slot = std::ranges::find_if(state.modules,
                                    [](const std::optional<Module>& m) { return !m; });
    if (slot == state.modules.end())
        std::abort(); // more modules than handles
    *slot = std::move(module);
}

void setDefaults(Machine& state)
{
    state = Machine();
    putModule(state, u"user32.dll", sim::ModulePlace::Loaded,
              {"SetProcessDpiAwarenessContext", "SetProcessDPIAware"});
    putModule(state, u"shcore.dll", sim::ModulePlace::SystemFolder, {"SetProcessDpiAwareness"});
}

Machine& machine()
{
    static Machine state = [] {
        Machine initial;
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

// The module of that name in one of the places; a load makes it Loaded.
HMODULE findModule(LPCWSTR name, std::initializer_list<sim::ModulePlace> places, bool load)
{
    if (name == nullptr)
        return nullptr;
    std::lock_guard guard(machineLock);
    auto& modules = machine().modules;
    const std::u16string wanted = folded(name);
    for (size_t i = 0; i < kMaxModules; ++i) {
        std::optional<Module>& module = modules[i];
        if (!module || module->name != wanted ||
            std::ranges::find(places, module->place) == places.end())
            continue;
        if (load)
            module->place = sim::ModulePlace::Loaded;
        return handleOf(i);
    }
    return nullptr;
}

void recordCall(std::string call)
{
    std::lock_guard guard(machineLock);
    machine().calls.push_back(std::move(call));
}

// Sets the awareness when it is still unset; false when it was set already.
bool claimAwareness(intptr_t context)
{
    std::lock_guard guard(machineLock);
    if (machine().awareness != 0)
        return false;
    machine().awareness = context;
    return true;
}

} // namespace

HMODULE WINAPI GetModuleHandleW(LPCWSTR moduleName)
{
    return findModule(moduleName, {sim::ModulePlace::Loaded}, false);
}

HMODULE WINAPI LoadLibraryW(LPCWSTR fileName)
{
    using enum sim::ModulePlace;
    return findModule(fileName, {Loaded, SystemFolder, SearchPath}, true);
}

HMODULE WINAPI LoadLibraryExW(LPCWSTR fileName, HANDLE file, DWORD flags)
{
    if (file != nullptr || flags != LOAD_LIBRARY_SEARCH_SYSTEM32)
        return nullptr;
    using enum sim::ModulePlace;
    return findModule(fileName, {Loaded, SystemFolder}, true);
}

FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR procName)
{
    const std::optional<size_t> index = indexOf(module);
    if (!index || procName == nullptr)
        return nullptr;
    std::lock_guard guard(machineLock);
    const std::optional<Module>& found = machine().modules[*index];
    if (!found)
        return nullptr;
    for (size_t i = 0; i < found->exports.size(); ++i) {
        if (found->exportNames[i] == procName)
            return found->exports[i];
    }
    return nullptr;
}

BOOL WINAPI GetModuleHandleExW(DWORD flags, LPCWSTR moduleName, HMODULE* module)
{
    constexpr DWORD kByAddress =
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
    if (module == nullptr)
        return FALSE;
    *module = nullptr;
    Dl_info info;
    if (flags != kByAddress || dladdr(moduleName, &info) == 0 || info.dli_fbase == nullptr)
        return FALSE;
    *module = static_cast<HMODULE>(info.dli_fbase);
    return TRUE;
}

DWORD WINAPI GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size)
{
    Dl_info info;
    if (fileName == nullptr || size == 0 || indexOf(module) || dladdr(module, &info) == 0 ||
        info.dli_fbase != module)
        return 0;
    // The loader names the program itself as it was started; the kernel knows its full path.
    char program[4096];
    const char* path = info.dli_fname;
    if (path == nullptr || path[0] != '/') {
        const ssize_t length = readlink("/proc/self/exe", program, sizeof program - 1);
        if (length <= 0)
            return 0;
        program[length] = '\0';
        path = program;
    }
    const size_t copied = std::min<size_t>(std::strlen(path), size - 1);
    std::memcpy(fileName, path, copied);
    fileName[copied] = '\0';
    return DWORD(copied);
}

BOOL WINAPI SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT value)
{
    const intptr_t context = reinterpret_cast<intptr_t>(value);
    recordCall("SetProcessDpiAwarenessContext(" + std::to_string(context) + ")");
    bool known = false;
    {
        std::lock_guard guard(machineLock);
        known = context <= -1 && context >= (machine().perMonitorV2Known ? -4 : -3);
    }
    return known && claimAwareness(context) ? TRUE : FALSE;
}

HRESULT WINAPI SetProcessDpiAwareness(PROCESS_DPI_AWARENESS value)
{
    recordCall("SetProcessDpiAwareness(" + std::to_string(int(value)) + ")");
    if (value < PROCESS_DPI_UNAWARE || value > PROCESS_PER_MONITOR_DPI_AWARE)
        return E_INVALIDARG;
    // Unaware is context -1, system aware -2, per monitor -3.
    return claimAwareness(-1 - intptr_t(value)) ? S_OK : E_ACCESSDENIED;
}

BOOL WINAPI SetProcessDPIAware()
{
    recordCall("SetProcessDPIAware()");
    claimAwareness(-2);
    return TRUE;
}

namespace sim {

void setModule(std::u16string_view name, ModulePlace place,
               std::initializer_list<std::string_view> exports)
{
    std::lock_guard guard(machineLock);
    putModule(machine(), name, place, exports);
}

void removeModule(std::u16string_view name)
{
    std::lock_guard guard(machineLock);
    for (std::optional<Module>& module : machine().modules) {
        if (module && module->name == folded(name))
            module.reset();
    }
}

void setDpiAwareness(intptr_t context)
{
    std::lock_guard guard(machineLock);
    machine().awareness = context;
}

intptr_t dpiAwareness()
{
    std::lock_guard guard(machineLock);
    return machine().awareness;
}

void setPerMonitorV2Known(bool known)
{
    std::lock_guard guard(machineLock);
    machine().perMonitorV2Known = known;
}

std::vector<std::string> exportCalls()
{
    std::lock_guard guard(machineLock);
    return machine().calls;
}

void resetModules()
{
    std::lock_guard guard(machineLock);
    setDefaults(machine());
}

} // namespace sim
