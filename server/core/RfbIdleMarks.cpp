#include "core/RfbProtocol.h"

#include "base/IBuffer.h"
#include "core/SteadyTime.h"
#include "encoders/EncoderSet.h"

#include <algorithm>

namespace Vonari {

namespace {

constexpr int32_t kBlockSide = 256;
// While sweeping, each mark carries eight blocks and the whole framebuffer takes this long
// divided by the number of blocks: half a second whatever its size.
constexpr int64_t kSweepNsPerBlockCount = 4'000'000'000;
constexpr int64_t kHeartbeatNs = 500'000'000;

// The framebuffer cut into 256 x 256 blocks, numbered row by row.
struct BlockGrid
{
    int32_t width;
    int32_t height;
    int32_t columns = (width + kBlockSide - 1) / kBlockSide;
    int32_t rows = (height + kBlockSide - 1) / kBlockSide;

    int32_t count() const { return columns * rows; }

    UpdateMarkBlock block(int32_t number, Encoder& encoder) const
    {
        const int32_t x = number % columns * kBlockSide;
        const int32_t y = number / columns * kBlockSide;
        const int32_t blockWidth = std::min(width - x, kBlockSide);
        const int32_t blockHeight = std::min(height - y, kBlockSide);
        return {uint16_t(x), uint16_t(y), uint16_t(blockWidth), uint16_t(blockHeight),
                encoder.regionChecksum(x, y, blockWidth, blockHeight)};
    }
};

} // namespace

bool RfbProtocol::sendUpdateMarks(IBuffer& out)
{
    Encoder* encoder = encoderSet ? encoderSet->currentEncoder() : nullptr;
    if (!updateMarks || !encoder || frameView.width <= 0 || frameView.height <= 0)
        return false;

    const BlockGrid grid{frameView.width, frameView.height};
    const int32_t blocks = grid.count();
    const bool sweeping = idleMarked < blocks;
    const int64_t intervalNs = sweeping ? kSweepNsPerBlockCount / blocks : kHeartbeatNs;
    const int64_t now = steadyNanos();
    if (lastIdleMarkTime != 0 && now - lastIdleMarkTime < intervalNs)
        return false;
    lastIdleMarkTime = now;

    const int32_t carried = sweeping ? std::min(blocks - idleMarked, UpdateMarkRect::kBlocks) : 0;
    UpdateMarkRect mark;
    for (int32_t i = 0; i < carried; ++i)
        mark.blocks[size_t(i)] = grid.block((markCursor + i) % blocks, *encoder);
    idleMarked += carried;
    markCursor = (markCursor + carried) % blocks;
    mark.serial = ++updateSerial;

    writeUpdateHeader(out, 1);
    mark.write(out);
    out.flush();
    return true;
}

} // namespace Vonari
