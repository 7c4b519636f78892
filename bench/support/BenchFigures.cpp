#include "support/BenchFigures.h"

#include <string>

namespace Vonari {

double secondsSince(BenchClock::time_point start)
{
    return std::chrono::duration<double>(BenchClock::now() - start).count();
}

void reportAgainstPlain(benchmark::State& state, const char* path, const RateUnit& unit,
                        double bytes, double seconds, double plainSeconds)
{
    const std::string perSecond = std::string("_") + unit.name + "_per_s";
    state.counters[path + perSecond] = bytes / seconds / unit.bytes;
    state.counters["plain" + perSecond] = bytes / plainSeconds / unit.bytes;
    state.counters[std::string(path) + "_to_plain"] = plainSeconds / seconds;
    state.SetBytesProcessed(int64_t(bytes) * 2);
}

} // namespace Vonari
