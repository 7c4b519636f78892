#include "core/CursorBroadcaster.h"

#include "core/CaptureLock.h"
#include "core/ForcedOutputSize.h"
#include "core/FramePump.h"
#include "core/RfbInput.h"
#include "core/IProtocol.h"
#include "core/SessionRegistry.h"
#include "core/SysCapture.h"
#include "core/VirtualCursor.h"
#include "encoders/ColorSIMD.h"

#include <algorithm>
#include <cmath>

namespace Vonari {

namespace {

// Scales closer than this to the ones seen last are the same geometry.
constexpr double kScaleTolerance = 0.01;

// Opaque white and black, 0xAARRGGBB.
constexpr uint32_t kCrosshairEdge = 0xFFFFFFFF;
constexpr uint32_t kCrosshairInside = 0xFF000000;

// Whether the plugin's scales or native size moved since the poll saw them last; the new ones
// are then remembered.
bool geometryMoved(SysCapture& plugin)
{
    const CaptureGeometry now{plugin.outputScale(), plugin.displayScale(), plugin.nativeSize()};
    const CaptureGeometry& seen = plugin.seenGeometry();
    if (std::abs(now.outputScale - seen.outputScale) <= kScaleTolerance
        && std::abs(now.displayScale - seen.displayScale) <= kScaleTolerance
        && now.native == seen.native)
        return false;
    plugin.setSeenGeometry(now);
    return true;
}

} // namespace

CursorBroadcaster::CursorBroadcaster(FramePump& framePump, SessionRegistry& registry,
                                     const ForcedOutputSize& forcedOutputSize,
                                     const CursorBroadcastSettings& broadcastSettings)
    : pump(framePump), sessions(registry), outputSize(forcedOutputSize),
      settings(broadcastSettings)
{
}

void CursorBroadcaster::poll()
{
    if (!settings.cursorPipeline || !pump.hasPlugin() || sessions.empty())
        return;
    if (!cursorClientSeen) {
        cursorClientSeen = sessions.anyWantsCursor();
        if (!cursorClientSeen)
            return;
    }

    CaptureLock capture(pump);
    SysCapture* plugin = capture.capture();
    if (!plugin)
        return; // the plugin is being replaced
    const bool geometryChanged = geometryMoved(*plugin);
    const CaptureSize native = plugin->nativeSize();
    const double scale = plugin->displayScale();
    // The scale the cursor went out at. A session sets it to -1 when its client lists its
    // encodings or changes its format; that client then needs the shape and the position
    // again, and a client that listed the cursor encodings only now may have missed both.
    // Compared and swapped, so that a -1 set meanwhile is seen at the next tick.
    double sentScale = cursorScale.load();
    if (scale != sentScale && cursorScale.compare_exchange_strong(sentScale, scale)) {
        cursorValid = false;
        pointerSent = false;
    }
    int32_t x = -1;
    int32_t y = -1;

    if (settings.virtualCursor.enabled) {
        plugin->cursorPos(x, y);
        capture.unlock();
        pollPointer(x, y, native.width, native.height);
        if (cursorValid)
            return;
        buildVirtualCursor(scale);
        cursorValid = true;
        broadcastCursor(0, geometryChanged);
        return;
    }

    const bool shapeChanged = plugin->cursorChanged();
    plugin->cursorPos(x, y);
    const bool shapeWanted = shapeChanged || geometryChanged || !cursorValid;
    const bool shapeTaken = shapeWanted && plugin->cursorShape(cursorImage, cursorMask, hotX, hotY);
    const uint64_t serial = shapeTaken ? plugin->cursorSerial() : 0;
    capture.unlock();
    pollPointer(x, y, native.width, native.height);
    if (!shapeWanted)
        return;
    cursorValid = shapeTaken;
    if (shapeTaken)
        broadcastCursor(serial, geometryChanged);
}

void CursorBroadcaster::pollPointer(int32_t x, int32_t y, int32_t nativeWidth, int32_t nativeHeight)
{
    if (x >= 0 && x < nativeWidth && y >= 0 && y < nativeHeight) {
        mapPointToOutput(x, y, nativeWidth, nativeHeight, outputSize.current());
    } else {
        x = -1;
        y = -1;
    }
    if (pointerSent && x == lastPointerX && y == lastPointerY)
        return;
    pointerSent = true;
    lastPointerX = x;
    lastPointerY = y;
    broadcastPointerPos(x, y);
}

void CursorBroadcaster::buildVirtualCursor(double scale)
{
    const CrosshairGeometry geometry = CrosshairGeometry::at(
        settings.virtualCursor.size, settings.virtualCursor.border, scale);
    const int32_t side = geometry.canvas;
    cursorImage.allocate(side, side, kFrameFormat);
    std::fill_n(cursorImage.data(), cursorImage.byteCount(), uint8_t(0));
    auto* pixels = reinterpret_cast<uint32_t*>(cursorImage.data());
    drawVirtualCursor(pixels, geometry, kCrosshairEdge, kCrosshairInside);

    const size_t rowBytes = (size_t(side) + 7) / 8;
    cursorMask.resize(rowBytes * size_t(side));
    for (int32_t row = 0; row < side; ++row)
        alphaToMask(pixels + size_t(row) * size_t(side), size_t(side), 0,
                    cursorMask.data() + size_t(row) * rowBytes);
    hotX = geometry.centre;
    hotY = geometry.centre;
}

void CursorBroadcaster::onClientConnected()
{
    cursorValid = false;
    cursorClientSeen = false;
    pointerSent = false;
    cursorScale = -1.0;
}

void CursorBroadcaster::onClientGone()
{
    cursorClientSeen = false;
}

void CursorBroadcaster::broadcastCursor(uint64_t serial, bool geometryChanged)
{
    sessions.forEachSession([image = cursorImage, mask = cursorMask, x = hotX, y = hotY,
                             serial, geometryChanged](IProtocol* protocol) {
        if (protocol->takesCursorShapes())
            protocol->sendCursor(image, mask, x, y, serial, geometryChanged);
    });
}

void CursorBroadcaster::broadcastPointerPos(int32_t x, int32_t y)
{
    sessions.forEachSession([px = uint16_t(x), py = uint16_t(y)](IProtocol* protocol) {
        if (protocol->takesCursorShapes())
            protocol->sendPointerPos(px, py);
    });
}

} // namespace Vonari
