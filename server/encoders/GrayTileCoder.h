#pragma once

#include "encoders/JpegCompressor.h"

#include <cstddef>
#include <cstdint>
#include <vector>

struct ZSTD_CCtx_s;

namespace Vonari {

// One grey tile coded in the smallest form it has.
struct GrayTileResult
{
    enum Kind : uint8_t
    {
        Solid = 0,
        Lossless = 1,
        Delta = 2,
        Jpeg = 3,
    };

    uint8_t kind = Jpeg;
    std::vector<uint8_t> bytes;
    const uint8_t* decoded = nullptr; // what the client will hold; null for a JPEG
    uint64_t losslessSize = 0;        // 0: that form was not made
    uint64_t deltaSize = 0;
    uint64_t jpegSize = 0;
};

// What codes grey tiles on one thread: a zstd context, a grey JPEG compressor and their buffers,
// all reused from tile to tile.
class GrayTileCoder
{
public:
    // zstd's settings for every form: what the client's decoder expects.
    static constexpr int kZstdLevel = 3;
    static constexpr int kZstdWindowLog = 18;

    GrayTileCoder();
    ~GrayTileCoder();

    GrayTileCoder(const GrayTileCoder&) = delete;
    GrayTileCoder& operator=(const GrayTileCoder&) = delete;

    // The calling thread's coder, made at its first tile and ended with the thread.
    static GrayTileCoder& forThisThread();

    // Codes width x height levels (rows rowStride apart; below 1 means width) as one solid
    // level, a zstd frame, a zstd frame against the reference (the client's levels there, or
    // null) after the reference's CRC-32, or a grey JPEG at quality, whichever is smallest. A
    // form that could not be made is left out, and a JPEG larger than the raw tile is never
    // chosen. False when pixels is null, the tile empty, or no form could be made.
    bool codeTile(const uint8_t* pixels, int32_t width, int32_t height, int32_t rowStride,
                  const uint8_t* reference, int32_t quality, GrayTileResult& result);

private:
    bool compressZstd(const uint8_t* prefix, size_t prefixSize, std::vector<uint8_t>& out,
                      size_t offset);

    ZSTD_CCtx_s* context;
    JpegCompressor jpeg;
    std::vector<uint8_t> tile;
    std::vector<uint8_t> solid;
    std::vector<uint8_t> lossless;
    std::vector<uint8_t> delta;
};

} // namespace Vonari
