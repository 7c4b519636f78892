#pragma once

#include "support/SessionHarness.h"

#include "base/Image.h"
#include "base/Rect.h"
#include "core/RfbProtocol.h"

#include <QByteArray>

#include <cstdint>
#include <memory>
#include <vector>

// Updates composed on the test thread, on a protocol whose session never starts, and read back
// from the memory link byte for byte.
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

// One rectangle of an update as a client reads it.
struct WireRect
{
    Rect rect;
    int32_t encoding = 0;
    uint64_t id = 0; // the content id of a named tile
    QByteArray body; // a named tile's JPEG payload alone
};

// Splits one FramebufferUpdate into its rectangles, knowing the bodies of Raw (in
// bytesPerPixel), CopyRect, JPEG, named tiles, the update mark and PointerPos; the whole buffer
// must be used up.
std::vector<WireRect> parseUpdate(const QByteArray& bytes, bool little, int bytesPerPixel = 4);

std::vector<Rect> rectsOf(const std::vector<WireRect>& update);
std::vector<int32_t> encodingsOf(const std::vector<WireRect>& update);

// A protocol over a memory link holding a frame, with a request for all of it open.
class UpdateFixture
{
public:
    UpdateFixture(Image picture, std::vector<int32_t> encodings,
                  const SessionSettings& settings = {});

    RfbProtocol& protocol() { return *harness->protocol; }
    // The product's own client protocol is little-endian.
    bool little() const { return productProtocol; }

    // The client's SetEncodings, handled as the reader would.
    void listEncodings(const std::vector<int32_t>& encodings);
    // The client's SetPixelFormat, handled as the reader would.
    void setPixelFormat(const PixelFormat& format);

    // One update for the list, with an incremental request for requestArea open; what it put
    // on the link.
    QByteArray update(std::vector<Rect> list);

    // One client message, read while nothing else is printed.
    void deliver(const QByteArray& message);

    const bool productProtocol;
    Image frame;
    Rect requestArea; // the whole frame unless a test narrows it
    std::unique_ptr<SessionHarness> harness;
};

} // namespace Vonari
