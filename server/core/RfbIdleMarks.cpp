#include "core/RfbProtocol.h"

#include "base/IBuffer.h"

#include <algorithm>

namespace Vonari {

namespace {

// While sweeping, each mark carries eight blocks and the whole framebuffer takes this long
// divided by the number of blocks: half a second whatever its size.
constexpr int64_t kSweepNsPerBlockCount = 4'000'000'000;
constexpr int64_t kHeartbeatNs = 500'000'000;

} // namespace

bool RfbProtocol::sendUpdateMarks(IBuffer& out)
{
    Encoder* encoder = markEncoder();
    if (!updateMarks || !encoder)
        return false;

    const int32_t blocks = MarkBlockGrid(frameView.width, frameView.height).count();
    const bool sweeping = idleMarked < blocks;
    const int64_t intervalNs = sweeping ? kSweepNsPerBlockCount / blocks : kHeartbeatNs;
    const int64_t now = clientClock.nowNs();
    if (lastIdleMarkTime != 0 && now - lastIdleMarkTime < intervalNs)
        return false;
    lastIdleMarkTime = now;

    const int32_t carried = sweeping ? std::min(blocks - idleMarked, UpdateMarkRect::kBlocks) : 0;
    UpdateMarkRect mark;
    takeMarkBlocks(mark.blocks, carried, *encoder);
    idleMarked += carried;
    mark.serial = ++updateSerial;

    writeUpdateHeader(out, 1);
    mark.write(out);
    out.flush();
    return true;
}

} // namespace Vonari
