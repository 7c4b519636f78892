#include "core/RfbProtocol.h"

#include "encoders/EncoderSet.h"

#include <algorithm>

namespace Vonari {

namespace {

// While updates flow, their marks cover the whole framebuffer this often per second.
constexpr double kSweepsPerSecond = 2.0;

} // namespace

Encoder* RfbProtocol::markEncoder() const
{
    if (!encoderSet || frameView.width <= 0 || frameView.height <= 0)
        return nullptr;
    return encoderSet->currentEncoder();
}

void RfbProtocol::takeMarkBlocks(UpdateMarkBlocks& blocks, int32_t count, Encoder& encoder)
{
    const MarkBlockGrid grid(frameView.width, frameView.height);
    const int32_t total = grid.count();
    for (int32_t i = 0; i < count; ++i)
        blocks[size_t(i)] = grid.block((markCursor + i) % total, encoder);
    markCursor = (markCursor + count) % total;
}

void RfbProtocol::addUpdateMarks(UpdateMarkBlocks& blocks)
{
    blocks.fill(UpdateMarkBlock{});
    // The screen has just changed, whether or not this mark carries a block: the idle marks
    // sweep it again before they fall back to the heartbeat.
    idleMarked = 0;
    Encoder* encoder = markEncoder();
    if (!encoder)
        return;

    const int32_t total = MarkBlockGrid(frameView.width, frameView.height).count();
    const int64_t now = clientClock.nowNs();
    const double elapsedSeconds = lastMarkTime == 0 ? 0.0 : double(now - lastMarkTime) / 1e9;
    lastMarkTime = now;
    const double owed
        = std::min(elapsedSeconds * total * kSweepsPerSecond + markCarry,
                   double(UpdateMarkRect::kBlocks));
    const int32_t count = int32_t(owed);
    markCarry = owed - count;
    if (count >= 1)
        takeMarkBlocks(blocks, count, *encoder);
}

} // namespace Vonari
