/*
 * Speaks the client side of RFB over a transport and draws the Raw rectangles it receives into an
 * image. Whatever arrives is appended to pending_, and both the handshake and the message parser
 * take bytes from its front. greet has to succeed first, because it sets the framebuffer's size
 * and pixel format, which requests and update parsing depend on. readUpdate then alternates
 * between parsing and waiting: a message that is not whole is left in place and parsed again from
 * its start when more bytes have come.
 */
#include "support/LittleEndianRfbClient.h"

#include <QDeadlineTimer>
#include <QtEndian>

#include <cstring>
#include <vector>

namespace Vonari {

namespace {

enum ServerMessage : uint8_t {
    FramebufferUpdate = 0,
    Bell = 2,
    ServerCutText = 3,
};

constexpr int32_t kRawEncoding = 0;
constexpr qsizetype kVersionBytes = 12;
constexpr qsizetype kPixelFormatBytes = 16;
constexpr char kSecurityNone = 1;
constexpr char kSharedSession = 1;

int64_t nowMs()
{
    // Meaningful only when compared with another reading of the same clock.
    return QDeadlineTimer::current().deadline();
}

// ServerInit's pixel format as RFB lays it out, maxima big-endian whatever the link's order.
PixelFormat pixelFormatFrom(const char* bytes)
{
    PixelFormat format;
    format.bpp = uint8_t(bytes[0]);
    format.depth = uint8_t(bytes[1]);
    format.bigEndian = uint8_t(bytes[2]);
    format.trueColour = uint8_t(bytes[3]);
    // Bytes 00 FF give 255 here; read little-endian they would give 65280.
    format.redMax = qFromBigEndian<uint16_t>(bytes + 4);
    format.greenMax = qFromBigEndian<uint16_t>(bytes + 6);
    format.blueMax = qFromBigEndian<uint16_t>(bytes + 8);
    format.redShift = uint8_t(bytes[10]);
    format.greenShift = uint8_t(bytes[11]);
    format.blueShift = uint8_t(bytes[12]);
    return format;
}

} // namespace

class LittleEndianRfbClient::Cursor
{
public:
    explicit Cursor(const QByteArray& bytes) : bytes_(bytes) {}

    bool u8(uint8_t& value)
    {
        if (!has(1))
            return false;
        value = uint8_t(bytes_[offset_++]);
        return true;
    }
    bool u16(uint16_t& value) { return field(value); }
    bool u32(uint32_t& value) { return field(value); }
    // Where the next count bytes begin; null when they have not all arrived.
    const char* skip(qsizetype count)
    {
        if (!has(count))
            return nullptr;
        const char* at = bytes_.constData() + offset_;
        offset_ += count;
        return at;
    }
    qsizetype consumed() const { return offset_; }

private:
    bool has(qsizetype count) const { return bytes_.size() - offset_ >= count; }
    template <typename Value>
    bool field(Value& value)
    {
        // A field that has not fully arrived leaves both the offset and the value as they were.
        const char* at = skip(qsizetype(sizeof(Value)));
        if (at == nullptr)
            return false;
        value = qFromLittleEndian<Value>(at);
        return true;
    }

