/*
 * Proves that the simulated Windows functions can be made to fail on demand and then recover, and
 * that sim::reset restores the machine. Scenario functions carry a sequence of calls to its end
 * and answer the first error as a DWORD; kFailables ties a function's name to the scenario that
 * reaches it. The Failures fixture supplies the registry value, device and display the scenarios
 * lean on. A scenario runs clean, then with a failure armed, then clean again, so it has to close
 * what it opened even when the failing call is part of its own clean-up.
 */
#include "CaptureChain.h"
#include "PeerProcess.h"
#include "TestDriver.h"

#include "support/FreshProcess.h"
#include "support/ScopedVariable.h"
#include "support/TextureDesc.h"

#include "base/WideString.h"
#include "windows/ComRef.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cfgmgr32.h>
#include <bcrypt.h>
#include <d3d11_1.h>
#include <d3dcompiler.h>
#include <devpkey.h>
#include <dwmapi.h>
#include <dxgi1_4.h>
#include <fileapi.h>
#include <iphlpapi.h>
#include <mstcpip.h>
#include <newdev.h>
#include <ntstatus.h>
#include <powrprof.h>
#include <libloaderapi.h>
#include <setupapi.h>
#include <shellapi.h>
#include <shellscalingapi.h>
#include <shlobj.h>
#include <tlhelp32.h>
#include <sim/DeviceInfoSets.h>
#include <sim/Clipboard.h>
#include <sim/Cursors.h>
#include <sim/DeviceNotifications.h>
#include <sim/DeviceTree.h>
#include <sim/Displays.h>
#include <sim/DriverHost.h>
#include <sim/EventLog.h>
#include <sim/HostWindows.h>
#include <sim/Lid.h>
#include <sim/Machine.h>
#include <sim/Modules.h>
#include <sim/MultimediaTimer.h>
#include <sim/PowerNotifications.h>
#include <sim/PowerPlans.h>
#include <sim/Processes.h>
#include <sim/Registry.h>
#include <sim/Security.h>
#include <sim/SwapChains.h>
#include <sim/Windows.h>
#include <sim/WindowsVersion.h>
#include <stringapiset.h>
#include <timeapi.h>
#include <windows.h>
#include <winreg.h>
#include <winternl.h>
#include <winuser.h>
#include <wow64apiset.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace Vonari {
namespace {

// An error no stand-in returns of its own accord.
constexpr DWORD kInjected = ERROR_GEN_FAILURE;

// A thread body that ends at once. Its address also lets ownModulePath find the module this code
// is in.
DWORD WINAPI doNothing(LPVOID)
{
    return 0;
}

// FALSE means not handled, so the control event passes on to the next handler.
BOOL WINAPI ignoreControl(DWORD)
{
    return FALSE;
}

// A call made with arguments it accepts; answers the error it failed with, ERROR_SUCCESS when
// it worked. It closes whatever it opened.
using Call = std::function<DWORD()>;

// Calls that fail with a BOOL, a null handle or a zero report through the last error.
constexpr DWORD kAllProcessRights = PROCESS_TERMINATE | PROCESS_VM_OPERATION | PROCESS_VM_READ
                                    | PROCESS_QUERY_INFORMATION | SYNCHRONIZE;

// The caller's condition, and the API call in it, is evaluated before this body runs, so
// GetLastError still reads what that call left. After a success the last error is ignored, since
// it may be stale.
DWORD lastErrorIf(bool failed)
{
    return failed ? GetLastError() : DWORD(ERROR_SUCCESS);
}

// The callback answers true for failure. The event is manual-reset and already signalled, so a
// wait on it returns at once, and it has a name so that OpenEventW can find it. The error is taken
// before CloseHandle, which could replace it.
DWORD withEvent(const std::function<bool(HANDLE)>& failedOn)
{
    const HANDLE event = CreateEventW(nullptr, TRUE, TRUE, W("Local\\Failing"));
    const DWORD error = lastErrorIf(failedOn(event));
    CloseHandle(event);
    return error;
}

// Loads shcore.dll by the call given and frees it again.
DWORD loadAndFree(HMODULE (*load)())
{
    const HMODULE module = load();
    if (module == nullptr)
        return GetLastError();
    const DWORD error = lastErrorIf(!FreeLibrary(module));
    // A FreeLibrary that failed has left the module loaded. The injected failure is spent by then,
    // so a second call frees it, while the first error stays the answer.
    if (error != ERROR_SUCCESS)
        FreeLibrary(module);
    return error;
}

// The path of the module this test's code is in.
DWORD ownModulePath()
{
    // Looks the module up by an address inside it. The lookup leaves the reference count alone, so
    // no FreeLibrary is owed.
    constexpr DWORD kByAddress =
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(kByAddress, reinterpret_cast<LPCWSTR>(&doNothing), &module))
        return GetLastError();
    char path[4096];
    return lastErrorIf(GetModuleFileNameA(module, path, sizeof path) == 0);
}

DWORD CALLBACK ignoreNotification(HCMNOTIFICATION, PVOID, CM_NOTIFY_ACTION,
                                  PCM_NOTIFY_EVENT_DATA, DWORD)
{
    return ERROR_SUCCESS;
}

// The configuration manager returns its error rather than setting the last error.
DWORD registerAndUnregister()
{
    CM_NOTIFY_FILTER filter{};
    filter.cbSize = sizeof filter;
    HCMNOTIFICATION handle = nullptr;
    const CONFIGRET registered =
        CM_Register_Notification(&filter, nullptr, ignoreNotification, &handle);
    if (registered != CR_SUCCESS)
        return registered;
    const CONFIGRET unregistered = CM_Unregister_Notification(handle);
    // If the unregistering was the call made to fail, the registration is still held. The second
    // call drops it, and the first result is what the caller gets.
    if (unregistered != CR_SUCCESS)
        CM_Unregister_Notification(handle);
    return unregistered;
}

// The framework and the class extension return a failure status that carries a system error
// in its low word.
DWORD errorOfStatus(NTSTATUS status)
{
    // For example 0xC007001F becomes 0x1F, which is ERROR_GEN_FAILURE. NT_SUCCESS also accepts
    // informational statuses, so those answer ERROR_SUCCESS.
    return NT_SUCCESS(status) ? DWORD(ERROR_SUCCESS) : DWORD(status) & 0xFFFF;
}

// A device of the tests' driver started and removed again; answers the first failure.
DWORD startAndRemoveDevice()
{
    // Shared by the rows for the calls the driver makes while a device starts: a failure in one of
    // them is expected back in started.status. In that case the function returns without a
    // removal.
    const sim::StartedDevice started = sim::startDevice(TestDriver::entry);
    if (started.status != STATUS_SUCCESS)
        return errorOfStatus(started.status);
    sim::removeStartedDevice(started.instanceId);
    return ERROR_SUCCESS;
}

// A monitor of a device of the tests' driver made, arrived, given a mode and departed, and
// the device removed; answers the first failure.
DWORD monitorThroughItsLife()
{
    const sim::StartedDevice started = sim::startDevice(TestDriver::entry);
    if (started.status != STATUS_SUCCESS)
        return errorOfStatus(started.status);
    IDDCX_MONITOR_INFO info{};
    info.Size = sizeof info;
    info.MonitorDescription.Size = sizeof info.MonitorDescription;
    const IDARG_IN_MONITORCREATE create{nullptr, &info};
    IDARG_OUT_MONITORCREATE created{};
    // From here status carries the first failure: a later step runs only while it is still a
    // success, so nothing overwrites an error on the way to the end.
    NTSTATUS status = IddCxMonitorCreate(TestDriver::adapter(), &create, &created);
    IDARG_OUT_MONITORARRIVAL arrival{};
    if (NT_SUCCESS(status))
        status = IddCxMonitorArrival(created.MonitorObject, &arrival);
    IDDCX_TARGET_MODE mode{};
    mode.Size = sizeof mode;
    const IDARG_IN_UPDATEMODES update{IDDCX_UPDATE_REASON_OTHER, 1, &mode};
    if (NT_SUCCESS(status))
        status = IddCxMonitorUpdateModes(created.MonitorObject, &update);
    if (NT_SUCCESS(status))
        status = IddCxMonitorDeparture(created.MonitorObject);
    // Reached whichever monitor call failed, so the device is gone before the next run starts its
    // own.
    sim::removeStartedDevice(started.instanceId);
    return errorOfStatus(status);
}

// A swap-chain of a monitor of the tests' driver: the hardware cursor declared, a device set,
// one scripted frame acquired, its rectangles read and the frame finished, then the monitor
// departed, the swap-chain handed back and the device removed; answers the first failure.
DWORD swapChainThroughOneFrame()
{
    const sim::StartedDevice started = sim::startDevice(TestDriver::entry);
    if (started.status != STATUS_SUCCESS)
        return errorOfStatus(started.status);
    // Without this the driver refuses the swap-chain, and there would be none to work with below.
    // It is set before the mode update, which is what brings the assignment.
    TestDriver::keepSwapChains(true);
    IDDCX_MONITOR_INFO info{};
    info.Size = sizeof info;
    info.MonitorDescription.Size = sizeof info.MonitorDescription;
    const IDARG_IN_MONITORCREATE create{nullptr, &info};
    IDARG_OUT_MONITORCREATE created{};
    // The results of the monitor calls are not looked at here. They have rows of their own through
    // monitorThroughItsLife, and the functions this scenario stands for come only after them.
    IddCxMonitorCreate(TestDriver::adapter(), &create, &created);
    IDARG_OUT_MONITORARRIVAL arrival{};
    IddCxMonitorArrival(created.MonitorObject, &arrival);
    IDDCX_TARGET_MODE mode{};
    mode.Size = sizeof mode;
    const IDARG_IN_UPDATEMODES update{IDDCX_UPDATE_REASON_OTHER, 1, &mode};
    IddCxMonitorUpdateModes(created.MonitorObject, &update);
    const IDDCX_SWAPCHAIN chain = TestDriver::lastSwapChain().hSwapChain;

    IDARG_IN_SETUP_HWCURSOR cursor{};
    cursor.CursorInfo.Size = sizeof cursor.CursorInfo;
    // The cursor call refuses a null event, so the swap-chain's own event is borrowed instead of
    // creating one that would need closing.
    cursor.hNewCursorDataAvailable = TestDriver::lastSwapChain().hNextSurfaceAvailable;
    // Two variables carry errors, because the cursor call answers an NTSTATUS and the swap-chain
    // calls an HRESULT. A later step runs only while both are good. If the cursor call fails,
    // result stays S_OK and status is answered at the end.
    NTSTATUS status = IddCxMonitorSetupHardwareCursor(created.MonitorObject, &cursor);
    ComRef<ID3D11Device> device;
    ComRef<IDXGIDevice> dxgiDevice;
    D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0,
                      D3D11_SDK_VERSION, device.put(), nullptr, nullptr);
    device->QueryInterface(IID_PPV_ARGS(dxgiDevice.put()));
    const IDARG_IN_SWAPCHAINSETDEVICE set{dxgiDevice.get()};
    HRESULT result = NT_SUCCESS(status) ? IddCxSwapChainSetDevice(chain, &set) : S_OK;
    // Scripted before the acquire, which would answer E_PENDING on an empty script. The single
    // dirty rectangle fits the one-element buffer used below.
    sim::writeDesktop(started.instanceId, sim::desktopFrame(2, 2, 1, {{0, 0, 1, 1}}));
    IDARG_OUT_RELEASEANDACQUIREBUFFER frame{};
    if (NT_SUCCESS(status) && SUCCEEDED(result))
        result = IddCxSwapChainReleaseAndAcquireBuffer(chain, &frame);
    RECT rect{};
    const IDARG_IN_GETDIRTYRECTS ask{1, &rect};
    IDARG_OUT_GETDIRTYRECTS told{};
    if (NT_SUCCESS(status) && SUCCEEDED(result))
        result = IddCxSwapChainGetDirtyRects(chain, &ask, &told);
    if (NT_SUCCESS(status) && SUCCEEDED(result))
        result = IddCxSwapChainFinishedProcessingFrame(chain);
    // The clean-up runs whatever failed above: the departure unassigns the swap-chain, and
    // deleting its object hands it back. The keep switch and the event list belong to TestDriver,
    // so they are put back for whoever comes next.
    IddCxMonitorDeparture(created.MonitorObject);
    WdfObjectDelete(reinterpret_cast<WDFOBJECT>(chain));
    TestDriver::keepSwapChains(false);
    TestDriver::takeEvents();
    sim::removeStartedDevice(started.instanceId);
    if (!NT_SUCCESS(status))
        return errorOfStatus(status);
    return SUCCEEDED(result) ? DWORD(ERROR_SUCCESS) : DWORD(result) & 0xFFFF;
}

