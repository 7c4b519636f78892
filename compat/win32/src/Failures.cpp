#include "Failures.h"

#include "InheritedSetting.h"
#include "SettingRefusal.h"

#include <errhandlingapi.h>
#include <sim/Machine.h>
#include <winerror.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace compat {
namespace {

// Every stand-in that can fail, as it names itself to injectedFailure.
constexpr std::string_view kFailable[] = {
    "AddAccessAllowedAce",
    "AddClipboardFormatListener",
    "BCryptGenRandom",
    "BitBlt",
    "CM_Get_DevNode_Registry_PropertyW",
    "CM_Get_DevNode_Status",
    "CM_Get_Device_Interface_ListW",
    "CM_Get_Device_Interface_List_SizeW",
    "CM_Get_Device_Interface_PropertyW",
    "CM_Locate_DevNodeW",
    "CM_Register_Notification",
    "CM_Unregister_Notification",
    "CloseHandle",
    "CreateCompatibleDC",
    "CreateDIBSection",
    "CreateDXGIFactory1",
    "CreateDirect3D11DeviceFromDXGIDevice",
    "CreateEventW",
    "CreateFileW",
    "CreateProcessW",
    "CreateProcessWithTokenW",
    "CreateThread",
    "CreateToolhelp32Snapshot",
    "CreateWellKnownSid",
    "CreateWindowExW",
    "D3D11CreateDevice",
    "D3DCompile",
    "DiUninstallDriverW",
    "DisplayConfigGetDeviceInfo",
    "DisplayConfigSetDeviceInfo",
    "DrawIconEx",
    "DuplicateTokenEx",
    "DwmExtendFrameIntoClientArea",
    "DwmIsCompositionEnabled",
    "DwmSetWindowAttribute",
    "EmptyClipboard",
    "EnumDisplayDevicesW",
    "EnumDisplaySettingsW",
    "FreeLibrary",
    "GdiFlush",
    "GetClientRect",
    "GetClipboardData",
    "GetCursorInfo",
    "GetDC",
    "GetDisplayConfigBufferSizes",
    "GetDpiForMonitor",
    "GetExitCodeProcess",
    "GetExtendedTcpTable",
    "GetFileAttributesW",
    "GetIconInfoExW",
    "GetModuleFileNameA",
    "GetModuleFileNameW",
    "GetModuleHandleExW",
    "GetModuleHandleW",
    "GetProcAddress",
    "GetPropW",
    "GetTempPathW",
    "GetThreadPriority",
    "GetTokenInformation",
    "GetUserNameW",
    "GetWindowLongPtrW",
    "GetWindowRect",
    "GlobalAlloc",
    "GlobalLock",
    "HeapCompact",
    "ID3D11Device1::OpenSharedResourceByName",
    "ID3D11Device::CreateBuffer",
    "ID3D11Device::CreateComputeShader",
    "ID3D11Device::CreateQuery",
    "ID3D11Device::CreateShaderResourceView",
    "ID3D11Device::CreateTexture2D",
    "ID3D11Device::CreateUnorderedAccessView",
    "ID3D11Device::QueryInterface",
    "ID3D11DeviceContext::Map",
    "ID3D11Texture2D::QueryInterface",
    "IDXGIFactory4::EnumAdapterByLuid",
    "IDXGIOutput1::DuplicateOutput",
    "IDXGIOutput::GetDesc",
    "IDXGIOutput::QueryInterface",
    "IDXGIOutputDuplication::AcquireNextFrame",
    "IDXGIOutputDuplication::GetFrameDirtyRects",
    "IDXGIOutputDuplication::GetFrameMoveRects",
    "IDXGIResource1::CreateSharedHandle",
    "IDirect3D11CaptureFramePool::CreateCaptureSession",
    "IDirect3D11CaptureFramePool::Recreate",
    "IDirect3D11CaptureFramePool::TryGetNextFrame",
    "IDirect3D11CaptureFramePoolStatics2::CreateFreeThreaded",
    "IGraphicsCaptureItem::get_Size",
    "IGraphicsCaptureItemInterop::CreateForMonitor",
    "IGraphicsCaptureSession::StartCapture",
    "IGraphicsCaptureSessionStatics::IsSupported",
    "IddCxAdapterInitAsync",
    "IddCxDeviceInitConfig",
    "IddCxDeviceInitialize",
    "IddCxMonitorArrival",
    "IddCxMonitorCreate",
    "IddCxMonitorDeparture",
    "IddCxMonitorSetupHardwareCursor",
    "IddCxMonitorUpdateModes",
    "IddCxSwapChainFinishedProcessingFrame",
    "IddCxSwapChainGetDirtyRects",
    "IddCxSwapChainReleaseAndAcquireBuffer",
    "IddCxSwapChainSetDevice",
    "InitializeAcl",
    "InitializeSecurityDescriptor",
    "IsWow64Process2",
    "LoadLibraryExW",
    "LoadLibraryW",
    "LookupAccountSidW",
    "MonitorFromPoint",
    "MsgWaitForMultipleObjectsEx",
    "MultiByteToWideChar",
    "OpenClipboard",
    "OpenEventW",
    "OpenProcess",
    "OpenProcessToken",
    "PowerGetActiveScheme",
    "PowerReadACValueIndex",
    "PowerReadDCValueIndex",
    "PowerSetActiveScheme",
    "PowerWriteACValueIndex",
    "PowerWriteDCValueIndex",
    "ProcessIdToSessionId",
    "QueryDisplayConfig",
    "QueryFullProcessImageNameW",
    "ReadProcessMemory",
    "RegCreateKeyExW",
    "RegDeleteValueW",
    "RegEnumValueW",
    "RegGetValueW",
    "RegNotifyChangeKeyValue",
    "RegOpenKeyExW",
    "RegQueryValueExW",
    "RegSetValueExW",
    "RegisterClassW",
    "RegisterEventSourceW",
    "RegisterPowerSettingNotification",
    "ReleaseSync",
    "RemovePropW",
    "ReportEventW",
    "ResetEvent",
    "RoGetActivationFactory",
    "RoInitialize",
    "RtlGetVersion",
    "SHAppBarMessage",
    "SHGetKnownFolderPath",
    "SendInput",
    "SetClipboardData",
    "SetConsoleCtrlHandler",
    "SetDisplayConfig",
    "SetEvent",
    "SetPriorityClass",
    "SetProcessDPIAware",
    "SetProcessDpiAwareness",
    "SetProcessDpiAwarenessContext",
    "SetPropW",
    "SetSecurityDescriptorDacl",
    "SetThreadExecutionState",
    "SetThreadPriority",
    "SetWindowLongPtrW",
    "SetWindowPos",
    "SetupCopyOEMInfW",
    "SetupDiCallClassInstaller",
    "SetupDiClassNameFromGuidW",
    "SetupDiCreateDeviceInfoList",
    "SetupDiCreateDeviceInfoW",
    "SetupDiDestroyDeviceInfoList",
    "SetupDiEnumDeviceInfo",
    "SetupDiGetClassDevsW",
    "SetupDiGetDeviceInstanceIdW",
    "SetupDiGetDeviceRegistryPropertyW",
    "SetupDiOpenDeviceInfoW",
    "SetupDiSetClassInstallParamsW",
    "SetupDiSetDeviceRegistryPropertyW",
    "SetupUninstallOEMInfW",
    "ShellExecuteExW",
    "StretchBlt",
    "SystemParametersInfoW",
    "TerminateProcess",
    "UpdateDriverForPlugAndPlayDevicesW",
    "VirtualAllocEx",
    "WSADuplicateSocketW",
    "WSAIoctl",
    "WSAPoll",
    "WSASocketW",
    "WaitForMultipleObjects",
    "WaitForSingleObject",
    "WdfDeviceCreate",
    "WdfDeviceCreateDeviceInterface",
    "WdfDriverCreate",
    "WdfIoQueueCreate",
    "WdfRequestForwardToIoQueue",
    "WdfRequestRetrieveOutputBuffer",
    "WideCharToMultiByte",
    "WindowsCreateStringReference",
    "accept",
    "bind",
    "closesocket",
    "connect",
    "getsockname",
    "getsockopt",
    "ioctlsocket",
    "listen",
    "recv",
    "send",
    "setsockopt",
    "shutdown",
    "socket",
    "timeBeginPeriod",
    "timeEndPeriod",
};

// armFailure leaves one entry per name. A starting setting that repeats a name leaves several, of
// which the lookup uses the first.
struct Armed
{
    // Views the text in kFailable, not the caller's string, so it stays valid however long the
    // failure is armed.
    std::string_view function; // one of kFailable
    DWORD error;
    unsigned callsToPass; // before the failing one
    bool every;
};

struct Failures
{
    // Guards the vector. The flag below is also stored only while this is held, so the two agree
    // whenever the lock is free.
    std::mutex lock;
    std::vector<Armed> armed;
    // Lets every call that nothing is armed for go by without the lock.
    std::atomic<bool> any{false};
};

// The failures the process started with (sim::kFailingVariable), every call of each failing.
// Text it cannot read ends the process: running on unarmed would pass for the armed run, and no
// exception may leave the first failable call, which may be in a destructor.
std::vector<Armed> startingFailures()
{
    static const InheritedSetting setting(sim::kFailingVariable);
    std::vector<Armed> armed;
    std::string_view rest = setting.initial() ? std::string_view(*setting.initial()) : "";
    while (!rest.empty()) {
        // Without a further comma, find gives npos and the item is all that is left.
        const std::string_view item = rest.substr(0, rest.find(','));
        // Drops the item with its comma; the min covers the last item, which has none. From
        // "CloseHandle=6,recv=5" the first round drops 14 characters, and the second drops the
        // remaining 6 rather than 7.
        rest.remove_prefix(std::min(rest.size(), item.size() + 1));
        const size_t equals = item.find('=');
        const auto known = std::ranges::find(kFailable, item.substr(0, equals));
        // An empty item, as between two commas, has no equals sign and is refused here too. This
        // must come before the number is cut out, because npos + 1 wraps to 0 and would take the
        // whole item for the number.
        if (equals == std::string_view::npos || known == std::end(kFailable))
            refuseSetting(sim::kFailingVariable, "names no stand-in's failure", item);
        const std::string_view number = item.substr(equals + 1);
        const char* const numberEnd = number.data() + number.size();
        DWORD error = 0;
        // Takes decimal digits only, without sign or leading blank. 4294967295 is the largest
        // error that fits, and 4294967296 comes back as a fault. "5x" parses as 5 but stops short
        // of numberEnd, so the second test below refuses it.
        const auto [end, fault] = std::from_chars(number.data(), numberEnd, error);
        if (fault != std::errc() || end != numberEnd)
            refuseSetting(sim::kFailingVariable, "gives no error a DWORD holds", item);
        armed.push_back({*known, error, 0, true});
    }
    return armed;
}

// Holding the lock.
void armStartingFailures(Failures& f)
{
    // Replaces whatever was armed, so failures a test added or used up do not outlast this.
    f.armed = startingFailures();
    f.any.store(!f.armed.empty(), std::memory_order_release);
}

Failures& failures()
{
    static Failures instance;
    // A static of its own, so the setting is read once, by whichever thread comes first, while
    // others wait for the initialisation to end. The guard is gone again before any caller gets
    // the table and locks it.
    static const bool started = [] {
        std::lock_guard guard(instance.lock);
        armStartingFailures(instance);
        return true;
    }();
    (void)started;
    return instance;
}

} // namespace