    // A reference, so pointers from skip point into the client's own buffer and hold only until
    // that buffer changes.
    const QByteArray& bytes_;
    qsizetype offset_ = 0;
};

LittleEndianRfbClient::LittleEndianRfbClient(RfbClientTransport& transport)
    : transport_(transport)
{
}

bool LittleEndianRfbClient::fill(qsizetype count, int64_t deadlineMs)
{
    // The deadline is absolute, so several short receives share one time limit instead of each
    // starting it anew. On a timeout the bytes that did arrive stay in pending_.
    while (pending_.size() < count) {
        const int64_t left = deadlineMs - nowMs();
        if (left <= 0)
            return false;
        pending_ += transport_.receive(int(left));
    }
    return true;
}

bool LittleEndianRfbClient::greet(int milliseconds)
{
    const int64_t deadline = nowMs() + milliseconds;
    // Each step waits for the bytes it reads, then takes them.
    const auto take = [&](qsizetype count, QByteArray* out = nullptr) {
        if (!fill(count, deadline))
            return false;
        if (out != nullptr)
            *out = pending_.left(count);
        // Takes only what the step asked for. Bytes that arrived along with it stay for the next
        // step, or for readUpdate after the handshake.
        pending_.remove(0, count);
        return true;
    };
    const auto takeU32 = [&](uint32_t& value) {
        QByteArray bytes;
        if (!take(4, &bytes))
            return false;
        value = qFromLittleEndian<uint32_t>(bytes.constData());
        return true;
    };

    QByteArray bytes;
    if (!take(kVersionBytes, &bytes) || !bytes.startsWith("RFB "))
        return false;
    transport_.send("RFB 003.008\n");
    // The first byte is the number of security types and that many bytes follow: 02 01 10 takes
    // one byte, then two. The types offered are read past without being compared with the one
    // chosen below.
    if (!take(1, &bytes) || !take(uint8_t(bytes[0])))
        return false;
    transport_.send(QByteArray(1, kSecurityNone));
    // The security result, where 0 means success.
    uint32_t result = 1;
    if (!takeU32(result) || result != 0)
        return false;
    transport_.send(QByteArray(1, kSharedSession));

    QByteArray size;
    QByteArray format;
    uint32_t nameLength = 0;
    // The fields come in this order: width and height, pixel format, name length, then a name of
    // that many bytes.
    if (!take(4, &size) || !take(kPixelFormatBytes, &format) || !takeU32(nameLength)
        || !take(qsizetype(nameLength), &name_))
        return false;
    framebuffer_.allocate(qFromLittleEndian<uint16_t>(size.constData()),
                          qFromLittleEndian<uint16_t>(size.constData() + 2),
                          pixelFormatFrom(format.constData()));
    // Parts no update has drawn hold zero, so a comparison gives the same result each run.
    std::memset(framebuffer_.data(), 0, framebuffer_.byteCount());
    return true;
}

void LittleEndianRfbClient::put16(QByteArray& out, uint16_t value) const
{
    char bytes[2];
    qToLittleEndian(value, bytes);
    out.append(bytes, 2);
}

void LittleEndianRfbClient::put32(QByteArray& out, uint32_t value) const
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

void LittleEndianRfbClient::setEncodings(std::initializer_list<int32_t> encodings)
{
    // Message type 2 and a padding byte, then the count and four bytes per encoding: two encodings
    // make 12 bytes.
    QByteArray message(2, '\0');
    message[0] = 2;
    put16(message, uint16_t(encodings.size()));
    for (const int32_t encoding : encodings)
        put32(message, uint32_t(encoding));
    transport_.send(message);
}

void LittleEndianRfbClient::requestUpdate(bool incremental)
{
    QByteArray message;
    // Type 3 and the incremental flag, then x, y, width and height, 10 bytes in all.
    message.append(char(3)).append(char(incremental ? 1 : 0));
    put16(message, 0);
    put16(message, 0);
    put16(message, uint16_t(width()));
    put16(message, uint16_t(height()));
    transport_.send(message);
}

bool LittleEndianRfbClient::readUpdate(int milliseconds)
{
    const int64_t deadline = nowMs() + milliseconds;
    for (;;) {
        bool drewUpdate = false;
        switch (parseMessage(drewUpdate)) {
        case Parse::Unreadable:
            return false;
        case Parse::Done:
            if (drewUpdate)
                return true;
            // More whole messages may already be buffered, so parse again before waiting.
            continue;
        case Parse::Incomplete:
            // Waits for at least one byte more than is held; without the + 1 it would return at
            // once and the loop would spin.
            if (!fill(pending_.size() + 1, deadline))
                return false;
            continue;
        }
    }
}

LittleEndianRfbClient::Parse LittleEndianRfbClient::parseMessage(bool& drewUpdate)
{
    Cursor cursor(pending_);
    uint8_t type = 0;
    if (!cursor.u8(type))
        return Parse::Incomplete;
    // Stays so for an unknown type: its length is not known, so the next message cannot be found.
    Parse parse = Parse::Unreadable;
    switch (type) {
    case FramebufferUpdate:
        parse = parseUpdate(cursor);
        drewUpdate = parse == Parse::Done;
        break;
    case Bell:
        parse = Parse::Done;
        break;
    case ServerCutText: {
        uint32_t length = 0;
        // Three padding bytes, the length, then the text: five characters make a message of 13
        // bytes with its type. An empty text still gets a non-null pointer and counts as whole.
        parse = cursor.skip(3) != nullptr && cursor.u32(length) && cursor.skip(qsizetype(length))
            ? Parse::Done
            : Parse::Incomplete;
        break;
    }
    default:
        break;
    }
    // An unreadable message is not removed, so later calls to readUpdate meet it again and fail
    // too.
    if (parse == Parse::Done)
        pending_.remove(0, cursor.consumed());
    return parse;
}

LittleEndianRfbClient::Parse LittleEndianRfbClient::parseUpdate(Cursor& cursor)
{
    struct Drawing
    {
        uint16_t x, y, width, height;
        // Points into pending_, which parseMessage trims only after the drawing below is finished.
        const char* pixels;
    };

    uint16_t count = 0;
    if (cursor.skip(1) == nullptr || !cursor.u16(count))
        return Parse::Incomplete;
    // Drawn only once the whole update is here, so a partial one leaves the picture alone.
    std::vector<Drawing> drawings;
    const int bytesPerPixel = framebuffer_.bytesPerPixel();
    for (uint16_t i = 0; i < count; ++i) {
        Drawing drawing{};
        uint32_t encoding = 0;
        if (!cursor.u16(drawing.x) || !cursor.u16(drawing.y) || !cursor.u16(drawing.width)
            || !cursor.u16(drawing.height) || !cursor.u32(encoding))
            return Parse::Incomplete;
        // The 16-bit values are added as int, so 65535 + 1 is 65536 and does not wrap to 0. This
        // check keeps the copy below within the framebuffer.
        if (int32_t(encoding) != kRawEncoding || drawing.x + drawing.width > width()
            || drawing.y + drawing.height > height())
            return Parse::Unreadable;
        drawing.pixels =
            cursor.skip(qsizetype(drawing.width) * drawing.height * bytesPerPixel);
        if (drawing.pixels == nullptr)
            return Parse::Incomplete;
        drawings.push_back(drawing);
    }
    // In message order, so where rectangles overlap the later one shows.
    for (const Drawing& drawing : drawings) {
        // Rows are packed without gaps in the message, while the framebuffer steps by its stride.
        // At width 10 and 4 bytes per pixel, row 2 starts 80 bytes into the pixels.
        const size_t rowBytes = size_t(drawing.width) * size_t(bytesPerPixel);
        for (uint16_t row = 0; row < drawing.height; ++row)
            std::memcpy(framebuffer_.data() + (drawing.y + row) * framebuffer_.stride()
                            + size_t(drawing.x) * size_t(bytesPerPixel),
                        drawing.pixels + row * rowBytes, rowBytes);
    }
    return Parse::Done;
}

} // namespace Vonari
