#pragma once

// CreateFileW's way to a started device's interface (compat/wdf/src/DriverHost.cpp).

#include <winnt.h>

namespace compat {

// A handle on the present device whose interface the path names; INVALID_HANDLE_VALUE with
// ERROR_FILE_NOT_FOUND when none does.
HANDLE openInterfaceFile(const WCHAR* path, DWORD access);

} // namespace compat
