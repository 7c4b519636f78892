#include "PeerProcess.h"

#include "base/WideString.h"

#include <fileapi.h>
#include <libloaderapi.h>
#include <sim/Machine.h>
#include <sim/Modules.h>
#include <sim/Registry.h>
#include <stringapiset.h>
#include <windows.h>
#include <winreg.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>

namespace Vonari {
namespace {

// An error no stand-in returns of its own accord.
constexpr DWORD kInjected = ERROR_GEN_FAILURE;

DWORD WINAPI doNothing(LPVOID)
{
    return 0;
}

BOOL WINAPI ignoreControl(DWORD)
{
    return FALSE;
}

// A call made with arguments it accepts; answers the error it failed with, ERROR_SUCCESS when
// it worked. It closes whatever it opened.
using Call = std::function<DWORD()>;

// Calls that fail with a BOOL, a null handle or a zero report through the last error.
DWORD lastErrorIf(bool failed)
{
    return failed ? GetLastError() : DWORD(ERROR_SUCCESS);
}

DWORD withEvent(const std::function<bool(HANDLE)>& failedOn)
{
    const HANDLE event = CreateEventW(nullptr, TRUE, TRUE, W("Local\\Failing"));
    const DWORD error = lastErrorIf(failedOn(event));
    CloseHandle(event);
    return error;
}

struct Failable
{
    const char* function;
    Call call;
};

const Failable kFailables[] = {
    {"CloseHandle",
     [] {
         const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
         const DWORD error = lastErrorIf(!CloseHandle(event));
         if (error != ERROR_SUCCESS)
             CloseHandle(event);
         return error;
     }},
    {"CreateEventW",
     [] {
         const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
         const DWORD error = lastErrorIf(event == nullptr);
         if (event != nullptr)
             CloseHandle(event);
         return error;
     }},
    {"OpenEventW",
     [] {
         return withEvent([](HANDLE) {
             const HANDLE opened = OpenEventW(SYNCHRONIZE, FALSE, W("Local\\Failing"));
             if (opened == nullptr)
                 return true;
             CloseHandle(opened);
             return false;
         });
     }},
    {"SetEvent", [] { return withEvent([](HANDLE e) { return !SetEvent(e); }); }},
    {"ResetEvent", [] { return withEvent([](HANDLE e) { return !ResetEvent(e); }); }},
    {"WaitForSingleObject",
     [] { return withEvent([](HANDLE e) { return WaitForSingleObject(e, 0) == WAIT_FAILED; }); }},
    {"WaitForMultipleObjects",
     [] {
         return withEvent(
             [](HANDLE e) { return WaitForMultipleObjects(1, &e, FALSE, 0) == WAIT_FAILED; });
     }},
    {"CreateThread",
     [] {
         const HANDLE thread = CreateThread(nullptr, 0, doNothing, nullptr, 0, nullptr);
         const DWORD error = lastErrorIf(thread == nullptr);
         if (thread != nullptr) {
             WaitForSingleObject(thread, INFINITE);
             CloseHandle(thread);
         }
         return error;
     }},
    {"SetThreadPriority",
     [] { return lastErrorIf(!SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL)); }},
    {"GetThreadPriority",
     [] {
         return lastErrorIf(GetThreadPriority(GetCurrentThread()) == THREAD_PRIORITY_ERROR_RETURN);
     }},
    {"SetPriorityClass",
     [] { return lastErrorIf(!SetPriorityClass(GetCurrentProcess(), NORMAL_PRIORITY_CLASS)); }},
    {"CreateFileW",
     [] {
         const HANDLE file = CreateFileW(W("/dev/null"), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                         FILE_ATTRIBUTE_NORMAL, nullptr);
         const DWORD error = lastErrorIf(file == INVALID_HANDLE_VALUE);
         if (file != INVALID_HANDLE_VALUE)
             CloseHandle(file);
         return error;
     }},
    {"GetTempPathW",
     [] {
         WCHAR path[4096];
         return lastErrorIf(GetTempPathW(4096, path) == 0);
     }},
    {"WideCharToMultiByte",
     [] {
         char narrow[8];
         return lastErrorIf(WideCharToMultiByte(CP_UTF8, 0, W("text"), -1, narrow, 8, nullptr,
                                                nullptr) == 0);
     }},
    {"HeapCompact", [] { return lastErrorIf(HeapCompact(GetProcessHeap(), 0) == 0); }},
    {"SetConsoleCtrlHandler",
     [] {
         if (!SetConsoleCtrlHandler(ignoreControl, TRUE))
             return GetLastError();
         SetConsoleCtrlHandler(ignoreControl, FALSE);
         return DWORD(ERROR_SUCCESS);
     }},
    // The registry returns its error rather than setting the last error.
    {"RegGetValueW",
     [] {
         DWORD size = 0;
         const LSTATUS status = RegGetValueW(HKEY_LOCAL_MACHINE, W("Software\\Failing"),
                                             W("Value"), RRF_RT_REG_SZ, nullptr, nullptr, &size);
         return DWORD(status);
     }},
};

class Failures : public testing::Test
{
protected:
    void SetUp() override
    {
        sim::setRegistryString(HKEY_LOCAL_MACHINE, u"Software\\Failing", u"Value", u"present");
    }
};

TEST_F(Failures, EveryStandInFailsOnceAsToldAndThenWorksAgain)
{
    for (const std::string_view function : sim::failableFunctions()) {
        const auto row = std::ranges::find(kFailables, function, &Failable::function);
        ASSERT_NE(row, std::end(kFailables)) << function << " has no row here";
    }
    for (const Failable& failable : kFailables) {
        SCOPED_TRACE(failable.function);
        ASSERT_EQ(failable.call(), DWORD(ERROR_SUCCESS));
        sim::failNext(failable.function, kInjected);
        EXPECT_EQ(failable.call(), kInjected);
        EXPECT_EQ(failable.call(), DWORD(ERROR_SUCCESS));
        EXPECT_TRUE(sim::openHandles().empty());
    }
}

TEST_F(Failures, AFailureCanWaitForItsCallOrComeEveryTime)
{
    const Call& setEvent = std::ranges::find(kFailables, std::string_view("SetEvent"),
                                             &Failable::function)->call;
    sim::failNext("SetEvent", kInjected, 3);
    EXPECT_EQ(setEvent(), DWORD(ERROR_SUCCESS));
    EXPECT_EQ(setEvent(), DWORD(ERROR_SUCCESS));
    EXPECT_EQ(setEvent(), kInjected);
    EXPECT_EQ(setEvent(), DWORD(ERROR_SUCCESS));

    sim::failEvery("SetEvent", ERROR_ACCESS_DENIED);
    for (int call = 0; call < 3; ++call)
        EXPECT_EQ(setEvent(), DWORD(ERROR_ACCESS_DENIED));
    sim::reset();
    EXPECT_EQ(setEvent(), DWORD(ERROR_SUCCESS));

    EXPECT_THROW(sim::failNext("SetEvnt", kInjected), std::invalid_argument);
    EXPECT_THROW(sim::failNext("GetTickCount64", kInjected), std::invalid_argument);
}

TEST_F(Failures, ResetPutsTheWholeMachineBack)
{
    const std::string root = sim::namespaceRoot();
    sim::failEvery("CreateEventW", kInjected);
    sim::setClockFactor(1000);
    sim::removeModule(u"user32.dll");
    const HANDLE leaked = CreateThread(nullptr, 0, doNothing, nullptr, 0, nullptr);
    ASSERT_NE(leaked, nullptr);
    WaitForSingleObject(leaked, INFINITE);
    sim::setNamespaceRoot(root + "/elsewhere");

    sim::reset();
    EXPECT_TRUE(sim::openHandles().empty());
    EXPECT_EQ(CloseHandle(leaked), FALSE);
    EXPECT_EQ(sim::clockFactor(), 1.0);
    EXPECT_EQ(sim::namespaceRoot(), root);
    EXPECT_NE(GetModuleHandleW(u"user32.dll"), nullptr);
    DWORD size = 0;
    EXPECT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, W("Software\\Failing"), W("Value"), RRF_RT_REG_SZ,
                           nullptr, nullptr, &size),
              LSTATUS(ERROR_FILE_NOT_FOUND));
    const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    EXPECT_NE(event, nullptr);
    CloseHandle(event);
}

TEST(Machine, ATestThatLeavesAHandleOpenFails)
{
    PeerProcess peer("Machine.DISABLED_LeavesAnEventOpen", {});
    ASSERT_TRUE(peer.started());
    EXPECT_FALSE(peer.finish());
    EXPECT_NE(peer.printed().find("left 1 handle(s) open: event"), std::string::npos)
        << peer.printed();
}

TEST(Machine, DISABLED_LeavesAnEventOpen)
{
    CreateEventW(nullptr, TRUE, FALSE, W("Leaked"));
}

} // namespace
} // namespace Vonari
