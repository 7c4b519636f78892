#include "common/TerminationSignal.h"

#include <atomic>
#include <csignal>
#include <cstdint>

namespace Vonari {

namespace {

// Lock-free, so that the handler may store into it.
std::atomic<int32_t> terminationFlag{0};
static_assert(std::atomic<int32_t>::is_always_lock_free);

} // namespace

void onTerminationSignal(int)
{
    terminationFlag.store(1);
}

void installTerminationHandler()
{
    std::signal(SIGINT, onTerminationSignal);
    std::signal(SIGTERM, onTerminationSignal);
}

bool takeTerminationRequest()
{
    return terminationFlag.exchange(0) != 0;
}

} // namespace Vonari
