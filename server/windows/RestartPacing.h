#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace Vonari {

class Clock;

// How a capture source that keeps failing tries again and says so: a restart at most once a
// second on the clock it is handed, the first at once, and a failure's line only when its cause
// is news, that is, differs from the last one told since the source last worked.
class RestartPacing
{
public:
    explicit RestartPacing(Clock& clock) : clock_(clock) {}

    // Whether a restart may run now; one that may counts as run from now.
    bool due();

    // A failure, in the words of its line: written to the error stream unless it repeats the
    // cause last told.
    void report(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // The last failure repeated the cause already told: a restart for it says nothing of its
    // own either.
    bool repeating() const { return repeating_; }
    // The source works again: whatever fails next is news.
    void recovered();

private:
    static constexpr int64_t kIntervalNs = 1'000'000'000;
    // Longer than any failure's line; a longer one is told by its beginning.
    static constexpr std::size_t kCauseCapacity = 256;

    Clock& clock_;
    std::optional<int64_t> lastRestartNs_;
    std::string cause_;
    bool repeating_ = false;
};

} // namespace Vonari
