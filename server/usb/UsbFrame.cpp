/*
 * Packs and checks the fixed header in front of each cable frame; the payload stays with the
 * caller.
 */
#include "usb/UsbFrame.h"

#include <QtEndian>

#include <cstring>
#include <iterator>

namespace Vonari {

namespace {

constexpr char kMagic[kUsbMagicBytes] = {'V', 'N', 'R', '2'};

// By reason number.
constexpr std::string_view kGoodbyeWords[] = {"normal", "shutdown", "timeout", "superseded",
                                              "protocol error"};

} // namespace

void writeUsbFrameHeader(char* out, UsbFrameType type, uint32_t length)
{
    std::memcpy(out, kMagic, kUsbMagicBytes);
    out[4] = static_cast<char>(type);
    out[5] = out[6] = out[7] = 0;
    // Byte by byte whatever the host's order: a length of 258 goes out as 02 01 00 00.
    qToLittleEndian(length, out + 8);
}

bool startsWithUsbMagic(const char* bytes)
{
    return std::memcmp(bytes, kMagic, kUsbMagicBytes) == 0;
}

std::optional<UsbFrameHeader> readUsbFrameHeader(const char* bytes)
{
    if (!startsWithUsbMagic(bytes) || bytes[6] != 0 || bytes[7] != 0)
        return std::nullopt;
    const uint32_t length = qFromLittleEndian<uint32_t>(bytes + 8);
    // Exactly 8,388,608 still passes.
    if (length > kUsbMaxPayloadBytes)
        return std::nullopt;
    // The enum's uint8_t base can hold any byte, so a caller's switch needs a default.
    return UsbFrameHeader{static_cast<UsbFrameType>(bytes[4]), length};
}

std::string_view usbGoodbyeWord(uint8_t reason)
{
    // Reason 4 gives "protocol error", 5 and up "unknown".
    return reason < std::size(kGoodbyeWords) ? kGoodbyeWords[reason] : "unknown";
}

} // namespace Vonari
