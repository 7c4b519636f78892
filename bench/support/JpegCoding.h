#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

struct jpeg_decompress_struct;

namespace Vonari {

struct JpegFailure;

// How one baseline JPEG stream was coded, as its header tells: enough to code the same pixels
// again with the same quantisation and sampling.
struct JpegCoding
{
    static constexpr int kMaxComponents = 3;
    static constexpr int kTables = 2;
    static constexpr int kCoefficients = 64;

    int components = 0; // 1 grey, 3 colour
    std::array<uint8_t, kMaxComponents> hSampling{};
    std::array<uint8_t, kMaxComponents> vSampling{};
    std::array<uint8_t, kMaxComponents> table{}; // each component's quantisation table
    // In natural order, as libjpeg keeps them.
    std::array<std::array<uint16_t, kCoefficients>, kTables> quantisation{};
};

// Reads JpegCoding from streams' headers, on one decompressor it keeps. Used by one thread.
class JpegCodingReader
{
public:
    JpegCodingReader();
    ~JpegCodingReader();

    JpegCodingReader(const JpegCodingReader&) = delete;
    JpegCodingReader& operator=(const JpegCodingReader&) = delete;

    // False when the stream has no readable header, or a layout JpegCoding cannot hold.
    bool read(std::span<const uint8_t> stream, JpegCoding& coding);

private:

    std::unique_ptr<jpeg_decompress_struct> dinfo;
    std::unique_ptr<JpegFailure> failure;
};

} // namespace Vonari
