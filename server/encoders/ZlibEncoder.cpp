#include "encoders/ZlibEncoder.h"

#include "base/IBuffer.h"

#include <cstring>

namespace Vonari {

namespace {

constexpr size_t kReservedBytes = 64 * 1024;

} // namespace

ZlibEncoder::ZlibEncoder(IBuffer* writer, const PixelFormat& clientFormat, SharedColor* shared)
    : Encoder(writer, clientFormat, shared)
{
    raw.reserve(kReservedBytes);
    packed.reserve(kReservedBytes);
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
    raw.resize(rowBytes * size_t(rect.height()));
    const uint8_t* row = image.data() + size_t(rect.top) * stride + size_t(rect.left) * pixelBytes;
    for (uint8_t* to = raw.data(); to != raw.data() + raw.size(); to += rowBytes, row += stride)
        std::memcpy(to, row, rowBytes);
    if (!stream.compress(raw.data(), raw.size(), packed))
        return false;
    writer->put(uint32_t(packed.size()));
    writer->writeRawData(reinterpret_cast<const char*>(packed.data()), int(packed.size()));
    return true;
}

} // namespace Vonari
