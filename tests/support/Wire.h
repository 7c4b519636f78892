#pragma once

#include "base/Image.h"
#include "base/Rect.h"

#include <QByteArray>

#include <cstdint>

namespace Vonari {

// What a client expects on the wire, built field by field in the link's byte order.
class Wire
{
public:
    explicit Wire(bool littleEndian) : little(littleEndian) {}

    Wire& u8(uint8_t value) { return field(value, 1); }
    Wire& u16(uint16_t value) { return field(value, 2); }
    Wire& u32(uint32_t value) { return field(value, 4); }
    Wire& s32(int32_t value) { return field(uint32_t(value), 4); }
    Wire& header(uint16_t count) { return u8(0).u8(0).u16(count); }
    Wire& rect(const Rect& r, int32_t encoding)
    {
        return u16(uint16_t(r.left)).u16(uint16_t(r.top)).u16(uint16_t(r.width()))
            .u16(uint16_t(r.height())).s32(encoding);
    }
    // The rectangle's pixels of a frame-format image, row by row.
    Wire& pixels(const Image& image, const Rect& r)
    {
        for (int32_t y = r.top; y < r.bottom; ++y)
            bytes.append(reinterpret_cast<const char*>(image.data() + image.stride() * size_t(y)
                                                       + size_t(r.left) * 4),
                         r.width() * 4);
        return *this;
    }

    QByteArray bytes;

private:
    Wire& field(uint64_t value, int size)
    {
        for (int i = 0; i < size; ++i) {
            const int shift = 8 * (little ? i : size - 1 - i);
            bytes.append(char(value >> shift));
        }
        return *this;
    }

    bool little;
};

} // namespace Vonari
