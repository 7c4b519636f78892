#pragma once

#include "support/JpegCoding.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

struct jpeg_compress_struct;

namespace Vonari {

class JpegCoefficientArrays;
struct JpegFailure;

// The libjpeg settings that cost processor time without changing the quantisation or sampling.
enum class JpegSpeed
{
    // Ours, fixed: the accurate integer DCT and Huffman tables optimised for each stream.
    Fixed,
    // The reference's Tight: the fast integer DCT and libjpeg's default, standard tables.
    Reference,
};

// libjpeg alone, coding as a given stream was coded, with our encoders' fixed settings (the
// floor of what our encoders spend on a rectangle) or with the reference's. Reads frame pixels
// (bytes B, G, R, X) where they lie; keeps its output buffer and, as our compressor does, the
// coefficient arrays of optimised streams, so that the floor is libjpeg's coding and not the
// page faults of its memory manager. Used by one thread.
class BareJpegCompressor
{
public:
    explicit BareJpegCompressor(JpegSpeed speed);
    ~BareJpegCompressor();

    BareJpegCompressor(const BareJpegCompressor&) = delete;
    BareJpegCompressor& operator=(const BareJpegCompressor&) = delete;

    // The stream's length; 0 when libjpeg failed.
    size_t compress(const uint8_t* bgrx, int32_t width, int32_t height, size_t rowStride,
                    const JpegCoding& coding);

private:
    struct Destination;

    void code(int32_t width, int32_t height, const JpegCoding& coding);

    JpegSpeed speed;
    std::unique_ptr<jpeg_compress_struct> cinfo;
    std::unique_ptr<JpegFailure> failure;
    std::unique_ptr<Destination> destination;
    std::unique_ptr<JpegCoefficientArrays> coefficients;
    std::vector<uint8_t> output;
    std::vector<uint8_t*> rows;
};

} // namespace Vonari