std::optional<DWORD> injectedFailure(std::string_view function)
{
    Failures& f = failures();
    // The acquire pairs with the release stores made under the lock. The flag only says that
    // something is armed, not what, so the name is still looked up below.
    if (!f.any.load(std::memory_order_acquire))
        return std::nullopt;
    std::lock_guard guard(f.lock);
    const auto found = std::ranges::find(f.armed, function, &Armed::function);
    if (found == f.armed.end())
        return std::nullopt;
    // A failure armed for the third call starts with 2 here: the first two calls count it down to
    // 0 and run, and the third finds 0 and fails.
    if (found->callsToPass > 0) {
        --found->callsToPass;
        return std::nullopt;
    }
    // Copied out first, since erasing the entry invalidates the iterator.
    const DWORD error = found->error;
    // A single failure is used up by the call it fails, and later calls of that name run again.
    // One armed for every call stays until it is disarmed, replaced or cleared.
    if (!found->every) {
        f.armed.erase(found);
        f.any.store(!f.armed.empty(), std::memory_order_release);
    }
    return error;
}

// Tells failure by whether an error is present, not by its value, so an armed error of 0 still
// fails the call. When the call is to run, the last error is left untouched.
bool failsByInjection(std::string_view function)
{
    const std::optional<DWORD> error = injectedFailure(function);
    if (error)
        SetLastError(*error);
    return error.has_value();
}

