/*
 * Codes one grey tile in several forms and keeps the smallest. A uniform tile is settled at once
 * as a single byte; any other is packed, then tried as zstd, as zstd against the reference if
 * there is one, and as JPEG. Each thread has its own coder, whose context and buffers are reused
 * from tile to tile. The decoded pointer in the result leads into those buffers, so it holds only
 * until that coder's next tile, and it is null for a JPEG.
 */
#include "encoders/GrayTileCoder.h"

#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace Vonari {

namespace {

constexpr size_t kCrcBytes = 4;

} // namespace

GrayTileCoder::GrayTileCoder()
    : context(ZSTD_createCCtx())
{
    // Without a context both zstd forms fail in compressZstd, and solid and JPEG remain.
    if (context == nullptr)
        return;
    ZSTD_CCtx_setParameter(context, ZSTD_c_compressionLevel, kZstdLevel);
    ZSTD_CCtx_setParameter(context, ZSTD_c_windowLog, kZstdWindowLog);
    ZSTD_CCtx_setParameter(context, ZSTD_c_checksumFlag, 0);
    // The frame does not state its unpacked size, so the receiver has to know the tile's
    // dimensions.
    ZSTD_CCtx_setParameter(context, ZSTD_c_contentSizeFlag, 0);
}

GrayTileCoder::~GrayTileCoder()
{
    ZSTD_freeCCtx(context);
}

GrayTileCoder& GrayTileCoder::forThisThread()
{
    thread_local GrayTileCoder coder;
    return coder;
}

bool GrayTileCoder::compressZstd(const uint8_t* prefix, size_t prefixSize,
                                 std::vector<uint8_t>& out, size_t offset)
{
    if (context == nullptr)
        return false;
    // Drops whatever a failed call left behind but keeps the parameters set in the constructor.
    ZSTD_CCtx_reset(context, ZSTD_reset_session_only);
    // zstd uses a prefix for the next frame only and refers to it without copying, so it is set
    // for each tile and must stay alive through the compression.
    if (prefix != nullptr && ZSTD_isError(ZSTD_CCtx_refPrefix(context, prefix, prefixSize)))
        return false;
    // Room for the worst case, cut to the real size below. The first offset bytes are left for the
    // caller to fill.
    out.resize(offset + ZSTD_compressBound(tile.size()));
    const size_t written = ZSTD_compress2(context, out.data() + offset, out.size() - offset,
                                          tile.data(), tile.size());
    if (ZSTD_isError(written))
        return false;
    out.resize(offset + written);
    return true;
}

bool GrayTileCoder::codeTile(const uint8_t* pixels, int32_t width, int32_t height,
                             int32_t rowStride, const uint8_t* reference, int32_t quality,
                             GrayTileResult& result)
{
    if (pixels == nullptr || width < 1 || height < 1)
        return false;
    result.bytes.clear();
    result.decoded = nullptr;
    result.losslessSize = result.deltaSize = result.jpegSize = 0;
    const size_t stride = size_t(rowStride < 1 ? width : rowStride);
    const size_t rowBytes = size_t(width);
    const size_t n = rowBytes * size_t(height);

    const uint8_t level = pixels[0];
    bool uniform = true;
    for (int32_t y = 0; y < height && uniform; ++y) {
        const uint8_t* row = pixels + size_t(y) * stride;
        uniform = std::all_of(row, row + rowBytes, [level](uint8_t v) { return v == level; });
    }
    if (uniform) {
        result.kind = GrayTileResult::Solid;
        result.bytes.assign(1, level);
        solid.assign(n, level);
        result.decoded = solid.data();
        return true;
    }

    // Packing drops any padding between rows, so that the tile lines up with the reference, which
    // is n packed levels too.
    tile.resize(n);
    for (int32_t y = 0; y < height; ++y)
        std::memcpy(tile.data() + size_t(y) * rowBytes, pixels + size_t(y) * stride, rowBytes);

    // A form that was not made is absent from the choice.
    constexpr uint64_t kAbsent = std::numeric_limits<uint64_t>::max();
    uint64_t losslessSize = kAbsent;
    if (compressZstd(nullptr, 0, lossless, 0))
        losslessSize = result.losslessSize = lossless.size();

    uint64_t deltaSize = kAbsent;
    if (reference != nullptr && compressZstd(reference, n, delta, kCrcBytes)) {
        // The CRC covers the reference, not the tile, so a receiver can check that it holds the
        // same levels before applying the difference. It is stored low byte first: 0x11223344
        // becomes 44 33 22 11.
        const uLong crc = crc32(crc32(0, nullptr, 0), reference, uInt(n));
        for (size_t i = 0; i < kCrcBytes; ++i)
            delta[i] = uint8_t(crc >> (8 * i));
        deltaSize = result.deltaSize = delta.size();
    }

    // A JPEG larger than the raw tile is never sent.
    uint64_t jpegSize = kAbsent;
    jpeg.setQuality(quality);
    if (jpeg.compressGrey(tile.data(), width, height, width)) {
        result.jpegSize = jpeg.size();
        if (jpeg.size() <= n)
            jpegSize = jpeg.size();
    }

    // Ties go to the exact forms, which keep the area known: at 900, 900 and 900 bytes lossless
    // wins, and at 900, 300 and 300 the delta beats the JPEG.
    if (losslessSize != kAbsent && losslessSize <= jpegSize && losslessSize <= deltaSize) {
        result.kind = GrayTileResult::Lossless;
        result.bytes.assign(lossless.begin(), lossless.end());
    } else if (deltaSize != kAbsent && deltaSize <= jpegSize) {
        result.kind = GrayTileResult::Delta;
        result.bytes.assign(delta.begin(), delta.end());
    } else if (jpegSize != kAbsent) {
        result.kind = GrayTileResult::Jpeg;
        result.bytes.assign(jpeg.data(), jpeg.data() + jpeg.size());
        // Returns early so that decoded stays null.
        return true;
    } else {
        return false;
    }
    // Both zstd forms unpack to exactly these levels.
    result.decoded = tile.data();
    return true;
}

} // namespace Vonari
