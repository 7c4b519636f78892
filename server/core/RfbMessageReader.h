#pragma once

#include <QByteArray>

#include <cstdint>
#include <vector>

namespace Vonari {

class ILink;
class RfbMessageHandler;

// Frames and parses the client's messages from the bytes a link has received, and hands each
// whole message to the handler. It never waits and never writes: a message not yet whole stays
// unread, and minBytes says how many bytes to wait for.
class RfbMessageReader
{
public:
    // The type byte that begins each client message; 250 and up are the product's own.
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

    // A client message this long or longer (8 MiB + 1) is refused unread.
    static constexpr int64_t kOversizedMessageBytes = 8 * 1024 * 1024 + 1;
    // messageSize's answers besides a size.
    static constexpr int64_t kUnknownType = -1;
    static constexpr int64_t kSizeNeedsMoreBytes = -2;

    // keepCutText false: ClientCutText's bytes are skipped and the handler never sees them.
    RfbMessageReader(ILink& link, RfbMessageHandler& handler, bool keepCutText);

    RfbMessageReader(const RfbMessageReader&) = delete;
    RfbMessageReader& operator=(const RfbMessageReader&) = delete;

    // Reads one whole client message, or skips one byte of an unknown type. False when nothing
    // could be consumed, and after an oversized message has gone to the handler.
    bool readMessage();
    // The whole size of the message starting with type, from the bytes already received,
    // without consuming any; kSizeNeedsMoreBytes or kUnknownType otherwise.
    int64_t messageSize(uint8_t type, int64_t available);
    // The bytes the link must hold before the next readMessage can consume anything.
    int64_t minBytes() const { return wanted; }

private:
    // Handles one complete message whose type byte has been consumed.
    void dispatch(uint8_t type);
    void readEncodings();
    void readCutText();

    ILink& link;
    RfbMessageHandler& handler;
    const bool keepCutText;
    int64_t wanted = 1;
    // Kept from message to message for their storage.
    std::vector<int32_t> encodings;
    QByteArray cutBuffer;
};

} // namespace Vonari
