#include "base/FlightRecorder.h"

#include "base/FlightClock.h"

#include <algorithm>
#include <cstring>
#include <thread>

namespace Vonari {

namespace {

// Ring entries and names are shared between writers and readers without a lock, so every
// access that may overlap another thread's goes through std::atomic_ref. Readers only load,
// which is why the recorder's read side may stay const.
template <typename T>
std::atomic_ref<T> shared(const T& field)
{
    return std::atomic_ref<T>(const_cast<T&>(field));
}

// An entry's seq with this bit set is being written for the record in the low bits. Its owner
// alone stores into the entry until it publishes the plain sequence number.
constexpr uint64_t kBeingWritten = uint64_t{1} << 63;

// Takes the entry for record `seq`. An entry that a newer record owns means this record has
// been overwritten already: it is dropped, and readers count it as lost. An entry that the
// record one lap older is still being written into is waited for, since that writer's stores
// could otherwise land in the middle of this record's.
bool claimEntry(FlightRecord& entry, uint64_t seq)
{
    std::atomic_ref<uint64_t> state(entry.seq);
    uint64_t current = state.load(std::memory_order_relaxed);
    for (;;) {
        if ((current & ~kBeingWritten) >= seq)
            return false;
        if (current & kBeingWritten) {
            std::this_thread::yield();
            current = state.load(std::memory_order_relaxed);
            continue;
        }
        // Acquire: the previous owner's stores come before ours.
        if (state.compare_exchange_weak(current, seq | kBeingWritten, std::memory_order_acquire,
                                        std::memory_order_relaxed))
            return true;
    }
}

// Copies entry `seq`; false when the entry does not hold that finished record throughout.
bool copyEntry(const FlightRecord& entry, uint64_t seq, FlightRecord& copy)
{
    if (shared(entry.seq).load(std::memory_order_acquire) != seq)
        return false;
    // Acquire: a field already holding a newer writer's store makes that writer's claim
    // visible to the check below.
    copy.startNs = shared(entry.startNs).load(std::memory_order_acquire);
    copy.wallNs = shared(entry.wallNs).load(std::memory_order_acquire);
    copy.cpuNs = shared(entry.cpuNs).load(std::memory_order_acquire);
    copy.kind = shared(entry.kind).load(std::memory_order_acquire);
    copy.thread = shared(entry.thread).load(std::memory_order_acquire);
    copy.value = shared(entry.value).load(std::memory_order_acquire);
    copy.seq = seq;
    return shared(entry.seq).load(std::memory_order_relaxed) == seq;
}

// A name is published by storing its first character last; this one marks it as claimed by a
// writer that has not finished. Names are ASCII text, so it never starts a real name.
constexpr char kNameBeingWritten = '\x01';

// Writes the name unless the entry has one, or another thread is writing one.
void writeNameOnce(std::array<char, FlightRecorder::kNameSize>& entry, const char* name)
{
    const size_t length = strnlen(name, entry.size() - 1);
    if (length == 0)
        return;
    char unnamed = '\0';
    std::atomic_ref<char> first(entry[0]);
    if (!first.compare_exchange_strong(unnamed, kNameBeingWritten, std::memory_order_relaxed))
        return;
    std::memcpy(entry.data() + 1, name + 1, length - 1); // the rest of the entry is still zero
    first.store(name[0], std::memory_order_release);
}

std::string_view readName(const std::array<char, FlightRecorder::kNameSize>& entry)
{
    const char first = shared(entry[0]).load(std::memory_order_acquire);
    if (first == '\0' || first == kNameBeingWritten)
        return {};
    return {entry.data()}; // the rest was written before the first character was published
}

thread_local uint16_t ownSlot = 0;
thread_local bool ownSlotAssigned = false;

} // namespace

uint16_t FlightRecorder::threadSlot()
{
    if (!ownSlotAssigned) {
        const int32_t order = instance().threadCount.fetch_add(1, std::memory_order_relaxed);
        ownSlot = static_cast<uint16_t>(std::min(order, kThreadSlots - 1));
        ownSlotAssigned = true;
    }
    return ownSlot;
}

void FlightRecorder::nameThread(const char* name)
{
    const uint16_t slot = threadSlot();
    if (name != nullptr)
        writeNameOnce(instance().threadNames[slot], name);
}

void FlightRecorder::mark(FlightKind kind, uint32_t value)
{
    if (!instance().hasReader())
        return;
    push(kind, flightNowNs(), 0, 0, value);
}

void FlightRecorder::push(FlightKind kind, uint64_t startNs, uint64_t wallNs, uint64_t cpuNs,
                          uint32_t value)
{
    FlightRecorder& recorder = instance();
    if (!recorder.hasReader())
        return;
    const uint16_t slot = threadSlot();
    const uint64_t seq = recorder.writeIndex.fetch_add(1, std::memory_order_relaxed) + 1;
    FlightRecord& entry = recorder.records[seq % kRingSize];
    if (!claimEntry(entry, seq))
        return;
    // Release, field by field: a reader that sees any of them also sees the claim above and
    // drops its copy. On x86 these are plain stores.
    constexpr auto kAfterClaim = std::memory_order_release;
    std::atomic_ref(entry.startNs).store(startNs, kAfterClaim);
    std::atomic_ref(entry.wallNs).store(saturateU32(wallNs), kAfterClaim);
    std::atomic_ref(entry.cpuNs).store(saturateU32(cpuNs), kAfterClaim);
    std::atomic_ref(entry.kind).store(static_cast<uint16_t>(kind), kAfterClaim);
    std::atomic_ref(entry.thread).store(slot, kAfterClaim);
    std::atomic_ref(entry.value).store(value, kAfterClaim);
    std::atomic_ref(entry.seq).store(seq, std::memory_order_release);
}

bool FlightRecorder::startStreamer(uint16_t port)
{
    FlightRecorder& recorder = instance();
    constexpr auto kKinds = static_cast<int32_t>(kFlightKindNames.size());
    // Kinds already counted were named by an earlier call; a reader may be reading them.
    for (int32_t kind = recorder.namedKinds(); kind < kKinds; ++kind) {
        std::strncpy(recorder.kindNames[kind].data(), kFlightKindNames[kind], kNameSize - 1);
        int32_t named = recorder.kindCount.load(std::memory_order_relaxed);
        while (named < kind + 1
               && !recorder.kindCount.compare_exchange_weak(
                   named, kind + 1, std::memory_order_release, std::memory_order_relaxed)) {
        }
    }
    if (port == 0 || recorder.streamerStarted.exchange(true))
        return false;
    // Written before the streamer's thread exists, which its start makes visible to it.
    std::strncpy(recorder.processLabel.data(), "server", recorder.processLabel.size() - 1);
    recorder.streamerPort = port;
    return true;
}

size_t FlightRecorder::read(FlightCursor& cursor, std::span<FlightRecord> out) const
{
    const uint64_t newest = newestSeq();
    if (cursor.seq + kRingSize < newest) {
        cursor.lost += newest - kRingSize - cursor.seq;
        cursor.seq = newest - kRingSize;
    }
    size_t taken = 0;
    while (taken < out.size() && cursor.seq < newest) {
        const uint64_t seq = cursor.seq + 1;
        if (!copyEntry(records[seq % kRingSize], seq, out[taken]))
            break;
        cursor.seq = seq;
        ++taken;
    }
    return taken;
}

std::string_view FlightRecorder::threadName(uint16_t slot) const
{
    if (slot >= kThreadSlots)
        return {};
    return readName(threadNames[slot]);
}

std::string_view FlightRecorder::kindName(uint16_t kind) const
{
    if (kind >= namedKinds())
        return {};
    return {kindNames[kind].data()};
}

} // namespace Vonari
