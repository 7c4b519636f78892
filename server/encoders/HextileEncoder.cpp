#include "encoders/HextileEncoder.h"

#include "base/IBuffer.h"
#include "encoders/HextileTileScan.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace Vonari {

namespace {

constexpr int32_t kWholeWidth = 2048;
constexpr int64_t kWholeArea = 16384;
constexpr int32_t kPieceArea = 65536;

constexpr int kTile = HextileTileScan::kTileSize;

enum SubencodingBit : uint8_t
{
    kRaw = 1,
    kBackgroundSpecified = 2,
    kForegroundSpecified = 4,
    kAnySubrects = 8,
    kSubrectsColoured = 16,
};

// The colours the client holds from the rectangle's previous tiles.
struct Remembered
{
    bool hasBackground = false;
    bool hasForeground = false;
    uint32_t background = 0;
    uint32_t foreground = 0;
};

// One tile as it goes out: the subencoding byte and at most a raw tile's pixels. A tile that
// is not raw is always smaller, since one that would not be goes raw.
using TileBytes = std::array<uint8_t, 1 + kTile * kTile * 4>;

// Writes the non-raw tile the scan found into out; answers its length, or 0 when it is to go
// raw instead. Updates what the client is believed to remember.
template <int Bytes>
size_t describeTile(const HextileTileScan& scan, Remembered& remembered, TileBytes& out)
{
    const bool coloured = scan.kind == HextileTileScan::Coloured;
    int subrects = 0; // the ones not of the background colour: the background covers the rest
    for (int i = 0; i < scan.subrectCount; ++i)
        subrects += scan.subrectColours[size_t(i)] != scan.background;
    const int subrectData = scan.kind == HextileTileScan::Solid ? 0
        : coloured                                              ? subrects * (Bytes + 2) + 1
                                                                : subrects * 2 + 1;
    if (scan.kind == HextileTileScan::Raw || subrectData >= scan.width * scan.height * Bytes)
        return 0;

    uint8_t subencoding = scan.kind;
    if (!remembered.hasBackground || remembered.background != scan.background
        || scan.subrectCount == 0)
        subencoding |= kBackgroundSpecified;
    remembered.hasBackground = true;
    remembered.background = scan.background;
    if (coloured) {
        remembered.hasForeground = false;
    } else if (scan.kind == HextileTileScan::Mono) {
        if (!remembered.hasForeground || remembered.foreground != scan.foreground)
            subencoding |= kForegroundSpecified;
        remembered.hasForeground = true;
        remembered.foreground = scan.foreground;
    }

    uint8_t* at = out.data();
    *at++ = subencoding;
    if (subencoding & kBackgroundSpecified) {
        StoredPixel<Bytes>::write(at, scan.background);
        at += Bytes;
    }
    if (subencoding & kForegroundSpecified) {
        StoredPixel<Bytes>::write(at, scan.foreground);
        at += Bytes;
    }
    if (subencoding & kAnySubrects) {
        *at++ = uint8_t(subrects);
        for (int i = 0; i < scan.subrectCount; ++i) {
            const uint32_t colour = scan.subrectColours[size_t(i)];
            if (colour == scan.background)
                continue;
            if (coloured) {
                StoredPixel<Bytes>::write(at, colour);
                at += Bytes;
            }
            *at++ = scan.subrectPositions[size_t(i)][0];
            *at++ = scan.subrectPositions[size_t(i)][1];
        }
    }
    return size_t(at - out.data());
}

} // namespace

HextileEncoder::~HextileEncoder() = default;

void HextileEncoder::splitRect(const Rect& rect, std::vector<Rect>& workList)
{
    const int32_t width = rect.width();
    if (width <= kWholeWidth && int64_t(width) * int64_t(rect.height()) <= kWholeArea) {
        workList.push_back(rect);
        return;
    }
    const int32_t pieceWidth = std::min(width, kWholeWidth);
    const int32_t bandRows = kPieceArea / pieceWidth;
    for (int32_t top = rect.top; top < rect.bottom; top += bandRows) {
        const int32_t bottom = std::min(rect.bottom, top + bandRows);
        for (int32_t left = rect.left; left < rect.right; left += pieceWidth)
            workList.push_back({top, left, bottom, std::min(rect.right, left + pieceWidth)});
    }
}

bool HextileEncoder::encode(const Rect& rect, const Image* frame)
{
    if (!isInside(rect, frame))
        return false;
    const Image& image = translated(rect, *frame);
    if (image.isEmpty())
        return false;
    return withStoredPixelBytes(image.format.bpp,
                                [&]<int Bytes>() { encodeTiles<Bytes>(rect, image); });
}

template <int Bytes>
void HextileEncoder::encodeTiles(const Rect& rect, const Image& image)
{
    const uint32_t mask = storedColourMask<Bytes>(image.format);
    const size_t stride = image.stride();
    HextileTileScan scan(Bytes);
    TileBytes tile;
    Remembered remembered;
    for (int32_t top = rect.top; top < rect.bottom; top += kTile) {
        const int height = std::min(kTile, rect.bottom - top);
        for (int32_t left = rect.left; left < rect.right; left += kTile) {
            const int width = std::min(kTile, rect.right - left);
            const uint8_t* origin = image.data() + size_t(top) * stride + size_t(left) * Bytes;
            scan.load<Bytes>(origin, stride, width, height, mask);
            scan.scan();
            size_t length = describeTile<Bytes>(scan, remembered, tile);
            if (length == 0) {
                // Raw tiles go out as the translator stored them; the client then holds no
                // colour from them.
                tile[0] = kRaw;
                const size_t rowBytes = size_t(width) * Bytes;
                for (int y = 0; y < height; ++y)
                    std::memcpy(tile.data() + 1 + size_t(y) * rowBytes,
                                origin + size_t(y) * stride, rowBytes);
                length = 1 + size_t(height) * rowBytes;
                remembered = Remembered{};
            }
            writer->writeRawData(reinterpret_cast<const char*>(tile.data()), int(length));
        }
    }
}

} // namespace Vonari
