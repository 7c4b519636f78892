/*
 * Plays an RFB client over a memory link. Bytes from the server gather in pending; the handshake
 * takes fields off its front as they come, while next() parses from the front again after each
 * arrival until a whole message is there. greet() has to come first, since parse() would read the
 * server's greeting as messages. Time limits are turned into one deadline at the start of a call,
 * so the steps inside share it instead of each getting the full time.
 */
#include "support/MemoryClient.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <algorithm>

namespace Vonari {

namespace {

enum ServerMessage : uint8_t {
    FramebufferUpdate = 0,
    ServerCutText = 3,
    Backlight = 252,
    Warmth = 253,
};

constexpr int kBytesPerPixel = 4; // the server's own format, which this client keeps
constexpr int kPixelFormatBytes = 16;
constexpr int kDesktopConfigurationBody = 12;
// How long one wait for the server's bytes lasts on the main thread before it serves again.
constexpr int64_t kServeSliceMs = 2;

// How many bytes follow a rectangle's header, by encoding. The client decodes no payload, but must
// know its length to find the next rectangle or message.
struct PayloadRule
{
    int32_t encoding;
    bool perPixel;  // bytes per pixel of the rectangle
    int fixedBytes; // otherwise
};

constexpr int32_t kDesktopConfigurationEncoding = -222;
constexpr int32_t kDesktopSizeEncoding = -223;

// A 10 by 4 rectangle of encoding 0 carries 10 * 4 * 4 = 160 bytes. A rectangle whose encoding has
// no row here makes the whole update unreadable, so a test should ask only for encodings listed.
constexpr PayloadRule kPayloadRules[] = {
    {0, true, 0},
    {kDesktopConfigurationEncoding, false, kDesktopConfigurationBody},
    {kDesktopSizeEncoding, false, 0},
};

int64_t nowMs()
{
    return QDeadlineTimer::current().deadline();
}

} // namespace

MemoryClient::MemoryClient(MemoryPeer clientPeer, bool little)
    : peer(std::move(clientPeer)), littleEndian(little)
{
}

// Once the deadline has passed it answers false without looking at the peer, so callers take what
// has already been written before they wait.
bool MemoryClient::awaitWritten(size_t count, int64_t deadlineMs)
{
    const QCoreApplication* application = QCoreApplication::instance();
    // On the application's thread, server work queued there could not run during one long wait,
    // and the bytes awaited might never be written. There the wait is cut into slices of 2 ms with
    // the event loop run between them; other threads wait the whole time at once.
    const bool serving = application && QThread::currentThread() == application->thread();
    for (;;) {
        const int64_t left = deadlineMs - nowMs();
        if (left <= 0)
            return false;
        if (!serving)
            return peer.waitForWritten(count, int(left));
        QCoreApplication::processEvents();
        if (peer.waitForWritten(count, int(std::min(left, kServeSliceMs))))
            return true;
    }
}

// Bytes left over from an earlier read count first, and the peer may hand over more than asked,
// which stays in pending for the next field. On a time-out nothing is dropped: what came so far
// stays in pending too.
bool MemoryClient::take(QByteArray& out, int count, int64_t deadlineMs)
{
    while (pending.size() < count) {
        if (!awaitWritten(size_t(count - pending.size()), deadlineMs))
            break;
        pending += peer.takeWritten();
    }
    if (pending.size() < count)
        return false;
    out = pending.left(count);
    pending.remove(0, count);
    return true;
}

bool MemoryClient::takeU8(uint8_t& value, int64_t deadlineMs)
{
    QByteArray bytes;
    if (!take(bytes, 1, deadlineMs))
        return false;
    value = uint8_t(bytes[0]);
    return true;
}

bool MemoryClient::takeU16(uint16_t& value, int64_t deadlineMs)
{
    QByteArray bytes;
    if (!take(bytes, 2, deadlineMs))
        return false;
    const auto b0 = uint8_t(bytes[0]);
    const auto b1 = uint8_t(bytes[1]);
    value = littleEndian ? uint16_t(b1 << 8 | b0) : uint16_t(b0 << 8 | b1);
    return true;
}

bool MemoryClient::takeU32(uint32_t& value, int64_t deadlineMs)
{
    QByteArray bytes;
    if (!take(bytes, 4, deadlineMs))
        return false;
    value = 0;
    // Goes from the most significant byte down: in little-endian order the bytes 04 03 02 01 are
    // read from the last to the first and give 0x01020304.
    for (int i = 0; i < 4; ++i)
        value = value << 8 | uint8_t(bytes[littleEndian ? 3 - i : i]);
    return true;
}

void MemoryClient::putU16(QByteArray& out, uint16_t value) const
{
    const char high = char(value >> 8);
    const char low = char(value);
    out.append(littleEndian ? low : high).append(littleEndian ? high : low);
}

// Both the order of the halves and the bytes within each follow the connection. 0x01020304 goes
// out little-endian as 0x0304 and then 0x0102, each low byte first: 04 03 02 01.
void MemoryClient::putU32(QByteArray& out, uint32_t value) const
{
    putU16(out, uint16_t(littleEndian ? value : value >> 16));
    putU16(out, uint16_t(littleEndian ? value >> 16 : value));
}

// The server speaks first, so each answer is fed only after the part it replies to has been read
// whole. The offered security types are read past, and a result other than 0 ends the handshake.
// The size is stored only once ServerInit is complete, name included, so a failed greeting leaves
// it as it was.
bool MemoryClient::greet(int milliseconds)
{
    const int64_t deadline = nowMs() + milliseconds;
    QByteArray bytes;
    if (!take(bytes, 12, deadline))
        return false;
    peer.feed("RFB 003.008\n");
    uint8_t count = 0;
    if (!takeU8(count, deadline) || !take(bytes, count, deadline))
        return false;
    peer.feed(QByteArray(1, '\x01')); // no security
    uint32_t result = 0;
    if (!takeU32(result, deadline) || result != 0)
        return false;
    peer.feed(QByteArray(1, '\x01')); // shared
    uint16_t width = 0;
    uint16_t height = 0;
    uint32_t nameLength = 0;
    if (!takeU16(width, deadline) || !takeU16(height, deadline)
        || !take(bytes, kPixelFormatBytes, deadline) || !takeU32(nameLength, deadline)
        || !take(bytes, int(nameLength), deadline))
        return false;
    framebufferWidth = width;
    framebufferHeight = height;
    return true;
}

void MemoryClient::setEncodings(const std::vector<int32_t>& encodings)
{
    QByteArray message(2, '\0');
    message[0] = 2;
    putU16(message, uint16_t(encodings.size()));
    for (const int32_t encoding : encodings)
        putU32(message, uint32_t(encoding));
    peer.feed(message);
}

// Asks for the whole framebuffer at the size last learnt, from greet() or from a later resolution
// change that parse() has read.
void MemoryClient::requestUpdate(bool incremental)
{
    requestUpdate(incremental, uint16_t(framebufferWidth), uint16_t(framebufferHeight));
}

void MemoryClient::requestUpdate(bool incremental, uint16_t width, uint16_t height)
{
    QByteArray message;
    message.append(char(3)).append(char(incremental ? 1 : 0));
    putU16(message, 0);
    putU16(message, 0);
    putU16(message, width);
    putU16(message, height);
    peer.feed(message);
}

void MemoryClient::cutText(const QByteArray& text)
{
    // The type byte and three bytes of padding, ahead of the length.
    QByteArray message(4, '\0');
    message[0] = 6;
    putU32(message, uint32_t(text.size()));
    peer.feed(message + text);
}

void MemoryClient::pointer(uint16_t x, uint16_t y, uint8_t buttons)
{
    QByteArray message;
    message.append(char(5)).append(char(buttons));
    putU16(message, x);
    putU16(message, y);
    peer.feed(message);
}

// Checks the bytes left before each read and moves on only when the field is whole. It refers to
// the caller's buffer without copying it, so the buffer must stay unchanged while fields are being
// read.
class MemoryClient::Reader
{
public:
    Reader(const QByteArray& bytes, bool littleEndian) : bytes(bytes), littleEndian(littleEndian) {}

