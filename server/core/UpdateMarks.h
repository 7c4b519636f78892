#pragma once

#include "base/ThreadCheck.h"
#include "core/UpdateMarkRect.h"

#include <cstdint>

namespace Vonari {

class Encoder;
class Clock;
class IBuffer;
class MarkBlockGrid;
class RfbMessageWriter;

// A connection's update marks: the serial of every update and mark message, the blocks of the
// framebuffer each mark carries, and the idle marks that sweep the framebuffer while nothing
// else is sent, then keep a heartbeat. The blocks' checksums are the encoder's model of what
// the client holds; a call without an encoder or with an empty framebuffer carries no block.
// Session thread only.
class UpdateMarks
{
public:
    // clock paces the marks.
    UpdateMarks(Clock& clock, RfbMessageWriter& writer);

    // The client listed the update mark (-350).
    void setEnabled(bool on) { enabled = on; }
    bool isEnabled() const { return enabled; }

    // Of the last update or mark message; 0 before the first.
    uint32_t serial() const { return updateSerial; }
    // The serial of a new update.
    uint32_t nextSerial() { return ++updateSerial; }

    // Chooses the blocks an update's mark carries: as many as the time since the last one
    // owes, at most a mark's worth.
    void addUpdateMarks(UpdateMarkBlocks& blocks, Encoder* encoder, int32_t frameWidth,
                        int32_t frameHeight);
    // Writes an idle mark as an update of its own, when one is due; true when it did.
    bool sendUpdateMarks(IBuffer& out, Encoder* encoder, int32_t frameWidth,
                         int32_t frameHeight);

private:
    // Fills the first count entries with the blocks from markCursor on, which moves past them.
    void takeMarkBlocks(UpdateMarkBlocks& blocks, int32_t count, Encoder& encoder,
                        const MarkBlockGrid& grid);

    Clock& clock;
    RfbMessageWriter& writer;
    bool enabled = false;
    uint32_t updateSerial = 0;
    int32_t markCursor = 0;       // the next block a mark carries
    double markCarry = 0.0;       // fractional blocks the update marks still owe
    int64_t lastMarkTime = 0;     // clock ns of the last update's mark; 0 before it
    int32_t idleMarked = 0;       // blocks idle marks carried since the last update's mark
    int64_t lastIdleMarkTime = 0; // clock ns; 0 before the first idle mark
    ThreadCheck sessionThread;
};

} // namespace Vonari
