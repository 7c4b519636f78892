/*
 * Checks what an unhandled-exception filter is told about a fault and how the process ends
 * afterwards. The faults happen in child processes started by GoogleTest's death tests: the child
 * installs a filter and faults, the filter prints what it was given, and the parent matches that
 * text and the signal that ended the child. The functions that fault first note their thread, so
 * the filter can tell whether it runs on the same one.
 */
#include <errhandlingapi.h>
#include <processthreadsapi.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>

#include <sys/resource.h>
#include <unistd.h>

namespace Vonari {
namespace {

// Written just before the fault and read by the filter in the same child process, so it needs no
// lock.
DWORD faultingThread = 0;

// Says on standard error what the filter was given, for the parent to match.
LONG WINAPI describe(EXCEPTION_POINTERS* exception)
{
    const EXCEPTION_RECORD& record = *exception->ExceptionRecord;
    std::fprintf(stderr, "code=%08lx parameters=%lu",
                 static_cast<unsigned long>(record.ExceptionCode),
                 static_cast<unsigned long>(record.NumberParameters));
    for (DWORD i = 0; i < record.NumberParameters; ++i)
        std::fprintf(stderr, " %llx",
                     static_cast<unsigned long long>(record.ExceptionInformation[i]));
    // The instruction pointer in the saved context must be the address the record names, so that
    // both describe the same fault.
    const bool atFault =
        exception->ContextRecord->Rip == reinterpret_cast<uintptr_t>(record.ExceptionAddress);
    std::fprintf(stderr, " at-fault=%d same-thread=%d\n", atFault,
                 GetCurrentThreadId() == faultingThread);
    return EXCEPTION_EXECUTE_HANDLER;
}

// Reads an address that is not mapped, so the filter faults before it can return an answer.
LONG WINAPI faultsItself(EXCEPTION_POINTERS*)
{
    volatile uintptr_t address = 0x40;
    return *reinterpret_cast<volatile LONG*>(address);
}

// Called inside the death-test statement, so the limit applies to the child alone and the
// deliberate crashes leave no core files.
void noCoreFiles()
{
    const rlimit none = {0, 0};
    setrlimit(RLIMIT_CORE, &none);
}

[[gnu::noinline]] void writeNear(uintptr_t address)
{
    faultingThread = GetCurrentThreadId();
    volatile uintptr_t at = address; // hidden from the compiler's bounds checks
    *reinterpret_cast<volatile int*>(at) = 1;
}

[[gnu::noinline]] void illegalInstruction()
{
    // Noted here and not in the test body, because one test runs this function on a second thread.
    faultingThread = GetCurrentThreadId();
    __builtin_trap();
}

class ExceptionFilter : public testing::Test
{
protected:
    void SetUp() override
    {
        // The flag is global to the test program, so TearDown puts the old value back for the
        // tests that follow.
        savedStyle = GTEST_FLAG_GET(death_test_style);
        GTEST_FLAG_SET(death_test_style, "threadsafe"); // a fresh process, not a fork
    }
    void TearDown() override { GTEST_FLAG_SET(death_test_style, savedStyle); }

    std::string savedStyle;
};

TEST_F(ExceptionFilter, GetsTheFaultOnTheFaultingThreadThenTheProcessEndsByTheSignal)
{
    // In the expected text, 1 marks the access as a write and 18 is the address in hexadecimal.
    // The pattern ends right after the line, so a filter that ran twice with different output, or
    // printed more afterwards, would not match.
    EXPECT_EXIT(
        {
            noCoreFiles();
            SetUnhandledExceptionFilter(describe);
            writeNear(0x18);
        },
        testing::KilledBySignal(SIGSEGV),
        "code=c0000005 parameters=2 1 18 at-fault=1 same-thread=1\n$");
    // The fault is on a thread other than the one that installed the filter, so the filter has to
    // hold for the whole process yet run on the thread that faulted.
    EXPECT_EXIT(
        {
            noCoreFiles();
            SetUnhandledExceptionFilter(describe);
            std::thread(illegalInstruction).join();
        },
        testing::KilledBySignal(SIGILL), "code=c000001d parameters=0 at-fault=1 same-thread=1\n$");
}

TEST_F(ExceptionFilter, AFaultInsideTheFilterEndsTheProcess)
{
    EXPECT_EXIT(
        {
            noCoreFiles();
            SetUnhandledExceptionFilter(faultsItself);
            writeNear(0x18);
        },
        testing::KilledBySignal(SIGSEGV), "");
}

TEST_F(ExceptionFilter, ReplacingAndRemovingAnswerThePreviousFilter)
{
    // Expects no filter at the start, which holds because the other tests install theirs only in
    // child processes. The last of the three calls removes the filter again, and the threadsafe
    // child repeats them before it reaches its own fault.
    EXPECT_EQ(SetUnhandledExceptionFilter(describe), nullptr);
    EXPECT_EQ(SetUnhandledExceptionFilter(faultsItself), describe);
    EXPECT_EQ(SetUnhandledExceptionFilter(nullptr), faultsItself);
    // With no filter the fault is the host's again; under a sanitizer the host is the
    // sanitizer, which reports the fault and exits in its own way.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    EXPECT_EXIT(
        {
            noCoreFiles();
            writeNear(0x18);
        },
        testing::KilledBySignal(SIGSEGV), "^$");
#endif
}

} // namespace
} // namespace Vonari
