/*
 * Wraps the raw Linux futex call to sleep on a word and to wake its sleepers. The call's result is
 * dropped, so a waiter must read the word again.
 */
#include "Futex.h"

#include <climits>
#include <ctime>

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace compat {

// The kernel reads the word as a plain 32-bit integer.
static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) &&
              std::atomic<uint32_t>::is_always_lock_free);

namespace {

long futex(std::atomic<uint32_t>& word, int operation, uint32_t value, const timespec* timeout,
           bool shared)
{
    return syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word),
                   shared ? operation : operation | FUTEX_PRIVATE_FLAG, value, timeout, nullptr, 0);
}

} // namespace

void futexWait(std::atomic<uint32_t>& word, uint32_t seen, std::optional<int64_t> realNanoseconds,
               bool shared)
{
    constexpr int64_t kBillion = 1'000'000'000;
    timespec limit{};
    // 1'500'000'000 becomes 1 second and 500'000'000 nanoseconds, as the nanosecond part must stay
    // below a billion.
    if (realNanoseconds)
        limit = {time_t(*realNanoseconds / kBillion), long(*realNanoseconds % kBillion)};
    futex(word, FUTEX_WAIT, seen, realNanoseconds ? &limit : nullptr, shared);
}

void futexWakeAll(std::atomic<uint32_t>& word, bool shared)
{
    futex(word, FUTEX_WAKE, INT_MAX, nullptr, shared);
}

} // namespace compat
