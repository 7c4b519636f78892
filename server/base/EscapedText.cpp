/*
 * Copies text while rewriting control bytes as four-character escapes.
 */
#include "base/EscapedText.h"

namespace Vonari {

namespace {

bool isControlByte(unsigned char byte)
{
    return byte < 0x20 || byte == 0x7F;
}

} // namespace

std::string escapedText(std::string_view bytes)
{
    std::string text;
    appendEscaped(text, bytes);
    return text;
}

void appendEscaped(std::string& line, std::string_view bytes)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    line.reserve(line.size() + bytes.size());
    for (const char byte : bytes) {
        // Where char is signed, a byte such as 0xE9 is negative, and shifting it would index
        // before kDigits.
        const auto value = static_cast<unsigned char>(byte);
        if (!isControlByte(value)) {
            line.push_back(byte);
            continue;
        }
        // 0x1B gives the digits 1 and b; the array has no NUL, hence the explicit length.
        const char escape[] = {'\\', 'x', kDigits[value >> 4], kDigits[value & 0xF]};
        line.append(escape, sizeof escape);
    }
}

} // namespace Vonari