// A request to a device of the tests' driver kept in a manual queue, then taken out and
// answered; answers the first failure.
DWORD keepAndAnswerOneRequest()
{
    const sim::StartedDevice started = sim::startDevice(TestDriver::entry);
    if (started.status != STATUS_SUCCESS)
        return errorOfStatus(started.status);
    const WDFDEVICE device = sim::deviceObjectOf(started.instanceId);
    // Written by the handler, which captures it by reference, and read after DeviceIoControl has
    // returned.
    NTSTATUS failure = STATUS_SUCCESS;
    TestDriver::setIoHandler([&](WDFREQUEST request, size_t, size_t, ULONG) {
        WDF_IO_QUEUE_CONFIG config;
        WDF_IO_QUEUE_CONFIG_INIT(&config, WdfIoQueueDispatchManual);
        // A queue that is not power-managed hands out requests whatever the device's power state.
        config.PowerManaged = WdfFalse;
        WDFQUEUE queue = nullptr;
        failure = WdfIoQueueCreate(device, &config, WDF_NO_OBJECT_ATTRIBUTES, &queue);
        if (NT_SUCCESS(failure))
            failure = WdfRequestForwardToIoQueue(request, queue);
        // Up to a successful forward the request still belongs to the handler, which has to
        // complete it. A request left uncompleted would keep the synchronous DeviceIoControl below
        // waiting.
        if (!NT_SUCCESS(failure)) {
            WdfRequestComplete(request, failure);
            return;
        }
        // After the forward the queue holds the request, so it is taken back out under its own
        // handle. The 4 bytes asked for are the size of the caller's reply, and the completion
        // carries whatever the buffer call answered.
        WDFREQUEST kept = nullptr;
        failure = WdfIoQueueRetrieveNextRequest(queue, &kept);
        PVOID buffer = nullptr;
        if (NT_SUCCESS(failure))
            failure = WdfRequestRetrieveOutputBuffer(kept, 4, &buffer, nullptr);
        WdfRequestComplete(kept, failure);
    });
    const HANDLE file = CreateFileW(sim::interfacePathOf(started.instanceId).c_str(),
                                    GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                                    nullptr);
    uint32_t reply = 0;
    DWORD returned = 0;
    // The call's own result is not looked at: the handler has stored the status that matters in
    // failure.
    DeviceIoControl(file, 0x222000, nullptr, 0, &reply, sizeof reply, &returned, nullptr);
    CloseHandle(file);
    // The handler refers to locals of this function, so it is replaced before they go out of
    // scope.
    TestDriver::setIoHandler({});
    sim::removeStartedDevice(started.instanceId);
    return errorOfStatus(failure);
}

// A keyed mutex taken and given back.
DWORD takeAndGiveKeyedMutex()
{
    ComRef<ID3D11Device> device;
    HRESULT result = D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0,
                                       D3D11_SDK_VERSION, device.put(), nullptr, nullptr);
    D3D11_TEXTURE2D_DESC desc = textureDesc(1, 1, DXGI_FORMAT_B8G8R8A8_UNORM, D3D11_USAGE_DEFAULT,
                                            D3D11_BIND_SHADER_RESOURCE, 0);
    // This flag is what gives the texture its IDXGIKeyedMutex interface, which the query below
    // asks for.
    desc.MiscFlags = D3D11_RESOURCE_MISC_SHARED_KEYEDMUTEX;
    ComRef<ID3D11Texture2D> texture;
    ComRef<IDXGIKeyedMutex> mutex;
    // Each assignment sits inside its test, so the chain stops at the first failure with that
    // call's code in result. The ComRef objects release what was made up to then.
    if (FAILED(result) || FAILED(result = device->CreateTexture2D(&desc, nullptr, texture.put()))
        || FAILED(result = texture->QueryInterface(IID_PPV_ARGS(mutex.put())))
        || FAILED(result = mutex->AcquireSync(0, 0)))
        return DWORD(result & 0xFFFF);
    result = mutex->ReleaseSync(0);
    // A ReleaseSync that was made to fail leaves the mutex held, so it is released once more. The
    // answer remains the first result.
    if (FAILED(result))
        mutex->ReleaseSync(0);
    // S_OK has a low word of 0, which equals ERROR_SUCCESS, so success and failure can share one
    // return.
    return DWORD(result & 0xFFFF);
}

// One entry in the event log, through a source registered for it.
DWORD reportOneEvent()
{
    const HANDLE source = RegisterEventSourceW(nullptr, W("Failing"));
    if (source == nullptr)
        return GetLastError();
    const WCHAR* strings[] = {W("entry")};
    // Taken before the source is deregistered, a call that could replace the last error.
    const DWORD error = lastErrorIf(
        !ReportEventW(source, EVENTLOG_INFORMATION_TYPE, 0, 0, nullptr, 1, 0, strings, nullptr));
    DeregisterEventSource(source);
    return error;
}

// The device the Failures fixture puts in the tree, with one interface of this class.
constexpr GUID kFailingClass = {0x0fa11000, 0x2222, 0x3333, {0x44, 0x55, 0x66, 0x77}};
// The fixture registers its device under these ids. The instance id ties the interface to the
// device, and the hardware id is what the driver update searches by.
constexpr char16_t kFailingDevice[] = u"ROOT\\FAILING\\0000";
constexpr char16_t kFailingHardwareId[] = u"ROOT\\FAILING";

// This test program, which the driver store takes as a package like any file.
std::u16string programFile()
{
    // Zeroed, so a failed lookup gives an empty string and not whatever the stack held.
    WCHAR path[4096] = {};
    GetModuleFileNameW(nullptr, path, 4096);
    return path;
}

// Stages the program as a package, binds it to the failing device and removes it by its
// published name; the first error.
DWORD stageBindAndRemove()
{
    const std::u16string program = programFile();
    WCHAR destination[MAX_PATH];
    PWSTR name = nullptr;
    // On success name points into destination, at the file name without its directory. That is the
    // published name the removal takes, so destination has to stay alive until then.
    if (!SetupCopyOEMInfW(program.c_str(), nullptr, SPOST_PATH, 0, destination, MAX_PATH,
                          nullptr, &name))
        return GetLastError();
    const DWORD bound = lastErrorIf(!UpdateDriverForPlugAndPlayDevicesW(
        nullptr, kFailingHardwareId, program.c_str(), INSTALLFLAG_FORCE, nullptr));
    // Runs even when the binding failed, so that the staged package does not stay behind. If both
    // calls fail, the binding's error is answered, as it came first.
    const DWORD removed = lastErrorIf(!SetupUninstallOEMInfW(name, 0, nullptr));
    return bound != ERROR_SUCCESS ? bound : removed;
}

DWORD stageAndUninstall()
{
    const std::u16string program = programFile();
    // No destination is asked for here: the uninstall goes by the path of the original package and
    // not by a published name.
    if (!SetupCopyOEMInfW(program.c_str(), nullptr, SPOST_PATH, 0, nullptr, 0, nullptr, nullptr))
        return GetLastError();
    return lastErrorIf(!DiUninstallDriverW(nullptr, program.c_str(), 0, nullptr));
}

// A root device's life through device information sets: created and registered, found among
// the present ones, restarted and removed. Answers the first error; leaves no set open.
DWORD createRestartAndRemoveDevice()
{
    constexpr GUID kDisplay = {0x4d36e968, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1,
                                                            0x03, 0x18}};
    // A hardware id list is a multi-string, which ends in two nulls: the one written here and the
    // literal's own. sizeof counts both, in bytes, as the property call wants.
    constexpr char16_t kIds[] = u"Root\\Failing\0";
    DWORD error = ERROR_SUCCESS;
    // Keeps the first error only. The API call sits in the argument and has been made by the time
    // this runs. Once an error is stored the lambda answers false, which is what stops the &&
    // chains below.
    const auto step = [&](bool failed) {
        if (error == ERROR_SUCCESS)
            error = lastErrorIf(failed);
        return error == ERROR_SUCCESS;
    };
    const auto destroy = [&](HDEVINFO set) {
        // An injected failure leaves the set open: the second call closes it.
        if (!step(SetupDiDestroyDeviceInfoList(set) == FALSE))
            SetupDiDestroyDeviceInfoList(set);
    };
    // The class name is looked up first and is then used as the name for the new device.
    char16_t className[MAX_CLASS_NAME_LEN];
    char16_t id[MAX_DEVICE_ID_LEN];
    if (!step(!SetupDiClassNameFromGuidW(&kDisplay, className, MAX_CLASS_NAME_LEN, nullptr)))
        return error;
    const HDEVINFO created = SetupDiCreateDeviceInfoList(&kDisplay, nullptr);
    if (!step(created == INVALID_HANDLE_VALUE))
        return error;
    // The structure's first field is its own size, which the set-up calls check before they fill
    // in the rest.
    SP_DEVINFO_DATA device = {sizeof(SP_DEVINFO_DATA), {}, 0, 0};
    // The value of the whole chain is dropped, since step has stored the error. DICD_GENERATE_ID
    // lets the system complete the instance id, so the last link reads the id back into a buffer
    // the second half uses to find this same device.
    step(!SetupDiCreateDeviceInfoW(created, className, &kDisplay, nullptr, nullptr,
                                   DICD_GENERATE_ID, &device)) &&
        step(!SetupDiSetDeviceRegistryPropertyW(created, &device, SPDRP_HARDWAREID,
                                                reinterpret_cast<const BYTE*>(kIds),
                                                sizeof(kIds))) &&
        step(!SetupDiCallClassInstaller(DIF_REGISTERDEVICE, created, &device)) &&
        step(!SetupDiGetDeviceInstanceIdW(created, &device, id, MAX_DEVICE_ID_LEN, nullptr));
    // A registered device outlives the set it was created in, so this set can go before the device
    // is looked up again. It is destroyed before the error is tested, so an early return leaves no
    // set behind.
    destroy(created);
    if (error != ERROR_SUCCESS)
        return error;
    const HDEVINFO present = SetupDiGetClassDevsW(&kDisplay, nullptr, nullptr, DIGCF_PRESENT);
    if (!step(present == INVALID_HANDLE_VALUE))
        return error;
    // The header names the installer function the parameters are for, and it must be the one
    // called next. DICS_PROPCHANGE asks for the device to be stopped and started again.
    SP_PROPCHANGE_PARAMS params = {{sizeof(SP_CLASSINSTALL_HEADER), DIF_PROPERTYCHANGE},
                                   DICS_PROPCHANGE, DICS_FLAG_CONFIGSPECIFIC, 0};
    BYTE value[64];
    // The first two links read whichever present device comes first. SetupDiOpenDeviceInfoW then
    // refills device by the id saved above, so the restart and the removal act on the device made
    // here. The install parameters have to be set before the DIF_PROPERTYCHANGE call that reads
    // them.
    step(!SetupDiEnumDeviceInfo(present, 0, &device)) &&
        step(!SetupDiGetDeviceRegistryPropertyW(present, &device, SPDRP_HARDWAREID, nullptr,
                                                value, sizeof(value), nullptr)) &&
        step(!SetupDiOpenDeviceInfoW(present, id, nullptr, 0, &device)) &&
        step(!SetupDiSetClassInstallParamsW(present, &device, &params.ClassInstallHeader,
                                            sizeof(params))) &&
        step(!SetupDiCallClassInstaller(DIF_PROPERTYCHANGE, present, &device)) &&
        step(!SetupDiCallClassInstaller(DIF_REMOVE, present, &device));
    destroy(present);
    return error;
}

