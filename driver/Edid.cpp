#include "Edid.h"

#include "ModeSet.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <string_view>

namespace Vonari {

namespace {

// The bytes that do not depend on the modes or the slot, by offset.
struct FixedBytes
{
    size_t offset;
    std::array<uint8_t, 16> bytes;
    size_t size;
};

// Manufacturer "BRV" (three 5-bit letters, big-endian) and product code 1.
constexpr uint8_t kIdentity[] = {0x0A, 0x56, 0x01, 0x00};
constexpr size_t kIdentityAt = 8;
constexpr size_t kSerialAt = 12;

constexpr FixedBytes kFixed[] = {
    {0, {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00}, 8},
    // Week 1 of 2026, version 1.4, digital DisplayPort input with 8 bits a colour, 21 x 16 cm,
    // gamma 2.2, the preferred timing native.
    {16, {0x01, 0x24, 0x01, 0x04, 0xA5, 0x15, 0x10, 0x78, 0x02}, 9},
    // Colour characteristics.
    {25, {0xEE, 0x91, 0xA3, 0x54, 0x4C, 0x99, 0x26, 0x0F, 0x50, 0x54}, 10},
    // No established timings, then eight unused standard timings.
    {35, {0x00, 0x00, 0x00}, 3},
    {38, {0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01,
          0x01, 0x01},
     16},
    // Porches and syncs (48, 32; 3, 5), 210 x 160 mm, no border, digital separate sync with
    // both polarities positive.
    {62, {0x30, 0x20, 0x35, 0x00, 0xD2, 0xA0, 0x00, 0x00, 0x00, 0x1E}, 10},
    {72, {0x00, 0x00, 0x00, 0xFC, 0x00}, 5},
    // Range limits: 48-75 Hz, 30-200 kHz, 650 MHz, limits only, padding.
    {90, {0x00, 0x00, 0x00, 0xFD, 0x00, 0x30, 0x4B, 0x1E, 0xC8, 0x41, 0x01, 0x0A, 0x20, 0x20,
          0x20, 0x20},
     16},
    {106, {0x20, 0x20}, 2},
    {108, {0x00, 0x00, 0x00, 0xFE, 0x00}, 5},
};

constexpr size_t kTimingAt = 54;
constexpr uint32_t kHorizontalBlank = 160;
constexpr uint32_t kVerticalBlank = 14;
constexpr size_t kNameAt = 77;
constexpr size_t kTextAt = 113;
constexpr size_t kTextBytes = 13;

constexpr uint32_t kFallbackWidth = 1920;
constexpr uint32_t kFallbackHeight = 1080;
constexpr uint32_t kFallbackRate = 60;

// A descriptor's text: at most 13 bytes, a shorter one ended with 0A and padded with spaces.
void writeText(Edid& edid, size_t at, std::string_view text)
{
    const size_t length = std::min(text.size(), kTextBytes);
    std::memcpy(edid.data() + at, text.data(), length);
    if (length < kTextBytes) {
        edid[at + length] = 0x0A;
        std::fill(edid.begin() + at + length + 1, edid.begin() + at + kTextBytes, 0x20);
    }
}

void writeTiming(Edid& edid, uint32_t width, uint32_t height, uint32_t rate)
{
    const uint32_t clock = (width + kHorizontalBlank) * (height + kVerticalBlank) * rate / 10'000;
    uint8_t* timing = edid.data() + kTimingAt;
    timing[0] = uint8_t(clock);
    timing[1] = uint8_t(clock >> 8);
    timing[2] = uint8_t(width);
    timing[3] = uint8_t(kHorizontalBlank);
    timing[4] = uint8_t(((width >> 8) & 0x0F) << 4);
    timing[5] = uint8_t(height);
    timing[6] = uint8_t(kVerticalBlank);
    timing[7] = uint8_t(((height >> 8) & 0x0F) << 4);
}

} // namespace

Edid buildEdid(const ModeSet& modes, int32_t slot)
{
    Edid edid{};
    for (const FixedBytes& fixed : kFixed)
        std::memcpy(edid.data() + fixed.offset, fixed.bytes.data(), fixed.size);
    std::memcpy(edid.data() + kIdentityAt, kIdentity, sizeof kIdentity);
    const uint32_t serial = uint32_t(slot);
    for (size_t i = 0; i < 4; ++i)
        edid[kSerialAt + i] = uint8_t(serial >> (8 * i));

    uint32_t width = kFallbackWidth;
    uint32_t height = kFallbackHeight;
    uint32_t rate = kFallbackRate;
    if (modes.count() != 0) {
        const ModeEntry& preferred = modes.entry(modes.preferredIndex());
        width = preferred.width;
        height = preferred.height;
        if (preferred.refreshDenominator != 0
            && preferred.refreshNumerator / preferred.refreshDenominator != 0)
            rate = preferred.refreshNumerator / preferred.refreshDenominator;
    }
    writeTiming(edid, width, height, rate);
    writeText(edid, kNameAt, "Brevane KV-4");
    writeText(edid, kTextAt, "Brevane");
    const unsigned sum = std::accumulate(edid.begin(), edid.end() - 1, 0u);
    edid[kEdidBytes - 1] = uint8_t(0x100 - sum % 0x100);
    return edid;
}

int32_t edidSlot(const void* description, size_t size)
{
    if (description == nullptr || size < kEdidBytes)
        return -1;
    const auto* bytes = static_cast<const uint8_t*>(description);
    if (!std::equal(std::begin(kIdentity), std::end(kIdentity), bytes + kIdentityAt))
        return -1;
    uint32_t serial = 0;
    for (size_t i = 0; i < 4; ++i)
        serial |= uint32_t(bytes[kSerialAt + i]) << (8 * i);
    return int32_t(serial);
}

} // namespace Vonari
