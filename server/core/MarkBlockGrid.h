#pragma once

#include "core/UpdateMarkRect.h"

#include <cstdint>

namespace Vonari {

class Encoder;

// The framebuffer cut into 256 x 256 blocks, numbered row by row; the last column and row are
// narrower where the size is not a multiple of 256.
class MarkBlockGrid
{
public:
    static constexpr int32_t kSide = 256;

    MarkBlockGrid(int32_t frameWidth, int32_t frameHeight);

    int32_t count() const { return columns * rows; }
    // Block number with the checksum the encoder gives for it.
    UpdateMarkBlock block(int32_t number, Encoder& encoder) const;

private:
    int32_t width;
    int32_t height;
    int32_t columns;
    int32_t rows;
};

} // namespace Vonari
