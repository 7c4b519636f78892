/*
 * Finds, stages, binds and removes the tablet's USB driver package. installUsbDriver stages the
 * package first and then tries to bind it to each id of accessoryHardwareIds; uninstallUsbDriver
 * has it removed from the driver store. Both replace an empty path with the result of
 * findUsbDriverInf, which searches from exeDirectory.
 */
#include "usb/UsbDriverPackage.h"

#include "base/DriverStore.h"
#include "usb/UsbLog.h"

#include <windows.h>
#include <fileapi.h>
#include <libloaderapi.h>
#include <newdev.h>
#include <setupapi.h>

#include <string>

namespace Vonari {

namespace {

// Relative to the program's folder, in the order they are searched.
constexpr const WideChar* kPackagePlaces[] = {
    W("\\driver\\VonariAoa.inf"),
    W("\\VonariAoa.inf"),
    W("\\..\\driver\\VonariAoa\\VonariAoa.inf"),
};

bool isFile(const WideString& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::string withCode(const char* message, DWORD code)
{
    return message + std::to_string(code);
}

} // namespace

const std::vector<WideString>& accessoryHardwareIds()
{
    // The ids with MI_00 name interface 0 of a composite device; the one without names a whole
    // device.
    static const std::vector<WideString> ids = {
        W("USB\\VID_18D1&PID_2D00"),
        W("USB\\VID_18D1&PID_2D01&MI_00"),
        W("USB\\VID_18D1&PID_2D02&MI_00"),
        W("USB\\VID_18D1&PID_2D03&MI_00"),
    };
    return ids;
}

WideString exeDirectory()
{
    WideString path(MAX_PATH, 0);
    DWORD length = 0;
    for (;;) {
        // A path that does not fit is cut and the buffer size returned, so only a smaller length
        // proves it complete. Otherwise the buffer doubles, from 260 to 520 characters and onward.
        length = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
        if (length == 0)
            return {};
        if (length < path.size())
            break;
        path.resize(path.size() * 2);
    }
    path.resize(length);
    const size_t separator = path.find_last_of(W("\\/"));
    if (separator == WideString::npos)
        return {};
    // "C:\App\x.exe" becomes "C:\App"; the entries of kPackagePlaces bring their own leading
    // backslash.
    path.resize(separator);
    return path;
}

WideString findUsbDriverInf()
{
    const WideString folder = exeDirectory();
    if (folder.empty())
        return {};
    for (const WideChar* place : kPackagePlaces) {
        WideString path = folder + place;
        if (isFile(path))
            return path;
    }
    return {};
}

bool stageDriverPackage(const WideString& infPath)
{
    if (SetupCopyOEMInfW(infPath.c_str(), nullptr, SPOST_PATH, 0, nullptr, 0, nullptr, nullptr))
        return true;
    const DWORD error = GetLastError();
    // A package already in the store counts as staged, so repeating the installation does not fail
    // here.
    if (error == ERROR_FILE_EXISTS)
        return true;
    usbLogError(withCode("cannot stage the USB driver package: ", error));
    return false;
}

bool installUsbDriver(const WideString& infPath)
{
    const WideString path = infPath.empty() ? findUsbDriverInf() : infPath;
    if (path.empty()) {
        usbLogError("no USB driver package in this build (driver\\VonariAoa.inf is missing)");
        return false;
    }
    if (!isFile(path)) {
        usbLogError("no USB driver package at the given path");
        return false;
    }
    // Staging comes before binding, because the copy in the store is what lets Windows bind a
    // tablet connected later.
    if (!stageDriverPackage(path))
        return false;
    usbLogInfo("USB driver package staged");
    bool bound = false;
    for (const WideString& id : accessoryHardwareIds()) {
        BOOL rebootRequired = FALSE;
        // INSTALLFLAG_FORCE replaces the device's present driver even if Windows ranks that one as
        // the better match.
        if (UpdateDriverForPlugAndPlayDevicesW(nullptr, id.c_str(), path.c_str(),
                                               INSTALLFLAG_FORCE, &rebootRequired)) {
            bound = true;
            continue;
        }
        const DWORD error = GetLastError();
        // ERROR_NO_SUCH_DEVINST only means that no connected device has this id, so it is not
        // logged. Other errors are logged, and the loop goes on to the next id.
        if (error != ERROR_NO_SUCH_DEVINST)
            usbLogWarning(withCode("cannot bind the USB driver to a device: ", error));
    }
    usbLogInfo(bound ? "USB driver bound to the connected KV-4"
                     : "USB driver staged; it will bind when the KV-4 is connected and the "
                       "Glance app is open");
    return true;
}

bool uninstallUsbDriver(const WideString& infPath)
{
    const WideString path = infPath.empty() ? findUsbDriverInf() : infPath;
    if (path.empty())
        return true;
    uint32_t error = 0;
    if (uninstallDriverPackage(path, error))
        return true;
    usbLogError(withCode("cannot remove the USB driver package: ", error));
    return false;
}

} // namespace Vonari
