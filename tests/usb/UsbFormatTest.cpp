/*
 * Pins the exact text that the USB formatting helpers return for ids, hex bytes and words, hex
 * dumps and port paths. Each test walks a table that pairs inputs with the expected string, so a
 * change of case, padding or separator fails here. The dump test makes its input with counting(),
 * so the expected text can be read off from the byte positions.
 */
#include "usb/UsbFormat.h"
#include "usb/UsbPortPath.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace Vonari {
namespace {

struct VidPidCase
{
    uint16_t vendorId;
    uint16_t productId;
    const char* text;
};

constexpr VidPidCase kVidPids[] = {
    {0x18D1, 0x2D01, "0x18D1:0x2D01"},
    {0x0E8D, 10, "0x0E8D:0x000A"},
    {0, 0, "0x0000:0x0000"},
    {0xFFFF, 0xABCD, "0xFFFF:0xABCD"},
};

TEST(UsbFormatTest, VidPidIsZeroFilledUpperCaseHex)
{
    for (const VidPidCase& c : kVidPids)
        EXPECT_EQ(formatVidPid(c.vendorId, c.productId), c.text);
}

TEST(UsbFormatTest, HexByteIsTwoUpperCaseDigits)
{
    struct Case
    {
        uint8_t byte;
        const char* text;
    };
    constexpr Case cases[] = {{0x00, "00"}, {0x0A, "0A"}, {0x81, "81"}, {0xFF, "FF"}};
    for (const Case& c : cases)
        EXPECT_EQ(formatHexByte(c.byte), c.text);
}

TEST(UsbFormatTest, Hex4IsFourUpperCaseDigits)
{
    struct Case
    {
        uint16_t word;
        const char* text;
    };
    constexpr Case cases[] = {{0, "0000"}, {0x00A, "000A"}, {0x2D01, "2D01"}, {0xFFFF, "FFFF"}};
    for (const Case& c : cases)
        EXPECT_EQ(formatHex4(c.word), c.text);
}

// Bytes 0x00, 0x01, ... so that order and zero-filling both show.
std::vector<uint8_t> counting(size_t length)
{
    std::vector<uint8_t> bytes(length);
    // The count wraps after 0xFF: the 300-byte case holds 0x00 to 0xFF and then 0x00 to 0x2B.
    std::iota(bytes.begin(), bytes.end(), uint8_t(0));
    return bytes;
}

constexpr const char* kFirst32 = "00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F "
                                 "10 11 12 13 14 15 16 17 18 19 1A 1B 1C 1D 1E 1F";

TEST(UsbFormatTest, HexDumpShowsAtMostTheMaximumAndCountsTheRest)
{
    struct Case
    {
        size_t length;
        size_t maximum;
        std::string text;
    };
    // The maximum itself still fits: 32 bytes at 32 show whole, and 33 bring the suffix. The
    // suffix gives the full length, 33, not the 1 byte left out.
    const Case cases[] = {
        {32, 32, kFirst32},
        {33, 32, std::string(kFirst32) + " ... (33 bytes)"},
        {3, 32, "00 01 02"},
        {300, 4, "00 01 02 03 ... (300 bytes)"},
        {0, 32, "<empty>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.length << " bytes, at most " << c.maximum);
        const std::vector<uint8_t> bytes = counting(c.length);
        EXPECT_EQ(formatHexDump(bytes.data(), bytes.size(), c.maximum), c.text);
    }
    const uint8_t high[] = {0xAB, 0xF0, 0x0F};
    EXPECT_EQ(formatHexDump(high, 3, 32), "AB F0 0F");
    // A null pointer counts as no data even when the length says 5.
    EXPECT_EQ(formatHexDump(nullptr, 5, 32), "<empty>");
}

TEST(UsbFormatTest, PortPathIsTheBusThenThePortsRootFirst)
{
    struct Case
    {
        uint8_t bus;
        std::vector<uint8_t> ports;
        const char* path;
    };
    // A dash parts the bus from the first port and dots part the later ones; without ports the bus
    // stands alone, with no dash.
    const Case cases[] = {
        {1, {4, 2}, "1-4.2"},
        {2, {}, "2"},
        {3, {11}, "3-11"},
        {255, {1, 2, 3, 4, 5, 6, 7}, "255-1.2.3.4.5.6.7"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(formatPortPath(c.bus, c.ports), c.path);
}

} // namespace
} // namespace Vonari
