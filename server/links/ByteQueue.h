#pragma once

#include <cstddef>
#include <vector>

namespace Vonari {

// A growable byte vector with a read offset; the unread bytes run from the offset to the end.
// Consumed bytes are squeezed out lazily, so that appends and takes stay amortised constant.
// No lock of its own: each user guards it with its own mutex.
class ByteQueue
{
public:
    // A take or consume moves the unread bytes to the front only once the consumed prefix
    // is at least this long and at least half of the stored bytes.
    static constexpr size_t kCompactionOffset = 65536;

    void reserve(size_t bytes);
    void append(const char* data, size_t length);
    // Copies up to maximum unread bytes without taking them.
    size_t peek(char* data, size_t maximum) const;
    size_t take(char* data, size_t maximum);
    // Takes unread bytes in place, after the caller has used them through unreadData.
    void consume(size_t length);
    void clear();

    const char* unreadData() const { return bytes_.data() + offset_; }
    size_t unreadBytes() const { return bytes_.size() - offset_; }
    bool isEmpty() const { return unreadBytes() == 0; }
    // Consumed bytes still held in front of the unread ones.
    size_t offset() const { return offset_; }
    // Consumed and unread bytes together.
    size_t storedBytes() const { return bytes_.size(); }

private:
    void moveUnreadToFront();

    std::vector<char> bytes_;
    size_t offset_ = 0;
};

} // namespace Vonari
