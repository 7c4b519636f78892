/*
 * Times FlightRecorder::mark and the whole life of a FlightZone, with and without a connected
 * reader, and labels each run with its target.
 */
#include "base/FlightRecorder.h"
#include "base/FlightZone.h"

#include <benchmark/benchmark.h>

namespace Vonari {
namespace {

// Records are taken only while a reader is connected; nobody reads here, so the ring simply
// laps.
class ReaderScope
{
public:
    // Each benchmark thread builds its own scope, but only thread 0 connects, so a four-thread run
    // connects one reader. The timed loop starts and ends on all threads together, which keeps
    // that reader connected throughout it.
    ReaderScope(const benchmark::State& state, bool connected)
        : owner(connected && state.thread_index() == 0)
    {
        if (owner)
            FlightRecorder::instance().connectReader();
    }
    ~ReaderScope()
    {
        if (owner)
            FlightRecorder::instance().disconnectReader();
    }

private:
    bool owner;
};

const char* target(bool connected)
{
    return connected ? "target: under 100 ns per call" : "target: under 5 ns per call";
}

void BM_Mark(benchmark::State& state)
{
    const bool connected = state.range(0) != 0;
    ReaderScope reader(state, connected);
    uint32_t value = 0;
    for (auto _ : state)
        FlightRecorder::mark(FlightKind::Queue, ++value);
    state.SetLabel(target(connected));
}

void BM_Zone(benchmark::State& state)
{
    const bool connected = state.range(0) != 0;
    ReaderScope reader(state, connected);
    for (auto _ : state) {
        // Destroyed at the end of each iteration, so construction, setValue and destruction are
        // all timed.
        FlightZone zone(FlightKind::Encode);
        zone.setValue(1);
    }
    state.SetLabel(target(connected));
}

BENCHMARK(BM_Mark)->ArgName("reader")->Arg(0)->Arg(1);
// Rates come from wall-clock time here, not CPU time.
BENCHMARK(BM_Mark)->ArgName("reader")->Arg(1)->Threads(4)->UseRealTime();
BENCHMARK(BM_Zone)->ArgName("reader")->Arg(0)->Arg(1);
BENCHMARK(BM_Zone)->ArgName("reader")->Arg(1)->Threads(4)->UseRealTime();

} // namespace
} // namespace Vonari
