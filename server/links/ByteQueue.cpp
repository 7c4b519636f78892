/*
 * Keeps bytes in one contiguous vector and reads them by advancing offset_, so that a take usually
 * leaves the remaining bytes where they are. A pointer from unreadData holds only until the next
 * call that changes the queue.
 */
#include "links/ByteQueue.h"

#include <algorithm>
#include <cstring>

namespace Vonari {

void ByteQueue::reserve(size_t bytes)
{
    bytes_.reserve(bytes);
}

void ByteQueue::append(const char* data, size_t length)
{
    if (data == nullptr || length == 0)
        return;
    // Reuse the consumed prefix rather than grow the vector.
    if (offset_ != 0 && bytes_.capacity() < bytes_.size() + length)
        moveUnreadToFront();
    bytes_.insert(bytes_.end(), data, data + length);
}

size_t ByteQueue::peek(char* data, size_t maximum) const
{
    if (data == nullptr)
        return 0;
    const size_t count = std::min(maximum, unreadBytes());
    if (count != 0)
        std::memcpy(data, unreadData(), count);
    return count;
}

size_t ByteQueue::take(char* data, size_t maximum)
{
    const size_t count = peek(data, maximum);
    consume(count);
    return count;
}

void ByteQueue::consume(size_t length)
{
    // With 200000 bytes stored, the unread ones move once offset_ reaches 100000, so a move made
    // here shifts no more bytes than have been consumed in front of them.
    offset_ += std::min(length, unreadBytes());
    if (offset_ == bytes_.size())
        clear();
    else if (offset_ >= kCompactionOffset && offset_ * 2 >= bytes_.size())
        moveUnreadToFront();
}

void ByteQueue::clear()
{
    bytes_.clear();
    offset_ = 0;
}

void ByteQueue::moveUnreadToFront()
{
    bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(offset_));
    offset_ = 0;
}

} // namespace Vonari
