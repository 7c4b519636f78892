/*
 * Checks that a FlightZone records one span, with its kind, value, wall time and CPU time, when it
 * is finished or goes out of scope. The tests open zones in inner scopes and then drain a reader,
 * or compare the newest sequence number where no record is expected. A reader has to be connected
 * both when the zone starts and when it ends.
 */
#include "base/FlightClock.h"
#include "base/FlightRecorder.h"
#include "base/FlightZone.h"
#include "support/FlightTestReader.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace Vonari {
namespace {

constexpr uint64_t kOneMillisecond = 1'000'000;

// Spins on the thread's own CPU clock. Sleeping would let wall time pass but add almost no CPU
// time, so the check on cpuNs would fail.
void burnCpu(uint64_t nanoseconds)
{
    const uint64_t until = threadCpuNs() + nanoseconds;
    while (threadCpuNs() < until) {
    }
}

TEST(FlightZoneTest, RecordsTheSpanWithItsWallAndCpuTime)
{
    FlightTestReader reader;
    const uint64_t before = flightNowNs();
    {
        FlightZone zone(FlightKind::Encode);
        zone.setValue(77);
        burnCpu(kOneMillisecond);
    }
    const uint64_t after = flightNowNs();

    const std::vector<FlightRecord> records = reader.drain();
    ASSERT_EQ(records.size(), 1u);
    const FlightRecord& record = records[0];
    EXPECT_EQ(record.kind, static_cast<uint16_t>(FlightKind::Encode));
    EXPECT_EQ(record.value, 77u);
    EXPECT_EQ(record.thread, FlightRecorder::threadSlot());
    EXPECT_GE(record.cpuNs, kOneMillisecond);
    EXPECT_GT(record.wallNs, 0u);
    EXPECT_GE(record.startNs, before);
    EXPECT_LE(record.startNs, after);
}

TEST(FlightZoneTest, AFinishedZoneIsNotRecordedAgainAndItsStorageTimesTheNextSpan)
{
    FlightTestReader reader;
    {
        std::optional<FlightZone> zone;
        zone.emplace(FlightKind::Encode);
        zone->setValue(1);
        zone->finish();
        // Neither this second finish() nor the destructor that the next emplace() runs may add
        // another record for the Encode span.
        zone->finish();
        // This span is never finished by hand; leaving the scope destroys the optional and records
        // it.
        zone.emplace(FlightKind::Write);
        zone->setValue(2);
    }

    const std::vector<FlightRecord> records = reader.drain();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].kind, static_cast<uint16_t>(FlightKind::Encode));
    EXPECT_EQ(records[0].value, 1u);
    EXPECT_EQ(records[1].kind, static_cast<uint16_t>(FlightKind::Write));
    EXPECT_EQ(records[1].value, 2u);
}

TEST(FlightZoneTest, ZoneRecordsNothingUnlessAReaderIsConnectedAtBothEnds)
{
    FlightRecorder& recorder = FlightRecorder::instance();
    const uint64_t before = recorder.newestSeq();
    {
        FlightZone startedUnheard(FlightKind::Input);
        recorder.connectReader();
        // Finishing by hand puts the end of the span between connecting and disconnecting. The
        // destructor runs after the reader has gone.
        startedUnheard.finish();
        recorder.disconnectReader();
    }
    {
        recorder.connectReader();
        FlightZone endedUnheard(FlightKind::Input);
        recorder.disconnectReader();
        // The opposite case: the start was heard, but the reader left before the end.
        endedUnheard.finish();
    }
    EXPECT_EQ(recorder.newestSeq(), before);
}

} // namespace
} // namespace Vonari
