/*
 * Checks the computed values that both ends of the driver channel must agree on: control codes,
 * which subscriber SIDs are accepted, and the names built for slots. The tests are independent
 * tables of input and expected result and need no driver.
 */
#include "channel/IddChannel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>

// The parts of the driver channel that are computed rather than laid out: the control codes,
// the SID rule and the slot names. The records' sizes and offsets are checked where they are
// declared.

namespace Vonari {
namespace {

TEST(IddChannelTest, ControlCodesAreTheWireValues)
{
    // CTL_CODE keeps the function number from bit 2 upwards, so consecutive functions with the
    // same method and access are 4 apart.
    const std::pair<DWORD, DWORD> kCodes[] = {
        {IOCTL_IDD_PLUG_IN, 0x80002000},          {IOCTL_IDD_UNPLUG, 0x80002004},
        {IOCTL_IDD_UPDATE_MODES, 0x80002008},     {IOCTL_IDD_STATUS, 0x8000200C},
        {IOCTL_IDD_SUBSCRIBE_FRAMES, 0x80002010}, {IOCTL_IDD_NEXT_FRAME, 0x80002014},
        {IOCTL_IDD_UNSUBSCRIBE_FRAMES, 0x80002018},
    };
    for (const auto& [code, wire] : kCodes)
        EXPECT_EQ(code, wire);
}

struct SidCase
{
    const char* name;
    uint32_t sidLength;
    uint8_t revision;
    uint8_t subAuthorities;
    bool valid;
};

// A valid length is exactly 8 + 4 * count: five sub-authorities need 28 bytes, so 24 and 32 both
// fail. The count may not pass 15, which gives 68 bytes at most.
constexpr SidCase kSids[] = {
    {"NoSubAuthority", 8, 1, 0, true},
    {"LocalSystem", 12, 1, 1, true},
    {"UserAccount", 28, 1, 5, true},
    {"FifteenSubAuthorities", 68, 1, 15, true},
    {"SixteenSubAuthorities", 72, 1, 16, false},
    {"ShorterThanAHeader", 4, 1, 0, false},
    {"Empty", 0, 1, 0, false},
    {"LengthBelowTheCount", 24, 1, 5, false},
    {"LengthAboveTheCount", 32, 1, 5, false},
    {"RevisionTwo", 28, 2, 5, false},
    {"RevisionZero", 8, 0, 0, false},
    {"SixteenSubAuthoritiesInSixtyEightBytes", 68, 1, 16, false},
};

TEST(IddChannelTest, SubscriberSidRule)
{
    for (const SidCase& sid : kSids) {
        FrameSubscribeRequest request{};
        request.version = IDD_PROTOCOL_VERSION;
        request.sidLength = sid.sidLength;
        request.sid[0] = sid.revision;
        request.sid[1] = sid.subAuthorities;
        request.sid[7] = 5; // SECURITY_NT_AUTHORITY
        EXPECT_EQ(isValidSubscriberSid(request.sid, request.sidLength), sid.valid) << sid.name;
    }
}

// Reads up to the first zero unit, so the array must contain one.
std::u16string text(const uint16_t* units)
{
    std::u16string result;
    for (; *units != 0; ++units)
        result += char16_t(*units);
    return result;
}

TEST(IddChannelTest, SlotNamesFollowTheFormatAndFillTheEntry)
{
    uint8_t random[16];
    // Gives 0x0a, 0x1b, 0x2c and so on; the last, 265, wraps to 0x09 and checks that a leading
    // zero is kept.
    for (int i = 0; i < 16; ++i)
        random[i] = uint8_t(i * 17 + 10);
    const std::pair<uint32_t, std::u16string> kSlots[] = {
        {0, u"0"}, {3, u"3"}, {4294967295u, u"4294967295"}};
    for (const auto& [slot, digits] : kSlots) {
        uint16_t name[kIddSlotNameUnits];
        // Filled with ones beforehand, so zeros found after the name were written by the call.
        std::memset(name, 0xFF, sizeof name);
        writeSlotName(random, slot, name);
        EXPECT_EQ(text(name), u"Global\\VonariIdd-0a1b2c3d4e5f708192a3b4c5d6e7f809-" + digits);
        // The rest of the entry is zero, as the record's entries are.
        const size_t length = text(name).size();
        for (size_t i = length; i < kIddSlotNameUnits; ++i)
            ASSERT_EQ(name[i], 0) << "unit " << i;
    }
}

} // namespace
} // namespace Vonari
