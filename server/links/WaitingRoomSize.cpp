#include "links/WaitingRoomSize.h"

#include <algorithm>

#if __has_include(<sys/resource.h>)
#include <sys/resource.h>
#endif

namespace Vonari {

namespace {

constexpr size_t kMostWaiting = 4096;
constexpr size_t kFewestWaiting = 16;

} // namespace

size_t waitingRoomSize()
{
#if __has_include(<sys/resource.h>)
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        return std::clamp(size_t(limit.rlim_cur / 4), kFewestWaiting, kMostWaiting);
#endif
    // Sockets here are not counted against a descriptor limit.
    return kMostWaiting;
}

} // namespace Vonari
