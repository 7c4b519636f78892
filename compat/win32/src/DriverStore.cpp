// The driver store: packages staged by SetupAPI and newdev, each under a published name, and
// the binding of a package to the device tree's present devices.

#include "DeviceBinding.h"
#include "Exports.h"
#include "Failures.h"
#include "HostPath.h"
#include "HostedDevices.h"
#include "Utf.h"

#include <errhandlingapi.h>
#include <newdev.h>
#include <setupapi.h>
#include <sim/DriverStore.h>
#include <winerror.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

namespace {

// A package has two keys: the published name, by which SetupUninstallOEMInfW finds it, and the
// source file, by which staging and DiUninstallDriverW find it.
struct Package
{
    sim::StoredPackage stored;
    std::string file; // the source's canonical host path, which names the package
};

// The lock guards both the packages and the number for the next published name.
struct Store
{
    std::mutex lock;
    std::vector<Package> packages;
    unsigned nextNumber = 1;
};

Store& store()
{
    static Store state;
    return state;
}

constexpr char16_t kInfFolder[] = u"C:\\Windows\\INF\\";

// The package file's canonical path; nothing, with ERROR_FILE_NOT_FOUND set, when it is not a
// file.
std::optional<std::string> packageFile(LPCWSTR path)
{
    std::error_code error;
    // A null path becomes an empty one here, so that hostPath is not called with null; the test
    // below then rejects it.
    const std::filesystem::path host(path != nullptr ? compat::hostPath(path) : std::string());
    if (path == nullptr || !std::filesystem::is_regular_file(host, error)) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return std::nullopt;
    }
    // Resolves links and dot segments, so that different spellings of one file lead to the same
    // package.
    return std::filesystem::canonical(host, error).string();
}

// Called with the store's lock held.
std::vector<Package>::iterator packageOf(Store& s, const std::string& file)
{
    return std::ranges::find(s.packages, file, &Package::file);
}

// Called with the store's lock held.
const Package& stage(Store& s, LPCWSTR path, const std::string& file)
{
    // Staging is idempotent: a file already in the store keeps its published name and uses up no
    // number.
    const auto found = packageOf(s, file);
    if (found != s.packages.end())
        return *found;
    // Names run oem1.inf, oem2.inf and so on. Removing a package does not free its number;
    // resetDriverStore starts again at 1.
    const std::u16string name =
        u"oem" + compat::fromUtf8(std::to_string(s.nextNumber++)) + u".inf";
    s.packages.push_back({{name, path}, file});
    // The reference points into the vector, so callers must finish with it before they give up the
    // lock or change the packages.
    return s.packages.back();
}

// A package's service: its file name without the extension.
std::u16string serviceOf(const Package& package)
{
    // For example, a package file /drivers/pad.inf gives the service pad.
    return compat::fromUtf8(std::filesystem::path(package.file).stem().string());
}

// The published file's full path into the caller's buffer, as SetupCopyOEMInfW gives it.
BOOL answerDestination(const Package& package, PWSTR buffer, DWORD size, PDWORD requiredSize,
                       PWSTR* component)
{
    const std::u16string destination = kInfFolder + package.stored.publishedName;
    // Counted in characters with the null: C:\Windows\INF\oem1.inf has 23, so 24 are needed.
    const DWORD needed = DWORD(destination.size() + 1);
    // Written before the buffer is looked at, so the caller learns the size from a call with no
    // buffer or one too small.
    if (requiredSize != nullptr)
        *requiredSize = needed;
    // Cleared first, so that it is null unless the path is really copied.
    if (component != nullptr)
        *component = nullptr;
    if (buffer == nullptr)
        return TRUE;
    if (size < needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::ranges::copy(destination, buffer);
    buffer[destination.size()] = 0;
    // The array's size includes its null, hence the subtraction: the name starts 15 characters in,
    // right after the folder's last backslash.
    if (component != nullptr)
        *component = buffer + (std::size(kInfFolder) - 1);
    return TRUE;
}

} // namespace

