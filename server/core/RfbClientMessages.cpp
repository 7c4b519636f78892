#include "core/RfbProtocol.h"

#include "base/FlightZone.h"
#include "base/ServerOptions.h"
#include "core/RfbInput.h"
#include "core/SysCapture.h"
#include "encoders/EncoderSet.h"
#include "links/ILink.h"
#include "links/LaneServer.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace Vonari {

namespace {

enum ClientMessage : uint8_t {
    SetPixelFormat = 0,
    SetColourMapEntries = 1,
    SetEncodings = 2,
    FramebufferUpdateRequest = 3,
    KeyEvent = 4,
    PointerEvent = 5,
    ClientCutText = 6,
    LanesOpened = 250,
    PanelRate = 251,
    Orientation = 252,
    Backlight = 253,
    Warmth = 254,
};

// How long a message is: a fixed head, plus, for messages that carry a list, a count inside
// the head times the bytes of one item.
struct MessageShape
{
    uint8_t type;
    int64_t headBytes;
    int countOffset;
    int countBytes; // 0: the head is the whole message
    int64_t itemBytes;
};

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

constexpr int32_t kSlowestPanelHz = 30;
constexpr int32_t kFastestPanelHz = 240;
constexpr int64_t kMicrosPerSecond = 1'000'000;

// Room for the head of every message that carries a list, peeked before it is consumed.
constexpr int kLongestHead = 8;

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

int64_t RfbProtocol::messageSize(uint8_t type, int64_t available)
{
    const MessageShape* shape = findShape(type);
    if (!shape)
        return kUnknownType;
    if (shape->countBytes == 0)
        return shape->headBytes;
    if (available < shape->headBytes)
        return kSizeNeedsMoreBytes;
    unsigned char head[kLongestHead];
    link->peek(reinterpret_cast<char*>(head), shape->headBytes);
    const uint32_t count = unsignedField(head + shape->countOffset, shape->countBytes,
                                         link->byteOrder());
    return shape->headBytes + int64_t(count) * shape->itemBytes;
}

bool RfbProtocol::readMessage()
{
    minBytes = 1;
    // One look at the socket per message: taking in what arrived costs a system call.
    const int64_t available = link ? link->bytesAvailable() : 0;
    if (available == 0)
        return false;
    char typeByte = 0;
    link->peek(&typeByte, 1);
    const uint8_t type = uint8_t(typeByte);
    const int64_t size = messageSize(type, available);

    if (size == kSizeNeedsMoreBytes) {
        minBytes = available + 1;
        return false;
    }
    // One byte at a time, so that a stream that lost its framing finds the next known type.
    if (size == kUnknownType) {
        link->read(&typeByte, 1);
        return true;
    }
    if (size >= kOversizedMessageBytes) {
        std::fprintf(stderr, "oversized message (%lld bytes), disconnecting\n",
                     static_cast<long long>(size));
        dropLink();
        return false;
    }
    if (size > available) {
        minBytes = size;
        return false;
    }

    link->read(&typeByte, 1);
    if (type == FramebufferUpdateRequest) {
        uint8_t incrementalFlag = 0;
        uint16_t x = 0, y = 0, width = 0, height = 0;
        link->stream().read(incrementalFlag).read(x).read(y).read(width).read(height);
        onUpdateRequest(incrementalFlag != 0, x, y, width, height);
    } else {
        dispatch(type);
    }
    return true;
}

void RfbProtocol::dispatch(uint8_t type)
{
    FlightZone zone(FlightKind::Input);
    IStream& in = link->stream();
    switch (type) {
    case SetPixelFormat: {
        unsigned char wire[kPixelFormatBytes];
        in.skipRawData(3);
        in.readRawData(reinterpret_cast<char*>(wire), kPixelFormatBytes);
        onSetPixelFormat(pixelFormatFromWire(wire));
        invalidateServerCursor();
        break;
    }
    case SetColourMapEntries: {
        uint8_t padding = 0;
        uint16_t first = 0, count = 0;
        in.read(padding).read(first).read(count);
        in.skipRawData(6 * int(count));
        break;
    }
    case SetEncodings:
        onSetEncodings();
        break;
    case KeyEvent: {
        uint8_t down = 0;
        uint16_t padding = 0;
        uint32_t keysym = 0;
        in.read(down).read(padding).read(keysym);
        input->key(keysym, down != 0);
        break;
    }
    case PointerEvent:
        onPointerEvent();
        break;
    case ClientCutText:
        onClientCutText();
        break;
    case LanesOpened:
        onLanesOpened();
        break;
    case PanelRate:
        onPanelRate();
        break;
    case Orientation:
        onOrientation();
        break;
    case Backlight:
        onPanelLevel("client backlight: ", &RfbProtocol::clientBacklightReceived);
        break;
    case Warmth:
        onPanelLevel("client warmth: ", &RfbProtocol::clientWarmthReceived);
        break;
    default:
        break;
    }
}

void RfbProtocol::onUpdateRequest(bool incrementalRequest, uint16_t x, uint16_t y,
                                  uint16_t width, uint16_t height)
{
    damage.takeRequest(incrementalRequest, Rect{y, x, int32_t(y) + height, int32_t(x) + width});
    // The client asks for everything again, so nothing it was believed to hold counts.
    if (!incrementalRequest && encoderSet && encoderSet->currentEncoder())
        encoderSet->currentEncoder()->resetModel();
}

void RfbProtocol::onPointerEvent()
{
    uint8_t mask = 0;
    uint16_t x = 0, y = 0;
    link->stream().read(mask).read(x).read(y);

    // While the capture plugin is being replaced the values last given stay.
    double scale = inputScale;
    CaptureSize desktop{inputDesktop[0], inputDesktop[1]};
    int32_t mapping[4];
    std::copy(std::begin(inputMapping), std::end(inputMapping), std::begin(mapping));
    if (pump) {
        CaptureLock capture = pump->lockCapture();
        if (const SysCapture* plugin = capture.capture()) {
            scale = plugin->displayScale();
            desktop = plugin->nativeSize();
            plugin->geometry(mapping[0], mapping[1], mapping[2], mapping[3]);
        }
    }

    if (scale != inputScale) {
        input->setScale(scale);
        inputScale = scale;
    }
    if (desktop.width != inputDesktop[0] || desktop.height != inputDesktop[1]) {
        input->setDesktopSize(desktop.width, desktop.height);
        inputDesktop[0] = desktop.width;
        inputDesktop[1] = desktop.height;
    }
    if (!std::equal(std::begin(mapping), std::end(mapping), std::begin(inputMapping))) {
        input->setMapping(mapping[0], mapping[1], mapping[2], mapping[3]);
        std::copy(std::begin(mapping), std::end(mapping), std::begin(inputMapping));
    }
    input->pointer(x, y, mask);
}

void RfbProtocol::onLanesOpened()
{
    uint8_t opened = 0;
    link->stream().read(opened);
    const int arrived = lanes.count();
    if (opened != arrived)
        std::fprintf(stderr, "client opened %d lanes but %d arrived; using the ones that did\n",
                     int(opened), arrived);
    if (arrived == 0)
        return;
    lanes.lanesInUse = true;
    // No later lane is taken; laneToken stays, so that no second offer is made.
    laneServer->cancelToken(laneToken);
    std::printf("    %d tile lanes carrying\n", arrived);
}

void RfbProtocol::onPanelRate()
{
    uint8_t hertz = 0;
    link->stream().read(hertz);
    if (hertz < kSlowestPanelHz || hertz > kFastestPanelHz) {
        std::printf("client reported invalid refresh rate: %dHz, ignoring\n", int(hertz));
        return;
    }
    // Over a network link the video rate stays at or below the ceiling by sending one frame
    // every few refreshes.
    const int32_t ceiling = options().videoCeilingHz;
    int32_t refreshesPerFrame = 1;
    if (link->isNetwork() && ceiling > 0 && ceiling < hertz)
        refreshesPerFrame = std::max(2, (hertz + ceiling - 1) / ceiling);
    const int64_t interval = int64_t(refreshesPerFrame) * kMicrosPerSecond / hertz;
    setFrameInterval(interval);
    emit clientPanelRate(int(hertz));
    std::printf("client panel %dHz -> video %gHz (%gms, one frame every %d refresh%s)%s\n",
                int(hertz), double(kMicrosPerSecond) / double(interval), double(interval) / 1000,
                int(refreshesPerFrame), refreshesPerFrame != 1 ? "es" : "",
                refreshesPerFrame >= 2 ? " - network ceiling" : "");
}

void RfbProtocol::onOrientation()
{
    uint8_t portrait = 0;
    link->stream().read(portrait);
    std::printf("client orientation: %s\n", portrait != 0 ? "portrait" : "landscape");
    emit clientOrientationReceived(portrait != 0);
}

void RfbProtocol::onPanelLevel(const char* label, void (RfbProtocol::*received)(int))
{
    uint8_t level = 0;
    link->stream().read(level);
    std::printf("%s%d%%\n", label, int(level));
    emit(this->*received)(int(level));
}

} // namespace Vonari
