#include "core/RfbProtocol.h"

#include "base/FlightRecorder.h"
#include "base/ServerOptions.h"
#include "core/RfbWire.h"
#include "core/SysCapture.h"

namespace Vonari {

namespace {

// How the recorder carries a position: x in the high 16 bits, y in the low 16.
uint32_t packedPosition(uint16_t x, uint16_t y)
{
    return uint32_t(x) << 16 | y;
}

} // namespace

int RfbProtocol::writePointerAndCursor(IBuffer& out, bool withCursor, bool withPointer)
{
    int written = 0;
    if (withCursor && cursor.cursorPending) {
        cursor.write(out);
        cursor.cursorPending = false;
        ++written;
    }
    if (withPointer && pointerPending && hasEncoding(RfbEncoding::PointerPos)) {
        writeRectHeader(out, Rect{pendingY, pendingX, pendingY, pendingX},
                        RfbEncoding::PointerPos);
        sentX = pendingX;
        sentY = pendingY;
        FlightRecorder::mark(FlightKind::PointerSent, packedPosition(sentX, sentY));
        pointerPending = false;
        ++written;
    }
    return written;
}

void RfbProtocol::sendCursor(const Image& shape, const std::vector<uint8_t>& mask, int32_t hotX,
                             int32_t hotY, uint64_t serial, bool force)
{
    if (protocolState != Running)
        return;
    if (force) {
        cursor.known = false;
        cursor.identity = 0;
    }
    if (!cursor.update(shape, mask, hotX, hotY, hasEncoding(RfbEncoding::CursorWithAlpha),
                       hasEncoding(RfbEncoding::RichCursor), serial))
        return;

    // While the capture plugin is being replaced the shape keeps its size.
    double scale = 1.0;
    if (pump) {
        CaptureLock capture = pump->lockCapture();
        if (const SysCapture* plugin = capture.capture())
            scale = plugin->outputScale();
    }
    cursor.rescale(scale);
    cursor.convert(clientFormat, convColor, convClient, convSource);
}

void RfbProtocol::sendPointerPos(int32_t x, int32_t y)
{
    if (protocolState != Running || !hasEncoding(RfbEncoding::PointerPos)
        || !options().cursorPipeline)
        return;
    const uint16_t px = uint16_t(x);
    const uint16_t py = uint16_t(y);
    // The client already shows this position unless another one is still on its way; that
    // one must then be replaced, or the pointer would stay where it no longer is.
    if (px == sentX && py == sentY && !pointerPending)
        return;
    pendingX = px;
    pendingY = py;
    pointerPending = true;
    FlightRecorder::mark(FlightKind::PointerQueued, packedPosition(px, py));
}

} // namespace Vonari
