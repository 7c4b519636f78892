/*
 * Turns a block number into a pixel rectangle clipped to the frame and pairs it with the encoder's
 * checksum of those pixels.
 */
#include "core/MarkBlockGrid.h"

#include "encoders/Encoder.h"

#include <algorithm>

namespace Vonari {

MarkBlockGrid::MarkBlockGrid(int32_t frameWidth, int32_t frameHeight)
    : width(frameWidth),
      height(frameHeight),
      columns((frameWidth + kSide - 1) / kSide),
      rows((frameHeight + kSide - 1) / kSide)
{
}

UpdateMarkBlock MarkBlockGrid::block(int32_t number, Encoder& encoder) const
{
    // A 600 x 300 frame has 3 columns, so block 5 starts at 512, 256 and is clipped to 88 x 44.
    const int32_t x = number % columns * kSide;
    const int32_t y = number / columns * kSide;
    const int32_t blockWidth = std::min(width - x, kSide);
    const int32_t blockHeight = std::min(height - y, kSide);
    return {uint16_t(x), uint16_t(y), uint16_t(blockWidth), uint16_t(blockHeight),
            encoder.regionChecksum(x, y, blockWidth, blockHeight)};
}

} // namespace Vonari
