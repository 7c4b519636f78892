#pragma once

#include "support/MemoryLink.h"

#include <QByteArray>

#include <cstdint>
#include <optional>
#include <vector>

namespace Vonari {

// The client's side of an RFB connection over a memory link, played by the test thread: it
// greets the server, sends client messages and reads the server's messages whole, one at a
// time. It keeps the server's pixel format; Raw pixels are read past, not decoded. Every
// wait is bounded.
class MemoryClient
{
public:
    static constexpr int kWaitMs = 10000;

    struct Rectangle
    {
        uint16_t x = 0;
        uint16_t y = 0;
        uint16_t width = 0;
        uint16_t height = 0;
        int32_t encoding = 0;
    };

    struct Message
    {
        uint8_t type = 0;
        std::vector<Rectangle> rectangles; // FramebufferUpdate
        QByteArray text;                   // ServerCutText
        uint8_t level = 0;                 // backlight and warmth
    };

    // littleEndian: the product's own client protocol.
    explicit MemoryClient(MemoryPeer peer, bool littleEndian = false);

    // The handshake through ServerInit; false when the server did not play its part within
    // milliseconds.
    bool greet(int milliseconds = kWaitMs);
    void setEncodings(const std::vector<int32_t>& encodings);
    void requestUpdate(bool incremental);
    void cutText(const QByteArray& text);
    // Ends the connection from the client's side.
    void close() { peer.closeFromPeer(); }

    // The next server message; none when it did not come whole in time or is one this client
    // cannot read past.
    std::optional<Message> next(int milliseconds = kWaitMs);
    // The next message of that type; the ones before it are read past.
    std::optional<Message> nextOfType(uint8_t type, int milliseconds = kWaitMs);

    int width() const { return framebufferWidth; }
    int height() const { return framebufferHeight; }

private:
    // Reads fields in the connection's byte order from bytes already received.
    class Reader;

    // True once count untaken bytes have come. On the main thread it runs the thread's queued
    // work meanwhile.
    bool awaitWritten(size_t count, int64_t deadlineMs);
    bool take(QByteArray& out, int count, int64_t deadlineMs);
    bool takeU8(uint8_t& value, int64_t deadlineMs);
    bool takeU16(uint16_t& value, int64_t deadlineMs);
    bool takeU32(uint32_t& value, int64_t deadlineMs);
    void putU16(QByteArray& out, uint16_t value) const;
    void putU32(QByteArray& out, uint32_t value) const;
    // One whole message from the front of pending, which it then drops; Incomplete leaves
    // pending alone.
    enum class Parse { Done, Incomplete, Unreadable };
    Parse parse(Message& message);

    MemoryPeer peer;
    bool littleEndian;
    QByteArray pending;
    int framebufferWidth = 0;
    int framebufferHeight = 0;
};

} // namespace Vonari
