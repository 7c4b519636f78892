/*
 * Sends a rectangle as one deflated block: fetch the pixels in client format, make their rows
 * contiguous, compress, then write length and data. The writer is touched only after compression
 * has succeeded, so a failure leaves no partial rectangle behind. The scratch buffer and the
 * stream are members, reused from call to call.
 */
#include "encoders/ZlibEncoder.h"

#include "base/IBuffer.h"

#include <cstring>
#include <span>

namespace Vonari {

namespace {

constexpr size_t kZlibReservedBytes = 64 * 1024;

} // namespace

ZlibEncoder::ZlibEncoder(IBuffer* writer, const PixelFormat& clientFormat, SharedColor* shared)
    : Encoder(writer, clientFormat, shared)
{
    raw.reserve(kZlibReservedBytes);
}

ZlibEncoder::~ZlibEncoder() = default;

bool ZlibEncoder::encode(const Rect& rect, const Image* frame)
{
    const Image* pixels = clientPixels(rect, frame);
    if (pixels == nullptr)
        return false;
    const Image& image = *pixels;
    const size_t pixelBytes = size_t(image.bytesPerPixel());
    const size_t stride = image.stride();
    const size_t rowBytes = size_t(rect.width()) * pixelBytes;
    const size_t bytes = rowBytes * size_t(rect.height());
    const uint8_t* row = image.data() + size_t(rect.top) * stride + size_t(rect.left) * pixelBytes;
    // Rows that already lie end to end are deflated where they are.
    const uint8_t* rows = row;
    // A single row is contiguous whatever the stride. Otherwise 10 pixels of 4 bytes in a 400-byte
    // stride give rowBytes 40, so each row is copied.
    if (stride != rowBytes && rect.height() > 1) {
        raw.resize(bytes);
        for (uint8_t* to = raw.data(); to != raw.data() + bytes; to += rowBytes, row += stride)
            std::memcpy(to, row, rowBytes);
        rows = raw.data();
    }
    if (!stream.compress(rows, bytes))
        return false;
    const std::span<const uint8_t> packed = stream.output();
    writer->put(uint32_t(packed.size()));
    writer->writeRawData(reinterpret_cast<const char*>(packed.data()), int(packed.size()));
    return true;
}

} // namespace Vonari
