#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace Vonari {

// The cable's framing: every frame is a 12-byte little-endian header and its payload, with
// nothing between frames.
//   0  magic "VNR2"
//   4  type
//   5  three bytes written as 0; a reader requires bytes 6 and 7 to be 0 and ignores byte 5
//   8  payload length, u32
enum class UsbFrameType : uint8_t {
    Hello = 0x01,    // client: version u16, capability bits u32
    HelloAck = 0x81, // server: version u16, capability bits u32
    Data = 0x02,
    Ping = 0x03,     // at least 8 bytes; the server's are its steady clock in nanoseconds
    Pong = 0x83,     // the first 8 bytes of the ping
    Goodbye = 0x04,  // a reason byte; none reads as Normal
    Error = 0xFF,    // client only; its payload is not read
};

enum class UsbGoodbyeReason : uint8_t {
    Normal = 0,
    Shutdown = 1,
    Timeout = 2,
    Superseded = 3,
    ProtocolError = 4,
};

constexpr size_t kUsbFrameHeaderBytes = 12;
constexpr size_t kUsbMagicBytes = 4;
constexpr uint32_t kUsbMaxPayloadBytes = 8'388'608;

// A Hello's payload is at least this long; bit 0 of its capabilities asks for pings.
constexpr size_t kUsbHelloBytes = 6;
constexpr uint32_t kUsbCapabilityPings = 1;
// Pings carry and pongs echo this many bytes.
constexpr size_t kUsbPingBytes = 8;
// The server's HelloAck: version 2, capabilities 1.
inline constexpr char kUsbHelloAckPayload[] = {2, 0, 1, 0, 0, 0};

struct UsbFrameHeader
{
    UsbFrameType type;
    uint32_t length;
};

// Writes the kUsbFrameHeaderBytes of a frame's header.
void writeUsbFrameHeader(char* out, UsbFrameType type, uint32_t length);

// Whether the kUsbMagicBytes at bytes are the magic.
bool startsWithUsbMagic(const char* bytes);

// The header in the kUsbFrameHeaderBytes at bytes; nothing when it is bad (another magic,
// byte 6 or 7 set, a payload longer than kUsbMaxPayloadBytes). The type may be unknown.
std::optional<UsbFrameHeader> readUsbFrameHeader(const char* bytes);

// The log's word for a goodbye reason: "normal", "shutdown", ..., "unknown".
std::string_view usbGoodbyeWord(uint8_t reason);

} // namespace Vonari
