#pragma once

// Sleeping on a 32-bit word until another thread, or another process, changes it.

#include <atomic>
#include <cstdint>
#include <optional>

namespace compat {

// Sleeps while the word still holds `seen`, at most `realNanoseconds` (none: no limit). Returns
// early, spuriously too, so a caller looks again. A word in memory shared with other processes
// must say so, since the kernel then matches waiters by the page, not by this process.
void futexWait(std::atomic<uint32_t>& word, uint32_t seen, std::optional<int64_t> realNanoseconds,
               bool shared);
void futexWakeAll(std::atomic<uint32_t>& word, bool shared);

} // namespace compat