std::optional<HRESULT> injectedResult(std::string_view function)
{
    const std::optional<DWORD> error = injectedFailure(function);
    if (!error)
        return std::nullopt;
    // A system error of 5 becomes 0x80070005. A value that is negative as an HRESULT, such as
    // 0x80004005, passes through unchanged.
    return HRESULT_FROM_WIN32(*error);
}

std::optional<LONG> injectedStatus(std::string_view function)
{
    const std::optional<DWORD> error = injectedFailure(function);
    if (!error)
        return std::nullopt;
    constexpr DWORD kFromSystemError = 0xC0070000;
    // The sign bit marks a status that is a failure already: 0xC0000022 stays as it is, while 5
    // becomes 0xC0070005. Only the low 16 bits of a system error are kept, so it cannot spill into
    // the facility bits.
    return LONG(*error) < 0 ? LONG(*error) : LONG(kFromSystemError | (*error & 0xFFFF));
}

namespace {

// The name as kFailable holds it; a name no stand-in fails as is the test's mistake.
std::string_view failableName(std::string_view function)
{
    // Returns the table's own view, not the argument, which is what lets an armed entry keep it.
    const auto known = std::ranges::find(kFailable, function);
    if (known == std::end(kFailable))
        throw std::invalid_argument("no stand-in fails as " + std::string(function));
    return *known;
}

// Holding the lock.
void dropArmed(Failures& f, std::string_view function)
{
    // Removes every entry of the name, including repeats from the starting setting. A name that is
    // not armed is no error.
    std::erase_if(f.armed, [&](const Armed& a) { return a.function == function; });
    // Other names may still be armed, so the flag follows the vector instead of simply being
    // cleared.
    f.any.store(!f.armed.empty(), std::memory_order_release);
}

} // namespace

