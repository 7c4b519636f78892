#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

struct jpeg_compress_struct;

namespace Vonari {

class JpegCoefficientArrays;

// The one wrapper around libjpeg's compressor: pixel rows in, a complete baseline JFIF stream
// out, into a buffer it owns, keeps and only grows; libjpeg's whole-image coefficient arrays are
// kept from one stream to the next as well. Used by one thread at a time.
class JpegCompressor
{
public:
    // The output buffer's allocator: realloc's contract. Tests make growth fail with one that
    // answers null.
    using Reallocate = void* (*)(void* block, size_t bytes);

    // Pixel layouts libjpeg reads itself, by the bytes of one pixel in memory.
    enum class Layout
    {
        Bgrx,
        Rgbx,
        Xrgb,
        Xbgr,
        Rgb,
        Bgr,
        Grey,
    };

    static constexpr int32_t kDefaultQuality = 75;
    static constexpr size_t kGrowthStep = 65536;

    JpegCompressor();
    ~JpegCompressor();

    JpegCompressor(const JpegCompressor&) = delete;
    JpegCompressor& operator=(const JpegCompressor&) = delete;

    // Clamped to 1..100.
    void setQuality(int32_t q);
    int32_t currentQuality() const { return quality; }

    // Each answers true when data() and size() hold a new stream, false when the image is
    // empty or libjpeg failed; the compressor stays usable either way. Rows are rowStride
    // bytes apart.
    //
    // 32-bit pixels, bytes B, G, R, X when bgrx, else R, G, B, X. Luma sampled 2x1 when
    // subsample (4:2:2), 2x2 when vertical as well (4:2:0), else 1x1 (4:4:4).
    bool compress32(const uint8_t* pixels, int32_t width, int32_t height, int32_t rowStride,
                    bool bgrx, bool subsample, bool vertical);
    // Bytes R, G, B; never subsampled.
    bool compressRgb(const uint8_t* pixels, int32_t width, int32_t height, int32_t rowStride);
    // Colour pixels of any layout but Grey, never subsampled: the stream compressRgb makes of
    // the same colours, read where they lie.
    bool compressUnsampled(const uint8_t* pixels, int32_t width, int32_t height,
                           int32_t rowStride, Layout layout);
    // One byte a pixel; a rowStride of 0 or less means width.
    bool compressGrey(const uint8_t* pixels, int32_t width, int32_t height, int32_t rowStride);

    // The last stream, valid until the next compression.
    const uint8_t* data() const { return buffer; }
    size_t size() const { return streamSize; }
    size_t capacity() const { return bufferCapacity; }

    void useReallocator(Reallocate reallocate) { this->reallocate = reallocate; }

private:
    struct Destination;
    struct ErrorManager;

    bool compress(Layout layout, int32_t width, int32_t height, int h, int v);
    // Points rows at the scanlines; false when there is nothing to compress.
    bool pointRows(const uint8_t* pixels, int32_t width, int32_t height, int32_t rowStride);

    std::unique_ptr<jpeg_compress_struct> cinfo;
    std::unique_ptr<ErrorManager> errorManager;
    std::unique_ptr<Destination> destination;
    std::unique_ptr<JpegCoefficientArrays> coefficients;
    uint8_t* buffer = nullptr;
    size_t bufferCapacity = 0;
    size_t streamSize = 0;
    int32_t quality = kDefaultQuality;
    std::vector<uint8_t*> rows;
    Reallocate reallocate;
};

} // namespace Vonari
