#include "links/ByteQueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <vector>

namespace Vonari {
namespace {

// Bytes whose value tells their position, so that a wrong move shows as wrong content.
std::vector<char> pattern(size_t length, size_t start = 0)
{
    std::vector<char> bytes(length);
    for (size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<char>((start + i) * 7 % 251);
    return bytes;
}

void appendPattern(ByteQueue& queue, size_t length, size_t start = 0)
{
    const std::vector<char> bytes = pattern(length, start);
    queue.append(bytes.data(), bytes.size());
}

struct ConsumeCase
{
    size_t appended;
    size_t taken;
    size_t offset; // afterwards
    size_t stored; // afterwards
};

// The consumed prefix goes once it is at least 65,536 bytes and at least half of what is stored.
constexpr ConsumeCase kConsumeCases[] = {
    {200000, 100000, 0, 100000},
    {200000, 60000, 60000, 200000},
    {131072, 65536, 0, 65536},      // exactly the threshold and exactly half
    {140000, 65536, 65536, 140000}, // past the threshold but less than half
    {100000, 65535, 65535, 100000}, // more than half but short of the threshold
    {200000, 200000, 0, 0},         // emptied
    {1000, 5000, 0, 0},             // more than there is
};

void expectConsumed(const ByteQueue& queue, const ConsumeCase& c)
{
    EXPECT_EQ(queue.offset(), c.offset);
    EXPECT_EQ(queue.storedBytes(), c.stored);
    const size_t unread = c.appended - std::min(c.taken, c.appended);
    ASSERT_EQ(queue.unreadBytes(), unread);
    EXPECT_EQ(std::vector<char>(queue.unreadData(), queue.unreadData() + unread),
              pattern(unread, c.appended - unread));
}

TEST(ByteQueueTest, TakeCompactsByTheConsumedPrefixRule)
{
    for (const ConsumeCase& c : kConsumeCases) {
        SCOPED_TRACE(testing::Message() << c.appended << " in, take " << c.taken);
        ByteQueue queue;
        appendPattern(queue, c.appended);
        std::vector<char> out(c.taken);
        const size_t count = queue.take(out.data(), c.taken);
        ASSERT_EQ(count, std::min(c.taken, c.appended));
        out.resize(count);
        EXPECT_EQ(out, pattern(count));
        expectConsumed(queue, c);
    }
}

TEST(ByteQueueTest, ConsumeInPlaceFollowsTheSameRule)
{
    for (const ConsumeCase& c : kConsumeCases) {
        SCOPED_TRACE(testing::Message() << c.appended << " in, consume " << c.taken);
        ByteQueue queue;
        appendPattern(queue, c.appended);
        queue.consume(c.taken);
        expectConsumed(queue, c);
    }
}

TEST(ByteQueueTest, AppendCompactsOnlyWhenTheVectorWouldHaveToGrow)
{
    struct AppendCase
    {
        size_t reserved;
        size_t offset; // afterwards
        size_t stored; // afterwards
    };
    // 100,000 in, 50,000 taken (short of the take threshold), then one more byte.
    constexpr AppendCase cases[] = {
        {100000, 0, 50001},
        {200000, 50000, 100001},
    };
    for (const AppendCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "reserved " << c.reserved);
        ByteQueue queue;
        queue.reserve(c.reserved);
        appendPattern(queue, 100000);
        queue.consume(50000);
        ASSERT_EQ(queue.offset(), 50000u);
        appendPattern(queue, 1, 100000);

        EXPECT_EQ(queue.offset(), c.offset);
        EXPECT_EQ(queue.storedBytes(), c.stored);
        ASSERT_EQ(queue.unreadBytes(), 50001u);
        EXPECT_EQ(std::vector<char>(queue.unreadData(), queue.unreadData() + 50001),
                  pattern(50001, 50000));
    }
}

TEST(ByteQueueTest, PeekCopiesWithoutTaking)
{
    ByteQueue queue;
    appendPattern(queue, 10);
    std::vector<char> out(20);
    EXPECT_EQ(queue.peek(out.data(), 20), 10u);
    EXPECT_EQ(queue.unreadBytes(), 10u);
    out.resize(10);
    EXPECT_EQ(out, pattern(10));
}

TEST(ByteQueueTest, EmptyAndNullInputsChangeNothing)
{
    ByteQueue queue;
    char byte = 0;
    EXPECT_EQ(queue.take(&byte, 1), 0u);
    queue.append(nullptr, 5);
    queue.append(&byte, 0);
    EXPECT_TRUE(queue.isEmpty());

    appendPattern(queue, 3);
    EXPECT_EQ(queue.take(nullptr, 3), 0u);
    EXPECT_EQ(queue.unreadBytes(), 3u);
}

} // namespace
} // namespace Vonari
