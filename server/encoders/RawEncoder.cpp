#include "encoders/RawEncoder.h"

#include "base/IBuffer.h"

namespace Vonari {

bool RawEncoder::encode(const Rect& rect, const Image* frame)
{
    const Image* pixels = clientPixels(rect, frame);
    if (pixels == nullptr)
        return false;
    const Image& image = *pixels;
    const size_t pixelBytes = size_t(image.bytesPerPixel());
    const size_t stride = image.stride();
    const int rowBytes = int(size_t(rect.width()) * pixelBytes);
    const uint8_t* row = image.data() + size_t(rect.top) * stride + size_t(rect.left) * pixelBytes;
    for (int32_t y = rect.top; y < rect.bottom; ++y, row += stride)
        writer->writeRawData(reinterpret_cast<const char*>(row), rowBytes);
    return true;
}

} // namespace Vonari
