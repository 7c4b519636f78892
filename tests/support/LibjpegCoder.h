#pragma once

#include <cstdint>
#include <memory>
#include <vector>

struct jpeg_compress_struct;

namespace Vonari {

// What one stream is coded from, as our compressor takes it.
struct LibjpegInput
{
    const uint8_t* pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t rowStride = 0;
    int components = 4; // 4: bytes B, G, R, X when bgrx, else R, G, B, X; 3: R, G, B; 1: grey
    bool bgrx = true;
    int32_t quality = 75;
    int lumaH = 1; // the luma component's sampling factors; chroma is never subsampled itself
    int lumaV = 1;
};

// libjpeg alone, with its own memory manager, set as our encoders set it (the accurate integer
// DCT, optimised Huffman tables): the stream our coding must equal byte for byte. A fresh coder
// per stream carries nothing from one image to the next.
class LibjpegCoder
{
public:
    LibjpegCoder();
    ~LibjpegCoder();

    LibjpegCoder(const LibjpegCoder&) = delete;
    LibjpegCoder& operator=(const LibjpegCoder&) = delete;

    // The stream; empty when libjpeg failed.
    std::vector<uint8_t> code(const LibjpegInput& input);

    jpeg_compress_struct& compressor() { return *cinfo; }

private:
    struct Failure;

    std::unique_ptr<jpeg_compress_struct> cinfo;
    std::unique_ptr<Failure> failure;
};

} // namespace Vonari
