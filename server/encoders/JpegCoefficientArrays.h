#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

struct jpeg_compress_struct;
struct jpeg_memory_mgr;

namespace Vonari {

// The whole-image coefficient arrays libjpeg keeps while it optimises a stream's Huffman tables,
// held from one image to the next. The library's own memory manager frees them with every image
// and asks the system for them afresh, which for a large rectangle costs a page fault for every
// page of them. Takes over those arrays of one compressor, through its memory manager's methods
// and its client_data, for the compressor's life; used by the compressor's thread alone.
class JpegCoefficientArrays
{
public:
    explicit JpegCoefficientArrays(jpeg_compress_struct& compressor);
    ~JpegCoefficientArrays();

    JpegCoefficientArrays(const JpegCoefficientArrays&) = delete;
    JpegCoefficientArrays& operator=(const JpegCoefficientArrays&) = delete;

    // The coefficient storage held, which only grows.
    size_t heldBytes() const { return blockBytes; }

private:
    struct Methods;

    // One array an image asked for, rows of blocksPerRow coefficient blocks.
    struct Array
    {
        uint32_t blocksPerRow = 0;
        uint32_t rows = 0;
        bool zeroed = false;
        size_t firstRow = 0; // its rows' place among rowPointers, once laid out
    };

    // libjpeg asks for one array per component: at most its component limit.
    static constexpr size_t kMostArrays = 10;

    bool owns(const void* array) const;
    // Lays the image's arrays out in the held storage, growing it when the image needs more;
    // false when the storage could not grow.
    bool layOut();

    jpeg_compress_struct& compressor;
    // The library's own methods, for what is not taken over.
    std::unique_ptr<jpeg_memory_mgr> library;
    std::array<Array, kMostArrays> arrays{};
    size_t arrayCount = 0;
    bool laidOut = false;
    void* blocks = nullptr;
    size_t blockBytes = 0;
    void* rowPointers = nullptr; // JBLOCKROWs, rowCapacity of them
    size_t rowCapacity = 0;
};

} // namespace Vonari
