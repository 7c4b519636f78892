#include "encoders/ZlibHexEncoder.h"

#include "base/IBuffer.h"
#include "encoders/HextileEncoder.h"
#include "encoders/HextileTiles.h"

#include <span>

namespace Vonari {

namespace {

// The subencoding bits of the compressed forms.
constexpr uint8_t kZlibRaw = 0x20;
constexpr uint8_t kZlibTile = 0x40;

// Tile data up to this long goes out plain: deflating it would not pay.
constexpr size_t kPlainTileData = 16;

} // namespace

ZlibHexEncoder::ZlibHexEncoder(IBuffer* writer, const PixelFormat& clientFormat,
                               SharedColor* shared)
    : Encoder(writer, clientFormat, shared)
{
}

ZlibHexEncoder::~ZlibHexEncoder() = default;

void ZlibHexEncoder::splitRect(const Rect& rect, std::vector<Rect>& workList)
{
    HextileEncoder::splitIntoPieces(rect, workList);
}

bool ZlibHexEncoder::encode(const Rect& rect, const Image* frame)
{
    const Image* pixels = clientPixels(rect, frame);
    if (pixels == nullptr)
        return false;
    const Image& image = *pixels;
    const auto write = [this](const uint8_t* tile, size_t length) { writeTile(tile, length); };
    return withStoredPixelBytes(image.format.bpp, [&]<int Bytes>() {
        forEachHextileTile<Bytes>(rect, image, write);
    });
}

void ZlibHexEncoder::writeTile(const uint8_t* tile, size_t length)
{
    // A compressed form goes out whenever deflate works, even when it is the longer one; the
    // uncompressed forms are plain encoding 5, which every client reads.
    const bool raw = tile[0] == kHextileRaw;
    const size_t dataLength = length - 1;
    DeflateStream& stream = streams[size_t(raw ? kRawStream : kTileStream)];
    if ((raw || dataLength > kPlainTileData) && stream.compress(tile + 1, dataLength)) {
        const std::span<const uint8_t> packed = stream.output();
        writer->put(uint8_t(raw ? kZlibRaw : tile[0] | kZlibTile));
        writer->put(uint16_t(packed.size()));
        writer->writeRawData(reinterpret_cast<const char*>(packed.data()), int(packed.size()));
        return;
    }
    writer->writeRawData(reinterpret_cast<const char*>(tile), int(length));
}

} // namespace Vonari
