#pragma once

#include <windows.h>
#include <newdev.h>

#include <mutex>

namespace Vonari {

using DiUninstallDriverFunction = BOOL(WINAPI*)(HWND, LPCWSTR, DWORD, PBOOL);

// newdev's DiUninstallDriverW, which older Windows lacks, looked up on the first call only,
// however many threads make it at once. newdev stays loaded once found.
class DriverUninstallLookup
{
public:
    // Null when this Windows has none.
    DiUninstallDriverFunction function();

private:
    std::once_flag once_;
    DiUninstallDriverFunction function_ = nullptr;
};

} // namespace Vonari
