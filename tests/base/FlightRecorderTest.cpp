/*
 * Checks the process-wide flight recorder: what a pushed record holds, when nothing is recorded,
 * and what a slow reader loses. Most tests connect a FlightTestReader first, because the ring
 * takes records only while a reader is there, then push and drain through its cursor. Sequence
 * numbers run on from test to test, so expectations start from newestSeq() or the cursor and not
 * from fixed numbers. The stress run sets eight writers against one in-order reader and two that
 * reread the oldest entries.
 */
#include "base/FlightClock.h"
#include "base/FlightRecorder.h"
#include "base/FlightZone.h"
#include "support/FlightTestReader.h"
#include "support/FreshProcess.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <latch>
#include <limits>
#include <span>
#include <thread>
#include <vector>

namespace Vonari {
namespace {

constexpr uint32_t kMax32 = std::numeric_limits<uint32_t>::max();

TEST(FlightRecorderTest, WritesNothingWithoutAReader)
{
    FlightRecorder& recorder = FlightRecorder::instance();
    // The recorder is shared by the whole process, so a reader left connected by another test
    // would make the checks below meaningless.
    ASSERT_FALSE(recorder.hasReader());
    const uint64_t before = recorder.newestSeq();

    // All three ways of recording are tried: an instant, a span with given durations, and a scoped
    // zone.
    FlightRecorder::mark(FlightKind::Queue, 1);
    FlightRecorder::push(FlightKind::Encode, flightNowNs(), 10, 10, 2);
    { FlightZone zone(FlightKind::Write); }

    EXPECT_EQ(recorder.newestSeq(), before);
}

TEST(FlightRecorderTest, MarkRecordsTheInstantAndTheValue)
{
    FlightTestReader reader;
    // Taken after the reader connects and before the mark, so the new record must be exactly one
    // higher.
    const uint64_t previous = reader.recorder.newestSeq();
    const uint64_t before = flightNowNs();
    FlightRecorder::mark(FlightKind::LinkRate, 123'456);
    const uint64_t after = flightNowNs();

    const std::vector<FlightRecord> records = reader.drain();
    ASSERT_EQ(records.size(), 1u);
    const FlightRecord& record = records[0];
    EXPECT_EQ(record.seq, previous + 1);
    EXPECT_EQ(record.kind, static_cast<uint16_t>(FlightKind::LinkRate));
    EXPECT_EQ(record.value, 123'456u);
    EXPECT_EQ(record.wallNs, 0u);
    EXPECT_EQ(record.cpuNs, 0u);
    // The record carries the slot of the thread that made it, which is the test's own thread here.
    EXPECT_EQ(record.thread, FlightRecorder::threadSlot());
    EXPECT_GE(record.startNs, before);
    EXPECT_LE(record.startNs, after);
}

TEST(FlightRecorderTest, PushSaturatesBothDurations)
{
    constexpr uint64_t start = 1'700'000'000'000'000'000;
    struct Case
    {
        const char* what;
        uint64_t durationNs;
        uint32_t stored;
    };
    // Durations are stored in 32 bits and stop at 4'294'967'295 ns, about 4.29 seconds. One more
    // than that would wrap to 0 if merely truncated. In the last case the end lies 1'000 ns before
    // the start, so the unsigned difference wraps to 2^64 - 1'000 and is stored as the maximum
    // too.
    constexpr Case cases[] = {
        {"short", 1'234, 1'234},
        {"largest that fits", kMax32, kMax32},
        {"one more", uint64_t{kMax32} + 1, kMax32},
        {"five seconds", 5'000'000'000, kMax32},
        {"clock went back", (start - 1'000) - start, kMax32},
    };

    FlightTestReader reader;
    for (const Case& c : cases)
        FlightRecorder::push(FlightKind::Convert, start, c.durationNs, c.durationNs, 9);

    const std::vector<FlightRecord> records = reader.drain();
    ASSERT_EQ(records.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_EQ(records[i].wallNs, cases[i].stored);
        EXPECT_EQ(records[i].cpuNs, cases[i].stored);
        EXPECT_EQ(records[i].startNs, start);
        EXPECT_EQ(records[i].value, 9u);
    }
}

TEST(FlightRecorderTest, SaturateU32ClampsWiderFigures)
{
    // Negative figures become 0. A plain cast would turn -1 into 4'294'967'295, the largest value
    // instead of the smallest.
    EXPECT_EQ(saturateU32(int64_t{-1}), 0u);
    EXPECT_EQ(saturateU32(std::numeric_limits<int64_t>::min()), 0u);
    EXPECT_EQ(saturateU32(0), 0u);
    EXPECT_EQ(saturateU32(int64_t{70'000}), 70'000u);
    EXPECT_EQ(saturateU32(int64_t{kMax32}), kMax32);
    EXPECT_EQ(saturateU32(int64_t{kMax32} + 1), kMax32);
    EXPECT_EQ(saturateU32(std::numeric_limits<uint64_t>::max()), kMax32);
}

TEST(FlightRecorderTest, AReaderThatFellBehindCountsWhatWasOverwritten)
{
    constexpr uint32_t kOverrun = 100;
    FlightTestReader reader;
    // The cursor stands just before this record. Nothing is read until all pushes are done, so the
    // ring has to overwrite the first 100 of them.
    const uint64_t first = reader.recorder.newestSeq() + 1;
    for (uint32_t i = 0; i < FlightRecorder::kRingSize + kOverrun; ++i)
        FlightRecorder::push(FlightKind::Frame, i, 0, 0, i);

    const std::vector<FlightRecord> records = reader.drain();
    EXPECT_EQ(reader.cursor.lost, kOverrun);
    ASSERT_EQ(records.size(), FlightRecorder::kRingSize);
    // The survivors are the newest kRingSize records without a gap: values 0 to 99 are gone, so
    // the first one read has value 100 and sequence number first + 100.
    for (uint32_t i = 0; i < records.size(); ++i) {
        ASSERT_EQ(records[i].seq, first + kOverrun + i);
        ASSERT_EQ(records[i].value, kOverrun + i);
    }
}

// The many-writers run: writers push records whose every field follows from the start time,
// so a copy mixed from two writes shows.
struct StressRun
{
    static constexpr uint32_t kWriters = 8;
    static constexpr uint32_t kPerWriter = 100'000; // about a dozen laps of the ring
    static constexpr uint32_t kFrontChasers = 2;

    // Packs the writer into the upper 32 bits and the index into the lower 32, so the start time
    // alone identifies a record. Writer 3 at index 5 gives 0x300000005, and writer() and index()
    // take it apart again.
    static uint64_t token(uint32_t writer, uint32_t index)
    {
        return uint64_t{writer} << 32 | index;
    }
    static uint32_t writer(const FlightRecord& r) { return static_cast<uint32_t>(r.startNs >> 32); }
    static uint32_t index(const FlightRecord& r) { return static_cast<uint32_t>(r.startNs); }
    // Only the low 32 bits of the product are kept, and these depend on the index alone. The
    // multiplier is odd, so different indexes give different values.
    static uint32_t wall(uint64_t token) { return static_cast<uint32_t>(token * 2'654'435'761u); }
    // The shift brings the writer number down into the bits that are kept. For writer 3 at index 5
    // that is 5 ^ (3 << 3) = 29, so records with the same index from two writers differ here.
    static uint32_t cpu(uint64_t token) { return static_cast<uint32_t>(token ^ (token >> 29)); }
    static FlightKind kind(uint32_t index)
    {
        return static_cast<FlightKind>(index % kFlightKindNames.size());
    }

    void write(uint32_t writer)
    {
        // Each writer stores its slot in its own element before the latch opens. The readers look
        // at the array only after passing the same latch, so it needs no lock.
        slots[writer] = FlightRecorder::threadSlot();
        start.arrive_and_wait();
        for (uint32_t i = 0; i < kPerWriter; ++i) {
            const uint64_t t = token(writer, i);
            FlightRecorder::push(kind(i), t, wall(t), cpu(t), i);
        }
    }

    bool whole(const FlightRecord& r) const
    {
        const uint32_t w = writer(r);
        // The range check on the writer comes first because a torn start time could hold any
        // number, and slots[w] is read at the end of this expression.
        return w < kWriters && r.value == index(r) && r.wallNs == wall(r.startNs)
            && r.cpuNs == cpu(r.startNs) && r.kind == static_cast<uint16_t>(kind(index(r)))
            && r.thread == slots[w];
    }

    // Takes every record in order while the writers run, then what is left.
    void consumeInOrder(FlightTestReader& reader)
    {
        start.arrive_and_wait();
        std::array<int64_t, kWriters> lastIndex;
        // Starting at -1 lets index 0 count as an advance. The elements are signed and 64 bits
        // wide so that the comparison with a 32-bit index stays correct.
        lastIndex.fill(-1);
        uint64_t lastSeq = reader.cursor.seq;
        std::array<FlightRecord, 512> batch;
        for (;;) {
            // The flag is read before the ring. If it were read afterwards, a writer could push
            // its last records and finish between an empty read and the flag check, and those
            // records would be left behind.
            const bool finalPass = writersDone.load();
            const size_t count = reader.recorder.read(reader.cursor, batch);
            for (const FlightRecord& r : std::span(batch.data(), count)) {
                if (!whole(r)) {
                    ++torn;
                    continue;
                }
                const uint32_t w = writer(r);
                // Gaps are allowed, since this reader may be lapped, but sequence numbers must
                // rise overall and indexes must rise within each writer.
                outOfOrder += r.seq <= lastSeq || index(r) <= lastIndex[w];
                lastSeq = r.seq;
                lastIndex[w] = index(r);
            }
            // Torn records are included, because the cursor has moved past them and the final sum
            // needs every record that was handed out.
            taken += count;
            if (count == 0 && finalPass)
                return;
        }
    }

    // Entries about to be overwritten are where a half-written record could pass for a whole
    // one, so this reader keeps rereading the oldest end of the ring while the writers lap it.
    // It starts once the ring holds only this run's records.
    void chaseOverwriteFront(const FlightRecorder& recorder, uint64_t firstSeq)
    {
        start.arrive_and_wait();
        std::array<FlightRecord, 8> batch;
        while (!writersDone.load()) {
            const uint64_t newest = recorder.newestSeq();
            // From this point on the ring's oldest entry is later than firstSeq, so no record of
            // an earlier test can be mistaken for a torn one. Until then the loop spins and keeps
            // checking writersDone.
            if (newest < firstSeq + FlightRecorder::kRingSize)
                continue;
            // A cursor names the last record already read, so this one stands on the oldest entry
            // held and reading begins with the one after it. With a ring of 65'536 and newest at
            // 70'000, the cursor is at 4'465 and the first record wanted is 4'466. The cursor is
            // rebuilt on every turn, so its lost count is thrown away.
            FlightCursor cursor{newest + 1 - FlightRecorder::kRingSize, 0};
            const size_t count = recorder.read(cursor, batch);
            for (const FlightRecord& r : std::span(batch.data(), count))
                torn += !whole(r);
        }
    }

    std::array<uint16_t, kWriters> slots{};
    // The count must equal the number of threads that wait on it, 8 + 1 + 2 = 11. With a higher
    // count they would all wait for ever.
    std::latch start{kWriters + 1 + kFrontChasers};
    std::atomic<bool> writersDone{false};
    // Atomic because all three readers add to it. The two plain counters below have a single
    // writer and are read only after that thread has been joined.
    std::atomic<uint64_t> torn{0};
    uint64_t taken = 0;      // by the in-order reader
    uint64_t outOfOrder = 0; // by the in-order reader
};

TEST(FlightRecorderTest, ManyWritersNeverTearARecordAndEveryOneIsTakenOrCounted)
{
    FlightTestReader reader;
    const uint64_t firstSeq = reader.cursor.seq + 1;
    StressRun run;
    std::vector<std::thread> readers;
    // Only this thread may use the reader's cursor. The chasers are given just the recorder and
    // make cursors of their own.
    readers.emplace_back([&] { run.consumeInOrder(reader); });
    for (uint32_t i = 0; i < StressRun::kFrontChasers; ++i)
        readers.emplace_back([&] { run.chaseOverwriteFront(reader.recorder, firstSeq); });
    std::vector<std::thread> writers;
    for (uint32_t w = 0; w < StressRun::kWriters; ++w)
        writers.emplace_back([&run, w] { run.write(w); });
    for (std::thread& writer : writers)
        writer.join();
    // Set only once every writer has been joined, so a reader that sees it knows that no further
    // record can arrive.
    run.writersDone = true;
    for (std::thread& thread : readers)
        thread.join();

    EXPECT_EQ(run.torn.load(), 0u);
    EXPECT_EQ(run.outOfOrder, 0u);
    constexpr uint64_t kWritten = uint64_t{StressRun::kWriters} * StressRun::kPerWriter;
    // Each of the 800'000 records was either handed to the in-order reader or counted as
    // overwritten before it got there, with none missing or counted twice.
    EXPECT_EQ(run.taken + reader.cursor.lost, kWritten);
    EXPECT_EQ(reader.cursor.seq, reader.recorder.newestSeq());
}

TEST(FlightRecorderTest, StartStreamerNamesEveryKindOnce)
{
    FlightRecorder& recorder = FlightRecorder::instance();
    FlightRecorder::startStreamer(0);
    // The second call must not register the names again, or namedKinds() would exceed the number
    // of kinds.
    FlightRecorder::startStreamer(0);

    EXPECT_EQ(recorder.namedKinds(), static_cast<int>(kFlightKindNames.size()));
    struct Named
    {
        FlightKind kind;
        const char* name;
    };
    constexpr Named samples[] = {
        {FlightKind::Wait, "wait"},          {FlightKind::Input, "input"},
        {FlightKind::OnLink, "onlink"},      {FlightKind::TileNamed, "tilenamed"},
        {FlightKind::GrabLost, "grablost"},  {FlightKind::PointerSent, "pointersent"},
    };
    for (const Named& sample : samples)
        EXPECT_EQ(recorder.kindName(static_cast<uint16_t>(sample.kind)), sample.name);
    // The first number past the last kind has no name and gives an empty string.
    EXPECT_EQ(recorder.kindName(static_cast<uint16_t>(kFlightKindNames.size())), "");
}

TEST(FlightRecorderTest, TheFirstRecordEverHasSeqOne)
{
    // Sequence numbers are never reset within a process, so the very first one can be seen only
    // where nothing has been recorded yet.
    runInFreshProcess([] {
        FlightTestReader reader;
        ASSERT_EQ(reader.cursor.seq, 0u);
        FlightRecorder::mark(FlightKind::Produced, 7);
        const std::vector<FlightRecord> records = reader.drain();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].seq, 1u);
    });
}

} // namespace
} // namespace Vonari