// A driver's device as a program finds it: the class's interfaces, the first one's device, and
// that device's status. The configuration manager returns its error; answers the first one.
DWORD findFailingDevice()
{
    // A copy, because the configuration manager takes the class by a pointer to non-const.
    GUID interfaceClass = kFailingClass;
    ULONG length = 0;
    CONFIGRET result = CM_Get_Device_Interface_List_SizeW(&length, &interfaceClass, nullptr,
                                                          CM_GET_DEVICE_INTERFACE_LIST_PRESENT);
    // The length counts characters, the closing null included. If the size call fails the vector
    // may be empty, but then result already keeps the next calls from using it.
    std::vector<WCHAR> list(length);
    if (result == CR_SUCCESS)
        result = CM_Get_Device_Interface_ListW(&interfaceClass, nullptr, list.data(), length,
                                               CM_GET_DEVICE_INTERFACE_LIST_PRESENT);
    WCHAR instanceId[MAX_DEVICE_ID_LEN];
    // In bytes here, while the interface list above is measured in characters.
    ULONG size = sizeof instanceId;
    DEVPROPTYPE type = 0;
    // The list holds null-terminated paths one after another, so its start can be passed as a
    // string and names the first interface. The property gives the id of the device behind it,
    // which leads to the node whose status is read.
    if (result == CR_SUCCESS)
        result = CM_Get_Device_Interface_PropertyW(list.data(), &DEVPKEY_Device_InstanceId, &type,
                                                   reinterpret_cast<PBYTE>(instanceId), &size, 0);
    DEVINST node = 0;
    if (result == CR_SUCCESS)
        result = CM_Locate_DevNodeW(&node, instanceId, CM_LOCATE_DEVNODE_NORMAL);
    ULONG status = 0;
    ULONG problem = 0;
    if (result == CR_SUCCESS)
        result = CM_Get_DevNode_Status(&status, &problem, node, 0);
    // Room for the fixture's short driver value. The property goes last because it needs the node
    // found above.
    WCHAR driver[64];
    ULONG driverBytes = sizeof driver;
    if (result == CR_SUCCESS)
        result = CM_Get_DevNode_Registry_PropertyW(node, CM_DRP_DRIVER, nullptr, driver,
                                                   &driverBytes, 0);
    return result;
}

// The registry returns its error rather than setting the last error.
DWORD changeRegistryKey()
{
    HKEY key = nullptr;
    LSTATUS status = RegCreateKeyExW(HKEY_LOCAL_MACHINE, W("Software\\Failing"), 0, nullptr, 0,
                                     KEY_ALL_ACCESS, nullptr, &key, nullptr);
    if (status != ERROR_SUCCESS)
        return DWORD(status);
    HKEY opened = nullptr;
    // A null subkey opens the same key again, which gives a second handle with read access only.
    // The writes below go through key and the reads through opened.
    status = RegOpenKeyExW(key, nullptr, 0, KEY_READ, &opened);
    const DWORD number = 1;
    if (status == ERROR_SUCCESS)
        status = RegSetValueExW(key, W("Number"), 0, REG_DWORD,
                                reinterpret_cast<const BYTE*>(&number), sizeof number);
    // With no data buffer the query only reports the value's size, which is enough to reach the
    // function.
    DWORD size = 0;
    if (status == ERROR_SUCCESS)
        status = RegQueryValueExW(opened, W("Number"), nullptr, nullptr, nullptr, &size);
    // Room for the name Number, six characters and a null. nameChars goes in as the capacity and
    // comes back as the length.
    WCHAR name[16] = {};
    DWORD nameChars = 16;
    if (status == ERROR_SUCCESS)
        status = RegEnumValueW(opened, 0, name, &nameChars, nullptr, nullptr, nullptr, nullptr);
    if (status == ERROR_SUCCESS)
        status = RegDeleteValueW(key, W("Number"));
    // Null when the second open failed. The first key is known to be open at this point, so it is
    // closed without a test.
    if (opened != nullptr)
        RegCloseKey(opened);
    RegCloseKey(key);
    return DWORD(status);
}

// ntdll declares nothing for programs, which find it through the loader, and returns its
// status rather than setting the last error.
DWORD readWindowsVersion()
{
    using GetVersion = NTSTATUS(WINAPI*)(PRTL_OSVERSIONINFOW);
    // The cast goes by way of void (*)(), a neutral function type, since the loader's answer and
    // the wanted signature differ and a direct cast draws a warning from some compilers.
    const auto getVersion = reinterpret_cast<GetVersion>(reinterpret_cast<void (*)()>(
        GetProcAddress(GetModuleHandleW(W("ntdll.dll")), "RtlGetVersion")));
    if (getVersion == nullptr)
        return GetLastError();
    RTL_OSVERSIONINFOW version{};
    // RtlGetVersion expects the structure's size to be filled in by the caller.
    version.dwOSVersionInfoSize = sizeof version;
    return DWORD(getVersion(&version));
}

// winmm returns its error rather than setting the last error.
DWORD beginAndEndPeriod()
{
    const MMRESULT begun = timeBeginPeriod(1);
    if (begun != TIMERR_NOERROR)
        return begun;
    const MMRESULT ended = timeEndPeriod(1);
    // A begun period has to be matched by an end. If the end was made to fail the period is still
    // held, so it is ended again, and the first result is answered.
    if (ended != TIMERR_NOERROR)
        timeEndPeriod(1);
    return ended;
}

// Direct3D returns its error as an HRESULT, which carries a system error in its low word: a
// device, a staging texture on it, and one map of the texture; answers the first error.
DWORD mapStagingTexture()
{
    // Plain pointers, so each is released by hand below. The early return comes only after a
    // failed creation, when there is no device or context to release.
    ID3D11Device* device = nullptr;
    ID3D11DeviceContext* context = nullptr;
    HRESULT result = D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0,
                                       D3D11_SDK_VERSION, &device, nullptr, &context);
    if (FAILED(result))
        return DWORD(result & 0xFFFF);
    const D3D11_TEXTURE2D_DESC desc = textureDesc(1, 1, DXGI_FORMAT_B8G8R8A8_UNORM,
                                                  D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ);
    ID3D11Texture2D* texture = nullptr;
    result = device->CreateTexture2D(&desc, nullptr, &texture);
    if (SUCCEEDED(result)) {
        D3D11_MAPPED_SUBRESOURCE mapped{};
        // Mapping for reading needs a staging texture with CPU read access, which is what the
        // description asks for. Only a map that succeeded is unmapped.
        result = context->Map(texture, 0, D3D11_MAP_READ, 0, &mapped);
        if (SUCCEEDED(result))
            context->Unmap(texture, 0);
        texture->Release();
    }
    // Outside the branch, so both go whether or not the texture could be made.
    context->Release();
    device->Release();
    return SUCCEEDED(result) ? DWORD(ERROR_SUCCESS) : DWORD(result & 0xFFFF);
}

// A compute shader compiled and made, with a texture view, a structured buffer and its view, a
// staging buffer and an event query; answers the first error's system error.
DWORD setUpCompute()
{
    const auto error = [](HRESULT result) { return DWORD(result & 0xFFFF); };
    ComRef<ID3D11Device> device;
    ComRef<ID3D11DeviceContext> context;
    HRESULT result = D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0,
                                       D3D11_SDK_VERSION, device.put(), nullptr, context.put());
    if (FAILED(result))
        return error(result);
    constexpr char kSource[] = "[numthreads(8, 8, 1)] void main() {}";
    ComRef<ID3DBlob> code;
    // One less than the array, which leaves out the literal's closing null.
    result = D3DCompile(kSource, sizeof(kSource) - 1, "failing", nullptr, nullptr, "main",
                        "cs_5_0", 0, 0, code.put(), nullptr);
    if (FAILED(result))
        return error(result);
    ComRef<ID3D11ComputeShader> shader;
    result = device->CreateComputeShader(code->GetBufferPointer(), code->GetBufferSize(), nullptr,
                                         shader.put());
    if (FAILED(result))
        return error(result);
    const D3D11_TEXTURE2D_DESC textureInfo = textureDesc(
        1, 1, DXGI_FORMAT_B8G8R8A8_UNORM, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0);
    ComRef<ID3D11Texture2D> texture;
    ComRef<ID3D11ShaderResourceView> textureView;
    // 16 bytes in elements of 4 make four elements, the number the view below covers. If one
    // figure changes, the others have to follow.
    const D3D11_BUFFER_DESC structured{16, D3D11_USAGE_DEFAULT, D3D11_BIND_UNORDERED_ACCESS, 0,
                                       D3D11_RESOURCE_MISC_BUFFER_STRUCTURED, 4};
    ComRef<ID3D11Buffer> buffer;
    D3D11_UNORDERED_ACCESS_VIEW_DESC bufferViewInfo{};
    bufferViewInfo.ViewDimension = D3D11_UAV_DIMENSION_BUFFER;
    bufferViewInfo.Buffer.NumElements = 4;
    ComRef<ID3D11UnorderedAccessView> bufferView;
    const D3D11_QUERY_DESC event{D3D11_QUERY_EVENT, 0};
    ComRef<ID3D11Query> query;
    // All five calls run, in the order written, while the list is being built and before the loop
    // looks at any result. A failure does not keep the later calls from being made, and the loop
    // then answers the earliest one.
    for (const HRESULT step :
         {device->CreateTexture2D(&textureInfo, nullptr, texture.put()),
          device->CreateShaderResourceView(texture.get(), nullptr, textureView.put()),
          device->CreateBuffer(&structured, nullptr, buffer.put()),
          device->CreateUnorderedAccessView(buffer.get(), &bufferViewInfo, bufferView.put()),
          device->CreateQuery(&event, query.put())}) {
        if (FAILED(step))
            return error(step);
    }
    return ERROR_SUCCESS;
}

// The first display duplicated on a device of its adapter, its first frame acquired, its
// rectangles read and the frame released; answers the first error's system error.
DWORD duplicateFirstOutput()
{
    const auto error = [](HRESULT result) { return DWORD(result & 0xFFFF); };
    ComRef<IDXGIFactory1> factory;
    HRESULT result = CreateDXGIFactory1(IID_PPV_ARGS(factory.put()));
    if (FAILED(result))
        return error(result);
    ComRef<IDXGIAdapter1> adapter;
    ComRef<IDXGIOutput> output;
    // Output 0 exists only when a display is present, which the Failures fixture sees to.
    if (FAILED(result = factory->EnumAdapters1(0, adapter.put())) ||
        FAILED(result = adapter->EnumOutputs(0, output.put())))
        return error(result);
    DXGI_OUTPUT_DESC desc{};
    ComRef<IDXGIOutput1> output1;
    ComRef<ID3D11Device> device;
    ComRef<IDXGIOutputDuplication> duplication;
    // A device made on a given adapter has to use D3D_DRIVER_TYPE_UNKNOWN; Direct3D refuses
    // another type beside an adapter. The adapter is passed so that the device is on the one that
    // drives the output.
    if (FAILED(result = output->GetDesc(&desc)) ||
        FAILED(result = output->QueryInterface(IID_PPV_ARGS(output1.put()))) ||
        FAILED(result = D3D11CreateDevice(adapter.get(), D3D_DRIVER_TYPE_UNKNOWN, nullptr, 0,
                                          nullptr, 0, D3D11_SDK_VERSION, device.put(), nullptr,
                                          nullptr)) ||
        FAILED(result = output1->DuplicateOutput(device.get(), duplication.put())))
        return error(result);
    DXGI_OUTDUPL_FRAME_INFO frame{};
    ComRef<IDXGIResource> resource;
    // A timeout of 0 does not wait, so the first frame has to be ready as soon as the duplication
    // exists.
    if (FAILED(result = duplication->AcquireNextFrame(0, &frame, resource.put())))
        return error(result);
    // Room for one rectangle of each kind. The calls below take these sizes in bytes and not as
    // counts.
    DXGI_OUTDUPL_MOVE_RECT moves[1];
    RECT dirty[1];
    UINT required = 0;
    if (FAILED(result = duplication->GetFrameMoveRects(sizeof moves, moves, &required)) ||
        FAILED(result = duplication->GetFrameDirtyRects(sizeof dirty, dirty, &required))) {
        // The frame is held from the successful acquire on, so the error path has to give it back
        // too. The error comes from result, so this release cannot change it.
        duplication->ReleaseFrame();
        return error(result);
    }
    return error(duplication->ReleaseFrame());
}

