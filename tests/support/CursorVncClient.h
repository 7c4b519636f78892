#pragma once

#include "support/VncClient.h"

#include <QByteArray>

#include <cstdint>
#include <vector>

struct _rfbClient;

namespace Vonari {

// libvncclient with its remote cursor on: it lists RichCursor, XCursor and PointerPos after
// raw, and keeps every cursor shape and pointer position the server sends, as the library
// hands them over. Waits are bounded; the client is freed with this object.
class CursorVncClient
{
public:
    struct Shape
    {
        int hotX = 0;
        int hotY = 0;
        int width = 0;
        int height = 0;
        int bytesPerPixel = 0;
        QByteArray pixels; // width x height in the client's format
        QByteArray mask;   // one byte a pixel, 1 where the shape shows
    };

    struct Position
    {
        int x = 0;
        int y = 0;

        friend bool operator==(const Position&, const Position&) = default;
    };

    explicit CursorVncClient(uint16_t port, VncFormat format = {});
    ~CursorVncClient();

    CursorVncClient(const CursorVncClient&) = delete;
    CursorVncClient& operator=(const CursorVncClient&) = delete;

    // The handshake up to ServerInit, then the client's pixel format, encodings and first
    // update request; false when it failed. The server must be served meanwhile.
    bool connect();
    void disconnect();
    // Handles every server message that has arrived, without waiting for more; false once
    // the connection failed.
    bool handleArrived();
    // A PointerEvent at (x, y) of the client's framebuffer with the RFB button mask; false
    // when it could not be sent.
    bool pointer(int x, int y, int buttonMask);

    std::vector<Shape> shapes;
    std::vector<Position> positions;

private:
    _rfbClient* client = nullptr;
    uint16_t port;
    VncFormat format;
};

} // namespace Vonari
