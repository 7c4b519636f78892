#pragma once

// SIDs as bytes, for the stand-ins' own use: unlike the SID calls, these never fail by
// injection.

#include <winnt.h>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace compat {

// 8 bytes of header and 4 a sub-authority, for a SID of revision 1 with at most 15 of them;
// nothing for any other.
std::optional<DWORD> sidLength(const void* sid);
// S-1-5-rid.
std::vector<uint8_t> ntAuthoritySid(DWORD rid);
// The SID the bytes begin with, when they hold a whole valid one.
std::optional<std::span<const uint8_t>> sidIn(std::span<const uint8_t> bytes);

} // namespace compat