// A keyed texture shared under a name, opened by a second device of the adapter found by its
// LUID; answers the first error's system error.
DWORD shareTextureByName()
{
    const auto error = [](HRESULT result) { return DWORD(result & 0xFFFF); };
    ComRef<IDXGIFactory4> factory;
    ComRef<IDXGIAdapter1> adapter;
    HRESULT result = CreateDXGIFactory1(IID_PPV_ARGS(factory.put()));
    // The same LUID that the display configuration rows below put in their headers.
    if (FAILED(result) ||
        FAILED(result = factory->EnumAdapterByLuid(LUID{0x1000, 0}, IID_PPV_ARGS(adapter.put()))))
        return error(result);
    ComRef<ID3D11Device> device;
    // The ID3D11Device1 interface of the device itself, which is where OpenSharedResourceByName is
    // declared.
    ComRef<ID3D11Device1> opener;
    if (FAILED(result = D3D11CreateDevice(adapter.get(), D3D_DRIVER_TYPE_UNKNOWN, nullptr, 0,
                                          nullptr, 0, D3D11_SDK_VERSION, device.put(), nullptr,
                                          nullptr)) ||
        FAILED(result = device->QueryInterface(IID_PPV_ARGS(opener.put()))))
        return error(result);
    D3D11_TEXTURE2D_DESC desc = textureDesc(1, 1, DXGI_FORMAT_B8G8R8A8_UNORM, D3D11_USAGE_DEFAULT,
                                            D3D11_BIND_SHADER_RESOURCE, 0);
    // The NT handle flag is what CreateSharedHandle needs, and the keyed mutex flag is what makes
    // the mutex query below succeed.
    desc.MiscFlags = D3D11_RESOURCE_MISC_SHARED_KEYEDMUTEX | D3D11_RESOURCE_MISC_SHARED_NTHANDLE;
    ComRef<ID3D11Texture2D> texture;
    ComRef<IDXGIKeyedMutex> mutex;
    ComRef<IDXGIResource1> resource;
    if (FAILED(result = device->CreateTexture2D(&desc, nullptr, texture.put())) ||
        FAILED(result = texture->QueryInterface(IID_PPV_ARGS(mutex.put()))) ||
        FAILED(result = texture->QueryInterface(IID_PPV_ARGS(resource.put()))))
        return error(result);
    constexpr DWORD kAccess = DXGI_SHARED_RESOURCE_READ | DXGI_SHARED_RESOURCE_WRITE;
    HANDLE handle = nullptr;
    if (FAILED(result = resource->CreateSharedHandle(nullptr, kAccess,
                                                     W("Local\\FailingTexture"), &handle)))
        return error(result);
    ComRef<ID3D11Texture2D> opened;
    // Opened while the handle is still there, because the name lasts only as long as something
    // holds it. The handle is then closed on success and failure alike.
    result = opener->OpenSharedResourceByName(W("Local\\FailingTexture"), kAccess,
                                              IID_PPV_ARGS(opened.put()));
    CloseHandle(handle);
    return error(result);
}

// The process token's user put in an access list of a security descriptor, with a random
// SID beside it; answers the first error.
DWORD describeTokenUser()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return GetLastError();
    // 16 words of 8 bytes make the 128 passed below. 64-bit words keep TOKEN_USER, which starts
    // with a pointer, correctly aligned.
    std::vector<uint64_t> user(16);
    DWORD size = 0;
    const bool read = GetTokenInformation(token, TokenUser, user.data(), 128, &size);
    // Saved before CloseHandle, which could replace it. It means something only when the read
    // failed.
    const DWORD readError = GetLastError();
    CloseHandle(token);
    if (!read)
        return readError;
    // CreateWellKnownSid fills this with the local system account's SID, the second entry in the
    // list beside the user's.
    BYTE system[SECURITY_MAX_SID_SIZE];
    DWORD systemSize = sizeof system;
    // An access list has to be aligned to a DWORD. The 128 bytes have room for its header and the
    // two entries.
    DWORD list[32];
    SECURITY_DESCRIPTOR descriptor;
    // Points into the user buffer, which therefore has to stay alive while the entries are being
    // added.
    const PSID userSid = reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
    // The chain stops at the first call that fails, so the last error read straight after it is
    // that call's. The order is fixed: the SID before the entry that names it, and the list and
    // the descriptor initialised before they are filled.
    const bool described =
        CreateWellKnownSid(WinLocalSystemSid, nullptr, system, &systemSize) &&
        InitializeAcl(reinterpret_cast<ACL*>(list), sizeof list, ACL_REVISION) &&
        AddAccessAllowedAce(reinterpret_cast<ACL*>(list), ACL_REVISION, GENERIC_READ, system) &&
        AddAccessAllowedAce(reinterpret_cast<ACL*>(list), ACL_REVISION, GENERIC_READ, userSid) &&
        InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) &&
        SetSecurityDescriptorDacl(&descriptor, TRUE, reinterpret_cast<ACL*>(list), FALSE);
    return lastErrorIf(!described);
}

