#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Vonari {

// "0x18D1:0x2D01": both ids as four upper-case hex digits.
std::string formatVidPid(uint16_t vendorId, uint16_t productId);

// "81": the byte as two upper-case hex digits.
std::string formatHexByte(uint8_t byte);
// "2D01": the word as four upper-case hex digits.
std::string formatHex4(uint16_t word);

// The first bytes as upper-case hex pairs separated by blanks, with " ... (N bytes)" when some
// were left out; "<empty>" for no bytes.
std::string formatHexDump(const uint8_t* bytes, size_t length, size_t maximumShown);

} // namespace Vonari
