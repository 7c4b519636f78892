#pragma once

#include "base/Image.h"
#include "base/PixelFormat.h"

#include <QByteArray>

#include <cstdint>
#include <initializer_list>

namespace Vonari {

// The byte stream a test client speaks RFB over, whatever carries it.
class RfbClientTransport
{
public:
    virtual ~RfbClientTransport() = default;

    virtual void send(const QByteArray& bytes) = 0;
    // What arrived, waiting up to the time for anything at all; empty when nothing came.
    virtual QByteArray receive(int milliseconds) = 0;
};

// The product's own client as a test plays it: RFB 3.8 with every typed field little-endian
// (the pixel format's maxima excepted, which RFB always sends big-endian). It keeps the
// server's pixel format and draws Raw rectangles into its framebuffer, so a test can compare
// what arrived pixel for pixel. Every wait is bounded; bytes of a message that did not come
// whole stay buffered for the next call.
class LittleEndianRfbClient
{
public:
    static constexpr int kWaitMs = 10000;

    explicit LittleEndianRfbClient(RfbClientTransport& transport);

    // The handshake through ServerInit, with security None and a shared session; false when
    // the server did not play its part in time.
    bool greet(int milliseconds = kWaitMs);
    void setEncodings(std::initializer_list<int32_t> encodings);
    // The whole framebuffer.
    void requestUpdate(bool incremental);
    // Reads server messages until one FramebufferUpdate has been drawn; Bell and
    // ServerCutText are read past. False when none came whole in time, or a message or a
    // rectangle encoding is one this client does not read.
    bool readUpdate(int milliseconds = kWaitMs);

    int width() const { return framebuffer_.width; }
    int height() const { return framebuffer_.height; }
    const PixelFormat& pixelFormat() const { return framebuffer_.format; }
    const QByteArray& desktopName() const { return name_; }
    const Image& framebuffer() const { return framebuffer_; }

private:
    // Parses from the front of what has arrived without taking it: a message is taken only
    // once it is whole.
    class Cursor;
    enum class Parse { Done, Incomplete, Unreadable };

    bool fill(qsizetype count, int64_t deadlineMs);
    Parse parseMessage(bool& drewUpdate);
    Parse parseUpdate(Cursor& cursor);
    void put16(QByteArray& out, uint16_t value) const;
    void put32(QByteArray& out, uint32_t value) const;

    RfbClientTransport& transport_;
    QByteArray pending_;
    Image framebuffer_;
    QByteArray name_;
};

} // namespace Vonari
