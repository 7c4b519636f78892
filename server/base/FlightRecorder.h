#pragma once

#include "base/FlightKind.h"
#include "base/FlightRecord.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace Vonari {

// A reader's place in the ring: the sequence number of the last record it consumed, and how
// many records were overwritten before it could read them.
struct FlightCursor
{
    uint64_t seq = 0;
    uint64_t lost = 0;
};

// The process-wide ring of timing records. Hot paths write into it without a lock or an
// allocation; records are taken only while a stream reader is connected, and otherwise every
// write costs one load. The object is never destroyed: detached threads may write into it
// after main has returned.
class FlightRecorder
{
public:
    static constexpr uint64_t kRingSize = 65'536;
    static constexpr int kThreadSlots = 32;
    static constexpr int kKindSlots = 64;
    static constexpr size_t kNameSize = 24; // 23 characters and a NUL

    static FlightRecorder& instance()
    {
        static FlightRecorder& recorder = *new FlightRecorder;
        return recorder;
    }

    // Writer side, callable from any thread at any time.

    // The calling thread's slot, taken on its first call in the order of first requests;
    // the 32nd and every later thread share the last slot.
    static uint16_t threadSlot();
    // Names the caller's slot, cut to 23 characters. The first name a slot gets stays.
    static void nameThread(const char* name);
    // An instant record with the current time and the value.
    static void mark(FlightKind kind, uint32_t value);
    // A record as given; both durations saturate at 4,294,967,295.
    static void push(FlightKind kind, uint64_t startNs, uint64_t wallNs, uint64_t cpuNs,
                     uint32_t value);
    // Names the kinds, so that a reader can tell them apart. Then, with a port other than 0,
    // the first such call claims the streamer: it keeps the port to try first and the label
    // the stream announces, and returns true; its caller, in a layer that has sockets, then
    // runs the streamer on a thread of its own. False for every other call.
    // Called from one thread, before any reader exists.
    static bool startStreamer(uint16_t port);

    // Reader side.

    bool hasReader() const { return readers.load(std::memory_order_relaxed) > 0; }
    void connectReader() { readers.fetch_add(1, std::memory_order_relaxed); }
    void disconnectReader() { readers.fetch_sub(1, std::memory_order_relaxed); }

    // The newest record's sequence number: how many have been handed out so far.
    uint64_t newestSeq() const { return writeIndex.load(std::memory_order_acquire); }
    // Copies the records after the cursor, oldest first, until `out` is full or a record is
    // not finished yet, and moves the cursor on. Overwritten records are added to its lost count.
    size_t read(FlightCursor& cursor, std::span<FlightRecord> out) const;

    // What the claiming call of startStreamer kept; empty and 0 before.
    std::string_view streamLabel() const { return {processLabel.data()}; }
    uint16_t portToTryFirst() const { return streamerPort; }

    int threadSlotsTaken() const { return threadCount.load(std::memory_order_acquire); }
    // Empty while the slot has no name, or its name is still being written.
    std::string_view threadName(uint16_t slot) const;
    int namedKinds() const { return kindCount.load(std::memory_order_acquire); }
    // Empty for a kind not named yet.
    std::string_view kindName(uint16_t kind) const;

private:
    using Name = std::array<char, kNameSize>;

    FlightRecorder() = default;

    alignas(64) std::array<FlightRecord, kRingSize> records{};
    alignas(64) std::atomic<uint64_t> writeIndex{0};
    alignas(64) std::atomic<int32_t> kindCount{0};
    std::atomic<int32_t> threadCount{0};
    std::atomic<bool> streamerStarted{false};
    // Apart from the writers' counter: every write loads it.
    alignas(64) std::atomic<int32_t> readers{0};
    std::array<Name, kKindSlots> kindNames{};
    std::array<Name, kThreadSlots> threadNames{};
    std::array<char, 16> processLabel{};
    uint16_t streamerPort = 0;
};

} // namespace Vonari
