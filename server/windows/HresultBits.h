#pragma once

#include <windows.h>

#include <cstdint>

namespace Vonari {

// An HRESULT's 32 bits, as a log line prints them with "0x%08lx".
inline unsigned long hresultBits(HRESULT result)
{
    return static_cast<unsigned long>(static_cast<uint32_t>(result));
}

} // namespace Vonari
