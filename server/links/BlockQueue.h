#pragma once

#include "base/IBuffer.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace Vonari {

// A queue of bytes held in staging-sized blocks, read from the front of the first block. A
// staged block joins it whole, without its bytes being copied, and a block that has been read
// goes back to a pool of spares, so that a warm queue neither copies nor allocates: its bytes
// never move, and it needs no compaction. No lock of its own: its owner marks it GUARDED_BY
// the lock that guards it.
class BlockQueue
{
public:
    static constexpr size_t kBlockBytes = size_t(IBuffer::kStagingBlockBytes);
    using Block = std::unique_ptr<char[]>;

    BlockQueue() = default;
    BlockQueue(const BlockQueue&) = delete;
    BlockQueue& operator=(const BlockQueue&) = delete;

    // Storage for kBlockBytes, as a staging buffer's block and this queue's blocks are.
    static Block makeBlock();

    // Copies the bytes in, into the last block's room first and then into spare blocks.
    void append(const char* data, size_t length);
    // Queues the first length bytes of a block of kBlockBytes and leaves a spare in its place.
    // Bytes that fit in the last block's room are copied there instead and the block stays the
    // caller's, so that a run of short pushes cannot hold a whole block each: any two
    // neighbouring blocks then hold more than one block's worth between them.
    void handOver(Block& block, size_t length);

    // The unread bytes of the first block, at most kBlockBytes: what one send can carry. They
    // stay where they are while later bytes are queued behind them.
    std::span<const char> front() const;
    // Reads the first length unread bytes; a block read to its end becomes a spare.
    void consume(size_t length);
    // Drops every unread byte; the blocks become spares.
    void clear();

    size_t unreadBytes() const { return unread_; }
    bool isEmpty() const { return unread_ == 0; }
    // Blocks queued and spare: the memory the queue holds, in blocks of kBlockBytes.
    size_t heldBlocks() const { return count_ + spares_.size(); }

private:
    struct Entry
    {
        Block block;
        uint32_t begin = 0; // first unread byte
        uint32_t end = 0;   // one past the last queued byte
    };

    Block takeSpare();
    void pushEntry(Block block, size_t length);
    void popFront();
    Entry& entryAt(size_t index) { return ring_[(head_ + index) % ring_.size()]; }
    const Entry& entryAt(size_t index) const { return ring_[(head_ + index) % ring_.size()]; }

    // The queued blocks, oldest at head_, in a ring that only ever grows, so that queueing a
    // block allocates nothing once the ring has seen as many at a time.
    std::vector<Entry> ring_;
    size_t head_ = 0;
    size_t count_ = 0;
    size_t unread_ = 0;
    std::vector<Block> spares_;
};

} // namespace Vonari
