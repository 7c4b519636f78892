// The debug-help library's symbol handler over this process's own objects (ElfSymbols.h).

#include "ElfSymbols.h"
#include "Exports.h"

#include <dbghelp.h>
#include <errhandlingapi.h>
#include <sim/DebugHelp.h>
#include <winerror.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <cxxabi.h>

namespace {

constexpr DWORD kDefaultOptions = SYMOPT_UNDNAME;

// Guarded by handlerLock and replaced whole by resetDebugHelp.
struct SymbolHandler
{
    // Holds a process at most once, because SymInitialize skips one already listed. A single
    // SymCleanup therefore ends the session, however often it was initialised.
    std::vector<HANDLE> sessions;
    DWORD options = kDefaultOptions;
};

std::mutex handlerLock;

SymbolHandler& handler()
{
    static SymbolHandler state;
    return state;
}

// Takes handlerLock itself, and the mutex is not recursive, so it must not be called with the lock
// held.
bool hasSession(HANDLE process)
{
    std::lock_guard guard(handlerLock);
    return std::ranges::count(handler().sessions, process) > 0;
}

// The name as SYMOPT_UNDNAME shows it: a C++ name demangled, any other as it is.
std::string undecorated(const std::string& name)
{
    int status = 0;
    // The demangler allocates its answer with malloc, hence the free. It fails for a name that is
    // not mangled: _Z3foov becomes foo(), while main is returned unchanged.
    const std::unique_ptr<char, decltype(&std::free)> plain(
        abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status), &std::free);
    return status == 0 && plain != nullptr ? std::string(plain.get()) : name;
}

const compat::ModuleExports dbghelpSymbols(u"dbghelp.dll", sim::ModulePlace::SystemFolder,
                                    {
                                        {"SymInitialize", compat::exported(&SymInitialize)},
                                        {"SymCleanup", compat::exported(&SymCleanup)},
                                        {"SymSetOptions", compat::exported(&SymSetOptions)},
                                        {"SymFromAddr", compat::exported(&SymFromAddr)},
                                    });

} // namespace

// The objects' symbols are read when an address is looked up, so the search path and the
// invasion of the process change nothing here.
BOOL WINAPI SymInitialize(HANDLE process, PCSTR, BOOL)
{
    if (process == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard guard(handlerLock);
    std::vector<HANDLE>& sessions = handler().sessions;
    if (std::ranges::count(sessions, process) == 0)
        sessions.push_back(process);
    return TRUE;
}

BOOL WINAPI SymCleanup(HANDLE process)
{
    std::lock_guard guard(handlerLock);
    if (std::erase(handler().sessions, process) == 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

// Replaces the whole set of options and does not add to it; the answer is the new value.
DWORD WINAPI SymSetOptions(DWORD symOptions)
{
    std::lock_guard guard(handlerLock);
    handler().options = symOptions;
    return symOptions;
}

BOOL WINAPI SymFromAddr(HANDLE process, DWORD64 address, PDWORD64 displacement,
                        PSYMBOL_INFO symbol)
{
    if (!hasSession(process)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // The expected size is that of the bare structure; the extra room for the name behind it is
    // told by MaxNameLen alone.
    if (symbol == nullptr || symbol->SizeOfStruct != sizeof(SYMBOL_INFO)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::optional<compat::FunctionSymbol> found = compat::functionSymbolAt(address);
    if (!found) {
        SetLastError(ERROR_INVALID_ADDRESS);
        return FALSE;
    }
    // The options are copied out under the lock so that demangling runs without it.
    DWORD options = 0;
    {
        std::lock_guard guard(handlerLock);
        options = handler().options;
    }
    const std::string name =
        (options & SYMOPT_UNDNAME) != 0 ? undecorated(found->name) : found->name;
    symbol->ModBase = found->objectBase;
    symbol->Address = found->address;
    symbol->Size = ULONG(found->size);
    symbol->Flags = 0;
    // The full length, even when the name is cut below. With MaxNameLen 8 and a name of 11
    // characters this is 11, while Name gets 7 characters and the null.
    symbol->NameLen = ULONG(name.size());
    // The name is cut to the room the caller gave, with its null.
    if (symbol->MaxNameLen > 0) {
        // MaxNameLen is unsigned, so at 0 the subtraction would wrap; the test above keeps that
        // case out.
        const size_t copied = std::min<size_t>(name.size(), symbol->MaxNameLen - 1);
        std::memcpy(symbol->Name, name.data(), copied);
        symbol->Name[copied] = '\0';
    }
    // The offset into the function: address 0x1010 in one that starts at 0x1000 gives 0x10. A
    // caller that does not want it passes null.
    if (displacement != nullptr)
        *displacement = address - found->address;
    return TRUE;
}

namespace sim {

// Ends the sessions as well as restoring the options, so SymFromAddr fails until SymInitialize is
// called again.
void resetDebugHelp()
{
    std::lock_guard guard(handlerLock);
    handler() = SymbolHandler();
}

} // namespace sim
