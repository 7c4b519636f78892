// The Windows the machine runs: ntdll's RtlGetVersion and kernel32's IsWow64Process2 over one
// build number and native machine.

#include "Exports.h"
#include "Failures.h"

#include <errhandlingapi.h>
#include <ntstatus.h>
#include <processthreadsapi.h>
#include <sim/WindowsVersion.h>
#include <winerror.h>
#include <winternl.h>
#include <wow64apiset.h>

#include <atomic>

namespace {

constexpr DWORD kDefaultBuild = 22631;
constexpr DWORD kFirstWindows10Build = 10240;
constexpr ULONG kPlatformWin32Nt = 2;

std::atomic<DWORD> build{kDefaultBuild};
std::atomic<USHORT> nativeMachine{IMAGE_FILE_MACHINE_AMD64};
std::atomic<unsigned> versionCalls{0};

NTSTATUS WINAPI RtlGetVersion(PRTL_OSVERSIONINFOW info)
{
    ++versionCalls;
    if (const std::optional<DWORD> error = compat::injectedFailure("RtlGetVersion"))
        return NTSTATUS(*error);
    // The extended record is not modelled.
    if (info == nullptr || info->dwOSVersionInfoSize != sizeof(RTL_OSVERSIONINFOW))
        return STATUS_INVALID_PARAMETER;
    const DWORD number = build.load();
    // A build before Windows 10 stands for Windows 8.1.
    const bool windows10 = number >= kFirstWindows10Build;
    *info = RTL_OSVERSIONINFOW{sizeof(RTL_OSVERSIONINFOW), windows10 ? 10u : 6u,
                               windows10 ? 0u : 3u, number, kPlatformWin32Nt, {}};
    return STATUS_SUCCESS;
}

const compat::ModuleExports ntdll(u"ntdll.dll", sim::ModulePlace::Loaded,
                                  {
                                      {"RtlGetVersion", compat::exported(&RtlGetVersion)},
                                  });

const compat::ModuleExports kernel32(u"kernel32.dll", sim::ModulePlace::Loaded,
                                     {
                                         {"IsWow64Process2", compat::exported(&IsWow64Process2)},
                                     });

} // namespace

BOOL WINAPI IsWow64Process2(HANDLE hProcess, USHORT* pProcessMachine, USHORT* pNativeMachine)
{
    if (compat::failsByInjection("IsWow64Process2"))
        return FALSE;
    if (pProcessMachine == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (hProcess != GetCurrentProcess()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // The programs are built for the machine they run on, or run under emulation on ARM64;
    // either way not under WOW64.
    *pProcessMachine = IMAGE_FILE_MACHINE_UNKNOWN;
    if (pNativeMachine != nullptr)
        *pNativeMachine = nativeMachine.load();
    return TRUE;
}

namespace sim {

void setWindowsBuild(DWORD number)
{
    build.store(number);
}

void setNativeMachine(USHORT machine)
{
    nativeMachine.store(machine);
}

unsigned rtlGetVersionCalls()
{
    return versionCalls.load();
}

void resetWindowsVersion()
{
    build.store(kDefaultBuild);
    nativeMachine.store(IMAGE_FILE_MACHINE_AMD64);
    versionCalls.store(0);
}

} // namespace sim