void armFailure(std::string_view function, DWORD error, unsigned nth, bool every)
{
    // Both arguments are checked before the table is touched, so a refused call leaves earlier
    // failures armed.
    const std::string_view known = failableName(function);
    if (nth == 0)
        throw std::invalid_argument("calls are counted from 1");
    Failures& f = failures();
    std::lock_guard guard(f.lock);
    // Arming again replaces the earlier failure of that name together with its count; the two do
    // not queue up.
    dropArmed(f, known);
    // An nth of 1 passes no calls and fails the next one. The refusal of 0 above keeps nth - 1
    // from wrapping round. When every call is to fail, nth has no further effect.
    f.armed.push_back({known, error, every ? 0 : nth - 1, every});
    f.any.store(true, std::memory_order_release);
}

void disarmFailure(std::string_view function)
{
    const std::string_view known = failableName(function);
    Failures& f = failures();
    std::lock_guard guard(f.lock);
    dropArmed(f, known);
}

// Goes back to the failures the process started with, which is an empty table only if the setting
// armed none. A starting failure that a test disarmed is armed again.
void clearFailures()
{
    Failures& f = failures();
    std::lock_guard guard(f.lock);
    armStartingFailures(f);
}

std::vector<std::string_view> failableFunctions()
{
    return {std::begin(kFailable), std::end(kFailable)};
}

} // namespace compat
