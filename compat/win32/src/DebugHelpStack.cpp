// The debug-help library's stack walk over this process's own stacks, unwinding by the
// call-frame information of its ELF objects (CallFrameInfo.h).

#include "CallFrameInfo.h"
#include "Exports.h"
#include "ThisProcess.h"

#include <dbghelp.h>

#include <dlfcn.h>

namespace {

using compat::FrameRegisters;

// The default read routine: this process's memory, where an address that is not mapped fails
// the read instead of faulting the walk.
BOOL WINAPI readThisProcess(HANDLE, DWORD64 address, PVOID buffer, DWORD size, LPDWORD bytesRead)
{
    const bool read = compat::readOwnMemory(address, buffer, size);
    *bytesRead = read ? size : 0;
    return read;
}

ADDRESS64 flat(DWORD64 offset)
{
    return {offset, 0, AddrModeFlat};
}

// The walk's first frame stands at its program counter. A caller's program counter is a
// return address, which lies past the call and may lie past the calling function when the
// call was its last instruction; the call itself is a byte before.
uint64_t placeInFunction(const FrameRegisters& registers, bool firstFrame)
{
    const uint64_t counter = registers.value[FrameRegisters::kProgramCounter];
    return firstFrame ? counter : counter - 1;
}

bool stepToCaller(FrameRegisters& registers, bool firstFrame, HANDLE process,
                  PFUNCTION_TABLE_ACCESS_ROUTINE64 functionTable,
                  const compat::MemoryReader& memory)
{
    const uint64_t place = placeInFunction(registers, firstFrame);
    return compat::unwindFrame(functionTable(process, place), place, registers, memory);
}

const compat::ModuleExports dbghelpStack(
    u"dbghelp.dll", sim::ModulePlace::SystemFolder,
    {
        {"StackWalk64", compat::exported(&StackWalk64)},
        {"SymFunctionTableAccess64", compat::exported(&SymFunctionTableAccess64)},
        {"SymGetModuleBase64", compat::exported(&SymGetModuleBase64)},
    });

} // namespace

// Like the library, the walk leaves the last error alone.
BOOL WINAPI StackWalk64(DWORD machineType, HANDLE process, HANDLE, LPSTACKFRAME64 stackFrame,
                        PVOID contextRecord, PREAD_PROCESS_MEMORY_ROUTINE64 readMemoryRoutine,
                        PFUNCTION_TABLE_ACCESS_ROUTINE64 functionTableAccessRoutine,
                        PGET_MODULE_BASE_ROUTINE64 getModuleBaseRoutine,
                        PTRANSLATE_ADDRESS_ROUTINE64)
{
    if (machineType != IMAGE_FILE_MACHINE_AMD64 || stackFrame == nullptr ||
        contextRecord == nullptr || functionTableAccessRoutine == nullptr ||
        getModuleBaseRoutine == nullptr)
        return FALSE;
    if (readMemoryRoutine == nullptr && !compat::namesThisProcess(process))
        return FALSE;
    const compat::MemoryReader memory{process,
                                      readMemoryRoutine != nullptr ? readMemoryRoutine
                                                                   : readThisProcess};
    CONTEXT& context = *static_cast<CONTEXT*>(contextRecord);
    FrameRegisters registers;
    registers.set(FrameRegisters::kProgramCounter, context.Rip);
    registers.set(FrameRegisters::kRsp, context.Rsp);
    registers.set(FrameRegisters::kRbp, context.Rbp);

    DWORD64& framesAnswered = stackFrame->Reserved[0];
    if (framesAnswered > 0) {
        if (!stepToCaller(registers, framesAnswered == 1, process, functionTableAccessRoutine,
                          memory))
            return FALSE;
        // A return address outside every module is no frame but what a broken stack holds.
        const uint64_t counter = registers.value[FrameRegisters::kProgramCounter];
        if (getModuleBaseRoutine(process, counter) == 0)
            return FALSE;
        context.Rip = counter;
        context.Rsp = registers.value[FrameRegisters::kRsp];
        context.Rbp = registers.has(FrameRegisters::kRbp)
                          ? registers.value[FrameRegisters::kRbp]
                          : 0;
    }
    const bool firstFrame = framesAnswered == 0;
    stackFrame->AddrPC = flat(context.Rip);
    stackFrame->AddrStack = flat(context.Rsp);
    stackFrame->AddrFrame = flat(context.Rbp);
    stackFrame->FuncTableEntry =
        functionTableAccessRoutine(process, placeInFunction(registers, firstFrame));
    FrameRegisters caller = registers;
    stackFrame->AddrReturn = flat(
        stepToCaller(caller, firstFrame, process, functionTableAccessRoutine, memory)
            ? caller.value[FrameRegisters::kProgramCounter]
            : 0);
    ++framesAnswered;
    return TRUE;
}

PVOID WINAPI SymFunctionTableAccess64(HANDLE, DWORD64 addrBase)
{
    return const_cast<void*>(compat::frameDescription(addrBase));
}

DWORD64 WINAPI SymGetModuleBase64(HANDLE, DWORD64 address)
{
    Dl_info object;
    if (dladdr(reinterpret_cast<const void*>(address), &object) == 0)
        return 0;
    return reinterpret_cast<DWORD64>(object.dli_fbase);
}
