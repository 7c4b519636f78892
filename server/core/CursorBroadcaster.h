#pragma once

#include "base/Image.h"
#include "core/SysCapture.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace Vonari {

class ForcedOutputSize;
class FramePump;
class SessionRegistry;

// A crosshair drawn by the server in place of the PC's pointer shape.
struct VirtualCursorSettings
{
    bool enabled = false;
    int32_t size = 21;  // logical pixels
    int32_t border = 1; // logical pixels
};

// What the command line asks of the pointer clock.
struct CursorBroadcastSettings
{
    bool cursorPipeline = false; // poll and send cursor shapes and positions
    VirtualCursorSettings virtualCursor{};
};

// The pointer clock's work on the main thread: polls the capture plugin for the cursor's shape
// and position and posts what changed to the sessions whose clients want cursor shapes. With
// the virtual cursor on, the shape is a crosshair drawn for the display scale instead.
class CursorBroadcaster
{
public:
    // Positions are mapped into the clients' framebuffer at the size outputSize holds then.
    CursorBroadcaster(FramePump& pump, SessionRegistry& sessions,
                      const ForcedOutputSize& outputSize, const CursorBroadcastSettings& settings);

    CursorBroadcaster(const CursorBroadcaster&) = delete;
    CursorBroadcaster& operator=(const CursorBroadcaster&) = delete;

    // One tick of the pointer clock.
    void poll();
    // Posts the current shape to the sessions; copies, so that the next poll may overwrite it.
    void broadcastCursor(uint64_t serial, bool geometryChanged);
    // -1, the unknown position, reaches the client as 65,535.
    void broadcastPointerPos(int32_t x, int32_t y);

    // A client connected: the shape and the position go out afresh.
    void onClientConnected();
    // A client left: whether one still wants cursor shapes is asked again.
    void onClientGone();
    // Any thread: the next poll sends the shape, redrawn for the virtual cursor, and the
    // position afresh.
    void invalidate() { cursorScale = -1.0; }

private:
    // (x, y) on the captured desktop, mapped to the clients' framebuffer, or -1, -1 off the
    // desktop; broadcast unless the clients have it already.
    void pollPointer(int32_t x, int32_t y, int32_t nativeWidth, int32_t nativeHeight);
    // The crosshair drawn for the display scale into cursorImage, cursorMask and the hot spot.
    void buildVirtualCursor(double scale);

    FramePump& pump;
    SessionRegistry& sessions;
    const ForcedOutputSize& outputSize;
    const CursorBroadcastSettings settings;
    Image cursorImage;
    std::vector<uint8_t> cursorMask;
    int32_t hotX = 0;
    int32_t hotY = 0;
    bool cursorValid = false;
    bool cursorClientSeen = false;
    bool pointerSent = false;  // since the last connection
    int32_t lastPointerX = -1; // the position last broadcast
    int32_t lastPointerY = -1;
    // The display scale the cursor went out at (the virtual cursor was drawn at); -1.0 when
    // none. Sessions reset it from their own threads.
    std::atomic<double> cursorScale{-1.0};
};

} // namespace Vonari
