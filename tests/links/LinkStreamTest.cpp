/*
 * Checks how values and raw bytes cross an in-memory link in either byte order. Each test makes
 * its own MemoryLink and plays the far end through peer(): feed() supplies what the stream will
 * read, and takeWritten() gives back what was put in the buffer and flushed. The tables pair a
 * value with its expected wire bytes, and one template runs each row in both directions. The
 * remaining tests cover reads that meet too little data, and skipping.
 */
#include "links/LinkStream.h"

#include "support/MemoryLink.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace Vonari {
namespace {

// One value with its wire form under one byte order. The array is sized from T, so a row with too
// many bytes does not compile, while missing ones would be filled with zeros.
template <typename T>
struct OrderCase
{
    int byteOrder;
    T value;
    std::array<uint8_t, sizeof(T)> bytes;
};

constexpr OrderCase<uint8_t> kUnsigned8[] = {
    {ILink::BigEndian, 0xA5, {0xA5}},
    {ILink::LittleEndian, 0x5A, {0x5A}},
};
constexpr OrderCase<uint16_t> kUnsigned16[] = {
    {ILink::BigEndian, 0x0102, {0x01, 0x02}},
    {ILink::LittleEndian, 0x0102, {0x02, 0x01}},
};
constexpr OrderCase<uint32_t> kUnsigned32[] = {
    {ILink::BigEndian, 0x01020304, {0x01, 0x02, 0x03, 0x04}},
    {ILink::LittleEndian, 0x01020304, {0x04, 0x03, 0x02, 0x01}},
};
constexpr OrderCase<uint64_t> kUnsigned64[] = {
    {ILink::BigEndian, 0x0102030405060708, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08}},
    {ILink::LittleEndian, 0x0102030405060708, {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01}},
};
// The signed variants carry the bits of the unsigned ones.
constexpr OrderCase<int8_t> kSigned8[] = {
    {ILink::BigEndian, -1, {0xFF}},
    {ILink::LittleEndian, -128, {0x80}},
};
constexpr OrderCase<int16_t> kSigned16[] = {
    {ILink::BigEndian, -2, {0xFF, 0xFE}},
    {ILink::LittleEndian, -2, {0xFE, 0xFF}},
};
// In two's complement -0x01020304 is 0xFEFDFCFC, so the two equal low bytes come last in
// big-endian order and first in little-endian.
constexpr OrderCase<int32_t> kSigned32[] = {
    {ILink::BigEndian, -0x01020304, {0xFE, 0xFD, 0xFC, 0xFC}},
    {ILink::LittleEndian, -0x01020304, {0xFC, 0xFC, 0xFD, 0xFE}},
};
// Only the top bit is set, so the 0x80 byte moves from the first place to the last.
constexpr OrderCase<int64_t> kSigned64[] = {
    {ILink::BigEndian, INT64_MIN, {0x80, 0, 0, 0, 0, 0, 0, 0}},
    {ILink::LittleEndian, INT64_MIN, {0, 0, 0, 0, 0, 0, 0, 0x80}},
};

template <typename T, size_t N>
void expectBothDirections(const OrderCase<T> (&cases)[N])
{
    for (const OrderCase<T>& c : cases) {
        // The unary plus promotes 8-bit values to int, so that the trace shows a number and not a
        // character.
        SCOPED_TRACE(testing::Message() << sizeof(T) * 8 << "-bit " << +c.value << ", byte order "
                                        << c.byteOrder);
        const QByteArray bytes(reinterpret_cast<const char*>(c.bytes.data()), sizeof(T));
        MemoryLink link;
        link.setByteOrder(c.byteOrder);
        EXPECT_EQ(link.byteOrder(), c.byteOrder);

        // The write is checked before anything is fed, against bytes spelled out in the table, so
        // a swap made wrongly in both directions cannot cancel itself out.
        link.buffer().put(c.value);
        link.flush();
        EXPECT_EQ(link.peer().takeWritten().toHex(), bytes.toHex());

        link.peer().feed(bytes);
        T value{};
        link.stream().read(value);
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(link.bytesAvailable(), 0);
    }
}

TEST(LinkStreamTest, ValuesTravelInTheLinkByteOrderBothWays)
{
    expectBothDirections(kUnsigned8);
    expectBothDirections(kUnsigned16);
    expectBothDirections(kUnsigned32);
    expectBothDirections(kUnsigned64);
    expectBothDirections(kSigned8);
    expectBothDirections(kSigned16);
    expectBothDirections(kSigned32);
    expectBothDirections(kSigned64);
}

TEST(LinkStreamTest, ReadsChainInArrivalOrder)
{
    MemoryLink link;
    link.peer().feed(QByteArray::fromHex("01" "0203" "04050607"));
    uint8_t a = 0;
    uint16_t b = 0;
    uint32_t c = 0;
    // No byte order is set here: 02 03 read as 0x0203 relies on a new link being big-endian.
    link.stream().read(a).read(b).read(c);
    EXPECT_EQ(a, 0x01);
    EXPECT_EQ(b, 0x0203);
    EXPECT_EQ(c, 0x04050607u);
}

TEST(LinkStreamTest, ShortValueTakesWhatThereIsAndCountsTheRestAsZero)
{
    MemoryLink link;
    link.peer().feed(QByteArray::fromHex("AB"));
    // Starts nonzero, so that the zero low byte of 0xAB00 must come from the read.
    uint16_t value = 1;
    link.stream().read(value);
    EXPECT_EQ(value, 0xAB00);
    EXPECT_EQ(link.bytesAvailable(), 0);

    // With nothing unread the value is still overwritten: 0xAB00 becomes 0.
    link.stream().read(value);
    EXPECT_EQ(value, 0);
}

TEST(LinkStreamTest, ReadRawDataTakesUpToTheLength)
{
    MemoryLink link;
    link.peer().feed("abcdef");
    char out[4] = {};
    EXPECT_EQ(link.stream().readRawData(out, 4), 4);
    EXPECT_EQ(QByteArray(out, 4), "abcd");
    // Four of the six bytes are gone, so this read gets the last two and the next one none.
    EXPECT_EQ(link.stream().readRawData(out, 4), 2);
    EXPECT_EQ(link.stream().readRawData(out, 4), 0);
    EXPECT_EQ(link.stream().readRawData(out, 0), 0);
    EXPECT_EQ(link.stream().readRawData(nullptr, 4), 0);
}

TEST(LinkStreamTest, SkipRawDataSkipsAcrossChunksAndStopsAtTheEnd)
{
    struct SkipCase
    {
        int unread;
        int length;
        int skipped;
    };
    constexpr SkipCase cases[] = {
        {600, 1000, 600},
        {1000, 700, 700},
        {10, 0, 0},
        {10, -3, 0},
    };
    for (const SkipCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "skip " << c.length << " of " << c.unread);
        MemoryLink link;
        link.peer().feed(QByteArray(c.unread, 'x'));
        EXPECT_EQ(link.stream().skipRawData(c.length), c.skipped);
        // What was not skipped stays unread: 700 of 1000 leaves 300, and a zero or negative length
        // leaves all 10.
        EXPECT_EQ(link.bytesAvailable(), c.unread - c.skipped);
    }
}

} // namespace
} // namespace Vonari