    bool u8(uint8_t& value)
    {
        if (!has(1))
            return false;
        value = uint8_t(bytes[offset++]);
        return true;
    }
    bool u16(uint16_t& value)
    {
        uint32_t wide = 0;
        if (!field(2, wide))
            return false;
        value = uint16_t(wide);
        return true;
    }
    bool u32(uint32_t& value) { return field(4, value); }
    bool raw(QByteArray& out, qsizetype count)
    {
        if (!has(count))
            return false;
        out = bytes.mid(offset, count);
        offset += count;
        return true;
    }
    bool skip(qsizetype count)
    {
        if (!has(count))
            return false;
        offset += count;
        return true;
    }
    qsizetype consumed() const { return offset; }

private:
    bool has(qsizetype count) const { return bytes.size() - offset >= count; }
    bool field(int width, uint32_t& value)
    {
        if (!has(width))
            return false;
        value = 0;
        for (int i = 0; i < width; ++i)
            value = value << 8 | uint8_t(bytes[offset + (littleEndian ? width - 1 - i : i)]);
        offset += width;
        return true;
    }

    const QByteArray& bytes;
    const bool littleEndian;
    qsizetype offset = 0;
};

// Starts at the front of pending on every call and keeps no place between calls, so an incomplete
// message is simply parsed afresh when more bytes have come.
MemoryClient::Parse MemoryClient::parse(Message& message)
{
    Reader in(pending, littleEndian);
    // next() passes the same message for each try; the reset clears what a try that ended early
    // had filled in.
    message = Message();
    if (!in.u8(message.type))
        return Parse::Incomplete;
    switch (message.type) {
    case FramebufferUpdate: {
        uint16_t count = 0;
        if (!in.skip(1) || !in.u16(count))
            return Parse::Incomplete;
        message.rectangles.resize(count);
        for (Rectangle& rectangle : message.rectangles) {
            uint32_t encoding = 0;
            if (!in.u16(rectangle.x) || !in.u16(rectangle.y) || !in.u16(rectangle.width)
                || !in.u16(rectangle.height) || !in.u32(encoding))
                return Parse::Incomplete;
            rectangle.encoding = int32_t(encoding);
            const auto* rule = std::find_if(std::begin(kPayloadRules), std::end(kPayloadRules),
                                            [&](const PayloadRule& r) {
                                                return r.encoding == rectangle.encoding;
                                            });
            if (rule == std::end(kPayloadRules))
                return Parse::Unreadable;
            // Widened before multiplying: 65535 * 65535 alone is past what a 32-bit int holds.
            const qsizetype payload =
                rule->perPixel ? qsizetype(rectangle.width) * rectangle.height * kBytesPerPixel
                               : rule->fixedBytes;
            if (!in.skip(payload))
                return Parse::Incomplete;
        }
        // A resolution change gives the client a framebuffer of its rectangle's size.
        for (const Rectangle& rectangle : message.rectangles) {
            if (rectangle.encoding == kDesktopSizeEncoding
                || rectangle.encoding == kDesktopConfigurationEncoding) {
                framebufferWidth = rectangle.width;
                framebufferHeight = rectangle.height;
            }
        }
        break;
    }
    case ServerCutText: {
        uint32_t length = 0;
        if (!in.skip(3) || !in.u32(length) || !in.raw(message.text, qsizetype(length)))
            return Parse::Incomplete;
        break;
    }
    case Backlight:
    case Warmth:
        if (!in.u8(message.level))
            return Parse::Incomplete;
        break;
    default:
        return Parse::Unreadable;
    }
    // Only now are the bytes dropped, up to the end of this message; the start of the next one may
    // follow them and stays.
    pending.remove(0, in.consumed());
    return Parse::Done;
}

// Takes and parses before it first waits, so a message already written is returned even with a
// limit of 0. An unreadable message stays at the front of pending, and later calls stop at it
// again.
std::optional<MemoryClient::Message> MemoryClient::next(int milliseconds)
{
    const int64_t deadline = nowMs() + milliseconds;
    Message message;
    for (;;) {
        pending += peer.takeWritten();
        switch (parse(message)) {
        case Parse::Done:
            return message;
        case Parse::Unreadable:
            return std::nullopt;
        case Parse::Incomplete:
            break;
        }
        // One byte is enough to try again, as the length of the whole message is not known until
        // its fields are in.
        if (!awaitWritten(1, deadline))
            return std::nullopt;
    }
}

// Messages read past still take effect on the client: a resolution change among them updates
// width() and height(). Once the time is up, next() gets 0 and messages that have already arrived
// are still looked through.
std::optional<MemoryClient::Message> MemoryClient::nextOfType(uint8_t type, int milliseconds)
{
    const int64_t deadline = nowMs() + milliseconds;
    for (;;) {
        std::optional<Message> message = next(int(std::max<int64_t>(deadline - nowMs(), 0)));
        if (!message || message->type == type)
            return message;
    }
}

} // namespace Vonari
