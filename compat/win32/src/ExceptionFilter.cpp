// The unhandled-exception filter over POSIX fault signals: the real thing for this process.
//
// A filter may do what it likes (open files, allocate, load modules), which no signal handler
// may. So the handler does only async-signal-safe work: it copies the fault into the exception
// record and the context, then edits the interrupted context so that, when the handler
// returns, the faulting thread goes on in runFilter on a stack of its own, as ordinary code.
// The filter thus runs on the thread that raised the exception, as on Windows. It needs x86-64.

#include <errhandlingapi.h>

#include <atomic>
#include <csignal>
#include <cstddef>
#include <cstdint>

#include <sys/types.h>
#include <ucontext.h>
#include <unistd.h>

namespace {

constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};

// The exception code of a fault; the first row that matches the signal and its si_code wins,
// and code 0 matches any.
struct FaultCode
{
    int signal;
    int code;
    DWORD exception;
};

constexpr FaultCode kFaultCodes[] = {
    {SIGSEGV, 0, EXCEPTION_ACCESS_VIOLATION},
    {SIGBUS, BUS_ADRALN, EXCEPTION_DATATYPE_MISALIGNMENT},
    // A mapped file whose page cannot be read: Windows' in-page error.
    {SIGBUS, 0, EXCEPTION_IN_PAGE_ERROR},
    {SIGFPE, FPE_INTDIV, EXCEPTION_INT_DIVIDE_BY_ZERO},
    {SIGFPE, FPE_INTOVF, EXCEPTION_INT_OVERFLOW},
    {SIGFPE, FPE_FLTDIV, EXCEPTION_FLT_DIVIDE_BY_ZERO},
    {SIGFPE, FPE_FLTOVF, EXCEPTION_FLT_OVERFLOW},
    {SIGFPE, FPE_FLTUND, EXCEPTION_FLT_UNDERFLOW},
    {SIGFPE, FPE_FLTRES, EXCEPTION_FLT_INEXACT_RESULT},
    {SIGFPE, FPE_FLTSUB, EXCEPTION_ARRAY_BOUNDS_EXCEEDED},
    {SIGFPE, 0, EXCEPTION_FLT_INVALID_OPERATION},
    {SIGILL, ILL_PRVOPC, EXCEPTION_PRIV_INSTRUCTION},
    {SIGILL, 0, EXCEPTION_ILLEGAL_INSTRUCTION},
};

// The first parameter of an access violation: what the access was.
constexpr ULONG_PTR kRead = 0;
constexpr ULONG_PTR kWrite = 1;
constexpr ULONG_PTR kExecute = 8;
// The page-fault error code's bits, and the page fault's trap number, on x86-64.
constexpr greg_t kPageFaultTrap = 14;
constexpr greg_t kWriteBit = 0x2;
constexpr greg_t kFetchBit = 0x10;

std::atomic<LPTOP_LEVEL_EXCEPTION_FILTER> installedFilter{nullptr};
struct sigaction previousActions[std::size(kFaultSignals)];

// The one report in progress: written by the handler before the filter runs, read by it.
std::atomic<pid_t> reportingThread{0};
EXCEPTION_RECORD faultRecord;
CONTEXT faultContext;
EXCEPTION_POINTERS faultPointers;

// Room for the handler when the fault was a stack overflow, and for the filter after it.
alignas(16) unsigned char handlerStack[64 * 1024];
alignas(16) unsigned char filterStack[512 * 1024];

// Ends the process by the signal, the host's own way of ending on a fault.
[[noreturn]] void endBySignal(int number)
{
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    sigaction(number, &fallback, nullptr);
    sigset_t unblocked;
    sigemptyset(&unblocked);
    sigaddset(&unblocked, number);
    sigprocmask(SIG_UNBLOCK, &unblocked, nullptr);
    raise(number);
    _exit(128 + number);
}

[[noreturn]] void runFilter(int number)
{
    if (const LPTOP_LEVEL_EXCEPTION_FILTER filter = installedFilter.load())
        filter(&faultPointers);
    endBySignal(number);
}

