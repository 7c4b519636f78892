/*
 * Cuts the client's byte stream into messages and turns them into calls on the handler.
 * readMessage peeks at the type byte, asks messageSize for the full length from a table of shapes,
 * and consumes a known message only once all of it has arrived. It reads an update request itself
 * and leaves the other types to dispatch, which must read exactly the bytes the table counted, or
 * the next message would start at the wrong byte. When too little has arrived, wanted tells the
 * caller how much to wait for.
 */
#include "core/RfbMessageReader.h"

#include "base/FlightZone.h"
#include "core/RfbMessageHandler.h"
#include "links/ILink.h"

#include <algorithm>
#include <iterator>

namespace Vonari {

namespace {

using enum RfbMessageReader::ClientMessage;

// How long a message is: a fixed head, plus, for messages that carry a list, a count inside
// the head times the bytes of one item.
struct MessageShape
{
    uint8_t type;
    // Counts the type byte too: KeyEvent's 8 are the type, the flag, 2 of padding and 4 of keysym.
    int64_t headBytes;
    int countOffset;
    int countBytes; // 0: the head is the whole message
    int64_t itemBytes;
};

// A row must match what is read for its type. SetEncodings with 3 entries takes 4 + 3 * 4 = 16
// bytes.
constexpr MessageShape kMessageShapes[] = {
    {SetPixelFormat, 20, 0, 0, 0},
    {SetColourMapEntries, 6, 4, 2, 6},
    {SetEncodings, 4, 2, 2, 4},
    {FramebufferUpdateRequest, 10, 0, 0, 0},
    {KeyEvent, 8, 0, 0, 0},
    {PointerEvent, 6, 0, 0, 0},
    {ClientCutText, 8, 4, 4, 1},
    {LanesOpened, 2, 0, 0, 0},
    {PanelRate, 2, 0, 0, 0},
    {Orientation, 2, 0, 0, 0},
    {Backlight, 2, 0, 0, 0},
    {Warmth, 2, 0, 0, 0},
};

// Room for the head of every message that carries a list, peeked before it is consumed.
constexpr int kLongestHead = 8;

// Keeps messageSize from peeking past its buffer when a row is added. SetPixelFormat's 20 bytes
// pass because a head without a count is never peeked.
constexpr bool headsFitTheirPeek()
{
    for (const MessageShape& shape : kMessageShapes)
        if (shape.countBytes != 0 && shape.headBytes > kLongestHead)
            return false;
    return true;
}
static_assert(headsFitTheirPeek());

const MessageShape* findShape(uint8_t type)
{
    const auto* shape = std::find_if(std::begin(kMessageShapes), std::end(kMessageShapes),
                                     [type](const MessageShape& s) { return s.type == type; });
    return shape != std::end(kMessageShapes) ? shape : nullptr;
}

// An unsigned field of the given width in the link's byte order.
uint32_t unsignedField(const unsigned char* bytes, int width, int byteOrder)
{
    uint32_t value = 0;
    for (int i = 0; i < width; ++i) {
        // Takes the most significant byte first: the little-endian bytes 03 00 are read from index
        // 1 down to 0 and give 3.
        const int index = byteOrder == ILink::LittleEndian ? width - 1 - i : i;
        value = value << 8 | bytes[index];
    }
    return value;
}

constexpr int kPixelFormatBytes = 16;

// The maxima are big-endian whatever the link's order: the record travels as raw bytes.
PixelFormat pixelFormatFromWire(const unsigned char (&wire)[kPixelFormatBytes])
{
    PixelFormat format;
    format.bpp = wire[0];
    format.depth = wire[1];
    format.bigEndian = wire[2];
    format.trueColour = wire[3];
    format.redMax = uint16_t(wire[4] << 8 | wire[5]);
    format.greenMax = uint16_t(wire[6] << 8 | wire[7]);
    format.blueMax = uint16_t(wire[8] << 8 | wire[9]);
    format.redShift = wire[10];
    format.greenShift = wire[11];
    format.blueShift = wire[12];
    std::copy(wire + 13, wire + kPixelFormatBytes, format.padding);
    return format;
}

} // namespace

RfbMessageReader::RfbMessageReader(ILink& clientLink, RfbMessageHandler& messageHandler,
                                   bool keepClientCutText)
    : link(clientLink), handler(messageHandler), keepCutText(keepClientCutText)
{
}

int64_t RfbMessageReader::messageSize(uint8_t type, int64_t available)
{
    const MessageShape* shape = findShape(type);
    if (!shape)
        return kUnknownType;
    if (shape->countBytes == 0)
        return shape->headBytes;
    if (available < shape->headBytes)
        return kSizeNeedsMoreBytes;
    unsigned char head[kLongestHead];
    link.peek(reinterpret_cast<char*>(head), shape->headBytes);
    const uint32_t count = unsignedField(head + shape->countOffset, shape->countBytes,
                                         link.byteOrder());
    // Widened before the product, so even the largest 32-bit count yields a true size for
    // readMessage to refuse.
    return shape->headBytes + int64_t(count) * shape->itemBytes;
}

bool RfbMessageReader::readMessage()
{
    wanted = 1;
    // One look at the socket per message: taking in what arrived costs a system call.
    const int64_t available = link.bytesAvailable();
    if (available == 0)
        return false;
    char typeByte = 0;
    link.peek(&typeByte, 1);
    const uint8_t type = uint8_t(typeByte);
    const int64_t size = messageSize(type, available);

    if (size == kSizeNeedsMoreBytes) {
        // The length is unknown until the head is whole, so a single further byte is reason enough
        // to look again.
        wanted = available + 1;
        return false;
    }
    // One byte at a time, so that a stream that lost its framing finds the next known type.
    if (size == kUnknownType) {
        link.read(&typeByte, 1);
        return true;
    }
    // Tested before the wait for the rest, so an oversized message is refused from its head alone.
    // Nothing is consumed: another call would meet the same message, so the handler has to end the
    // reading.
    if (size >= kOversizedMessageBytes) {
        handler.onOversizedMessage(size);
        return false;
    }
    if (size > available) {
        wanted = size;
        return false;
    }

    // From here on the whole message is at hand, so its reads need no further waiting; dispatch
    // expects the stream just behind the type byte.
    link.read(&typeByte, 1);
    if (type == FramebufferUpdateRequest) {
        uint8_t incrementalFlag = 0;
        uint16_t x = 0, y = 0, width = 0, height = 0;
        link.stream().read(incrementalFlag).read(x).read(y).read(width).read(height);
        handler.onUpdateRequest(incrementalFlag != 0, x, y, width, height);
    } else {
        dispatch(type);
    }
    return true;
}

void RfbMessageReader::dispatch(uint8_t type)
{
    // Lasts until dispatch returns, so it spans the handler's work too; update requests never
    // enter it.
    FlightZone zone(FlightKind::Input);
    IStream& in = link.stream();
    // The whole body of each extension message.
    const auto byte = [&in] {
        uint8_t value = 0;
        in.read(value);
        return value;
    };
    switch (type) {
    case SetPixelFormat: {
        unsigned char wire[kPixelFormatBytes];
        in.skipRawData(3);
        in.readRawData(reinterpret_cast<char*>(wire), kPixelFormatBytes);
        handler.onSetPixelFormat(pixelFormatFromWire(wire));
        break;
    }
    case SetColourMapEntries: {
        uint8_t padding = 0;
        uint16_t first = 0, count = 0;
        in.read(padding).read(first).read(count);
        // The entries are dropped but must still be consumed to keep the framing; 65535 of them
        // are 393210 bytes, well within an int.
        in.skipRawData(6 * int(count));
        break;
    }
    case SetEncodings:
        readEncodings();
        break;
    case KeyEvent: {
        uint8_t down = 0;
        uint16_t padding = 0;
        uint32_t keysym = 0;
        in.read(down).read(padding).read(keysym);
        handler.onKeyEvent(keysym, down != 0);
        break;
    }
    case PointerEvent: {
        uint8_t mask = 0;
        uint16_t x = 0, y = 0;
        in.read(mask).read(x).read(y);
        handler.onPointerEvent(mask, x, y);
        break;
    }
    case ClientCutText:
        readCutText();
        break;
    case LanesOpened:
        handler.onLanesOpened(byte());
        break;
    case PanelRate:
        handler.onPanelRate(byte());
        break;
    case Orientation:
        handler.onOrientation(byte() != 0);
        break;
    case Backlight:
        handler.onBacklight(byte());
        break;
    case Warmth:
        handler.onWarmth(byte());
        break;
    default:
        break;
    }
}

void RfbMessageReader::readEncodings()
{
    IStream& in = link.stream();
    uint8_t padding = 0;
    uint16_t count = 0;
    in.read(padding).read(count);
    // A count of 0 still reaches the handler, as an empty list. The span points into this vector,
    // so it holds only until the next SetEncodings.
    encodings.resize(count);
    for (int32_t& encoding : encodings)
        in.read(encoding);
    handler.onSetEncodings(encodings);
}

void RfbMessageReader::readCutText()
{
    IStream& in = link.stream();
    in.skipRawData(3);
    uint32_t length = 0;
    in.read(length);
    // readMessage refused anything longer than fits an int.
    if (!keepCutText) {
        in.skipRawData(int(length));
        return;
    }
    // Resized to the exact length, since the handler takes the text's length from the array; an
    // empty text is passed on as well.
    cutBuffer.resize(qsizetype(length));
    in.readRawData(cutBuffer.data(), int(length));
    handler.onClientCutText(cutBuffer);
}

} // namespace Vonari
