/*
 * Looks up RtlGetVersion and IsWow64Process2 by name at run time and checks what they report once
 * the simulated build or native machine has been set. Both tests go through one helper that finds
 * the module and returns a typed function pointer, which they check for null before calling. Each
 * also covers arguments the functions must refuse.
 */
#include <errhandlingapi.h>
#include <libloaderapi.h>
#include <ntstatus.h>
#include <processthreadsapi.h>
#include <sim/WindowsVersion.h>
#include <winerror.h>
#include <winternl.h>
#include <wow64apiset.h>

#include <gtest/gtest.h>

// The Windows the machine runs, as programs reach it: through the loader.

namespace Vonari {
namespace {

using RtlGetVersionFunction = NTSTATUS(WINAPI*)(PRTL_OSVERSIONINFOW);

// Uses the module if it is already loaded and otherwise loads it from the system directory,
// leaving it loaded. Null means that the module or the export was not found.
template <typename Function>
Function exported(const char16_t* module, const char* name)
{
    HMODULE handle = GetModuleHandleW(module);
    if (handle == nullptr)
        handle = LoadLibraryExW(module, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (handle == nullptr)
        return nullptr;
    // The step through a plain void function pointer avoids compiler warnings about casting
    // between unrelated function types.
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(handle, name)));
}

// The machine's reset after every test puts the version back.
class WindowsVersion : public testing::Test
{
};

TEST_F(WindowsVersion, RtlGetVersionReportsTheBuildForTheRecordItKnows)
{
    const auto getVersion = exported<RtlGetVersionFunction>(u"ntdll.dll", "RtlGetVersion");
    ASSERT_NE(getVersion, nullptr);
    sim::setWindowsBuild(19045);
    RTL_OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof version;
    ASSERT_EQ(getVersion(&version), STATUS_SUCCESS);
    EXPECT_EQ(version.dwBuildNumber, 19045u);
    EXPECT_EQ(version.dwMajorVersion, 10u);
    version.dwOSVersionInfoSize = sizeof version + 8;
    EXPECT_EQ(getVersion(&version), STATUS_INVALID_PARAMETER);
    // The refused call counts as well, which makes two.
    EXPECT_EQ(sim::rtlGetVersionCalls(), 2u);
}

TEST_F(WindowsVersion, IsWow64Process2NamesTheNativeMachineOfThisProcess)
{
    const auto isWow64Process2 =
        exported<decltype(&IsWow64Process2)>(u"kernel32.dll", "IsWow64Process2");
    ASSERT_NE(isWow64Process2, nullptr);
    // Starts at 1 so that IMAGE_FILE_MACHINE_UNKNOWN, which is 0, must have been written by the
    // call.
    USHORT process = 1;
    USHORT native = 0;
    ASSERT_TRUE(isWow64Process2(GetCurrentProcess(), &process, &native));
    EXPECT_EQ(process, IMAGE_FILE_MACHINE_UNKNOWN);
    EXPECT_EQ(native, IMAGE_FILE_MACHINE_AMD64);
    sim::setNativeMachine(IMAGE_FILE_MACHINE_ARM64);
    // The native machine may be left out, but the process machine may not, as the last call shows.
    ASSERT_TRUE(isWow64Process2(GetCurrentProcess(), &process, nullptr));
    ASSERT_TRUE(isWow64Process2(GetCurrentProcess(), &process, &native));
    EXPECT_EQ(native, IMAGE_FILE_MACHINE_ARM64);
    EXPECT_FALSE(isWow64Process2(reinterpret_cast<HANDLE>(8), &process, &native));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(isWow64Process2(GetCurrentProcess(), nullptr, &native));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

} // namespace
} // namespace Vonari
