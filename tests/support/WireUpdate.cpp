/*
 * Decodes a captured FramebufferUpdate and reports malformed input as test failures. parseUpdate()
 * walks the buffer with one offset: its take lambda reads integer fields in the link's byte order,
 * the encoding decides the body's length, and the body is cut out and stepped over. Truncation
 * sets a flag or pushes the offset past the end, and is judged once after the loop. rectsOf() and
 * encodingsOf() reduce the result to one field for comparisons.
 */
#include "support/WireUpdate.h"

#include <gtest/gtest.h>

namespace Vonari {

namespace {

// The length of a JPEG rectangle's body at offset: its U32 length and the stream under the
// product's own protocol, else the stream up to its EOI marker (entropy-coded bytes never hold
// one: a 0xFF there is followed by 0x00).
qsizetype jpegBodyLength(const QByteArray& bytes, qsizetype at, bool little)
{
    if (little) {
        // One more than the bytes left, so that the caller's offset passes the end and the update
        // counts as cut short: with 100 bytes and at 98 this gives 3, and the offset becomes 101.
        if (at + 4 > bytes.size())
            return bytes.size() - at + 1;
        uint32_t length = 0;
        for (int i = 0; i < 4; ++i)
            length |= uint32_t(uint8_t(bytes[at + i])) << (8 * i);
        return 4 + qsizetype(length);
    }
    const qsizetype end = bytes.indexOf(QByteArray("\xFF\xD9", 2), at);
    return end < 0 ? bytes.size() - at + 1 : end + 2 - at;
}

} // namespace

std::vector<WireRect> parseUpdate(const QByteArray& bytes, bool little, int bytesPerPixel)
{
    qsizetype at = 0;
    bool short_ = false;
    const auto take = [&](int size) {
        if (at + size > bytes.size()) {
            short_ = true;
            return uint32_t(0);
        }
        uint32_t value = 0;
        for (int i = 0; i < size; ++i) {
            const uint8_t byte = uint8_t(bytes[at + i]);
            value |= uint32_t(byte) << (8 * (little ? i : size - 1 - i));
        }
        at += size;
        return value;
    };
    std::vector<WireRect> rects;
    EXPECT_EQ(take(1), 0u) << "message type";
    take(1);
    const uint32_t count = take(2);
    for (uint32_t i = 0; i < count && !short_; ++i) {
        WireRect r;
        const int32_t x = int32_t(take(2));
        const int32_t y = int32_t(take(2));
        const int32_t w = int32_t(take(2));
        const int32_t h = int32_t(take(2));
        // The edges go in as top, left, bottom, right: x 10, y 20, w 30, h 40 gives {20, 10, 60,
        // 40}.
        r.rect = Rect{y, x, y + h, x + w};
        r.encoding = int32_t(take(4));
        qsizetype body = 0;
        switch (r.encoding) {
        case 0:
            body = qsizetype(w) * h * bytesPerPixel;
            break;
        case 1:
            body = 4;
            break;
        case 21:
            body = jpegBodyLength(bytes, at, little);
            break;
        case 22:
        case 23: {
            // The halves are taken in separate statements because the operands of | have no fixed
            // order of evaluation.
            const uint64_t first = take(4);
            r.id = little ? first | uint64_t(take(4)) << 32 : first << 32 | take(4);
            if (r.encoding == 22)
                body = jpegBodyLength(bytes, at, little);
            break;
        }
        case -350:
            body = 2 + 4 + 8 * 12;
            break;
        case -232:
            break;
        default:
            ADD_FAILURE() << "unexpected encoding " << r.encoding;
            return rects;
        }
        // mid() stops at the buffer's end while the offset still moves by the full length, which
        // exposes a truncated body.
        r.body = bytes.mid(at, body);
        at += body;
        rects.push_back(r);
    }
    EXPECT_FALSE(short_ || at > bytes.size()) << "the update ends early";
    EXPECT_EQ(at, bytes.size()) << "bytes after the update's last rectangle";
    return rects;
}

std::vector<Rect> rectsOf(const std::vector<WireRect>& update)
{
    std::vector<Rect> rects;
    for (const WireRect& r : update)
        rects.push_back(r.rect);
    return rects;
}

std::vector<int32_t> encodingsOf(const std::vector<WireRect>& update)
{
    std::vector<int32_t> encodings;
    for (const WireRect& r : update)
        encodings.push_back(r.encoding);
    return encodings;
}

} // namespace Vonari
