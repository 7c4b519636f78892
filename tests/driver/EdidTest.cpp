/*
 * Checks the 128-byte EDID that buildEdid makes from a mode set and a slot, and the way back from
 * a block to its slot through edidSlot. One test compares a whole block with fixed bytes, the next
 * recomputes the timing fields for several preferred modes, and the last alters the fixed block to
 * see which changes edidSlot refuses.
 */
#include "Edid.h"
#include "ModeSet.h"
#include "MonitorRequests.h"

#include "channel/IddChannel.h"

#include <ntstatus.h>

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <vector>

// The monitor's EDID: the bytes it is built from, and how a description leads back to its slot.

namespace Vonari {
namespace {

// preferred is a zero-based index into entries. A refused request is reported as a failure of the
// calling test, which then goes on with the set as it stands.
ModeSet modeSetOf(std::vector<ModeEntry> entries, uint32_t preferred)
{
    ModeSet modes;
    EXPECT_EQ(modes.assign(modeRequest(std::move(entries), preferred)), STATUS_SUCCESS);
    return modes;
}

// Compared as a whole, so a change to any byte that buildEdid writes for this mode shows up here.
constexpr Edid kGolden = {
    0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x0A, 0x56, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x01, 0x24, 0x01, 0x04, 0xA5, 0x15, 0x10, 0x78, 0x02, 0xEE, 0x91, 0xA3, 0x54, 0x4C, 0x99, 0x26,
    0x0F, 0x50, 0x54, 0x00, 0x00, 0x00, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01,
    0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x55, 0x35, 0x80, 0xA0, 0x70, 0x38, 0x0E, 0x40, 0x30, 0x20,
    0x35, 0x00, 0xD2, 0xA0, 0x00, 0x00, 0x00, 0x1E, 0x00, 0x00, 0x00, 0xFC, 0x00, 0x42, 0x72, 0x65,
    0x76, 0x61, 0x6E, 0x65, 0x20, 0x4B, 0x56, 0x2D, 0x34, 0x0A, 0x00, 0x00, 0x00, 0xFD, 0x00, 0x30,
    0x4B, 0x1E, 0xC8, 0x41, 0x01, 0x0A, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x00, 0x00, 0x00, 0xFE,
    0x00, 0x42, 0x72, 0x65, 0x76, 0x61, 0x6E, 0x65, 0x0A, 0x20, 0x20, 0x20, 0x20, 0x20, 0x00, 0x7E,
};

TEST(Edid, SlotZeroAtFullHdSixtyIsTheGoldenBlock)
{
    EXPECT_EQ(buildEdid(modeSetOf({{1280, 720, 30, 1}, {1920, 1080, 60, 1}}, 1), 0), kGolden);
    // An empty mode set falls back to the same timing.
    EXPECT_EQ(buildEdid(ModeSet{}, 0), kGolden);
}

struct TimingCase
{
    const char* name;
    ModeEntry preferred;
    int32_t slot;
    // In units of 10 kHz, low byte first. For 3168 x 2368 at 60: 3328 x 2382 x 60 / 10,000 =
    // 47,563, with the fraction cut off.
    uint16_t clock; // bytes 54-55
    // Low byte of the width, low byte of the blanking (160), then the upper four bits of both.
    // 3168 is 0xC60, which gives 0x60, 0xA0, 0xC0; 4112 is 0x1010 and loses its top bit, leaving
    // 0x10 and 0x00.
    uint8_t width[3]; // bytes 56-58
    uint8_t height[3]; // bytes 59-61
};

// Clock = (w + 160) x (h + 14) x rate / 10,000, rate the integer quotient, 60 when it is 0.
constexpr TimingCase kTimings[] = {
    {"3168 x 2368 at 60", {3168, 2368, 60, 1}, 1, 47'563, {0x60, 0xA0, 0xC0}, {0x40, 0x0E, 0x90}},
    {"60000/1001 counts as 59", {1920, 1080, 60000, 1001}, 2, 13'425, {0x80, 0xA0, 0x70},
     {0x38, 0x0E, 0x40}},
    {"1/2 counts as 60", {1920, 1080, 1, 2}, 3, 13'653, {0x80, 0xA0, 0x70}, {0x38, 0x0E, 0x40}},
    {"wider than the field keeps its low bits", {4096 + 16, 8, 60, 1}, 0,
     uint16_t((4112u + 160) * 22 * 60 / 10'000), {0x10, 0xA0, 0x00}, {0x08, 0x0E, 0x00}},
};

TEST(Edid, TheTimingComesFromThePreferredModeAndTheSumIsZero)
{
    for (const TimingCase& c : kTimings) {
        SCOPED_TRACE(c.name);
        // The preferred mode stands second, so taking the first entry would give the wrong timing.
        const Edid edid = buildEdid(modeSetOf({{640, 480, 75, 1}, c.preferred}, 1), c.slot);
        EXPECT_EQ(edid[54] | edid[55] << 8, c.clock);
        EXPECT_EQ(std::vector<uint8_t>(edid.begin() + 56, edid.begin() + 59),
                  std::vector<uint8_t>(std::begin(c.width), std::end(c.width)));
        EXPECT_EQ(std::vector<uint8_t>(edid.begin() + 59, edid.begin() + 62),
                  std::vector<uint8_t>(std::begin(c.height), std::end(c.height)));
        EXPECT_EQ(edid[12], uint8_t(c.slot));
        // EDID requires the bytes of a block to add up to a multiple of 256.
        EXPECT_EQ(std::accumulate(edid.begin(), edid.end(), 0u) % 256, 0u);
        EXPECT_EQ(edidSlot(edid.data(), edid.size()), c.slot);
    }
}

TEST(Edid, OnlyOurFullBlockNamesASlot)
{
    // Overwrites the four bytes of the slot without correcting the checksum; edidSlot must still
    // read the slot, so it does not depend on the sum.
    const auto withSlot = [](uint32_t slot) {
        Edid edid = kGolden;
        std::memcpy(&edid[12], &slot, sizeof slot);
        return edid;
    };
    const auto changed = [](size_t at, uint8_t value) {
        Edid edid = kGolden;
        edid[at] = value;
        return edid;
    };
    // Slot 4 lies outside the driver's table of four but comes back unchanged, so a caller has to
    // check the range itself. Bytes 9, 10 and 11 must each match, and a block of 127 bytes is
    // refused.
    const struct
    {
        const char* name;
        Edid edid;
        size_t size;
        int32_t slot;
    } cases[] = {
        {"slot 0", withSlot(0), 128, 0},
        {"slot 3", withSlot(3), 128, 3},
        {"slot 4 is read as it is", withSlot(4), 128, 4},
        {"one byte short", withSlot(1), 127, -1},
        {"another manufacturer", changed(9, 0x57), 128, -1},
        {"another product", changed(10, 0x02), 128, -1},
        {"a product code's high byte", changed(11, 0x01), 128, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(edidSlot(c.edid.data(), c.size), c.slot);
    }
    EXPECT_EQ(edidSlot(nullptr, 0), -1);
}

} // namespace
} // namespace Vonari
