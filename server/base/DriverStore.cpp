#include "base/DriverStore.h"

#include <windows.h>
#include <setupapi.h>

#include <algorithm>
#include <array>

namespace Vonari {

namespace {

// Errors that mean the store holds nothing to remove.
constexpr std::array<uint32_t, 3> kNothingToRemove = {
    ERROR_FILE_NOT_FOUND,
    ERROR_NOT_FOUND,
    ERROR_NO_SUCH_DEVINST,
};

// Without DiUninstallDriverW: the package's published name, learnt by asking the store to copy
// only a package it already holds, removed by that name.
bool uninstallByPublishedName(const WideString& infPath, uint32_t& error)
{
    WCHAR destination[MAX_PATH] = {};
    PWSTR fileName = nullptr;
    const BOOL copied = SetupCopyOEMInfW(infPath.c_str(), nullptr, SPOST_PATH,
                                         SP_COPY_REPLACEONLY, destination, MAX_PATH, nullptr,
                                         &fileName);
    if ((!copied && GetLastError() != ERROR_FILE_EXISTS) || fileName == nullptr ||
        fileName[0] == 0)
        return true;
    if (SetupUninstallOEMInfW(fileName, 0, nullptr))
        return true;
    error = GetLastError();
    return false;
}

} // namespace

bool uninstallDriverPackage(const WideString& infPath, uint32_t& error)
{
    static DriverUninstallLookup lookup;
    return uninstallDriverPackage(lookup, infPath, error);
}

bool uninstallDriverPackage(DriverUninstallLookup& lookup, const WideString& infPath,
                            uint32_t& error)
{
    error = 0;
    if (infPath.empty())
        return true;
    if (const DiUninstallDriverFunction uninstall = lookup.function()) {
        BOOL needReboot = FALSE;
        if (uninstall(nullptr, infPath.c_str(), 0, &needReboot))
            return true;
        error = GetLastError();
    } else if (uninstallByPublishedName(infPath, error)) {
        return true;
    }
    if (std::ranges::find(kNothingToRemove, error) == kNothingToRemove.end())
        return false;
    error = 0;
    return true;
}

} // namespace Vonari