DWORD exceptionCode(int number, int code)
{
    for (const FaultCode& row : kFaultCodes) {
        if (row.signal == number && (row.code == 0 || row.code == code))
            return row.exception;
    }
    return EXCEPTION_ACCESS_VIOLATION;
}

ULONG_PTR accessKind(const mcontext_t& machine, const siginfo_t& info)
{
    if (machine.gregs[REG_RIP] == reinterpret_cast<greg_t>(info.si_addr))
        return kExecute;
    if (machine.gregs[REG_TRAPNO] != kPageFaultTrap)
        return kRead;
    const greg_t error = machine.gregs[REG_ERR];
    return (error & kFetchBit) != 0 ? kExecute : (error & kWriteBit) != 0 ? kWrite : kRead;
}

void onFault(int number, siginfo_t* info, void* interrupted)
{
    pid_t expected = 0;
    const pid_t self = gettid();
    if (!reportingThread.compare_exchange_strong(expected, self)) {
        if (expected == self)
            endBySignal(number); // the filter itself faulted
        for (;;)
            pause(); // another thread reports; the process ends with its report
    }
    mcontext_t& machine = static_cast<ucontext_t*>(interrupted)->uc_mcontext;
    faultRecord = {};
    faultRecord.ExceptionCode = exceptionCode(number, info->si_code);
    faultRecord.ExceptionAddress = reinterpret_cast<PVOID>(machine.gregs[REG_RIP]);
    if (faultRecord.ExceptionCode == EXCEPTION_ACCESS_VIOLATION ||
        faultRecord.ExceptionCode == EXCEPTION_IN_PAGE_ERROR) {
        faultRecord.NumberParameters = 2;
        faultRecord.ExceptionInformation[0] = accessKind(machine, *info);
        faultRecord.ExceptionInformation[1] = reinterpret_cast<ULONG_PTR>(info->si_addr);
    }
    faultContext = {};
    faultContext.ContextFlags = CONTEXT_CONTROL | CONTEXT_INTEGER;
    faultContext.Rip = DWORD64(machine.gregs[REG_RIP]);
    faultContext.Rsp = DWORD64(machine.gregs[REG_RSP]);
    faultContext.Rbp = DWORD64(machine.gregs[REG_RBP]);
    faultPointers = {&faultRecord, &faultContext};

    // Returning "calls" runFilter(number): a stack 16-byte aligned before the call, with a
    // null return address, since runFilter never returns.
    auto top = reinterpret_cast<uintptr_t>(filterStack + sizeof filterStack);
    top = (top & ~uintptr_t(15)) - sizeof(uintptr_t);
    *reinterpret_cast<uintptr_t*>(top) = 0;
    machine.gregs[REG_RSP] = greg_t(top);
    machine.gregs[REG_RIP] = reinterpret_cast<greg_t>(&runFilter);
    machine.gregs[REG_RDI] = number;
}

void installHandlers()
{
    // Only the installing thread gets the spare stack; signal stacks are per thread.
    stack_t spare = {};
    spare.ss_sp = handlerStack;
    spare.ss_size = sizeof handlerStack;
    sigaltstack(&spare, nullptr);
    struct sigaction action = {};
    action.sa_sigaction = onFault;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < std::size(kFaultSignals); ++i)
        sigaction(kFaultSignals[i], &action, &previousActions[i]);
}

void removeHandlers()
{
    for (size_t i = 0; i < std::size(kFaultSignals); ++i)
        sigaction(kFaultSignals[i], &previousActions[i], nullptr);
}

} // namespace

LPTOP_LEVEL_EXCEPTION_FILTER WINAPI
SetUnhandledExceptionFilter(LPTOP_LEVEL_EXCEPTION_FILTER topLevelExceptionFilter)
{
    const LPTOP_LEVEL_EXCEPTION_FILTER previous = installedFilter.exchange(topLevelExceptionFilter);
    if (previous == nullptr && topLevelExceptionFilter != nullptr)
        installHandlers();
    else if (previous != nullptr && topLevelExceptionFilter == nullptr)
        removeHandlers();
    return previous;
}