BOOL WINAPI SetupCopyOEMInfW(PCWSTR sourceInfFileName, PCWSTR oemSourceMediaLocation,
                             DWORD oemSourceMediaType, DWORD copyStyle,
                             PWSTR destinationInfFileName, DWORD destinationInfFileNameSize,
                             PDWORD requiredSize, PWSTR* destinationInfFileNameComponent)
{
    if (compat::failsByInjection("SetupCopyOEMInfW"))
        return FALSE;
    // Accepts a plain path source and either no copy style or replace-only. Asking for the name
    // component without a buffer is refused, since the component points into that buffer.
    if (oemSourceMediaLocation != nullptr || oemSourceMediaType != SPOST_PATH ||
        (copyStyle != 0 && copyStyle != SP_COPY_REPLACEONLY) ||
        (destinationInfFileName == nullptr && destinationInfFileNameComponent != nullptr)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::optional<std::string> file = packageFile(sourceInfFileName);
    if (!file)
        return FALSE;
    Store& s = store();
    std::lock_guard guard(s.lock);
    // Replace-only demands a package that is already staged from this file, so it must be tested
    // before stage would add one.
    if (copyStyle == SP_COPY_REPLACEONLY && packageOf(s, *file) == s.packages.end()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    // The package is staged before the buffer's size is checked. After ERROR_INSUFFICIENT_BUFFER
    // it stays in the store, and a retry with a larger buffer gets the same published name.
    return answerDestination(stage(s, sourceInfFileName, *file), destinationInfFileName,
                             destinationInfFileNameSize, requiredSize,
                             destinationInfFileNameComponent);
}

BOOL WINAPI SetupUninstallOEMInfW(PCWSTR infFileName, DWORD flags, PVOID reserved)
{
    if (compat::failsByInjection("SetupUninstallOEMInfW"))
        return FALSE;
    if (infFileName == nullptr || flags != 0 || reserved != nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Store& s = store();
    std::lock_guard guard(s.lock);
    // Compares the published name alone, such as oem1.inf, without regard to case; a full path
    // does not match.
    const auto found = std::ranges::find_if(s.packages, [&](const Package& p) {
        return compat::sameFoldedCase(p.stored.publishedName, infFileName);
    });
    if (found == s.packages.end()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return FALSE;
    }
    // Unbinding comes first because the service name is derived from the package, which the erase
    // destroys.
    compat::unbindService(serviceOf(*found));
    s.packages.erase(found);
    return TRUE;
}

BOOL WINAPI UpdateDriverForPlugAndPlayDevicesW(HWND, LPCWSTR hardwareId, LPCWSTR fullInfPath,
                                               DWORD installFlags, PBOOL rebootRequired)
{
    if (compat::failsByInjection("UpdateDriverForPlugAndPlayDevicesW"))
        return FALSE;
    // Any flag other than INSTALLFLAG_FORCE is refused; FORCE itself is accepted but changes
    // nothing below.
    if (hardwareId == nullptr || (installFlags & ~DWORD(INSTALLFLAG_FORCE)) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::optional<std::string> file = packageFile(fullInfPath);
    if (!file)
        return FALSE;
    std::u16string service;
    {
        // The lock covers staging alone. The service name is copied out, as the package reference
        // may not outlive the lock, and devices are bound and drivers started without holding it.
        Store& s = store();
        std::lock_guard guard(s.lock);
        service = serviceOf(stage(s, fullInfPath, *file));
    }
    if (rebootRequired != nullptr)
        *rebootRequired = FALSE;
    // With no matching device the call fails, yet the package stays staged from the step above.
    const std::vector<std::u16string> bound = compat::bindPresentDevices(hardwareId, service);
    if (bound.empty()) {
        SetLastError(ERROR_NO_SUCH_DEVINST);
        return FALSE;
    }
    // Drivers start after binding has finished for the whole set of devices, not one by one as
    // each is bound.
    for (const std::u16string& instanceId : bound)
        compat::startPackageDriver(instanceId, service);
    return TRUE;
}

BOOL WINAPI DiUninstallDriverW(HWND, LPCWSTR infPath, DWORD flags, PBOOL needReboot)
{
    if (compat::failsByInjection("DiUninstallDriverW"))
        return FALSE;
    if (flags != 0) {
        SetLastError(ERROR_INVALID_FLAGS);
        return FALSE;
    }
    // The package is looked up by its source file, so that file must still exist on the host for
    // the call to succeed.
    const std::optional<std::string> file = packageFile(infPath);
    if (!file)
        return FALSE;
    Store& s = store();
    std::lock_guard guard(s.lock);
    const auto found = packageOf(s, *file);
    if (found == s.packages.end()) {
        SetLastError(ERROR_NOT_FOUND);
        return FALSE;
    }
    // As in SetupUninstallOEMInfW, the service is unbound while the package it is derived from
    // still exists.
    compat::unbindService(serviceOf(*found));
    s.packages.erase(found);
    if (needReboot != nullptr)
        *needReboot = FALSE;
    return TRUE;
}

namespace {

const compat::ModuleExports newdev(
    u"newdev.dll", sim::ModulePlace::SystemFolder,
    {
        {"UpdateDriverForPlugAndPlayDevicesW",
         compat::exported(&UpdateDriverForPlugAndPlayDevicesW)},
        {"DiUninstallDriverW", compat::exported(&DiUninstallDriverW)},
    });

} // namespace

namespace sim {

// Returns copies in the order of staging, without the host paths.
std::vector<StoredPackage> driverStore()
{
    Store& s = store();
    std::lock_guard guard(s.lock);
    std::vector<StoredPackage> packages;
    for (const Package& package : s.packages)
        packages.push_back(package.stored);
    return packages;
}

// Clears the packages without unbinding their services; device bindings are kept elsewhere and are
// not touched here.
void resetDriverStore()
{
    Store& s = store();
    std::lock_guard guard(s.lock);
    s.packages.clear();
    s.nextNumber = 1;
}

} // namespace sim
