/*
 * Moves bytes through a chain of fixed-size blocks: append copies into the last one, handOver
 * links a whole one in, and front and consume read from the oldest. Blocks read to their end go
 * through popFront to the spares, from which takeSpare serves the next push. unread_ equals the
 * sum of end minus begin over the queued entries, so whatever changes an entry must keep it in
 * step.
 */
#include "links/BlockQueue.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace Vonari {

BlockQueue::Block BlockQueue::makeBlock()
{
    return std::make_unique_for_overwrite<char[]>(kBlockBytes);
}

void BlockQueue::append(const char* data, size_t length)
{
    if (data == nullptr)
        return;
    while (length > 0) {
        if (count_ == 0 || entryAt(count_ - 1).end == kBlockBytes)
            pushEntry(takeSpare(), 0);
        Entry& last = entryAt(count_ - 1);
        const size_t count = std::min(length, kBlockBytes - last.end);
        std::memcpy(last.block.get() + last.end, data, count);
        last.end += uint32_t(count);
        unread_ += count;
        data += count;
        length -= count;
    }
}

void BlockQueue::handOver(Block& block, size_t length)
{
    if (!block || length == 0)
        return;
    length = std::min(length, kBlockBytes);
    // With 100 bytes of room left, a push of 60 is copied; a push of 101 links the block in and
    // leaves those 100 bytes unused.
    if (count_ != 0 && length <= kBlockBytes - entryAt(count_ - 1).end) {
        append(block.get(), length);
        return;
    }
    // Taken before the caller's block is moved, so that a failed allocation leaves block and queue
    // as they were.
    Block spare = takeSpare();
    pushEntry(std::exchange(block, std::move(spare)), length);
}

std::span<const char> BlockQueue::front() const
{
    if (count_ == 0)
        return {};
    const Entry& first = entryAt(0);
    return {first.block.get() + first.begin, size_t(first.end - first.begin)};
}

void BlockQueue::consume(size_t length)
{
    length = std::min(length, unread_);
    unread_ -= length;
    while (length > 0) {
        Entry& first = entryAt(0);
        const size_t count = std::min(length, size_t(first.end - first.begin));
        first.begin += uint32_t(count);
        length -= count;
        // A block still being filled stays until its last queued byte has been read.
        if (first.begin == first.end)
            popFront();
    }
}

void BlockQueue::clear()
{
    while (count_ != 0)
        popFront();
    unread_ = 0;
}

BlockQueue::Block BlockQueue::takeSpare()
{
    if (spares_.empty())
        return makeBlock();
    Block spare = std::move(spares_.back());
    spares_.pop_back();
    return spare;
}

void BlockQueue::pushEntry(Block block, size_t length)
{
    // An empty ring counts as full, so the first push makes eight slots before entryAt divides by
    // the ring's size.
    if (count_ == ring_.size()) {
        // Unroll the ring into a larger one, oldest first.
        std::vector<Entry> larger(std::max<size_t>(8, ring_.size() * 2));
        for (size_t i = 0; i < count_; ++i)
            larger[i] = std::move(entryAt(i));
        ring_ = std::move(larger);
        head_ = 0;
    }
    Entry& entry = entryAt(count_++);
    entry.block = std::move(block);
    entry.begin = 0;
    entry.end = uint32_t(length);
    unread_ += length;
}

void BlockQueue::popFront()
{
    spares_.push_back(std::move(entryAt(0).block));
    head_ = (head_ + 1) % ring_.size();
    --count_;
}

} // namespace Vonari