DWORD drawRandomBytes()
{
    UCHAR bytes[16];
    // A null algorithm handle is accepted only together with this flag.
    const NTSTATUS status =
        BCryptGenRandom(nullptr, bytes, sizeof bytes, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    return NT_SUCCESS(status) ? DWORD(ERROR_SUCCESS) : DWORD(status & 0xFFFF);
}

// The DPI calls set the awareness once per process; each call here starts from an unset one.
DWORD withUnsetAwareness(bool (*failed)())
{
    // Without this a second run in the same process would be refused, since the awareness had been
    // set by the first. The callback answers true for failure.
    sim::resetDpiAwareness();
    return lastErrorIf(failed());
}

// The socket calls report through WSAGetLastError, which reads the thread's last error.
DWORD socketError()
{
    // A check as well as a getter: each failing socket row also confirms that both ways of reading
    // the error agree.
    EXPECT_EQ(DWORD(WSAGetLastError()), GetLastError());
    return GetLastError();
}

// Closes the socket if the session ends before its own closesocket call does.
class OwnedSocket
{
public:
    // Takes ownership of the socket, INVALID_SOCKET included, which the destructor leaves alone.
    // Copying is deleted because two owners would close one socket twice.
    explicit OwnedSocket(SOCKET s) : socket_(s) {}
    ~OwnedSocket()
    {
        if (socket_ != INVALID_SOCKET)
            closesocket(socket_);
    }
    OwnedSocket(const OwnedSocket&) = delete;
    OwnedSocket& operator=(const OwnedSocket&) = delete;

    SOCKET get() const { return socket_; }

    // Ownership ends only with a successful close. If closesocket is the call made to fail,
    // socket_ keeps its value and the destructor closes it then, when the failure is spent.
    bool close()
    {
        if (closesocket(socket_) != 0)
            return false;
        socket_ = INVALID_SOCKET;
        return true;
    }

private:
    SOCKET socket_;
};

// Every socket call once, on a loopback connection to a listener of the stand-in's; answers
// the first failure.
DWORD socketSession()
{
    // In the returns below socketError is evaluated before the destructors of the locals run, so
    // their closesocket calls cannot disturb the error that is answered.
    OwnedSocket listener(socket(AF_INET6, SOCK_STREAM, IPPROTO_TCP));
    if (listener.get() == INVALID_SOCKET)
        return socketError();
    const int off = 0;
    // Zeroed, this is the wildcard address with port 0, so bind picks a free port. getsockname
    // writes that port back into the same structure, and the connect below uses it.
    SOCKADDR_IN6 address{};
    address.sin6_family = AF_INET6;
    int length = sizeof address;
    if (setsockopt(listener.get(), IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<const char*>(&off),
                   sizeof off) != 0 ||
        bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener.get(), 1) != 0 ||
        getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return socketError();

    // Only the address changes from the wildcard to loopback; the port from getsockname stays.
    address.sin6_addr.s6_addr[15] = 1; // ::1
    OwnedSocket client(socket(AF_INET6, SOCK_STREAM, IPPROTO_TCP));
    // One thread plays both ends. The connect can finish before accept is called because the
    // listener's backlog has room for one connection, and the byte sent waits at the other end.
    if (client.get() == INVALID_SOCKET ||
        connect(client.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        send(client.get(), "?", 1, 0) != 1)
        return socketError();
    OwnedSocket connection(accept(listener.get(), nullptr, nullptr));
    if (connection.get() == INVALID_SOCKET)
        return socketError();

    int sendBuffer = 0;
    int optionLength = sizeof sendBuffer;
    // Zero turns non-blocking mode off, so the connection stays in the blocking mode it was made
    // with.
    u_long blocking = 0;
    const DWORD version = 0;
    TCP_INFO_v0 info{};
    DWORD returned = 0;
    WSAPOLLFD entry{connection.get(), POLLRDNORM, 0};
    char byte = 0;
    WSAPROTOCOL_INFOW protocol{};
    // The poll comes before recv and waits at most 10000 ms for the client's byte, so recv finds
    // it there. It also bounds the wait should the byte not arrive. The duplicate's description is
    // made last, for this very process.
    if (getsockopt(connection.get(), SOL_SOCKET, SO_SNDBUF, reinterpret_cast<char*>(&sendBuffer),
                   &optionLength) != 0 ||
        ioctlsocket(connection.get(), FIONBIO, &blocking) != 0 ||
        WSAIoctl(connection.get(), SIO_TCP_INFO, const_cast<DWORD*>(&version), sizeof version,
                 &info, sizeof info, &returned, nullptr, nullptr) != 0 ||
        WSAPoll(&entry, 1, 10000) != 1 || recv(connection.get(), &byte, 1, 0) != 1 ||
        send(connection.get(), "!", 1, 0) != 1 ||
        WSADuplicateSocketW(connection.get(), GetCurrentProcessId(), &protocol) != 0)
        return socketError();
    // The description made above opens a second socket on the same connection, so shutting down
    // its sending side acts on the connection they share.
    OwnedSocket duplicate(WSASocketW(FROM_PROTOCOL_INFO, FROM_PROTOCOL_INFO, FROM_PROTOCOL_INFO,
                                     &protocol, 0, 0));
    // The closes are explicit here so that closesocket itself is under test. The client is left to
    // its destructor.
    if (duplicate.get() == INVALID_SOCKET || shutdown(duplicate.get(), SD_SEND) != 0 ||
        !duplicate.close() || !connection.close() || !listener.close())
        return socketError();
    return ERROR_SUCCESS;
}

LRESULT CALLBACK quietWindow(HWND, UINT, WPARAM, LPARAM)
{
    return 0;
}

// Registers the class, a fresh name each time when asked, and answers its name; what failed
// shows as the last error.
DWORD registerClass(bool freshName, std::u16string& name)
{
    // Counts up so that fresh names run FailingA, FailingB and on. The RegisterClassW row needs
    // them: with one fixed name its second run would meet a class that exists already, and success
    // could not be told from doing nothing.
    static int registered = 0;
    name = freshName ? u"Failing" + std::u16string(1, char16_t(u'A' + registered++)) : u"Failing";
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = quietWindow;
    windowClass.lpszClassName = name.c_str();
    // A class already there counts as success, because the window scenarios share one name and
    // register it again on each use.
    return RegisterClassW(&windowClass) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS
        ? DWORD(ERROR_SUCCESS)
        : GetLastError();
}

// The call on a window made for it, message-only unless told, destroyed after.
DWORD withWindow(bool (*call)(HWND), HWND parent = HWND_MESSAGE)
{
    // The callback answers true for success here, the opposite of the one withEvent takes.
    std::u16string name;
    if (const DWORD error = registerClass(false, name))
        return error;
    const HWND window = CreateWindowExW(0, name.c_str(), nullptr, 0, 0, 0, 0, 0, parent, nullptr,
                                        nullptr, nullptr);
    // Without a window the callback is skipped and the error is the creation's. The error is taken
    // before DestroyWindow, which could replace it.
    const DWORD error = lastErrorIf(window == nullptr || !call(window));
    if (window != nullptr)
        DestroyWindow(window);
    return error;
}

// A window Qt would have made, with the rectangles the toolkit side would answer for it.
DWORD withHostRects(BOOL (*read)(HWND, LPRECT))
{
    // Only a number that stands for a window: adopting it makes it known to the simulated machine,
    // so the two rectangle calls accept it.
    const HWND window = reinterpret_cast<HWND>(uintptr_t(0x240000b));
    sim::adoptHostWindow(window, sim::kQtFramelessStyle);
    sim::setHostWindowRects([](HWND, RECT& whole, RECT& client) {
        whole = {0, 0, 8, 8};
        client = {0, 0, 8, 8};
        return true;
    });
    RECT rect{};
    const DWORD error = lastErrorIf(!read(window, &rect));
    // The callback and the adopted window would outlast this function, so both are taken back
    // whether or not the read worked.
    sim::setHostWindowRects({});
    sim::dropHostWindow(window);
    return error;
}

bool markWindow(HWND window)
{
    // The value must not be null: GetPropW and RemovePropW answer null for a missing property, and
    // their rows tell success by that.
    return SetPropW(window, W("Mark"), reinterpret_cast<HANDLE>(intptr_t(1))) != FALSE;
}

// An HRESULT's system error as the last error, for withWindow; true for success.
bool carriesNoError(HRESULT result)
{
    // Set on success too, where the low word is 0. withWindow reads the last error only after its
    // callback has answered false, so it sees the code from here.
    SetLastError(DWORD(result & 0xFFFF));
    return SUCCEEDED(result);
}

// The call with the clipboard open, holding a text when asked; closed after.
DWORD withClipboard(bool (*call)(), bool holdingText = false)
{
    // The text is put in place before the clipboard is opened here. GetClipboardData needs it,
    // since it answers null when the format is absent. If either step fails the clipboard is not
    // open, so the early return owes no close.
    if ((holdingText && !sim::copyText(u"text")) || !OpenClipboard(nullptr))
        return GetLastError();
    const DWORD error = lastErrorIf(!call());
    CloseClipboard();
    return error;
}

// A 4 x 4 top-down DIB section for the GDI calls, or none.
HBITMAP newSection(HDC dc)
{
    // Also called with a null DC. With DIB_RGB_COLORS and 32 bits a pixel the section's layout
    // comes from the header alone.
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = 4;
    info.bmiHeader.biHeight = -4;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    return CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
}

// The call on a memory DC with a DIB section selected; everything deleted after.
DWORD withDrawingSurface(bool (*call)(HDC))
{
    const HDC dc = CreateCompatibleDC(nullptr);
    const HBITMAP section = newSection(dc);
    const HGDIOBJ old = SelectObject(dc, section);
    const DWORD error = lastErrorIf(!call(dc));
    // A bitmap cannot be deleted while it is selected into a DC, so the old one goes back first,
    // then the section and the DC are deleted. The error has been taken before any of this.
    SelectObject(dc, old);
    DeleteObject(section);
    DeleteDC(dc);
    return error;
}

// Copies a pixel of the screen into the DC, stretched or not.
template <bool stretched>
bool copyOffTheScreen(HDC dc)
{
    // The stretched form shrinks 2 x 2 pixels to one, so source and target really differ in size.
    const HDC screen = GetDC(nullptr);
    const BOOL copied = stretched ? StretchBlt(dc, 0, 0, 1, 1, screen, 0, 0, 2, 2, SRCCOPY)
                                  : BitBlt(dc, 0, 0, 1, 1, screen, 0, 0, SRCCOPY);
    // The caller reads the last error only after this function has returned, and releasing the
    // screen DC could replace it. It is saved across the release and put back.
    const DWORD error = GetLastError();
    ReleaseDC(nullptr, screen);
    SetLastError(error);
    return copied != FALSE;
}

HCURSOR newCursor()
{
    sim::Cursor cursor;
    cursor.width = 2;
    cursor.height = 2;
    // One entry per pixel, so 2 * 2 = 4.
    cursor.pixels.assign(4, 0xFF000000);
    return sim::addCursor(cursor);
}

// A process of the table, its token and memory, and a start from it; the first error.
DWORD workWithAnotherProcess()
{
    // A fresh entry for each run, so the termination at the end of one run does not affect the
    // next.
    const DWORD id = sim::addProcess({u"C:\\Windows\\explorer.exe", 1, {}});
    const HANDLE process = OpenProcess(kAllProcessRights, FALSE, id);
    if (process == nullptr)
        return GetLastError();
    DWORD error = ERROR_SUCCESS;
    // Answers true for success, unlike the step lambda above, and does not stop the scenario:
    // later calls still run after a failure, and only the first error is kept. GetLastError is
    // read at once, before another call can replace it.
    const auto check = [&error](bool failed) {
        if (failed && error == ERROR_SUCCESS)
            error = GetLastError();
        return !failed;
    };
    DWORD session = 0;
    check(!ProcessIdToSessionId(id, &session));
    WCHAR image[MAX_PATH];
    DWORD units = MAX_PATH;
    check(!QueryFullProcessImageNameW(process, 0, image, &units));
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (check(snapshot == INVALID_HANDLE_VALUE))
        CloseHandle(snapshot);
    // Both stay null when the call that fills them fails. The test on primary further down relies
    // on that to skip the start with a token.
    HANDLE token = nullptr;
    HANDLE primary = nullptr;
    if (check(!OpenProcessToken(process, TOKEN_DUPLICATE, &token))) {
        check(!DuplicateTokenEx(token, TOKEN_ALL_ACCESS, nullptr, SecurityImpersonation,
                                TokenPrimary, &primary));
        CloseHandle(token);
    }
    // Held in a string and not a literal, because the process calls take a command line they may
    // write to.
    std::u16string line = u"explorer.exe";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    // Used for both starts. The handles of the first are closed before the second one fills the
    // structure again.
    PROCESS_INFORMATION started{};
    if (primary != nullptr) {
        if (check(!CreateProcessWithTokenW(primary, 0, nullptr, line.data(), 0, nullptr, nullptr,
                                           &startup, &started))) {
            CloseHandle(started.hThread);
            CloseHandle(started.hProcess);
        }
        CloseHandle(primary);
    }
    if (check(!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                              &startup, &started))) {
        CloseHandle(started.hThread);
        CloseHandle(started.hProcess);
    }
    // The page gives ReadProcessMemory something readable in the other process. It is freed only
    // if it was allocated, with a size of 0, as MEM_RELEASE demands.
    void* page = VirtualAllocEx(process, nullptr, 64, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (check(page == nullptr)) {
        uint8_t bytes[64];
        SIZE_T read = 0;
        check(!ReadProcessMemory(process, page, bytes, sizeof bytes, &read));
        VirtualFreeEx(process, page, 0, MEM_RELEASE);
    }
    // Last among the calls, as those above need a running process. The handle outlives the process
    // and still has to be closed.
    check(!TerminateProcess(process, 1));
    CloseHandle(process);
    return error;
}

DWORD readKnownFolder()
{
    PWSTR path = nullptr;
    const HRESULT result = SHGetKnownFolderPath(FOLDERID_Windows, KF_FLAG_DEFAULT, nullptr, &path);
    // Freed whatever the outcome; CoTaskMemFree accepts null. The error lies in result, so this
    // call cannot disturb it.
    CoTaskMemFree(path);
    return carriesNoError(result) ? DWORD(ERROR_SUCCESS) : GetLastError();
}

DWORD watchRegistryKey()
{
    // Opens the key without creating it, so it counts on the registry value the fixture puts
    // there.
    HKEY key = nullptr;
    LSTATUS status = RegOpenKeyExW(HKEY_LOCAL_MACHINE, W("Software\\Failing"), 0, KEY_NOTIFY, &key);
    if (status != ERROR_SUCCESS)
        return DWORD(status);
    const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // The final TRUE asks for the notice through the event, so the call returns at once. With
    // FALSE it would block until the key changed.
    status = RegNotifyChangeKeyValue(key, FALSE, REG_NOTIFY_CHANGE_LAST_SET, event, TRUE);
    CloseHandle(event);
    RegCloseKey(key);
    return DWORD(status);
}

// One row of the table. Several rows may share a call when one scenario passes through several
// functions.
struct Failable
{
    // The name as sim::failNext knows it, so spelling and case have to match. Methods of COM
    // interfaces carry the interface in front.
    const char* function;
    // Must reach the function and succeed when no failure is armed. It is run several times over
    // in one process, so it has to leave the machine fit for its next run.
    Call call;
};

// A function that sim::failableFunctions names without a row here fails the test below. A new row
// has to clean up even if its own function is the one that fails, since the handles are counted
// after its runs. The failure armed for a row is used up by the first call of that function, so a
// repeated call in the clean-up succeeds.
const Failable kFailables[] = {
    {"CloseHandle",
     [] {
         const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
         const DWORD error = lastErrorIf(!CloseHandle(event));
         // The event is still open when the first close was made to fail, so it is closed again.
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
         // withEvent keeps an event of this name open for the duration, so there is one to find.
         // The new handle is closed here and the original by withEvent.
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
             // The thread has ended before its handle is closed, so nothing of it runs on into the
             // next row.
             WaitForSingleObject(thread, INFINITE);
             CloseHandle(thread);
         }
         return error;
     }},
    {"SetThreadPriority",
     [] { return lastErrorIf(!SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL)); }},
    {"GetThreadPriority",
     [] {
         // An error is told by this special value, since 0 is the normal priority and thus a valid
         // answer.
         return lastErrorIf(GetThreadPriority(GetCurrentThread()) == THREAD_PRIORITY_ERROR_RETURN);
     }},
    {"SetPriorityClass",
     [] { return lastErrorIf(!SetPriorityClass(GetCurrentProcess(), NORMAL_PRIORITY_CLASS)); }},
    {"CreateFileW",
     [] {
         // The null device takes the CREATE_ALWAYS open without leaving a file behind.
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
         // A length of -1 converts up to and including the null, so the four letters need 5 of the
         // 8 places.
         return lastErrorIf(WideCharToMultiByte(CP_UTF8, 0, W("text"), -1, narrow, 8, nullptr,
                                                nullptr) == 0);
     }},
    {"MultiByteToWideChar",
     [] {
         WCHAR wide[8];
         return lastErrorIf(MultiByteToWideChar(CP_UTF8, 0, "text", -1, wide, 8) == 0);
     }},
    {"EnumDisplayDevicesW",
     [] {
         DISPLAY_DEVICEW device{};
         device.cb = sizeof device;
         // Device 0 is there because the fixture adds a display.
         return lastErrorIf(!EnumDisplayDevicesW(nullptr, 0, &device, 0));
     }},
    {"EnumDisplaySettingsW",
     [] {
         DEVMODEW mode{};
         mode.dmSize = sizeof mode;
         return lastErrorIf(!EnumDisplaySettingsW(nullptr, ENUM_CURRENT_SETTINGS, &mode));
     }},
    {"MonitorFromPoint",
     [] { return lastErrorIf(MonitorFromPoint({0, 0}, MONITOR_DEFAULTTONULL) == nullptr); }},
    // Returns its error as an HRESULT, as SetProcessDpiAwareness does.
    {"GetDpiForMonitor",
     [] {
         UINT x = 0;
         UINT y = 0;
         // The origin lies on the fixture's primary display, so the lookup finds a monitor.
         const HRESULT result = GetDpiForMonitor(MonitorFromPoint({0, 0}, MONITOR_DEFAULTTONULL),
                                                 MDT_EFFECTIVE_DPI, &x, &y);
         return SUCCEEDED(result) ? DWORD(ERROR_SUCCESS) : DWORD(result & 0xFFFF);
     }},
    // The display configuration returns its error, on the fixture's display.
    {"GetDisplayConfigBufferSizes",
     [] {
         UINT32 paths = 0;
         UINT32 modes = 0;
         return DWORD(GetDisplayConfigBufferSizes(QDC_ALL_PATHS, &paths, &modes));
     }},
    // The power calls return their error, on the default plan's lid-close action.
    {"PowerGetActiveScheme",
     [] {
         GUID* active = nullptr;
         const DWORD error = PowerGetActiveScheme(nullptr, &active);
         // The call allocates the GUID and the caller frees it with LocalFree, which accepts the
         // null left by a failure.
         LocalFree(active);
         return error;
     }},
    {"PowerReadACValueIndex",
     [] {
         DWORD value = 0;
         return PowerReadACValueIndex(nullptr, &sim::kBalancedPowerPlan,
                                      &GUID_SYSTEM_BUTTON_SUBGROUP, &GUID_LIDCLOSE_ACTION, &value);
     }},
    {"PowerReadDCValueIndex",
     [] {
         DWORD value = 0;
         return PowerReadDCValueIndex(nullptr, &sim::kBalancedPowerPlan,
                                      &GUID_SYSTEM_BUTTON_SUBGROUP, &GUID_LIDCLOSE_ACTION, &value);
     }},
    {"PowerWriteACValueIndex",
     [] {
         return PowerWriteACValueIndex(nullptr, &sim::kBalancedPowerPlan,
                                       &GUID_SYSTEM_BUTTON_SUBGROUP, &GUID_LIDCLOSE_ACTION, 0);
     }},
    {"PowerWriteDCValueIndex",
     [] {
         return PowerWriteDCValueIndex(nullptr, &sim::kBalancedPowerPlan,
                                       &GUID_SYSTEM_BUTTON_SUBGROUP, &GUID_LIDCLOSE_ACTION, 0);
     }},
    {"PowerSetActiveScheme",
     [] { return PowerSetActiveScheme(nullptr, &sim::kBalancedPowerPlan); }},
    {"QueryDisplayConfig",
     [] {
         // Sized for the fixture's one active display: a single path with a source mode and a
         // target mode.
         UINT32 pathCount = 1;
         UINT32 modeCount = 2;
         DISPLAYCONFIG_PATH_INFO paths[1]{};
         DISPLAYCONFIG_MODE_INFO modes[2]{};
         return DWORD(QueryDisplayConfig(QDC_ONLY_ACTIVE_PATHS, &pathCount, paths, &modeCount,
                                         modes, nullptr));
     }},
    {"SetDisplayConfig",
     [] {
         UINT32 pathCount = 1;
         UINT32 modeCount = 2;
         DISPLAYCONFIG_PATH_INFO paths[1]{};
         DISPLAYCONFIG_MODE_INFO modes[2]{};
         // Applies the configuration it has just read, so the desktop stays as it was. A failing
         // query is answered as its own error.
         const LONG queried = QueryDisplayConfig(QDC_ONLY_ACTIVE_PATHS, &pathCount, paths,
                                                 &modeCount, modes, nullptr);
         if (queried != ERROR_SUCCESS)
             return DWORD(queried);
         return DWORD(SetDisplayConfig(pathCount, paths, modeCount, modes,
                                       SDC_APPLY | SDC_USE_SUPPLIED_DISPLAY_CONFIG));
     }},
    {"DisplayConfigGetDeviceInfo",
     [] {
         DISPLAYCONFIG_SOURCE_DEVICE_NAME name{};
         // The adapter's LUID and source 0 together name the fixture's display.
         name.header = {DISPLAYCONFIG_DEVICE_INFO_GET_SOURCE_NAME, sizeof name, {0x1000, 0}, 0};
         return DWORD(DisplayConfigGetDeviceInfo(&name.header));
     }},
    // The set-scale record, asking for the recommended step.
    {"DisplayConfigSetDeviceInfo",
     [] {
         // The size of 24 given in the header covers the whole record: a header of 20 bytes and
         // the INT32 after it.
         struct
         {
             DISPLAYCONFIG_DEVICE_INFO_HEADER header;
             INT32 wanted;
         } scale{{DISPLAYCONFIG_DEVICE_INFO_TYPE(-4), 24, {0x1000, 0}, 0}, 0};
         return DWORD(DisplayConfigSetDeviceInfo(&scale.header));
     }},
    {"HeapCompact", [] { return lastErrorIf(HeapCompact(GetProcessHeap(), 0) == 0); }},
    {"SetConsoleCtrlHandler",
     [] {
         if (!SetConsoleCtrlHandler(ignoreControl, TRUE))
             return GetLastError();
         // Takes the handler off again, so that runs do not pile up copies of it.
         SetConsoleCtrlHandler(ignoreControl, FALSE);
         return DWORD(ERROR_SUCCESS);
     }},
    {"SendInput",
     [] {
         // A release and not a press, so the row leaves no key down.
         INPUT release{};
         release.type = INPUT_KEYBOARD;
         release.ki.wVk = 'A';
         release.ki.dwFlags = KEYEVENTF_KEYUP;
         return lastErrorIf(SendInput(1, &release, sizeof release) != 1);
     }},
    {"GetModuleHandleW",
     [] { return lastErrorIf(GetModuleHandleW(W("user32.dll")) == nullptr); }},
    {"LoadLibraryW", [] { return loadAndFree([] { return LoadLibraryW(W("shcore.dll")); }); }},
    {"LoadLibraryExW",
     [] {
         return loadAndFree(
             [] { return LoadLibraryExW(W("shcore.dll"), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32); });
     }},
    {"FreeLibrary", [] { return loadAndFree([] { return LoadLibraryW(W("shcore.dll")); }); }},
    {"GetProcAddress",
     [] {
         return lastErrorIf(GetProcAddress(GetModuleHandleW(W("user32.dll")),
                                           "SetProcessDPIAware") == nullptr);
     }},
    {"GetModuleHandleExW", ownModulePath},
    {"GetModuleFileNameA", ownModulePath},
    {"GetModuleFileNameW",
     [] {
         WCHAR path[4096];
         // A null module means the running program. A result of 0 is the failure.
         return lastErrorIf(GetModuleFileNameW(nullptr, path, 4096) == 0);
     }},
    {"GetFileAttributesW",
     [] { return lastErrorIf(GetFileAttributesW(W("\\tmp")) != FILE_ATTRIBUTE_DIRECTORY); }},
    {"SetupCopyOEMInfW", stageBindAndRemove},
    {"UpdateDriverForPlugAndPlayDevicesW", stageBindAndRemove},
    {"SetupUninstallOEMInfW", stageBindAndRemove},
    {"DiUninstallDriverW", stageAndUninstall},
    {"SetupDiClassNameFromGuidW", createRestartAndRemoveDevice},
    {"SetupDiCreateDeviceInfoList", createRestartAndRemoveDevice},
    {"SetupDiCreateDeviceInfoW", createRestartAndRemoveDevice},
    {"SetupDiSetDeviceRegistryPropertyW", createRestartAndRemoveDevice},
    {"SetupDiGetDeviceInstanceIdW", createRestartAndRemoveDevice},
    {"SetupDiDestroyDeviceInfoList", createRestartAndRemoveDevice},
    {"SetupDiGetClassDevsW", createRestartAndRemoveDevice},
    {"SetupDiEnumDeviceInfo", createRestartAndRemoveDevice},
    {"SetupDiGetDeviceRegistryPropertyW", createRestartAndRemoveDevice},
    {"SetupDiOpenDeviceInfoW", createRestartAndRemoveDevice},
    {"SetupDiSetClassInstallParamsW", createRestartAndRemoveDevice},
    {"SetupDiCallClassInstaller", createRestartAndRemoveDevice},
    {"SetProcessDpiAwarenessContext",
     [] {
         // The callback answers true for failure, as withUnsetAwareness expects.
         return withUnsetAwareness([] {
             return !SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
         });
     }},
    {"SetProcessDPIAware", [] { return withUnsetAwareness([] { return !SetProcessDPIAware(); }); }},
    // An HRESULT carries a system error in its low word.
    {"SetProcessDpiAwareness",
     [] {
         sim::resetDpiAwareness();
         const HRESULT result = SetProcessDpiAwareness(PROCESS_PER_MONITOR_DPI_AWARE);
         return SUCCEEDED(result) ? DWORD(ERROR_SUCCESS) : DWORD(result & 0xFFFF);
     }},
    {"CM_Register_Notification", registerAndUnregister},
    {"CM_Get_Device_Interface_List_SizeW", findFailingDevice},
    {"CM_Get_Device_Interface_ListW", findFailingDevice},
    {"CM_Get_Device_Interface_PropertyW", findFailingDevice},
    {"CM_Locate_DevNodeW", findFailingDevice},
    {"CM_Get_DevNode_Status", findFailingDevice},
    {"CM_Get_DevNode_Registry_PropertyW", findFailingDevice},
    {"RtlGetVersion", readWindowsVersion},
    // The driver's entry runs once per process in the host, so this row calls it itself.
    {"WdfDriverCreate", [] { return errorOfStatus(TestDriver::entry(nullptr, nullptr)); }},
    {"IddCxDeviceInitConfig", startAndRemoveDevice},
    {"WdfDeviceCreate", startAndRemoveDevice},
    {"IddCxDeviceInitialize", startAndRemoveDevice},
    {"WdfDeviceCreateDeviceInterface", startAndRemoveDevice},
    {"IddCxAdapterInitAsync", startAndRemoveDevice},
    {"IddCxMonitorCreate", monitorThroughItsLife},
    {"IddCxMonitorArrival", monitorThroughItsLife},
    {"IddCxMonitorUpdateModes", monitorThroughItsLife},
    {"IddCxMonitorDeparture", monitorThroughItsLife},
    {"IddCxMonitorSetupHardwareCursor", swapChainThroughOneFrame},
    {"IddCxSwapChainSetDevice", swapChainThroughOneFrame},
    {"IddCxSwapChainReleaseAndAcquireBuffer", swapChainThroughOneFrame},
    {"IddCxSwapChainGetDirtyRects", swapChainThroughOneFrame},
    {"IddCxSwapChainFinishedProcessingFrame", swapChainThroughOneFrame},
    {"WdfIoQueueCreate", keepAndAnswerOneRequest},
    {"WdfRequestForwardToIoQueue", keepAndAnswerOneRequest},
    {"WdfRequestRetrieveOutputBuffer", keepAndAnswerOneRequest},
    {"ReleaseSync", takeAndGiveKeyedMutex},
    {"RegisterEventSourceW", reportOneEvent},
    {"ReportEventW", reportOneEvent},
    {"IsWow64Process2",
     [] {
         // The machine of the process is the only answer asked for; the pointer for the native one
         // may be null.
         USHORT process = 0;
         return lastErrorIf(!IsWow64Process2(GetCurrentProcess(), &process, nullptr));
     }},
    {"D3D11CreateDevice", mapStagingTexture},
    {"DwmIsCompositionEnabled",
     [] {
         BOOL enabled = FALSE;
         const HRESULT result = DwmIsCompositionEnabled(&enabled);
         return SUCCEEDED(result) ? DWORD(ERROR_SUCCESS) : DWORD(result & 0xFFFF);
     }},
    {"ID3D11Device::CreateTexture2D", mapStagingTexture},
    {"D3DCompile", setUpCompute},
    {"ID3D11Device::CreateComputeShader", setUpCompute},
    {"ID3D11Device::CreateShaderResourceView", setUpCompute},
    {"ID3D11Device::CreateBuffer", setUpCompute},
    {"ID3D11Device::CreateUnorderedAccessView", setUpCompute},
    {"ID3D11Device::CreateQuery", setUpCompute},
    {"ID3D11DeviceContext::Map", mapStagingTexture},
    {"CreateDXGIFactory1", duplicateFirstOutput},
    {"IDXGIOutput::GetDesc", duplicateFirstOutput},
    {"IDXGIOutput::QueryInterface", duplicateFirstOutput},
    {"IDXGIOutput1::DuplicateOutput", duplicateFirstOutput},
    {"IDXGIOutputDuplication::AcquireNextFrame", duplicateFirstOutput},
    {"IDXGIOutputDuplication::GetFrameMoveRects", duplicateFirstOutput},
    {"IDXGIOutputDuplication::GetFrameDirtyRects", duplicateFirstOutput},
    {"RoInitialize", captureOneFrame},
    {"WindowsCreateStringReference", captureOneFrame},
    {"RoGetActivationFactory", captureOneFrame},
    {"CreateDirect3D11DeviceFromDXGIDevice", captureOneFrame},
    {"IGraphicsCaptureSessionStatics::IsSupported", captureOneFrame},
    {"IGraphicsCaptureItemInterop::CreateForMonitor", captureOneFrame},
    {"IGraphicsCaptureItem::get_Size", captureOneFrame},
    {"IDirect3D11CaptureFramePoolStatics2::CreateFreeThreaded", captureOneFrame},
    {"IDirect3D11CaptureFramePool::Recreate", captureOneFrame},
    {"IDirect3D11CaptureFramePool::CreateCaptureSession", captureOneFrame},
    {"IGraphicsCaptureSession::StartCapture", captureOneFrame},
    {"IDirect3D11CaptureFramePool::TryGetNextFrame", captureOneFrame},
    {"IDXGIFactory4::EnumAdapterByLuid", shareTextureByName},
    {"ID3D11Texture2D::QueryInterface", shareTextureByName},
    {"ID3D11Device::QueryInterface", shareTextureByName},
    {"IDXGIResource1::CreateSharedHandle", shareTextureByName},
    {"ID3D11Device1::OpenSharedResourceByName", shareTextureByName},
    {"OpenProcessToken", describeTokenUser},
    {"GetTokenInformation", describeTokenUser},
    {"CreateWellKnownSid", describeTokenUser},
    {"InitializeAcl", describeTokenUser},
    {"AddAccessAllowedAce", describeTokenUser},
    {"InitializeSecurityDescriptor", describeTokenUser},
    {"SetSecurityDescriptorDacl", describeTokenUser},
    {"BCryptGenRandom", drawRandomBytes},
    {"timeBeginPeriod", beginAndEndPeriod},
    {"timeEndPeriod", beginAndEndPeriod},
    {"CM_Unregister_Notification", registerAndUnregister},
    {"socket", socketSession},
    {"bind", socketSession},
    {"listen", socketSession},
    {"connect", socketSession},
    {"accept", socketSession},
    {"getsockname", socketSession},
    {"setsockopt", socketSession},
    {"getsockopt", socketSession},
    {"ioctlsocket", socketSession},
    {"WSAIoctl", socketSession},
    {"WSAPoll", socketSession},
    {"recv", socketSession},
    {"send", socketSession},
    {"WSADuplicateSocketW", socketSession},
    {"WSASocketW", socketSession},
    {"shutdown", socketSession},
    {"closesocket", socketSession},
    // The registry returns its error rather than setting the last error.
    {"RegGetValueW",
     [] {
         // No data buffer is passed, so the call only reports the size of the value the fixture
         // has set.
         DWORD size = 0;
         const LSTATUS status = RegGetValueW(HKEY_LOCAL_MACHINE, W("Software\\Failing"),
                                             W("Value"), RRF_RT_REG_SZ, nullptr, nullptr, &size);
         return DWORD(status);
     }},
    {"RegCreateKeyExW", changeRegistryKey},
    {"RegOpenKeyExW", changeRegistryKey},
    {"RegSetValueExW", changeRegistryKey},
    {"RegQueryValueExW", changeRegistryKey},
    {"RegDeleteValueW", changeRegistryKey},
    {"RegEnumValueW", changeRegistryKey},
    {"RegisterClassW",
     [] {
         // Asks for a fresh name, so that each run registers a class and does not meet one already
         // there.
         std::u16string name;
         return registerClass(true, name);
     }},
    {"CreateWindowExW", [] { return withWindow([](HWND) { return true; }); }},
    {"RegisterPowerSettingNotification",
     [] {
         // The null parent passed at the end makes this a top-level window, where the other rows
         // use a message-only one.
         return withWindow(
             [](HWND window) {
                 const HPOWERNOTIFY lid = RegisterPowerSettingNotification(
                     window, &GUID_LIDSWITCH_STATE_CHANGE, DEVICE_NOTIFY_WINDOW_HANDLE);
                 // The registration is undone within the same expression, and a failure to undo it
                 // counts as the row's failure too.
                 return lid != nullptr && UnregisterPowerSettingNotification(lid);
             },
             nullptr);
     }},
    {"AddClipboardFormatListener",
     [] {
         return withWindow([](HWND window) {
             // The listener comes off again before withWindow destroys the window.
             return AddClipboardFormatListener(window) && RemoveClipboardFormatListener(window);
         });
     }},
    // A long may be 0: success is a last error left alone.
    {"SetWindowLongPtrW",
     [] {
         return withWindow([](HWND window) {
             SetLastError(ERROR_SUCCESS);
             SetWindowLongPtrW(window, GWL_STYLE, WS_POPUP);
             return GetLastError() == ERROR_SUCCESS;
         });
     }},
    {"GetWindowLongPtrW",
     [] {
         return withWindow([](HWND window) {
             SetLastError(ERROR_SUCCESS);
             GetWindowLongPtrW(window, GWL_STYLE);
             return GetLastError() == ERROR_SUCCESS;
         });
     }},
    {"SetPropW", [] { return withWindow([](HWND window) { return markWindow(window); }); }},
    {"GetPropW",
     [] {
         return withWindow([](HWND window) {
             // Puts the property there first, so that null can only mean the read failed.
             return markWindow(window) && GetPropW(window, W("Mark")) != nullptr;
         });
     }},
    {"RemovePropW",
     [] {
         return withWindow([](HWND window) {
             return markWindow(window) && RemovePropW(window, W("Mark")) != nullptr;
         });
     }},
    {"GetWindowRect", [] { return withHostRects(&GetWindowRect); }},
    {"GetClientRect", [] { return withHostRects(&GetClientRect); }},
    {"SetThreadExecutionState",
     [] { return lastErrorIf(SetThreadExecutionState(ES_CONTINUOUS) == 0); }},
    {"SetWindowPos",
     [] {
         return withWindow([](HWND window) {
             // Both flags leave size and position alone, so the zeros are not used and the window
             // keeps its place.
             return SetWindowPos(window, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE) != FALSE;
         });
     }},
    {"DwmSetWindowAttribute",
     [] {
         return withWindow([](HWND window) {
             const DWORD dark = TRUE;
             return carriesNoError(DwmSetWindowAttribute(window, 20, &dark, sizeof dark));
         });
     }},
    {"DwmExtendFrameIntoClientArea",
     [] {
         return withWindow([](HWND window) {
             // One pixel on each side is enough to make a real request.
             const MARGINS margins{1, 1, 1, 1};
             return carriesNoError(DwmExtendFrameIntoClientArea(window, &margins));
         });
     }},
    {"SystemParametersInfoW",
     [] {
         BOOL shadow = FALSE;
         return lastErrorIf(!SystemParametersInfoW(SPI_GETDROPSHADOW, 0, &shadow, 0));
     }},
    {"MsgWaitForMultipleObjectsEx",
     [] {
         // No handles and a timeout of 0, so the call returns at once. A timeout or waiting input
         // are both ordinary answers here; only WAIT_FAILED counts.
         return lastErrorIf(MsgWaitForMultipleObjectsEx(0, nullptr, 0, QS_ALLINPUT, 0) ==
                            WAIT_FAILED);
     }},
    {"OpenClipboard", [] { return withClipboard([] { return true; }); }},
    {"EmptyClipboard", [] { return withClipboard([] { return EmptyClipboard() != FALSE; }); }},
    {"GetClipboardData",
     [] {
         return withClipboard([] { return GetClipboardData(CF_UNICODETEXT) != nullptr; }, true);
     }},
    {"SetClipboardData",
     [] {
         return withClipboard([] {
             // A successful SetClipboardData hands the memory to the system, which must then not
             // be freed here. After a failure it is still this code's to free.
             const HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, 2);
             const bool set = SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
             if (!set)
                 GlobalFree(memory);
             return set;
         });
     }},
    {"GetCursorInfo",
     [] {
         CURSORINFO info{};
         // The caller states the structure's size, as with the other information calls here.
         info.cbSize = sizeof info;
         return lastErrorIf(!GetCursorInfo(&info));
     }},
    {"GetIconInfoExW",
     [] {
         ICONINFOEXW info{};
         info.cbSize = sizeof info;
         // The call makes two bitmaps that belong to the caller, so both are deleted. The
         // structure starts zeroed, so after a failure they are null and the loop skips them.
         const DWORD error = lastErrorIf(!GetIconInfoExW(newCursor(), &info));
         for (const HBITMAP bitmap : {info.hbmColor, info.hbmMask})
             if (bitmap != nullptr)
                 DeleteObject(bitmap);
         return error;
     }},
    {"GetDC",
     [] {
         const HDC dc = GetDC(nullptr);
         // Read before the release, which could replace the last error.
         const DWORD error = lastErrorIf(dc == nullptr);
         ReleaseDC(nullptr, dc);
         return error;
     }},
    {"CreateCompatibleDC",
     [] {
         const HDC dc = CreateCompatibleDC(nullptr);
         const DWORD error = lastErrorIf(dc == nullptr);
         DeleteDC(dc);
         return error;
     }},
    {"CreateDIBSection",
     [] {
         const HBITMAP section = newSection(nullptr);
         const DWORD error = lastErrorIf(section == nullptr);
         DeleteObject(section);
         return error;
     }},
    {"DrawIconEx",
     [] {
         return withDrawingSurface([](HDC dc) {
             return DrawIconEx(dc, 0, 0, newCursor(), 4, 4, 0, nullptr, DI_NORMAL) != FALSE;
         });
     }},
    {"GdiFlush", [] { return lastErrorIf(!GdiFlush()); }},
    {"BitBlt", [] { return withDrawingSurface(copyOffTheScreen<false>); }},
    {"StretchBlt", [] { return withDrawingSurface(copyOffTheScreen<true>); }},
    {"GlobalAlloc",
     [] {
         const HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, 2);
         // GlobalFree answers null when it worked and the handle back when it did not, hence the
         // comparison that looks the wrong way round.
         return lastErrorIf(memory == nullptr || GlobalFree(memory) != nullptr);
     }},
    {"GlobalLock",
     [] {
         const HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, 2);
         // A moveable block is only a handle until it is locked. The error is taken before the
         // unlock and the free, which could both replace it.
         const DWORD error = lastErrorIf(GlobalLock(memory) == nullptr);
         GlobalUnlock(memory);
         GlobalFree(memory);
         return error;
     }},
    {"OpenProcess", workWithAnotherProcess},
    {"ProcessIdToSessionId", workWithAnotherProcess},
    {"QueryFullProcessImageNameW", workWithAnotherProcess},
    {"CreateToolhelp32Snapshot", workWithAnotherProcess},
    {"DuplicateTokenEx", workWithAnotherProcess},
    {"CreateProcessWithTokenW", workWithAnotherProcess},
    {"CreateProcessW", workWithAnotherProcess},
    {"VirtualAllocEx", workWithAnotherProcess},
    {"ReadProcessMemory", workWithAnotherProcess},
    {"TerminateProcess", workWithAnotherProcess},
    {"SHGetKnownFolderPath", readKnownFolder},
    {"RegNotifyChangeKeyValue", watchRegistryKey},
    {"SHAppBarMessage",
     [] {
         APPBARDATA data{};
         data.cbSize = sizeof data;
         return lastErrorIf(SHAppBarMessage(ABM_GETTASKBARPOS, &data) == FALSE);
     }},
    {"GetExitCodeProcess",
     [] {
         DWORD code = 0;
         return lastErrorIf(!GetExitCodeProcess(GetCurrentProcess(), &code));
     }},
    {"GetExtendedTcpTable",
     [] {
         DWORD size = 0;
         // With no table and a size of 0, ERROR_INSUFFICIENT_BUFFER is the normal answer, with the
         // needed size in its place. It is therefore counted as success, and any other error is
         // passed on.
         const DWORD error = GetExtendedTcpTable(nullptr, &size, FALSE, AF_INET,
                                                 TCP_TABLE_OWNER_PID_LISTENER, 0);
         return error == ERROR_INSUFFICIENT_BUFFER ? DWORD(ERROR_SUCCESS) : error;
     }},
    {"GetUserNameW",
     [] {
         WCHAR name[256];
         DWORD units = 256;
         return lastErrorIf(!GetUserNameW(name, &units));
     }},
    {"LookupAccountSidW",
     [] {
         // The SID of the process's own user, so the lookup has an account to find.
         std::vector<uint8_t> user = sim::processUser();
         WCHAR name[256];
         WCHAR domain[256];
         DWORD nameUnits = 256;
         DWORD domainUnits = 256;
         SID_NAME_USE use{};
         return lastErrorIf(!LookupAccountSidW(nullptr, user.data(), name, &nameUnits, domain,
                                               &domainUnits, &use));
     }},
    {"ShellExecuteExW",
     [] {
         SHELLEXECUTEINFOW info{};
         info.cbSize = sizeof info;
         // A program that ends at once and reports success. No process handle is asked for in the
         // flags, so there is none to close.
         info.lpFile = u"/bin/true";
         return lastErrorIf(!ShellExecuteExW(&info));
     }},
};

