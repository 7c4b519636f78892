/*
 * Serialises the server's messages into the buffer it is given and remembers what the client was
 * last told. An update is opened with a declared rectangle count, whoever writes rectangles adds
 * them to a tally, and endUpdate compares the two. Pointer positions and resolution changes are
 * queued and written later, the newest replacing an older one. Each method defined here first
 * checks that it runs on the session thread, as the queued values and the tally have no lock.
 */
#include "core/RfbMessageWriter.h"

#include "base/FlightRecorder.h"
#include "base/IBuffer.h"
#include "base/Log.h"
#include "base/PixelFormat.h"
#include "core/RfbCursor.h"
#include "core/RfbWire.h"
#include "core/UpdateMarkRect.h"

#include <stdexcept>
#include <string>

namespace Vonari {

namespace {

// Numbered apart from the client's messages: Backlight is 252 here but 253 in
// RfbMessageReader::ClientMessage.
enum class ServerMessage : uint8_t {
    FramebufferUpdate = 0,
    ServerCutText = 3,
    LaneOffer = 251,
    Backlight = 252,
    Warmth = 253,
};

// How the recorder carries a position: x in the high 16 bits, y in the low 16.
uint32_t packedPosition(uint16_t x, uint16_t y)
{
    return uint32_t(x) << 16 | y;
}

// The 16 raw bytes of the RFB pixel format; its maxima are big-endian whatever the link's order.
void putPixelFormat(IBuffer& out, const PixelFormat& format)
{
    // The cast to char keeps the low byte, so a maximum of 255 goes out as 00 FF.
    const char bytes[16] = {
        char(format.bpp), char(format.depth), char(format.bigEndian), char(format.trueColour),
        char(format.redMax >> 8), char(format.redMax), char(format.greenMax >> 8),
        char(format.greenMax), char(format.blueMax >> 8), char(format.blueMax),
        char(format.redShift), char(format.greenShift), char(format.blueShift), 0, 0, 0};
    out.writeRawData(bytes, int(sizeof bytes));
}

void writePanelLevel(IBuffer& out, ServerMessage type, uint8_t level)
{
    out.put(uint8_t(type)).put(level);
    out.flush();
}

} // namespace

void RfbMessageWriter::writeServerInit(IBuffer& out, uint16_t width, uint16_t height,
                                       const PixelFormat& format, std::string_view name)
{
    sessionThread.check("RfbMessageWriter");
    out.put(width).put(height);
    // Rect takes top, left, bottom, right, hence the height before the width.
    framebuffer = Rect{0, 0, height, width};
    putPixelFormat(out, format);
    out.put(uint32_t(name.size()));
    out.writeRawData(name.data(), int(name.size()));
    out.flush();
}

void RfbMessageWriter::beginUpdate(IBuffer& out, uint16_t count)
{
    sessionThread.check("RfbMessageWriter");
    out.put(uint8_t(ServerMessage::FramebufferUpdate)).put(uint8_t(0)).put(count);
    // Starts the tally afresh. The count is already in the buffer, so it cannot be corrected
    // later.
    update = {count, 0};
}

void RfbMessageWriter::endUpdate()
{
    sessionThread.check("RfbMessageWriter");
    // With 3 declared and 2 written, the client would read the next message as the third
    // rectangle.
    if (update.written != update.declared)
        throw std::runtime_error("update declared " + std::to_string(update.declared)
                                 + " rectangles but wrote " + std::to_string(update.written));
}

void RfbMessageWriter::queuePointer(uint16_t x, uint16_t y)
{
    sessionThread.check("RfbMessageWriter");
    // The client already shows this position unless another one is still on its way; that
    // one must then be replaced, or the pointer would stay where it no longer is.
    if (x == pointer.sentX && y == pointer.sentY && !pointer.pending)
        return;
    // Example: the client shows 10,10 and 20,20 is pending; a return to 10,10 overwrites it here.
    pointer.x = x;
    pointer.y = y;
    pointer.pending = true;
    FlightRecorder::mark(FlightKind::PointerQueued, packedPosition(x, y));
}

// The flags are the ones the caller counted for beginUpdate; writing by pending state alone could
// add a rectangle the header did not declare.
int RfbMessageWriter::writePointerAndCursor(IBuffer& out, RfbCursor& cursor, bool withCursor,
                                            bool withPointer)
{
    sessionThread.check("RfbMessageWriter");
    int written = 0;
    if (withCursor && cursor.pending()) {
        cursor.write(out);
        ++written;
    }
    if (withPointer && pointer.pending) {
        writeRectHeader(out, Rect{pointer.y, pointer.x, pointer.y, pointer.x},
                        RfbEncoding::PointerPos);
        pointer.sentX = pointer.x;
        pointer.sentY = pointer.y;
        FlightRecorder::mark(FlightKind::PointerSent, packedPosition(pointer.x, pointer.y));
        pointer.pending = false;
        ++written;
    }
    // Counted here, so a caller must not add the returned number again.
    addRectangles(written);
    return written;
}

void RfbMessageWriter::queueResolution(int32_t width, int32_t height)
{
    sessionThread.check("RfbMessageWriter");
    resolution = {true, width, height};
}

bool RfbMessageWriter::writeResolutionChange(IBuffer& out, bool configuration, bool desktopSize)
{
    sessionThread.check("RfbMessageWriter");
    // Left pending, the change would be tried again at each update.
    if (!configuration && !desktopSize) {
        logOutput("client doesn't support resolution updates, clearing flag");
        resolution.pending = false;
        return false;
    }

    const uint16_t width = uint16_t(resolution.width);
    const uint16_t height = uint16_t(resolution.height);
    beginUpdate(out, 1);
    writeRectHeader(out, Rect{0, 0, height, width},
                    configuration ? RfbEncoding::DesktopConfiguration : RfbEncoding::DesktopSize);
    if (configuration) {
        // Only DesktopConfiguration has a body: 12 bytes, ending in the new size once more.
        out.put(uint8_t(1)).put(uint8_t(0)).put(uint16_t(0));
        out.put(uint16_t(0)).put(uint16_t(0)).put(width).put(height);
    }
    addRectangles(1);
    endUpdate();
    out.flush();
    // Later rectangles are bounded by this, so it changes only once the new size has been written
    // for the client.
    framebuffer = Rect{0, 0, height, width};
    resolution.pending = false;
    logOutput("notified");
    return true;
}

void RfbMessageWriter::writeIdleMark(IBuffer& out, const UpdateMarkRect& mark)
{
    sessionThread.check("RfbMessageWriter");
    beginUpdate(out, 1);
    mark.write(out);
    addRectangles(1);
    endUpdate();
    out.flush();
}

void RfbMessageWriter::writeLaneOffer(IBuffer& out, uint8_t lanes, uint16_t port, uint64_t token)
{
    sessionThread.check("RfbMessageWriter");
    // 12 bytes: type, lane count, 2 for the port, 8 for the token.
    out.put(uint8_t(ServerMessage::LaneOffer)).put(lanes).put(port).put(token);
    out.flush();
}

void RfbMessageWriter::writeBacklight(IBuffer& out, uint8_t level)
{
    sessionThread.check("RfbMessageWriter");
    writePanelLevel(out, ServerMessage::Backlight, level);
}

void RfbMessageWriter::writeWarmth(IBuffer& out, uint8_t level)
{
    sessionThread.check("RfbMessageWriter");
    writePanelLevel(out, ServerMessage::Warmth, level);
}

void RfbMessageWriter::writeServerCutText(IBuffer& out, std::string_view utf8)
{
    sessionThread.check("RfbMessageWriter");
    out.put(uint8_t(ServerMessage::ServerCutText)).put(uint8_t(0)).put(uint16_t(0));
    // The length is in bytes, not characters: a two-byte UTF-8 letter counts as 2.
    out.put(uint32_t(utf8.size()));
    out.writeRawData(utf8.data(), int(utf8.size()));
    out.flush();
}

} // namespace Vonari
