/*
 * Hands input records to Windows in one call and thins out the failure reports by a process-wide
 * count, so that input failing at every event cannot flood the log.
 */
#include "windows/SendInputs.h"

#include "base/Log.h"

#include <atomic>
#include <cstdint>

namespace Vonari {
namespace {

// Shared by every connection's injector.
std::atomic<uint64_t> failures{0};

bool isPowerOfTen(uint64_t number)
{
    // Strips trailing zeros: 100 goes to 10 and then 1, which passes; 250 stops at 25. The lower
    // bound also keeps 0 from looping forever.
    while (number % 10 == 0 && number >= 10)
        number /= 10;
    return number == 1;
}

} // namespace

void sendInputs(std::span<INPUT> inputs, const char* label)
{
    if (inputs.empty())
        return;
    const UINT count = UINT(inputs.size());
    const UINT injected = SendInput(count, inputs.data(), int(sizeof(INPUT)));
    if (injected >= count)
        return;
    const DWORD error = GetLastError();
    // fetch_add returns the count before this failure, hence the 1 added. Each failure gets its
    // own number, so two threads cannot both report the 10th.
    const uint64_t number = failures.fetch_add(1, std::memory_order_relaxed) + 1;
    if (!isPowerOfTen(number))
        return;
    logError("SendInput(%s) injected %u of %u events, error 0x%x (failure #%llu; a "
             "higher-integrity foreground window blocks injection unless the server runs "
             "elevated)",
             label, unsigned(injected), unsigned(count), unsigned(error),
             static_cast<unsigned long long>(number));
}

} // namespace Vonari
