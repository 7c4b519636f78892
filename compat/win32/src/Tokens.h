#pragma once

// What other stand-ins need of an access token.

#include <winnt.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace compat {

// The user of a primary token behind a handle that allows `access`; nothing, with the last
// error, for another handle or an impersonation token.
std::optional<std::vector<uint8_t>> primaryTokenUser(HANDLE token, DWORD access);

} // namespace compat
