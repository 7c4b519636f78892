#pragma once

// The host's users as the machine's accounts.

#include <sys/types.h>

#include <cstdint>
#include <vector>

namespace compat {

// The user this process runs as is the process token's user; any other host user is an account
// of the machine's domain whose relative id is a fixed base plus its host user id.
std::vector<uint8_t> sidOfHostUser(uid_t user);

} // namespace compat
