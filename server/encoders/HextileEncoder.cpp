/*
 * Cuts rectangles into pieces of bounded area and sends each as a run of 16 x 16 tiles. Encoding
 * fetches the pixels in the client's format, picks the tile code for their byte size and passes
 * each finished tile straight to the writer. Remembered colours start afresh with each encoded
 * rectangle.
 */
#include "encoders/HextileEncoder.h"

#include "base/IBuffer.h"
#include "encoders/HextileTiles.h"

#include <algorithm>

namespace Vonari {

namespace {

constexpr int32_t kWholeWidth = 2048;
constexpr int64_t kWholeArea = 16384;
constexpr int32_t kPieceArea = 65536;

} // namespace

HextileEncoder::~HextileEncoder() = default;

void HextileEncoder::splitRect(const Rect& rect, std::vector<Rect>& workList)
{
    splitIntoPieces(rect, workList);
}

void HextileEncoder::splitIntoPieces(const Rect& rect, std::vector<Rect>& workList)
{
    const int32_t width = rect.width();
    // A rectangle of zero width returns here, before its width could become the divisor below.
    if (width <= kWholeWidth && int64_t(width) * int64_t(rect.height()) <= kWholeArea) {
        workList.push_back(rect);
        return;
    }
    const int32_t pieceWidth = std::min(width, kWholeWidth);
    // For 3000 x 100 pixels the pieces are 2048 and 952 wide, in bands of 65536 / 2048 = 32 rows,
    // the last band having 4.
    const int32_t bandRows = kPieceArea / pieceWidth;
    for (int32_t top = rect.top; top < rect.bottom; top += bandRows) {
        const int32_t bottom = std::min(rect.bottom, top + bandRows);
        for (int32_t left = rect.left; left < rect.right; left += pieceWidth)
            workList.push_back({top, left, bottom, std::min(rect.right, left + pieceWidth)});
    }
}

bool HextileEncoder::encode(const Rect& rect, const Image* frame)
{
    const Image* pixels = clientPixels(rect, frame);
    if (pixels == nullptr)
        return false;
    const Image& image = *pixels;
    return withStoredPixelBytes(image.format.bpp,
                                [&]<int Bytes>() { encodeTiles<Bytes>(rect, image); });
}

template <int Bytes>
void HextileEncoder::encodeTiles(const Rect& rect, const Image& image)
{
    // The next tile overwrites these bytes, so the pointer holds good only during this call.
    forEachHextileTile<Bytes>(rect, image, [this](const uint8_t* tile, size_t length) {
        writer->writeRawData(reinterpret_cast<const char*>(tile), int(length));
    });
}

} // namespace Vonari
