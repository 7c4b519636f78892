/*
 * Creates, updates, restarts and removes the virtual display's device node through SetupAPI. The
 * hardware id ties the steps together: creation writes it, findDisplayDevice searches the present
 * display devices for it, and the driver update names it to choose its target. Restart and removal
 * first look up the instance id, then open that instance in a fresh list, because a device element
 * is valid only with the list it came from. Failures are logged at most steps and end as false; a
 * device that is already there or already gone does not fail an install or an uninstall.
 */
#include "windows/VirtualDisplayInstaller.h"

#include "base/DriverStore.h"
#include "base/Log.h"
#include "windows/DeviceInfoSet.h"

#include <windows.h>
#include <newdev.h>
#include <setupapi.h>

#include <algorithm>
#include <cstdint>
#include <string_view>

namespace Vonari {

namespace {

// The Display device setup class.
constexpr GUID kDisplayClass = {
    0x4d36e968, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};

// Must stay the same id as in kHardwareIdList below, or findDisplayDevice would not recognise the
// devices createDisplayDevice makes and each install would add another.
constexpr WideChar kHardwareId[] = W("Root\\VonariIdd");
// The hardware-id property as written: the id, then an empty string (32 bytes).
constexpr WideChar kHardwareIdList[] = W("Root\\VonariIdd\0");
// The id's 14 characters, the written null and the literal's own null make 16 characters of 2
// bytes. A changed id changes this number as well.
static_assert(sizeof(kHardwareIdList) == 32);

// The most of a hardware-id property that is read, in bytes.
constexpr DWORD kHardwareIdBytes = 1024;
// Device instance ids are at most this long, their null included.
constexpr DWORD kInstanceIdLength = 200;
// The most of a setup class's name that is read, its null included.
constexpr DWORD kClassNameLength = 32;

WideChar lowered(WideChar c)
{
    // Folds ASCII letters only, which is enough for an id made of ASCII, and does not depend on
    // the locale.
    return c >= 'A' && c <= 'Z' ? WideChar(c - 'A' + 'a') : c;
}

bool sameIgnoringCase(std::basic_string_view<WideChar> a, std::basic_string_view<WideChar> b)
{
    return std::ranges::equal(a, b, {}, lowered, lowered);
}

// Whether the element's first hardware id is ours. The property is read into a fixed buffer,
// and its first string ends at its null or at the last byte the read returned.
bool hasOurHardwareId(HDEVINFO set, SP_DEVINFO_DATA& device)
{
    WideChar value[kHardwareIdBytes / sizeof(WideChar)];
    DWORD type = 0;
    DWORD size = 0;
    if (!SetupDiGetDeviceRegistryPropertyW(set, &device, SPDRP_HARDWAREID, &type,
                                           reinterpret_cast<PBYTE>(value), sizeof(value), &size))
        return false;
    // The size comes back in bytes, so it is capped at the buffer and halved into characters.
    // Without a null in it, find returns npos and the whole view is compared.
    const std::basic_string_view<WideChar> returned(
        value, std::min<DWORD>(size, sizeof(value)) / sizeof(WideChar));
    return sameIgnoringCase(returned.substr(0, returned.find(WideChar(0))), kHardwareId);
}

DeviceInfoSet presentDisplayDevices()
{
    return DeviceInfoSet(SetupDiGetClassDevsW(&kDisplayClass, nullptr, nullptr, DIGCF_PRESENT));
}

SP_DEVINFO_DATA emptyDeviceData()
{
    SP_DEVINFO_DATA data = {};
    // SetupAPI refuses a structure whose cbSize is not set, so each SP_DEVINFO_DATA here starts
    // from this function.
    data.cbSize = sizeof(data);
    return data;
}

// Opens the instance in a list of the present Display-class devices.
bool openPresentDevice(const DeviceInfoSet& set, const WideString& instanceId,
                       SP_DEVINFO_DATA& device)
{
    return set.valid() &&
           SetupDiOpenDeviceInfoW(set.handle(), instanceId.c_str(), nullptr, 0, &device);
}

} // namespace

void printLastError(const char* message)
{
    // Reads the calling thread's last error, so it must be called straight after the failed call,
    // before anything else can overwrite it.
    const DWORD error = GetLastError();
    logError("%s: %lu", message, static_cast<unsigned long>(error));
}

// Stops at the first match and writes instanceId only then. False covers both no such device and a
// failed query, so callers cannot tell the two apart.
bool findDisplayDevice(WideString& instanceId)
{
    const DeviceInfoSet set = presentDisplayDevices();
    if (!set.valid())
        return false;
    SP_DEVINFO_DATA device = emptyDeviceData();
    // The enumeration returns false past the last element, which ends the loop. One structure
    // serves every round.
    for (DWORD index = 0; SetupDiEnumDeviceInfo(set.handle(), index, &device); ++index) {
        if (!hasOurHardwareId(set.handle(), device))
            continue;
        WideChar id[kInstanceIdLength];
        if (!SetupDiGetDeviceInstanceIdW(set.handle(), &device, id, kInstanceIdLength, nullptr))
            return false;
        instanceId = id;
        return true;
    }
    return false;
}

// Builds the device in an empty list and registers it last. The hardware id has to be set before
// that, since it is what later lookups and the driver update match on.
bool createDisplayDevice()
{
    const DeviceInfoSet set(SetupDiCreateDeviceInfoList(&kDisplayClass, nullptr));
    if (!set.valid()) {
        printLastError("cannot create a device info list");
        return false;
    }
    WideChar className[kClassNameLength];
    if (!SetupDiClassNameFromGuidW(&kDisplayClass, className, kClassNameLength, nullptr)) {
        printLastError("cannot name the display device class");
        return false;
    }
    SP_DEVINFO_DATA device = emptyDeviceData();
    // With DICD_GENERATE_ID the class name is only the base of the device's name, and Windows adds
    // a unique instance number to it.
    if (!SetupDiCreateDeviceInfoW(set.handle(), className, &kDisplayClass, nullptr, nullptr,
                                  DICD_GENERATE_ID, &device)) {
        printLastError("cannot create the virtual display device");
        return false;
    }
    if (!SetupDiSetDeviceRegistryPropertyW(set.handle(), &device, SPDRP_HARDWAREID,
                                           reinterpret_cast<const BYTE*>(kHardwareIdList),
                                           sizeof(kHardwareIdList))) {
        printLastError("cannot set the hardware id");
        return false;
    }
    if (!SetupDiCallClassInstaller(DIF_REGISTERDEVICE, set.handle(), &device)) {
        printLastError("cannot register the virtual display device");
        return false;
    }
    return true;
}

// Can be run again: an existing device is reused, and only the driver update is repeated. With an
// empty path the work ends once the device exists.
bool installVirtualDisplayDriver(const WideString& infPath)
{
    WideString instanceId;
    if (findDisplayDevice(instanceId))
        logOutput("virtual display device already present");
    else if (!createDisplayDevice())
        return false;
    if (infPath.empty())
        return true;
    // A reboot the update asks for is left to the user.
    BOOL rebootRequired = FALSE;
    // INSTALLFLAG_FORCE installs this package even where the device already has a driver that
    // Windows ranks as a better match.
    if (UpdateDriverForPlugAndPlayDevicesW(nullptr, kHardwareId, infPath.c_str(),
                                           INSTALLFLAG_FORCE, &rebootRequired)) {
        logOutput("virtual display driver installed");
        return true;
    }
    // Taken before any logging, which could change the last error.
    const DWORD error = GetLastError();
    // No present device matched the hardware id. That counts as success here, so true does not
    // prove that a device is running the driver.
    if (error == ERROR_NO_SUCH_DEVINST) {
        logOutput("virtual display driver staged; the device will pick it up");
        return true;
    }
    logError("cannot install the virtual display driver: %lu", static_cast<unsigned long>(error));
    return false;
}

bool repairVirtualDisplay()
{
    WideString instanceId;
    if (!findDisplayDevice(instanceId)) {
        logError("there is no virtual display device to restart");
        return false;
    }
    // The list used by findDisplayDevice is gone by now, so the device is opened again by its
    // instance id. If it has vanished in between, the open fails and the restart is given up.
    const DeviceInfoSet set = presentDisplayDevices();
    SP_DEVINFO_DATA device = emptyDeviceData();
    if (!openPresentDevice(set, instanceId, device))
        return false;
    SP_PROPCHANGE_PARAMS params = {};
    // cbSize covers the header alone, while the size passed to SetupDiSetClassInstallParamsW below
    // is that of the whole structure.
    params.ClassInstallHeader.cbSize = sizeof(SP_CLASSINSTALL_HEADER);
    params.ClassInstallHeader.InstallFunction = DIF_PROPERTYCHANGE;
    // DICS_PROPCHANGE stops the device and starts it again, which is the restart wanted here.
    params.StateChange = DICS_PROPCHANGE;
    params.Scope = DICS_FLAG_CONFIGSPECIFIC;
    params.HwProfile = 0; // the current hardware profile
    // The parameters are stored with the device element and must be in place before the class
    // installer runs. Their InstallFunction has to name the same request, DIF_PROPERTYCHANGE, as
    // the call that follows.
    if (!SetupDiSetClassInstallParamsW(set.handle(), &device, &params.ClassInstallHeader,
                                       sizeof(params))) {
        printLastError("cannot prepare the virtual display restart");
        return false;
    }
    if (!SetupDiCallClassInstaller(DIF_PROPERTYCHANGE, set.handle(), &device)) {
        printLastError("cannot restart the virtual display device");
        return false;
    }
    logOutput("virtual display device restarted");
    return true;
}

bool uninstallVirtualDisplayDriver(const WideString& infPath)
{
    // Collects the outcome of both steps, so that a device that cannot be opened or removed does
    // not keep the package from being tried. With no device and an empty path nothing is done and
    // the answer is true.
    bool result = true;
    WideString instanceId;
    if (findDisplayDevice(instanceId)) {
        const DeviceInfoSet set = presentDisplayDevices();
        // Without the list the package stays too.
        if (!set.valid())
            return false;
        SP_DEVINFO_DATA device = emptyDeviceData();
        if (!openPresentDevice(set, instanceId, device)) {
            result = false;
        } else if (!SetupDiCallClassInstaller(DIF_REMOVE, set.handle(), &device)) {
            printLastError("cannot remove the virtual display device");
            result = false;
        }
    }
    // The package goes after the device, so that the device using it has been dealt with first. An
    // empty path leaves the package installed.
    if (!infPath.empty()) {
        uint32_t error = 0;
        if (!uninstallDriverPackage(infPath, error)) {
            logError("cannot remove the virtual display driver package: %u", unsigned(error));
            result = false;
        }
    }
    return result;
}

} // namespace Vonari