// Sets up what the rows need to succeed when nothing is armed: a registry value for the registry
// rows, a device with an interface and a driver for the driver and configuration manager rows, and
// a primary display for the display and duplication rows.
class Failures : public testing::Test
{
protected:
    void SetUp() override
    {
        sim::setRegistryString(HKEY_LOCAL_MACHINE, u"Software\\Failing", u"Value", u"present");
        sim::Device device;
        device.instanceId = kFailingDevice;
        device.hardwareIds = {kFailingHardwareId};
        // findFailingDevice reads this as its last step.
        device.driver = u"{failing}\\0000";
        sim::addDevice(device);
        // The interface is tied to the device by the instance id, which is the path
        // findFailingDevice follows from one to the other.
        sim::addDeviceInterface({kFailingClass, u"\\\\?\\failing#0", kFailingDevice});
        sim::Display display;
        // MonitorFromPoint, the duplication and the current display settings all look for a
        // display, and the rows expect to find it at the origin.
        display.primary = true;
        sim::addDisplay(display);
    }
};

TEST_F(Failures, EveryStandInFailsOnceAsToldAndThenWorksAgain)
{
    // Completeness comes first: a function that can fail but has no row is reported by its name
    // before any scenario runs.
    for (const std::string_view function : sim::failableFunctions()) {
        // The projection compares the names as text, as one side is a string_view.
        const auto row = std::ranges::find(kFailables, function, &Failable::function);
        ASSERT_NE(row, std::end(kFailables)) << function << " has no row here";
    }
    for (const Failable& failable : kFailables) {
        SCOPED_TRACE(failable.function);
        // The clean run has to succeed, or the armed one would prove nothing, so a failure here
        // ends the test.
        ASSERT_EQ(failable.call(), DWORD(ERROR_SUCCESS));
        sim::failNext(failable.function, kInjected);
        // The scenario must pass the very code that was armed back out, whichever way its API
        // reports errors. The run after it shows that the failure was used up.
        EXPECT_EQ(failable.call(), kInjected);
        EXPECT_EQ(failable.call(), DWORD(ERROR_SUCCESS));
        // Checked after all three runs, so a handle lost on the failing path shows up as well as
        // one lost on the good path, under the row's name.
        EXPECT_TRUE(sim::openHandles().empty());
    }
}

