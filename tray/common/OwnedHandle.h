#pragma once

#include <windows.h>

#include <memory>

namespace Vonari {

struct HandleCloser
{
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};

// A kernel handle that is closed with its owner; null for none.
using OwnedHandle = std::unique_ptr<void, HandleCloser>;

} // namespace Vonari
