#pragma once

#include <cstdint>

namespace Vonari {

// Bytes the connected TCP socket has received so far, as the kernel counts them; -1 when it
// cannot say.
int64_t bytesReceived(int socket);

} // namespace Vonari