TEST_F(Failures, AFailureCanWaitForItsCallOrComeEveryTime)
{
    const Call& setEvent = std::ranges::find(kFailables, std::string_view("SetEvent"),
                                             &Failable::function)->call;
    // The last argument counts calls from now: the third one fails, the two before it and the one
    // after it succeed.
    sim::failNext("SetEvent", kInjected, 3);
    EXPECT_EQ(setEvent(), DWORD(ERROR_SUCCESS));
    EXPECT_EQ(setEvent(), DWORD(ERROR_SUCCESS));
    EXPECT_EQ(setEvent(), kInjected);
    EXPECT_EQ(setEvent(), DWORD(ERROR_SUCCESS));

    // Unlike failNext this is not used up, so three calls in a row fail until failNoMore takes it
    // back.
    sim::failEvery("SetEvent", ERROR_ACCESS_DENIED);
    for (int call = 0; call < 3; ++call)
        EXPECT_EQ(setEvent(), DWORD(ERROR_ACCESS_DENIED));
    sim::failNoMore("SetEvent");
    EXPECT_EQ(setEvent(), DWORD(ERROR_SUCCESS));
    // Armed a second time to show that a reset clears it just as failNoMore does.
    sim::failEvery("SetEvent", ERROR_ACCESS_DENIED);
    sim::reset();
    EXPECT_EQ(setEvent(), DWORD(ERROR_SUCCESS));

    // A misspelt name and a function that has no failure to arm are both refused, so a test with a
    // typing error cannot pass by arming nothing.
    EXPECT_THROW(sim::failNext("SetEvnt", kInjected), std::invalid_argument);
    EXPECT_THROW(sim::failNext("GetTickCount64", kInjected), std::invalid_argument);
    EXPECT_THROW(sim::failNoMore("SetEvnt"), std::invalid_argument);
}

