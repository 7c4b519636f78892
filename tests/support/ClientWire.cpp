/*
 * Builds the RFB messages a test client sends and splits the updates it receives into rectangles.
 * The message builders and the reader share one pair of helpers, put and get, which lay out
 * integers in the byte order chosen at construction. Reading has to know the length of each body,
 * because the stream has no marker between rectangles; an encoding of unknown length therefore
 * ends the read with nothing.
 */
#include "support/ClientWire.h"

#include "support/SessionHarness.h"

namespace Vonari {

namespace {

constexpr int32_t kRaw = 0;
constexpr int32_t kTrellJpg = 21;
constexpr int32_t kUpdateMark = -350;
constexpr int32_t kPointerPos = -232;
constexpr int kUpdateMarkBody = 102;
constexpr int kRectHeader = 12;

} // namespace

QByteArray ClientWire::setEncodings(const std::vector<int32_t>& encodings) const
{
    // Message type 2 and a padding byte; the length is given because the literal holds a zero.
    QByteArray bytes("\x02\x00", 2);
    put(bytes, encodings.size(), 2);
    for (const int32_t encoding : encodings)
        put(bytes, uint32_t(encoding), 4);
    // Negative encodings go out in two's complement: -350 is ff ff fe a2 on a big-endian link.
    return bytes;
}

QByteArray ClientWire::setPixelFormat(const PixelFormat& format)
{
    // The function is static and has no link order to use, so a big-endian instance writes the
    // maxima.
    const ClientWire bigEndian(false);
    QByteArray bytes(4, '\0');
    for (const uint8_t field : {format.bpp, format.depth, format.bigEndian, format.trueColour})
        bytes.append(char(field));
    for (const uint16_t max : {format.redMax, format.greenMax, format.blueMax})
        bigEndian.put(bytes, max, 2);
    for (const uint8_t shift : {format.redShift, format.greenShift, format.blueShift})
        bytes.append(char(shift));
    bytes.append(3, '\0');
    return bytes;
}

QByteArray ClientWire::updateRequest(bool incremental, const Rect& area) const
{
    QByteArray bytes;
    bytes.append(char(3)).append(char(incremental ? 1 : 0));
    put(bytes, uint16_t(area.left), 2);
    put(bytes, uint16_t(area.top), 2);
    put(bytes, uint16_t(area.width()), 2);
    put(bytes, uint16_t(area.height()), 2);
    return bytes;
}

QByteArray ClientWire::panelRate(uint8_t hertz) const
{
    QByteArray bytes;
    bytes.append(char(251)).append(char(hertz));
    return bytes;
}

std::optional<std::vector<ReadRect>> ClientWire::readUpdate(SessionHarness& harness,
                                                            int milliseconds) const
{
    // Type, padding and a two-byte rectangle count. The time applies to each receive on its own,
    // so a whole update may take longer.
    const QByteArray head = harness.receive(4, milliseconds);
    if (head.size() != 4 || head[0] != 0)
        return std::nullopt;
    std::vector<ReadRect> rects(get(head.mid(2), 2));
    for (ReadRect& read : rects) {
        const QByteArray fields = harness.receive(kRectHeader, milliseconds);
        if (fields.size() != kRectHeader)
            return std::nullopt;
        const int32_t x = int32_t(get(fields.mid(0), 2));
        const int32_t y = int32_t(get(fields.mid(2), 2));
        const int32_t width = int32_t(get(fields.mid(4), 2));
        const int32_t height = int32_t(get(fields.mid(6), 2));
        // Rect takes top, left, bottom, right, while the wire has x, y, width, height.
        read.rect = Rect{y, x, y + height, x + width};
        read.encoding = int32_t(get(fields.mid(8), 4));
        int body = 0;
        if (read.encoding == kRaw) {
            body = width * height * 4;
        } else if (read.encoding == kUpdateMark) {
            // A fixed body, whatever the rectangle's size says.
            body = kUpdateMarkBody;
        } else if (read.encoding == kTrellJpg && little) {
            // The length stays at the front of the body, and the data is appended to it below. On
            // a big-endian link this encoding is refused by the last branch.
            read.body = harness.receive(4, milliseconds);
            if (read.body.size() != 4)
                return std::nullopt;
            body = int(get(read.body, 4));
        } else if (read.encoding != kPointerPos) {
            return std::nullopt;
        }
        // PointerPos arrives here with a body of 0 bytes, its header being all there is.
        const QByteArray rest = harness.receive(body, milliseconds);
        if (rest.size() != body)
            return std::nullopt;
        read.body += rest;
    }
    return rects;
}

void ClientWire::put(QByteArray& bytes, uint64_t value, int size) const
{
    // The value 0x0102 in two bytes becomes 02 01 when little, 01 02 otherwise.
    for (int i = 0; i < size; ++i)
        bytes.append(char(value >> (8 * (little ? i : size - 1 - i))));
}

uint32_t ClientWire::get(const QByteArray& bytes, int size) const
{
    uint32_t value = 0;
    // Without the cast to uint8_t a byte from 0x80 up could be sign-extended and set all the
    // higher bits.
    for (int i = 0; i < size; ++i)
        value |= uint32_t(uint8_t(bytes[i])) << (8 * (little ? i : size - 1 - i));
    return value;
}

} // namespace Vonari
