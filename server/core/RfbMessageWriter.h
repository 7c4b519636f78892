#pragma once

#include "base/Rect.h"
#include "base/ThreadCheck.h"

#include <cstdint>
#include <string_view>

namespace Vonari {

class IBuffer;
class RfbCursor;
struct PixelFormat;
struct UpdateMarkRect;

// Every message the server sends its client, written in the byte order of the buffer handed
// in, and what waits for the next update besides pixels: a pointer position and a resolution
// change. A method that writes a whole message flushes it; the parts of an update wait for the
// update's own flush. Session thread only.
class RfbMessageWriter
{
public:
    // The framebuffer's size, the pixel format updates use until the client sets one, and the
    // desktop's name.
    void writeServerInit(IBuffer& out, uint16_t width, uint16_t height, const PixelFormat& format,
                         std::string_view name);
    // An update owns its framing: beginUpdate writes message type 0, padding and the number of
    // rectangles that follow; whoever writes one of them adds it; endUpdate checks the sum.
    void beginUpdate(IBuffer& out, uint16_t count);
    void addRectangles(int written) { update.written += written; }
    // Throws on a mismatch: the frame loop then drops the link before the rest is flushed, as
    // the client could no longer tell pixels from headers.
    void endUpdate();

    // Queues a position for the next update, unless the client shows it already.
    void queuePointer(uint16_t x, uint16_t y);
    bool pointerPending() const { return pointer.pending; }
    // Writes the pending cursor shape and pointer position that are asked for into the open
    // update; returns how many rectangles that was.
    int writePointerAndCursor(IBuffer& out, RfbCursor& cursor, bool withCursor,
                              bool withPointer);

    // The change goes out with the next update; a later one replaces one not yet sent.
    void queueResolution(int32_t width, int32_t height);
    bool resolutionPending() const { return resolution.pending; }
    // The pending change as an update of its own: DesktopConfiguration (-222) when the client
    // listed it, else DesktopSize (-223); dropped for a client that listed neither. True when
    // it was written.
    bool writeResolutionChange(IBuffer& out, bool configuration, bool desktopSize);
    // The framebuffer the client was last given, by ServerInit or a resolution change; empty
    // before ServerInit. No rectangle may leave it.
    const Rect& clientFramebuffer() const { return framebuffer; }

    // An update of nothing but its mark.
    void writeIdleMark(IBuffer& out, const UpdateMarkRect& mark);
    // Messages 251 to 253 exist only in the product's own client protocol.
    void writeLaneOffer(IBuffer& out, uint8_t lanes, uint16_t port, uint64_t token);
    void writeBacklight(IBuffer& out, uint8_t level);
    void writeWarmth(IBuffer& out, uint8_t level);
    void writeServerCutText(IBuffer& out, std::string_view utf8);

private:
    struct PendingPointer
    {
        bool pending = false;
        uint16_t x = 0;
        uint16_t y = 0;
        uint16_t sentX = 0; // where the client shows the pointer
        uint16_t sentY = 0;
    };
    struct PendingResolution
    {
        bool pending = false;
        int32_t width = 0;
        int32_t height = 0;
    };

    struct OpenUpdate
    {
        int declared = 0;
        int written = 0;
    };

    PendingPointer pointer;
    PendingResolution resolution;
    Rect framebuffer;
    OpenUpdate update;
    ThreadCheck sessionThread;
};

} // namespace Vonari
