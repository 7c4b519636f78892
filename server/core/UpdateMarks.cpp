#include "core/UpdateMarks.h"

#include "base/Clock.h"
#include "core/MarkBlockGrid.h"
#include "core/RfbMessageWriter.h"

#include <algorithm>

namespace Vonari {

namespace {

// While updates flow, their marks cover the whole framebuffer this often per second.
constexpr double kSweepsPerSecond = 2.0;
// While sweeping, each idle mark carries eight blocks and the whole framebuffer takes this long
// divided by the number of blocks: half a second whatever its size.
constexpr int64_t kSweepNsPerBlockCount = 4'000'000'000;
constexpr int64_t kHeartbeatNs = 500'000'000;

bool carriesBlocks(const Encoder* encoder, int32_t frameWidth, int32_t frameHeight)
{
    return encoder && frameWidth > 0 && frameHeight > 0;
}

} // namespace

UpdateMarks::UpdateMarks(Clock& markClock, RfbMessageWriter& messageWriter)
    : clock(markClock), writer(messageWriter)
{
}

void UpdateMarks::takeMarkBlocks(UpdateMarkBlocks& blocks, int32_t count, Encoder& encoder,
                                 const MarkBlockGrid& grid)
{
    sessionThread.check("UpdateMarks");
    const int32_t total = grid.count();
    for (int32_t i = 0; i < count; ++i)
        blocks[size_t(i)] = grid.block((markCursor + i) % total, encoder);
    markCursor = (markCursor + count) % total;
}

void UpdateMarks::addUpdateMarks(UpdateMarkBlocks& blocks, Encoder* encoder, int32_t frameWidth,
                                 int32_t frameHeight)
{
    sessionThread.check("UpdateMarks");
    blocks.fill(UpdateMarkBlock{});
    // The screen has just changed, whether or not this mark carries a block: the idle marks
    // sweep it again before they fall back to the heartbeat.
    idleMarked = 0;
    if (!carriesBlocks(encoder, frameWidth, frameHeight))
        return;

    const MarkBlockGrid grid(frameWidth, frameHeight);
    const int64_t now = clock.nowNs();
    const double elapsedSeconds = lastMarkTime == 0 ? 0.0 : double(now - lastMarkTime) / 1e9;
    lastMarkTime = now;
    const double owed = std::min(elapsedSeconds * grid.count() * kSweepsPerSecond + markCarry,
                                 double(UpdateMarkRect::kBlocks));
    const int32_t count = int32_t(owed);
    markCarry = owed - count;
    if (count >= 1)
        takeMarkBlocks(blocks, count, *encoder, grid);
}

bool UpdateMarks::sendUpdateMarks(IBuffer& out, Encoder* encoder, int32_t frameWidth,
                                  int32_t frameHeight)
{
    sessionThread.check("UpdateMarks");
    if (!enabled || !carriesBlocks(encoder, frameWidth, frameHeight))
        return false;

    const MarkBlockGrid grid(frameWidth, frameHeight);
    const int32_t blocks = grid.count();
    const bool sweeping = idleMarked < blocks;
    const int64_t intervalNs = sweeping ? kSweepNsPerBlockCount / blocks : kHeartbeatNs;
    const int64_t now = clock.nowNs();
    if (lastIdleMarkTime != 0 && now - lastIdleMarkTime < intervalNs)
        return false;
    lastIdleMarkTime = now;

    const int32_t carried = sweeping ? std::min(blocks - idleMarked, UpdateMarkRect::kBlocks) : 0;
    UpdateMarkRect mark;
    takeMarkBlocks(mark.blocks, carried, *encoder, grid);
    idleMarked += carried;
    mark.serial = nextSerial();
    writer.writeIdleMark(out, mark);
    return true;
}

} // namespace Vonari
