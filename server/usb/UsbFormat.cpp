/*
 * Turns 16-bit ids and raw bytes into upper-case hexadecimal text. The public functions build on
 * appendHexByte, which writes two digits for a byte, so leading zeros stay and widths are fixed.
 */
#include "usb/UsbFormat.h"

#include <algorithm>

namespace Vonari {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

void appendHexByte(std::string& text, uint8_t byte)
{
    text.push_back(kHexDigits[byte >> 4]);
    text.push_back(kHexDigits[byte & 0x0F]);
}

void appendHex4(std::string& text, uint16_t word)
{
    // The high byte goes first, whatever the machine's byte order: 0x2D01 gives "2D01".
    appendHexByte(text, uint8_t(word >> 8));
    appendHexByte(text, uint8_t(word));
}

void appendHexWord(std::string& text, uint16_t word)
{
    text.append("0x");
    appendHex4(text, word);
}

} // namespace

std::string formatVidPid(uint16_t vendorId, uint16_t productId)
{
    std::string text;
    appendHexWord(text, vendorId);
    text.push_back(':');
    appendHexWord(text, productId);
    return text;
}

std::string formatHexByte(uint8_t byte)
{
    std::string text;
    appendHexByte(text, byte);
    return text;
}

std::string formatHex4(uint16_t word)
{
    std::string text;
    appendHex4(text, word);
    return text;
}

std::string formatHexDump(const uint8_t* bytes, size_t length, size_t maximumShown)
{
    if (bytes == nullptr || length == 0)
        return "<empty>";
    const size_t shown = std::min(length, maximumShown);
    std::string text;
    // Two digits and a space for each byte shown, plus a margin for the tail.
    text.reserve(shown * 3 + 32);
    for (size_t i = 0; i < shown; ++i) {
        if (i > 0)
            text.push_back(' ');
        appendHexByte(text, bytes[i]);
    }
    // The tail gives the full length: bytes 1, 2, 3 with maximumShown 2 become "01 02 ... (3
    // bytes)".
    if (length > maximumShown)
        text.append(" ... (").append(std::to_string(length)).append(" bytes)");
    return text;
}

} // namespace Vonari
