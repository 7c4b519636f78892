#pragma once

#include "base/PixelFormat.h"
#include "base/Rect.h"

#include <QByteArray>

#include <cstdint>
#include <optional>
#include <vector>

namespace Vonari {

class SessionHarness;

// One rectangle of a FramebufferUpdate as a client reads it.
struct ReadRect
{
    Rect rect;
    int32_t encoding = 0;
    QByteArray body;
};

// A test client's side of the RFB stream after ServerInit, with typed fields in the link's
// byte order: the messages it sends, and the updates it reads back from a memory link.
class ClientWire
{
public:
    explicit ClientWire(bool littleEndian) : little(littleEndian) {}

    QByteArray setEncodings(const std::vector<int32_t>& encodings) const;
    // The pixel format's maxima are big-endian whatever the link's order.
    static QByteArray setPixelFormat(const PixelFormat& format);
    QByteArray updateRequest(bool incremental, const Rect& area) const;
    QByteArray panelRate(uint8_t hertz) const;

    // The next FramebufferUpdate the session wrote; nothing when none came in time or the
    // bytes are no update. Bodies are known for Raw at 4 bytes a pixel, the update mark,
    // PointerPos and, in the product's own protocol, JPEG after its U32 length.
    std::optional<std::vector<ReadRect>> readUpdate(SessionHarness& harness,
                                                     int milliseconds = 5000) const;

private:
    void put(QByteArray& bytes, uint64_t value, int size) const;
    uint32_t get(const QByteArray& bytes, int size) const;

    bool little;
};

} // namespace Vonari