// Failures seeded through the environment belong to the process: every call fails from the
// start, and a reset clears what the test armed but arms them again.
TEST_F(Failures, AProcessStartedWithFailuresKeepsThemThroughResets)
{
    // The form is a function's name, an equals sign and the error as a decimal number. It has to
    // be in the environment before the fresh process starts, since the failures apply from that
    // process's first call.
    const ScopedVariable failing(sim::kFailingVariable, "ResetEvent=" + std::to_string(kInjected));
    runInFreshProcess([] {
        const auto callOf = [](std::string_view function) {
            return std::ranges::find(kFailables, function, &Failable::function)->call;
        };
        const Call resetEvent = callOf("ResetEvent");
        const Call setEvent = callOf("SetEvent");
        // Called twice to tell a standing failure from one that is used up by the first call.
        EXPECT_EQ(resetEvent(), kInjected);
        EXPECT_EQ(resetEvent(), kInjected);
        // The contrast: this failure is armed by the test and has not been used when the reset
        // comes, so the reset has to clear it while ResetEvent goes on failing.
        sim::failNext("SetEvent", ERROR_ACCESS_DENIED);
        sim::reset();
        EXPECT_EQ(setEvent(), DWORD(ERROR_SUCCESS));
        EXPECT_EQ(resetEvent(), kInjected);
    });
}

// Disturbs as many parts of the machine as it can, resets once and then checks them one by one. A
// new kind of state in the machine needs a change above the reset and a check below it.
TEST_F(Failures, ResetPutsTheWholeMachineBack)
{
    // Noted before the root is changed, so there is a value to compare with after the reset.
    const std::string root = sim::namespaceRoot();
    sim::failEvery("CreateEventW", kInjected);
    sim::setClockFactor(1000);
    sim::removeModule(u"user32.dll");
    // Loaded and deliberately not freed, so that the load count has something to go back from.
    ASSERT_NE(LoadLibraryW(W("shcore.dll")), nullptr);
    ASSERT_TRUE(SetProcessDPIAware());
    CM_NOTIFY_FILTER filter{};
    filter.cbSize = sizeof filter;
    HCMNOTIFICATION notification = nullptr;
    ASSERT_EQ(CM_Register_Notification(&filter, nullptr, ignoreNotification, &notification),
              DWORD(CR_SUCCESS));
    // The thread has ended but its handle stays open on purpose. After the reset CloseHandle must
    // refuse it, which shows that the handle is gone.
    const HANDLE leaked = CreateThread(nullptr, 0, doNothing, nullptr, 0, nullptr);
    ASSERT_NE(leaked, nullptr);
    WaitForSingleObject(leaked, INFINITE);
    sim::setNamespaceRoot(root + "/elsewhere");
    ASSERT_EQ(timeBeginPeriod(1), MMRESULT(TIMERR_NOERROR));
    sim::setNativeMachine(IMAGE_FILE_MACHINE_ARM64);
    // Made for its side effect: the machine counts these calls, and the count has to be 0 again
    // afterwards.
    ASSERT_EQ(readWindowsVersion(), DWORD(STATUS_SUCCESS));
    const sim::StartedDevice started = sim::startDevice(TestDriver::entry);
    ASSERT_EQ(started.status, STATUS_SUCCESS);
    const std::u16string devicePath = sim::interfacePathOf(started.instanceId);
    // Left open on purpose, so that the reset has to deal with an open file on a device that is
    // still running.
    const HANDLE deviceFile = CreateFileW(devicePath.c_str(), GENERIC_READ, 0, nullptr,
                                          OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(deviceFile, INVALID_HANDLE_VALUE);
    // Set after the device has started, so it can only touch a later one. The device started at
    // the end of the test reports 0x00000000, which shows that the reset cleared it.
    sim::setAdapterInitStatus(STATUS_UNSUCCESSFUL);
    ASSERT_EQ(reportOneEvent(), DWORD(ERROR_SUCCESS));
    // Empties the list, so that after the reset it holds only what the clean-up itself logged.
    TestDriver::takeEvents();
    // A set left open, to be refused by the destroy call after the reset.
    const HDEVINFO leakedSet = SetupDiCreateDeviceInfoList(nullptr, nullptr);
    ASSERT_NE(leakedSet, INVALID_HANDLE_VALUE);
    std::u16string className;
    ASSERT_EQ(registerClass(false, className), DWORD(ERROR_SUCCESS));
    // Neither the window nor its notification is cleaned up here; the reset has to drop both.
    const HWND window = CreateWindowExW(0, className.c_str(), nullptr, 0, 0, 0, 0, 0, nullptr,
                                        nullptr, nullptr, nullptr);
    ASSERT_NE(RegisterPowerSettingNotification(window, &GUID_LIDSWITCH_STATE_CHANGE,
                                               DEVICE_NOTIFY_WINDOW_HANDLE),
              nullptr);
    // These two change how later notices behave, cutting power data short and delivering display
    // changes inside the call that makes them.
    sim::shortenPowerSettingData(1);
    sim::deliverDisplayChanges(sim::DisplayChangeDelivery::InsideTheCall);

    sim::reset();
    EXPECT_TRUE(sim::powerSettingRegistrations().empty());
    // Display changes are posted again: a new window hears of one only once it looks.
    ASSERT_EQ(registerClass(false, className), DWORD(ERROR_SUCCESS));
    // Made with a null parent, as a top-level window and not a message-only one, to hear of the
    // display change below.
    const HWND listener = CreateWindowExW(0, className.c_str(), nullptr, 0, 0, 0, 0, 0, nullptr,
                                          nullptr, nullptr, nullptr);
    sim::Display display;
    display.primary = true;
    sim::plugInDisplay(display);
    MSG posted;
    EXPECT_TRUE(PeekMessageW(&posted, listener, WM_DISPLAYCHANGE, WM_DISPLAYCHANGE, PM_REMOVE));
    DestroyWindow(listener);
    // Removes the display plugged in for the listener, so that the empty list checked further down
    // holds for it as well as for the fixture's.
    sim::resetDisplays();
    EXPECT_TRUE(sim::openHandles().empty());
    EXPECT_EQ(sim::openDeviceInfoSets(), 0u);
    // The machine has closed the set and the thread's handle itself, so closing either again is
    // refused.
    EXPECT_FALSE(SetupDiDestroyDeviceInfoList(leakedSet));
    EXPECT_EQ(CloseHandle(leaked), FALSE);
    EXPECT_EQ(sim::clockFactor(), 1.0);
    EXPECT_EQ(sim::namespaceRoot(), root);
    EXPECT_NE(GetModuleHandleW(u"user32.dll"), nullptr);
    EXPECT_EQ(sim::loadCount(u"shcore.dll"), 0u);
    EXPECT_EQ(sim::dpiAwareness(), 0);
    EXPECT_TRUE(sim::exportCalls().empty());
    EXPECT_TRUE(sim::deviceNotificationFilters().empty());
    const sim::MultimediaTimer timer = sim::multimediaTimer();
    EXPECT_EQ(timer.beginCalls, 0u);
    EXPECT_TRUE(timer.periodsHeld.empty());
    USHORT process = 0;
    USHORT native = 0;
    EXPECT_TRUE(IsWow64Process2(GetCurrentProcess(), &process, &native));
    // The ARM64 machine set above is back to the default.
    EXPECT_EQ(native, IMAGE_FILE_MACHINE_AMD64);
    EXPECT_EQ(sim::rtlGetVersionCalls(), 0u);
    EXPECT_TRUE(sim::displays().empty()) << "the fixture's display is gone";
    // The fixture's device is gone: the list holds only its end.
    GUID interfaceClass = kFailingClass;
    ULONG listLength = 0;
    EXPECT_EQ(CM_Get_Device_Interface_List_SizeW(&listLength, &interfaceClass, nullptr,
                                                 CM_GET_DEVICE_INTERFACE_LIST_ALL_DEVICES),
              CONFIGRET(CR_SUCCESS));
    EXPECT_EQ(listLength, 1u);
    DWORD size = 0;
    // The registry was filled by the fixture before the test began, and the reset takes that away
    // too.
    EXPECT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, W("Software\\Failing"), W("Value"), RRF_RT_REG_SZ,
                           nullptr, nullptr, &size),
              LSTATUS(ERROR_FILE_NOT_FOUND));
    // The standing failure armed at the start would make this null. The event is closed so that
    // the test leaves nothing open itself.
    const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    EXPECT_NE(event, nullptr);
    CloseHandle(event);
    // The device went first, its open file cleaned up before the handle closed.
    EXPECT_TRUE(sim::startedDevices().empty());
    EXPECT_EQ(TestDriver::takeEvents(),
              (std::vector<std::string>{"file cleanup", "device cleanup"}));
    EXPECT_TRUE(sim::eventLog().empty());
    const sim::StartedDevice next = sim::startDevice(TestDriver::entry);
    // The numbering of devices starts over, so the new device gets the id the first one had.
    EXPECT_EQ(next.instanceId, started.instanceId);
    EXPECT_EQ(TestDriver::takeEvents(), std::vector<std::string>{"adapter finished 0x00000000"});
}

// A leak makes the test that caused it fail, so it cannot be shown in this process without failing
// here too. The leaking tests are therefore run by name in a process of their own, and this test
// expects that run to fail with the right message.
TEST(Machine, ATestThatLeavesAHandleOrADeviceInfoSetOpenFails)
{
    const struct
    {
        const char* test;
        const char* line;
    } leaks[] = {
        {"Machine.DISABLED_LeavesAnEventOpen", "left 1 handle(s) open: event"},
        {"Machine.DISABLED_LeavesADeviceInfoSetOpen", "left 1 device information set(s) open"},
    };
    for (const auto& leak : leaks) {
        SCOPED_TRACE(leak.test);
        PeerProcess peer(leak.test, {});
        ASSERT_TRUE(peer.started());
        // A false answer is the wanted one: the peer's run has to fail. The message is checked as
        // well, since a run could fail for some other reason.
        EXPECT_FALSE(peer.finish());
        EXPECT_NE(peer.printed().find(leak.line), std::string::npos) << peer.printed();
    }
}

// Disabled, so an ordinary run skips it and only the peer process runs it. The handle is dropped
// on purpose, and the kind of handle, an event, appears in the expected message.
TEST(Machine, DISABLED_LeavesAnEventOpen)
{
    CreateEventW(nullptr, TRUE, FALSE, W("Leaked"));
}

// The counterpart for device information sets, which are counted apart from handles and have a
// message of their own.
TEST(Machine, DISABLED_LeavesADeviceInfoSetOpen)
{
    SetupDiCreateDeviceInfoList(nullptr, nullptr);
}

} // namespace
} // namespace Vonari
